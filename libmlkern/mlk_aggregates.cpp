// Weighted statistics of device data: one kernel run, a small result read back.
#include "mlk_internal.h"

namespace {

void set_status(int *status, int value)
{
    // Callers may pass a null status when they only want the value.
    if (status)
        *status = value;
}

// Runs a prepared one-value kernel into a fresh result buffer and reads it.
double run_for_value(MLKContext_s *ctx, MLKKernelRun_s &run, cl_mem result, int *status)
{
    int st = mlk::run_one(ctx, &run);
    double value = mlk::kNaN;
    // Reads only after a run that succeeded, so a failed run's status is kept and not replaced by
    // that of the read.
    if (!st)
        st = mlk_read_fp_buffer(ctx, result, 0, 1, &value);
    // This function takes over the result buffer: it is released whether the run and the read
    // succeeded or not, and callers must not release it again.
    clReleaseMemObject(result);
    set_status(status, st);
    // A failure gives NaN even if value was already written, so callers that ignore status still
    // see that there is no answer.
    return st ? mlk::kNaN : value;
}

} // namespace

extern "C" {

// Common path of the statistics over a plain buffer. The named kernel gets source, the weights,
// column 0, the block count and a one-value result buffer. The block count comes from fweights and
// source brings no length of its own, so source must cover as many blocks as the weights do.
double mlk_compute_buffer_aggregate(MLKContext_s *ctx, const char *kernel, cl_mem source,
                                    const MLKVectorBuffer_s *fweights, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        MLKKernelRun_s run{};
        run.kernel = mlk_find_kernel(ctx, kernel);
        // Looked up before the buffer is created, so this early return has nothing to release.
        if (!run.kernel) {
            set_status(status, MLK_STATUS_MISSING_KERNEL);
            return mlk::kNaN;
        }
        int st = 0;
        // Write-only describes the kernel's access; the host can still read the buffer back.
        // fp_size bytes hold exactly one value in the context's precision.
        cl_mem result = mlk::create_buffer(ctx, CL_MEM_WRITE_ONLY, ctx->fp_size, nullptr, &st);
        if (!result) {
            set_status(status, st);
            return mlk::kNaN;
        }
        // The calls carry no index, so their order is the order of the kernel's parameters. It
        // matches mlk_compute_column_aggregate, which lets one kernel such as mlk_compute_mean
        // serve both vectors and matrix columns.
        mlk_set_kernel_arg_mem(&run, source);
        mlk_set_kernel_arg_mem(&run, fweights->mem);
        mlk_set_kernel_arg_int(&run, 0);
        mlk_set_kernel_arg_int(&run, fweights->blocks);
        mlk_set_kernel_arg_mem(&run, result);
        mlk_set_kernel_dim1(&run, 1);
        return run_for_value(ctx, run, result, status);
    });
}

// Same argument list as mlk_compute_buffer_aggregate, but source is the matrix's data and the
// column number takes the place of the 0. The column is passed on as given, so it must lie between
// 0 and cols - 1.
double mlk_compute_column_aggregate(MLKContext_s *ctx, const char *kernel, const MLKMatrixBuffer_s *matrix,
                                    const MLKVectorBuffer_s *fweights, int column, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        MLKKernelRun_s run{};
        run.kernel = mlk_find_kernel(ctx, kernel);
        if (!run.kernel) {
            set_status(status, MLK_STATUS_MISSING_KERNEL);
            return mlk::kNaN;
        }
        int st = 0;
        cl_mem result = mlk::create_buffer(ctx, CL_MEM_WRITE_ONLY, ctx->fp_size, nullptr, &st);
        if (!result) {
            set_status(status, st);
            return mlk::kNaN;
        }
        mlk_set_kernel_arg_mem(&run, matrix->data);
        mlk_set_kernel_arg_mem(&run, fweights->mem);
        mlk_set_kernel_arg_int(&run, column);
        mlk_set_kernel_arg_int(&run, fweights->blocks);
        mlk_set_kernel_arg_mem(&run, result);
        mlk_set_kernel_dim1(&run, 1);
        return run_for_value(ctx, run, result, status);
    });
}

