/* Every function of mlkern.h, called from C through the header alone (the
 * CMake test beside it checks that none is missing). Small data of 20 rows;
 * where a result is known by hand it is checked, and the fits must agree
 * whichever entry point runs them. */
#include "mlkern.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Raised by CHECK and turned into the exit code by main. A failed check does not stop the run, so
   one run can report several. */
static int failures;
/* Tests the condition once and prints its own text on failure. The do/while (0) makes it a single
   statement, so it can stand under the unbraced for loops below. Execution goes on after a
   failure, so code that would crash on a bad result needs its own guard. */
#define CHECK(c)                                                                                                       \
    do {                                                                                                               \
        if (!(c)) {                                                                                                    \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #c);                                                    \
            failures++;                                                                                                \
        }                                                                                                              \
    } while (0)
/* A macro rather than a direct call, so that the line number printed is that of the comparison. */
#define NEAR(a, b, tol) CHECK(near((a), (b), (tol)))

/* The tolerance is relative to b when |b| is above 1 and absolute otherwise: 1e-12 allows 7e-12
   around 7, but 1e-12 around 0.02. The expected value therefore goes second. A tolerance of 0 asks
   for equality, and a NaN on either side fails because the comparison is false. */
static int near(double a, double b, double tol) { return fabs(a - b) <= tol * (fabs(b) > 1 ? fabs(b) : 1); }

/* Column numbers in values, after the row count N. COLS is the column count, so a new column goes
   before it and must be filled in make_data. */
enum { N = 20, CONST = 0, X = 1, YBIN = 2, COUNT = 3, ORDER = 4, TIME = 5, Z = 6, YLIN = 7, COLS = 8 };

/* Set once by context_and_code, used by the tests that follow, and freed last in main. */
static MLKContext_s *ctx;
/* Both hold the same values; panel divides the rows into four runs of five. The tests share them
   and main unloads them. */
static MLKMatrixBuffer_s *plain, *panel;
static MLKVectorBuffer_s *ones, *panel_ones, *censoring, *strata, *causes;
/* Stored column after column: row i of column c is values[c * N + i], so row 3 of X is values[23]. */
static double values[N * COLS];
/* One entry per panel, and the entries must add up to N. */
static int panel_sizes[4] = {5, 5, 5, 5};
/* The largest value, 2.0 at index 7, appears once; device_data relies on it coming first in its
   ranking. */
static const double x[N] = {0.1, -1.2, 0.7, 1.5, -0.3, 0.9, -0.8, 2.0, 0.4, -1.6,
                            1.1, -0.2, 0.8, -0.4, 1.9, -0.9, 0.0, 1.6, -1.1, 0.6};
/* Nine zeros and eleven ones, a split that buffers_and_aggregates checks. The two groups overlap
   in x (a 0 at 1.1, a 1 at -1.1), so the logit has finite estimates. Each panel of five holds both
   values as well; a panel with one value would drive its fixed effect to infinity. */
static const double ybin[N] = {1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1};
/* The counts add up to 51, a mean of 2.55 against a variance of about 11.8. */
static const double count[N] = {0, 0, 9, 1, 0, 3, 0, 12, 0, 0, 6, 1, 4, 0, 7, 0, 1, 5, 0, 2}; /* overdispersed */

/* Must run before a matrix is loaded, since the loaders read from values. */
static void make_data(void)
{
    for (int i = 0; i < N; i++) {
        values[CONST * N + i] = 1;
        values[X * N + i] = x[i];
        values[YBIN * N + i] = ybin[i];
        values[COUNT * N + i] = count[i];
        /* Cycles through 0, 1, 2 because 7 leaves remainder 1 on division by 3, so the three
           categories occur 7, 7 and 6 times. */
        values[ORDER * N + i] = (double)((i * 7) % 3);
        /* Runs from 1 to at most 11.5, strictly positive as the log models need. Row 0 gives 1 + 0
           + 0.5 = 1.5 and row 1 gives 1 + 5 = 6. */
        values[TIME * N + i] = 1 + (double)((i * 5) % 11) + (x[i] > 0 ? 0.5 : 0);
        /* An instrument for x: close to it, yet not a copy, since the sine moves it by up to 0.3. */
        values[Z * N + i] = x[i] + 0.3 * sin((double)i);
        /* A line with intercept 1 and slope 0.5, plus a fixed wobble of up to 0.2 so that the
           residuals are not zero. */
        values[YLIN * N + i] = 1 + 0.5 * x[i] + 0.2 * cos((double)i);
    }
}

/* Compiles one kernel family and loads it into ctx. Returns 0 on success, 1 when compiling gives
   no code object, and otherwise the status of the load. */
static int load_family(uint32_t family)
{
    char directory[4096];
    CHECK(mlk_code_directory(directory, sizeof directory) == 0);
    char log[65536];
    size_t length = 0;
    int status = 0;
    MLKCode_s *code = mlk_compile_code(ctx, directory, family, &status, sizeof log, log, &length);
    if (!code) {
        /* The log is printed by its reported length, so this does not depend on a terminating
           zero. */
        fprintf(stderr, "compile %u: %d %.*s\n", family, status, (int)length, log);
        /* Not status, so that a null result counts as a failure even if status still holds 0. */
        return 1;
    }
    status = mlk_load_code(ctx, code);
    /* Released whether or not the load worked; the later lookups go through ctx alone. */
    mlk_release_code(code);
    return status;
}

/* Creates ctx and fills it with kernels, which the other tests look up by name, so it has to come
   before them. */
static void context_and_code(void)
{
    int status = 0;
    ctx = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    /* Eight bytes per number is a precondition of the whole program: the tests hand plain double
       arrays to the calls that read and write device buffers. The null test comes first so that
       fp_size is not read through a null pointer. */
    CHECK(ctx != NULL && ctx->fp_size == 8);
    /* Doubling walks the single bits 0x1, 0x2, 0x4 up to 0x100, which makes nine families, each
       compiled by itself. */
    for (uint32_t family = 0x1; family <= 0x100; family <<= 1)
        CHECK(load_family(family) == 0);
    char text[16];
    /* Starts at a wrong value, so the check of 5 below passes only if the call writes the length.
       That length leaves out the terminating zero. */
    size_t length = 99;
    mlk_error_msg1(sizeof text, text, &length, "short");
    CHECK(strcmp(text, "short") == 0 && length == 5);
    mlk_error_msg2(sizeof text, text, &length, "a", "b");
    CHECK(length > 0);
    /* the extension is given with its dot */
    CHECK(file_matches_name_and_extension("mlk_count.cl", 12, "mlk_count", ".cl"));
    /* The name begins with "mlk_count.cl", so a match on the leading part alone would wrongly
       accept it. */
    CHECK(!file_matches_name_and_extension("mlk_count.clx", 13, "mlk_count", ".cl"));
}

/* Needs the families already loaded. After the lookups it builds one kernel run by hand, which
   shows the steps that the ready-made setters elsewhere bundle together. */
