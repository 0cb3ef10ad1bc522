// Device layout of data matrices and per-row vectors, and reading back.
#include "mlk_internal.h"

#include <sys/mman.h>

#include <algorithm>

using mlk::fits_int;

namespace {

// The status pointer is optional throughout the library's loaders, so a null one simply drops the
// code.
void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

// Panel layout of `panel_count` panels: each takes (size + 3) / 4 groups of
// four rows; the whole is rounded up to blocks of 16 rows.
struct PanelLayout {
    // One entry per panel in groups, offsets and sizes; offsets counts in groups of four, so a
    // panel's first padded row is offsets[p] * 4. group_panels runs the other way, with one entry
    // per group of the padded layout naming the panel it belongs to.
    std::vector<int> groups, offsets, group_panels, sizes;
    int row_blocks = 0;
    // Equals row_blocks * 16, the stride between columns of a matrix in this layout. It is kept in
    // 64 bits for the size products built from it.
    int64_t padded_rows = 0;
};

// Returns 0 or a status; the layout is complete only on 0. Sizes {5, 2, 9} with rows = 16 give
// groups {2, 1, 3} and offsets {0, 2, 3}. Those 6 groups cover 24 rows, rounded up to 2 blocks or
// 32 rows, and group_panels becomes {0, 0, 1, 2, 2, 2, 2, 2}.
int make_panel_layout(const int *panel_sizes, long panel_count, long rows, PanelLayout &layout)
{
    if (panel_count <= 0 || !panel_sizes)
        return MLK_STATUS_NO_PANELS;
    // Panel numbers are stored as int in group_panels, so the count is limited before anything is
    // allocated from it.
    if (!fits_int(panel_count))
        return MLK_STATUS_TOO_LARGE;
    int64_t total_groups = 0, total_rows = 0;
    layout.sizes.assign(panel_sizes, panel_sizes + panel_count);
    layout.groups.resize(panel_count);
    layout.offsets.resize(panel_count);
    for (long p = 0; p < panel_count; p++) {
        // A size of zero is accepted: the panel gets no groups and shares its offset with the
        // panel after it.
        if (panel_sizes[p] < 0)
            return CL_INVALID_VALUE;
        layout.offsets[p] = (int)std::min<int64_t>(total_groups, INT_MAX);
        // In 64 bits: a panel of INT_MAX rows would overflow the rounding.
        layout.groups[p] = (int)((int64_t{panel_sizes[p]} + 3) / 4);
        total_groups += layout.groups[p];
        total_rows += panel_sizes[p];
        // Tested on each pass so that the running total stays bounded before the next offset is
        // taken from it. The factor 4 makes the limit one of rows, not of groups.
        if (!fits_int(total_groups * 4))
            return MLK_STATUS_TOO_LARGE;
    }
    // Panels that are all empty count as no panels at all, whatever rows says, because this test
    // comes before the comparison of the totals.
    if (total_groups == 0)
        return MLK_STATUS_NO_PANELS;
    // The caller's rows come panel after panel; sizes that do not add up to
    // them would read past the caller's array.
    if (total_rows != rows)
        return CL_INVALID_VALUE;
    int64_t blocks = (total_groups * 4 + 15) / 16;
    // Rounding up to 16 rows can pass the limit even when the groups of four stayed below it,
    // hence a second test.
    if (!fits_int(blocks * 16))
        return MLK_STATUS_TOO_LARGE;
    layout.row_blocks = (int)blocks;
    layout.padded_rows = blocks * 16;
    // Groups past the last panel exist only to fill the final block. They carry the last panel's
    // number, so every entry is a valid panel index; the loop below overwrites the entries of the
    // real groups.
    layout.group_panels.assign(blocks * 4, (int)panel_count - 1);
    int64_t g = 0;
    for (long p = 0; p < panel_count; p++)
        for (int i = 0; i < layout.groups[p]; i++)
            layout.group_panels[g++] = (int)p;
    return 0;
}

// Wraps values that are already padded, column after column, into a matrix handle. `count` is the
// number of doubles in laid_out, padding included, while `rows` is the caller's own row count.
// Status is written here only on failure.
MLKMatrixBuffer_s *upload_matrix(MLKContext_s *ctx, const double *laid_out, int64_t count, int rows, int row_blocks,
                                 int cols, int *status)
{
    // Zeroed memory leaves the panel handles null, which is how the rest of the code recognises a
    // matrix without panels.
    auto *m = static_cast<MLKMatrixBuffer_s *>(calloc(1, sizeof(MLKMatrixBuffer_s)));
    if (!m) {
        set_status(status, MLK_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    int st = 0;
    m->data = mlk::create_fp_buffer_from(ctx, laid_out, (size_t)count, &st);
    if (!m->data) {
        // Nothing but the struct exists at this point, so a plain free is enough and
        // mlk_unload_matrix is not needed.
        free(m);
        set_status(status, st);
        return nullptr;
    }
    m->rows = rows;
    m->cols = cols;
    m->row_blocks = row_blocks;
    return m;
}

// Takes ownership of `mem`: if the struct cannot be allocated the buffer is released here, so
// callers must not release it again after a null return.
MLKVectorBuffer_s *make_vector(cl_mem mem, uint32_t count, int blocks, int *status)
{
    auto *v = static_cast<MLKVectorBuffer_s *>(calloc(1, sizeof(MLKVectorBuffer_s)));
    if (!v) {
        clReleaseMemObject(mem);
        set_status(status, MLK_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    v->mem = mem;
    // The caller's number of values, without padding; the buffer itself is described by `blocks`.
    v->count = count;
    v->blocks = blocks;
    return v;
}

// Plain layout of `count` values: rows in order, zeros to whole blocks.
template <typename T>
MLKVectorBuffer_s *load_plain(MLKContext_s *ctx, const T *values, long count, bool as_fp, int *status)
{
    // The limit applies to the count after rounding up to whole blocks, since that is the size
    // allocated. The sum is done in 64 bits so that the rounding itself cannot wrap.
    if (count < 0 || !fits_int(((int64_t)count + 15) / 16 * 16)) {
        set_status(status, MLK_STATUS_TOO_LARGE);
        return nullptr;
    }
    // 20 values take (20 + 15) / 16 = 2 blocks, that is 32 slots of which the last 12 stay zero.
    int blocks = (int)((count + 15) / 16);
    // OpenCL refuses a buffer of size zero, so an empty vector still gets one block of zeros, with
    // a count of 0.
    if (blocks == 0)
        blocks = 1;
    int st = 0;
    cl_mem mem;
    // This shortcut skips the padded copy. An empty vector does not take it, because its block
    // count was raised to 1 and 0 is not 16.
    if (as_fp && ctx->fp_size == 8 && count == (long)blocks * 16) {
        // Whole blocks already: the caller's values are the layout.
        mem = mlk::create_fp_buffer_from(ctx, reinterpret_cast<const double *>(values), (size_t)count, &st);
        if (!mem) {
            set_status(status, st);
            return nullptr;
        }
        return make_vector(mem, (uint32_t)count, blocks, status);
    }
    std::vector<T> padded((size_t)blocks * 16, T(0));
    if (count)
        std::copy(values, values + count, padded.begin());
    // The casts are there because both branches are compiled for either T. as_fp must be true
    // exactly when T is double, otherwise the bytes would be read as the wrong type.
    if (as_fp)
        mem = mlk::create_fp_buffer_from(ctx, reinterpret_cast<const double *>(padded.data()), padded.size(), &st);
    else
        mem = mlk::create_int_buffer_from(ctx, reinterpret_cast<const int *>(padded.data()), padded.size(), &st);
    if (!mem) {
        set_status(status, st);
        return nullptr;
    }
    return make_vector(mem, (uint32_t)count, blocks, status);
}

// Spreads the caller's densely packed values over the padded panel layout, the same one the panel
// matrices use, so that row positions of vector and matrix agree. A null `values` stands for a one
// in each real row, while the padding stays zero.
template <typename T>
MLKVectorBuffer_s *load_panel(MLKContext_s *ctx, const T *values, long count, const int *panel_sizes,
                              long panel_count, bool as_fp, int *status)
{
    PanelLayout layout;
    // Also checks that the sizes add up to `count`, which the copy below relies on to stay inside
    // `values`.
    int st = make_panel_layout(panel_sizes, panel_count, count, layout);
    if (st) {
        set_status(status, st);
        return nullptr;
    }
    std::vector<T> padded((size_t)layout.padded_rows, T(0));
    int64_t src = 0;
    for (long p = 0; p < panel_count; p++) {
        // With sizes {5, 2} the second panel is read from values[5] but written from slot 8,
        // leaving slots 5 to 7 zero.
        int64_t dst = (int64_t)layout.offsets[p] * 4;
        for (int i = 0; i < panel_sizes[p]; i++)
            padded[dst + i] = values ? values[src + i] : T(1);
        src += panel_sizes[p];
    }
    cl_mem mem;
    if (as_fp)
        mem = mlk::create_fp_buffer_from(ctx, reinterpret_cast<const double *>(padded.data()), padded.size(), &st);
    else
        mem = mlk::create_int_buffer_from(ctx, reinterpret_cast<const int *>(padded.data()), padded.size(), &st);
    if (!mem) {
        set_status(status, st);
        return nullptr;
    }
    return make_vector(mem, (uint32_t)count, layout.row_blocks, status);
}

// Runs when OpenCL destroys the buffer, which may be later than the last release by the host if
// commands still use it. The memory must therefore not be freed at the point of release.
void CL_CALLBACK free_host_memory(cl_mem, void *host) { free(host); }

// Undoes a collapse inside one buffer: the kept blocks lie packed at the front and move out to
// their own places, while dropped blocks are set to `fill`. The buffer must have room for
// block_count blocks.
template <typename T> void expand_in_place(T *buffer, long block_length, long block_count, const int *keep, T fill)
{
    long kept = 0;
    for (long b = 0; b < block_count; b++)
        kept += keep[b] ? 1 : 0;
    // Index of the last packed block. If nothing was kept it is -1, the early exit never happens
    // and every block is filled.
    long s = kept - 1;
    // Back to front, because s never exceeds b and a move then cannot overwrite a packed block
    // still to be read. With keep {1, 0, 1, 1}, block 2 goes to 3, block 1 goes to 2, block 1 is
    // filled, and the loop stops at b = 0 with s = 0.
    for (long b = block_count - 1; b >= 0; b--) {
        if (s == b)
            break; // the remaining blocks are already in their place
        if (keep[b]) {
            memmove(buffer + b * block_length, buffer + s * block_length, (size_t)block_length * sizeof(T));
            s--;
        } else {
            for (long i = 0; i < block_length; i++)
                buffer[b * block_length + i] = fill;
        }
    }
}

} // namespace

extern "C" {

// For values the caller has already laid out with padded columns: they go to the device in the
// order given, and `row_blocks` gives the column stride of row_blocks * 16.
MLKMatrixBuffer_s *mlk_load_padded_matrix(MLKContext_s *ctx, const double *values, size_t byte_size, int rows,
                                          int row_blocks, int cols, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        if (rows < 0 || cols < 0 || row_blocks < 0 || !fits_int((int64_t)cols * row_blocks * 16)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        // The number of values comes from byte_size, not from the dimensions, so the two have to
        // agree.
        return upload_matrix(ctx, values, (int64_t)(byte_size / sizeof(double)), rows, row_blocks, cols, status);
    });
}

// `values` holds the columns one after the other without padding. Each is copied to a stride of
// whole 16-row blocks, with every row multiplied by its weight; null weights mean 1.
MLKMatrixBuffer_s *mlk_load_weighted_matrix(MLKContext_s *ctx, const double *row_weights, const double *values,
                                            long rows, long cols, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        if (rows < 0 || cols < 0 || !fits_int(rows) || !fits_int(cols)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        int64_t blocks = (rows + 15) / 16;
        // The whole matrix is limited to an int's worth of elements, not just each dimension.
        if (!fits_int(blocks * 16 * cols)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        // Padded length of a column. With 20 rows R is 32, so the first value of column 1 moves
        // from values[20] to padded[32] and slots 20 to 31 stay zero.
        int64_t R = blocks * 16;
        std::vector<double> padded;
        // An allocation failure is caught here so that it is reported as out of memory.
        try {
            padded.assign((size_t)(R * cols), 0.0);
        } catch (...) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        for (long c = 0; c < cols; c++)
            for (long r = 0; r < rows; r++)
                padded[c * R + r] = values[c * rows + r] * (row_weights ? row_weights[r] : 1.0);
        return upload_matrix(ctx, padded.data(), R * cols, (int)rows, (int)blocks, (int)cols, status);
    });
}

MLKMatrixBuffer_s *mlk_load_matrix(MLKContext_s *ctx, const double *values, long rows, long cols, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        return mlk_load_weighted_matrix(ctx, nullptr, values, rows, cols, status);
    });
}

// Lays out each column panel by panel, each panel starting on a group of four rows, and attaches
// the index buffers describing that layout. With `within` the panel's mean is subtracted from each
// column first, and the means are kept on the device. Weights are per panel, not per row.
MLKMatrixBuffer_s *mlk_load_weighted_unbalanced_panel_matrix(MLKContext_s *ctx, const double *panel_weights,
                                                             const double *values, long rows, long cols,
                                                             const int *panel_sizes, long panel_count, int within,
                                                             int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        if (rows < 0 || cols < 0 || !fits_int(rows) || !fits_int(cols)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        PanelLayout layout;
        // Once this returns 0 the sizes are non-negative and sum to `rows`, so the loops below
        // stay within each source column.
        int st = make_panel_layout(panel_sizes, panel_count, rows, layout);
        if (st) {
            set_status(status, st);
            return nullptr;
        }
        int64_t R = layout.padded_rows;
        if (!fits_int(R * cols)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        std::vector<double> padded, means;
        try {
            padded.assign((size_t)(R * cols), 0.0);
            // One mean per column and panel, stored column by column: the entry for column c and
            // panel p is c * panel_count + p.
            if (within)
                means.assign((size_t)(cols * panel_count), 0.0);
        } catch (...) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        for (long c = 0; c < cols; c++) {
            int64_t src = 0;
            for (long p = 0; p < panel_count; p++) {
                const double *v = values + c * rows + src;
                double mean = 0;
                if (within) {
                    double sum = 0;
                    for (int i = 0; i < panel_sizes[p]; i++)
                        sum += v[i];
                    mean = sum / panel_sizes[p]; // NaN for an empty panel
                    // Stored before weighting, so the means are in the units of the caller's data.
                    // For an empty panel the NaN ends up here only, as the copy loop below has no
                    // rows to spread it to.
                    means[c * panel_count + p] = mean;
                }
                // The weight is applied after the mean is removed: a panel {1, 2, 6} has mean 3,
                // and with weight 2 it becomes {-4, -2, 6}.
                double w = panel_weights ? panel_weights[p] : 1.0;
                int64_t dst = c * R + (int64_t)layout.offsets[p] * 4;
                for (int i = 0; i < panel_sizes[p]; i++)
                    padded[dst + i] = (v[i] - mean) * w;
                src += panel_sizes[p];
            }
        }
        MLKMatrixBuffer_s *m = upload_matrix(ctx, padded.data(), R * cols, (int)rows, layout.row_blocks, (int)cols, status);
        if (!m)
            return nullptr;
        // Each buffer is created only if the one before it succeeded, so st keeps the first error
        // and panel_sizes, the last in the chain, is non-null only when all four exist.
        m->panel_groups = mlk::create_int_buffer_from(ctx, layout.groups.data(), layout.groups.size(), &st);
        if (m->panel_groups)
            m->panel_offsets = mlk::create_int_buffer_from(ctx, layout.offsets.data(), layout.offsets.size(), &st);
        if (m->panel_offsets)
            m->group_panels =
                mlk::create_int_buffer_from(ctx, layout.group_panels.data(), layout.group_panels.size(), &st);
        if (m->group_panels)
            m->panel_sizes = mlk::create_int_buffer_from(ctx, layout.sizes.data(), layout.sizes.size(), &st);
        m->panel_count = (int)panel_count;
        // Means are wanted only on top of a complete set of index buffers; otherwise st would lose
        // the error that broke the chain.
        if (m->panel_sizes && within) {
            m->panel_means = mlk::create_fp_buffer(ctx, means.size(), &st);
            if (m->panel_means) {
                st = mlk_write_fp_buffer(ctx, m->panel_means, means.size(), means.data());
                if (st)
                    mlk::release(m->panel_means);
            }
        }
        // Testing the end of the chain covers all of it. The half-built matrix goes through the
        // ordinary unload, which handles whichever buffers were made.
        if (!m->panel_sizes || (within && !m->panel_means)) {
            mlk_unload_matrix(m);
            set_status(status, st);
            return nullptr;
        }
        return m;
    });
}

MLKMatrixBuffer_s *mlk_load_unbalanced_panel_matrix(MLKContext_s *ctx, const double *values, long rows, long cols,
                                                    const int *panel_sizes, long panel_count, int within,
                                                    int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        return mlk_load_weighted_unbalanced_panel_matrix(ctx, nullptr, values, rows, cols, panel_sizes, panel_count,
                                                         within, status);
    });
}