// Picks between two kernels for the same statistic, depending on whether the matrix has panels.
// source is separate from matrix, so a buffer outside the matrix can be summarized with the
// matrix's block count and panel layout. The block count is matrix->row_blocks here, not
// fweights->blocks, so source and both weight vectors must match the matrix's rows.
double mlk_compute_weighted_aggregate(MLKContext_s *ctx, const char *kernel, const char *panel_kernel, cl_mem source,
                                      const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *fweights, int column,
                                      const MLKVectorBuffer_s *aweights, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        cl_kernel plain = mlk_find_kernel(ctx, kernel);
        cl_kernel panel = mlk_find_kernel(ctx, panel_kernel);
        // Both kernels must exist though only one is run, so a missing panel kernel is reported
        // for a matrix without panels too.
        if (!plain || !panel) {
            set_status(status, MLK_STATUS_MISSING_KERNEL);
            return mlk::kNaN;
        }
        int st = 0;
        cl_mem result = mlk::create_buffer(ctx, CL_MEM_WRITE_ONLY, ctx->fp_size, nullptr, &st);
        if (!result) {
            set_status(status, st);
            return mlk::kNaN;
        }
        bool panels = matrix->panel_count > 0;
        MLKKernelRun_s run{};
        run.kernel = panels ? panel : plain;
        // These six arguments are common to both kernels and must come first; the panel kernel
        // takes four more after them, ten in all.
        mlk_set_kernel_arg_mem(&run, source);
        mlk_set_kernel_arg_mem(&run, fweights->mem);
        mlk_set_kernel_arg_int(&run, column);
        mlk_set_kernel_arg_int(&run, matrix->row_blocks);
        mlk_set_kernel_arg_mem(&run, result);
        mlk_set_kernel_arg_mem(&run, aweights->mem);
        if (panels) {
            mlk_set_kernel_arg_mem(&run, matrix->panel_groups);
            mlk_set_kernel_arg_mem(&run, matrix->panel_offsets);
            mlk_set_kernel_arg_int(&run, matrix->panel_count);
            mlk_set_kernel_arg_mem(&run, matrix->group_panels);
        }
        mlk_set_kernel_dim1(&run, 1);
        return run_for_value(ctx, run, result, status);
    });
}

// Computes one value per panel instead of one for the whole column. out must have room for
// panel_count doubles, and it is not written when the kernel is missing, there are no panels or
// the buffer cannot be made.
int mlk_compute_panel_buffer_aggregate(MLKContext_s *ctx, const char *kernel, const MLKMatrixBuffer_s *matrix,
                                       const MLKVectorBuffer_s *fweights, cl_mem source, int column, double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        MLKKernelRun_s run{};
        run.kernel = mlk_find_kernel(ctx, kernel);
        if (!run.kernel)
            return MLK_STATUS_MISSING_KERNEL;
        // Without panels the result buffer would have zero bytes, which OpenCL refuses; the caller
        // gets a status of its own instead.
        if (matrix->panel_count <= 0)
            return MLK_STATUS_NO_PANELS;
        int st = 0;
        // One value per panel: 50 panels with an fp_size of 4 need 200 bytes. The cast makes the
        // multiplication run in size_t.
        cl_mem result = mlk::create_buffer(ctx, CL_MEM_WRITE_ONLY, (size_t)matrix->panel_count * ctx->fp_size, nullptr, &st);
        if (!result)
            return st;
        mlk_set_kernel_arg_mem(&run, source);
        mlk_set_kernel_arg_mem(&run, fweights->mem);
        mlk_set_kernel_arg_int(&run, column);
        // This kernel gets four times the block count, so 25 row blocks are passed as 100, unlike
        // the weighted kernels, which get row_blocks itself.
        mlk_set_kernel_arg_int(&run, matrix->row_blocks * 4);
        mlk_set_kernel_arg_mem(&run, matrix->panel_groups);
        mlk_set_kernel_arg_mem(&run, matrix->panel_offsets);
        mlk_set_kernel_arg_mem(&run, result);
        // One work item for each panel, matching the size of the result buffer.
        mlk_set_kernel_dim1(&run, (size_t)matrix->panel_count);
        st = mlk::run_one(ctx, &run);
        if (!st)
            st = mlk_read_fp_buffer(ctx, result, 0, (size_t)matrix->panel_count, out);
        // Reached after success and failure alike, so the buffer is released exactly once.
        clReleaseMemObject(result);
        return st;
    });
}

// There is no source buffer: the kernel's first argument is null, which leaves the frequency
// weights as its only data.
double mlk_compute_fweight_sum(MLKContext_s *ctx, const MLKVectorBuffer_s *fweights, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_buffer_aggregate(ctx, "mlk_compute_fweight_sum", nullptr, fweights, status);
    });
}

// Only the vector's memory is handed on; the block count is that of fweights, so both must have
// the same number of blocks.
double mlk_compute_vector_integer_sum(MLKContext_s *ctx, const MLKVectorBuffer_s *vector,
                                      const MLKVectorBuffer_s *fweights, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_buffer_aggregate(ctx, "mlk_compute_integer_sum", vector->mem, fweights, status);
    });
}

