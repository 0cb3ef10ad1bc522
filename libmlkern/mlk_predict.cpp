// Predictions of every record from the final estimates.
#include "mlk_internal.h"

namespace {

// Builds and runs the kernels that turn final estimates into one prediction per record, or one per
// record and outcome value. A context holds up to two stages: a fitted run that computes the
// linear index, and a predict run that maps it to the model's prediction. mlk_predicted_ctx_init
// picks a builder by model name, and mlk_compute_predicted runs the stages in that order, because
// the second reads what the first wrote to the fitted buffer. Both stages work on buffers owned by
// the caller, and a stage without a kernel is skipped.
void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

// A null name counts as no match, so strncmp never receives one. The prefix must be present in
// full: "ordered_x" matches "ordered_", but "ordered" does not.
bool starts_with(const char *s, const char *prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }

// Fitted-value run of a prediction context (with or without panel effects).
int fitted_run(MLKKernelRun_s *run, MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
               const MLKVectorBuffer_s *exposures, MLKMLEBuffers_s *buffers, cl_mem out, int with_fe)
{
    return with_fe ? mlk_fitted_kernel_run_init_fe(run, ctx, matrix, exposures, buffers, out)
                   : mlk_fitted_kernel_run_init(run, ctx, matrix, exposures, buffers, out);
}

// Builds the one-prediction-per-row contexts. With a predict kernel name it sets up two stages,
// fitted then predict; with a null name it sets up the fitted stage alone. On failure the caller
// gets null and a status; on success it owns the calloc'ed context and must free it.
MLKPredictedContext_s *simple_context(MLKContext_s *ctx, const char *predict_kernel, const MLKMatrixBuffer_s *matrix,
                                      const MLKVectorBuffer_s *exposures, MLKMLEBuffers_s *buffers, int with_fe,
                                      int *status)
{
    // Zeroed memory matters here: both kernel pointers start null, and mlk_compute_predicted takes
    // a null kernel as a stage to skip.
    auto *p = static_cast<MLKPredictedContext_s *>(calloc(1, sizeof(MLKPredictedContext_s)));
    if (!p) {
        set_status(status, MLK_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    // With a second stage the index goes to the fitted buffer as an intermediate. Without one it
    // is written directly to predicted, because mlk_compute_predicted reads its results from that
    // buffer alone.
    cl_mem target = predict_kernel ? buffers->fitted : buffers->predicted;
    int st = fitted_run(&p->fitted_run, ctx, matrix, exposures, buffers, target, with_fe);
    if (!st && predict_kernel) {
        p->predict_run.kernel = mlk_find_kernel(ctx, predict_kernel);
        if (!p->predict_run.kernel)
            st = MLK_STATUS_MISSING_KERNEL;
        // The argument setters take no index, so call order stands for the kernel's parameter
        // order: input buffer first, output second.
        mlk_set_kernel_arg_mem(&p->predict_run, buffers->fitted);
        mlk_set_kernel_arg_mem(&p->predict_run, buffers->predicted);
        // One work item per row, counted in whole blocks of 16: 3 row blocks give 48 items. The
        // cast comes first so the product is computed in size_t.
        mlk_set_kernel_dim1(&p->predict_run, (size_t)matrix->row_blocks * 16);
    }
    if (st) {
        // Nothing has been enqueued yet, so a half-filled context can simply be dropped. Callers
        // see either a complete context or null.
        free(p);
        set_status(status, st);
        return nullptr;
    }
    return p;
}

// Same two stages as simple_context, but the predict kernel is looked up from the model name and
// also receives the estimates and their count. It yields value_count predictions per row from a
// single index, and no exposures enter the fitted run.
MLKPredictedContext_s *ordered_context(MLKContext_s *ctx, const char *model, const MLKMatrixBuffer_s *matrix,
                                       MLKMLEBuffers_s *buffers, int value_count, int with_fe, int *status)
{
    auto *p = static_cast<MLKPredictedContext_s *>(calloc(1, sizeof(MLKPredictedContext_s)));
    if (!p) {
        set_status(status, MLK_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    int st = fitted_run(&p->fitted_run, ctx, matrix, nullptr, buffers, buffers->fitted, with_fe);
    if (!st) {
        p->predict_run.kernel = mlk_find_predict_kernel(ctx, model);
        if (!p->predict_run.kernel)
            st = MLK_STATUS_MISSING_KERNEL;
        mlk_set_kernel_arg_int(&p->predict_run, (int)buffers->column_count);
        mlk_set_kernel_arg_mem(&p->predict_run, buffers->estimates);
        mlk_set_kernel_arg_mem(&p->predict_run, buffers->fitted);
        // For 3 row blocks and 4 values the range is 48 by 4, or 192 work items.
        mlk_set_kernel_arg_mem(&p->predict_run, buffers->predicted);
        // value_count x rows, as rows by values so the kernel sees both sizes
        mlk_set_kernel_dim2(&p->predict_run, (size_t)matrix->row_blocks * 16, (size_t)value_count);
    }
    if (st) {
        free(p);
        set_status(status, st);
        return nullptr;
    }
    return p;
}

// Uses a single stage. The kernel works from the matrix data and the estimates directly, so
// fitted_run keeps its null kernel and is skipped at run time.
MLKPredictedContext_s *multinomial_context(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                           MLKMLEBuffers_s *buffers, int value_count, int with_fe, int *status)
{
    auto *p = static_cast<MLKPredictedContext_s *>(calloc(1, sizeof(MLKPredictedContext_s)));
    if (!p) {
        set_status(status, MLK_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    MLKKernelRun_s *run = &p->predict_run;
    // Remembers which variant was found, since the argument list below depends on the kernel in
    // use and not on with_fe alone.
    bool fe_kernel = false;
    if (with_fe) {
        run->kernel = mlk_find_kernel(ctx, "mlk_predict_multinomial_logit_fe");
        fe_kernel = run->kernel != nullptr;
    }
    // Taken when panel effects were not requested or their kernel was not found; the zeroed
    // context makes the null test valid in both cases.
    if (!run->kernel)
        run->kernel = mlk_find_kernel(ctx, "mlk_predict_multinomial_logit");
    if (!run->kernel) {
        free(p);
        set_status(status, MLK_STATUS_MISSING_KERNEL);
        return nullptr;
    }
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, (int)buffers->column_count);
    mlk_set_kernel_arg_mem(run, buffers->estimates);
    mlk_set_kernel_arg_mem(run, buffers->predicted);
    mlk_set_kernel_arg_int(run, value_count);
    // These three arguments follow the six shared ones, so they must stay last and must be left
    // out for the plain kernel.
    if (fe_kernel) {
        mlk_set_kernel_arg_mem(run, buffers->fixed_effects);
        mlk_set_kernel_arg_mem(run, matrix->group_panels);
        mlk_set_kernel_arg_int(run, matrix->panel_count);
    }
    // The range counts row blocks here, not rows: 3 blocks mean 3 work items, where the other
    // builders would launch 48.
    mlk_set_kernel_dim1(run, (size_t)matrix->row_blocks);
    return p;
}

} // namespace

extern "C" {

MLKPredictedContext_s *mlk_predicted_ctx_count_init(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                    const MLKVectorBuffer_s *exposures, MLKMLEBuffers_s *buffers,
                                                    int with_fe, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        return simple_context(ctx, "mlk_predict_count", matrix, exposures, buffers, with_fe, status);
    });
}

MLKPredictedContext_s *mlk_predicted_ctx_negbin2_init(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                      const MLKVectorBuffer_s *exposures, MLKMLEBuffers_s *buffers,
                                                      int with_fe, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        return simple_context(ctx, "mlk_predict_negbin2", matrix, exposures, buffers, with_fe, status);
    });
}

MLKPredictedContext_s *mlk_predicted_ctx_log_linear_init(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                         MLKMLEBuffers_s *buffers, int with_fe, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        return simple_context(ctx, "mlk_predict_log_linear", matrix, nullptr, buffers, with_fe, status);
    });
}