// Turns equal panels into an explicit list of sizes and reuses the unbalanced path: 12 rows in 3
// panels become {4, 4, 4}. The device layout is thus the same for both kinds.
MLKMatrixBuffer_s *mlk_load_weighted_balanced_panel_matrix(MLKContext_s *ctx, const double *panel_weights,
                                                           const double *values, long rows, long cols,
                                                           long panel_count, int within, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        // Has to come before the remainder below, which would divide by zero.
        if (panel_count <= 0) {
            set_status(status, MLK_STATUS_NO_PANELS);
            return nullptr;
        }
        if (rows % panel_count != 0) {
            set_status(status, MLK_STATUS_UNBALANCED_PANELS);
            return nullptr;
        }
        // Tested before the narrowing casts and before a list of panel_count entries is allocated.
        if (!fits_int(panel_count) || !fits_int(rows)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        std::vector<int> sizes((size_t)panel_count, (int)(rows / panel_count));
        return mlk_load_weighted_unbalanced_panel_matrix(ctx, panel_weights, values, rows, cols, sizes.data(),
                                                         panel_count, within, status);
    });
}

MLKMatrixBuffer_s *mlk_load_balanced_panel_matrix(MLKContext_s *ctx, const double *values, long rows, long cols,
                                                  long panel_count, int within, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        return mlk_load_weighted_balanced_panel_matrix(ctx, nullptr, values, rows, cols, panel_count, within, status);
    });
}

