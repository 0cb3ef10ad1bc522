// Linear model with instruments by the generalised method of moments.
#include "mlk_internal.h"

#include <cblas.h>
#include <sys/time.h>

#include <numeric>

namespace {

// Lets callers pass null when they have no use for the status.
void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

// Widens the seconds to 64 bits before multiplying, so the product does not overflow where time_t
// is 32 bits. Two seconds and 500 microseconds give 2000500. This is wall-clock time, so a clock
// adjustment during a pass shows up in the measured duration.
int64_t now_microseconds()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

// Copies the bits of the integer into the double's storage without converting. A reader has to
// copy them back into an int64_t; read as a double, a stored 3 is not 3.0.
void store_long(double *slot, int64_t value) { memcpy(slot, &value, sizeof value); }

} // namespace

extern "C" {

// Allocates everything a fit with k parameters and L instruments needs, on the device and on the
// host. The result is all or nothing: a failure part way releases what was made and returns null.
// The body does not write status on success, so the caller should set it to zero beforehand.
MLKGMMBuffers_s *mlk_create_gmm_buffers(MLKContext_s *ctx, const int *columns, int64_t column_count,
                                        const int *instruments, int64_t instrument_count, int64_t parameter_count,
                                        int row_blocks, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKGMMBuffers_s * {
        const int64_t k = parameter_count, L = instrument_count;
        // Per-row buffers are sized in whole blocks of 16 rows: 3 blocks give 48 entries, padding
        // included.
        const size_t R = (size_t)row_blocks * 16;
        // The matrix sizes must fit an int because the dimensions are later passed to BLAS and the
        // kernels as int. The same test also rejects empty problems, and the status tells the two
        // cases apart.
        if (!mlk::fits_int(k * L) || !mlk::fits_int(L * L) || k <= 0 || L <= 0) {
            set_status(status, k <= 0 || L <= 0 ? CL_INVALID_VALUE : MLK_STATUS_TOO_LARGE);
            return nullptr;
        }
        auto *g = static_cast<MLKGMMBuffers_s *>(calloc(1, sizeof(MLKGMMBuffers_s)));
        if (!g) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        int st = 0;
        bool ok = true;
        // Once one allocation has failed, ok turns false and the later calls do nothing, so st
        // keeps the code of the first failure and the remaining slots stay null.
        auto fp_buf = [&](cl_mem &slot, size_t count) {
            if (ok) {
                slot = mlk::create_fp_buffer(ctx, count, &st);
                ok = slot != nullptr;
            }
        };
        auto int_buf = [&](cl_mem &slot, const int *values, size_t count) {
            if (ok) {
                slot = mlk::create_int_buffer_from(ctx, values, count, &st);
                ok = slot != nullptr;
            }
        };
        // Identity maps, {0, 1, 2} for k = 3: each coefficient and instrument sits at its own
        // position, as no constraint removes any here.
        std::vector<int> cpos((size_t)k), ipos((size_t)L);
        std::iota(cpos.begin(), cpos.end(), 0);
        std::iota(ipos.begin(), ipos.end(), 0);
        fp_buf(g->scores, R);
        fp_buf(g->weights, R);
        fp_buf(g->fitted, R);
        fp_buf(g->estimates, (size_t)k);
        fp_buf(g->moment_derivatives, (size_t)(L * k));
        int_buf(g->columns, columns, (size_t)column_count);
        fp_buf(g->moment_covariance, (size_t)(L * L));
        int_buf(g->instruments, instruments, (size_t)L);
        fp_buf(g->moments, (size_t)L);
        int_buf(g->coefficient_positions, cpos.data(), cpos.size());
        int_buf(g->instrument_positions, ipos.data(), ipos.size());
        g->parameter_count = k;
        g->column_count = column_count;
        g->instrument_count = L;
        g->estimate_count = k;
        g->host_inverse = static_cast<double *>(calloc((size_t)(k * k), sizeof(double)));
        g->host_weighted_derivatives = static_cast<double *>(calloc((size_t)(k * L), sizeof(double)));
        // The host allocations do not set st, so a zero st at this point means that calloc failed
        // and is reported as out of memory.
        if (!ok || !g->host_inverse || !g->host_weighted_derivatives) {
            mlk_free_gmm_buffers(g);
            set_status(status, st ? st : MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        return g;
    });
}

// Also used on a partly built set, where some slots are still null. A cl_mem field added to the
// struct has to be added to this list too, or it will leak.
void mlk_free_gmm_buffers(MLKGMMBuffers_s *g)
{
    if (!g)
        return;
    cl_mem *all[] = {&g->scores,  &g->weights,           &g->fitted,      &g->estimates,
                     &g->moment_derivatives, &g->columns, &g->moment_covariance, &g->instruments,
                     &g->moments, &g->coefficient_positions, &g->instrument_positions};
    for (cl_mem *slot : all)
        mlk::release(*slot);
    free(g->host_inverse);
    free(g->host_weighted_derivatives);
    free(g);
}

// Prepares the run that multiplies the chosen columns by the current estimates and writes to out.
// Its size is row_blocks, one item per block, unlike the prefix kernel after it, which gets one
// per row. The null binds the last argument, which this model does not use.
int mlk_fitted_kernel_run_init_gmm(MLKKernelRun_s *run, MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                   MLKGMMBuffers_s *g, cl_mem out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        run->kernel = mlk_find_kernel(ctx, "mlk_compute_fitted");
        if (!run->kernel)
            return MLK_STATUS_MISSING_KERNEL;
        mlk_reset_kernel_args(run);
        mlk_set_kernel_arg_mem(run, matrix->data);
        mlk_set_kernel_arg_mem(run, g->columns);
        mlk_set_kernel_arg_int(run, (int)g->column_count);
        mlk_set_kernel_arg_mem(run, g->estimates);
        mlk_set_kernel_arg_mem(run, out);
        mlk_set_kernel_arg_mem(run, nullptr);
        mlk_set_kernel_dim1(run, (size_t)matrix->row_blocks);
        return 0;
    });
}

