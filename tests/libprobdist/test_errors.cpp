// Refused arguments (NaN, errno untouched), domain errors (NaN with EDOM),
// limits and infinities, for every function that checks its arguments.
#include "probdist.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

enum class Outcome { refused, domain, value };

struct Case {
    std::string what;
    std::function<double()> call;
    Outcome outcome;
    double value = 0; // for Outcome::value: exact (an infinity, 0, 1) or within 1e-12
};

Case refused(std::string what, std::function<double()> call)
{
    return {std::move(what), std::move(call), Outcome::refused};
}
Case domain(std::string what, std::function<double()> call)
{
    return {std::move(what), std::move(call), Outcome::domain};
}
Case gives(std::string what, std::function<double()> call, double value)
{
    return {std::move(what), std::move(call), Outcome::value, value};
}

double lower(std::function<void(double *)> fn)
{
    double out[2] = {-7, -7};
    fn(out);
    return out[0];
}
double upper(std::function<void(double *)> fn)
{
    double out[2] = {-7, -7};
    fn(out);
    return out[1];
}

void run(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        errno = 0;
        const double result = c.call();
        const int error = errno;
        switch (c.outcome) {
        case Outcome::refused:
            EXPECT_TRUE(std::isnan(result)) << c.what << " gave " << result;
            EXPECT_EQ(error, 0) << c.what << " set errno";
            break;
        case Outcome::domain:
            EXPECT_TRUE(std::isnan(result)) << c.what << " gave " << result;
            EXPECT_EQ(error, EDOM) << c.what;
            break;
        case Outcome::value:
            if (std::isinf(c.value) || c.value == 0)
                EXPECT_EQ(result, c.value) << c.what;
            else
                EXPECT_NEAR(result, c.value, 1e-12 * std::fabs(c.value)) << c.what;
            EXPECT_EQ(error, 0) << c.what << " set errno";
            break;
        }
    }
}

} // namespace

TEST(ProbdistErrors, StudentT)
{
    run({
        refused("p t df 0", [] { return ds_p_value_t(0, 0, 1.5); }),
        refused("p t df -3", [] { return ds_p_value_t(-3, 1, 1.5); }),
        refused("p t NaN", [] { return ds_p_value_t(5, 0, not_a_number); }),
        gives("p t two-sided at 0", [] { return ds_p_value_t(7, 0, 0); }, 1),
        gives("p t lower at 0", [] { return ds_p_value_t(7, 3, 0); }, 0.5),
        gives("p t +inf lower", [] { return ds_p_value_t(7, 1, infinity); }, 1),
        gives("p t +inf upper", [] { return ds_p_value_t(7, -1, infinity); }, 0),
        gives("p t -infinity two-sided", [] { return ds_p_value_t(7, 0, -infinity); }, 0),
        refused("t crit NaN", [] { return ds_critical_value_t(5, not_a_number); }),
        refused("t crit df 0", [] { return ds_critical_value_t(0, 0.05); }),
        domain("t crit alpha 2.5", [] { return ds_critical_value_t(5, 2.5); }),
        domain("t crit alpha -0.1", [] { return ds_critical_value_t(5, -0.1); }),
        domain("t crit alpha infinity", [] { return ds_critical_value_t(5, infinity); }),
        gives("t crit alpha 0", [] { return ds_critical_value_t(5, 0); }, infinity),
        gives("t crit alpha 2", [] { return ds_critical_value_t(5, 2); }, -infinity),
        gives("t crit alpha 1", [] { return ds_critical_value_t(5, 1); }, 0),
    });
    EXPECT_TRUE(std::signbit(ds_critical_value_t(5, 1)));
    // Only the sign of the side code counts.
    EXPECT_EQ(ds_p_value_t(12, -1, 2), ds_p_value_t(12, 1, -2));
    EXPECT_EQ(ds_p_value_t(12, -40, 2), ds_p_value_t(12, -1, 2));
    EXPECT_EQ(ds_p_value_t(12, 9, 2), ds_p_value_t(12, 1, 2));
}