// Allocates a matrix without panels whose contents are not set. The values are meant to be written
// through mlk_map_matrix and handed over with mlk_unmap_matrix, which spares the caller a separate
// padded copy on a CPU device.
MLKMatrixBuffer_s *mlk_create_matrix(MLKContext_s *ctx, long rows, long cols, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKMatrixBuffer_s * {
        if (!ctx || rows < 0 || cols <= 0 || !fits_int(rows) || !fits_int(cols)) {
            set_status(status, ctx ? MLK_STATUS_TOO_LARGE : CL_INVALID_VALUE);
            return nullptr;
        }
        // At least one block even for zero rows, so that together with cols > 0 the buffer is
        // never of size zero.
        const int64_t blocks = std::max<int64_t>(1, (rows + 15) / 16);
        if (!fits_int(blocks * 16 * cols)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        auto *m = static_cast<MLKMatrixBuffer_s *>(calloc(1, sizeof(MLKMatrixBuffer_s)));
        if (!m) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        int st = 0;
        const size_t bytes = (size_t)(blocks * 16 * cols) * (size_t)ctx->fp_size;
        // Memory of our own that the CPU device works on in place (no copy
        // to a memory of its own at the first kernel), in large pages
        // where the system gives them; freed with the buffer.
        void *host = nullptr;
        // 2 MiB, used both as the alignment and as the smallest size worth asking large pages for.
        const size_t page = (size_t)2 << 20;
        if (posix_memalign(&host, page, bytes) != 0 || !host) {
            free(m);
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        // The advice covers whole large pages only: of 5 MiB the first 4 MiB are named. It is a
        // hint, so its result is ignored and ordinary pages do as well.
        if (bytes >= page)
            (void)madvise(host, bytes & ~(page - 1), MADV_HUGEPAGE);
        // With CL_MEM_USE_HOST_PTR the buffer keeps using `host`, so that memory must outlive it;
        // the destructor callback ties the two lifetimes together. Read-only concerns the kernels,
        // and the host can still map it for writing.
        m->data = mlk::create_buffer(ctx, CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR, bytes, host, &st);
        // If either step fails the callback is not in place, so `host` is freed by hand, and only
        // after the buffer using it has been released.
        if (!m->data || clSetMemObjectDestructorCallback(m->data, free_host_memory, host) != CL_SUCCESS) {
            mlk::release(m->data);
            free(host);
            free(m);
            // When only the callback could not be set, st is still 0 and would read as success,
            // hence the substitute code.
            set_status(status, st ? st : MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        m->rows = (int)rows;
        m->cols = (int)cols;
        m->row_blocks = (int)blocks;
        return m;
    });
}

// Gives the host a view of the whole matrix as doubles, whatever the device's precision. Row r of
// column c is at view[c * stride + r]; with 20 rows the stride is 32. The view must go back
// through mlk_unmap_matrix, which ends its life in both precisions.
double *mlk_map_matrix(MLKContext_s *ctx, MLKMatrixBuffer_s *matrix, long *stride, int *status)
{
    return mlk::guard_pointer(status, [&]() -> double * {
        // Matrices with panels are refused: their rows have gaps inside a column, which a single
        // stride cannot describe.
        if (!ctx || !matrix || !matrix->data || matrix->panel_sizes) {
            set_status(status, CL_INVALID_VALUE);
            return nullptr;
        }
        const size_t R = (size_t)matrix->row_blocks * 16, C = (size_t)matrix->cols;
        double *view = nullptr;
        if (ctx->fp_size == 8) {
            // The device's own memory on a CPU device: the columns are written
            // once, where the kernels read them.
            cl_int err = CL_SUCCESS;
            // The invalidate flag lets OpenCL discard the old contents, so the caller has to write
            // all rows of all columns, not just those that change. The call blocks, so the pointer
            // can be used at once.
            view = static_cast<double *>(clEnqueueMapBuffer(ctx->queue, matrix->data, CL_TRUE,
                                                            CL_MAP_WRITE_INVALIDATE_REGION, 0, R * C * sizeof(double),
                                                            0, nullptr, nullptr, &err));
            if (err != CL_SUCCESS || !view) {
                set_status(status, err != CL_SUCCESS ? err : MLK_STATUS_OUT_OF_MEMORY);
                return nullptr;
            }
            // Rows past the last one stay zero, as in every layout of the library.
            for (size_t c = 0; c < C; c++)
                std::fill(view + c * R + (size_t)matrix->rows, view + (c + 1) * R, 0.0);
        } else {
            // Floats on the device: doubles on the host until the unmap converts them.
            view = static_cast<double *>(calloc(R * C, sizeof(double)));
            if (!view) {
                set_status(status, MLK_STATUS_OUT_OF_MEMORY);
                return nullptr;
            }
        }
        if (stride)
            *stride = (long)R;
        set_status(status, 0);
        return view;
    });
}

// Counterpart of mlk_map_matrix, choosing its branch by the same fp_size. The view must not be
// used afterwards, whatever the result.
int mlk_unmap_matrix(MLKContext_s *ctx, MLKMatrixBuffer_s *matrix, double *view)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (!ctx || !matrix || !view)
            return CL_INVALID_VALUE;
        if (ctx->fp_size == 8) {
            cl_int err = clEnqueueUnmapMemObject(ctx->queue, matrix->data, view, 0, nullptr, nullptr);
            // Unmapping is only queued; waiting for the queue means the data has been handed over
            // when the call returns.
            return err == CL_SUCCESS ? clFinish(ctx->queue) : err;
        }
        const size_t count = (size_t)matrix->row_blocks * 16 * (size_t)matrix->cols;
        // Writes the whole padded matrix, zeros included, converted to the device's precision.
        int st = mlk_write_fp_buffer(ctx, matrix->data, count, view);
        // Freed even if the write failed, so a failed unmap cannot be repeated with the same view.
        free(view);
        return st;
    });
}