// Reads the fitted values and fills the per-row scores and weights, so it must run after the
// fitted run. The frequency weights are not used at this stage; they are bound later, where rows
// are summed.
void mlk_set_gmm_prefix_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                    const MLKVectorBuffer_s *fweights, MLKGMMBuffers_s *g, int outcome_column)
{
    (void)fweights;
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_int(run, outcome_column);
    mlk_set_kernel_arg_mem(run, g->fitted);
    mlk_set_kernel_arg_mem(run, g->scores);
    mlk_set_kernel_arg_mem(run, g->weights);
}

// Sums the scores against each instrument into the L moments. The work size set by the caller is
// L, one item per instrument.
void mlk_set_gmm_moment_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                    const MLKVectorBuffer_s *fweights, MLKGMMBuffers_s *g)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, g->instruments);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, g->instrument_positions);
    mlk_set_kernel_arg_mem(run, g->scores);
    mlk_set_kernel_arg_mem(run, g->moments);
}

// Produces the derivatives of the L moments with respect to the k coefficients. Unlike the other
// setters, the instruments come last, after the output buffer, because the regressors take the
// usual column position.
void mlk_set_gmm_hessian_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                     const MLKVectorBuffer_s *fweights, MLKGMMBuffers_s *g)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, g->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, g->coefficient_positions);
    mlk_set_kernel_arg_mem(run, g->instrument_positions);
    mlk_set_kernel_arg_mem(run, g->weights);
    mlk_set_kernel_arg_mem(run, g->moment_derivatives);
    mlk_set_kernel_arg_mem(run, g->instruments);
}

// Cross products of the instruments alone: no scores are bound, so it can run before any estimate
// exists. The result goes to out, not to moment_covariance, since it serves to build the weighting
// matrix.
void mlk_set_gmm_covariance_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                        const MLKVectorBuffer_s *fweights, MLKGMMBuffers_s *g, cl_mem out)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, g->instruments);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, g->instrument_positions);
    mlk_set_kernel_arg_mem(run, out);
}

