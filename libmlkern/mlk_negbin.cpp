// Negative binomial regression with quadratic variance; theta is the last
// parameter of the Newton iteration and is reported as alpha = 1 / theta.
#include "mlk_internal.h"

#include <cstdio>

namespace {

void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

// calloc zeroes the structs, so fields such as pre_run start out null and need setting only where
// they are used. Null comes back when memory runs out, and both callers test for it before
// touching the arrays.
MLKKernelRun_s *runs(int64_t count) { return static_cast<MLKKernelRun_s *>(calloc((size_t)count, sizeof(MLKKernelRun_s))); }

// Coefficients of the model at theta = 1 (the geometric model), found with
// theta held fixed. The log-likelihood is not concave in (coefficients,
// theta) far from its maximum, so the joint iteration starts from here.
int geometric_start(MLKContext_s *ctx, const MLKRegression_s *reg, const MLKVectorBuffer_s *exposures,
                    const std::vector<double> &constraints, std::vector<double> &guesses)
{
    // Runs a reduced Newton fit over the coefficients alone. On success it overwrites the free
    // coefficients in guesses. On failure guesses stays as it was and the status is returned, so
    // the caller can carry on with its plain starting values.
    const MLKMatrixBuffer_s *X = reg->data;
    const MLKVectorBuffer_s *fw = reg->frequency_weights;
    const int64_t k = (int64_t)constraints.size();
    std::vector<double> fixed_theta = constraints, estimates((size_t)k, 0.0);
    // A number in the constraint vector pins a parameter and NaN leaves it free. With two free
    // coefficients the vector becomes {NaN, NaN, 1}, and theta drops out of free_count.
    fixed_theta[k - 1] = 1;
    int st = 0;
    MLKMLEBuffers_s *buffers = mlk_create_mle_buffers(ctx, reg->independent_columns, k - 1, fixed_theta.data(), k,
                                                      nullptr, 0, nullptr, 0, 0, 0, nullptr, 0, X->row_blocks, &st);
    if (!buffers)
        return st;
    // The prefix kernel takes these three buffers as arguments, so they are needed here even
    // though no run of this reduced fit is given theta's derivatives.
    MLKNegbin2Buffers_s *nb = mlk_create_negbin2_buffers(ctx, X->row_blocks, &st);
    // Skipped when the buffers failed, so a null ictx stands for either failure. The test below
    // checks ictx first because its members can't be read through a null pointer.
    MLKIterationContext_s *ictx = nb ? mlk_iteration_ctx_init(ctx) : nullptr;
    if (ictx) {
        ictx->prefix_runs = runs(2);
        ictx->jacobian_runs = runs(1);
        ictx->hessian_runs = runs(1);
    }
    if (!ictx || !ictx->prefix_runs || !ictx->jacobian_runs || !ictx->hessian_runs) {
        mlk_iteration_ctx_free(ictx);
        mlk_free_negbin2_buffers(nb);
        mlk_free_mle_buffers(buffers);
        // st is nonzero if the buffer creation reported an error. It is still 0 when the iteration
        // context or one of the run arrays could not be allocated, and the out-of-memory status
        // covers that case.
        return st ? st : MLK_STATUS_OUT_OF_MEMORY;
    }
    const size_t kf = (size_t)buffers->free_count;
    ictx->prefix_run_count = 2;
    // An error here does not return at once: the calls that follow only prepare runs, the
    // iteration is skipped while st is nonzero, and control still reaches the common release code
    // at the end.
    st = mlk_fitted_kernel_run_init(&ictx->prefix_runs[0], ctx, X, exposures, buffers, buffers->fitted);
    ictx->prefix_runs[1].kernel = mlk_find_prefix_kernel(ctx, "negbin2");
    mlk_set_mle_negative_binomial_prefix_kernel_args(&ictx->prefix_runs[1], X, reg->dependent_column, buffers, nb);
    mlk_set_kernel_dim1(&ictx->prefix_runs[1], (size_t)X->row_blocks);
    // One Jacobian run and one Hessian run are enough because theta is pinned. The joint fit in
    // negbin_fit adds further runs for theta's gradient entry and its Hessian row.
    ictx->jacobian_run_count = 1;
    ictx->jacobian_runs[0].kernel = mlk_find_kernel(ctx, "mlk_compute_jacobian");
    mlk_set_mle_jacobian_kernel_args(&ictx->jacobian_runs[0], X, fw, buffers);
    mlk::chunk_jacobian_run(ctx, &ictx->jacobian_runs[0], kf, X, buffers);
    ictx->hessian_run_count = 1;
    ictx->hessian_runs[0].kernel = mlk_find_kernel(ctx, "mlk_compute_hessian");
    mlk_set_mle_hessian_kernel_args(&ictx->hessian_runs[0], X, fw, buffers);
    mlk::chunk_hessian_run(ctx, &ictx->hessian_runs[0], kf, X);
    // Works on a copy so that a failed iteration can't disturb the caller's guesses. Theta's start
    // is set to the same 1 that it is pinned to.
    std::vector<double> start = guesses;
    start[k - 1] = 1;
    if (!st)
        st = mlk_iterate_mle(ctx, ictx, nullptr, buffers, start.data(), estimates.data(), 0, nullptr, nullptr);
    // The loop stops before index k - 1, so theta's own guess is not touched, and coefficients
    // pinned by the user keep the value they had in guesses.
    if (!st)
        for (int64_t j = 0; j < k - 1; j++)
            if (std::isnan(constraints[j]))
                guesses[j] = estimates[j];
    mlk_iteration_ctx_free(ictx);
    mlk_free_negbin2_buffers(nb);
    mlk_free_mle_buffers(buffers);
    return st;
}

} // namespace