// Accepts null and matrices without panels, whose panel handles are null from calloc. Host memory
// of a matrix made by mlk_create_matrix is not freed here but by the buffer's destructor callback.
void mlk_unload_matrix(MLKMatrixBuffer_s *matrix)
{
    if (!matrix)
        return;
    mlk::release(matrix->data);
    mlk::release(matrix->panel_sizes);
    mlk::release(matrix->panel_groups);
    mlk::release(matrix->panel_offsets);
    mlk::release(matrix->group_panels);
    mlk::release(matrix->panel_means);
    free(matrix);
}

// Takes the bytes as they are, without conversion, so they must already be padded and in the
// device's own element type.
MLKVectorBuffer_s *mlk_load_padded_vector(MLKContext_s *ctx, const void *bytes, size_t byte_size, uint32_t count,
                                          int blocks, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        int st = 0;
        cl_mem mem = mlk::create_buffer(ctx, (cl_mem_flags)ctx->mem_flags, byte_size, bytes, &st);
        if (!mem) {
            set_status(status, st);
            return nullptr;
        }
        // The buffer now belongs to make_vector. On failure it has already written the status, so
        // 0 is stored only when a vector came back.
        MLKVectorBuffer_s *v = make_vector(mem, count, blocks, status);
        if (v)
            set_status(status, 0);
        return v;
    });
}