TEST(ProbdistErrors, FisherF)
{
    run({
        refused("p F negative", [] { return ds_p_value_f(3, 10, -1); }),
        refused("p F NaN", [] { return ds_p_value_f(3, 10, not_a_number); }),
        refused("p F df1 0", [] { return ds_p_value_f(0, 10, 2); }),
        refused("p F df2 -1", [] { return ds_p_value_f(3, -1, 2); }),
        gives("p F infinity", [] { return ds_p_value_f(3, 10, infinity); }, 0),
        gives("p F 0", [] { return ds_p_value_f(3, 10, 0); }, 1),
        refused("F crit NaN", [] { return ds_critical_value_f(3, 10, not_a_number); }),
        refused("F crit df1 0", [] { return ds_critical_value_f(0, 10, 0.05); }),
        refused("F crit df2 0", [] { return ds_critical_value_f(3, 0, 0.05); }),
        domain("F crit alpha 1.5", [] { return ds_critical_value_f(3, 10, 1.5); }),
        domain("F crit alpha -0.5", [] { return ds_critical_value_f(3, 10, -0.5); }),
        gives("F crit alpha 0", [] { return ds_critical_value_f(3, 10, 0); }, infinity),
        gives("F crit alpha 1", [] { return ds_critical_value_f(3, 10, 1); }, 0),
    });
}

TEST(ProbdistErrors, NormalAndChiSquare)
{
    run({
        refused("p normal NaN", [] { return ds_p_value_normal(0, not_a_number); }),
        gives("p normal infinity upper", [] { return ds_p_value_normal(-1, infinity); }, 0),
        gives("p normal -infinity lower", [] { return ds_p_value_normal(1, -infinity); }, 0),
        refused("z NaN", [] { return ds_critical_value_z_score(not_a_number); }),
        domain("z alpha 3", [] { return ds_critical_value_z_score(3); }),
        domain("z alpha -1", [] { return ds_critical_value_z_score(-1); }),
        gives("z alpha 0", [] { return ds_critical_value_z_score(0); }, infinity),
        gives("z alpha 2", [] { return ds_critical_value_z_score(2); }, -infinity),
        domain("ppnd 2", [] { return ppnd(2); }),
        domain("ppnd -1", [] { return ppnd(-1); }),
        gives("ppnd 0", [] { return ppnd(0); }, -infinity),
        gives("ppnd 1", [] { return ppnd(1); }, infinity),
        gives("ppnd 0.5", [] { return ppnd(0.5); }, 0),
        refused("p chi2 NaN", [] { return ds_p_value_chi_square(3, not_a_number); }),
        refused("p chi2 df 0", [] { return ds_p_value_chi_square(0, 1); }),
        domain("p chi2 negative", [] { return ds_p_value_chi_square(3, -1); }),
        domain("p chi2 infinity", [] { return ds_p_value_chi_square(3, infinity); }),
        gives("p chi2 0", [] { return ds_p_value_chi_square(3, 0); }, 1),
        refused("chi2 crit NaN", [] { return ds_critical_value_chi_square(3, not_a_number); }),
        refused("chi2 crit df -2", [] { return ds_critical_value_chi_square(-2, 0.05); }),
        domain("chi2 crit alpha 1.5", [] { return ds_critical_value_chi_square(3, 1.5); }),
        domain("chi2 crit alpha -0.1", [] { return ds_critical_value_chi_square(3, -0.1); }),
        domain("chi2 crit alpha infinity", [] { return ds_critical_value_chi_square(3, infinity); }),
        gives("chi2 crit alpha 0", [] { return ds_critical_value_chi_square(3, 0); }, infinity),
        gives("chi2 crit alpha 1", [] { return ds_critical_value_chi_square(3, 1); }, 0),
    });
}