// Like the covariance setter but with the scores added, and writing to moment_covariance, where
// mlk_estimate_robust_asymptotic_variance_gmm reads it. The scores must be those of the final
// estimates.
void mlk_set_gmm_robust_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                    const MLKVectorBuffer_s *fweights, MLKGMMBuffers_s *g)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, g->instruments);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, g->instrument_positions);
    mlk_set_kernel_arg_int(run, (int)g->instrument_count);
    mlk_set_kernel_arg_mem(run, g->scores);
    mlk_set_kernel_arg_mem(run, g->moment_covariance);
}

// First of two passes: sums the scored instruments within each panel into out, which must hold
// panel_count * instrument_count values. Here the row count is passed as row_blocks * 16, not as
// blocks.
void mlk_set_gmm_cluster_pass1_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                           const MLKVectorBuffer_s *fweights, MLKGMMBuffers_s *g, cl_mem out)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, fweights->mem);
    mlk_set_kernel_arg_mem(run, g->instruments);
    mlk_set_kernel_arg_int(run, matrix->row_blocks * 16);
    mlk_set_kernel_arg_mem(run, g->instrument_positions);
    mlk_set_kernel_arg_mem(run, matrix->panel_sizes);
    mlk_set_kernel_arg_mem(run, matrix->panel_offsets);
    mlk_set_kernel_arg_int(run, matrix->panel_count);
    mlk_set_kernel_arg_mem(run, g->scores);
    mlk_set_kernel_arg_mem(run, out);
}

// Second pass: combines the panel sums from the first into the L x L moment_covariance, so that
// clustered and robust variances share the same final step.
void mlk_set_gmm_cluster_pass2_kernel_args(MLKKernelRun_s *run, MLKGMMBuffers_s *g, cl_mem in, int panel_count)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, in);
    mlk_set_kernel_arg_int(run, panel_count);
    mlk_set_kernel_arg_mem(run, g->moment_covariance);
}

