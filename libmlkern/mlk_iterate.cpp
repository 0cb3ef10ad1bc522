// The Newton iteration, the log-likelihood context and the LAPACK helpers.
#include "mlk_internal.h"

#include <cblas.h>
#include <lapacke.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

// Wall-clock time in microseconds since the Unix epoch. Only the difference of two readings is
// used, as the duration of an iteration.
int64_t now_microseconds()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The cast comes before the multiplication, so the product is formed in 64 bits even where
    // tv_sec is a narrower type.
    return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

// Puts the bytes of an integer into a slot of a double array, so that counts and times can share
// the diagnostics array with real numbers. A reader has to copy the eight bytes back into an
// int64_t; read as a double, the slot gives an unrelated value.
void store_long(double *slot, int64_t value) { memcpy(slot, &value, sizeof value); }

// Calls the callbacks in list order and stops at the first nonzero status, which becomes the
// result; the callbacks after it do not run. With a count of 0 the list is not touched, so it may
// be null.
int run_callbacks(MLKContext_s *ctx, MLKIterationCallback_s *list, int64_t count, MLKMLEBuffers_s *buffers)
{
    for (int64_t i = 0; i < count; i++) {
        int st = list[i].function(ctx, buffers, list[i].data);
        if (st)
            return st;
    }
    return 0;
}

// The Hessian scaled to unit diagonal, D H D with D = diag(1 / sqrt |h_ii|).
// Its eigenvalues do not change when a regressor changes its unit, so the
// collinearity verdict on them is the same in cents as in dollars; the
// eigenvectors are those of the scaled coefficients, whose zero pattern (the
// sets named) is that of the coefficients. A zero diagonal stays unscaled:
// its row is zero and its eigenvalue 0.
void unit_diagonal(const double *H, int64_t kf, std::vector<double> &S)
{
    // The scale factors come from absolute values, so the diagonal keeps its sign: -4 gets the
    // factor 1/2 and becomes -1. An infinite or NaN diagonal entry gets the factor 1, as a zero
    // does, and so stays visible to the eigenvalue routine.
    std::vector<double> d((size_t)kf);
    for (int64_t i = 0; i < kf; i++) {
        double h = std::fabs(H[i * kf + i]);
        d[i] = h > 0 && std::isfinite(h) ? 1 / std::sqrt(h) : 1.0;
    }
    S.resize((size_t)(kf * kf));
    // For H = [[-4, 2], [2, -9]] the factors are 1/2 and 1/3, and S = [[-1, 1/3], [1/3, -1]].
    for (int64_t j = 0; j < kf; j++)
        for (int64_t i = 0; i < kf; i++)
            S[j * kf + i] = H[j * kf + i] * d[i] * d[j];
}

} // namespace