static void kernel_lookup_and_runs(void)
{
    CHECK(mlk_find_kernel(ctx, "mlk_compute_fitted") != NULL);
    /* An unknown name gives NULL, not an error, so callers must test the result before they use
       it. */
    CHECK(mlk_find_kernel(ctx, "no_such_kernel") == NULL);
    CHECK(mlk_find_prefix_kernel(ctx, "logit") != NULL);
    CHECK(mlk_find_predict_kernel(ctx, "logit") != NULL);
    CHECK(mlk_find_log_likelihood_kernel(ctx, "logit") != NULL);
    (void)mlk_find_log_likelihood_fe_kernel(ctx, "logit");
    CHECK(mlk_find_prefix_fe_kernel(ctx, "poisson") != NULL);
    CHECK(mlk_find_predict_fe_kernel(ctx, "multinomial_logit") != NULL);
    CHECK(mlk_find_jacobian_kernel(ctx, "logit") != NULL);
    CHECK(mlk_find_hessian_kernel(ctx, "multinomial_logit") != NULL);
    CHECK(mlk_find_robust_kernel(ctx, "logit") != NULL);
    CHECK(mlk_find_cluster_pass1_kernel(ctx, "logit") != NULL);
    CHECK(mlk_find_cluster_pass2_kernel(ctx) != NULL);
    CHECK(mlk_find_jacobian_fe_kernel(ctx) != NULL);
    CHECK(mlk_find_hessian_fe_kernel(ctx) != NULL);

    /* the linear index 1 + 2x of every row */
    int status = 0;
    int columns[2] = {CONST, X};
    double estimates[2] = {1, 2};
    /* With no constraints given, both parameters count as free. */
    MLKMLEBuffers_s *b = mlk_create_mle_buffers(ctx, columns, 2, NULL, 2, NULL, 0, NULL, 0, 0, 0, NULL, 0,
                                                plain->row_blocks, &status);
    CHECK(b != NULL && b->free_count == 2);
    CHECK(mlk_write_fp_buffer(ctx, b->estimates, 2, estimates) == 0);
    MLKKernelRun_s run;
    /* The setters append to the run, so it has to start with a count of zero. */
    memset(&run, 0, sizeof run);
    run.kernel = mlk_find_kernel(ctx, "mlk_compute_fitted");
    CHECK(mlk_reset_kernel_args(&run) == 0);
    /* The order of these calls is the order of the kernel's arguments: matrix, column numbers,
       column count, estimates, and the buffer for the results. */
    mlk_set_kernel_arg_mem(&run, plain->data);
    mlk_set_kernel_arg_mem(&run, b->columns);
    mlk_set_kernel_arg_int(&run, 2);
    mlk_set_kernel_arg_mem(&run, b->estimates);
    mlk_set_kernel_arg_mem(&run, b->fitted);
    /* A setter returns the number of arguments so far. Five were set above, so this makes 6; a
       NULL buffer takes up a place like any other. */
    CHECK(mlk_set_kernel_arg_mem(&run, NULL) == 6);
    /* A later range replaces an earlier one. The run below therefore uses the last of the three,
       one work item per row block. */
    mlk_set_kernel_dim2(&run, 1, 1);
    mlk_set_kernel_dim3(&run, 1, 1, 1);
    mlk_set_kernel_dim1(&run, (size_t)plain->row_blocks);
    CHECK(mlk_run_kernels(ctx, &run, 1) == 0);
    double fitted[N];
    CHECK(mlk_read_data_buffer(ctx, plain, b->fitted, 0, fitted) == 0);
    /* Row 3 has x = 1.5, so the expected index is 1 + 2 * 1.5 = 4. */
    NEAR(fitted[3], 1 + 2 * x[3], 1e-12);
    /* a double argument and a kernel whose argument count it does not match */
    MLKKernelRun_s wrong = run;
    /* The copy already carries six arguments, so this is a seventh. The run must be refused with
       its own status rather than started. */
    mlk_set_kernel_arg_double(&wrong, 0.5);
    CHECK(mlk_run_kernels(ctx, &wrong, 1) == MLK_STATUS_ARGUMENT_COUNT);
    mlk_free_mle_buffers(b);
}

/* Goes through the loaders, then the copies between host and device, then the host-only array
   helpers. */
static void device_data(void)
{
    int status = 0;
    double weights[N];
    for (int i = 0; i < N; i++)
        weights[i] = 1 + (i % 2);
    MLKMatrixBuffer_s *m[6];
    m[0] = mlk_load_padded_matrix(ctx, values, sizeof values, N, 2, COLS, &status);
    m[1] = mlk_load_weighted_matrix(ctx, weights, values, N, COLS, &status);
    /* One weight per panel, unlike the weights array above, which has one per row. */
    double panel_weights[4] = {1, 2, 1, 2};
    m[2] = mlk_load_weighted_unbalanced_panel_matrix(ctx, panel_weights, values, N, COLS, panel_sizes, 4, 1, &status);
    m[3] = mlk_load_weighted_balanced_panel_matrix(ctx, panel_weights, values, N, COLS, 4, 0, &status);
    m[4] = mlk_load_balanced_panel_matrix(ctx, values, N, COLS, 4, 1, &status);
    m[5] = mlk_load_unbalanced_panel_matrix(ctx, values, N, COLS, panel_sizes, 4, 0, &status);
    for (int i = 0; i < 6; i++) {
        /* The reported count must be the 20 rows given, not the padded size. */
        CHECK(m[i] != NULL && m[i]->rows == N);
        mlk_unload_matrix(m[i]);
    }
    MLKVectorBuffer_s *v[8];
    /* Two blocks of 16 floats, the room that 20 rows take once padded. */
    float bytes[32] = {0};
    v[0] = mlk_load_padded_vector(ctx, bytes, sizeof bytes, N, 2, &status);
    v[1] = mlk_load_padded_float_vector(ctx, weights, N, N, 2, &status);
    v[2] = mlk_load_float_vector(ctx, weights, N, &status);
    int ints[N] = {0};
    v[3] = mlk_load_integer_vector(ctx, ints, N, &status);
    double pattern[2] = {1, 3};
    v[4] = mlk_load_pattern_vector(ctx, pattern, 2, N, &status);
    v[5] = mlk_load_unbalanced_panel_float_vector(ctx, weights, N, panel_sizes, 4, &status);
    v[6] = mlk_load_unbalanced_panel_integer_vector(ctx, ints, N, panel_sizes, 4, &status);
    v[7] = mlk_load_unbalanced_panel_ones_vector(ctx, N, panel_sizes, 4, &status);
    for (int i = 0; i < 8; i++)
        CHECK(v[i] != NULL);
    /* the pattern 1, 3, 1, 3, ... sums to 40 over 20 rows */
    CHECK(mlk_compute_fweight_sum(ctx, v[4], &status) == 40 && status == 0);
    /* Kept until here because the sum above still reads v[4]. */
    for (int i = 0; i < 8; i++)
        mlk_unload_vector(v[i]);

    double column[N], out[N * 2];
    MLKVectorBuffer_s *w = mlk_load_ones_vector(ctx, N, &status);
    /* The distance between two columns on the device, where rows are padded to blocks of 16. Two
       blocks hold the 20 rows, so R is 32 while the host arrays step by 20. */
    size_t R = (size_t)plain->row_blocks * 16;
    double *device = calloc(R * 2, sizeof(double));
    /* Offset and length are counted in doubles, not bytes: X * R skips the columns before X. */
    CHECK(mlk_read_fp_buffer(ctx, plain->data, X * R, R, device) == 0);
    /* Drops the padding, leaving N values. Exact comparison is right here because the numbers are
       copied, not computed. */
    CHECK(mlk_copy_data_buffer(ctx, plain, column, device) == 0 && column[5] == x[5]);
    CHECK(mlk_read_data_buffer(ctx, plain, plain->data, X, column) == 0 && column[7] == x[7]);
    cl_int err = 0;
    /* OpenCL itself takes the size in bytes, while the fill call below takes a number of doubles. */
    cl_mem scratch = clCreateBuffer(ctx->context, CL_MEM_READ_WRITE, R * 2 * sizeof(double), NULL, &err);
    CHECK(mlk_initialize_fp_buffer(ctx, scratch, R * 2, 2.5) == 0);
    /* The host copy is packed at N rows per column, so out[N + 3] is row 3 of the second column. */
    CHECK(mlk_read_vectorized_data_buffer(ctx, plain, scratch, 2, out) == 0 && out[N + 3] == 2.5);
    clReleaseMemObject(scratch);
    MLKRankedValue_s *items = NULL;
    int64_t item_count = 0;
    CHECK(mlk_read_ranked_values(ctx, plain, w, device, &items, &item_count, 0) == 0 && item_count == N);
    /* descending: the largest x first */
    CHECK(items[0].value == 2.0);
    /* The second item is smaller than the first, so the ascending comparison is negative and the
       descending one positive. */
    CHECK(mlk_compare_val_ranks_asc(&items[1], &items[0]) < 0 && mlk_compare_val_ranks_desc(&items[1], &items[0]) > 0);
    /* The array was allocated by the ranking call and belongs to the caller. */
    free(items);
    free(device);
    mlk_unload_vector(w);

    /* host arrays: blocks of 2 values, the middle block left out and put back */
    double blocks[6] = {1, 2, 3, 4, 5, 6}, kept[6] = {0};
    /* One flag per block, not per value. */
    const int keep[3] = {1, 0, 1};
    /* Writes to a second array: kept becomes 1, 2, 5, 6 and blocks stays whole for the in-place
       variant. */
    collapse_double_buffer2(kept, blocks, 2, 3, keep);
    CHECK(kept[2] == 5);
    /* The same within one array. Just the first four values count afterwards; the tail is left
       over. */
    collapse_double_buffer(blocks, 2, 3, keep);
    CHECK(blocks[2] == 5 && blocks[3] == 6);
    /* Puts the two kept blocks back in their places and fills the gap: 1, 2, -1, -1, 5, 6. */
    expand_double_buffer2(blocks, kept, 2, 3, keep, -1);
    CHECK(blocks[2] == -1 && blocks[4] == 5);
    /* In place, so the array must have room for the full six values although four come in. The
       result is 1, 2, -2, -2, 5, 6. */
    expand_double_buffer(kept, 2, 3, keep, -2);
    CHECK(kept[2] == -2 && kept[5] == 6);
    int64_t longs[6] = {7, 8, 9, 10, 0, 0};
    /* Becomes 7, 8, 0, 0, 9, 10. */
    expand_long_buffer(longs, 2, 3, keep, 0);
    CHECK(longs[4] == 9 && longs[2] == 0);
    /* NAN marks a free parameter; a number fixes the parameter at that value. Here the middle one
       of three is fixed. */
    const double constraints[3] = {NAN, 0, NAN};
    const double small[4] = {1, 2, 2, 5};
    double big[9];
    /* The 2 by 2 matrix covers the free parameters, so its entries land in the corners of the 3 by
       3 one: big[0] = 1, big[2] = 2, big[8] = 5, with 0 in the centre for the fixed parameter. */
    expand_constrained_matrix(big, constraints, 3, small, 2);
    CHECK(big[0] == 1 && big[4] == 0 && big[8] == 5 && big[2] == 2);
}