// Newton iteration on the objective m^T W m. Each pass computes g = D W m and the step s = (D W
// D^T)^-1 g, then subtracts s from the estimates. It leaves D W and the inverse in the host arrays
// of g for the variance functions, which must therefore run afterwards. Running out of
// max_iterations is not reported as an error.
int mlk_iterate_gmm(MLKContext_s *ctx, MLKIterationContext_s *ictx, MLKGMMBuffers_s *g, const double *guesses,
                    double *estimates_out, double *objective, int linear, const double *W, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        const int k = (int)g->parameter_count, L = (int)g->instrument_count;
        std::vector<double> own;
        // The iteration works directly in the caller's array when there is one, so after a failure
        // that array holds the last values reached rather than its former content.
        double *beta = estimates_out;
        if (!beta) {
            own.assign((size_t)k, 0.0);
            beta = own.data();
        }
        // A NaN guess counts as no guess, and that coefficient starts at zero.
        for (int j = 0; j < k; j++)
            beta[j] = (guesses && !std::isnan(guesses[j])) ? guesses[j] : 0.0;
        // diagnostics needs at least 121 doubles: 0 to 39 hold the time of each pass, 40 to 79 the
        // absolute change, 80 to 119 the relative one, and 120 the number of passes. Times and
        // count are stored as integer bits. Zeroing the count first keeps it meaningful if the
        // first pass fails.
        if (diagnostics)
            store_long(&diagnostics[120], 0);
        std::vector<double> D((size_t)k * L), m((size_t)L), Cm((size_t)k), s((size_t)k), work;
        std::vector<int> pivots((size_t)k);
        work.resize((size_t)mlk_optimal_iwork_dim(k));
        double *C = g->host_weighted_derivatives, *A = g->host_inverse;
        double d_prev = 0;
        int i = 0;
        int st = 0;
        while (i < ictx->max_iterations) {
            int64_t started = diagnostics ? now_microseconds() : 0;
            // The estimates have to be on the device before the prefix runs, because fitted
            // values, scores and moments all derive from them.
            st = mlk_write_fp_buffer(ctx, g->estimates, (size_t)k, beta);
            if (!st)
                st = mlk_run_kernels(ctx, ictx->prefix_runs, (long)ictx->prefix_run_count);
            if (st)
                return st;
            // In a linear model the derivatives do not depend on the estimates, so D, C and the
            // inverse from the first pass are reused and later passes only recompute the moments.
            if (!(linear && i > 0)) {
                st = mlk_run_kernels(ctx, ictx->hessian_runs, (long)ictx->hessian_run_count);
                if (!st)
                    st = mlk_read_fp_buffer(ctx, g->moment_derivatives, 0, D.size(), D.data());
                if (st)
                    return st;
                // C = D W (k x L), A = C D^T (k x k), then A^-1
                cblas_dsymm(CblasColMajor, CblasRight, CblasUpper, k, L, 1.0, W, L, D.data(), k, 0.0, C, k);
                cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, k, k, L, 1.0, C, k, D.data(), k, 0.0, A, k);
                // An inverse exists only if there are at least as many instruments as
                // coefficients: with k = 3 and L = 2 the 3 x 3 matrix has rank 2 at most. The code
                // returned by the inversion is added to the base status so that the caller can
                // tell the failures apart.
                int inv = mlk_invert_matrix(A, k, pivots.data(), work.data(), (int)work.size());
                if (inv)
                    return MLK_STATUS_INVERSION_FAILED + inv;
            }
            st = mlk_run_kernels(ctx, ictx->jacobian_runs, (long)ictx->jacobian_run_count);
            if (!st)
                st = mlk_read_fp_buffer(ctx, g->moments, 0, (size_t)L, m.data());
            if (st)
                return st;
            cblas_dgemv(CblasColMajor, CblasNoTrans, k, L, 1.0, C, k, m.data(), 1, 0.0, Cm.data(), 1);
            cblas_dgemv(CblasColMajor, CblasNoTrans, k, k, 1.0, A, k, Cm.data(), 1, 0.0, s.data(), 1);
            for (int j = 0; j < k; j++)
                beta[j] -= s[j];
            // d is g^T (D W D^T)^-1 g, which goes to zero as the step does. The first pass
            // compares it with zero, later ones with the pass before. The relative measure is the
            // step's length over that of the new estimates: moving from 0 to 2 gives 1. All-zero
            // estimates give 0 instead of a division by zero.
            double d = cblas_ddot(k, Cm.data(), 1, s.data(), 1);
            double a = std::fabs(d - d_prev);
            double norm = cblas_dnrm2(k, beta, 1);
            double r = norm > 0 ? cblas_dnrm2(k, s.data(), 1) / norm : 0.0;
            d_prev = d;
            // Tested before the convergence check, as comparisons with NaN are false and the loop
            // would otherwise run on to its limit.
            if (std::isnan(d) || std::isnan(norm))
                return MLK_STATUS_NAN_STEP;
            // Only the first 40 passes have slots; later ones are still counted in slot 120.
            if (diagnostics && i < 40) {
                store_long(&diagnostics[i], now_microseconds() - started);
                diagnostics[40 + i] = a;
                diagnostics[80 + i] = r;
            }
            i++;
            if (diagnostics)
                store_long(&diagnostics[120], i);
            // Either tolerance is enough to stop. A linear model reaches its solution in the first
            // pass, and the second finds a step near zero and ends the loop.
            if (a <= ictx->tolerance_abs || r <= ictx->tolerance_rel)
                break;
        }
        // Uses the moments read in the last pass. They are plain sums as they come from the
        // kernel; mlk_instrument_linear does the scaling by the number of observations.
        if (objective) {
            std::vector<double> Wm((size_t)L);
            cblas_dsymv(CblasColMajor, CblasUpper, L, 1.0, W, L, m.data(), 1, 0.0, Wm.data(), 1);
            *objective = cblas_ddot(L, m.data(), 1, Wm.data(), 1);
        }
        // the per-row residuals follow the estimates returned
        st = mlk_write_fp_buffer(ctx, g->estimates, (size_t)k, beta);
        if (!st)
            st = mlk_run_kernels(ctx, ictx->prefix_runs, (long)ictx->prefix_run_count);
        return st;
    });
}