namespace mlk {

// Numbers the collinear sets of the coefficients from the null-space vectors
// of the Hessian (kf x d, one vector per column). Vectors of one null space
// are an arbitrary basis, so they are first brought to reduced row echelon
// form: each row then names one dependency among few coefficients. Rows that
// share a coefficient belong to one set; sets are numbered from 1 in the
// order of their first coefficient.
void number_collinear_sets(const std::vector<double> &null_vectors, int64_t kf, int64_t d,
                           std::vector<int64_t> &set_of_free)
{
    // rows of the d x kf matrix N^T
    std::vector<std::vector<double>> rows((size_t)d, std::vector<double>((size_t)kf));
    // Vector j occupies kf consecutive entries from j * kf, so each column of the input becomes
    // one row here.
    for (int64_t j = 0; j < d; j++)
        for (int64_t i = 0; i < kf; i++)
            rows[j][i] = null_vectors[j * kf + i];
    // Gauss-Jordan elimination: r is the next row to receive a pivot and lead the column being
    // tried. A column without a pivot moves only lead, so r counts the pivots found. For the rows
    // (1,1,0,0) and (1,1,1,1), column 0 turns the second row into (0,0,1,1), column 1 has no pivot
    // and column 2 gives the second one. The sets come out as 1, 1, 2, 2.
    int64_t lead = 0;
    for (int64_t r = 0; r < d && lead < kf; lead++) {
        // The largest remaining entry of the column becomes the pivot, which keeps the division
        // below from magnifying rounding errors.
        int64_t best = r;
        for (int64_t q = r + 1; q < d; q++)
            if (std::fabs(rows[q][lead]) > std::fabs(rows[best][lead]))
                best = q;
        // An entry this small is taken for rounding residue. As a pivot it would be blown up to 1
        // and tie unrelated coefficients together. The bound is absolute, which suits the
        // unit-length eigenvectors that mlk_iterate_mle passes in.
        if (std::fabs(rows[best][lead]) < 1e-9)
            continue;
        std::swap(rows[r], rows[best]);
        double pivot = rows[r][lead];
        for (double &v : rows[r])
            v /= pivot;
        // The column is cleared above the pivot as well as below it. Clearing only below would
        // leave earlier rows mixed with later ones, and separate dependencies would then merge
        // into one set.
        for (int64_t q = 0; q < d; q++)
            if (q != r) {
                // The factor must be a copy, because the inner loop changes rows[q][lead] itself
                // when i reaches lead.
                double f = rows[q][lead];
                if (f != 0)
                    for (int64_t i = 0; i < kf; i++)
                        rows[q][i] -= f * rows[r][i];
            }
        r++;
    }
    // A union-find forest over the free coefficients: each one starts as its own root, and
    // coefficients with the same root belong to the same set.
    std::vector<int64_t> parent((size_t)kf);
    std::iota(parent.begin(), parent.end(), 0);
    // Returns the root of x. On the way each visited node is pointed at its grandparent, which
    // shortens the path for later calls.
    auto find = [&](int64_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    std::vector<bool> member((size_t)kf, false);
    for (const auto &row : rows) {
        // Entries are judged against the largest one in their row, so what the elimination leaves
        // behind in place of an exact zero does not count as membership.
        double scale = 0;
        for (double v : row)
            scale = std::max(scale, std::fabs(v));
        if (scale == 0)
            continue;
        // The first coefficient in the row acts as anchor and the others are joined to its root.
        // If a coefficient already belongs to the set of an earlier row, this step merges the two
        // sets.
        int64_t first = -1;
        for (int64_t i = 0; i < kf; i++)
            if (std::fabs(row[i]) > 1e-6 * scale) {
                member[i] = true;
                if (first < 0)
                    first = i;
                else
                    parent[find(i)] = find(first);
            }
    }
    // Indexed by root, with 0 meaning that the set has no number yet. The loop goes up through the
    // coefficients, so a set gets its number when its lowest member is met.
    std::vector<int64_t> number((size_t)kf, 0);
    int64_t next = 0;
    // Coefficients outside every dependency keep the 0 set here.
    set_of_free.assign((size_t)kf, 0);
    for (int64_t i = 0; i < kf; i++)
        if (member[i]) {
            int64_t root = find(i);
            if (!number[root])
                number[root] = ++next;
            set_of_free[i] = number[root];
        }
}

} // namespace mlk

extern "C" {

// Allocates the settings and run lists of an iteration. calloc leaves every list null with a count
// of 0, so stages that are not filled in are skipped by mlk_iterate_mle. The result is null if the
// allocation fails, and mlk_iteration_ctx_free releases it.
MLKIterationContext_s *mlk_iteration_ctx_init(MLKContext_s *ctx)
{
    return mlk::guard_pointer(nullptr, [&]() -> MLKIterationContext_s * {
        auto *ictx = static_cast<MLKIterationContext_s *>(calloc(1, sizeof(MLKIterationContext_s)));
        if (!ictx)
            return nullptr;
        // Single precision carries about seven significant digits, so the tolerance of 1e-6 used
        // for doubles could lie below the rounding noise of the computed steps; the looser 1e-3 is
        // used there.
        double tol = ctx->fp_size == 8 ? 1e-6 : 1e-3;
        ictx->tolerance_abs = tol;
        ictx->tolerance_rel = tol;
        ictx->max_iterations = 40;
        return ictx;
    });
}

// Releases the context and its lists, but nothing that the entries point to, such as kernels or
// callback data. The lists go to free(), so they have to come from malloc or calloc. Null is
// accepted.
void mlk_iteration_ctx_free(MLKIterationContext_s *ictx)
{
    if (!ictx)
        return;
    free(ictx->setup_runs);
    free(ictx->pre_prefix_callbacks);
    free(ictx->prefix_runs);
    free(ictx->post_prefix_callbacks);
    free(ictx->jacobian_runs);
    free(ictx->hessian_runs);
    free(ictx->step_runs);
    free(ictx->post_step_callbacks);
    free(ictx->final_runs);
    free(ictx);
}

// Brings the device in line with a set of estimates. The order matters: the upload comes first so
// that the callbacks and prefix kernels work on the new values, and the post-prefix callbacks run
// once the kernels have been issued. The first nonzero status ends the sequence and is returned.
int mlk_upload_estimates_and_run_prefix_kernels(MLKContext_s *ctx, MLKIterationContext_s *ictx,
                                                MLKMLEBuffers_s *buffers, const double *estimates)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        int st = mlk_write_fp_buffer(ctx, buffers->estimates, (size_t)buffers->parameter_count, estimates);
        if (st)
            return st;
        st = run_callbacks(ctx, ictx->pre_prefix_callbacks, ictx->pre_prefix_callback_count, buffers);
        if (st)
            return st;
        st = mlk_run_kernels(ctx, ictx->prefix_runs, (long)ictx->prefix_run_count);
        if (st)
            return st;
        return run_callbacks(ctx, ictx->post_prefix_callbacks, ictx->post_prefix_callback_count, buffers);
    });
}