/* Compares the sums and means computed on the device with the same figures worked out on the host. */
static void buffers_and_aggregates(void)
{
    int status = 0;
    /* Four parameters with the second fixed at 1.5, which leaves three free. */
    const double constraints[4] = {NAN, 1.5, NAN, NAN};
    int columns[2] = {CONST, X};
    MLKMLEBuffers_s *b = mlk_create_mle_buffers(ctx, columns, 2, constraints, 4, NULL, 0, NULL, 0, 0, 0, NULL, 0,
                                                plain->row_blocks, &status);
    CHECK(b != NULL && b->free_count == 3);
    mlk_free_mle_buffers(b);

    double mean_x = 0, sum_sq = 0, count_mean = 0;
    for (int i = 0; i < N; i++) {
        mean_x += x[i] / N;
        sum_sq += x[i] * x[i];
        count_mean += count[i] / N;
    }
    /* The sum of squares around the mean without a second pass: 23.05 - 20 * 0.255 * 0.255 =
       21.7495. */
    double centered = sum_sq - N * mean_x * mean_x;
    NEAR(mlk_compute_column_mean(ctx, plain, ones, X, &status), mean_x, 1e-12);
    NEAR(mlk_compute_column_uncentered_sum_of_squares(ctx, plain, ones, X, &status), sum_sq, 1e-12);
    NEAR(mlk_compute_column_centered_sum_of_squares(ctx, plain, ones, X, &status), centered, 1e-12);
    /* The named function and the general one, given the kernel's name, must agree. TIME is used
       for the logs because X has zero and negative values. */
    NEAR(mlk_compute_column_log_mean(ctx, plain, ones, TIME, &status),
         mlk_compute_column_aggregate(ctx, "mlk_compute_log_mean", plain, ones, TIME, &status), 1e-12);
    CHECK(isfinite(mlk_compute_column_log_uncentered_sum_of_squares(ctx, plain, ones, TIME, &status)));
    CHECK(mlk_compute_column_log_centered_sum_of_squares(ctx, plain, ones, TIME, &status) > 0);
    /* Weights of 1 change nothing, so the weighted mean must equal the plain one. */
    NEAR(mlk_compute_weighted_mean(ctx, plain, ones, X, ones, &status), mean_x, 1e-12);
    CHECK(isfinite(mlk_compute_weighted_log_mean(ctx, plain, ones, TIME, ones, &status)));
    NEAR(mlk_compute_weighted_aggregate(ctx, "mlk_compute_weighted_mean", "mlk_compute_panel_weighted_mean",
                                        plain->data, plain, ones, X, ones, &status),
         mean_x, 1e-12);
    /* Tolerance 0 is fair here and below: sums of small whole numbers are exact in double
       precision. */
    NEAR(mlk_compute_fweight_sum(ctx, ones, &status), N, 0);
    /* main censors rows 0, 5, 10 and 15. */
    NEAR(mlk_compute_vector_integer_sum(ctx, censoring, ones, &status), 4, 0);
    NEAR(mlk_compute_vector_mean(ctx, ones, ones, &status), 1, 0);
    NEAR(mlk_compute_buffer_sum_of_squares(ctx, ones->mem, ones, &status), N, 0);
    NEAR(mlk_compute_buffer_aggregate(ctx, "mlk_compute_sum_of_squares", ones->mem, ones, &status), N, 0);
    NEAR(mlk_compute_buffer_weighted_sum_of_squares(ctx, ones->mem, plain, ones, ones, &status), N, 0);
    CHECK(status == 0);
    double means[4], sizes[4];
    CHECK(mlk_compute_panel_vector_means(ctx, panel, panel_ones, panel_ones, means) == 0 && means[2] == 1);
    CHECK(mlk_compute_panel_column_means(ctx, panel, panel_ones, X, means) == 0);
    /* Panel 0 is the first five rows: 0.8 / 5 = 0.16. */
    NEAR(means[0], (x[0] + x[1] + x[2] + x[3] + x[4]) / 5, 1e-12);
    CHECK(mlk_compute_panel_real_sizes(ctx, panel, panel_ones, sizes) == 0 && sizes[3] == 5);
    CHECK(mlk_compute_panel_buffer_aggregate(ctx, "mlk_compute_panel_means", panel, panel_ones, panel->data, X,
                                             means) == 0);
    /* The answers follow the order of the columns asked about, so has[1] speaks for COUNT. */
    int columns_with_data[2] = {X, COUNT}, has[2] = {0, 0};
    CHECK(mlk_which_matrix_columns_have_data(ctx, plain, ones, columns_with_data, 2, has) == 0 && has[0] && has[1]);
    const double levels[2] = {0, 1};
    double counts[2];
    CHECK(mlk_count_these_values_in_this_column(ctx, plain, ones, plain->data, levels, 2, YBIN, counts) == 0);
    /* Counts come back in the order of levels: nine zeros, then eleven ones. */
    CHECK(counts[0] == 9 && counts[1] == 11);
}

