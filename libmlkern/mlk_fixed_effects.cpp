// One effect per panel in the maximum-likelihood fits, stepped in
// partitioned form: the Newton matrix stays that of the coefficients.
#include "mlk_internal.h"

namespace {

// A null status means the caller does not want the code, so the value is dropped instead of
// written through the pointer.
void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

} // namespace

extern "C" {

// The returned context owns only its steps array. The estimates pointer stays null after calloc,
// and mlk_iteration_ctx_init_mle_fe points it at the caller's array before either callback is
// registered.
MLKFixedEffectsContext_s *mlk_fixed_effects_ctx_init(MLKContext_s *ctx, int64_t count)
{
    return mlk::guard_pointer(nullptr, [&]() -> MLKFixedEffectsContext_s * {
        (void)ctx;
        auto *f = static_cast<MLKFixedEffectsContext_s *>(calloc(1, sizeof(MLKFixedEffectsContext_s)));
        if (!f)
            return nullptr;
        // Asking for at least one double keeps calloc away from a zero size, for which it may
        // return null, and that null would be taken for an out-of-memory failure.
        f->steps = static_cast<double *>(calloc((size_t)(count > 0 ? count : 1), sizeof(double)));
        if (!f->steps) {
            free(f);
            return nullptr;
        }
        return f;
    });
}

// Frees the steps but not the estimates, because those belong to the caller and usually hold the
// result by the time this runs. Null is accepted.
void mlk_fixed_effects_ctx_free(MLKFixedEffectsContext_s *fectx)
{
    if (!fectx)
        return;
    free(fectx->steps);
    free(fectx);
}

// Allocates scratch for solving with F x F matrices, one block per cluster: F = 2 and J = 100 give
// 400 doubles in blocks, and 4 ints in pivots. The buffers argument is borrowed, so it must
// outlive the context.
MLKFixedEffectsMlogitContext_s *mlk_fixed_effects_mlogit_ctx_init(MLKContext_s *ctx, MLKMLEBuffers_s *buffers)
{
    return mlk::guard_pointer(nullptr, [&]() -> MLKFixedEffectsMlogitContext_s * {
        (void)ctx;
        auto *c = static_cast<MLKFixedEffectsMlogitContext_s *>(calloc(1, sizeof(MLKFixedEffectsMlogitContext_s)));
        if (!c)
            return nullptr;
        int64_t F = buffers->fe_set_count, J = buffers->cluster_count;
        c->mle_buffers = buffers;
        c->blocks = static_cast<double *>(calloc((size_t)(F * F * (J > 0 ? J : 1)), sizeof(double)));
        c->pivots = static_cast<int *>(calloc((size_t)(F * F), sizeof(int)));
        c->work_length = mlk_optimal_iwork_dim((int)F);
        c->work = static_cast<double *>(calloc((size_t)c->work_length, sizeof(double)));
        // The three allocations are checked together. The struct came from calloc, so any that
        // failed is null, and the free function can be used on a partly built context because free
        // ignores null.
        if (!c->blocks || !c->pivots || !c->work) {
            mlk_fixed_effects_mlogit_ctx_free(c);
            return nullptr;
        }
        return c;
    });
}

// Releases the three work arrays and the struct. mle_buffers is left alone, since the context
// never owned it.
void mlk_fixed_effects_mlogit_ctx_free(MLKFixedEffectsMlogitContext_s *c)
{
    if (!c)
        return;
    free(c->blocks);
    free(c->pivots);
    free(c->work);
    free(c);
}

// Uploads the host copy of the panel effects before the prefix kernels run, so that they see the
// values left by the previous step or, on the first pass, the starting values. The data pointer
// must be the MLKFixedEffectsContext_s registered with the callback.
int mlk_pre_iteration_fixed_effects_callback(MLKContext_s *ctx, MLKMLEBuffers_s *buffers, void *data)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        auto *f = static_cast<MLKFixedEffectsContext_s *>(data);
        return mlk_write_fp_buffer(ctx, buffers->fixed_effects, (size_t)(buffers->value_count * buffers->fe_panel_count),
                                   f->estimates);
    });
}