// Sandwich variance: the middle matrix S comes from moment_covariance, which the robust kernel or
// the second cluster pass must have filled, and the outer matrix from the host arrays left by
// mlk_iterate_gmm. The result is k x k and overwrites variance. On a failed read, variance is not
// touched.
int mlk_estimate_robust_asymptotic_variance_gmm(MLKContext_s *ctx, double *variance, MLKGMMBuffers_s *g, double scale)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        const int k = (int)g->parameter_count, L = (int)g->instrument_count;
        std::vector<double> S((size_t)L * L), Amat((size_t)k * L), T((size_t)k * L);
        int st = mlk_read_fp_buffer(ctx, g->moment_covariance, 0, S.size(), S.data());
        if (st)
            return st;
        // Scaling S scales the whole variance alike, as S enters the product once.
        if (scale != 1)
            for (double &v : S)
                v *= scale;
        // A = host_inverse x host_weighted_derivatives (k x L); V = A S A^T
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, k, L, k, 1.0, g->host_inverse, k,
                    g->host_weighted_derivatives, k, 0.0, Amat.data(), k);
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, k, L, L, 1.0, Amat.data(), k, S.data(), L, 0.0, T.data(),
                    k);
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, k, k, L, 1.0, T.data(), k, Amat.data(), k, 0.0, variance, k);
        return 0;
    });
}

// Chooses between clustered, robust and classical variance. The caller owns the returned k x k
// array and releases it with free. An error after the allocation still returns the array, so a
// non-null result does not mean success: status has to be checked as well.
double *mlk_estimate_asymptotic_variance_gmm(MLKContext_s *ctx, const char *model, const MLKMatrixBuffer_s *matrix,
                                             const MLKVectorBuffer_s *fweights, MLKGMMBuffers_s *g,
                                             uint32_t options, double *rss, int64_t *observations, int *status)
{
    return mlk::guard_pointer(status, [&]() -> double * {
        const int64_t k = g->parameter_count, L = g->instrument_count;
        auto *V = static_cast<double *>(calloc((size_t)(k * k), sizeof(double)));
        if (!V) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        // NaN marks the sum of squares as not computed; only the classical branch for the linear
        // models replaces it.
        if (rss)
            *rss = mlk::kNaN;
        int st = 0;
        double N = mlk_compute_fweight_sum(ctx, fweights, &st);
        if (st) {
            set_status(status, st);
            return V;
        }
        // The count is the sum of the frequency weights, so a row with weight 3 counts as three
        // observations.
        if (observations)
            *observations = (int64_t)N;
        const int P = matrix->panel_count;
        // Clustering needs panels in the matrix. Without them the options fall through to the
        // robust branch if that flag is set, and otherwise to the classical one. The small-sample
        // factor is P / (P - 1), so 11 panels give 1.1.
        if ((options & MLK_OPTION_CLUSTER) && P > 0) {
            double scale = (options & MLK_OPTION_CLUSTER_SMALL_SAMPLE) ? (double)P / (P - 1) : 1.0;
            MLKKernelRun_s pass[2] = {};
            pass[0].kernel = mlk_find_kernel(ctx, "mlk_compute_gmm_cluster_pass1");
            pass[1].kernel = mlk_find_cluster_pass2_kernel(ctx);
            if (!pass[0].kernel || !pass[1].kernel) {
                set_status(status, MLK_STATUS_MISSING_KERNEL);
                return V;
            }
            cl_mem sums = mlk::create_fp_buffer(ctx, (size_t)(P * L), &st);
            if (!sums) {
                set_status(status, st);
                return V;
            }
            mlk_set_gmm_cluster_pass1_kernel_args(&pass[0], matrix, fweights, g, sums);
            mlk_set_kernel_dim1(&pass[0], (size_t)L);
            mlk_set_gmm_cluster_pass2_kernel_args(&pass[1], g, sums, P);
            mlk_set_kernel_dim2(&pass[1], (size_t)L, (size_t)L);
            st = mlk_run_kernels(ctx, pass, 2);
            if (!st)
                st = mlk_estimate_robust_asymptotic_variance_gmm(ctx, V, g, scale);
            // The panel sums are released whether or not the runs succeeded, since the status is
            // only stored at the end.
            clReleaseMemObject(sums);
        } else if (options & MLK_OPTION_ROBUST) {
            MLKKernelRun_s run{};
            run.kernel = mlk_find_kernel(ctx, "mlk_compute_opg_robust");
            if (!run.kernel) {
                set_status(status, MLK_STATUS_MISSING_KERNEL);
                return V;
            }
            mlk_set_gmm_robust_kernel_args(&run, matrix, fweights, g);
            mlk_set_kernel_dim2(&run, (size_t)L, (size_t)L);
            st = mlk::run_one(ctx, &run);
            if (!st)
                st = mlk_estimate_robust_asymptotic_variance_gmm(ctx, V, g, 1.0);
        } else {
            double RSS = mlk_compute_buffer_sum_of_squares(ctx, g->scores, fweights, &st);
            if (!st && (mlk::model_is(model, "linear") || mlk::model_is(model, "weighted_linear"))) {
                if (rss)
                    *rss = RSS;
                // Reuses the inverse from the iteration, which is why the classical case needs no
                // further matrix kernel.
                for (int64_t i = 0; i < k * k; i++)
                    V[i] = g->host_inverse[i] * RSS;
            }
        }
        set_status(status, st);
        return V;
    });
}