// Like mlk_load_padded_vector, but starting from doubles. `value_count` counts the padded values,
// `count` the real ones.
MLKVectorBuffer_s *mlk_load_padded_float_vector(MLKContext_s *ctx, const double *values, size_t value_count,
                                                uint32_t count, int blocks, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        int st = 0;
        cl_mem mem = mlk::create_fp_buffer_from(ctx, values, value_count, &st);
        if (!mem) {
            set_status(status, st);
            return nullptr;
        }
        MLKVectorBuffer_s *v = make_vector(mem, count, blocks, status);
        if (v)
            set_status(status, 0);
        return v;
    });
}

MLKVectorBuffer_s *mlk_load_float_vector(MLKContext_s *ctx, const double *values, long count, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        return load_plain<double>(ctx, values, count, true, status);
    });
}

MLKVectorBuffer_s *mlk_load_integer_vector(MLKContext_s *ctx, const int *values, long count, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        return load_plain<int>(ctx, values, count, false, status);
    });
}

// Ones in the first `count` slots and zeros in the padding: a count of 3 gives three ones followed
// by 13 zeros.
MLKVectorBuffer_s *mlk_load_ones_vector(MLKContext_s *ctx, long count, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        if (count < 0 || !fits_int(count)) {
            set_status(status, MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        std::vector<double> ones((size_t)count, 1.0);
        return load_plain<double>(ctx, ones.data(), count, true, status);
    });
}