// Runs the same kernel as mlk_compute_column_mean, with the vector taken as column 0, so a change
// to that kernel affects both.
double mlk_compute_vector_mean(MLKContext_s *ctx, const MLKVectorBuffer_s *vector, const MLKVectorBuffer_s *fweights,
                               int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_buffer_aggregate(ctx, "mlk_compute_mean", vector->mem, fweights, status);
    });
}

// Takes a bare cl_mem, which need not belong to a vector or matrix; it must be at least as long as
// fweights->blocks implies.
double mlk_compute_buffer_sum_of_squares(MLKContext_s *ctx, cl_mem buffer, const MLKVectorBuffer_s *fweights,
                                         int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_buffer_aggregate(ctx, "mlk_compute_sum_of_squares", buffer, fweights, status);
    });
}

// Selects the column by its number in the kernel's arguments; no data is copied out of the matrix
// first.
double mlk_compute_column_mean(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *fweights,
                               int column, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_column_aggregate(ctx, "mlk_compute_mean", matrix, fweights, column, status);
    });
}

// The matrix data is passed as it is, so the logarithm is left to the kernel and the stored values
// are not changed here.
double mlk_compute_column_log_mean(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                   const MLKVectorBuffer_s *fweights, int column, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_column_aggregate(ctx, "mlk_compute_log_mean", matrix, fweights, column, status);
    });
}

// Shares its kernel with mlk_compute_buffer_sum_of_squares; only the source and the column number
// differ.
double mlk_compute_column_uncentered_sum_of_squares(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                    const MLKVectorBuffer_s *fweights, int column, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_column_aggregate(ctx, "mlk_compute_sum_of_squares", matrix, fweights, column, status);
    });
}

// No mean is passed in, so the caller need not compute one first; centering is left entirely to
// the kernel.
double mlk_compute_column_centered_sum_of_squares(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                  const MLKVectorBuffer_s *fweights, int column, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_column_aggregate(ctx, "mlk_compute_centered_sum_of_squares", matrix, fweights, column, status);
    });
}

// Differs from the plain uncentered version only in the kernel name, and has the same rules for
// column and weights.
double mlk_compute_column_log_uncentered_sum_of_squares(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                        const MLKVectorBuffer_s *fweights, int column, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_column_aggregate(ctx, "mlk_compute_log_sum_of_squares", matrix, fweights, column, status);
    });
}

// As with the plain centered version no mean is passed, neither of the values nor of their
// logarithms.
double mlk_compute_column_log_centered_sum_of_squares(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                                      const MLKVectorBuffer_s *fweights, int column, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_column_aggregate(ctx, "mlk_compute_log_centered_sum_of_squares", matrix, fweights, column,
                                            status);
    });
}

// Names both kernels and leaves the choice to mlk_compute_weighted_aggregate, so callers need not
// know whether the matrix has panels. Here source is the matrix's own data and column selects
// within it.
double mlk_compute_weighted_mean(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *fweights,
                                 int column, const MLKVectorBuffer_s *aweights, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_weighted_aggregate(ctx, "mlk_compute_weighted_mean", "mlk_compute_panel_weighted_mean",
                                              matrix->data, matrix, fweights, column, aweights, status);
    });
}

double mlk_compute_weighted_log_mean(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                     const MLKVectorBuffer_s *fweights, int column, const MLKVectorBuffer_s *aweights,
                                     int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_weighted_aggregate(ctx, "mlk_compute_weighted_log_mean", "mlk_compute_panel_weighted_log_mean",
                                              matrix->data, matrix, fweights, column, aweights, status);
    });
}

// The values come from buffer, read as column 0. The matrix supplies only its block count and
// panel layout; its data is not passed to the kernel.
double mlk_compute_buffer_weighted_sum_of_squares(MLKContext_s *ctx, cl_mem buffer, const MLKMatrixBuffer_s *matrix,
                                                  const MLKVectorBuffer_s *fweights,
                                                  const MLKVectorBuffer_s *aweights, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        return mlk_compute_weighted_aggregate(ctx, "mlk_compute_weighted_sum_of_squares",
                                              "mlk_compute_panel_weighted_sum_of_squares", buffer, matrix, fweights, 0,
                                              aweights, status);
    });
}

// Treats the vector as column 0 and takes the panel layout from matrix, so the vector's rows must
// be in the same order as the matrix's. out receives panel_count means.
int mlk_compute_panel_vector_means(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                   const MLKVectorBuffer_s *fweights, const MLKVectorBuffer_s *vector, double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        return mlk_compute_panel_buffer_aggregate(ctx, "mlk_compute_panel_means", matrix, fweights, vector->mem, 0, out);
    });
}

