// The regression record: inputs, output addresses and the run of one fit.
#include "mlk_internal.h"

namespace {

uint32_t families_of(int type)
{
    const uint32_t compute = MLK_FAMILY_COMPUTE;
    switch (type) {
    case MLK_MODEL_LINEAR:
    case MLK_MODEL_LOG_LINEAR:
    case MLK_MODEL_WEIGHTED_LINEAR:
    case MLK_MODEL_WEIGHTED_LOG_LINEAR:
        return compute | MLK_FAMILY_LINEAR;
    case MLK_MODEL_INSTRUMENTED_LINEAR:
        return compute | MLK_FAMILY_GMM;
    case MLK_MODEL_LOGIT:
    case MLK_MODEL_PROBIT:
    case MLK_MODEL_BINARY_LINEAR:
        return compute | MLK_FAMILY_BINARY_CHOICE;
    case MLK_MODEL_POISSON:
    case MLK_MODEL_GEOMETRIC:
        return compute | MLK_FAMILY_COUNT;
    case MLK_MODEL_NEGATIVE_BINOMIAL:
        return compute | MLK_FAMILY_NEGATIVE_BINOMIAL;
    case MLK_MODEL_COX:
        return compute | MLK_FAMILY_COX;
    case MLK_MODEL_MULTINOMIAL_LOGIT:
        return compute | MLK_FAMILY_MULTINOMIAL_LOGIT;
    case MLK_MODEL_ORDERED_LOGIT:
    case MLK_MODEL_ORDERED_PROBIT:
        return compute | MLK_FAMILY_ORDERED_CHOICE;
    default:
        return compute;
    }
}

int dispatch(MLKRegression_s *reg, double *diagnostics)
{
    switch (reg->type) {
    case MLK_MODEL_LINEAR: return mlk_fit_linear(reg, diagnostics);
    case MLK_MODEL_LOG_LINEAR: return mlk_fit_log_linear(reg, diagnostics);
    case MLK_MODEL_WEIGHTED_LINEAR: return mlk_fit_weighted_linear(reg, diagnostics);
    case MLK_MODEL_WEIGHTED_LOG_LINEAR: return mlk_fit_weighted_log_linear(reg, diagnostics);
    case MLK_MODEL_LOGIT: return mlk_fit_logit(reg, diagnostics);
    case MLK_MODEL_PROBIT: return mlk_fit_probit(reg, diagnostics);
    case MLK_MODEL_BINARY_LINEAR: return mlk_fit_binary_linear(reg, diagnostics);
    case MLK_MODEL_POISSON: return mlk_fit_poisson(reg, diagnostics);
    case MLK_MODEL_GEOMETRIC: return mlk_fit_geometric(reg, diagnostics);
    case MLK_MODEL_INSTRUMENTED_LINEAR:
    case MLK_MODEL_NEGATIVE_BINOMIAL:
    case MLK_MODEL_COX:
    case MLK_MODEL_MULTINOMIAL_LOGIT:
    case MLK_MODEL_ORDERED_LOGIT:
    case MLK_MODEL_ORDERED_PROBIT:
        return mlk::fit_extended(reg, diagnostics);
    default: return 0;
    }
}

bool type_in(const MLKRegression_s *reg, std::initializer_list<int> types)
{
    for (int t : types)
        if (reg->type == t)
            return true;
    return false;
}

} // namespace