extern "C" {

MLKNegbin2Buffers_s *mlk_create_negbin2_buffers(MLKContext_s *ctx, int row_blocks, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKNegbin2Buffers_s * {
        // Zeroed because mlk_free_negbin2_buffers also runs on a partly built struct: handles that
        // were not created must read as null there, not as garbage.
        auto *b = static_cast<MLKNegbin2Buffers_s *>(calloc(1, sizeof(MLKNegbin2Buffers_s)));
        if (!b) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        // One value per row position, at 16 positions per block: 3 blocks give 48 values. The cast
        // comes first so that the product is formed in size_t and not in int.
        size_t R = (size_t)row_blocks * 16;
        int st = 0;
        b->dispersion_scores = mlk::create_fp_buffer(ctx, R, &st);
        // Each buffer is attempted only if the one before it exists, so a null dispersion_weights
        // below reveals a failure at any of the three steps.
        if (b->dispersion_scores)
            b->cross_weights = mlk::create_fp_buffer(ctx, R, &st);
        if (b->cross_weights)
            b->dispersion_weights = mlk::create_fp_buffer(ctx, R, &st);
        if (!b->dispersion_weights) {
            mlk_free_negbin2_buffers(b);
            set_status(status, st);
            return nullptr;
        }
        return b;
    });
}

void mlk_free_negbin2_buffers(MLKNegbin2Buffers_s *b)
{
    // Null is accepted because geometric_start calls this from its error path, where the creation
    // of the buffers may be what failed.
    if (!b)
        return;
    mlk::release(b->dispersion_scores);
    mlk::release(b->cross_weights);
    mlk::release(b->dispersion_weights);
    free(b);
}

void mlk_set_mle_negative_binomial_prefix_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                      int dependent_column, MLKMLEBuffers_s *buffers,
                                                      MLKNegbin2Buffers_s *nb)
{
    // The setters take no position, so the order of the calls decides which kernel parameter each
    // value lands in. The common prefix arguments must come first, and negbin_fit appends four
    // panel arguments after these for the fixed-effects kernel.
    mlk_set_mle_prefix_kernel_args(run, matrix, buffers, dependent_column);
    mlk_set_kernel_arg_mem(run, nb->dispersion_scores);
    mlk_set_kernel_arg_mem(run, nb->cross_weights);
    mlk_set_kernel_arg_mem(run, nb->dispersion_weights);
    mlk_set_kernel_arg_mem(run, buffers->estimates);
    mlk_set_kernel_arg_int(run, (int)buffers->column_count);
    // A panel layout spreads the rows over padded groups, so its last rows lie
    // beyond position `rows`: every position is computed there (the padding has
    // weight 0 and stays out of the sums).
    mlk_set_kernel_arg_int(run, matrix->panel_sizes ? matrix->row_blocks * 16 : matrix->rows);
}

void mlk_set_mle_negative_binomial_jacobian_nuisance_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                                 const MLKVectorBuffer_s *fweights,
                                                                 MLKMLEBuffers_s *buffers, MLKNegbin2Buffers_s *nb,
                                                                 int dispersion_index)
{
    // Binds theta's entry of the gradient. dispersion_index is theta's place among the free
    // parameters, not its place in the full parameter vector; the two differ once a coefficient is
    // constrained.
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_int(run, dispersion_index);
    mlk_set_kernel_arg_mem(run, buffers->gradient);
    mlk_set_kernel_arg_mem(run, nb->dispersion_scores);
}

void mlk_set_mle_negative_binomial_hessian_cross_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                             const MLKVectorBuffer_s *fweights,
                                                             MLKMLEBuffers_s *buffers, MLKNegbin2Buffers_s *nb,
                                                             int dispersion_index)
{
    // Binds the Hessian entries that pair a coefficient with theta. negbin_fit launches this with
    // one work item per free coefficient, which is why the list of free columns and its length go
    // in.
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_int(run, dispersion_index);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
    mlk_set_kernel_arg_mem(run, nb->cross_weights);
}

void mlk_set_mle_negative_binomial_hessian_nuisance_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                                const MLKVectorBuffer_s *fweights,
                                                                MLKMLEBuffers_s *buffers, MLKNegbin2Buffers_s *nb,
                                                                int dispersion_index)
{
    // Binds the single Hessian entry of theta with itself, launched with one work item. No column
    // list is passed because theta has no data column; free_count and dispersion_index locate the
    // entry.
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_int(run, dispersion_index);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
    mlk_set_kernel_arg_mem(run, nb->dispersion_weights);
}