// Same kernel as mlk_compute_panel_vector_means, but reading the given column of the matrix's
// data.
int mlk_compute_panel_column_means(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                   const MLKVectorBuffer_s *fweights, int column, double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        return mlk_compute_panel_buffer_aggregate(ctx, "mlk_compute_panel_means", matrix, fweights, matrix->data, column,
                                                  out);
    });
}

// Uses the shared panel argument list, so the matrix's data and column 0 are passed here as well.
// The sizes come back as doubles, one per panel.
int mlk_compute_panel_real_sizes(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *fweights,
                                 double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        return mlk_compute_panel_buffer_aggregate(ctx, "mlk_compute_panel_real_sizes", matrix, fweights, matrix->data, 0,
                                                  out);
    });
}

// Tests a list of columns in a single run, with one work item per list entry. out[i] belongs to
// columns[i], so the list may be in any order and a repeated column gets an entry each time. out
// needs room for column_count ints.
int mlk_which_matrix_columns_have_data(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                       const MLKVectorBuffer_s *fweights, const int *columns, int64_t column_count,
                                       int *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        // An empty list is a success and leaves out untouched; it also avoids creating zero-sized
        // buffers.
        if (column_count <= 0)
            return 0;
        MLKKernelRun_s run{};
        run.kernel = mlk_find_kernel(ctx, "mlk_column_has_data");
        if (!run.kernel)
            return MLK_STATUS_MISSING_KERNEL;
        // Checked before any buffer exists, so the return needs no release. With 5 columns, 0 and
        // 4 pass while 5 or -1 rejects the whole list.
        for (int64_t i = 0; i < column_count; i++)
            if (columns[i] < 0 || columns[i] >= matrix->cols)
                return CL_INVALID_VALUE; // a column outside the matrix would be read past its end
        int st = 0;
        cl_mem list = mlk::create_int_buffer_from(ctx, columns, (size_t)column_count, &st);
        if (!list)
            return st;
        cl_mem result = mlk::create_buffer(ctx, CL_MEM_READ_WRITE, (size_t)column_count * sizeof(int), nullptr, &st);
        if (!result) {
            // The list was already created, so it must be released on this path too.
            clReleaseMemObject(list);
            return st;
        }
        mlk_set_kernel_arg_mem(&run, matrix->data);
        mlk_set_kernel_arg_mem(&run, fweights->mem);
        mlk_set_kernel_arg_int(&run, matrix->row_blocks);
        mlk_set_kernel_arg_mem(&run, list);
        mlk_set_kernel_arg_mem(&run, result);
        mlk_set_kernel_dim1(&run, (size_t)column_count);
        st = mlk::run_one(ctx, &run);
        if (!st)
            st = mlk::read_int_buffer(ctx, result, (size_t)column_count, out);
        clReleaseMemObject(list);
        clReleaseMemObject(result);
        return st;
    });
}

// Looks up several values in one column with a single run, one work item per value; out[i] is the
// count for values[i], given as a double. source holds the data, and matrix is used only for its
// block count, so source must have the same row layout and contain the given column.
int mlk_count_these_values_in_this_column(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                          const MLKVectorBuffer_s *fweights, cl_mem source, const double *values,
                                          int64_t value_count, int column, double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        // With no values to look up, out is left as it was and the call succeeds.
        if (value_count <= 0)
            return 0;
        MLKKernelRun_s run{};
        run.kernel = mlk_find_kernel(ctx, "mlk_column_value_count");
        if (!run.kernel)
            return MLK_STATUS_MISSING_KERNEL;
        int st = 0;
        cl_mem list = mlk::create_fp_buffer_from(ctx, values, (size_t)value_count, &st);
        if (!list)
            return st;
        cl_mem result = mlk::create_fp_buffer(ctx, (size_t)value_count, &st);
        if (!result) {
            // As the second buffer failed, only the first one is released here; later paths
            // release both at the end.
            clReleaseMemObject(list);
            return st;
        }
        mlk_set_kernel_arg_mem(&run, source);
        mlk_set_kernel_arg_mem(&run, fweights->mem);
        mlk_set_kernel_arg_int(&run, column);
        mlk_set_kernel_arg_int(&run, matrix->row_blocks);
        mlk_set_kernel_arg_mem(&run, list);
        mlk_set_kernel_arg_mem(&run, result);
        mlk_set_kernel_dim1(&run, (size_t)value_count);
        st = mlk::run_one(ctx, &run);
        // The first failure wins: the read is skipped after a failed run, and the run's status is
        // what the caller gets.
        if (!st)
            st = mlk_read_fp_buffer(ctx, result, 0, (size_t)value_count, out);
        clReleaseMemObject(list);
        clReleaseMemObject(result);
        return st;
    });
}

} // extern "C"