extern "C" {

MLKRegression_s *mlk_init_regression(MLKContext_s *ctx, int type)
{
    return mlk::guard_pointer(nullptr, [&]() -> MLKRegression_s * {
        auto *reg = static_cast<MLKRegression_s *>(calloc(1, sizeof(MLKRegression_s)));
        if (!reg)
            return nullptr;
        reg->context = ctx;
        reg->type = type;
        reg->families = families_of(type);
        reg->dependent_column = -1;
        reg->dependent_value_of_interest = mlk::kNaN;
        reg->omitted_dependent_value = 0;
        reg->constant_column = -1;
        reg->independent_column_count = -1;
        return reg;
    });
}

void mlk_free_regression(MLKRegression_s *reg) { free(reg); }

int mlk_run_regression(MLKRegression_s *reg, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (!reg)
            return CL_INVALID_VALUE;
        if (reg->type < MLK_MODEL_LINEAR || reg->type > MLK_MODEL_LAST)
            return 0;
        MLKContext_s *ctx = reg->context;
        if (!ctx || !reg->data || !reg->frequency_weights)
            return CL_INVALID_VALUE;
        // The run's cancel check, for this thread while the run lasts.
        struct Scope {
            mlk::CancelCheck saved = mlk::current_cancel_check;
            explicit Scope(const MLKRegression_s *r) { mlk::current_cancel_check = {r->cancel_check, r->cancel_data, false}; }
            ~Scope() { mlk::current_cancel_check = saved; }
        } scope(reg);
        const MLKMatrixBuffer_s *X = reg->data;
        int64_t sets = 1;
        if (reg->type == MLK_MODEL_COX && reg->cause_values && reg->cause_value_count > 0)
            sets = reg->cause_value_count;
        else if (reg->type == MLK_MODEL_MULTINOMIAL_LOGIT)
            sets = reg->dependent_value_count;
        const int64_t m = reg->independent_column_count > 0 && reg->independent_columns ? reg->independent_column_count : 0;
        if (!mlk::fits_int(sets * m) || !mlk::fits_int(sets * (int64_t)X->panel_count))
            return MLK_STATUS_TOO_LARGE;

        std::vector<int> has_data((size_t)(m > 0 ? m : 1), 0);
        int st = mlk_which_matrix_columns_have_data(ctx, X, reg->frequency_weights, reg->independent_columns, m,
                                                    has_data.data());
        if (st)
            return st;
        std::vector<double> working((size_t)(sets * m > 0 ? sets * m : 1));
        for (int64_t s = 0; s < sets; s++)
            for (int64_t j = 0; j < m; j++)
                working[s * m + j] = !has_data[j] ? 0.0 : (reg->constraints ? reg->constraints[j] : mlk::kNaN);

        std::vector<double> real_sizes;
        std::vector<int> nonempty;
        std::vector<double> fe_constraints;
        if (X->panel_count > 0) {
            real_sizes.assign((size_t)X->panel_count, 0.0);
            st = mlk_compute_panel_real_sizes(ctx, X, reg->frequency_weights, real_sizes.data());
            if (st)
                return st;
            for (int p = 0; p < X->panel_count; p++)
                if (real_sizes[p] > 0)
                    nonempty.push_back(p);
            if (!nonempty.empty()) {
                fe_constraints.resize((size_t)(sets * X->panel_count));
                for (int64_t s = 0; s < sets; s++)
                    for (int p = 0; p < X->panel_count; p++)
                        fe_constraints[s * X->panel_count + p] = real_sizes[p] > 0 ? mlk::kNaN : 0.0;
            }
        }

        double *caller_constraints = reg->constraints;
        reg->constraints = working.data();
        reg->nonempty_panels = nonempty.empty() ? nullptr : nonempty.data();
        reg->nonempty_panel_count = (int64_t)nonempty.size();
        reg->fixed_effect_constraints = fe_constraints.empty() ? nullptr : fe_constraints.data();

        int status;
        try {
            status = dispatch(reg, diagnostics);
        } catch (...) {
            status = MLK_STATUS_OUT_OF_MEMORY;
        }

        reg->constraints = caller_constraints;
        for (int64_t s = 0; s < sets; s++)
            for (int64_t j = 0; j < m; j++)
                if (!has_data[j]) {
                    if (reg->out_coefficients)
                        reg->out_coefficients[s * m + j] = mlk::kNaN;
                    if (reg->out_standard_errors)
                        reg->out_standard_errors[s * m + j] = mlk::kNaN;
                }
        if (reg->out_fixed_effects && X->panel_count > 0)
            for (int64_t s = 0; s < sets; s++)
                for (int p = 0; p < X->panel_count; p++)
                    if (real_sizes[p] == 0)
                        reg->out_fixed_effects[s * X->panel_count + p] = mlk::kNaN;
        reg->nonempty_panels = nullptr;
        reg->nonempty_panel_count = 0;
        reg->fixed_effect_constraints = nullptr;
        // A stop is told as such, whatever status the fit turned it into.
        if (mlk::current_cancel_check.fired)
            return (int)MLK_STATUS_CANCELLED;
        return status;
    });
}

#define MLK_SETTER(field, type_)                                                                                       \
    int mlk_set_reg_##field(MLKRegression_s *reg, type_ value)                                                         \
    {                                                                                                                  \
        reg->field = value;                                                                                            \
        return 0;                                                                                                      \
    }

#define MLK_LIMITED_SETTER(field, type_, ...)                                                                          \
    int mlk_set_reg_##field(MLKRegression_s *reg, type_ value)                                                         \
    {                                                                                                                  \
        if (!type_in(reg, {__VA_ARGS__}))                                                                              \
            return 1;                                                                                                  \
        reg->field = value;                                                                                            \
        return 0;                                                                                                      \
    }

MLK_SETTER(data, MLKMatrixBuffer_s *)
MLK_SETTER(frequency_weights, MLKVectorBuffer_s *)
MLK_SETTER(dependent_column, int)
MLK_SETTER(omitted_dependent_value, double)
MLK_SETTER(constant_column, int)
MLK_SETTER(options, uint32_t)
MLK_SETTER(constraints, double *)
MLK_SETTER(coefficient_guesses, double *)
MLK_SETTER(fixed_effect_guesses, double *)
MLK_SETTER(out_coefficients, double *)
MLK_SETTER(out_standard_errors, double *)
MLK_SETTER(out_variance_matrix, double *)
MLK_SETTER(out_free_parameter_count, int64_t *)
MLK_SETTER(out_fixed_effects, double *)
MLK_SETTER(out_nuisance_coefficients, double *)
MLK_SETTER(out_nuisance_standard_errors, double *)
MLK_SETTER(out_residuals, double *)
MLK_SETTER(out_residual_sum_of_squares, double *)
MLK_SETTER(out_total_sum_of_squares, double *)
MLK_SETTER(out_observation_count, int64_t *)
MLK_SETTER(out_log_likelihood, double *)
MLK_SETTER(out_objective_function, double *)
MLK_SETTER(out_predicted_values, double *)
MLK_SETTER(out_multicollinear_sets, int64_t *)