void mlk_set_mle_negative_binomial_robust_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                      const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers,
                                                      MLKNegbin2Buffers_s *nb, int dispersion_index)
{
    // The reset matters here: with panel effects negbin_fit binds the same run a second time, and
    // without it the new arguments would follow the old ones. The same list serves the cross and
    // the theta kernels, and panel arguments may be appended afterwards.
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_mem(run, buffers->scores);
    mlk_set_kernel_arg_mem(run, nb->dispersion_scores);
    mlk_set_kernel_arg_mem(run, buffers->opg);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_int(run, dispersion_index);
}

void mlk_set_mle_fe_negative_binomial_hessian_cross_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                                                const MLKVectorBuffer_s *fweights,
                                                                MLKMLEBuffers_s *buffers, MLKNegbin2Buffers_s *nb,
                                                                int dispersion_index)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_int(run, matrix->row_blocks * 4);
    mlk_set_kernel_arg_mem(run, buffers->panels);
    mlk_set_kernel_arg_mem(run, matrix->panel_groups);
    mlk_set_kernel_arg_mem(run, matrix->panel_offsets);
    // This is the buffer that negbin_fit binds to the panel sum over buffers->weights in prefix
    // run 2. The cross run depends on that sum and therefore sits later in the array, as run 5.
    mlk_set_kernel_arg_mem(run, buffers->fe_work_b);
    mlk_set_kernel_arg_mem(run, nb->cross_weights);
    mlk_set_kernel_arg_int(run, dispersion_index);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_d);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
}

} // extern "C"