// Runs Newton steps b = b - H^-1 g on the free coefficients until a tolerance or max_iterations is
// reached. The number of coefficients without a constraint has to equal free_count, because
// free_index is read up to that count. On success with free coefficients, host_hessian holds the
// inverse Hessian. Reaching max_iterations also returns 0; diagnostics[120] holds the number of
// steps taken. Both tolerances end the loop in the same way, so the status does not tell which one
// did.
int mlk_iterate_mle(MLKContext_s *ctx, MLKIterationContext_s *ictx, MLKLogLikelihoodContext_s *ll_ctx,
                    MLKMLEBuffers_s *buffers, const double *guesses, double *estimates_out, int linear,
                    int64_t *multicollinear_sets, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        (void)ll_ctx;
        const int64_t k = buffers->parameter_count;
        const int64_t kf = buffers->free_count;
        const double *constraints = buffers->constraints;
        std::vector<double> own;
        double *beta = estimates_out;
        // Without an output array the iteration works in a vector of its own. It has at least one
        // element, so beta is a valid pointer even when there are no parameters.
        if (!beta) {
            own.assign((size_t)(k > 0 ? k : 1), 0.0);
            beta = own.data();
        }
        std::vector<int64_t> free_index; // overall index of each free coefficient
        for (int64_t i = 0; i < k; i++) {
            // NaN in the constraints marks a free coefficient, while any other value, 0 included,
            // fixes it there.
            bool fixed = constraints && !std::isnan(constraints[i]);
            if (fixed)
                beta[i] = constraints[i];
            else {
                // A missing or NaN guess starts the coefficient at 0, so a caller can supply
                // guesses for some coefficients only.
                beta[i] = (guesses && !std::isnan(guesses[i])) ? guesses[i] : 0.0;
                free_index.push_back(i);
            }
            if (multicollinear_sets)
                multicollinear_sets[i] = 0;
        }
        // Cleared before anything can fail, so a return ahead of the first step reports 0
        // iterations.
        if (diagnostics)
            store_long(&diagnostics[120], 0);

        std::vector<double> gradient, step, eigenvalues, eigenvectors, work;
        std::vector<int> pivots;
        int work_length = 0;
        try {
            if (kf > 0) {
                gradient.resize(kf);
                step.resize(kf);
                pivots.resize(kf);
                // The workspace size depends only on kf, so one query serves every inversion in
                // this call, including the last one after the loop.
                work_length = mlk_optimal_iwork_dim((int)kf);
                work.resize(work_length > 0 ? work_length : 1);
                eigenvalues.resize(kf);
                eigenvectors.resize(kf * kf);
            }
        } catch (...) {
            return MLK_STATUS_OUT_OF_MEMORY;
        }

        // The setup kernels run once per call, before the first upload of estimates.
        int st = mlk_run_kernels(ctx, ictx->setup_runs, (long)ictx->setup_run_count);
        if (st)
            return st;

        // With 0 as the previous value, the first iteration compares d with 0, so its a is simply
        // |d|.
        double d_prev = 0;
        int i = 0;
        for (;;) {
            int64_t started = diagnostics ? now_microseconds() : 0;
            st = mlk_upload_estimates_and_run_prefix_kernels(ctx, ictx, buffers, beta);
            if (st)
                return st;
            // With every coefficient fixed there is no gradient to follow. The code after the loop
            // still uploads the estimates and runs the final kernels.
            if (kf == 0)
                break;
            st = mlk_run_kernels(ctx, ictx->jacobian_runs, (long)ictx->jacobian_run_count);
            if (!st)
                st = mlk_read_fp_buffer(ctx, buffers->gradient, 0, (size_t)kf, gradient.data());
            if (st)
                return st;
            // In a linear run the Hessian is computed and inverted in iteration 0 only. Later
            // iterations reuse the inverse that this block left in host_hessian, so nothing in
            // between may overwrite that array.
            if (!(linear && i > 0)) {
                double *H = buffers->host_hessian;
                // After the first pass H holds an inverse. Zeros go to the device before the
                // Hessian kernels run, so entries they do not write, or only add to, carry nothing
                // over from the previous iteration.
                std::fill(H, H + kf * kf, 0.0);
                st = mlk_write_fp_buffer(ctx, buffers->hessian, (size_t)(kf * kf), H);
                if (!st)
                    st = mlk_run_kernels(ctx, ictx->hessian_runs, (long)ictx->hessian_run_count);
                if (!st)
                    st = mlk_read_fp_buffer(ctx, buffers->hessian, 0, (size_t)(kf * kf), H);
                if (st)
                    return st;

                // The collinearity check uses a scaled copy and comes before the inversion, which
                // overwrites H. An almost singular matrix could otherwise be inverted without an
                // error and give a useless step.
                std::vector<double> S;
                unit_diagonal(H, kf, S);
                int info = mlk_matrix_eigenvectors(S.data(), (int)kf, eigenvalues.data(), eigenvectors.data());
                // The positive code from the eigenvalue routine is added to the status, so this
                // result differs from the plain MLK_STATUS_NOT_CONCAVE returned below for a
                // positive eigenvalue. A NaN in the Hessian ends up here with code 1.
                if (info)
                    return MLK_STATUS_NOT_CONCAVE + info;
                double M = 0;
                for (double v : eigenvalues)
                    M = std::max(M, std::fabs(v));
                std::vector<double> null_vectors;
                int64_t collinear = 0;
                // Sorts the eigenvalues into collinear, positive and usable. A clearly positive
                // one returns at once, so it takes precedence over collinearity, even if null
                // vectors were already collected.
                for (int64_t e = 0; e < kf; e++) {
                    double lambda = eigenvalues[e];
                    // The exact zero is tested first, which keeps it out of the division.
                    // Otherwise an eigenvalue has to be small both in itself and against the
                    // largest, by a factor above 2^35, about 3.4e10. With M = 1.5, -1e-10 gives
                    // log2 = 33.8 and is kept, while -1e-11 gives 37.1 and counts as collinear.
                    // The sign plays no part, so a tiny positive value from rounding is not
                    // reported as non-concave.
                    bool is_collinear =
                        lambda == 0 || (std::fabs(lambda) < 1e-6 && std::log2(M / std::fabs(lambda)) > 35);
                    // the scaling is a congruence: the signs of the eigenvalues are the Hessian's
                    if (!is_collinear && lambda > 0)
                        return MLK_STATUS_NOT_CONCAVE;
                    // Eigenvector e is the column that starts at e * kf. Appending whole columns
                    // gives the layout that number_collinear_sets reads.
                    if (is_collinear) {
                        collinear++;
                        null_vectors.insert(null_vectors.end(), eigenvectors.begin() + e * kf,
                                            eigenvectors.begin() + (e + 1) * kf);
                    }
                }
                // Set numbers are computed per free coefficient and mapped back through
                // free_index; fixed coefficients keep the 0 written at the start. The estimates
                // stay as they were before this iteration.
                if (collinear > 0) {
                    if (multicollinear_sets) {
                        std::vector<int64_t> sets;
                        mlk::number_collinear_sets(null_vectors, kf, collinear, sets);
                        for (int64_t f = 0; f < kf; f++)
                            multicollinear_sets[free_index[f]] = sets[f];
                    }
                    if (diagnostics)
                        store_long(&diagnostics[120], i);
                    return MLK_STATUS_COLLINEAR;
                }
                // Replaces H by its inverse in host_hessian. The device buffer keeps the Hessian
                // itself.
                int inv = mlk_invert_matrix(H, (int)kf, pivots.data(), work.data(), (int)work.size());
                if (inv)
                    return MLK_STATUS_INVERSION_FAILED + inv;
            }
            // s = H^-1 g
            cblas_dsymv(CblasColMajor, CblasUpper, (int)kf, 1.0, buffers->host_hessian, (int)kf, gradient.data(), 1, 0.0,
                        step.data(), 1);
            // The step kernels and callbacks run while the device still holds the estimates from
            // which the step was computed. The host copy moves afterwards and reaches the device
            // with the next upload.
            st = mlk_write_fp_buffer(ctx, buffers->step, (size_t)kf, step.data());
            if (!st)
                st = mlk_run_kernels(ctx, ictx->step_runs, (long)ictx->step_run_count);
            if (!st)
                st = run_callbacks(ctx, ictx->post_step_callbacks, ictx->post_step_callback_count, buffers);
            if (st)
                return st;
            // Applies the step and sums the squares of the new free coefficients. With g = 2 and H
            // = -4 the step is -0.5, and subtracting it raises the coefficient by 0.5, uphill on a
            // concave function.
            double q = 0;
            for (int64_t f = 0; f < kf; f++) {
                double &b = beta[free_index[f]];
                b -= step[f];
                q += b * b;
            }
            // d is g' H^-1 g, which is not positive when H is negative definite; in the example
            // above it is 2 * -0.5 = -1. Its change between iterations serves as the absolute
            // convergence measure.
            double d = cblas_ddot((int)kf, gradient.data(), 1, step.data(), 1);
            // Comparisons with NaN are false, so without this test the loop condition would fail
            // and the run would end as if it had converged. The step is already in beta here, and
            // i has not been raised yet, hence i + 1.
            if (std::isnan(q) || std::isnan(d)) {
                if (diagnostics)
                    store_long(&diagnostics[120], i + 1);
                return MLK_STATUS_NAN_STEP;
            }
            double a = std::fabs(d - d_prev);
            // The length of the step relative to the new free coefficients. Fixed coefficients are
            // left out, as they would make the step look smaller than it is.
            double r = cblas_dnrm2((int)kf, step.data(), 1) / std::sqrt(q);
            d_prev = d;
            // Slots 0-39 hold the durations as integers, 40-79 the absolute measure, 80-119 the
            // relative one and 120 the iteration count, so the array needs at least 121 doubles.
            // Iterations past the fortieth are counted but not recorded.
            if (diagnostics && i < 40) {
                store_long(&diagnostics[i], now_microseconds() - started);
                diagnostics[40 + i] = a;
                diagnostics[80 + i] = r;
            }
            i++;
            if (diagnostics)
                store_long(&diagnostics[120], i);
            // The loop goes on only while both measures exceed their tolerances, so meeting either
            // one is enough to stop. On a quadratic objective the first step lands on the optimum;
            // the second is then close to zero and ends the run through r, although a is still
            // about |d| of the first step.
            if (!(i < ictx->max_iterations && a > ictx->tolerance_abs && r > ictx->tolerance_rel))
                break;
        }
        // beta moved after the last upload, so the device is brought to the returned estimates
        // before the final kernels use it.
        st = mlk_upload_estimates_and_run_prefix_kernels(ctx, ictx, buffers, beta);
        // The variance is taken from the Hessian at the estimates returned, not
        // from the one before the last step (a step of relative size 1e-6 would
        // otherwise leave standard errors off in their fifth digit).
        if (!st && kf > 0 && !linear) {
            // A linear run skips this, since its inverse from iteration 0 holds at any estimates.
            // pivots and work are reused from the loop.
            double *H = buffers->host_hessian;
            std::fill(H, H + kf * kf, 0.0);
            st = mlk_write_fp_buffer(ctx, buffers->hessian, (size_t)(kf * kf), H);
            if (!st)
                st = mlk_run_kernels(ctx, ictx->hessian_runs, (long)ictx->hessian_run_count);
            if (!st)
                st = mlk_read_fp_buffer(ctx, buffers->hessian, 0, (size_t)(kf * kf), H);
            if (!st) {
                int inv = mlk_invert_matrix(H, (int)kf, pivots.data(), work.data(), (int)work.size());
                if (inv)
                    st = MLK_STATUS_INVERSION_FAILED + inv;
            }
        }
        if (!st)
            st = mlk_run_kernels(ctx, ictx->final_runs, (long)ictx->final_run_count);
        // Written on failure too, so the number of completed steps is known whatever the status.
        if (diagnostics)
            store_long(&diagnostics[120], i);
        return st;
    });
}