// The linear index is the prediction: fitted straight into `predicted`.
MLKPredictedContext_s *mlk_predicted_ctx_linear_init(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                     MLKMLEBuffers_s *buffers, int with_fe, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        return simple_context(ctx, nullptr, matrix, nullptr, buffers, with_fe, status);
    });
}

MLKPredictedContext_s *mlk_predicted_ctx_binary_init(MLKContext_s *ctx, const char *model,
                                                     const MLKMatrixBuffer_s *matrix, MLKMLEBuffers_s *buffers,
                                                     int with_fe, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        // Any name other than "probit" selects the logit kernel, so callers must pass a binary
        // model.
        const char *kernel = mlk::model_is(model, "probit") ? "mlk_predict_probit" : "mlk_predict_logit";
        return simple_context(ctx, kernel, matrix, nullptr, buffers, with_fe, status);
    });
}

MLKPredictedContext_s *mlk_predicted_ctx_ordered_choice_init(MLKContext_s *ctx, const char *model,
                                                             const MLKMatrixBuffer_s *matrix,
                                                             MLKMLEBuffers_s *buffers, int value_count, int with_fe,
                                                             int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        return ordered_context(ctx, model, matrix, buffers, value_count, with_fe, status);
    });
}

MLKPredictedContext_s *mlk_predicted_ctx_multinomial_logit_init(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                                MLKMLEBuffers_s *buffers, int value_count,
                                                                int with_fe, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        return multinomial_context(ctx, matrix, buffers, value_count, with_fe, status);
    });
}