// Derives one effect per panel from the panel means and the final estimates, so it belongs after
// the iteration. out must have room for panel_count values. A matrix without panel means is
// refused with a status.
int mlk_compute_fixed_effects(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, int column, MLKGMMBuffers_s *g,
                              double *out)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        MLKKernelRun_s run{};
        run.kernel = mlk_find_kernel(ctx, "mlk_compute_fixed_effects");
        if (!run.kernel)
            return MLK_STATUS_MISSING_KERNEL;
        if (!matrix->panel_means || matrix->panel_count <= 0)
            return CL_INVALID_MEM_OBJECT;
        int st = 0;
        // Sized by the context's fp_size and not by sizeof(double), because the device's
        // floating-point width is a property of the context.
        cl_mem result = mlk::create_buffer(ctx, CL_MEM_WRITE_ONLY, (size_t)matrix->panel_count * ctx->fp_size, nullptr, &st);
        if (!result)
            return st;
        mlk_set_kernel_arg_mem(&run, matrix->panel_means);
        mlk_set_kernel_arg_int(&run, column);
        mlk_set_kernel_arg_mem(&run, g->columns);
        mlk_set_kernel_arg_int(&run, (int)g->column_count);
        mlk_set_kernel_arg_mem(&run, g->estimates);
        mlk_set_kernel_arg_mem(&run, result);
        mlk_set_kernel_dim1(&run, (size_t)matrix->panel_count);
        st = mlk::run_one(ctx, &run);
        if (!st)
            st = mlk_read_fp_buffer(ctx, result, 0, (size_t)matrix->panel_count, out);
        clReleaseMemObject(result);
        return st;
    });
}

