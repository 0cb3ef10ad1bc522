/* A C program that uses only mlkern.h and libmlkern: fits a logit and
 * compares it with R (reference/c_logit.R, reference/c_logit.out); a cancel
 * check that answers yes part-way stops the fit inside its iterations. */
#include "mlkern.h"

#include <stdio.h>
#include <string.h>

static double magnitude(double v) { return v < 0 ? -v : v; }

static int close_to(double actual, double expected, const char *what)
{
    if (magnitude(actual - expected) <= 1e-6 * magnitude(expected))
        return 1;
    fprintf(stderr, "%s: %.17g, expected %.17g\n", what, actual, expected);
    return 0;
}

/* A cancel check that answers yes from its call number `after` on. */
typedef struct {
    int calls;
    int after;
} Countdown;

static int stop_after(void *data)
{
    Countdown *c = (Countdown *)data;
    return ++c->calls >= c->after;
}

static int64_t iterations_of(const double *diagnostics)
{
    int64_t n = 0;
    memcpy(&n, &diagnostics[120], sizeof n);
    return n;
}

static int load(MLKContext_s *ctx, const char *directory, uint32_t family)
{
    int status = 0;
    char log[65536];
    size_t length = 0;
    MLKCode_s *code = mlk_compile_code(ctx, directory, family, &status, sizeof log, log, &length);
    if (status) {
        fprintf(stderr, "compile %u: %d %.*s\n", family, status, (int)length, log);
        return status;
    }
    status = mlk_load_code(ctx, code);
    mlk_release_code(code);
    return status;
}

int main(void)
{
    static const double x[20] = {0.5, -1.2, 0.3, 2.1, -0.7, 1.4, -2.0, 0.9, -0.1, 1.1,
                                 -1.5, 0.2, 0.8, -0.4, 1.9, -0.9, 0.0, 1.6, -1.1, 0.6};
    static const double y[20] = {1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1};
    double values[60];
    for (int i = 0; i < 20; i++) {
        values[i] = 1;
        values[20 + i] = x[i];
        values[40 + i] = y[i];
    }
    int status = 0;
    MLKContext_s *ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    if (!ctx) {
        fprintf(stderr, "no context: %d\n", status);
        return 1;
    }
    char directory[4096];
    if (mlk_code_directory(directory, sizeof directory) != 0 || load(ctx, directory, 0x1) || load(ctx, directory, 0x80)) {
        mlk_context_free(ctx);
        return 1;
    }
    MLKMatrixBuffer_s *matrix = mlk_load_matrix(ctx, values, 20, 3, &status);
    MLKVectorBuffer_s *weights = mlk_load_ones_vector(ctx, 20, &status);
    if (!matrix || !weights) {
        fprintf(stderr, "load: %d\n", status);
        return 1;
    }
    MLKRegression_s *reg = mlk_init_regression(ctx, 5);
    int columns[2] = {0, 1};
    double coef[2], se[2], loglik = 0;
    int64_t n = 0;
    mlk_set_reg_data(reg, matrix);
    mlk_set_reg_frequency_weights(reg, weights);
    mlk_set_reg_dependent_column(reg, 2);
    mlk_set_reg_dependent_value_of_interest(reg, 1.0);
    mlk_set_reg_constant_column(reg, 0);
    mlk_set_reg_independent_columns(reg, columns, 2);
    mlk_set_reg_out_coefficients(reg, coef);
    mlk_set_reg_out_standard_errors(reg, se);
    mlk_set_reg_out_log_likelihood(reg, &loglik);
    mlk_set_reg_out_observation_count(reg, &n);
    /* A check that never answers yes leaves the fit as it is. */
    Countdown never = {0, 1 << 30};
    double diagnostics[MLK_DIAGNOSTICS_COUNT] = {0};
    mlk_set_reg_cancel_check(reg, stop_after, &never);
    status = mlk_run_regression(reg, diagnostics);
    const int64_t full_iterations = iterations_of(diagnostics);
    /* One that answers yes part-way stops the run inside its iterations. */
    double stopped_diagnostics[MLK_DIAGNOSTICS_COUNT] = {0};
    double stopped_coef[2];
    Countdown soon = {0, never.calls / 2};
    mlk_set_reg_out_coefficients(reg, stopped_coef);
    mlk_set_reg_cancel_check(reg, stop_after, &soon);
    const int stopped = mlk_run_regression(reg, stopped_diagnostics);
    const int64_t stopped_iterations = iterations_of(stopped_diagnostics);
    mlk_free_regression(reg);
    mlk_unload_vector(weights);
    mlk_unload_matrix(matrix);
    mlk_context_free(ctx);
    if (status) {
        fprintf(stderr, "fit: %d\n", status);
        return 1;
    }
    if (stopped != MLK_STATUS_CANCELLED || never.calls < 4 || stopped_iterations >= full_iterations ||
        soon.calls != soon.after) {
        fprintf(stderr, "cancel: status %d after %d of %d checks, %lld of %lld iterations\n", stopped, soon.calls,
                never.calls, (long long)stopped_iterations, (long long)full_iterations);
        return 1;
    }
    int ok = close_to(coef[0], 0.02307908608340779, "constant") & close_to(coef[1], 1.5412730698997066, "slope") &
             close_to(se[0], 0.57501815843166504, "se constant") & close_to(se[1], 0.67884412519315385, "se slope") &
             close_to(loglik, -9.4022538053251363, "log-likelihood") & (n == 20);
    printf(ok ? "logit matches R\n" : "logit differs from R\n");
    return ok ? 0 : 1;
}