// Reads the panel steps from fe_work_e, the last argument of the delta kernel, and subtracts them
// from the host estimates. It must follow that kernel. The device copy is not touched here; the
// pre-iteration callback uploads the new values on the next pass. If the read fails, the estimates
// stay as they were.
int mlk_post_iteration_fixed_effects_callback(MLKContext_s *ctx, MLKMLEBuffers_s *buffers, void *data)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        auto *f = static_cast<MLKFixedEffectsContext_s *>(data);
        int64_t count = buffers->fe_set_count * buffers->cluster_count;
        int st = mlk_read_fp_buffer(ctx, buffers->fe_work_e, 0, (size_t)count, f->steps);
        if (st)
            return st;
        // Steps are packed without gaps for constrained effects, so next advances only on free
        // ones. With constraints {NaN, 0, NaN} and steps {0.5, -1}, the first estimate drops by
        // 0.5, the second is held and the third rises by 1. A null constraint array means that all
        // effects are free.
        int64_t total = buffers->value_count * buffers->fe_panel_count, next = 0;
        for (int64_t i = 0; i < total && next < count; i++)
            if (!buffers->fe_constraints || std::isnan(buffers->fe_constraints[i]))
                f->estimates[i] -= f->steps[next++];
        return 0;
    });
}

// Does nothing and reports success, whatever arguments it is given.
int mlk_debug_hessian(MLKContext_s *ctx, void *data)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        (void)ctx;
        (void)data;
        return 0;
    });
}

// Binds one kernel that sums a per-row buffer by panel. The iteration uses it twice, from scores
// into fe_work_a and from weights into fe_work_b, so source and target are parameters. Arguments
// are bound in call order, so these lines cannot be rearranged without changing the kernel's
// signature.
void mlk_set_mle_fe_sum_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                    const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers, cl_mem source,
                                    cl_mem target)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, source);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, buffers->panels);
    mlk_set_kernel_arg_mem(run, matrix->panel_groups);
    mlk_set_kernel_arg_mem(run, matrix->panel_offsets);
    mlk_set_kernel_arg_mem(run, target);
}

// Takes the panel sums of the weights in fe_work_b, so the sum run that targets that buffer has to
// come first. fe_work_c, bound last, is passed on to the gradient, Hessian and delta kernels.
void mlk_set_mle_fe_mean_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                     const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks * 4);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_mem(run, buffers->weights);
    mlk_set_kernel_arg_mem(run, buffers->panels);
    mlk_set_kernel_arg_mem(run, matrix->panel_groups);
    mlk_set_kernel_arg_mem(run, matrix->panel_offsets);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_b);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_d);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
}

// Adds the panel data and fe_work_c to the inputs of the gradient, so the mean kernel must already
// have run in the same pass. The gradient is the only other result buffer bound here.
void mlk_set_mle_fe_jacobian_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                         const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks * 4);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_mem(run, buffers->scores);
    mlk_set_kernel_arg_mem(run, buffers->gradient);
    mlk_set_kernel_arg_mem(run, buffers->panels);
    mlk_set_kernel_arg_int(run, (int)buffers->cluster_count);
    mlk_set_kernel_arg_mem(run, matrix->panel_groups);
    mlk_set_kernel_arg_mem(run, matrix->panel_offsets);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
}

// The matrix has free_count rows and columns whatever the number of panels, which is why that
// count is passed after the buffer. The panel effects enter through fe_work_c and do not enlarge
// the matrix.
void mlk_set_mle_fe_hessian_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                        const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks * 4);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_mem(run, buffers->weights);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_mem(run, buffers->panels);
    mlk_set_kernel_arg_int(run, (int)buffers->cluster_count);
    mlk_set_kernel_arg_mem(run, matrix->panel_groups);
    mlk_set_kernel_arg_mem(run, matrix->panel_offsets);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
}