// Runs the whole fit: buffers, kernel runs, weighting matrix, iteration, then the requested
// outputs. Outputs with a null pointer are skipped. They are written as they become ready, so a
// late failure, such as in the Wald test, can leave earlier ones already filled.
int mlk_instrument_linear(MLKRegression_s *reg, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        MLKContext_s *ctx = reg->context;
        const MLKMatrixBuffer_s *X = reg->data;
        const MLKVectorBuffer_s *fw = reg->frequency_weights;
        const int64_t k = reg->independent_column_count > 0 ? reg->independent_column_count : 0;
        const int64_t L = reg->instrument_column_count;
        // The frequency weights are required, since the moment and derivative kernels bind them
        // without testing for null.
        if (!X || !fw || reg->dependent_column < 0 || k <= 0 || L <= 0 || !reg->instrument_columns)
            return CL_INVALID_VALUE;
        int st = 0;
        MLKGMMBuffers_s *g = mlk_create_gmm_buffers(ctx, reg->independent_columns, k, reg->instrument_columns, L, k,
                                                    X->row_blocks, &st);
        if (!g)
            return st;
        MLKIterationContext_s *ictx = mlk_iteration_ctx_init(ctx);
        double *variance = nullptr;
        std::vector<double> W, coefficients((size_t)k, 0.0);
        // Every return after the buffers exist goes through this, and it hands its argument back
        // so that cleaning up and returning fit in one statement. variance stays null until it is
        // computed, which free accepts.
        auto cleanup = [&](int status) {
            free(variance);
            mlk_iteration_ctx_free(ictx);
            mlk_free_gmm_buffers(g);
            return status;
        };
        if (!ictx)
            return cleanup(MLK_STATUS_OUT_OF_MEMORY);
        cl_kernel prefix = mlk_find_kernel(ctx, "mlk_prefix_linear");
        cl_kernel moments = mlk_find_kernel(ctx, "mlk_compute_jacobian");
        cl_kernel derivatives = mlk_find_kernel(ctx, "mlk_compute_hessian_gmm_prefix");
        if (!prefix || !moments || !derivatives)
            return cleanup(MLK_STATUS_MISSING_KERNEL);
        ictx->prefix_runs = static_cast<MLKKernelRun_s *>(calloc(2, sizeof(MLKKernelRun_s)));
        ictx->jacobian_runs = static_cast<MLKKernelRun_s *>(calloc(1, sizeof(MLKKernelRun_s)));
        ictx->hessian_runs = static_cast<MLKKernelRun_s *>(calloc(1, sizeof(MLKKernelRun_s)));
        if (!ictx->prefix_runs || !ictx->jacobian_runs || !ictx->hessian_runs)
            return cleanup(MLK_STATUS_OUT_OF_MEMORY);
        // Fitted values first, then the prefix that reads them; the iteration runs the array in
        // this order.
        ictx->prefix_run_count = 2;
        st = mlk_fitted_kernel_run_init_gmm(&ictx->prefix_runs[0], ctx, X, g, g->fitted);
        if (st)
            return cleanup(st);
        ictx->prefix_runs[1].kernel = prefix;
        mlk_set_gmm_prefix_kernel_args(&ictx->prefix_runs[1], X, fw, g, reg->dependent_column);
        mlk_set_kernel_dim1(&ictx->prefix_runs[1], (size_t)X->row_blocks * 16);
        ictx->jacobian_run_count = 1;
        ictx->jacobian_runs[0].kernel = moments;
        mlk_set_gmm_moment_kernel_args(&ictx->jacobian_runs[0], X, fw, g);
        mlk_set_kernel_dim1(&ictx->jacobian_runs[0], (size_t)L);
        ictx->hessian_run_count = 1;
        ictx->hessian_runs[0].kernel = derivatives;
        mlk_set_gmm_hessian_kernel_args(&ictx->hessian_runs[0], X, fw, g);
        mlk_set_kernel_dim2(&ictx->hessian_runs[0], (size_t)k, (size_t)L);

        // A supplied matrix is L x L, and only its upper triangle is used by the iteration. It is
        // copied, so the caller's array is not changed.
        if (reg->weighting_matrix) {
            W.assign(reg->weighting_matrix, reg->weighting_matrix + L * L);
        } else {
            // the inverse of the instruments' mean cross products: two-stage least squares
            MLKKernelRun_s run{};
            run.kernel = mlk_find_kernel(ctx, "mlk_compute_covariance");
            if (!run.kernel)
                return cleanup(MLK_STATUS_MISSING_KERNEL);
            cl_mem out = mlk::create_fp_buffer(ctx, (size_t)(L * L), &st);
            if (!out)
                return cleanup(st);
            mlk_set_gmm_covariance_kernel_args(&run, X, fw, g, out);
            mlk_set_kernel_dim2(&run, (size_t)L, (size_t)L);
            W.assign((size_t)(L * L), 0.0);
            st = mlk::run_one(ctx, &run);
            if (!st)
                st = mlk_read_fp_buffer(ctx, out, 0, W.size(), W.data());
            clReleaseMemObject(out);
            if (st)
                return cleanup(st);
            std::vector<int> pivots((size_t)L);
            std::vector<double> work((size_t)mlk_optimal_iwork_dim((int)L));
            // Fails when the instruments are linearly dependent, for example when the same column
            // is listed twice, because their cross products then have no inverse.
            int inv = mlk_invert_matrix(W.data(), (int)L, pivots.data(), work.data(), (int)work.size());
            if (inv)
                return cleanup(MLK_STATUS_INVERSION_FAILED + inv);
        }
        double *estimates = reg->out_coefficients ? reg->out_coefficients : coefficients.data();
        // The 1 marks the model as linear, so the derivatives are computed just once. A local
        // array takes the estimates if the caller wants none, because the Wald test still needs
        // them.
        st = mlk_iterate_gmm(ctx, ictx, g, reg->coefficient_guesses, estimates, reg->out_objective_function, 1, W.data(),
                             diagnostics);
        if (st)
            return cleanup(st);
        if (reg->out_residuals) {
            // In this model the scores are the per-row residuals, and the iteration has already
            // refreshed them for the final estimates.
            st = mlk_read_data_buffer(ctx, X, g->scores, 0, reg->out_residuals);
            if (st)
                return cleanup(st);
        }
        double rss = mlk::kNaN;
        int64_t n = 0;
        variance = mlk_estimate_asymptotic_variance_gmm(ctx, "linear", X, fw, g, reg->options, &rss, &n, &st);
        if (!variance || st)
            return cleanup(st ? st : MLK_STATUS_OUT_OF_MEMORY);
        // Dividing by N squared turns the objective on summed moments into one on mean moments, as
        // the moments enter it twice: 50 with N = 10 becomes 0.5. It has to wait until the
        // variance call has supplied n.
        const double N = (double)n;
        if (reg->out_objective_function)
            *reg->out_objective_function /= N * N;
        if (reg->out_standard_errors) {
            // With N = 100 and k = 4 the small-sample factor is 100 / 96, about 1.042. The
            // variances are on the diagonal at j * k + j, so for k = 3 they are entries 0, 4 and
            // 8.
            double f = (reg->options & MLK_OPTION_SMALL_SAMPLE) ? N / (N - (double)k) : 1.0;
            for (int64_t j = 0; j < k; j++)
                reg->out_standard_errors[j] = std::sqrt(variance[j * k + j] * f);
        }
        // Stays NaN when a robust or clustered variance was used, because those branches do not
        // compute it.
        if (reg->out_residual_sum_of_squares)
            *reg->out_residual_sum_of_squares = rss;
        // The panel means are tested here so that data without them skips this output instead of
        // ending the fit with the status mlk_compute_fixed_effects would return.
        if (reg->out_fixed_effects && X->panel_means) {
            st = mlk_compute_fixed_effects(ctx, X, reg->dependent_column, g, reg->out_fixed_effects);
            if (st)
                return cleanup(st);
        }
        if (reg->restrictions && reg->restrictions->set_count > 0 && reg->out_wald_statistics) {
            st = mlk_wald_test(variance, k, estimates, nullptr, reg->restrictions, reg->out_wald_statistics,
                               reg->out_wald_degrees_of_freedom);
            if (st)
                return cleanup(st);
        }
        if (reg->out_observation_count)
            *reg->out_observation_count = n;
        return cleanup(0);
    });
}

} // extern "C"