namespace {

// One negative binomial fit. With theta_fixed a number, theta is held there
// and only the coefficients (and panel effects) move; the estimates are then
// handed back through stage_estimates and stage_effects and no output is
// written: the first stage of a fit with panel effects.
int negbin_fit(MLKRegression_s *reg, double *diagnostics, double theta_fixed, std::vector<double> *stage_estimates,
               std::vector<double> *stage_effects)
{
    // The work goes in a fixed order: check the input, build starting values, create buffers, bind
    // the kernel runs, iterate, then compute the variance and fill the outputs. Vectors of length
    // k hold all parameters with theta last; matrices and gradients on the device side use the
    // shorter numbering of the kf free parameters. Once the cleanup lambda exists, each return has
    // to go through it.
    MLKContext_s *ctx = reg->context;
    const MLKMatrixBuffer_s *X = reg->data;
    const MLKVectorBuffer_s *fw = reg->frequency_weights;
    const MLKVectorBuffer_s *exposures = reg->exposures;
    if (!X || !fw || reg->dependent_column < 0 || reg->dependent_column >= X->cols)
        return CL_INVALID_VALUE;
    // A negative count is treated as zero. Since k is m + 1, the parameter vectors have at least
    // one entry, and theta sits at index m: with 2 coefficients the order is 0, 1, then theta at
    // 2.
    const int64_t m = reg->independent_column_count > 0 ? reg->independent_column_count : 0;
    const int64_t k = m + 1;
    // The option alone is not enough: a matrix without panels is fitted by the plain path, and G
    // stays 0.
    const bool with_fe = (reg->options & MLK_OPTION_FIXED_EFFECTS) && X->panel_count > 0;
    const int64_t G = with_fe ? X->panel_count : 0;
    std::vector<double> constraints, guesses, estimates, fe_guesses, fe_temp;
    std::vector<int64_t> sets;
    try {
        constraints.assign((size_t)k, mlk::kNaN);
        guesses.assign((size_t)k, mlk::kNaN);
        estimates.assign((size_t)k, 0.0);
        sets.assign((size_t)k, 0);
    } catch (...) {
        return MLK_STATUS_OUT_OF_MEMORY;
    }
    for (int64_t j = 0; j < m; j++) {
        // NaN means "free" in constraints and "no guess given" in guesses, so a missing array
        // behaves like one filled with NaN.
        constraints[j] = reg->constraints ? reg->constraints[j] : mlk::kNaN;
        guesses[j] = reg->coefficient_guesses ? reg->coefficient_guesses[j] : mlk::kNaN;
    }
    guesses[m] = 1; // theta: the geometric model
    const bool theta_free = std::isnan(theta_fixed);
    if (!theta_free)
        constraints[m] = theta_fixed;
    int st = 0;
    // Without user guesses or panel effects, the constant's coefficient starts at the log of the
    // mean outcome, less the log of the mean exposure. A mean count of 6 with a mean exposure of 2
    // starts at log 3, about 1.10. With panel effects the level is carried by the effects, whose
    // starts are computed further down.
    if (!with_fe && !reg->coefficient_guesses && reg->constant_column >= 0) {
        for (int64_t j = 0; j < m; j++)
            if (reg->independent_columns[j] == reg->constant_column) {
                double ybar = mlk_compute_column_mean(ctx, X, fw, reg->dependent_column, &st);
                if (st)
                    return st;
                double start = std::log(ybar);
                if (exposures) {
                    double ebar = mlk_compute_vector_mean(ctx, exposures, fw, &st);
                    if (st)
                        return st;
                    start -= std::log(ebar);
                }
                // A column whose mean is zero gives log 0, minus infinity, which would spoil the
                // first step; such a start is replaced by 0.
                guesses[j] = std::isfinite(start) ? start : 0.0;
                break;
            }
    }
    // A failed first stage leaves the plain starting values.
    if (theta_free && !with_fe && !reg->coefficient_guesses)
        geometric_start(ctx, reg, exposures, constraints, guesses);
    double *fe_estimates = nullptr;
    const double *fe_start = reg->fixed_effect_guesses;
    if (with_fe) {
        // The caller's output array doubles as working storage for the effects. It is filled with
        // starting values before the iteration, so its contents change even when the fit does not
        // succeed. Without such an array a local vector takes its place.
        fe_estimates = reg->out_fixed_effects;
        if (!fe_estimates) {
            fe_temp.assign((size_t)G, 0.0);
            fe_estimates = fe_temp.data();
        }
        // Panel means supply the starts only when the caller gave none and the matrix has no
        // panel_means. In the remaining case fe_start stays null and the effects begin at 0.
        if (!fe_start && !X->panel_means) {
            fe_guesses.assign((size_t)G, 0.0);
            st = mlk_compute_panel_column_means(ctx, X, fw, reg->dependent_column, fe_guesses.data());
            if (st)
                return st;
            // The default of 1 makes the log term vanish when there are no exposures. With them, a
            // panel with mean count 12 and mean exposure 3 starts at log 12 - log 3, about 1.39.
            std::vector<double> exposure_means((size_t)G, 1.0);
            if (exposures) {
                st = mlk_compute_panel_vector_means(ctx, X, fw, exposures, exposure_means.data());
                if (st)
                    return st;
            }
            for (int64_t p = 0; p < G; p++) {
                double g = std::log(fe_guesses[p]) - std::log(exposure_means[p]);
                // A panel whose outcomes are all zero yields minus infinity here, and its effect
                // starts at 0 instead.
                fe_guesses[p] = std::isfinite(g) ? g : 0.0;
            }
            fe_start = fe_guesses.data();
        }
    }

    // There are m columns but k constraints: the extra one belongs to theta, which has no column
    // in the matrix.
    MLKMLEBuffers_s *buffers = mlk_create_mle_buffers(
        ctx, reg->independent_columns, m, constraints.data(), k, reg->fixed_effect_constraints, G, reg->nonempty_panels,
        reg->nonempty_panel_count, (reg->options & MLK_OPTION_CLUSTER) ? 1 : 0, 0, nullptr, 0, X->row_blocks, &st);
    if (!buffers)
        return st;
    MLKNegbin2Buffers_s *nb = mlk_create_negbin2_buffers(ctx, X->row_blocks, &st);
    if (!nb) {
        // The cleanup lambda is not defined yet, so this path has to free the first set of buffers
        // by hand.
        mlk_free_mle_buffers(buffers);
        return st;
    }
    const int64_t kf = buffers->free_count;
    // Theta comes last among the free parameters, so its compact index is kf - 1. With 3
    // coefficients, one of them constrained, and theta free, kf is 3, d is 2 and kcoef is 2. When
    // theta is pinned, d would point at a coefficient, so it is used only where theta is free.
    const int d = (int)(kf - 1);
    const int64_t kcoef = theta_free ? kf - 1 : kf; // free coefficients
    const size_t J = (size_t)buffers->cluster_count;
    MLKIterationContext_s *ictx = mlk_iteration_ctx_init(ctx);
    MLKLogLikelihoodContext_s *ll = nullptr;
    MLKInferenceContext_s inference{};
    double *variance = nullptr;
    MLKFixedEffectsContext_s *fectx = nullptr;
    // Captures by reference, so it sees whatever the variables hold at the time of the call. That
    // is why all of them are declared, and null or empty, before this point.
    auto cleanup = [&](int status) {
        free(variance);
        free(inference.robust_runs);
        free(inference.cluster_runs);
        free(ll);
        // Before the callback is registered nothing else refers to fectx, so it is freed here.
        // Afterwards it is left to the iteration context, and freeing it here as well would
        // release it twice.
        if (ictx && !ictx->pre_prefix_callback_count)
            mlk_fixed_effects_ctx_free(fectx);
        mlk_iteration_ctx_fe_free(ictx);
        mlk_free_negbin2_buffers(nb);
        mlk_free_mle_buffers(buffers);
        return status;
    };
    if (!ictx)
        return cleanup(MLK_STATUS_OUT_OF_MEMORY);

    cl_kernel prefix = with_fe ? mlk_find_prefix_fe_kernel(ctx, "negbin2") : mlk_find_prefix_kernel(ctx, "negbin2");
    cl_kernel jac = mlk_find_kernel(ctx, "mlk_compute_jacobian");
    cl_kernel jac_nuisance = mlk_find_kernel(ctx, "mlk_compute_nuisance_jacobian_negbin2");
    cl_kernel hess = mlk_find_kernel(ctx, "mlk_compute_hessian");
    cl_kernel hess_nuisance = mlk_find_kernel(ctx, "mlk_compute_nuisance_hessian_negbin2");
    cl_kernel hess_cross = mlk_find_kernel(ctx, "mlk_compute_cross_hessian_negbin2");
    // Only the plain path prints which kernel is absent. The panel path needs six more kernels and
    // tests the whole set in one go below.
    if (!with_fe && (!prefix || !jac || !jac_nuisance || !hess || !hess_nuisance || !hess_cross)) {
        printf("Missing kernel! Prefix: %p Jacobians: (%p, %p) Hessians: (%p, %p, %p)\n", (void *)prefix, (void *)jac,
               (void *)jac_nuisance, (void *)hess, (void *)hess_nuisance, (void *)hess_cross);
        fflush(stdout);
        return cleanup(MLK_STATUS_MISSING_KERNEL);
    }
    cl_kernel fe_sum = nullptr, fe_mean = nullptr, fe_cross = nullptr, fe_dh = nullptr, fe_dj = nullptr,
              fe_delta = nullptr;
    if (with_fe) {
        fe_sum = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_prefix_sum");
        fe_mean = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_mean");
        fe_cross = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_nuisance_cross_hessian_negbin2");
        fe_dh = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_delta_hessian");
        fe_dj = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_delta_jacobian");
        fe_delta = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_delta");
        if (!prefix || !jac || !jac_nuisance || !hess || !hess_nuisance || !hess_cross || !fe_sum || !fe_mean ||
            !fe_cross || !fe_dh || !fe_dj || !fe_delta)
            return cleanup(MLK_STATUS_MISSING_KERNEL);
    }
    // The base is 2 runs, fitted values and the row-level prefix. Panel effects add two panel sums
    // and the panel means, making 5, and a free theta adds its cross term as the sixth. The count
    // must match the runs bound below.
    int64_t prefix_count = with_fe ? (theta_free ? 6 : 5) : 2;
    ictx->prefix_runs = runs(prefix_count);
    // Sized for a free theta. A first stage with theta pinned fills only 2 of the 3 Jacobian and 2
    // of the 4 Hessian slots, so the real counts are taken from gn and hn once the runs are bound.
    ictx->jacobian_runs = runs(with_fe ? 3 : 2);
    ictx->hessian_runs = runs(with_fe ? 4 : 3);
    if (!ictx->prefix_runs || !ictx->jacobian_runs || !ictx->hessian_runs)
        return cleanup(MLK_STATUS_OUT_OF_MEMORY);
    ictx->prefix_run_count = prefix_count;
    MLKKernelRun_s *p = ictx->prefix_runs;
    st = with_fe ? mlk_fitted_kernel_run_init_fe(&p[0], ctx, X, exposures, buffers, buffers->fitted)
                 : mlk_fitted_kernel_run_init(&p[0], ctx, X, exposures, buffers, buffers->fitted);
    if (st)
        return cleanup(st);
    p[1].kernel = prefix;
    mlk_set_mle_negative_binomial_prefix_kernel_args(&p[1], X, reg->dependent_column, buffers, nb);
    if (with_fe) {
        // These follow the common arguments because the fixed-effects prefix kernel takes them as
        // its last four parameters.
        mlk_set_kernel_arg_mem(&p[1], X->group_panels);
        mlk_set_kernel_arg_mem(&p[1], X->panel_sizes);
        mlk_set_kernel_arg_mem(&p[1], X->panel_groups);
        mlk_set_kernel_arg_mem(&p[1], X->panel_offsets);
    }
    mlk_set_kernel_dim1(&p[1], (size_t)X->row_blocks);
    if (with_fe) {
        // The same summing kernel is used twice, with one work item per panel: first over the
        // weights into fe_work_b, then over the scores into fe_work_a.
        p[2].kernel = fe_sum;
        mlk_set_mle_fe_sum_kernel_args(&p[2], X, fw, buffers, buffers->weights, buffers->fe_work_b);
        mlk_set_kernel_dim1(&p[2], J);
        p[3].kernel = fe_sum;
        mlk_set_mle_fe_sum_kernel_args(&p[3], X, fw, buffers, buffers->scores, buffers->fe_work_a);
        mlk_set_kernel_dim1(&p[3], J);
        p[4].kernel = fe_mean;
        mlk_set_mle_fe_mean_kernel_args(&p[4], X, fw, buffers);
        // One work item for each pair of free coefficient and panel. Theta is left out because it
        // has no column to average; its panel term comes from the cross run that follows.
        mlk_set_kernel_dim2(&p[4], (size_t)kcoef, J);
        if (theta_free) {
            p[5].kernel = fe_cross;
            mlk_set_mle_fe_negative_binomial_hessian_cross_kernel_args(&p[5], X, fw, buffers, nb, d);
            mlk_set_kernel_dim1(&p[5], J);
        }
    }
    MLKKernelRun_s *h = ictx->hessian_runs;
    MLKKernelRun_s *g = ictx->jacobian_runs;
    int64_t hn = 0, gn = 0;
    h[hn].kernel = hess;
    mlk_set_mle_hessian_kernel_args(&h[hn], X, fw, buffers);
    // The range is kcoef and not kf: this kernel works on data columns, and theta has none. The
    // row and column of theta are filled by the separate runs below.
    mlk::chunk_hessian_run(ctx, &h[hn++], (size_t)kcoef, X);
    g[gn].kernel = jac;
    mlk_set_mle_jacobian_kernel_args(&g[gn], X, fw, buffers);
    mlk::chunk_jacobian_run(ctx, &g[gn++], (size_t)kcoef, X, buffers);
    // A free theta needs three more pieces: its Hessian entries with each coefficient, its own
    // diagonal entry, and its gradient entry. With theta pinned the system has only coefficients
    // and these are skipped.
    if (theta_free) {
        h[hn].kernel = hess_cross;
        mlk_set_mle_negative_binomial_hessian_cross_kernel_args(&h[hn], X, fw, buffers, nb, d);
        mlk_set_kernel_dim1(&h[hn++], (size_t)kcoef);
        h[hn].kernel = hess_nuisance;
        mlk_set_mle_negative_binomial_hessian_nuisance_kernel_args(&h[hn], X, fw, buffers, nb, d);
        mlk_set_kernel_dim1(&h[hn++], 1);
        g[gn].kernel = jac_nuisance;
        mlk_set_mle_negative_binomial_jacobian_nuisance_kernel_args(&g[gn], X, fw, buffers, nb, d);
        mlk_set_kernel_dim1(&g[gn++], 1);
    }
    if (with_fe) {
        h[hn].kernel = fe_dh;
        mlk_set_mle_fe_delta_hessian_kernel_args(&h[hn], buffers);
        // The panel correction spans all kf free parameters, theta included, unlike the
        // column-based runs. It is placed after them because it adjusts the sums they build.
        mlk_set_kernel_dim2(&h[hn], (size_t)kf, (size_t)kf);
        h[hn].pre_run = mlk_debug_hessian;
        h[hn++].pre_run_data = buffers;
        g[gn].kernel = fe_dj;
        mlk_set_mle_fe_delta_jacobian_kernel_args(&g[gn], buffers);
        mlk_set_kernel_dim1(&g[gn++], (size_t)kf);
        ictx->step_runs = runs(1);
        ictx->pre_prefix_callbacks =
            static_cast<MLKIterationCallback_s *>(calloc(1, sizeof(MLKIterationCallback_s)));
        ictx->post_step_callbacks = static_cast<MLKIterationCallback_s *>(calloc(1, sizeof(MLKIterationCallback_s)));
        fectx = mlk_fixed_effects_ctx_init(ctx, (int64_t)J);
        // All four allocations are tested together while the callback counts are still 0, so on
        // failure cleanup still frees fectx itself.
        if (!ictx->step_runs || !ictx->pre_prefix_callbacks || !ictx->post_step_callbacks || !fectx)
            return cleanup(MLK_STATUS_OUT_OF_MEMORY);
        ictx->step_run_count = 1;
        ictx->step_runs[0].kernel = fe_delta;
        mlk_set_mle_fe_delta_kernel_args(&ictx->step_runs[0], buffers);
        mlk_set_kernel_dim1(&ictx->step_runs[0], J);
        for (int64_t i = 0; i < G; i++) {
            double c = reg->fixed_effect_constraints ? reg->fixed_effect_constraints[i] : mlk::kNaN;
            // A constraint on an effect wins over any start, NaN leaves the effect free, and an
            // effect with neither begins at 0.
            fe_estimates[i] = !std::isnan(c) ? c : (fe_start ? fe_start[i] : 0.0);
        }
        fectx->estimates = fe_estimates;
        // Raising this count hands fectx over to the iteration context: from here on cleanup no
        // longer frees it directly. It therefore has to follow the allocation test.
        ictx->pre_prefix_callback_count = 1;
        ictx->pre_prefix_callbacks[0] = {mlk_pre_iteration_fixed_effects_callback, fectx};
        ictx->post_step_callback_count = 1;
        ictx->post_step_callbacks[0] = {mlk_post_iteration_fixed_effects_callback, fectx};
    }
    ictx->hessian_run_count = hn;
    ictx->jacobian_run_count = gn;

    ll = mlk_log_likelihood_ctx_init(ctx, "negbin2", X, fw, buffers, reg->options, mlk::kNaN, reg->dependent_column,
                                     &st);
    if (st)
        return cleanup(st);
    st = mlk_iterate_mle(ctx, ictx, ll, buffers, guesses.data(), estimates.data(), 0, sets.data(), diagnostics);
    // A first stage ends here, before any result output. The estimates are copied whatever the
    // status, so the caller must look at the return value before using them. The effects are
    // copied too, since their storage may be the local fe_temp, which dies with this call.
    if (stage_estimates) {
        *stage_estimates = estimates;
        if (stage_effects && fe_estimates)
            stage_effects->assign(fe_estimates, fe_estimates + G);
        return cleanup(st);
    }
    // Written before the status test, so the caller gets the collinearity information even from a
    // failed iteration. Only m entries are copied; the one for theta stays internal.
    if (reg->out_multicollinear_sets)
        memcpy(reg->out_multicollinear_sets, sets.data(), (size_t)m * sizeof(int64_t));
    if (st)
        return cleanup(st);
    if (reg->out_predicted_values) {
        st = mlk_compute_predicted(ctx, "negbin2", X, exposures, buffers, 0, with_fe ? 1 : 0, reg->out_predicted_values);
        if (st)
            return cleanup(st);
    }
    // Residuals are read straight from the row scores on the device and are not formed from the
    // predicted values.
    if (reg->out_residuals) {
        st = mlk_read_data_buffer(ctx, X, buffers->scores, 0, reg->out_residuals);
        if (st)
            return cleanup(st);
    }

    cl_kernel robust = mlk_find_kernel(ctx, "mlk_compute_opg_robust");
    cl_kernel robust_cross = mlk_find_kernel(ctx, "mlk_compute_cross_opg_robust_negbin2");
    cl_kernel robust_nuisance = mlk_find_kernel(ctx, "mlk_compute_nuisance_opg_robust_negbin2");
    cl_kernel pass1 = mlk_find_kernel(ctx, "mlk_compute_opg_cluster_pass1");
    cl_kernel pass1_nuisance = mlk_find_kernel(ctx, "mlk_compute_nuisance_opg_cluster_pass1_negbin2");
    cl_kernel pass2 = mlk_find_kernel(ctx, "mlk_compute_opg_cluster_pass2");
    if (!robust || !robust_cross || !robust_nuisance || !pass1 || !pass1_nuisance || !pass2)
        return cleanup(MLK_STATUS_MISSING_KERNEL);
    inference.robust_runs = runs(3);
    inference.cluster_runs = runs(3);
    if (!inference.robust_runs || !inference.cluster_runs)
        return cleanup(MLK_STATUS_OUT_OF_MEMORY);
    inference.robust_run_count = 3;
    // Three runs cover the matrix of score products. With kf = 4 they are the 3 by 3 coefficient
    // block, the 3 entries pairing a coefficient with theta, and theta's own entry.
    inference.robust_runs[0].kernel = robust;
    mlk_set_mle_robust_kernel_args(&inference.robust_runs[0], X, fw, buffers);
    mlk_set_kernel_dim2(&inference.robust_runs[0], (size_t)(kf - 1), (size_t)(kf - 1));
    inference.robust_runs[1].kernel = robust_cross;
    mlk_set_mle_negative_binomial_robust_kernel_args(&inference.robust_runs[1], X, fw, buffers, nb, d);
    mlk_set_kernel_dim1(&inference.robust_runs[1], (size_t)(kf - 1));
    inference.robust_runs[2].kernel = robust_nuisance;
    mlk_set_mle_negative_binomial_robust_kernel_args(&inference.robust_runs[2], X, fw, buffers, nb, d);
    mlk_set_kernel_dim1(&inference.robust_runs[2], 1);
    if (with_fe) {
        // The effects' part is taken out of the coefficients' and theta's
        // scores. Clustered by the effects' panels the sums need no such
        // step: each panel's scores sum to zero at the estimates.
        cl_kernel within = mlk_find_kernel(ctx, "mlk_compute_opg_robust_fe");
        cl_kernel within_nuisance = mlk_find_kernel(ctx, "mlk_compute_nuisance_opg_robust_fe");
        if (!within || !within_nuisance || !buffers->fe_work_c)
            return cleanup(MLK_STATUS_MISSING_KERNEL);
        // Two runs replace the three above, and slots 0 and 1 are bound afresh; slot 2 stays
        // allocated but is not counted.
        inference.robust_run_count = 2;
        for (int r = 0; r < 2; r++) {
            MLKKernelRun_s *run = &inference.robust_runs[r];
            run->kernel = r == 0 ? within : within_nuisance;
            if (r == 0)
                mlk_set_mle_robust_kernel_args(run, X, fw, buffers);
            else
                mlk_set_mle_negative_binomial_robust_kernel_args(run, X, fw, buffers, nb, d);
            mlk_set_kernel_arg_mem(run, buffers->panels);
            mlk_set_kernel_arg_int(run, (int)J);
            mlk_set_kernel_arg_mem(run, X->panel_groups);
            mlk_set_kernel_arg_mem(run, X->panel_offsets);
            mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
        }
        mlk_set_kernel_dim2(&inference.robust_runs[0], (size_t)(kf - 1), (size_t)(kf - 1));
        // The range is kf, one more than the number of coefficients, so this single run handles
        // theta against the coefficients and against itself. That is what makes the third run
        // unnecessary.
        mlk_set_kernel_dim1(&inference.robust_runs[1], (size_t)kf);
    }
    // Pass 1 sums scores within clusters, for the coefficients in one run and for theta in
    // another. Pass 2 combines those sums over all kf by kf pairs, so it must come last. With kf =
    // 4 and 50 clusters that is 3 by 50 and 50 items, then 4 by 4.
    inference.cluster_run_count = 3;
    inference.cluster_runs[0].kernel = pass1;
    mlk_set_mle_cluster_pass1_kernel_args(&inference.cluster_runs[0], X, fw, buffers);
    mlk_set_kernel_dim2(&inference.cluster_runs[0], (size_t)(kf - 1), J);
    inference.cluster_runs[1].kernel = pass1_nuisance;
    mlk_set_mle_cluster_pass1_kernel_args(&inference.cluster_runs[1], X, fw, buffers);
    // Theta's scores live in a buffer of their own, so they and its index are appended to the
    // ordinary pass 1 arguments.
    mlk_set_kernel_arg_mem(&inference.cluster_runs[1], nb->dispersion_scores);
    mlk_set_kernel_arg_int(&inference.cluster_runs[1], d);
    mlk_set_kernel_dim1(&inference.cluster_runs[1], J);
    inference.cluster_runs[2].kernel = pass2;
    mlk_set_mle_cluster_pass2_kernel_args(&inference.cluster_runs[2], buffers);
    mlk_set_kernel_dim2(&inference.cluster_runs[2], (size_t)kf, (size_t)kf);
    inference.mle_buffers = buffers;
    inference.matrix = X;
    inference.fweights = fw;
    int64_t n = 0;
    // The result is a kf by kf matrix over the free parameters only, with theta last. It belongs
    // to this function and is freed in cleanup.
    variance = mlk_estimate_asymptotic_variance_mle(ctx, "negbin2", &inference, reg->dependent_column, reg->options,
                                                    nullptr, nullptr, &n, &st);
    if (!variance || st)
        return cleanup(st ? st : MLK_STATUS_OUT_OF_MEMORY);

    const double theta = estimates[m];
    if (reg->out_observation_count)
        *reg->out_observation_count = n;
    if (reg->out_free_parameter_count)
        *reg->out_free_parameter_count = kf;
    if (reg->out_standard_errors) {
        // f counts free coefficients while j walks all of them. With three coefficients, the
        // middle one constrained, and theta free, kf is 3: j = 0 reads variance[0], j = 1 reports
        // 0, and j = 2 reads variance[4].
        int64_t f = 0;
        for (int64_t j = 0; j < m; j++) {
            bool fixed = !std::isnan(constraints[j]);
            reg->out_standard_errors[j] = fixed ? 0.0 : std::sqrt(variance[f * kf + f]);
            if (!fixed)
                f++;
        }
    }
    if (reg->out_coefficients)
        memcpy(reg->out_coefficients, estimates.data(), (size_t)m * sizeof(double));
    // The matrix is widened from kf to k parameters using the constraints. Its last row and column
    // refer to theta itself, whereas the nuisance outputs below are expressed as 1 / theta.
    if (reg->out_variance_matrix)
        expand_constrained_matrix(reg->out_variance_matrix, constraints.data(), (long)k, variance, (long)kf);
    if (reg->out_nuisance_coefficients)
        reg->out_nuisance_coefficients[0] = 1 / theta;
    // Delta method: the derivative of 1 / theta has size 1 / theta squared, so theta's standard
    // error is divided by that square. With theta = 4 and a standard error of 0.8, alpha is 0.25
    // and its standard error 0.05.
    if (reg->out_nuisance_standard_errors)
        reg->out_nuisance_standard_errors[0] = std::sqrt(variance[(kf - 1) * kf + (kf - 1)]) / (theta * theta);
    if (reg->restrictions && reg->restrictions->set_count > 0 && reg->out_wald_statistics) {
        st = mlk_wald_test(variance, kf, estimates.data(), constraints.data(), reg->restrictions,
                           reg->out_wald_statistics, reg->out_wald_degrees_of_freedom);
        if (st)
            return cleanup(st);
    }
    if (reg->out_log_likelihood) {
        int ll_status = 0;
        double value = mlk_compute_log_likelihood(ctx, ll, buffers, nullptr, 0, &ll_status);
        // A failure here leaves the output unwritten but does not fail the fit, which still
        // returns 0.
        if (!ll_status && ll)
            *reg->out_log_likelihood = value;
    }
    return cleanup(0);
}

} // namespace