// Repeats the pattern from its start until `count` values are filled, cutting the last round short
// if needed: a pattern of 3 and a count of 7 give 0, 1, 2, 0, 1, 2, 0 as source indices. An empty
// pattern is refused, as the remainder would divide by zero.
MLKVectorBuffer_s *mlk_load_pattern_vector(MLKContext_s *ctx, const double *pattern, long pattern_length, long count,
                                           int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        if (count < 0 || !fits_int(count) || pattern_length <= 0) {
            set_status(status, count < 0 || !fits_int(count) ? MLK_STATUS_TOO_LARGE : CL_INVALID_VALUE);
            return nullptr;
        }
        std::vector<double> v((size_t)count);
        for (long i = 0; i < count; i++)
            v[i] = pattern[i % pattern_length];
        return load_plain<double>(ctx, v.data(), count, true, status);
    });
}

// The values come panel after panel without gaps, and `count` must equal the sum of the panel
// sizes.
MLKVectorBuffer_s *mlk_load_unbalanced_panel_float_vector(MLKContext_s *ctx, const double *values, long count,
                                                          const int *panel_sizes, long panel_count, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        return load_panel<double>(ctx, values, count, panel_sizes, panel_count, true, status);
    });
}

MLKVectorBuffer_s *mlk_load_unbalanced_panel_integer_vector(MLKContext_s *ctx, const int *values, long count,
                                                            const int *panel_sizes, long panel_count, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        return load_panel<int>(ctx, values, count, panel_sizes, panel_count, false, status);
    });
}

// Passing null for the values makes load_panel write ones into the real rows; the gaps between
// panels stay zero, so the result also marks which padded rows hold data.
MLKVectorBuffer_s *mlk_load_unbalanced_panel_ones_vector(MLKContext_s *ctx, long count, const int *panel_sizes,
                                                         long panel_count, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKVectorBuffer_s * {
        return load_panel<double>(ctx, nullptr, count, panel_sizes, panel_count, true, status);
    });
}

void mlk_unload_vector(MLKVectorBuffer_s *vector)
{
    if (!vector)
        return;
    mlk::release(vector->mem);
    free(vector);
}

// `offset` and `count` are in values, not bytes, so callers need not know the device's precision.
// Reads block, so `out` is filled on return.
int mlk_read_fp_buffer(MLKContext_s *ctx, cl_mem buffer, size_t offset, size_t count, double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (count == 0)
            return 0;
        if (ctx->fp_size == 8)
            return clEnqueueReadBuffer(ctx->queue, buffer, CL_TRUE, offset * 8, count * 8, out, 0, nullptr, nullptr);
        // Floats are read into a temporary and widened one by one; on an error `out` is left as it
        // was.
        std::vector<float> f(count);
        int err = clEnqueueReadBuffer(ctx->queue, buffer, CL_TRUE, offset * 4, count * 4, f.data(), 0, nullptr, nullptr);
        if (err == CL_SUCCESS)
            for (size_t i = 0; i < count; i++)
                out[i] = f[i];
        return err;
    });
}

// Writes from the start of the buffer, converting to the device's precision when it is not double.
int mlk_write_fp_buffer(MLKContext_s *ctx, cl_mem buffer, size_t count, const double *values)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (count == 0)
            return 0;
        if (ctx->fp_size == 8)
            return clEnqueueWriteBuffer(ctx->queue, buffer, CL_TRUE, 0, count * sizeof(double), values, 0, nullptr,
                                        nullptr);
        std::vector<unsigned char> bytes = mlk::to_device(ctx, values, count);
        // The blocking write matters: the converted bytes are a local vector that goes away on
        // return.
        return clEnqueueWriteBuffer(ctx->queue, buffer, CL_TRUE, 0, bytes.size(), bytes.data(), 0, nullptr, nullptr);
    });
}

