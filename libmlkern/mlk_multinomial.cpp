// Multinomial logit: one coefficient set per occurring outcome value, the
// base value's set held at 0.
#include "mlk_internal.h"

namespace {

MLKKernelRun_s *runs(int64_t count) { return static_cast<MLKKernelRun_s *>(calloc((size_t)count, sizeof(MLKKernelRun_s))); }

constexpr int kMaxSets = 64; // the kernels keep one row's probabilities in a fixed array

} // namespace

extern "C" {

int mlk_fit_multinomial_logit(MLKRegression_s *reg, double *diagnostics)
{
    MLKContext_s *ctx = reg->context;
    const MLKMatrixBuffer_s *X = reg->data;
    const MLKVectorBuffer_s *fw = reg->frequency_weights;
    const int outcome = reg->dependent_column;
    if (!X || !fw || outcome < 0 || outcome >= X->cols)
        return CL_INVALID_VALUE;
    if ((reg->options & MLK_OPTION_FIXED_EFFECTS) && X->panel_count > 0)
        return MLK_STATUS_MISSING_KERNEL; // panel effects are not built for this model
    const int64_t m = reg->independent_column_count > 0 ? reg->independent_column_count : 0;
    int h = -1;
    for (int64_t j = 0; j < m; j++)
        if (reg->independent_columns[j] == reg->constant_column && reg->constant_column >= 0)
            h = (int)j;
    const int V = reg->dependent_value_count;
    if (V <= 0)
        return MLK_STATUS_TOO_FEW_VALUES;
    std::vector<double> values((size_t)V), counts((size_t)V, 0.0);
    for (int v = 0; v < V; v++)
        values[v] = reg->dependent_values ? reg->dependent_values[v] : v;
    int st = mlk_count_these_values_in_this_column(ctx, X, fw, X->data, values.data(), V, outcome, counts.data());
    if (st)
        return st;
    std::vector<double> occurring;
    std::vector<int> set_of_value((size_t)V, -1);
    int base = -1;
    for (int v = 0; v < V; v++)
        if (counts[v] > 0) {
            set_of_value[v] = (int)occurring.size();
            if (base < 0 && values[v] == reg->omitted_dependent_value)
                base = (int)occurring.size();
            occurring.push_back(values[v]);
        }
    const int S = (int)occurring.size();
    if (S < 2)
        return MLK_STATUS_TOO_FEW_VALUES;
    if (S > kMaxSets)
        return MLK_STATUS_TOO_LARGE;
    if (base < 0)
        base = 0;
    double n_base = 0;
    for (int v = 0; v < V; v++)
        if (set_of_value[v] == base)
            n_base = counts[v];

    const int64_t k = S * m;
    std::vector<double> constraints((size_t)k), guesses((size_t)k, mlk::kNaN), estimates((size_t)k, 0.0);
    std::vector<int64_t> sets((size_t)k, 0);
    for (int v = 0; v < V; v++) {
        int s = set_of_value[v];
        if (s < 0)
            continue;
        for (int64_t j = 0; j < m; j++) {
            // run_regression lays out its working constraints for all V sets
            constraints[s * m + j] = s == base ? 0.0 : (reg->constraints ? reg->constraints[v * m + j] : mlk::kNaN);
            if (reg->coefficient_guesses)
                guesses[s * m + j] = reg->coefficient_guesses[v * m + j];
        }
        if (h >= 0 && std::isnan(guesses[s * m + h]))
            guesses[s * m + h] = s == base ? 0.0 : std::log(counts[v] / n_base);
    }
    MLKMLEBuffers_s *buffers = mlk_create_mle_buffers(
        ctx, reg->independent_columns, m, constraints.data(), k, nullptr, 0, reg->nonempty_panels,
        reg->nonempty_panel_count, (reg->options & MLK_OPTION_CLUSTER) ? 1 : 0, S, occurring.data(), S, X->row_blocks,
        &st);
    if (!buffers)
        return st;
    const int64_t kf = buffers->free_count;
    const size_t J = (size_t)buffers->cluster_count;
    MLKIterationContext_s *ictx = mlk_iteration_ctx_init(ctx);
    MLKLogLikelihoodContext_s *ll = nullptr;
    MLKInferenceContext_s inference{};
    double *variance = nullptr;
    auto cleanup = [&](int status) {
        free(variance);
        free(inference.robust_runs);
        free(inference.cluster_runs);
        free(ll);
        mlk_iteration_ctx_free(ictx);
        mlk_free_mle_buffers(buffers);
        return status;
    };
    if (!ictx)
        return cleanup(MLK_STATUS_OUT_OF_MEMORY);
    cl_kernel prefix = mlk_find_prefix_kernel(ctx, "multinomial_logit");
    cl_kernel jac = mlk_find_jacobian_kernel(ctx, "multinomial_logit");
    cl_kernel hess = mlk_find_hessian_kernel(ctx, "multinomial_logit");
    if (!prefix || !jac || !hess)
        return cleanup(MLK_STATUS_MISSING_KERNEL);
    ictx->prefix_runs = runs(1);
    ictx->jacobian_runs = runs(1);
    ictx->hessian_runs = runs(1);
    if (!ictx->prefix_runs || !ictx->jacobian_runs || !ictx->hessian_runs)
        return cleanup(MLK_STATUS_OUT_OF_MEMORY);
    ictx->prefix_run_count = ictx->jacobian_run_count = ictx->hessian_run_count = 1;
    MLKKernelRun_s *p = &ictx->prefix_runs[0];
    p->kernel = prefix;
    mlk_reset_kernel_args(p);
    mlk_set_kernel_arg_mem(p, X->data);
    mlk_set_kernel_arg_int(p, outcome);
    mlk_set_kernel_arg_mem(p, buffers->columns);
    mlk_set_kernel_arg_int(p, (int)m);
    mlk_set_kernel_arg_mem(p, buffers->estimates);
    mlk_set_kernel_arg_mem(p, buffers->scores);
    mlk_set_kernel_arg_mem(p, buffers->weights);
    mlk_set_kernel_arg_mem(p, buffers->values);
    mlk_set_kernel_arg_int(p, S);
    mlk_set_kernel_dim1(p, (size_t)X->row_blocks);
    ictx->jacobian_runs[0].kernel = jac;
    mlk_set_mle_jacobian_kernel_args(&ictx->jacobian_runs[0], X, fw, buffers);
    mlk_set_kernel_arg_mem(&ictx->jacobian_runs[0], buffers->free_sets);
    mlk_set_kernel_arg_int(&ictx->jacobian_runs[0], S);
    mlk_set_kernel_dim1(&ictx->jacobian_runs[0], (size_t)kf);
    ictx->hessian_runs[0].kernel = hess;
    mlk_set_mle_hessian_kernel_args(&ictx->hessian_runs[0], X, fw, buffers);
    mlk_set_kernel_arg_mem(&ictx->hessian_runs[0], buffers->free_sets);
    mlk_set_kernel_arg_int(&ictx->hessian_runs[0], S);
    mlk_set_kernel_dim2(&ictx->hessian_runs[0], (size_t)kf, (size_t)kf);

    ll = mlk_log_likelihood_ctx_init(ctx, "multinomial_logit", X, fw, buffers, reg->options, 0, outcome, &st);
    cl_kernel per_choice = mlk_find_kernel(ctx, "mlk_sum_log_likelihood_per_choice");
    if (st)
        return cleanup(st);
    if (!ll || !per_choice || !ll->runs[0].kernel)
        return cleanup(MLK_STATUS_MISSING_KERNEL);
    MLKKernelRun_s *pc = &ll->runs[2];
    pc->kernel = per_choice;
    mlk_set_kernel_arg_mem(pc, buffers->row_choice_log_likelihood);
    mlk_set_kernel_arg_mem(pc, fw->mem);
    mlk_set_kernel_arg_int(pc, X->row_blocks);
    mlk_set_kernel_arg_mem(pc, buffers->choice_log_likelihood);
    mlk_set_kernel_dim1(pc, (size_t)S);

    st = mlk_iterate_mle(ctx, ictx, ll, buffers, guesses.data(), estimates.data(), 0, sets.data(), diagnostics);
    if (reg->out_multicollinear_sets)
        for (int v = 0; v < V; v++)
            for (int64_t j = 0; j < m; j++)
                reg->out_multicollinear_sets[v * m + j] = set_of_value[v] < 0 ? 0 : sets[set_of_value[v] * m + j];
    if (st)
        return cleanup(st);

    const size_t rows = (size_t)X->rows;
    auto spread_rows = [&](const std::vector<double> &by_set, double *out) {
        for (int v = 0; v < V; v++)
            for (size_t r = 0; r < rows; r++)
                out[v * rows + r] = set_of_value[v] < 0 ? mlk::kNaN : by_set[set_of_value[v] * rows + r];
    };
    if (reg->out_predicted_values) {
        std::vector<double> by_set((size_t)S * rows);
        st = mlk_compute_predicted(ctx, "multinomial_logit", X, nullptr, buffers, S, 0, by_set.data());
        if (st)
            return cleanup(st);
        spread_rows(by_set, reg->out_predicted_values);
    }
    if (reg->out_residuals) {
        std::vector<double> by_set((size_t)S * rows), col((size_t)S * X->row_blocks * 16);
        for (int s = 0; s < S && !st; s++)
            st = mlk_read_data_buffer(ctx, X, buffers->scores, s, by_set.data() + s * rows);
        if (st)
            return cleanup(st);
        spread_rows(by_set, reg->out_residuals);
    }

    cl_kernel robust = mlk_find_robust_kernel(ctx, "multinomial_logit");
    cl_kernel pass1 = mlk_find_cluster_pass1_kernel(ctx, "multinomial_logit");
    cl_kernel pass2 = mlk_find_cluster_pass2_kernel(ctx);
    if (!robust || !pass1 || !pass2)
        return cleanup(MLK_STATUS_MISSING_KERNEL);
    inference.robust_runs = runs(1);
    inference.cluster_runs = runs(2);
    if (!inference.robust_runs || !inference.cluster_runs)
        return cleanup(MLK_STATUS_OUT_OF_MEMORY);
    inference.robust_run_count = 1;
    inference.robust_runs[0].kernel = robust;
    mlk_set_mle_robust_kernel_args(&inference.robust_runs[0], X, fw, buffers);
    mlk_set_kernel_arg_mem(&inference.robust_runs[0], buffers->free_sets);
    mlk_set_kernel_arg_int(&inference.robust_runs[0], S);
    mlk_set_kernel_dim2(&inference.robust_runs[0], (size_t)kf, (size_t)kf);
    inference.cluster_run_count = 2;
    inference.cluster_runs[0].kernel = pass1;
    mlk_set_mle_cluster_pass1_kernel_args(&inference.cluster_runs[0], X, fw, buffers);
    mlk_set_kernel_arg_mem(&inference.cluster_runs[0], buffers->free_sets);
    mlk_set_kernel_arg_int(&inference.cluster_runs[0], S);
    mlk_set_kernel_dim2(&inference.cluster_runs[0], (size_t)kf, J);
    inference.cluster_runs[1].kernel = pass2;
    mlk_set_mle_cluster_pass2_kernel_args(&inference.cluster_runs[1], buffers);
    mlk_set_kernel_dim2(&inference.cluster_runs[1], (size_t)kf, (size_t)kf);
    inference.mle_buffers = buffers;
    inference.matrix = X;
    inference.fweights = fw;
    int64_t n = 0;
    variance = mlk_estimate_asymptotic_variance_mle(ctx, "multinomial_logit", &inference, outcome, reg->options,
                                                    nullptr, nullptr, &n, &st);
    if (!variance || st)
        return cleanup(st ? st : MLK_STATUS_OUT_OF_MEMORY);

    if (reg->out_free_parameter_count)
        *reg->out_free_parameter_count = kf;
    if (reg->out_observation_count)
        *reg->out_observation_count = n;
    if (reg->out_per_choice_observation_count)
        for (int v = 0; v < V; v++)
            reg->out_per_choice_observation_count[v] = (int64_t)counts[v];
    if (reg->out_log_likelihood || reg->out_per_choice_log_likelihood) {
        std::vector<double> by_set((size_t)S);
        double value = mlk_compute_log_likelihood(ctx, ll, buffers, by_set.data(), S, &st);
        if (st)
            return cleanup(st);
        if (reg->out_log_likelihood)
            *reg->out_log_likelihood = value;
        if (reg->out_per_choice_log_likelihood)
            for (int v = 0; v < V; v++)
                reg->out_per_choice_log_likelihood[v] = set_of_value[v] < 0 ? mlk::kNaN : by_set[set_of_value[v]];
    }
    // spread constraints: the sets of values that do not occur count as fixed
    std::vector<double> spread_constraints((size_t)(V * m), 0.0);
    std::vector<int64_t> free_index((size_t)k, -1);
    for (int64_t i = 0, f = 0; i < k; i++)
        if (std::isnan(constraints[i]))
            free_index[i] = f++;
    for (int v = 0; v < V; v++) {
        int s = set_of_value[v];
        for (int64_t j = 0; j < m; j++) {
            int64_t o = v * m + j;
            if (s < 0) {
                spread_constraints[o] = 0;
                if (reg->out_coefficients)
                    reg->out_coefficients[o] = (h >= 0) ? (j == h ? -std::numeric_limits<double>::infinity() : mlk::kNaN) : 0.0;
                if (reg->out_standard_errors)
                    reg->out_standard_errors[o] = h >= 0 ? 0.0 : mlk::kNaN;
                continue;
            }
            int64_t i = s * m + j;
            spread_constraints[o] = constraints[i];
            if (reg->out_coefficients)
                reg->out_coefficients[o] = estimates[i];
            if (reg->out_standard_errors)
                reg->out_standard_errors[o] =
                    free_index[i] < 0 ? 0.0 : std::sqrt(variance[free_index[i] * kf + free_index[i]]);
        }
    }
    if (reg->out_variance_matrix)
        expand_constrained_matrix(reg->out_variance_matrix, spread_constraints.data(), (long)(V * m), variance, (long)kf);
    if (reg->restrictions && reg->restrictions->set_count > 0 && reg->out_wald_statistics && reg->out_coefficients) {
        st = mlk_wald_test(variance, kf, reg->out_coefficients, spread_constraints.data(), reg->restrictions,
                           reg->out_wald_statistics, reg->out_wald_degrees_of_freedom);
        if (st)
            return cleanup(st);
    }
    return cleanup(0);
}

} // extern "C"