TEST(ProbdistErrors, CorrelationSidakAndHelpers)
{
    run({
        // Three pairs: the ordinary statistic on one degree of freedom.
        gives("r t n 3", [] { return ds_correlation_t_stat(3, 0.9); }, 0.9 / std::sqrt(1 - 0.81)),
        refused("r t n 2", [] { return ds_correlation_t_stat(2, 0.5); }),
        refused("r t n 0", [] { return ds_correlation_t_stat(0, 0.5); }),
        refused("r t NaN", [] { return ds_correlation_t_stat(10, not_a_number); }),
        gives("r t r 1", [] { return ds_correlation_t_stat(10, 1); }, infinity),
        gives("r t r -1", [] { return ds_correlation_t_stat(10, -1); }, -infinity),
        gives("r t r 0", [] { return ds_correlation_t_stat(10, 0); }, 0),
        gives("sidak level m 0", [] { return ds_sidak_correct_significance(0, 0.05); }, 1),
        gives("sidak level m 1", [] { return ds_sidak_correct_significance(1, 0.05); }, 0.05),
        gives("sidak p m 0", [] { return ds_sidak_correct_p_value(0, 0.05); }, 0),
        gives("sidak p of 1", [] { return ds_sidak_correct_p_value(5, 1); }, 1),
        refused("sd n 0", [] { return ds_standard_deviation(0, 4); }),
        refused("sd n -1", [] { return ds_standard_deviation(-1, 4); }),
        refused("beta a 0", [] { return ds_beta(0, 1); }),
        refused("beta b -1", [] { return ds_beta(1, -1); }),
        refused("beta NaN", [] { return ds_beta(not_a_number, 1); }),
    });
}

TEST(ProbdistErrors, Intervals)
{
    const double a = 0.025; // (1 - 0.95)/2
    run({
        gives("poisson 0 lower", [] { return lower([](double *o) { ds_poisson_confidence_interval(o, 0, 0.95); }); }, 0),
        gives("poisson 0 upper is -ln a",
              [] { return upper([](double *o) { ds_poisson_confidence_interval(o, 0, 0.95); }); },
              -std::log(a)),
        domain("poisson NaN upper", [] { return upper([](double *o) { ds_poisson_confidence_interval(o, not_a_number, 0.95); }); }),
        domain("poisson infinity upper", [] { return upper([](double *o) { ds_poisson_confidence_interval(o, infinity, 0.95); }); }),
        domain("poisson -2 upper", [] { return upper([](double *o) { ds_poisson_confidence_interval(o, -2, 0.95); }); }),
        domain("poisson level 1.5 lower", [] { return lower([](double *o) { ds_poisson_confidence_interval(o, 4, 1.5); }); }),
        domain("poisson level 1.5 upper", [] { return upper([](double *o) { ds_poisson_confidence_interval(o, 4, 1.5); }); }),
        refused("t interval df 0 lower", [] { return lower([](double *o) { ds_confidence_interval_t(0, o, 1, 1, 0.95); }); }),
        refused("t interval df 0 upper", [] { return upper([](double *o) { ds_confidence_interval_t(0, o, 1, 1, 0.95); }); }),
        refused("z interval NaN level", [] { return upper([](double *o) { ds_confidence_interval_z(o, 1, 1, not_a_number); }); }),
        gives("wilson 0 of 10 lower", [] { return lower([](double *o) { ds_multinomial_confidence_interval(0, 10, o, 0.05); }); }, 0),
    });
    double out[2];
    errno = 0;
    ds_poisson_confidence_interval(out, not_a_number, 0.95);
    EXPECT_EQ(out[0], 0); // one bound failing leaves the other computed
    ds_multinomial_confidence_interval(0, 0, out, 0.05);
    EXPECT_FALSE(std::isfinite(out[0]) && std::isfinite(out[1]));
    ds_multinomial_confidence_interval(3, 10, out, 0.05);
    EXPECT_LT(out[0], 0.3);
    EXPECT_GT(out[1], 0.3);
}