extern "C" {

int mlk_fit_negative_binomial(MLKRegression_s *reg, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        // reg->data is tested here because this runs before the null check in negbin_fit.
        const bool with_fe = (reg->options & MLK_OPTION_FIXED_EFFECTS) && reg->data && reg->data->panel_count > 0;
        // Guesses from the caller make a first stage unnecessary. Without panel effects negbin_fit
        // finds its own start through geometric_start.
        if (!with_fe || reg->coefficient_guesses)
            return negbin_fit(reg, diagnostics, mlk::kNaN, nullptr, nullptr);
        // With panel effects the joint iteration starts from the fit at theta = 1
        // (the geometric model), where the log-likelihood is concave; a failed
        // first stage leaves the plain starting values.
        std::vector<double> estimates, effects;
        // A shallow copy: its pointers still lead to the caller's arrays. If the first stage has
        // used out_fixed_effects as working storage, the next call fills it with starting values
        // again.
        MLKRegression_s first = *reg;
        if (negbin_fit(&first, nullptr, 1.0, &estimates, &effects) != 0)
            return negbin_fit(reg, diagnostics, mlk::kNaN, nullptr, nullptr);
        MLKRegression_s second = *reg;
        // Drops theta from the end, leaving the m coefficients that coefficient_guesses is read
        // for. Theta starts again from 1 inside negbin_fit, the value at which these coefficients
        // were found.
        estimates.resize((size_t)(reg->independent_column_count > 0 ? reg->independent_column_count : 0));
        second.coefficient_guesses = estimates.data();
        // Effects supplied by the caller take precedence over those of the first stage. Both local
        // vectors outlive the call below, which reads them through plain pointers.
        if (!reg->fixed_effect_guesses && !effects.empty())
            second.fixed_effect_guesses = effects.data();
        return negbin_fit(&second, diagnostics, mlk::kNaN, nullptr, nullptr);
    });
}

} // extern "C"