// Filled on the device: nothing of the buffer's size crosses from the host.
int mlk_initialize_fp_buffer(MLKContext_s *ctx, cl_mem buffer, size_t count, double value)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (count == 0)
            return 0;
        cl_int err;
        if (ctx->fp_size == 4) {
            // The fill pattern must have the device's element size, so the value is narrowed
            // first; a double pattern in a float buffer would set pairs of floats to the two
            // halves of a double.
            cl_float f = (cl_float)value;
            err = clEnqueueFillBuffer(ctx->queue, buffer, &f, sizeof f, 0, count * sizeof f, 0, nullptr, nullptr);
        } else {
            cl_double d = value;
            err = clEnqueueFillBuffer(ctx->queue, buffer, &d, sizeof d, 0, count * sizeof d, 0, nullptr, nullptr);
        }
        // Waits for the fill, so a caller may use the buffer from another queue or release it
        // straight away.
        return err == CL_SUCCESS ? clFinish(ctx->queue) : err;
    });
}

// Strips the padding from one column already read to the host, giving `out` exactly matrix->rows
// values in the caller's order. device_column must use the padded layout of this matrix.
int mlk_copy_data_buffer(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, double *out, const double *device_column)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (!matrix->panel_sizes) {
            memcpy(out, device_column, (size_t)matrix->rows * sizeof(double));
            return 0;
        }
        std::vector<int> sizes((size_t)matrix->panel_count);
        // The sizes live on the device, so each call on a panel matrix costs one read of them.
        int err = mlk::read_int_buffer(ctx, matrix->panel_sizes, sizes.size(), sizes.data());
        if (err)
            return err;
        int64_t src = 0, dst = 0;
        for (int p = 0; p < matrix->panel_count; p++) {
            memcpy(out + dst, device_column + src, (size_t)sizes[p] * sizeof(double));
            dst += sizes[p];
            // The source moves on by whole groups of four, the target by real rows: with sizes {5,
            // 2} the second panel is read from slot 8 and written to out[5].
            src += (int64_t)((sizes[p] + 3) / 4) * 4;
        }
        return 0;
    });
}

// `buffer` need not be the matrix's own data, but its columns must have the same padded length,
// since the offset is column * R values.
int mlk_read_data_buffer(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, cl_mem buffer, int column, double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        size_t R = (size_t)matrix->row_blocks * 16;
        std::vector<double> col(R);
        int err = mlk_read_fp_buffer(ctx, buffer, (size_t)column * R, R, col.data());
        if (err)
            return err;
        return mlk_copy_data_buffer(ctx, matrix, out, col.data());
    });
}

// Reads a buffer holding set_count columns interleaved in groups of four rows, and writes each as
// a dense column, one after the other, every matrix->rows values.
int mlk_read_vectorized_data_buffer(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, cl_mem buffer, int set_count,
                                    double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        size_t R = (size_t)matrix->row_blocks * 16;
        std::vector<double> all(R * set_count), col(R);
        int err = mlk_read_fp_buffer(ctx, buffer, 0, all.size(), all.data());
        if (err)
            return err;
        for (int s = 0; s < set_count; s++) {
            // For each group of four rows the sets follow one another, four values each. With 3
            // sets, row 6 of set 1 is in group 1 at lane 2, so it is read from (1 * 3 + 1) * 4 + 2
            // = 18.
            for (size_t r = 0; r < R; r++)
                col[r] = all[((r / 4) * set_count + s) * 4 + (r % 4)];
            err = mlk_copy_data_buffer(ctx, matrix, out + (size_t)s * matrix->rows, col.data());
            if (err)
                return err;
        }
        return 0;
    });
}

// NaN is placed after every number whichever the direction, so that the
// order is total and sorting never sees an inconsistent comparison.
int mlk_compare_val_ranks_asc(const void *a, const void *b)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        double x = static_cast<const MLKRankedValue_s *>(a)->value;
        double y = static_cast<const MLKRankedValue_s *>(b)->value;
        bool nx = std::isnan(x), ny = std::isnan(y);
        // Two NaNs compare equal; a single one comes out as the greater, so it goes last.
        if (nx || ny)
            return nx == ny ? 0 : (nx ? 1 : -1);
        return x < y ? -1 : (x > y ? 1 : 0);
    });
}

// Only the comparison of numbers is reversed. The NaN case is the same as in the ascending
// version, so reversing an ascending list does not give this order when NaNs are present.
int mlk_compare_val_ranks_desc(const void *a, const void *b)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        double x = static_cast<const MLKRankedValue_s *>(a)->value;
        double y = static_cast<const MLKRankedValue_s *>(b)->value;
        bool nx = std::isnan(x), ny = std::isnan(y);
        if (nx || ny)
            return nx == ny ? 0 : (nx ? 1 : -1);
        return x > y ? -1 : (x < y ? 1 : 0);
    });
}