/* A logit put together by hand from the argument setters and the engine. */
static void iteration(const double *expected_coef)
{
    int status = 0;
    int columns[2] = {CONST, X};
    MLKMLEBuffers_s *b = mlk_create_mle_buffers(ctx, columns, 2, NULL, 2, NULL, 0, NULL, 0, 0, 0, NULL, 0,
                                                plain->row_blocks, &status);
    MLKIterationContext_s *ictx = mlk_iteration_ctx_init(ctx);
    CHECK(ictx != NULL && ictx->max_iterations == 40);
    /* In order: fitted index, logit prefix, Jacobian, Hessian. The first writes b->fitted, which
       the prefix works from, and the two derivatives build on the prefix results, so the order
       must stay. */
    MLKKernelRun_s runs[4];
    memset(runs, 0, sizeof runs);
    CHECK(mlk_fitted_kernel_run_init(&runs[0], ctx, plain, NULL, b, b->fitted) == 0);
    runs[1].kernel = mlk_find_prefix_kernel(ctx, "logit");
    mlk_set_mle_prefix_kernel_args(&runs[1], plain, b, YBIN);
    /* The logit prefix kernel takes one argument more than the shared setter supplies, so it is
       appended after it. */
    mlk_set_kernel_arg_double(&runs[1], 1);
    /* One work item per row, padding included, where the fitted kernel above runs once per block
       of 16. */
    mlk_set_kernel_dim1(&runs[1], (size_t)plain->row_blocks * 16);
    runs[2].kernel = mlk_find_jacobian_kernel(ctx, "logit");
    mlk_set_mle_jacobian_kernel_args(&runs[2], plain, ones, b);
    /* One work item per coefficient; the Hessian takes one per pair, 2 by 2. */
    mlk_set_kernel_dim1(&runs[2], 2);
    runs[3].kernel = mlk_find_hessian_kernel(ctx, "logit");
    mlk_set_mle_hessian_kernel_args(&runs[3], plain, ones, b);
    mlk_set_kernel_dim2(&runs[3], 2, 2);
    /* On the heap because the iteration context takes these arrays over; nothing but
       mlk_iteration_ctx_free releases them here. */
    ictx->prefix_runs = malloc(2 * sizeof(MLKKernelRun_s));
    ictx->jacobian_runs = malloc(sizeof(MLKKernelRun_s));
    ictx->hessian_runs = malloc(sizeof(MLKKernelRun_s));
    memcpy(ictx->prefix_runs, runs, 2 * sizeof(MLKKernelRun_s));
    ictx->jacobian_runs[0] = runs[2];
    ictx->hessian_runs[0] = runs[3];
    /* The counts are set by hand to match the arrays just filled. */
    ictx->prefix_run_count = 2;
    ictx->jacobian_run_count = ictx->hessian_run_count = 1;
    MLKLogLikelihoodContext_s *ll =
        mlk_log_likelihood_ctx_init(ctx, "logit", plain, ones, b, 0, 1, YBIN, &status);
    CHECK(ll != NULL);
    double start[2] = {0, 0}, estimates[2], diagnostics[MLK_DIAGNOSTICS_COUNT];
    int64_t sets[2];
    /* The iteration starts from results at the starting values, so the upload and the prefix runs
       have to come before it. */
    CHECK(mlk_upload_estimates_and_run_prefix_kernels(ctx, ictx, b, start) == 0);
    CHECK(mlk_iterate_mle(ctx, ictx, ll, b, NULL, estimates, 0, sets, diagnostics) == 0);
    /* The expected numbers are those that fits() got through a regression record, so main must
       call fits() first. */
    NEAR(estimates[0], expected_coef[0], 1e-9);
    NEAR(estimates[1], expected_coef[1], 1e-9);
    double per_choice = 0;
    /* Negative because it is a sum of logs of probabilities below 1. */
    CHECK(mlk_compute_log_likelihood(ctx, ll, b, &per_choice, 0, &status) < 0);
    MLKKernelRun_s ll_run;
    memset(&ll_run, 0, sizeof ll_run);
    mlk_set_mle_log_likelihood_kernel_args(&ll_run, plain, YBIN, b);
    CHECK(ll_run.arg_count == 5);

    /* variance from the engine's inverse Hessian, robust and plain */
    MLKInferenceContext_s *inference = mlk_inference_ctx_init(ctx, "logit", plain, ones, NULL, b, &status);
    CHECK(inference != NULL);
    double rss = 0, tss = 0;
    int64_t n = 0;
    double *variance = mlk_estimate_asymptotic_variance_mle(ctx, "logit", inference, YBIN, 0, &rss, &tss, &n, &status);
    CHECK(variance != NULL && n == N && variance[0] > 0);
    /* The robust estimate works in place, starting from the plain 2 by 2 variance, so it gets a
       copy. */
    double robust[4];
    memcpy(robust, variance, sizeof robust);
    MLKKernelRun_s opg;
    memset(&opg, 0, sizeof opg);
    opg.kernel = mlk_find_robust_kernel(ctx, "logit");
    mlk_set_mle_robust_kernel_args(&opg, plain, ones, b);
    mlk_set_kernel_dim2(&opg, 2, 2);
    /* Must run before the estimate below, which reads this kernel's output from b. */
    CHECK(mlk_run_kernels(ctx, &opg, 1) == 0);
    CHECK(mlk_estimate_robust_asymptotic_variance(ctx, robust, b, 1.0) == 0 && robust[0] > 0);
    free(variance);
    mlk_inference_ctx_free(inference);
    MLKKernelRun_s cluster;
    memset(&cluster, 0, sizeof cluster);
    mlk_set_mle_cluster_pass1_kernel_args(&cluster, plain, ones, b);
    mlk_set_mle_cluster_pass2_kernel_args(&cluster, b);
    /* The second setter starts the argument list afresh, so the count is its own 3 and not the sum
       of both. */
    CHECK(cluster.arg_count == 3);
    NEAR(mlk_total_sum_of_squares(ctx, "linear", plain, ones, YLIN, 0, &status),
         mlk_compute_column_centered_sum_of_squares(ctx, plain, ones, YLIN, &status), 1e-12);
    /* The fitted values in b come from a logit, so the size of this figure means nothing; being
       finite is the whole test. */
    CHECK(isfinite(mlk_residual_sum_of_squares(ctx, "linear", plain, ones, NULL, b, &status)));

    /* predictions of the fitted logit, through each builder */
    double predicted[N];
    CHECK(mlk_compute_predicted(ctx, "logit", plain, NULL, b, 0, 0, predicted) == 0);
    /* The logistic function of the linear index in row 0, where x is 0.1. */
    NEAR(predicted[0], 1 / (1 + exp(-(estimates[0] + estimates[1] * x[0]))), 1e-12);
    MLKPredictedContext_s *p[9];
    p[0] = mlk_predicted_ctx_init(ctx, "logit", plain, NULL, b, 0, 0, &status);
    p[1] = mlk_predicted_ctx_count_init(ctx, plain, NULL, b, 0, &status);
    p[2] = mlk_predicted_ctx_negbin2_init(ctx, plain, NULL, b, 0, &status);
    p[3] = mlk_predicted_ctx_log_linear_init(ctx, plain, b, 0, &status);
    p[4] = mlk_predicted_ctx_linear_init(ctx, plain, b, 0, &status);
    p[5] = mlk_predicted_ctx_binary_init(ctx, "probit", plain, b, 0, &status);
    p[6] = mlk_predicted_ctx_ordered_choice_init(ctx, "ordered_logit", plain, b, 3, 0, &status);
    p[7] = mlk_predicted_ctx_multinomial_logit_init(ctx, plain, b, 3, 0, &status);
    /* Cox is expected to give NULL, so the loop below stops at the eight contexts before it. */
    p[8] = mlk_predicted_ctx_init(ctx, "cox_proportional_hazards", plain, NULL, b, 0, 0, &status);
    for (int i = 0; i < 8; i++) {
        CHECK(p[i] != NULL);
        /* A predicted context is released with plain free, as is the likelihood context further
           down. */
        free(p[i]);
    }
    CHECK(p[8] == NULL); /* no predictions of this kind */
    CHECK(p[4] != NULL || 1);

    /* The contexts were built on the buffers in b, so b goes last. */
    mlk_iteration_ctx_free(ictx);
    free(ll);
    mlk_free_mle_buffers(b);
}

static void lapack_helpers(void)
{
    /* Symmetric, with trace 4 + 3 = 7 and determinant 4 * 3 - 1 * 1 = 11, from which the results
       below are known. */
    double a[4] = {4, 1, 1, 3}, eigenvalues[2], eigenvectors[4], work[4096];
    int pivots[2];
    int length = mlk_optimal_iwork_dim(2);
    /* The returned length is later passed along with work, so it must fit the 4096 places there. */
    CHECK(length > 0 && length <= 4096);
    CHECK(mlk_matrix_eigenvalues(a, 2, eigenvalues) == 0 && eigenvalues[0] < eigenvalues[1]);
    CHECK(mlk_matrix_eigenvectors(a, 2, eigenvalues, eigenvectors) == 0);
    /* Eigenvalues add up to the trace. The two calls above must leave a as it was, since the
       inversion still needs it. */
    NEAR(eigenvalues[0] + eigenvalues[1], 7, 1e-12);
    /* Overwrites a with its inverse, whose first entry is the opposite diagonal entry over the
       determinant, 3 / 11. */
    CHECK(mlk_invert_matrix(a, 2, pivots, work, length) == 0);
    NEAR(a[0], 3.0 / 11, 1e-12);
    const float f[1] = {1};
    const int i[1] = {2};
    const long l[1] = {3};
    /* The loggers give nothing back to check; there is one for each element type. */
    mlk_log_matrix("a", a, 2, 2);
    mlk_log_matrixf("f", f, 1, 1);
    mlk_log_matrixi("i", i, 1, 1);
    mlk_log_matrixl("l", l, 1, 1);
}