// Turns the coefficient step back into one step per panel. It binds the score sums (fe_work_a),
// the weight sums (fe_work_b), fe_work_c and the coefficient step, so it can run only after the
// Newton system has been solved. The result goes to fe_work_e for the post-iteration callback.
void mlk_set_mle_fe_delta_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_a);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_b);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
    mlk_set_kernel_arg_mem(run, buffers->step);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_e);
}

// Binds fe_work_c and the panel score sums in fe_work_a beside the gradient. No rows or panel
// offsets are passed, so the kernel works from the per-panel results alone and needs them filled
// beforehand.
void mlk_set_mle_fe_delta_jacobian_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_int(run, (int)buffers->cluster_count);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_a);
    mlk_set_kernel_arg_mem(run, buffers->gradient);
}

// The counterpart of the previous setter for the Hessian: it pairs fe_work_d with fe_work_c, both
// bound by the mean kernel, and passes free_count with the matrix.
void mlk_set_mle_fe_delta_hessian_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_int(run, (int)buffers->cluster_count);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_d);
    mlk_set_kernel_arg_mem(run, buffers->fe_work_c);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
}

// The last two arguments are what set this apart from a fit without panel effects: the effects
// themselves and group_panels, which relates the rows to their panels.
void mlk_set_mle_fe_log_likelihood_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                               int dependent_column, MLKMLEBuffers_s *buffers)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_int(run, dependent_column);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, (int)buffers->column_count);
    mlk_set_kernel_arg_mem(run, buffers->estimates);
    mlk_set_kernel_arg_mem(run, buffers->scores);
    mlk_set_kernel_arg_mem(run, buffers->row_log_likelihood);
    mlk_set_kernel_arg_mem(run, buffers->fixed_effects);
    mlk_set_kernel_arg_mem(run, matrix->group_panels);
}

// The pre-prefix and post-step callbacks share one MLKFixedEffectsContext_s, so it is freed
// through the first of them only; freeing it through both would be a double free. It goes before
// the iteration context, whose callback array holds the pointer.
void mlk_iteration_ctx_fe_free(MLKIterationContext_s *ictx)
{
    if (!ictx)
        return;
    if (ictx->pre_prefix_callback_count > 0 && ictx->pre_prefix_callbacks)
        mlk_fixed_effects_ctx_free(static_cast<MLKFixedEffectsContext_s *>(ictx->pre_prefix_callbacks[0].data));
    mlk_iteration_ctx_free(ictx);
}

