// Fits of 40,000 rows, whose gradient and Hessian are summed over several
// chunks of rows (the last one short), against R's glm
// (reference/many_rows.R, which makes the same outcomes by the same formula).
#include "mlk_test_support.h"

#include <cmath>

using namespace mlktest;

namespace {

constexpr long kRows = 40000;
enum Col { CONST, X1, X2, YBIN, YCOUNT, NCOLS };

TEST(ManyRows, ChunkedSumsMatchGlm)
{
    std::vector<double> v((size_t)(kRows * NCOLS));
    double sums[2] = {0, 0};
    for (long r = 0; r < kRows; r++) {
        const double i = (double)(r + 1);
        const double x1 = std::sin(0.7071 * i + 1), x2 = std::sin(1.4142 * i + 2);
        const double u = std::fmod(i * 0.6180339887498949, 1.0);
        v[CONST * kRows + r] = 1;
        v[X1 * kRows + r] = x1;
        v[X2 * kRows + r] = x2;
        v[YBIN * kRows + r] = u < 1 / (1 + std::exp(-(-0.2 + 0.8 * x1 - 0.5 * x2))) ? 1 : 0;
        // qpois(u, mu): the smallest count whose distribution function reaches u
        const double mu = std::exp(0.3 + 0.4 * x1 + 0.2 * x2);
        double p = std::exp(-mu), c = p;
        int y = 0;
        while (c < u) {
            p *= mu / ++y;
            c += p;
        }
        v[YCOUNT * kRows + r] = y;
        sums[0] += v[YBIN * kRows + r];
        sums[1] += y;
    }
    const auto expected = read_expected(reference_path("many_rows_expected.txt"));
    ASSERT_EQ(sums[0], expected.at("outcome_sums")[0]); // the same data as R's
    ASSERT_EQ(sums[1], expected.at("outcome_sums")[1]);
    MLKContext_s *ctx = make_context(0x1 | 0x10 | 0x80);
    ASSERT_NE(ctx, nullptr);
    int st = 0;
    MLKMatrixBuffer_s *X = mlk_load_matrix(ctx, v.data(), kRows, NCOLS, &st);
    MLKVectorBuffer_s *w = mlk_load_ones_vector(ctx, kRows, &st);
    ASSERT_EQ(st, 0);
    struct {
        const char *name;
        int type, outcome;
    } cases[] = {{"logit", 5, YBIN}, {"poisson", 8, YCOUNT}};
    for (const auto &c : cases) {
        MLKRegression_s *reg = mlk_init_regression(ctx, c.type);
        mlk_set_reg_data(reg, X);
        mlk_set_reg_frequency_weights(reg, w);
        mlk_set_reg_dependent_column(reg, c.outcome);
        mlk_set_reg_dependent_value_of_interest(reg, 1);
        mlk_set_reg_constant_column(reg, CONST);
        int columns[] = {CONST, X1, X2};
        mlk_set_reg_independent_columns(reg, columns, 3);
        std::vector<double> coef(3), se(3);
        double loglik = 0;
        mlk_set_reg_out_coefficients(reg, coef.data());
        mlk_set_reg_out_standard_errors(reg, se.data());
        mlk_set_reg_out_log_likelihood(reg, &loglik);
        ASSERT_EQ(mlk_run_regression(reg, nullptr), 0) << c.name;
        mlk_free_regression(reg);
        const std::string key = c.name;
        expect_close(coef, expected.at(key + ".coef"), 1e-8, key + " coef");
        expect_close(se, expected.at(key + ".se"), 1e-8, key + " se");
        expect_close({loglik}, expected.at(key + ".loglik"), 1e-10, key + " loglik");
    }
    mlk_unload_vector(w);
    mlk_unload_matrix(X);
    mlk_context_free(ctx);
}

} // namespace