static void fixed_effects(void)
{
    int status = 0;
    /* No constant column: four free panel effects already span it, and the Hessian would be
       singular with both. */
    int columns[1] = {X};
    /* NAN leaves the four effects free. The second array holds their starting values and receives
       the results. */
    double fe_constraints[4] = {NAN, NAN, NAN, NAN}, fe_estimates[4] = {0, 0, 0, 0};
    int panels[4] = {0, 1, 2, 3};
    MLKMLEBuffers_s *b = mlk_create_mle_buffers(ctx, columns, 1, NULL, 1, fe_constraints, 4, panels, 4, 1, 0, NULL,
                                                0, panel->row_blocks, &status);
    CHECK(b != NULL && b->fe_panel_count == 4);
    /* Builds the complete set of runs itself, which iteration() does by hand. */
    MLKIterationContext_s *ictx = mlk_iteration_ctx_init_mle_fe(ctx, "logit", panel, panel_ones, NULL, NULL, 1, b,
                                                                NULL, fe_estimates, YBIN, &status);
    CHECK(ictx != NULL && status == 0);
    if (ictx) {
        /* The likelihood context and the outputs are optional and left out; the effects still
           arrive in fe_estimates, handed over at initialisation. */
        CHECK(mlk_iterate_mle(ctx, ictx, NULL, b, NULL, NULL, 0, NULL, NULL) == 0);
        /* A nonzero value shows that the iteration moved away from its start at 0. */
        CHECK(isfinite(fe_estimates[0]) && fe_estimates[0] != 0);
    }
    mlk_iteration_ctx_fe_free(ictx);
    MLKFixedEffectsContext_s *fectx = mlk_fixed_effects_ctx_init(ctx, 4);
    CHECK(fectx != NULL);
    /* Borrowed from the stack, so freeing the context must not release it. */
    fectx->estimates = fe_estimates;
    CHECK(mlk_pre_iteration_fixed_effects_callback(ctx, b, fectx) == 0);
    CHECK(mlk_post_iteration_fixed_effects_callback(ctx, b, fectx) == 0);
    mlk_fixed_effects_ctx_free(fectx);
    CHECK(mlk_debug_hessian(ctx, b) == 0);
    MLKKernelRun_s run;
    memset(&run, 0, sizeof run);
    /* From here run is a scratch record: the setters are called one after another and nothing is
       executed. */
    mlk_set_mle_fe_sum_kernel_args(&run, panel, panel_ones, b, b->weights, b->fe_work_b);
    mlk_set_mle_fe_mean_kernel_args(&run, panel, panel_ones, b);
    mlk_set_mle_fe_jacobian_kernel_args(&run, panel, panel_ones, b);
    mlk_set_mle_fe_hessian_kernel_args(&run, panel, panel_ones, b);
    mlk_set_mle_fe_delta_kernel_args(&run, b);
    mlk_set_mle_fe_delta_jacobian_kernel_args(&run, b);
    mlk_set_mle_fe_delta_hessian_kernel_args(&run, b);
    mlk_set_mle_fe_log_likelihood_kernel_args(&run, panel, YBIN, b);
    CHECK(run.arg_count > 0);
    MLKKernelRun_s fitted;
    memset(&fitted, 0, sizeof fitted);
    CHECK(mlk_fitted_kernel_run_init_fe(&fitted, ctx, panel, NULL, b, b->fitted) == 0);
    CHECK(mlk_fitted_kernel_run_init_fe_cox_proportional_hazards(&fitted, ctx, panel, b, b->fitted) == 0);
    mlk_free_mle_buffers(b);

    /* the multinomial blocks: three values, two effect sets, four panels; the
     * zeroed blocks are singular */
    const double levels[3] = {0, 1, 2};
    /* Three values for each of four panels. With one value as the base, two sets of effects
       remain. */
    double mfe[12];
    for (int i = 0; i < 12; i++)
        mfe[i] = NAN;
    MLKMLEBuffers_s *mb = mlk_create_mle_buffers(ctx, columns, 1, NULL, 3, mfe, 4, panels, 4, 1, 3, levels, 3,
                                                 panel->row_blocks, &status);
    CHECK(mb != NULL && mb->fe_set_count == 2);
    MLKFixedEffectsMlogitContext_s *mctx = mlk_fixed_effects_mlogit_ctx_init(ctx, mb);
    CHECK(mctx != NULL);
    /* Strictly above the constant, because the failure is reported as that code plus a positive
       amount. */
    CHECK(mlk_invert_fixed_effect_hessian_diagonal_blocks_callback(ctx, mctx) > MLK_STATUS_INVERSION_FAILED);
    mlk_fixed_effects_mlogit_ctx_free(mctx);
    MLKKernelRun_s mrun;
    memset(&mrun, 0, sizeof mrun);
    mlk_set_mle_multinomial_logit_prefix_kernel_args(&mrun, panel, mb, ORDER, 3);
    /* The counts here are those of a single setter, as each one starts the list again: 9 falls to
       4 after the cross terms. */
    CHECK(mrun.arg_count == 9);
    mlk_set_mle_fe_mlogit_hessian_diagonal_kernel_args(&mrun, panel, panel_ones, mb);
    mlk_set_mle_fe_mlogit_hessian_cross_kernel_args(&mrun, panel, panel_ones, mb);
    mlk_set_mle_fe_mlogit_hessian_multiply_cross_by_diagonal_kernel_args(&mrun, mb);
    CHECK(mrun.arg_count == 4);
    mlk_set_mle_fe_mlogit_delta_hessian_kernel_args(&mrun, mb);
    mlk_set_mle_fe_mlogit_delta_jacobian_kernel_args(&mrun, mb);
    mlk_set_mle_fe_mlogit_delta_kernel_args(&mrun, mb);
    CHECK(mrun.arg_count == 8);
    mlk_free_mle_buffers(mb);
}