// Prepares the launches for mlk_compute_log_likelihood: runs[0] computes values per row and
// runs[1] adds them up. A null result need not mean an error: linear models and a program without
// the sum kernel return it with no error code set here. runs[2], the per-choice stage, stays
// zeroed by calloc and is skipped until a kernel is put there.
MLKLogLikelihoodContext_s *mlk_log_likelihood_ctx_init(MLKContext_s *ctx, const char *model,
                                                       const MLKMatrixBuffer_s *matrix,
                                                       const MLKVectorBuffer_s *fweights, MLKMLEBuffers_s *buffers,
                                                       uint32_t options, double value_of_interest,
                                                       int dependent_column, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKLogLikelihoodContext_s * {
        if (mlk::is_linear_family(model))
            return nullptr;
        cl_kernel sum = mlk_find_kernel(ctx, "mlk_compute_sum");
        if (!sum)
            return nullptr;
        auto *ll = static_cast<MLKLogLikelihoodContext_s *>(calloc(1, sizeof(MLKLogLikelihoodContext_s)));
        if (!ll) {
            if (status)
                *status = MLK_STATUS_OUT_OF_MEMORY;
            return nullptr;
        }
        MLKKernelRun_s *run = &ll->runs[0];
        cl_kernel kernel = nullptr;
        // A fixed-effects kernel is preferred when that option is set. If the model has none, the
        // plain kernel is used. If that is missing too, runs[0] stays without a kernel and only
        // the sum is run, over whatever row_log_likelihood already contains.
        if (options & MLK_OPTION_FIXED_EFFECTS)
            kernel = mlk_find_log_likelihood_fe_kernel(ctx, model);
        if (!kernel)
            kernel = mlk_find_log_likelihood_kernel(ctx, model);
        if (kernel) {
            run->kernel = kernel;
            // Arguments are positional: each call appends one, so the order here has to match the
            // kernel's parameter list. The runner checks the number of arguments, not their order.
            mlk_set_mle_log_likelihood_kernel_args(run, matrix, dependent_column, buffers);
            if (mlk::model_is(model, "logit") || mlk::model_is(model, "probit"))
                mlk_set_kernel_arg_double(run, value_of_interest);
            if (mlk::model_is(model, "multinomial_logit")) {
                mlk_set_kernel_arg_mem(run, buffers->row_choice_log_likelihood);
                mlk_set_kernel_arg_mem(run, buffers->values);
                mlk_set_kernel_arg_int(run, (int)buffers->value_count);
                // The multinomial kernel gets one work item per row block and the others get 16.
                // With 100 blocks that makes 100 and 1600 items.
                mlk_set_kernel_dim1(run, (size_t)matrix->row_blocks);
            } else {
                if (mlk::model_is(model, "negbin2") || strncmp(model, "ordered_", 8) == 0) {
                    mlk_set_kernel_arg_mem(run, buffers->estimates);
                    mlk_set_kernel_arg_int(run, (int)buffers->column_count);
                }
                mlk_set_kernel_dim1(run, (size_t)matrix->row_blocks * 16);
            }
        }
        // The sum reads the row values written by runs[0], so it has to be launched second. It is
        // a single work item, and one value is read back from its output buffer.
        MLKKernelRun_s *total = &ll->runs[1];
        total->kernel = sum;
        mlk_set_kernel_arg_mem(total, buffers->row_log_likelihood);
        mlk_set_kernel_arg_mem(total, fweights->mem);
        mlk_set_kernel_arg_int(total, 0);
        mlk_set_kernel_arg_int(total, matrix->row_blocks);
        mlk_set_kernel_arg_mem(total, buffers->log_likelihood);
        mlk_set_kernel_dim1(total, 1);
        return ll;
    });
}