TEST(ProbdistErrors, KolmogorovDistribution)
{
    run({
        gives("K cdf at 0", [] { return ds_kolmogorov_cdf(10, 0); }, 0),
        gives("K cdf negative", [] { return ds_kolmogorov_cdf(10, -1); }, 0),
        refused("K cdf NaN", [] { return ds_kolmogorov_cdf(10, not_a_number); }),
        domain("K cdf n 0", [] { return ds_kolmogorov_cdf(0, 0.5); }),
        domain("K cdf infinity", [] { return ds_kolmogorov_cdf(10, infinity); }),
        domain("K pdf NaN", [] { return ds_kolmogorov_pdf(10, not_a_number); }),
        domain("K pdf n 0", [] { return ds_kolmogorov_pdf(0, 0.5); }),
        domain("K pdf negative", [] { return ds_kolmogorov_pdf(10, -0.5); }),
        gives("K pdf at 0", [] { return ds_kolmogorov_pdf(10, 0); }, 0),
        refused("K p NaN", [] { return ds_p_value_kolmogorov_smirnov(10, not_a_number); }),
        refused("K p n -1", [] { return ds_p_value_kolmogorov_smirnov(-1, 0.3); }),
        domain("K p n 0", [] { return ds_p_value_kolmogorov_smirnov(0, 0.3); }),
        domain("K p negative", [] { return ds_p_value_kolmogorov_smirnov(10, -0.1); }),
        gives("K p at 0", [] { return ds_p_value_kolmogorov_smirnov(10, 0); }, 1),
        gives("K p large", [] { return ds_p_value_kolmogorov_smirnov(10, 1e3); }, 0),
        domain("K crit alpha 1.5", [] { return ds_critical_value_kolmogorov_smirnov(10, 1.5); }),
        domain("K crit alpha NaN", [] { return ds_critical_value_kolmogorov_smirnov(10, not_a_number); }),
        domain("K crit n 0", [] { return ds_critical_value_kolmogorov_smirnov(0, 0.05); }),
        gives("K crit alpha 0", [] { return ds_critical_value_kolmogorov_smirnov(10, 0); }, infinity),
        gives("K crit alpha 1", [] { return ds_critical_value_kolmogorov_smirnov(10, 1); }, 0),
    });
}

TEST(ProbdistErrors, KSampleDistribution)
{
    run({
        refused("k p h 0", [] { return ds_p_value_kolmogorov_smirnov_k_sample(1, 0); }),
        refused("k p h -1", [] { return ds_p_value_kolmogorov_smirnov_k_sample(1, -1); }),
        refused("k p NaN", [] { return ds_p_value_kolmogorov_smirnov_k_sample(not_a_number, 2); }),
        refused("2 p NaN", [] { return ds_p_value_kolmogorov_smirnov_2_sample(not_a_number); }),
        refused("k cdf NaN", [] { return ds_kolmogorov_k_cdf(not_a_number, 2); }),
        refused("k cdf h 0", [] { return ds_kolmogorov_k_cdf(1, 0); }),
        refused("k pdf h 0", [] { return ds_kolmogorov_k_pdf(1, 0); }),
        refused("k crit h 0", [] { return ds_critical_value_kolmogorov_smirnov_k_sample(0.05, 0); }),
        refused("k crit NaN", [] { return ds_critical_value_kolmogorov_smirnov_k_sample(not_a_number, 2); }),
        refused("k crit alpha 2", [] { return ds_critical_value_kolmogorov_smirnov_k_sample(2, 2); }),
        gives("k crit alpha 0", [] { return ds_critical_value_kolmogorov_smirnov_k_sample(0, 2); }, infinity),
        gives("k crit alpha 1", [] { return ds_critical_value_kolmogorov_smirnov_k_sample(1, 4); }, 0),
        // Terms that underflow give the limit of the series, not NaN: the
        // cdf tends to 0 and the p-value to 1 as the statistic tends to 0.
        gives("k cdf tiny h 1", [] { return ds_kolmogorov_k_cdf(0.001, 1); }, 0),
        gives("k cdf tiny h 2", [] { return ds_kolmogorov_k_cdf(0.001, 2); }, 0),
        gives("k cdf tiny h 7", [] { return ds_kolmogorov_k_cdf(1e-4, 7); }, 0),
        gives("2 p tiny", [] { return ds_p_value_kolmogorov_smirnov_2_sample(0.01); }, 1),
        gives("2 p zero", [] { return ds_p_value_kolmogorov_smirnov_2_sample(0); }, 1),
        gives("k p tiny h 4", [] { return ds_p_value_kolmogorov_smirnov_k_sample(0.001, 4); }, 1),
        gives("k pdf tiny", [] { return ds_kolmogorov_k_pdf(0.001, 3); }, 0),
        gives("k cdf infinity", [] { return ds_kolmogorov_k_cdf(infinity, 5); }, 1),
        gives("k p huge", [] { return ds_p_value_kolmogorov_smirnov_k_sample(1e4, 5); }, 0),
    });
    // Where the second term underflows the first still carries the value.
    const double t = 0.012;
    EXPECT_GT(ds_kolmogorov_k_cdf(t, 1), 0);
    EXPECT_NEAR(ds_kolmogorov_k_cdf(t, 1), ds_kolmogorov_cdf(1, std::sqrt(t)), 1e-12 * ds_kolmogorov_k_cdf(t, 1));
}