static void family_buffers_and_setters(void)
{
    int status = 0;
    int columns[2] = {CONST, X};
    /* Three parameters over two columns, so position 2, passed to the nuisance setters below, lies
       just behind the slopes. */
    MLKMLEBuffers_s *b = mlk_create_mle_buffers(ctx, columns, 2, NULL, 3, NULL, 0, NULL, 0, 0, 3, NULL, 0,
                                                plain->row_blocks, &status);
    MLKKernelRun_s run;
    memset(&run, 0, sizeof run);

    MLKNegbin2Buffers_s *nb = mlk_create_negbin2_buffers(ctx, plain->row_blocks, &status);
    CHECK(nb != NULL);
    mlk_set_mle_negative_binomial_prefix_kernel_args(&run, plain, COUNT, b, nb);
    mlk_set_mle_negative_binomial_jacobian_nuisance_kernel_args(&run, plain, ones, b, nb, 2);
    mlk_set_mle_negative_binomial_hessian_cross_kernel_args(&run, plain, ones, b, nb, 2);
    mlk_set_mle_negative_binomial_hessian_nuisance_kernel_args(&run, plain, ones, b, nb, 2);
    mlk_set_mle_negative_binomial_robust_kernel_args(&run, plain, ones, b, nb, 2);
    mlk_set_mle_fe_negative_binomial_hessian_cross_kernel_args(&run, plain, ones, b, nb, 2);
    /* These setters are called but not run, so this shows no more than that arguments were
       recorded. */
    CHECK(run.arg_count > 0);
    mlk_free_negbin2_buffers(nb);

    /* values 0, 1, 3: the map has 4 entries */
    const double levels[3] = {0, 1, 3};
    MLKOrderedChoiceBuffers_s *ob = mlk_create_ordered_choice_buffers(ctx, plain->row_blocks, levels, 3, 4, &status);
    CHECK(ob != NULL && ob->category_count == 3);
    /* Filled with 9, which is no category number, so an entry the library leaves untouched is
       noticed. */
    int map[4] = {9, 9, 9, 9};
    /* CL_TRUE makes the read blocking; map may be used as soon as the call returns. */
    clEnqueueReadBuffer(ctx->queue, ob->category_map, CL_TRUE, 0, sizeof map, map, 0, NULL, NULL);
    /* Levels map to their positions, so 3 becomes 2. The value 2 is not a level and must be
       negative. */
    CHECK(map[0] == 0 && map[1] == 1 && map[3] == 2 && map[2] < 0);
    mlk_set_mle_ordered_choice_prefix_kernel_args(&run, plain, ORDER, ob, b);
    CHECK(run.arg_count == 17);
    mlk_set_mle_ordered_choice_jacobian_nuisance_kernel_args(&run, plain, ones, b, ORDER, ob, 2);
    /* Down from 17: a setter replaces the list, so each count below is the argument total of the
       one before it. */
    CHECK(run.arg_count == 9);
    mlk_set_mle_ordered_choice_hessian_cross_kernel_args(&run, plain, ones, b, ob, ORDER, 2);
    CHECK(run.arg_count == 12);
    mlk_set_mle_ordered_choice_hessian_diagonal_nuisance_kernel_args(&run, plain, ones, b, ob, ORDER, 2);
    mlk_set_mle_ordered_choice_hessian_offdiagonal_nuisance_kernel_args(&run, plain, ones, b, ob, ORDER, 2);
    CHECK(run.arg_count == 11);
    mlk_set_mle_ordered_choice_robust_kernel_args(&run, plain, ones, b, ob, ORDER, 2);
    CHECK(run.arg_count == 13);
    mlk_set_mle_fe_ordered_choice_hessian_cross_kernel_args(&run, plain, ones, b, ob, ORDER, 2);
    CHECK(run.arg_count == 14);
    mlk_free_ordered_choice_buffers(ob);

    /* Two instruments for two regressors, so the model is just identified and its moments can be
       brought to zero. */
    int instruments[2] = {CONST, Z};
    MLKGMMBuffers_s *g = mlk_create_gmm_buffers(ctx, columns, 2, instruments, 2, 2, plain->row_blocks, &status);
    CHECK(g != NULL && g->instrument_count == 2);
    mlk_set_gmm_prefix_kernel_args(&run, plain, ones, g, YLIN);
    mlk_set_gmm_moment_kernel_args(&run, plain, ones, g);
    mlk_set_gmm_hessian_kernel_args(&run, plain, ones, g);
    mlk_set_gmm_covariance_kernel_args(&run, plain, ones, g, g->moment_covariance);
    mlk_set_gmm_robust_kernel_args(&run, plain, ones, g);
    mlk_set_gmm_cluster_pass1_kernel_args(&run, plain, ones, g, g->moments);
    mlk_set_gmm_cluster_pass2_kernel_args(&run, g, g->moments, 1);
    CHECK(run.arg_count > 0);
    MLKKernelRun_s fitted;
    memset(&fitted, 0, sizeof fitted);
    CHECK(mlk_fitted_kernel_run_init_gmm(&fitted, ctx, plain, g, g->fitted) == 0);
    /* the just-identified GMM iteration by hand: moments, derivatives, W = I */
    MLKIterationContext_s *ictx = mlk_iteration_ctx_init(ctx);
    /* Zeroed, since the setters append, and on the heap because the context's free function
       releases them. */
    ictx->prefix_runs = calloc(2, sizeof(MLKKernelRun_s));
    ictx->jacobian_runs = calloc(1, sizeof(MLKKernelRun_s));
    ictx->hessian_runs = calloc(1, sizeof(MLKKernelRun_s));
    /* The fitted run comes first, as the linear prefix after it needs the fitted values to form
       residuals. */
    ictx->prefix_runs[0] = fitted;
    ictx->prefix_runs[1].kernel = mlk_find_prefix_kernel(ctx, "linear");
    mlk_set_gmm_prefix_kernel_args(&ictx->prefix_runs[1], plain, ones, g, YLIN);
    mlk_set_kernel_dim1(&ictx->prefix_runs[1], (size_t)plain->row_blocks * 16);
    ictx->jacobian_runs[0].kernel = mlk_find_kernel(ctx, "mlk_compute_jacobian");
    mlk_set_gmm_moment_kernel_args(&ictx->jacobian_runs[0], plain, ones, g);
    mlk_set_kernel_dim1(&ictx->jacobian_runs[0], 2);
    ictx->hessian_runs[0].kernel = mlk_find_kernel(ctx, "mlk_compute_hessian_gmm_prefix");
    mlk_set_gmm_hessian_kernel_args(&ictx->hessian_runs[0], plain, ones, g);
    mlk_set_kernel_dim2(&ictx->hessian_runs[0], 2, 2);
    ictx->prefix_run_count = 2;
    ictx->jacobian_run_count = ictx->hessian_run_count = 1;
    /* Any positive definite weighting gives the same estimates in a just-identified model, so the
       identity will do. */
    const double identity[4] = {1, 0, 0, 1};
    /* Starts at -1 so that an objective left unwritten fails the check for at least 0. */
    double estimates[2], objective = -1;
    CHECK(mlk_iterate_gmm(ctx, ictx, g, NULL, estimates, &objective, 1, identity, NULL) == 0);
    CHECK(objective >= 0 && objective < 1e-12);
    double rss = 0;
    int64_t n = 0;
    double *variance = mlk_estimate_asymptotic_variance_gmm(ctx, "linear", plain, ones, g, 0x4, &rss, &n, &status);
    CHECK(variance != NULL && n == N);
    /* Rewrites variance in place; entry 3 is the slope's place on the 2 by 2 diagonal. */
    CHECK(mlk_estimate_robust_asymptotic_variance_gmm(ctx, variance, g, 1.0) == 0 && variance[3] > 0);
    free(variance);
    mlk_iteration_ctx_free(ictx);
    /* One effect per panel. The status is discarded, so this shows no more than that the call
       returns. */
    double effects[4];
    (void)mlk_compute_fixed_effects(ctx, panel, YLIN, g, effects);
    mlk_free_gmm_buffers(g);

    /* Cox: times 5, 3, 5, 1 in one stratum rank as 0, 2, 1, 3 */
    const double times[4] = {5, 3, 5, 1};
    MLKMatrixBuffer_s *tm = mlk_load_matrix(ctx, times, 4, 1, &status);
    MLKVectorBuffer_s *tw = mlk_load_ones_vector(ctx, 4, &status);
    MLKCoxBuffers_s *cox = mlk_create_cox_buffers(ctx, tm, tw, 0, NULL, NULL, 1, 0, &status);
    CHECK(cox != NULL && cox->rank_count == 4 && cox->stratum_count == 1);
    int rows[4];
    clEnqueueReadBuffer(ctx->queue, cox->rank_rows, CL_TRUE, 0, sizeof rows, rows, 0, NULL, NULL);
    /* Position is the rank and content is the row: latest time first, with the tied fives in row
       order. The rows at risk at a time are then those ranked down to it, ties included. */
    CHECK(rows[0] == 0 && rows[1] == 2 && rows[2] == 1 && rows[3] == 3);
    MLKCoxBuffers_s reload;
    memset(&reload, 0, sizeof reload);
    CHECK(mlk_load_cox_rank2row_buffers(ctx, tm, tw, &reload, 0, 0, NULL) == 0 && reload.rank_count == 4);
    /* This struct lives on the stack and was filled by the loader, so its five device buffers and
       the host array are released one by one. */
    clReleaseMemObject(reload.rank_rows);
    clReleaseMemObject(reload.rank_times);
    clReleaseMemObject(reload.rank_weights);
    clReleaseMemObject(reload.stratum_starts);
    clReleaseMemObject(reload.stratum_sizes);
    free(reload.stratum_values);
    mlk_set_mle_cox_censoring_kernel_args(&run, NULL, NULL, cox, NAN);
    CHECK(run.arg_count == 5);
    mlk_set_mle_cox_prefix_kernel_args(&run, b, cox);
    mlk_set_mle_cox_accumulate_prefix_kernel_args(&run, cox);
    CHECK(run.arg_count == 8);
    mlk_set_mle_cox_work_kernel_args(&run, tm, b, cox);
    CHECK(run.arg_count == 13);
    mlk_set_mle_cox_jacobian_kernel_args(&run, b, cox);
    mlk_set_mle_cox_hessian_kernel_args(&run, b, cox);
    CHECK(run.arg_count == 12);
    mlk_set_mle_cox_accumulate_hazards_kernel_args(&run, b, cox);
    mlk_set_mle_cox_log_likelihood_kernel_args(&run, b, cox);
    CHECK(run.arg_count == 5);
    mlk_free_cox_buffers(cox);
    MLKCoxBuffers_s *fe_cox = mlk_create_cox_buffers(ctx, panel, panel_ones, TIME, NULL, NULL, 2, 4, &status);
    /* Four panels but three free effects: adding a constant to all effects cancels out of the Cox
       likelihood, so one panel serves as the base. */
    CHECK(fe_cox != NULL && fe_cox->group_count == 4 && fe_cox->free_panel_count == 3);
    mlk_set_mle_fe_cox_censoring_kernel_args(&run, NULL, NULL, fe_cox, NAN);
    mlk_set_mle_fe_cox_prefix_kernel_args(&run, b, fe_cox);
    mlk_set_mle_fe_cox_accumulate_prefix_kernel_args(&run, fe_cox);
    mlk_set_mle_fe_cox_work_kernel_args(&run, panel, b, fe_cox);
    mlk_set_mle_fe_cox_jacobian_nuisance_kernel_args(&run, b, fe_cox);
    CHECK(run.arg_count == 14);
    mlk_set_mle_fe_cox_hessian_cross_kernel_args(&run, b, fe_cox);
    CHECK(run.arg_count == 14);
    mlk_set_mle_fe_cox_hessian_nuisance_kernel_args(&run, b, fe_cox);
    CHECK(run.arg_count == 12);
    mlk_free_cox_buffers(fe_cox);
    /* The Cox buffers built from these have been freed by now. */
    mlk_unload_vector(tw);
    mlk_unload_matrix(tm);
    mlk_free_mle_buffers(b);
}