// Launches the row stage, then the sum, and reads the total back. A null context, as linear models
// have, gives NaN without an error code being set here.
double mlk_compute_log_likelihood(MLKContext_s *ctx, MLKLogLikelihoodContext_s *ll_ctx, MLKMLEBuffers_s *buffers,
                                  double *per_choice, long per_choice_count, int *status)
{
    return mlk::guard_value(status, [&]() -> double {
        if (!ll_ctx)
            return mlk::kNaN;
        int st = 0;
        if (ll_ctx->runs[0].kernel)
            st = mlk::run_one(ctx, &ll_ctx->runs[0]);
        if (!st)
            st = mlk::run_one(ctx, &ll_ctx->runs[1]);
        double value = mlk::kNaN;
        if (!st)
            st = mlk_read_fp_buffer(ctx, buffers->log_likelihood, 0, 1, &value);
        // The per-choice values are produced only if the caller asks for them and runs[2] has a
        // kernel. Otherwise per_choice is left unchanged, with no error.
        if (!st && per_choice && ll_ctx->runs[2].kernel) {
            st = mlk::run_one(ctx, &ll_ctx->runs[2]);
            if (!st)
                st = mlk_read_fp_buffer(ctx, buffers->choice_log_likelihood, 0, (size_t)per_choice_count, per_choice);
        }
        if (status)
            *status = st;
        // A failure in the per-choice stage also turns the result into NaN, even though the total
        // was already read.
        return st ? mlk::kNaN : value;
    });
}