// Maps a model name to its builder. Poisson and geometric share the count kernel, and weighted
// variants share the path of their unweighted forms. Exposures reach only the count and negbin2
// builders, value_count only the ordered and multinomial ones.
MLKPredictedContext_s *mlk_predicted_ctx_init(MLKContext_s *ctx, const char *model, const MLKMatrixBuffer_s *matrix,
                                              const MLKVectorBuffer_s *exposures, MLKMLEBuffers_s *buffers,
                                              int value_count, int with_fe, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKPredictedContext_s * {
        using mlk::model_is;
        if (model_is(model, "poisson") || model_is(model, "geometric"))
            return mlk_predicted_ctx_count_init(ctx, matrix, exposures, buffers, with_fe, status);
        if (model_is(model, "negbin2"))
            return mlk_predicted_ctx_negbin2_init(ctx, matrix, exposures, buffers, with_fe, status);
        if (model_is(model, "log_linear") || model_is(model, "weighted_log_linear"))
            return mlk_predicted_ctx_log_linear_init(ctx, matrix, buffers, with_fe, status);
        if (model_is(model, "linear") || model_is(model, "binary_linear") || model_is(model, "weighted_linear"))
            return mlk_predicted_ctx_linear_init(ctx, matrix, buffers, with_fe, status);
        if (model_is(model, "logit") || model_is(model, "probit"))
            return mlk_predicted_ctx_binary_init(ctx, model, matrix, buffers, with_fe, status);
        // The full name is passed on, because the predict kernel lookup needs to know which
        // ordered model it is.
        if (starts_with(model, "ordered_"))
            return mlk_predicted_ctx_ordered_choice_init(ctx, model, matrix, buffers, value_count, with_fe, status);
        if (model_is(model, "multinomial_logit"))
            return mlk_predicted_ctx_multinomial_logit_init(ctx, matrix, buffers, value_count, with_fe, status);
        return nullptr;
    });
}

// Builds a context, runs its stages, copies the predictions to out and frees the context. Each
// step runs only while st is zero, so the first error is the one returned. Pass value_count 0 for
// models with one prediction per row, since a positive count makes the read-back fetch that many
// slices whatever the model.
int mlk_compute_predicted(MLKContext_s *ctx, const char *model, const MLKMatrixBuffer_s *matrix,
                          const MLKVectorBuffer_s *exposures, MLKMLEBuffers_s *buffers, int value_count, int with_fe,
                          double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        int st = 0;
        MLKPredictedContext_s *p = mlk_predicted_ctx_init(ctx, model, matrix, exposures, buffers, value_count, with_fe, &st);
        if (!p)
            return st;
        // This stage must come first: the predict kernels that follow it take the fitted buffer as
        // input.
        if (p->fitted_run.kernel)
            st = mlk::run_one(ctx, &p->fitted_run);
        if (!st && p->predict_run.kernel)
            st = mlk::run_one(ctx, &p->predict_run);
        if (!st) {
            if (value_count == 0) {
                st = mlk_read_data_buffer(ctx, matrix, buffers->predicted, 0, out);
            } else {
                // Results are laid out value by value, each slice starting matrix->rows doubles
                // after the last. With 1000 rows and 3 values, slice 2 starts at out + 2000 and
                // out needs room for 3000 doubles.
                for (int i = 0; i < value_count && !st; i++)
                    st = mlk_read_data_buffer(ctx, matrix, buffers->predicted, i, out + (size_t)i * matrix->rows);
            }
        }
        // Reached after failed runs and reads as well, so the context is released before the error
        // is returned.
        free(p);
        return st;
    });
}

} // extern "C"