/* A regression record of the type, with every input the fits may read. */
static MLKRegression_s *record(int type, int outcome, double *coef, double *se)
{
    /* Static, so the pointers given to the record stay valid after this function returns and until
       the fit has run. */
    static int columns[2] = {CONST, X}, cox_columns[1] = {X}, instruments[2] = {CONST, Z};
    static double levels[3] = {0, 1, 2}, cause_values[1] = {1};
    MLKRegression_s *reg = mlk_init_regression(ctx, type);
    CHECK(mlk_set_reg_data(reg, plain) == 0);
    CHECK(mlk_set_reg_frequency_weights(reg, ones) == 0);
    mlk_set_reg_dependent_column(reg, outcome);
    mlk_set_reg_constant_column(reg, CONST);
    /* The type numbers are the ones paired with fit functions in the table in fits(); 11 is Cox.
       It gets X alone, because a constant cancels out of its likelihood. */
    if (type == 11) {
        mlk_set_reg_independent_columns(reg, cox_columns, 1);
        mlk_set_reg_censoring(reg, censoring);
        mlk_set_reg_strata(reg, strata);
        mlk_set_reg_causes(reg, causes);
        /* Cause 1 is the one of interest; main gives censored rows cause 0. */
        mlk_set_reg_cause_values(reg, cause_values, 1);
    } else {
        mlk_set_reg_independent_columns(reg, columns, 2);
    }
    /* Weights of 1, and exposures of 1 below, satisfy the input these types take without changing
       the estimates. */
    if (type == 2 || type == 3)
        mlk_set_reg_analytic_weights(reg, ones);
    if (type == 8)
        mlk_set_reg_exposures(reg, ones);
    if (type == 4)
        mlk_set_reg_instrument_columns(reg, instruments, 2);
    if (type == 5 || type == 6 || type == 7)
        mlk_set_reg_dependent_value_of_interest(reg, 1);
    /* The three-category models: 0 is the value left out, to which the others are compared. */
    if (type >= 12 && type <= 14) {
        mlk_set_reg_dependent_values(reg, levels, 3);
        mlk_set_reg_omitted_dependent_value(reg, 0);
    }
    /* The caller's arrays, which must stay alive until the record has been run. */
    mlk_set_reg_out_coefficients(reg, coef);
    mlk_set_reg_out_standard_errors(reg, se);
    return reg;
}

/* Fits the types through the record, directly and by model name, then checks outputs that belong
   to certain families. The logit coefficients go out through logit_coef for iteration() to compare
   against. */