// Asks LAPACK for the best dgetri workspace for an n x n matrix. The result is at least n, the
// minimum dgetri accepts, and 1 when n is not positive, so it can be used directly as an
// allocation size.
int mlk_optimal_iwork_dim(int n)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        if (n <= 0)
            return 1;
        double query = 0;
        std::vector<double> a((size_t)n * n, 0.0);
        std::vector<lapack_int> pivots(n);
        // A work length of -1 makes this a query: the size is returned in query, and no inversion
        // takes place.
        lapack_int info = LAPACKE_dgetri_work(LAPACK_COL_MAJOR, n, a.data(), n, pivots.data(), &query, -1);
        if (info != 0) {
            printf("Failed to query dgetri: %d\n", (int)info);
            return n;
        }
        return std::max(n, (int)query);
    });
}

// Replaces the column-major matrix a by its inverse through an LU factorization, using both
// triangles. pivots needs n entries and work_length at least n. A positive result means that a
// pivot was exactly zero; a is then overwritten but is not an inverse.
int mlk_invert_matrix(double *a, int n, int *pivots, double *work, int work_length)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        static_assert(sizeof(lapack_int) == sizeof(int), "LAPACK integers are 32-bit");
        // Inverted as D (D A D)^-1 D with D of powers of 2 that bring the
        // diagonal near 1: exact scalings, so a matrix whose rows differ by
        // their regressors' units loses no digits to them.
        std::vector<double> d((size_t)(n > 0 ? n : 1), 1.0);
        for (int i = 0; i < n; i++) {
            double h = std::fabs(a[(size_t)i * n + i]);
            // The exponent is halved because d enters the diagonal twice. For 1e6, ilogb is 19 and
            // -19 / 2 is -9, so d = 2^-9 and the diagonal becomes 1e6 / 2^18 = 3.81. Results lie
            // between 0.5 and 4; a zero or non-finite diagonal keeps the factor 1.
            if (h > 0 && std::isfinite(h))
                d[i] = std::ldexp(1.0, -std::ilogb(h) / 2);
        }
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                a[(size_t)j * n + i] *= d[i] * d[j];
        lapack_int info = LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, a, n, pivots);
        if (info == 0)
            info = LAPACKE_dgetri_work(LAPACK_COL_MAJOR, n, a, n, pivots, work, work_length);
        // The inverse of D A D is D^-1 A^-1 D^-1, so multiplying by the same factors again, not by
        // their reciprocals, gives A^-1. In the 1 x 1 case 1e6, 1 / 3.81 = 0.262 times 2^-18 gives
        // 1e-6.
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                a[(size_t)j * n + i] *= d[i] * d[j];
        return (int)info;
    });
}