MLK_LIMITED_SETTER(analytic_weights, MLKVectorBuffer_s *, MLK_MODEL_WEIGHTED_LINEAR, MLK_MODEL_WEIGHTED_LOG_LINEAR)
MLK_LIMITED_SETTER(exposures, MLKVectorBuffer_s *, MLK_MODEL_POISSON, MLK_MODEL_NEGATIVE_BINOMIAL)
MLK_LIMITED_SETTER(censoring, MLKVectorBuffer_s *, MLK_MODEL_COX)
MLK_LIMITED_SETTER(strata, MLKVectorBuffer_s *, MLK_MODEL_COX)
MLK_LIMITED_SETTER(causes, MLKVectorBuffer_s *, MLK_MODEL_COX)
MLK_LIMITED_SETTER(out_per_cause_observation_count, int64_t *, MLK_MODEL_COX)
MLK_LIMITED_SETTER(out_per_cause_log_likelihood, double *, MLK_MODEL_COX)
MLK_LIMITED_SETTER(out_failure_time_stratum_counts, int *, MLK_MODEL_COX)
MLK_LIMITED_SETTER(out_censored_count, int64_t *, MLK_MODEL_COX)
MLK_LIMITED_SETTER(dependent_value_of_interest, double, MLK_MODEL_LOGIT, MLK_MODEL_PROBIT, MLK_MODEL_BINARY_LINEAR)
MLK_LIMITED_SETTER(out_per_choice_observation_count, int64_t *, MLK_MODEL_LOGIT, MLK_MODEL_PROBIT, MLK_MODEL_BINARY_LINEAR, MLK_MODEL_MULTINOMIAL_LOGIT, MLK_MODEL_ORDERED_LOGIT, MLK_MODEL_ORDERED_PROBIT)
MLK_LIMITED_SETTER(out_per_choice_log_likelihood, double *, MLK_MODEL_LOGIT, MLK_MODEL_PROBIT, MLK_MODEL_MULTINOMIAL_LOGIT, MLK_MODEL_ORDERED_LOGIT, MLK_MODEL_ORDERED_PROBIT)
MLK_LIMITED_SETTER(weighting_matrix, double *, MLK_MODEL_INSTRUMENTED_LINEAR)

int mlk_set_reg_cancel_check(MLKRegression_s *reg, MLKCancelCheck check, void *data)
{
    if (!reg)
        return CL_INVALID_VALUE;
    reg->cancel_check = check;
    reg->cancel_data = data;
    return 0;
}

int mlk_set_reg_cause_values(MLKRegression_s *reg, double *values, int count)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (reg->type != MLK_MODEL_COX)
            return 1;
        reg->cause_values = values;
        reg->cause_value_count = count;
        return 0;
    });
}

int mlk_set_reg_out_hazard_function(MLKRegression_s *reg, double *failure_times, double *hazard_function)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (reg->type != MLK_MODEL_COX)
            return 1;
        reg->out_failure_times = failure_times;
        reg->out_hazard_function = hazard_function;
        return 0;
    });
}

int mlk_set_reg_out_stratum_values(MLKRegression_s *reg, double *values, int *count)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (reg->type != MLK_MODEL_COX)
            return 1;
        reg->out_stratum_values = values;
        reg->out_stratum_count = count;
        return 0;
    });
}

int mlk_set_reg_instrument_columns(MLKRegression_s *reg, int *columns, int64_t count)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (reg->type != MLK_MODEL_INSTRUMENTED_LINEAR)
            return 1;
        reg->instrument_columns = columns;
        reg->instrument_column_count = count;
        return 0;
    });
}

int mlk_set_reg_dependent_values(MLKRegression_s *reg, double *values, int count)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        reg->dependent_values = values;
        reg->dependent_value_count = count;
        return 0;
    });
}

int mlk_set_reg_independent_columns(MLKRegression_s *reg, int *columns, int64_t count)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        reg->independent_columns = columns;
        reg->independent_column_count = count;
        return 0;
    });
}

int mlk_set_reg_restrictions(MLKRegression_s *reg, MLKTestRestrictions_s *restrictions, double *statistics,
                             int64_t *degrees_of_freedom)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        reg->restrictions = restrictions;
        reg->out_wald_statistics = statistics;
        reg->out_wald_degrees_of_freedom = degrees_of_freedom;
        return 0;
    });
}

} // extern "C"