static void fits(double *logit_coef)
{
    double coef[8], se[8], variance[64], residuals[N * 3], predicted[N * 3], nuisance[4], nuisance_se[4];
    double rss = 0, tss = 0, ll = 0, per_cause_ll[1], per_choice_ll[3], objective = 0, times[64], hazard[64];
    double stratum_values[4];
    int64_t free_count = 0, n = 0, per_cause_n[1], per_choice_n[3], collinear[8], censored = 0, df[1];
    int time_counts[4], stratum_count = 0;
    double effects[12];

    /* every setter, on a logit run through the record */
    MLKRegression_s *reg = record(5, YBIN, coef, se);
    double constraints[2] = {NAN, NAN}, guesses[2] = {0, 0}, fe_guesses[4] = {0, 0, 0, 0};
    double weighting[4] = {1, 0, 0, 1};
    CHECK(mlk_set_reg_options(reg, 0) == 0);
    CHECK(mlk_set_reg_constraints(reg, constraints) == 0);
    CHECK(mlk_set_reg_coefficient_guesses(reg, guesses) == 0);
    CHECK(mlk_set_reg_fixed_effect_guesses(reg, fe_guesses) == 0);
    /* Two parameters and one test, which says 0 * constant + 1 * slope = 0. */
    MLKTestRestrictions_s *res = mlk_init_restrictions(2, 1);
    /* The restrictions borrow these arrays; they are static and not for the library to free. */
    static double slope_row[2] = {0, 1}, zero[1] = {0};
    res->matrices[0] = slope_row;
    res->vectors[0] = zero;
    res->row_counts[0] = 1;
    /* NAN fails the comparison with 0 below, so a statistic left unwritten does not pass. */
    double wald[1] = {NAN};
    CHECK(mlk_set_reg_restrictions(reg, res, wald, df) == 0);
    mlk_set_reg_out_variance_matrix(reg, variance);
    mlk_set_reg_out_free_parameter_count(reg, &free_count);
    mlk_set_reg_out_fixed_effects(reg, effects);
    mlk_set_reg_out_residuals(reg, residuals);
    mlk_set_reg_out_residual_sum_of_squares(reg, &rss);
    mlk_set_reg_out_total_sum_of_squares(reg, &tss);
    mlk_set_reg_out_observation_count(reg, &n);
    mlk_set_reg_out_per_choice_observation_count(reg, per_choice_n);
    mlk_set_reg_out_log_likelihood(reg, &ll);
    mlk_set_reg_out_predicted_values(reg, predicted);
    mlk_set_reg_out_multicollinear_sets(reg, collinear);
    CHECK(mlk_set_reg_weighting_matrix(reg, weighting) != 0); /* not a setter of this type */
    CHECK(mlk_run_regression(reg, NULL) == 0);
    CHECK(n == N && free_count == 2 && ll < 0 && df[0] == 1 && wald[0] > 0);
    /* For a single restriction the Wald statistic is the squared slope over its variance, which is
       entry 3 of the 2 by 2 matrix. */
    NEAR(wald[0], coef[1] * coef[1] / variance[3], 1e-9);
    /* the same test on the variance read back */
    double again[1] = {NAN};
    int64_t again_df[1] = {0};
    CHECK(mlk_wald_test(variance, 2, coef, constraints, res, again, again_df) == 0);
    NEAR(again[0], wald[0], 1e-12);
    /* Saved now because the fits below reuse coef. */
    logit_coef[0] = coef[0];
    logit_coef[1] = coef[1];
    mlk_free_regression(reg);
    mlk_free_restrictions(res);

    /* the fit functions reached directly agree with the record's dispatch */
    struct {
        int type, outcome;
        int (*fit)(MLKRegression_s *, double *);
    } direct[] = {{0, YLIN, mlk_fit_linear},           {1, TIME, mlk_fit_log_linear},
                  {2, YLIN, mlk_fit_weighted_linear},  {3, TIME, mlk_fit_weighted_log_linear},
                  {4, YLIN, mlk_instrument_linear},    {5, YBIN, mlk_fit_logit},
                  {6, YBIN, mlk_fit_probit},           {7, YBIN, mlk_fit_binary_linear},
                  {8, COUNT, mlk_fit_poisson},         {9, COUNT, mlk_fit_negative_binomial},
                  {10, COUNT, mlk_fit_geometric},      {11, TIME, mlk_fit_cox_proportional_hazards},
                  {12, ORDER, mlk_fit_multinomial_logit}, {13, ORDER, mlk_fit_ordered_logit},
                  {14, ORDER, mlk_fit_ordered_probit}};
    for (size_t i = 0; i < sizeof direct / sizeof direct[0]; i++) {
        double via_record[8], se_record[8];
        reg = record(direct[i].type, direct[i].outcome, via_record, se_record);
        /* The record is fitted twice: here through the dispatch, then by the function itself. */
        CHECK(mlk_run_regression(reg, NULL) == 0);
        /* Redirects the outputs, so that the second fit writes to arrays of its own and cannot be
           judged by the numbers of the first. */
        mlk_set_reg_out_coefficients(reg, coef);
        mlk_set_reg_out_standard_errors(reg, se);
        int status = direct[i].fit(reg, NULL);
        /* Prints the type, since a failed check in this loop shows the same line for each of them. */
        if (status)
            fprintf(stderr, "type %d: %d\n", direct[i].type, status);
        CHECK(status == 0);
        NEAR(coef[1], via_record[1], 1e-9);
        mlk_free_regression(reg);
    }
    /* and through the generic entry points by model name */
    struct {
        int type, outcome;
        const char *model;
        /* These functions serve several models and take the name as an extra argument. */
        int (*fit)(MLKRegression_s *, const char *, double *);
    } named[] = {{5, YBIN, "logit", mlk_fit_mle},
                 {0, YLIN, "linear", mlk_fit_linear_model},
                 {2, YLIN, "weighted_linear", mlk_fit_weighted_linear_model},
                 {13, ORDER, "ordered_logit", mlk_fit_ordered_choice}};
    for (size_t i = 0; i < sizeof named / sizeof named[0]; i++) {
        double via_record[8], se_record[8];
        reg = record(named[i].type, named[i].outcome, via_record, se_record);
        CHECK(mlk_run_regression(reg, NULL) == 0);
        mlk_set_reg_out_coefficients(reg, coef);
        CHECK(named[i].fit(reg, named[i].model, NULL) == 0);
        NEAR(coef[1], via_record[1], 1e-9);
        mlk_free_regression(reg);
    }

    /* the outputs of the other families */
    reg = record(11, TIME, coef, se);
    mlk_set_reg_out_per_cause_observation_count(reg, per_cause_n);
    mlk_set_reg_out_per_cause_log_likelihood(reg, per_cause_ll);
    CHECK(mlk_set_reg_out_hazard_function(reg, times, hazard) == 0);
    CHECK(mlk_set_reg_out_failure_time_stratum_counts(reg, time_counts) == 0);
    CHECK(mlk_set_reg_out_stratum_values(reg, stratum_values, &stratum_count) == 0);
    CHECK(mlk_set_reg_out_censored_count(reg, &censored) == 0);
    CHECK(mlk_set_reg_cancel_check(reg, NULL, NULL) == 0);
    CHECK(mlk_run_regression(reg, NULL) == 0);
    /* Rows 0, 5, 10 and 15 are censored, and the strata are the even and odd rows. */
    CHECK(censored == 4 && stratum_count == 2 && stratum_values[0] == 0 && stratum_values[1] == 1);
    /* The 20 rows less the 4 censored ones, which carry cause 0. */
    CHECK(per_cause_n[0] == 16);
    mlk_free_regression(reg);
    reg = record(13, ORDER, coef, se);
    mlk_set_reg_out_nuisance_coefficients(reg, nuisance);
    mlk_set_reg_out_nuisance_standard_errors(reg, nuisance_se);
    mlk_set_reg_out_per_choice_log_likelihood(reg, per_choice_ll);
    CHECK(mlk_run_regression(reg, NULL) == 0);
    /* Three categories have four boundaries. The outer two are infinite, and the first inner one
       is held at 0 because the model has a constant, which leaves one threshold to estimate. */
    CHECK(isinf(nuisance[0]) && nuisance[1] == 0 && nuisance[2] > 0 && isinf(nuisance[3]));
    mlk_free_regression(reg);
    reg = record(4, YLIN, coef, se);
    CHECK(mlk_set_reg_out_objective_function(reg, &objective) == 0);
    CHECK(mlk_run_regression(reg, NULL) == 0);
    CHECK(fabs(objective) < 1e-12); /* just identified */
    mlk_free_regression(reg);
}

/* Sets up the data, context and shared buffers, runs the tests, then takes everything down in
   reverse. Returns 1 if there is no context or a check failed, and 0 otherwise. */
int main(void)
{
    make_data();
    context_and_code();
    /* Nothing further can run without a context, so this failure ends the program; the others are
       just counted. */
    if (!ctx)
        return 1;
    int status = 0;
    plain = mlk_load_matrix(ctx, values, N, COLS, &status);
    panel = mlk_load_unbalanced_panel_matrix(ctx, values, N, COLS, panel_sizes, 4, 0, &status);
    ones = mlk_load_ones_vector(ctx, N, &status);
    panel_ones = mlk_load_unbalanced_panel_ones_vector(ctx, N, panel_sizes, 4, &status);
    int censored[N], stratum[N];
    double stratum_of[N], cause_of[N];
    for (int i = 0; i < N; i++) {
        /* Rows 0, 5, 10 and 15, the first row of each panel. */
        censored[i] = i % 5 == 0;
        stratum[i] = i % 2;
        /* A copy as doubles, the type the float vector loader takes. */
        stratum_of[i] = stratum[i];
        cause_of[i] = censored[i] ? 0 : 1;
    }
    censoring = mlk_load_integer_vector(ctx, censored, N, &status);
    strata = mlk_load_float_vector(ctx, stratum_of, N, &status);
    causes = mlk_load_float_vector(ctx, cause_of, N, &status);
    CHECK(status == 0 && plain && panel && ones && panel_ones && censoring && strata && causes);
    {
        /* The same matrix written in place on the device. */
        MLKMatrixBuffer_s *made = mlk_create_matrix(ctx, N, COLS, &status);
        /* Set by the mapping call: the distance between columns in doubles, at least N because of
           the padding. */
        long stride = 0;
        double *view = made ? mlk_map_matrix(ctx, made, &stride, &status) : NULL;
        CHECK(view != NULL && stride >= N);
        if (view) {
            /* Source and target step differently. With a stride of 32, row 3 of X moves from
               values[23] to view[35]. */
            for (int c = 0; c < COLS; c++)
                for (int r = 0; r < N; r++)
                    view[c * stride + r] = values[c * N + r];
            /* The device may count on the written values only after the unmap, and view must not
               be used from then on. */
            CHECK(mlk_unmap_matrix(ctx, made, view) == 0);
        }
        CHECK(made && made->rows == plain->rows && made->row_blocks == plain->row_blocks);
        mlk_unload_matrix(made);
    }

    /* NAN makes the comparisons in iteration() fail unless fits() has filled these in. */
    double logit_coef[2] = {NAN, NAN};
    kernel_lookup_and_runs();
    device_data();
    buffers_and_aggregates();
    fits(logit_coef);
    iteration(logit_coef);
    lapack_helpers();
    fixed_effects();
    family_buffers_and_setters();

    /* Buffers go before the context they were made in. */
    mlk_unload_vector(causes);
    mlk_unload_vector(strata);
    mlk_unload_vector(censoring);
    mlk_unload_vector(panel_ones);
    mlk_unload_vector(ones);
    mlk_unload_matrix(panel);
    mlk_unload_matrix(plain);
    mlk_release_kernels(ctx);
    /* Once the kernels are released a lookup must give NULL, not a stale kernel. The context
       itself has to be alive for this call. */
    CHECK(mlk_find_kernel(ctx, "mlk_compute_fitted") == NULL);
    mlk_context_free(ctx);
    /* The success text has no place for a number; C evaluates the extra argument and ignores it. */
    printf(failures ? "%d checks failed\n" : "every function of mlkern.h answered\n", failures);
    return failures ? 1 : 0;
}