TEST(ProbdistErrors, ShapiroWilk)
{
    const double two[] = {1, 2};
    const double unsorted[] = {1, 3, 2, 4};
    const double sorted[] = {1, 2, 4};
    const int32_t too_light[] = {1, 1, 0};
    run({
        refused("W of 2", [&] { return ds_shapiro_wilk(two, nullptr, 2); }),
        refused("W unsorted", [&] { return ds_shapiro_wilk(unsorted, nullptr, 4); }),
        refused("W total weight 2", [&] { return ds_shapiro_wilk(sorted, too_light, 3); }),
        refused("z of 3", [] { return ds_shapiro_wilk_z_score(3, 0.9); }),
        gives("p of 3 at 3/4", [] { return ds_p_value_shapiro_wilk(3, 0.75); }, 0),
        gives("p of 3 at 1", [] { return ds_p_value_shapiro_wilk(3, 1); }, 1),
        gives("p of 3 below 3/4", [] { return ds_p_value_shapiro_wilk(3, 0.7499999999); }, 0),
        refused("p NaN", [] { return ds_p_value_shapiro_wilk(20, not_a_number); }),
    });
    EXPECT_TRUE(std::isfinite(ds_shapiro_wilk(sorted, nullptr, 3)));
}

// Underflow inside the series and tails (exp, erfc) is no error.
TEST(ProbdistErrors, UnderflowLeavesErrnoAlone)
{
    const std::vector<std::function<double()>> calls = {
        [] { return ds_kolmogorov_k_cdf(0.01, 2); },
        [] { return ds_kolmogorov_k_pdf(0.01, 2); },
        [] { return ds_kolmogorov_cdf(1, 0.05); },
        [] { return ds_kolmogorov_pdf(1, 0.04); },
        [] { return ds_p_value_kolmogorov_smirnov(1, 20); },
        [] { return ds_p_value_normal(-1, 38); },
        [] { return ds_p_value_t(3, 0, 1e120); },
        [] { return ds_p_value_chi_square(2, 1600); },
        [] {
            const double v[] = {-40, 0, 40};
            return ds_kolmogorov_smirnov_normal(v, nullptr, 3, 0, 1);
        },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        errno = 0;
        const double result = calls[i]();
        EXPECT_FALSE(std::isnan(result)) << i;
        EXPECT_EQ(errno, 0) << "call " << i;
    }
}