// Lists the rows whose entry in `vector` is above zero, ordered by `values`. `values` is indexed
// by padded position, so with a panel matrix it must have the gaps of the panel layout. On success
// the caller owns *items and frees it with free; on failure neither output is written.
int mlk_read_ranked_values(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *vector,
                           const double *values, MLKRankedValue_s **items, int64_t *item_count, int order)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        size_t R = (size_t)vector->blocks * 16;
        std::vector<double> v(R);
        int err = mlk_read_fp_buffer(ctx, vector->mem, 0, R, v.data());
        if (err)
            return err;
        std::vector<uint32_t> positions;
        if (matrix && matrix->panel_sizes) {
            std::vector<int> sizes((size_t)matrix->panel_count);
            err = mlk::read_int_buffer(ctx, matrix->panel_sizes, sizes.size(), sizes.data());
            if (err)
                return err;
            // Collects padded positions and steps over the gaps: sizes {5, 2} give 0 to 4, then 8
            // and 9.
            uint32_t start = 0;
            for (int s : sizes) {
                for (int i = 0; i < s; i++)
                    positions.push_back(start + i);
                start += (uint32_t)((s + 3) / 4) * 4;
            }
        } else {
            // Without a matrix the vector's own count sets the number of rows, which keeps its
            // padding out of the list.
            size_t rows = matrix ? (size_t)matrix->rows : vector->count;
            for (size_t r = 0; r < rows; r++)
                positions.push_back((uint32_t)r);
        }
        std::vector<MLKRankedValue_s> list;
        // The comparison with zero also drops NaN entries of the vector. The position stored is
        // the padded one, not the caller's row number.
        for (uint32_t p : positions)
            if (p < R && v[p] > 0)
                list.push_back({values[p], v[p], p});
        // 1 selects ascending; any other value sorts descending.
        auto cmp = order == 1 ? mlk_compare_val_ranks_asc : mlk_compare_val_ranks_desc;
        // A stable sort keeps rows with equal values in row order, so the result is the same from
        // run to run.
        std::stable_sort(list.begin(), list.end(),
                         [cmp](const MLKRankedValue_s &a, const MLKRankedValue_s &b) { return cmp(&a, &b) < 0; });
        // Room for at least one item, since malloc(0) may return null and an empty list would then
        // look like a failure.
        auto *out = static_cast<MLKRankedValue_s *>(malloc((list.empty() ? 1 : list.size()) * sizeof(MLKRankedValue_s)));
        if (!out)
            return MLK_STATUS_OUT_OF_MEMORY;
        if (!list.empty())
            memcpy(out, list.data(), list.size() * sizeof(MLKRankedValue_s));
        *items = out;
        *item_count = (int64_t)list.size();
        return 0;
    });
}

// Packs the kept blocks at the front of dst in their original order. With keep {0, 1, 1}, blocks 1
// and 2 land in places 0 and 1; whatever follows them in dst is left alone.
void collapse_double_buffer2(double *dst, const double *src, long block_length, long block_count, const int *keep)
{
    long d = 0;
    for (long b = 0; b < block_count; b++)
        if (keep[b]) {
            // memmove because collapse_double_buffer passes the same buffer twice. Going forward
            // works in place: d never exceeds b, so no block is overwritten before it has been
            // read.
            memmove(dst + d * block_length, src + b * block_length, (size_t)block_length * sizeof(double));
            d++;
        }
}

void collapse_double_buffer(double *buffer, long block_length, long block_count, const int *keep)
{
    collapse_double_buffer2(buffer, buffer, block_length, block_count, keep);
}

// Spreads packed blocks from src to their places in dst and fills the dropped ones. The buffers
// must not overlap, as memcpy is used front to back; expand_double_buffer does the same within one
// buffer.
void expand_double_buffer2(double *dst, const double *src, long block_length, long block_count, const int *keep,
                           double fill)
{
    long s = 0;
    for (long b = 0; b < block_count; b++) {
        if (keep[b]) {
            memcpy(dst + b * block_length, src + s * block_length, (size_t)block_length * sizeof(double));
            s++;
        } else {
            for (long i = 0; i < block_length; i++)
                dst[b * block_length + i] = fill;
        }
    }
}

void expand_double_buffer(double *buffer, long block_length, long block_count, const int *keep, double fill)
{
    expand_in_place<double>(buffer, block_length, block_count, keep, fill);
}

void expand_long_buffer(int64_t *buffer, long block_length, long block_count, const int *keep, int64_t fill)
{
    expand_in_place<int64_t>(buffer, block_length, block_count, keep, fill);
}

// Widens a k_free by k_free matrix over the free parameters to k by k. A NaN in `constraints`
// marks a free parameter, and any other value a fixed one, whose row and column become zero. The
// number of NaNs must equal k_free, and dst must not overlap src.
void expand_constrained_matrix(double *dst, const double *constraints, long k, const double *src, long k_free)
{
    mlk::guard_void([&]() {
        // When all parameters are free the two matrices have the same shape and a copy does.
        if (!constraints || k == k_free) {
            memcpy(dst, src, (size_t)(k * k) * sizeof(double));
            return;
        }
        // Position of each parameter among the free ones, or -1 if fixed. Constraints {NaN, 0,
        // NaN} give {0, -1, 1}, so with k_free = 2 dst[6], row 2 and column 0, is taken from src[1
        // * 2 + 0] = src[2].
        std::vector<long> index((size_t)k, -1);
        long f = 0;
        for (long i = 0; i < k; i++)
            if (std::isnan(constraints[i]))
                index[i] = f++;
        for (long i = 0; i < k; i++)
            for (long j = 0; j < k; j++)
                dst[i * k + j] = (index[i] >= 0 && index[j] >= 0) ? src[index[i] * k_free + index[j]] : 0.0;
    });
}

} // extern "C"