// Builds the whole pass: upload of the effects, five prefix runs, gradient, Hessian, then the
// panel step and the update of the host estimates. The caller's fe_estimates is both the working
// copy and the result, so it must outlive the returned context, which is to be released with
// mlk_iteration_ctx_fe_free. On failure the result is null and status says why.
MLKIterationContext_s *mlk_iteration_ctx_init_mle_fe(MLKContext_s *ctx, const char *model,
                                                     const MLKMatrixBuffer_s *matrix,
                                                     const MLKVectorBuffer_s *fweights,
                                                     const MLKVectorBuffer_s *aweights,
                                                     const MLKVectorBuffer_s *exposures, double value_of_interest,
                                                     MLKMLEBuffers_s *buffers, const double *fe_guesses,
                                                     double *fe_estimates, int dependent_column, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKIterationContext_s * {
        MLKIterationContext_s *ictx = mlk_iteration_ctx_init(ctx);
        if (!ictx) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        // Each failure after the context exists leaves through here, so whatever was built so far
        // is released once and the status is set.
        auto fail = [&](int st) -> MLKIterationContext_s * {
            mlk_iteration_ctx_fe_free(ictx);
            set_status(status, st);
            return nullptr;
        };
        cl_kernel jacobian = mlk_find_jacobian_fe_kernel(ctx);
        cl_kernel hessian = mlk_find_hessian_fe_kernel(ctx);
        if (!jacobian || !hessian)
            return fail(MLK_STATUS_MISSING_KERNEL);
        // A set without its panel-effect part cannot take this iteration; the
        // fits always make one, and any other caller gets a status.
        if (!buffers->fixed_effects || !buffers->fe_work_a || !fe_estimates)
            return fail(CL_INVALID_MEM_OBJECT);
        const size_t kf = (size_t)buffers->free_count;
        const size_t J = (size_t)buffers->cluster_count;
        ictx->jacobian_runs = static_cast<MLKKernelRun_s *>(calloc(1, sizeof(MLKKernelRun_s)));
        ictx->hessian_runs = static_cast<MLKKernelRun_s *>(calloc(1, sizeof(MLKKernelRun_s)));
        ictx->prefix_runs = static_cast<MLKKernelRun_s *>(calloc(5, sizeof(MLKKernelRun_s)));
        ictx->step_runs = static_cast<MLKKernelRun_s *>(calloc(1, sizeof(MLKKernelRun_s)));
        ictx->pre_prefix_callbacks = static_cast<MLKIterationCallback_s *>(calloc(1, sizeof(MLKIterationCallback_s)));
        ictx->post_step_callbacks = static_cast<MLKIterationCallback_s *>(calloc(1, sizeof(MLKIterationCallback_s)));
        if (!ictx->jacobian_runs || !ictx->hessian_runs || !ictx->prefix_runs || !ictx->step_runs ||
            !ictx->pre_prefix_callbacks || !ictx->post_step_callbacks)
            return fail(MLK_STATUS_OUT_OF_MEMORY);
        ictx->jacobian_run_count = 1;
        ictx->jacobian_runs[0].kernel = jacobian;
        mlk_set_mle_fe_jacobian_kernel_args(&ictx->jacobian_runs[0], matrix, fweights, buffers);
        // The gradient has one work item per free coefficient and the Hessian one per pair of
        // them: 3 free coefficients give 3 and 3 x 3.
        mlk_set_kernel_dim1(&ictx->jacobian_runs[0], kf);
        ictx->hessian_run_count = 1;
        ictx->hessian_runs[0].kernel = hessian;
        mlk_set_mle_fe_hessian_kernel_args(&ictx->hessian_runs[0], matrix, fweights, buffers);
        mlk_set_kernel_dim2(&ictx->hessian_runs[0], kf, kf);

        cl_kernel sum = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_prefix_sum");
        cl_kernel mean = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_mean");
        cl_kernel prefix = mlk_find_prefix_fe_kernel(ctx, model);
        if (!sum || !mean || !prefix)
            return fail(MLK_STATUS_MISSING_KERNEL);
        // The order of the five runs is a chain: fitted values, per-row scores and weights, the
        // two panel sums over those, and last the mean, which reads the second sum.
        MLKKernelRun_s *runs = ictx->prefix_runs;
        ictx->prefix_run_count = 5;
        int st = mlk_fitted_kernel_run_init_fe(&runs[0], ctx, matrix, exposures, buffers, buffers->fitted);
        if (st)
            return fail(st);
        runs[1].kernel = prefix;
        mlk_set_mle_prefix_kernel_args(&runs[1], matrix, buffers, dependent_column);
        // The weighted linear models take three more arguments and run once per row block; the
        // others run over row_blocks * 16 items. Without analytic weights a null is still bound,
        // so the kernel's argument is set either way.
        if (mlk::model_is(model, "weighted_linear") || mlk::model_is(model, "weighted_log_linear")) {
            mlk_set_kernel_arg_mem(&runs[1], buffers->fixed_effects);
            mlk_set_kernel_arg_mem(&runs[1], matrix->group_panels);
            mlk_set_kernel_arg_mem(&runs[1], aweights ? aweights->mem : nullptr);
            mlk_set_kernel_dim1(&runs[1], (size_t)matrix->row_blocks);
        } else {
            // Only these three models have a kernel argument for the outcome value that counts as
            // a success, so binding it for another model would be one argument too many.
            if (mlk::model_is(model, "logit") || mlk::model_is(model, "probit") || mlk::model_is(model, "binary_linear"))
                mlk_set_kernel_arg_double(&runs[1], value_of_interest);
            mlk_set_kernel_dim1(&runs[1], (size_t)matrix->row_blocks * 16);
        }
        runs[2].kernel = sum;
        mlk_set_mle_fe_sum_kernel_args(&runs[2], matrix, fweights, buffers, buffers->scores, buffers->fe_work_a);
        mlk_set_kernel_dim1(&runs[2], J);
        runs[3].kernel = sum;
        mlk_set_mle_fe_sum_kernel_args(&runs[3], matrix, fweights, buffers, buffers->weights, buffers->fe_work_b);
        mlk_set_kernel_dim1(&runs[3], J);
        runs[4].kernel = mean;
        mlk_set_mle_fe_mean_kernel_args(&runs[4], matrix, fweights, buffers);
        mlk_set_kernel_dim2(&runs[4], kf, J);

        cl_kernel delta = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_delta");
        if (!delta)
            return fail(MLK_STATUS_MISSING_KERNEL);
        ictx->step_run_count = 1;
        ictx->step_runs[0].kernel = delta;
        mlk_set_mle_fe_delta_kernel_args(&ictx->step_runs[0], buffers);
        mlk_set_kernel_dim1(&ictx->step_runs[0], J);

        MLKFixedEffectsContext_s *fectx = mlk_fixed_effects_ctx_init(ctx, (int64_t)J);
        if (!fectx)
            return fail(MLK_STATUS_OUT_OF_MEMORY);
        // A constraint wins over a guess, and a guess over zero. A constraint of 1.5 gives 1.5
        // even if the guess is 0.3; with a NaN constraint the guess 0.3 is used. Constrained
        // entries keep this value because the post-iteration callback skips them.
        for (int64_t i = 0; i < buffers->fe_panel_count; i++) {
            double c = buffers->fe_constraints ? buffers->fe_constraints[i] : mlk::kNaN;
            fe_estimates[i] = !std::isnan(c) ? c : (fe_guesses ? fe_guesses[i] : 0.0);
        }
        fectx->estimates = fe_estimates;
        // Both callbacks get the same context, which is how the step written by one reaches the
        // device through the other.
        ictx->pre_prefix_callback_count = 1;
        ictx->pre_prefix_callbacks[0] = {mlk_pre_iteration_fixed_effects_callback, fectx};
        ictx->post_step_callback_count = 1;
        ictx->post_step_callbacks[0] = {mlk_post_iteration_fixed_effects_callback, fectx};
        set_status(status, 0);
        return ictx;
    });
}

} // extern "C"

namespace mlk {

// Takes the data, frequency weights and dependent column from the regression, while the analytic
// weights, exposures and effect arrays come from the caller. Pair it with fe_iteration_ctx_free,
// which also releases the shared callback context.
MLKIterationContext_s *fe_iteration_ctx_init(MLKContext_s *ctx, const char *model, const MLKRegression_s *reg,
                                             MLKMLEBuffers_s *buffers, const MLKVectorBuffer_s *exposures,
                                             const MLKVectorBuffer_s *aweights, const double *fe_guesses,
                                             double *fe_out, int *status)
{
    return mlk_iteration_ctx_init_mle_fe(ctx, model, reg->data, reg->frequency_weights, aweights, exposures,
                                         reg->dependent_value_of_interest, buffers, fe_guesses, fe_out,
                                         reg->dependent_column, status);
}

void fe_iteration_ctx_free(MLKIterationContext_s *ictx) { mlk_iteration_ctx_fe_free(ictx); }

} // namespace mlk