// Eigenvalues in ascending order, with eigenvector e in the column starting at e * n. If
// eigenvectors is null, only the values are computed. LAPACK reads the upper triangle alone, so
// symmetry is up to the caller. Any nonzero result means the outputs must not be used.
int mlk_matrix_eigenvectors(const double *a, int n, double *eigenvalues, double *eigenvectors)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        // NaN is caught before LAPACK sees the matrix and reported as 1, so callers need no check
        // of their own.
        for (long i = 0; i < (long)n * n; i++)
            if (std::isnan(a[i]))
                return 1;
        // dsyev overwrites its input with the eigenvectors or with scratch values, so it works on
        // a copy and a stays unchanged.
        std::vector<double> copy(a, a + (size_t)n * n);
        lapack_int info =
            LAPACKE_dsyev(LAPACK_COL_MAJOR, eigenvectors ? 'V' : 'N', 'U', n, copy.data(), n, eigenvalues);
        if (info == 0 && eigenvectors)
            memcpy(eigenvectors, copy.data(), (size_t)n * n * sizeof(double));
        return (int)info;
    });
}

int mlk_matrix_eigenvalues(const double *a, int n, double *eigenvalues)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        return mlk_matrix_eigenvectors(a, n, eigenvalues, nullptr);
    });
}

// Prints a column-major matrix under a heading that classifies it: square matrices are tested for
// symmetry, and symmetric ones by the signs of their eigenvalues.
void mlk_log_matrix(const char *name, const double *a, long rows, long cols)
{
    mlk::guard_void([&]() {
        if (rows != cols) {
            printf("Matrix %s (%ld x %ld):\n", name, rows, cols);
        } else {
            bool symmetric = true;
            for (long i = 0; i < rows && symmetric; i++)
                for (long j = 0; j < cols; j++)
                    if (std::fabs(a[i + j * rows] - a[j + i * rows]) > 1e-9) {
                        symmetric = false;
                        break;
                    }
            if (!symmetric) {
                printf("Matrix %s (%ld x %ld, non-symmetric):\n", name, rows, cols);
            } else if (rows == 1) {
                printf("Matrix %s (1 x 1):\n", name);
            } else {
                std::vector<double> ev((size_t)rows);
                // A NaN passes the symmetry test, because its comparison is false. The eigenvalue
                // routine then refuses the matrix, and the heading says only that it is symmetric.
                if (mlk_matrix_eigenvalues(a, (int)rows, ev.data()) != 0) {
                    printf("Matrix %s (%ld x %ld, symmetric):\n", name, rows, cols);
                } else {
                    long pos = 0, neg = 0, zero = 0;
                    for (double v : ev) {
                        // Eigenvalues within 1e-6 of zero count as zero, so -2 and -1e-8 make the
                        // matrix negative semi-definite, not negative definite.
                        if (std::fabs(v) < 1e-6)
                            zero++;
                        else if (v > 0)
                            pos++;
                        else
                            neg++;
                    }
                    // A matrix whose eigenvalues all count as zero meets neither definite case and
                    // gets the last heading, with 0 positive and 0 negative.
                    if (pos == 0 && neg > 0)
                        printf(zero ? "Matrix %s (%ld x %ld, negative semi-definite):\n"
                                    : "Matrix %s (%ld x %ld, negative definite):\n",
                               name, rows, cols);
                    else if (neg == 0 && pos > 0)
                        printf(zero ? "Matrix %s (%ld x %ld, positive semi-definite):\n"
                                    : "Matrix %s (%ld x %ld, positive definite):\n",
                               name, rows, cols);
                    else
                        printf("Matrix %s (%ld x %ld, symmetric; %ld positive, %ld negative eigenvalues):\n", name, rows,
                               cols, pos, neg);
                }
            }
        }
        for (long i = 0; i < rows; i++) {
            printf("[ ");
            for (long j = 0; j < cols; j++)
                printf("%f ", a[i + j * rows]);
            printf("]\n");
        }
    });
}

// The float, int and long variants print the same column-major layout but do no classification.
void mlk_log_matrixf(const char *name, const float *a, long rows, long cols)
{
    printf("Matrix %s:\n", name);
    for (long i = 0; i < rows; i++) {
        printf("[ ");
        for (long j = 0; j < cols; j++)
            printf("%f ", a[i + j * rows]);
        printf("]\n");
    }
}

void mlk_log_matrixi(const char *name, const int *a, long rows, long cols)
{
    printf("Matrix %s:\n", name);
    for (long i = 0; i < rows; i++) {
        printf("[ ");
        for (long j = 0; j < cols; j++)
            printf("%d ", a[i + j * rows]);
        printf("]\n");
    }
}

void mlk_log_matrixl(const char *name, const long *a, long rows, long cols)
{
    printf("Matrix %s:\n", name);
    for (long i = 0; i < rows; i++) {
        printf("[ ");
        for (long j = 0; j < cols; j++)
            printf("%ld ", a[i + j * rows]);
        printf("]\n");
    }
}

} // extern "C"
