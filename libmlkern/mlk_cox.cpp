// Cox proportional hazards by Breslow's partial likelihood, with strata,
// competing causes (one coefficient set per cause) and panel effects.
#include "mlk_internal.h"

#include <algorithm>
#include <limits>

namespace {

void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

MLKKernelRun_s *runs(int64_t count) { return static_cast<MLKKernelRun_s *>(calloc((size_t)count, sizeof(MLKKernelRun_s))); }

int write_ints(MLKContext_s *ctx, cl_mem buffer, const std::vector<int> &v)
{
    if (v.empty())
        return 0;
    return clEnqueueWriteBuffer(ctx->queue, buffer, CL_TRUE, 0, v.size() * sizeof(int), v.data(), 0, nullptr, nullptr);
}

int compare_values(double a, double b)
{
    MLKRankedValue_s x{a, 0, 0}, y{b, 0, 0};
    return mlk_compare_val_ranks_asc(&x, &y);
}

// A rank list's rows, times and weights in three device buffers.
int upload_ranks(MLKContext_s *ctx, const std::vector<MLKRankedValue_s> &list, cl_mem &rows_mem, cl_mem &times_mem,
                 cl_mem &weights_mem)
{
    const size_t n = list.size() ? list.size() : 1;
    std::vector<int> rows(list.size());
    std::vector<double> times(list.size()), weights(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        rows[i] = (int)list[i].position;
        times[i] = list[i].value;
        weights[i] = list[i].rank;
    }
    int st = 0;
    rows_mem = mlk::create_buffer(ctx, CL_MEM_READ_WRITE, n * sizeof(int), nullptr, &st);
    if (rows_mem)
        times_mem = mlk::create_fp_buffer(ctx, n, &st);
    if (times_mem)
        weights_mem = mlk::create_fp_buffer(ctx, n, &st);
    if (!weights_mem)
        return st;
    st = write_ints(ctx, rows_mem, rows);
    if (!st)
        st = mlk_write_fp_buffer(ctx, times_mem, times.size(), times.data());
    if (!st)
        st = mlk_write_fp_buffer(ctx, weights_mem, weights.size(), weights.data());
    return st;
}

// Step 4 of the ordering: the ranks panel by panel (stably, so each panel
// keeps the stratum-then-descending-time order), with one group per
// non-empty panel and stratum.
int load_panel_order(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *fweights,
                     MLKCoxBuffers_s *cox, std::vector<MLKRankedValue_s> list, const std::vector<double> &stratum_of,
                     const std::vector<double> &values)
{
    const int P = matrix->panel_count;
    if (P <= 0 || !matrix->panel_offsets || !matrix->panel_sizes)
        return MLK_STATUS_NO_PANELS;
    std::vector<int> offsets((size_t)P), sizes((size_t)P);
    std::vector<double> real((size_t)P);
    int st = mlk::read_int_buffer(ctx, matrix->panel_offsets, (size_t)P, offsets.data());
    if (!st)
        st = mlk::read_int_buffer(ctx, matrix->panel_sizes, (size_t)P, sizes.data());
    if (!st)
        st = mlk_compute_panel_real_sizes(ctx, matrix, fweights, real.data());
    if (st)
        return st;
    std::vector<int> panel_of_group((size_t)matrix->row_blocks * 4, -1);
    for (int p = 0; p < P; p++)
        for (int g = offsets[p]; g < offsets[p] + (sizes[p] + 3) / 4 && g < (int)panel_of_group.size(); g++)
            panel_of_group[(size_t)g] = p;
    auto panel_of = [&](const MLKRankedValue_s &v) { return panel_of_group[v.position / 4]; };
    std::stable_sort(list.begin(), list.end(),
                     [&](const MLKRankedValue_s &a, const MLKRankedValue_s &b) { return panel_of(a) < panel_of(b); });
    const int S = (int)values.size();
    std::vector<int> starts, group_sizes;
    size_t i = 0;
    int J = 0;
    for (int p = 0; p < P; p++) {
        size_t begin = i;
        while (i < list.size() && panel_of(list[i]) == p)
            i++;
        if (!(real[p] > 0))
            continue;
        J++;
        // a stratum's group starts at the panel's first rank whose stratum
        // value is not below the stratum's
        std::vector<int> first((size_t)S + 1, (int)i);
        for (int s = 0; s < S; s++) {
            size_t q = begin;
            while (q < i && compare_values(stratum_of[list[q].position], values[(size_t)s]) < 0)
                q++;
            first[(size_t)s] = (int)q;
        }
        for (int s = 0; s < S; s++) {
            starts.push_back(first[(size_t)s]);
            group_sizes.push_back(std::max(0, first[(size_t)s + 1] - first[(size_t)s]));
        }
    }
    if (J == 0)
        starts.push_back(0), group_sizes.push_back(0);
    st = upload_ranks(ctx, list, cox->fe_rank_rows, cox->fe_rank_times, cox->fe_rank_weights);
    if (st)
        return st;
    cox->group_starts = mlk::create_int_buffer_from(ctx, starts.data(), starts.size(), &st);
    if (cox->group_starts)
        cox->group_sizes = mlk::create_int_buffer_from(ctx, group_sizes.data(), group_sizes.size(), &st);
    if (!cox->group_sizes)
        return st;
    cox->group_count = S * J;
    cox->free_panel_count = J > 0 ? J - 1 : 0;
    return 0;
}

} // namespace

extern "C" {

int mlk_load_cox_rank2row_buffers(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *fweights,
                                  MLKCoxBuffers_s *cox, int time_column, int fe_panel_count,
                                  const MLKVectorBuffer_s *strata)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        const size_t R = (size_t)matrix->row_blocks * 16;
        std::vector<double> times(R);
        int st = mlk_read_fp_buffer(ctx, matrix->data, (size_t)time_column * R, R, times.data());
        if (st)
            return st;
        MLKRankedValue_s *items = nullptr;
        int64_t count = 0;
        st = mlk_read_ranked_values(ctx, matrix, fweights, times.data(), &items, &count, 0);
        if (st)
            return st;
        std::vector<MLKRankedValue_s> list(items, items + count);
        free(items);
        std::vector<double> stratum_of(R, mlk::kNaN);
        std::vector<double> values;
        std::vector<int> starts, sizes;
        if (strata) {
            st = mlk_read_fp_buffer(ctx, strata->mem, 0, R, stratum_of.data());
            if (st)
                return st;
            // by stratum ascending (NaN last), descending time kept within each
            std::stable_sort(list.begin(), list.end(), [&](const MLKRankedValue_s &a, const MLKRankedValue_s &b) {
                return compare_values(stratum_of[a.position], stratum_of[b.position]) < 0;
            });
            for (size_t i = 0; i < list.size(); i++) {
                double v = stratum_of[list[i].position];
                bool same = !values.empty() && (v == values.back() || (std::isnan(v) && std::isnan(values.back())));
                if (!same) {
                    values.push_back(v);
                    starts.push_back((int)i);
                    sizes.push_back(0);
                }
                sizes.back()++;
            }
        } else {
            values.push_back(mlk::kNaN);
            starts.push_back(0);
            sizes.push_back((int)list.size());
        }
        st = upload_ranks(ctx, list, cox->rank_rows, cox->rank_times, cox->rank_weights);
        if (st)
            return st;
        cox->stratum_starts = mlk::create_int_buffer_from(ctx, starts.data(), starts.size(), &st);
        if (cox->stratum_starts)
            cox->stratum_sizes = mlk::create_int_buffer_from(ctx, sizes.data(), sizes.size(), &st);
        if (!cox->stratum_sizes)
            return st;
        cox->stratum_values = static_cast<double *>(malloc(values.size() * sizeof(double)));
        if (!cox->stratum_values)
            return MLK_STATUS_OUT_OF_MEMORY;
        memcpy(cox->stratum_values, values.data(), values.size() * sizeof(double));
        cox->stratum_count = (int)values.size();
        cox->rank_count = (int)list.size();
        if (fe_panel_count > 0)
            return load_panel_order(ctx, matrix, fweights, cox, std::move(list), stratum_of, values);
        return 0;
    });
}

MLKCoxBuffers_s *mlk_create_cox_buffers(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                        const MLKVectorBuffer_s *fweights, int time_column,
                                        const MLKVectorBuffer_s *strata, const void *reserved, int covariate_bound,
                                        int fe_panel_count, int *status)
{
    return mlk::guard_pointer(status, [&]() -> MLKCoxBuffers_s * {
        (void)reserved;
        auto *cox = static_cast<MLKCoxBuffers_s *>(calloc(1, sizeof(MLKCoxBuffers_s)));
        if (!cox) {
            set_status(status, MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        int st = mlk_load_cox_rank2row_buffers(ctx, matrix, fweights, cox, time_column, fe_panel_count, strata);
        const size_t n = cox->rank_count > 0 ? (size_t)cox->rank_count : 1;
        const size_t a = covariate_bound > 0 ? (size_t)covariate_bound : 0;
        if (!st && !mlk::fits_int((int64_t)(a > 0 ? a : 1) * (int64_t)n))
            st = MLK_STATUS_TOO_LARGE;
        bool ok = st == 0;
        auto fp_buf = [&](cl_mem &slot, size_t count) {
            if (ok) {
                slot = mlk::create_fp_buffer(ctx, count, &st);
                ok = slot != nullptr;
            }
        };
        auto int_buf = [&](cl_mem &slot) {
            if (ok) {
                slot = mlk::create_buffer(ctx, CL_MEM_READ_WRITE, n * sizeof(int), nullptr, &st);
                ok = slot != nullptr;
            }
        };
        fp_buf(cox->cumulative_hazards, n);
        int_buf(cox->rank_events);
        fp_buf(cox->rank_risk_scores, n);
        fp_buf(cox->risk_sums, n);
        if (ok)
            st = mlk_initialize_fp_buffer(ctx, cox->risk_sums, n, std::numeric_limits<double>::infinity()), ok = st == 0;
        if (a > 0) {
            fp_buf(cox->rank_covariates, a * n);
            fp_buf(cox->covariate_risk_sums, a * n);
            fp_buf(cox->score_residuals, a * n);
        }
        if (fe_panel_count > 0) {
            int_buf(cox->fe_rank_events);
            fp_buf(cox->fe_rank_risk_scores, n);
            fp_buf(cox->fe_risk_sums, n);
            if (a > 0) {
                fp_buf(cox->fe_rank_covariates, a * n);
                fp_buf(cox->fe_covariate_risk_sums, a * n);
            }
        }
        if (!ok) {
            mlk_free_cox_buffers(cox);
            set_status(status, st ? st : MLK_STATUS_OUT_OF_MEMORY);
            return nullptr;
        }
        return cox;
    });
}

void mlk_free_cox_buffers(MLKCoxBuffers_s *cox)
{
    if (!cox)
        return;
    cl_mem *all[] = {&cox->cumulative_hazards,  &cox->rank_events,         &cox->rank_risk_scores,
                     &cox->risk_sums,           &cox->rank_covariates,     &cox->covariate_risk_sums,
                     &cox->rank_rows,           &cox->rank_times,          &cox->rank_weights,
                     &cox->stratum_starts,      &cox->stratum_sizes,       &cox->fe_rank_events,
                     &cox->fe_rank_risk_scores, &cox->fe_risk_sums,        &cox->fe_rank_covariates,
                     &cox->fe_covariate_risk_sums, &cox->fe_rank_rows,     &cox->fe_rank_times,
                     &cox->fe_rank_weights,     &cox->group_starts,        &cox->group_sizes,
                     &cox->score_residuals};
    for (cl_mem *slot : all)
        mlk::release(*slot);
    free(cox->stratum_values);
    free(cox);
}

void mlk_set_mle_cox_censoring_kernel_args(MLKKernelRun_s *run, const MLKVectorBuffer_s *causes, cl_mem censoring_mem,
                                           MLKCoxBuffers_s *cox, double cause_value)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_double(run, cause_value);
    mlk_set_kernel_arg_mem(run, causes ? causes->mem : nullptr);
    mlk_set_kernel_arg_mem(run, censoring_mem);
    mlk_set_kernel_arg_mem(run, cox->rank_rows);
    mlk_set_kernel_arg_mem(run, cox->rank_events);
}

void mlk_set_mle_cox_prefix_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, buffers->fitted);
    mlk_set_kernel_arg_mem(run, cox->rank_rows);
    mlk_set_kernel_arg_mem(run, cox->rank_risk_scores);
}

void mlk_set_mle_cox_accumulate_prefix_kernel_args(MLKKernelRun_s *run, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->rank_events, cox->rank_rows,
                       cox->stratum_starts, cox->stratum_sizes, cox->risk_sums})
        mlk_set_kernel_arg_mem(run, mem);
}

void mlk_set_mle_cox_work_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix, MLKMLEBuffers_s *buffers,
                                      MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, cox->rank_weights);
    mlk_set_kernel_arg_mem(run, cox->rank_times);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_mem(run, cox->rank_risk_scores);
    mlk_set_kernel_arg_mem(run, cox->rank_rows);
    mlk_set_kernel_arg_mem(run, cox->stratum_starts);
    mlk_set_kernel_arg_mem(run, cox->stratum_sizes);
    mlk_set_kernel_arg_int(run, cox->rank_count);
    mlk_set_kernel_arg_mem(run, cox->rank_covariates);
    mlk_set_kernel_arg_mem(run, cox->covariate_risk_sums);
}

void mlk_set_mle_cox_jacobian_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->rank_weights, cox->rank_risk_scores, cox->risk_sums, cox->rank_events})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, cox->rank_count);
    mlk_set_kernel_arg_mem(run, cox->rank_covariates);
    mlk_set_kernel_arg_mem(run, cox->covariate_risk_sums);
    mlk_set_kernel_arg_mem(run, buffers->gradient);
}

void mlk_set_mle_cox_hessian_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums, cox->stratum_starts,
                       cox->stratum_sizes})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, cox->stratum_count);
    mlk_set_kernel_arg_int(run, cox->rank_count);
    mlk_set_kernel_arg_mem(run, cox->rank_covariates);
    mlk_set_kernel_arg_mem(run, cox->covariate_risk_sums);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
}

void mlk_set_mle_cox_accumulate_hazards_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers,
                                                    MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums, cox->rank_rows,
                       cox->stratum_starts, cox->stratum_sizes, cox->cumulative_hazards, buffers->scores})
        mlk_set_kernel_arg_mem(run, mem);
}

void mlk_set_mle_cox_log_likelihood_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, cox->rank_risk_scores);
    mlk_set_kernel_arg_mem(run, cox->risk_sums);
    mlk_set_kernel_arg_mem(run, cox->rank_events);
    mlk_set_kernel_arg_mem(run, cox->rank_rows);
    mlk_set_kernel_arg_mem(run, buffers->row_log_likelihood);
}

void mlk_set_mle_fe_cox_censoring_kernel_args(MLKKernelRun_s *run, const MLKVectorBuffer_s *causes,
                                              cl_mem censoring_mem, MLKCoxBuffers_s *cox, double cause_value)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_double(run, cause_value);
    mlk_set_kernel_arg_mem(run, causes ? causes->mem : nullptr);
    mlk_set_kernel_arg_mem(run, censoring_mem);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_rows);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_events);
}

void mlk_set_mle_fe_cox_prefix_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, buffers->fitted);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_rows);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_risk_scores);
}

// No failure flags: the group-restricted running sums are left at every rank.
void mlk_set_mle_fe_cox_accumulate_prefix_kernel_args(MLKKernelRun_s *run, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->fe_rank_weights, cox->fe_rank_times, cox->fe_rank_risk_scores, (cl_mem) nullptr,
                       cox->fe_rank_rows, cox->group_starts, cox->group_sizes, cox->fe_risk_sums})
        mlk_set_kernel_arg_mem(run, mem);
}

void mlk_set_mle_fe_cox_work_kernel_args(MLKKernelRun_s *run, const MLKMatrixBuffer_s *matrix,
                                         MLKMLEBuffers_s *buffers, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    mlk_set_kernel_arg_mem(run, matrix->data);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_weights);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_times);
    mlk_set_kernel_arg_mem(run, buffers->columns);
    mlk_set_kernel_arg_int(run, matrix->row_blocks);
    mlk_set_kernel_arg_mem(run, buffers->free_columns);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_risk_scores);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_rows);
    mlk_set_kernel_arg_mem(run, cox->group_starts);
    mlk_set_kernel_arg_mem(run, cox->group_sizes);
    mlk_set_kernel_arg_int(run, cox->rank_count);
    mlk_set_kernel_arg_mem(run, cox->fe_rank_covariates);
    mlk_set_kernel_arg_mem(run, cox->fe_covariate_risk_sums);
}

void mlk_set_mle_fe_cox_jacobian_nuisance_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers,
                                                      MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->risk_sums, cox->stratum_starts, cox->stratum_sizes})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, cox->stratum_count);
    for (cl_mem mem : {cox->fe_rank_weights, cox->fe_rank_times, cox->fe_risk_sums, cox->group_starts,
                       cox->group_sizes, cox->fe_rank_events})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_mem(run, buffers->gradient);
}

void mlk_set_mle_fe_cox_hessian_cross_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers, MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->risk_sums, cox->stratum_starts, cox->stratum_sizes})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, cox->stratum_count);
    for (cl_mem mem : {cox->fe_rank_times, cox->fe_risk_sums, cox->group_starts, cox->group_sizes})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, cox->rank_count);
    mlk_set_kernel_arg_mem(run, cox->covariate_risk_sums);
    mlk_set_kernel_arg_mem(run, cox->fe_covariate_risk_sums);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
}

void mlk_set_mle_fe_cox_hessian_nuisance_kernel_args(MLKKernelRun_s *run, MLKMLEBuffers_s *buffers,
                                                     MLKCoxBuffers_s *cox)
{
    mlk_reset_kernel_args(run);
    for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->risk_sums, cox->stratum_starts, cox->stratum_sizes})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, cox->stratum_count);
    for (cl_mem mem : {cox->fe_rank_times, cox->fe_risk_sums, cox->group_starts, cox->group_sizes})
        mlk_set_kernel_arg_mem(run, mem);
    mlk_set_kernel_arg_int(run, (int)buffers->free_count);
    mlk_set_kernel_arg_mem(run, buffers->hessian);
}

} // extern "C"

namespace {

// The kernels of one fit, found once.
struct CoxKernels {
    cl_kernel censor, prefix, prefix_fe, acc_prefix, work, jac, hess, acc, resid, opg, pass1, pass2, predict;
    cl_kernel fe_jac, fe_cross, fe_diag, fe_off;
};

// Working state of the whole fit (all sets).
struct CoxFit {
    MLKRegression_s *reg;
    MLKContext_s *ctx;
    const MLKMatrixBuffer_s *X;
    const MLKVectorBuffer_s *fw;
    int time_column;
    bool with_fe, with_causes;
    int64_t G, m;
    int sets;
    size_t rows, R;
    CoxKernels k{};
    std::vector<double> cause_counts, all_constraints, block_variance, stratum_values;
    int64_t K = 0, offset = 0, free_total = 0, time_offset = 0, last_n = 0;
    double total_ll = 0;
    bool any_fitted = false;

    explicit CoxFit(MLKRegression_s *r)
        : reg(r), ctx(r->context), X(r->data), fw(r->frequency_weights), time_column(r->dependent_column)
    {
        with_fe = X && (r->options & MLK_OPTION_FIXED_EFFECTS) && X->panel_count > 0;
        G = with_fe ? X->panel_count : 0;
        m = r->independent_column_count > 0 ? r->independent_column_count : 0;
        with_causes = r->causes && r->cause_values && r->cause_value_count > 0;
        sets = with_causes ? r->cause_value_count : 1;
        rows = X ? (size_t)X->rows : 0;
        R = X ? (size_t)X->row_blocks * 16 : 0;
    }

    int count_causes();
    void fill_constraints();
    int find_kernels();
    void write_empty_set(int c);
    int fit_set(int c, double *diagnostics);
    int write_totals();
};

// The working state of one set: its buffers, contexts and parameters.
struct CoxSet {
    CoxFit &fit;
    int c;
    int64_t kp, kc = 0, Jf = 0;
    std::vector<double> constraints, guesses, estimates, predicted;
    std::vector<int64_t> collinear;
    MLKCoxBuffers_s *cox = nullptr;
    MLKMLEBuffers_s *buffers = nullptr;
    MLKIterationContext_s *ictx = nullptr;
    MLKLogLikelihoodContext_s *ll = nullptr;
    MLKInferenceContext_s inference{};
    double *variance = nullptr;
    cl_mem panel_index = nullptr;
    std::vector<double> ftimes, fhaz;
    std::vector<int> counts, rank_rows, starts, sizes;

    CoxSet(CoxFit &f, int set) : fit(f), c(set), kp(f.m + f.G) {}
    ~CoxSet()
    {
        mlk::release(panel_index);
        free(variance);
        free(inference.robust_runs);
        free(inference.cluster_runs);
        free(ll);
        mlk_iteration_ctx_free(ictx);
        mlk_free_mle_buffers(buffers);
        mlk_free_cox_buffers(cox);
    }

    void parameters();
    int make_buffers();
    int log_likelihood_run();
    int iteration_runs();
    int effect_runs();
    int iterate(double *diagnostics);
    int predicted_targets();
    int residuals_and_coefficients();
    int variance_estimate();
    int hazard_function();
    int predicted_times();
    int log_likelihood();
};

// Step 2: the frequency-weighted count of each cause value.
int CoxFit::count_causes()
{
    cause_counts.assign((size_t)sets, 1.0);
    if (!with_causes)
        return 0;
    MLKMatrixBuffer_s cause_matrix{};
    cause_matrix.data = reg->causes->mem;
    cause_matrix.rows = X->rows;
    cause_matrix.cols = 1;
    cause_matrix.row_blocks = X->row_blocks;
    int st = mlk_count_these_values_in_this_column(ctx, &cause_matrix, fw, reg->causes->mem, reg->cause_values, sets,
                                                   0, cause_counts.data());
    if (st)
        return st;
    if (reg->out_per_cause_observation_count)
        for (int c = 0; c < sets; c++)
            reg->out_per_cause_observation_count[c] = (int64_t)cause_counts[c];
    return 0;
}

// Step 3: the constraints of every set; the partial likelihood has no constant.
void CoxFit::fill_constraints()
{
    all_constraints.assign((size_t)(sets * m), 0.0);
    for (int c = 0; c < sets; c++)
        for (int64_t j = 0; j < m; j++) {
            double working = reg->constraints ? reg->constraints[c * m + j] : mlk::kNaN;
            double v;
            if (cause_counts[c] <= 0)
                v = 0;
            else if (!std::isnan(working))
                v = working;
            else if (reg->independent_columns[j] == reg->constant_column)
                v = 0;
            else
                v = mlk::kNaN;
            all_constraints[c * m + j] = v;
            if (std::isnan(v))
                K++;
        }
    block_variance.assign((size_t)(K > 0 ? K * K : 1), 0.0);
}

int CoxFit::find_kernels()
{
    k.censor = mlk_find_kernel(ctx, "mlk_apply_censoring_cox_proportional_hazards");
    k.prefix = mlk_find_kernel(ctx, "mlk_prefix_cox_proportional_hazards");
    k.prefix_fe = mlk_find_prefix_fe_kernel(ctx, "cox_proportional_hazards");
    k.acc_prefix = mlk_find_kernel(ctx, "mlk_accumulate_cox_proportional_hazards_prefix");
    k.work = mlk_find_kernel(ctx, "mlk_compute_cox_proportional_hazards_work");
    k.jac = mlk_find_kernel(ctx, "mlk_compute_jacobian_cox_prortional_hazards");
    k.hess = mlk_find_kernel(ctx, "mlk_compute_hessian_cox_proportional_hazards");
    k.acc = mlk_find_kernel(ctx, "mlk_accumulate_cox_proportional_hazards");
    k.resid = mlk_find_kernel(ctx, "mlk_compute_cox_score_residuals");
    k.opg = mlk_find_kernel(ctx, "mlk_compute_opg_robust_cox_proportional_hazards");
    k.pass1 = mlk_find_kernel(ctx, "mlk_compute_opg_cluster_pass1_cox_proportional_hazards");
    k.pass2 = mlk_find_cluster_pass2_kernel(ctx);
    k.predict = mlk_find_predict_kernel(ctx, "cox_proportional_hazards");
    if (!k.censor || !k.prefix || !k.acc_prefix || !k.work || !k.jac || !k.hess || !k.acc || !k.resid || !k.opg ||
        !k.pass1 || !k.pass2 || !mlk_find_log_likelihood_kernel(ctx, "cox_proportional_hazards"))
        return MLK_STATUS_MISSING_KERNEL;
    k.fe_jac = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_nuisance_jacobian_cox_proportional_hazards");
    k.fe_cross = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_cross_hessian_cox_proportional_hazards");
    k.fe_diag = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_diagonal_hessian_cox_proportional_hazards");
    k.fe_off = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_offdiagonal_hessian_cox_proportional_hazards");
    // every panel-effect kernel must be there, even when no effect is free
    if (with_fe && (!k.prefix_fe || !k.fe_jac || !k.fe_cross || !k.fe_diag || !k.fe_off))
        return MLK_STATUS_MISSING_KERNEL;
    if (reg->out_predicted_values && !k.predict)
        return MLK_STATUS_MISSING_KERNEL;
    return 0;
}

// Step 5: a set whose cause does not occur.
void CoxFit::write_empty_set(int c)
{
    for (size_t r = 0; r < rows; r++) {
        if (reg->out_residuals)
            reg->out_residuals[c * rows + r] = mlk::kNaN;
        if (reg->out_predicted_values)
            reg->out_predicted_values[c * rows + r] = mlk::kNaN;
    }
    for (int64_t j = 0; j < m; j++) {
        if (reg->out_coefficients)
            reg->out_coefficients[c * m + j] = 0;
        if (reg->out_standard_errors)
            reg->out_standard_errors[c * m + j] = mlk::kNaN;
        if (reg->out_multicollinear_sets)
            reg->out_multicollinear_sets[c * m + j] = 0;
    }
    if (reg->out_per_cause_log_likelihood)
        reg->out_per_cause_log_likelihood[c] = mlk::kNaN;
    if (reg->out_fixed_effects)
        for (int64_t q = 0; q < G; q++)
            reg->out_fixed_effects[c * G + q] = mlk::kNaN;
}

// Step 4.1: the m coefficients, then with panel effects one per panel, the
// last free one held at 0 (the baseline hazard takes the level).
void CoxSet::parameters()
{
    const MLKRegression_s *reg = fit.reg;
    const int64_t m = fit.m, G = fit.G;
    const size_t size = (size_t)(kp > 0 ? kp : 1);
    constraints.assign(size, 0.0);
    std::copy(fit.all_constraints.begin() + c * m, fit.all_constraints.begin() + (c + 1) * m, constraints.begin());
    for (int64_t q = 0; q < G; q++)
        constraints[m + q] = reg->fixed_effect_constraints ? reg->fixed_effect_constraints[c * G + q] : mlk::kNaN;
    for (int64_t q = G - 1; q >= 0; q--)
        if (std::isnan(constraints[m + q])) {
            constraints[m + q] = 0;
            break;
        }
    guesses.assign(size, 0.0);
    estimates.assign(size, 0.0);
    collinear.assign(size, 0);
    for (int64_t j = 0; j < m; j++)
        if (reg->coefficient_guesses && !std::isnan(reg->coefficient_guesses[c * m + j]))
            guesses[j] = reg->coefficient_guesses[c * m + j];
    for (int64_t q = 0; q < G; q++)
        if (reg->fixed_effect_guesses && !std::isnan(reg->fixed_effect_guesses[c * G + q]))
            guesses[m + q] = reg->fixed_effect_guesses[c * G + q];
    for (int64_t j = 0; j < m; j++)
        kc += std::isnan(constraints[j]) ? 1 : 0;
    for (int64_t q = 0; q < G; q++)
        Jf += std::isnan(constraints[m + q]) ? 1 : 0;
}

// Step 4.2: the Cox and MLE buffer sets of the set.
int CoxSet::make_buffers()
{
    const MLKRegression_s *reg = fit.reg;
    int st = 0;
    cox = mlk_create_cox_buffers(fit.ctx, fit.X, fit.fw, fit.time_column, reg->strata, nullptr, (int)(kc + Jf),
                                 (int)fit.G, &st);
    if (!cox)
        return st;
    if (fit.with_fe && cox->free_panel_count != Jf)
        return CL_INVALID_VALUE; // the free effects are those of the non-empty panels but the last
    buffers = mlk_create_mle_buffers(fit.ctx, reg->independent_columns, fit.m, constraints.data(), kp, nullptr, 0,
                                     reg->nonempty_panels, reg->nonempty_panel_count,
                                     (reg->options & MLK_OPTION_CLUSTER) ? 1 : 0, 0, nullptr, 0, fit.X->row_blocks,
                                     &st);
    if (!buffers)
        return st;
    ictx = mlk_iteration_ctx_init(fit.ctx);
    if (!ictx)
        return MLK_STATUS_OUT_OF_MEMORY;
    if (fit.reg->out_residuals && (st = mlk_initialize_fp_buffer(fit.ctx, buffers->scores, fit.R, mlk::kNaN)))
        return st;
    return mlk_initialize_fp_buffer(fit.ctx, buffers->row_log_likelihood, fit.R, 0.0);
}

// Step 4.4: the per-rank log-likelihood kernel over the n ranks.
int CoxSet::log_likelihood_run()
{
    int st = 0;
    ll = mlk_log_likelihood_ctx_init(fit.ctx, "cox_proportional_hazards", fit.X, fit.fw, buffers, fit.reg->options,
                                     mlk::kNaN, fit.time_column, &st);
    if (st || !ll)
        return st ? st : MLK_STATUS_MISSING_KERNEL;
    mlk_set_mle_cox_log_likelihood_kernel_args(&ll->runs[0], buffers, cox);
    mlk_set_kernel_dim1(&ll->runs[0], (size_t)cox->rank_count);
    return 0;
}

// Step 4.5: setup, prefix, gradient, Hessian and final runs in rank order.
int CoxSet::iteration_runs()
{
    const MLKRegression_s *reg = fit.reg;
    const size_t n = (size_t)cox->rank_count, S = (size_t)cox->stratum_count;
    const size_t kf = (size_t)buffers->free_count;
    ictx->setup_runs = runs(2);
    ictx->prefix_runs = runs(8);
    ictx->jacobian_runs = runs(2);
    ictx->hessian_runs = runs(4);
    ictx->final_runs = runs(1);
    if (!ictx->setup_runs || !ictx->prefix_runs || !ictx->jacobian_runs || !ictx->hessian_runs || !ictx->final_runs)
        return MLK_STATUS_OUT_OF_MEMORY;
    const double cause_value = fit.with_causes ? reg->cause_values[c] : mlk::kNaN;
    cl_mem censoring = reg->censoring ? reg->censoring->mem : nullptr;
    const MLKVectorBuffer_s *causes = fit.with_causes ? reg->causes : nullptr;
    MLKKernelRun_s *s0 = ictx->setup_runs;
    s0->kernel = fit.k.censor;
    mlk_set_mle_cox_censoring_kernel_args(s0, causes, censoring, cox, cause_value);
    mlk_set_kernel_dim1(s0, n);
    ictx->setup_run_count = 1;
    MLKKernelRun_s *p = ictx->prefix_runs;
    int st = fit.with_fe
                 ? mlk_fitted_kernel_run_init_fe_cox_proportional_hazards(&p[0], fit.ctx, fit.X, buffers, buffers->fitted)
                 : mlk_fitted_kernel_run_init(&p[0], fit.ctx, fit.X, nullptr, buffers, buffers->fitted);
    if (st)
        return st;
    p[1].kernel = fit.with_fe ? fit.k.prefix_fe : fit.k.prefix;
    mlk_set_mle_cox_prefix_kernel_args(&p[1], buffers, cox);
    mlk_set_kernel_dim1(&p[1], n);
    p[2].kernel = fit.k.acc_prefix;
    mlk_set_mle_cox_accumulate_prefix_kernel_args(&p[2], cox);
    mlk_set_kernel_dim1(&p[2], S);
    p[3].kernel = fit.k.work;
    mlk_set_mle_cox_work_kernel_args(&p[3], fit.X, buffers, cox);
    mlk_set_kernel_dim2(&p[3], S, kf);
    ictx->prefix_run_count = kf > 0 ? 4 : 3;
    MLKKernelRun_s *g = ictx->jacobian_runs;
    g->kernel = fit.k.jac;
    mlk_set_mle_cox_jacobian_kernel_args(g, buffers, cox);
    mlk_set_kernel_dim1(g, (size_t)kc);
    ictx->jacobian_run_count = 1;
    MLKKernelRun_s *h = ictx->hessian_runs;
    h->kernel = fit.k.hess;
    mlk_set_mle_cox_hessian_kernel_args(h, buffers, cox);
    mlk_set_kernel_dim2(h, (size_t)kc, (size_t)kc);
    ictx->hessian_run_count = 1;
    MLKKernelRun_s *f = ictx->final_runs;
    f->kernel = fit.k.acc;
    mlk_set_mle_cox_accumulate_hazards_kernel_args(f, buffers, cox);
    mlk_set_kernel_dim1(f, S);
    ictx->final_run_count = 1;
    return fit.with_fe ? effect_runs() : 0;
}

// The panel-order runs beside the rank-order ones, and the effects' rows and
// columns of the gradient and Hessian.
int CoxSet::effect_runs()
{
    const MLKRegression_s *reg = fit.reg;
    const size_t n = (size_t)cox->rank_count;
    const size_t groups = (size_t)cox->group_count, kf = (size_t)buffers->free_count;
    const size_t free_panels = (size_t)Jf;
    MLKKernelRun_s *s1 = &ictx->setup_runs[1];
    s1->kernel = fit.k.censor;
    mlk_set_mle_fe_cox_censoring_kernel_args(s1, fit.with_causes ? reg->causes : nullptr,
                                             reg->censoring ? reg->censoring->mem : nullptr, cox,
                                             fit.with_causes ? reg->cause_values[c] : mlk::kNaN);
    mlk_set_kernel_dim1(s1, n);
    ictx->setup_run_count = 2;
    // prefix runs in the order: fitted, prefix (rank, panel), accumulate
    // (strata, groups), work (strata, groups)
    MLKKernelRun_s *p = ictx->prefix_runs;
    MLKKernelRun_s work = p[3];
    p[3] = p[2];
    p[2].kernel = fit.k.prefix_fe;
    mlk_set_mle_fe_cox_prefix_kernel_args(&p[2], buffers, cox);
    mlk_set_kernel_dim1(&p[2], n);
    p[4].kernel = fit.k.acc_prefix;
    mlk_set_mle_fe_cox_accumulate_prefix_kernel_args(&p[4], cox);
    mlk_set_kernel_dim1(&p[4], groups);
    p[5] = work;
    p[6].kernel = fit.k.work;
    mlk_set_mle_fe_cox_work_kernel_args(&p[6], fit.X, buffers, cox);
    mlk_set_kernel_dim2(&p[6], groups, kf);
    ictx->prefix_run_count = kf > 0 ? 7 : 5;
    if (free_panels == 0)
        return 0;
    MLKKernelRun_s *gf = &ictx->jacobian_runs[1];
    gf->kernel = fit.k.fe_jac;
    mlk_set_mle_fe_cox_jacobian_nuisance_kernel_args(gf, buffers, cox);
    mlk_set_kernel_dim1(gf, free_panels);
    ictx->jacobian_run_count = 2;
    MLKKernelRun_s *h = ictx->hessian_runs;
    h[1].kernel = fit.k.fe_cross;
    mlk_set_mle_fe_cox_hessian_cross_kernel_args(&h[1], buffers, cox);
    mlk_set_kernel_dim2(&h[1], (size_t)kc, free_panels);
    h[2].kernel = fit.k.fe_diag;
    mlk_set_mle_fe_cox_hessian_nuisance_kernel_args(&h[2], buffers, cox);
    mlk_set_kernel_dim1(&h[2], free_panels);
    h[3].kernel = fit.k.fe_off;
    mlk_set_mle_fe_cox_hessian_nuisance_kernel_args(&h[3], buffers, cox);
    mlk_set_kernel_dim2(&h[3], free_panels, free_panels);
    ictx->hessian_run_count = 4; // a run of no work items is not queued
    return 0;
}

// Step 4.6, then the coefficients' block of the joint inverse (with effects).
int CoxSet::iterate(double *diagnostics)
{
    int st = mlk_iterate_mle(fit.ctx, ictx, ll, buffers, guesses.data(), estimates.data(), 0, collinear.data(),
                             diagnostics);
    if (fit.reg->out_multicollinear_sets)
        memcpy(fit.reg->out_multicollinear_sets + c * fit.m, collinear.data(), (size_t)fit.m * sizeof(int64_t));
    if (st)
        return st;
    const int64_t kf = buffers->free_count;
    if (fit.with_fe && kf > kc) {
        double *Hinv = buffers->host_hessian;
        for (int64_t b = 0; b < kc; b++)
            for (int64_t a = 0; a < kc; a++)
                Hinv[b * kc + a] = Hinv[b * kf + a];
        buffers->free_count = kc;
    }
    return 0;
}

// Step 4.7: each row's target cumulative hazard.
int CoxSet::predicted_targets()
{
    predicted.assign(fit.R, mlk::kNaN);
    if (!fit.reg->out_predicted_values)
        return 0;
    MLKKernelRun_s run{};
    run.kernel = fit.k.predict;
    mlk_set_kernel_arg_mem(&run, buffers->fitted);
    mlk_set_kernel_arg_mem(&run, buffers->predicted);
    mlk_set_kernel_dim1(&run, (size_t)fit.X->row_blocks);
    int st = mlk::run_one(fit.ctx, &run);
    return st ? st : mlk_read_fp_buffer(fit.ctx, buffers->predicted, 0, fit.R, predicted.data());
}

// Steps 4.8 and 4.9, and the set's effects.
int CoxSet::residuals_and_coefficients()
{
    MLKRegression_s *reg = fit.reg;
    if (reg->out_residuals) {
        int st = mlk_read_data_buffer(fit.ctx, fit.X, buffers->scores, 0, reg->out_residuals + c * fit.rows);
        if (st)
            return st;
    }
    if (reg->out_coefficients)
        memcpy(reg->out_coefficients + c * fit.m, estimates.data(), (size_t)fit.m * sizeof(double));
    if (fit.with_fe && reg->out_fixed_effects)
        memcpy(reg->out_fixed_effects + c * fit.G, estimates.data() + fit.m, (size_t)fit.G * sizeof(double));
    return 0;
}

// Step 4.10: observed information, or the sandwich with the score residuals.
int CoxSet::variance_estimate()
{
    MLKRegression_s *reg = fit.reg;
    const int n = cox->rank_count;
    const size_t S = (size_t)cox->stratum_count;
    inference.robust_runs = runs(2);
    inference.cluster_runs = runs(3);
    if (!inference.robust_runs || !inference.cluster_runs)
        return MLK_STATUS_OUT_OF_MEMORY;
    MLKKernelRun_s *rr = inference.robust_runs;
    rr[0].kernel = fit.k.resid;
    for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums, cox->rank_events,
                       cox->stratum_starts, cox->stratum_sizes})
        mlk_set_kernel_arg_mem(&rr[0], mem);
    mlk_set_kernel_arg_int(&rr[0], n);
    mlk_set_kernel_arg_mem(&rr[0], cox->rank_covariates);
    mlk_set_kernel_arg_mem(&rr[0], cox->covariate_risk_sums);
    mlk_set_kernel_arg_mem(&rr[0], cox->score_residuals);
    mlk_set_kernel_dim2(&rr[0], S, (size_t)kc);
    rr[1].kernel = fit.k.opg;
    mlk_set_kernel_arg_mem(&rr[1], cox->rank_weights);
    mlk_set_kernel_arg_int(&rr[1], n);
    mlk_set_kernel_arg_mem(&rr[1], cox->score_residuals);
    mlk_set_kernel_arg_mem(&rr[1], buffers->opg);
    mlk_set_kernel_arg_int(&rr[1], (int)kc);
    mlk_set_kernel_dim2(&rr[1], (size_t)kc, (size_t)kc);
    inference.robust_run_count = 2;
    MLKKernelRun_s *cr = inference.cluster_runs;
    cr[0] = rr[0];
    const int J = (int)buffers->cluster_count;
    int st = 0;
    if (J > 0) {
        std::vector<int> index((size_t)fit.X->panel_count, -1);
        for (int j = 0; j < J; j++)
            index[reg->nonempty_panels[j]] = j;
        panel_index = mlk::create_int_buffer_from(fit.ctx, index.data(), index.size(), &st);
        if (!panel_index)
            return st;
    }
    cr[1].kernel = fit.k.pass1;
    mlk_set_kernel_arg_mem(&cr[1], cox->rank_weights);
    mlk_set_kernel_arg_int(&cr[1], n);
    mlk_set_kernel_arg_mem(&cr[1], cox->score_residuals);
    mlk_set_kernel_arg_mem(&cr[1], cox->rank_rows);
    mlk_set_kernel_arg_mem(&cr[1], fit.X->group_panels);
    mlk_set_kernel_arg_mem(&cr[1], panel_index);
    mlk_set_kernel_arg_int(&cr[1], J);
    mlk_set_kernel_arg_mem(&cr[1], buffers->cluster_scores);
    mlk_set_kernel_dim1(&cr[1], (size_t)kc);
    cr[2].kernel = fit.k.pass2;
    mlk_set_mle_cluster_pass2_kernel_args(&cr[2], buffers);
    mlk_set_kernel_dim2(&cr[2], (size_t)kc, (size_t)kc);
    inference.cluster_run_count = 3;
    inference.mle_buffers = buffers;
    inference.matrix = fit.X;
    inference.fweights = fit.fw;
    int64_t N = 0;
    variance = mlk_estimate_asymptotic_variance_mle(fit.ctx, "cox_proportional_hazards", &inference, fit.time_column,
                                                    reg->options, nullptr, nullptr, &N, &st);
    if (!variance || st)
        return st ? st : MLK_STATUS_OUT_OF_MEMORY;
    fit.last_n = N;
    for (int64_t a = 0; a < kc; a++)
        for (int64_t b = 0; b < kc; b++)
            fit.block_variance[(fit.offset + a) * fit.K + fit.offset + b] = variance[a * kc + b];
    if (reg->out_standard_errors)
        for (int64_t j = 0, fi = 0; j < fit.m; j++) {
            bool fixed = !std::isnan(constraints[j]);
            reg->out_standard_errors[c * fit.m + j] = fixed ? 0.0 : std::sqrt(variance[fi * kc + fi]);
            if (!fixed)
                fi++;
        }
    return 0;
}

// Step 4.11: the distinct times ascending within each stratum, with the
// cumulative hazard at each.
int CoxSet::hazard_function()
{
    MLKRegression_s *reg = fit.reg;
    const int n = cox->rank_count, S = cox->stratum_count;
    rank_rows.assign((size_t)n, 0);
    starts.assign((size_t)S, 0);
    sizes.assign((size_t)S, 0);
    counts.assign((size_t)S, 0);
    std::vector<double> hazards((size_t)n), times(fit.R);
    if (n > 0) {
        int st = mlk::read_int_buffer(fit.ctx, cox->rank_rows, (size_t)n, rank_rows.data());
        if (!st)
            st = mlk::read_int_buffer(fit.ctx, cox->stratum_starts, (size_t)S, starts.data());
        if (!st)
            st = mlk::read_int_buffer(fit.ctx, cox->stratum_sizes, (size_t)S, sizes.data());
        if (!st)
            st = mlk_read_fp_buffer(fit.ctx, cox->cumulative_hazards, 0, (size_t)n, hazards.data());
        if (!st)
            st = mlk_read_fp_buffer(fit.ctx, fit.X->data, (size_t)fit.time_column * fit.R, fit.R, times.data());
        if (st)
            return st;
    }
    for (int s = 0; s < S; s++)
        for (int r = starts[s] + sizes[s] - 1; r >= starts[s]; r--) {
            bool first = r == starts[s] + sizes[s] - 1;
            if (first || times[rank_rows[r]] != times[rank_rows[r + 1]]) {
                ftimes.push_back(times[rank_rows[r]]);
                fhaz.push_back(hazards[r]);
                counts[s]++;
            }
        }
    if (reg->out_failure_times && reg->out_hazard_function) {
        memcpy(reg->out_failure_times + fit.time_offset, ftimes.data(), ftimes.size() * sizeof(double));
        memcpy(reg->out_hazard_function + fit.time_offset, fhaz.data(), fhaz.size() * sizeof(double));
    }
    if (reg->out_failure_time_stratum_counts)
        for (int s = 0; s < S; s++)
            reg->out_failure_time_stratum_counts[c * S + s] = counts[s];
    return 0;
}

// Steps 4.12 and 4.13: each row's median time, the first time whose
// cumulative hazard exceeds its target.
int CoxSet::predicted_times()
{
    MLKRegression_s *reg = fit.reg;
    if (!reg->out_predicted_values)
        return 0;
    if (reg->out_failure_times && reg->out_hazard_function && reg->out_failure_time_stratum_counts) {
        int part = 0;
        for (int s = 0; s < cox->stratum_count; s++) {
            const int D = counts[s];
            const double *H = fhaz.data() + part, *T = ftimes.data() + part;
            for (int r = starts[s]; r < starts[s] + sizes[s]; r++) {
                double v = predicted[rank_rows[r]];
                double t;
                if (D == 1) {
                    t = T[0];
                } else {
                    int lo = 0, hi = D; // first position with H > v
                    while (lo < hi) {
                        int mid = (lo + hi) / 2;
                        if (H[mid] > v)
                            hi = mid;
                        else
                            lo = mid + 1;
                    }
                    t = lo < D ? T[lo] : T[D - 1];
                }
                predicted[rank_rows[r]] = t;
            }
            part += D;
        }
    }
    return mlk_copy_data_buffer(fit.ctx, fit.X, reg->out_predicted_values + c * fit.rows, predicted.data());
}

// Step 4.14.
int CoxSet::log_likelihood()
{
    MLKRegression_s *reg = fit.reg;
    if (!reg->out_log_likelihood && !reg->out_per_cause_log_likelihood)
        return 0;
    int st = 0;
    double value = mlk_compute_log_likelihood(fit.ctx, ll, buffers, nullptr, 0, &st);
    if (st)
        return st;
    if (reg->out_per_cause_log_likelihood)
        reg->out_per_cause_log_likelihood[c] = value;
    fit.total_ll += value;
    return 0;
}

int CoxFit::fit_set(int c, double *diagnostics)
{
    CoxSet set(*this, c);
    set.parameters();
    int st;
    if ((st = set.make_buffers()) || (st = set.log_likelihood_run()) || (st = set.iteration_runs()) ||
        (st = set.iterate(diagnostics)))
        return st;
    any_fitted = true;
    if ((st = set.predicted_targets()) || (st = set.residuals_and_coefficients()) || (st = set.variance_estimate()) ||
        (st = set.hazard_function()) || (st = set.predicted_times()) || (st = set.log_likelihood()))
        return st;
    // step 4.15: the running totals
    stratum_values.assign(set.cox->stratum_values, set.cox->stratum_values + set.cox->stratum_count);
    offset += set.kc;
    free_total += set.kc + set.Jf;
    time_offset += (int64_t)set.ftimes.size();
    return 0;
}

// Step 6.
int CoxFit::write_totals()
{
    int st = 0;
    if (reg->out_free_parameter_count)
        *reg->out_free_parameter_count = free_total;
    if (reg->out_log_likelihood)
        *reg->out_log_likelihood = any_fitted ? total_ll : mlk::kNaN;
    if (reg->out_observation_count)
        *reg->out_observation_count = last_n;
    if (any_fitted && reg->out_stratum_values && reg->out_stratum_count) {
        memcpy(reg->out_stratum_values, stratum_values.data(), stratum_values.size() * sizeof(double));
        *reg->out_stratum_count = (int)stratum_values.size();
    }
    if (reg->out_censored_count) {
        *reg->out_censored_count = 0;
        if (reg->censoring) {
            double censored = mlk_compute_vector_integer_sum(ctx, reg->censoring, fw, &st);
            if (st)
                return st;
            *reg->out_censored_count = (int64_t)censored;
        }
    }
    if (reg->out_variance_matrix)
        expand_constrained_matrix(reg->out_variance_matrix, all_constraints.data(), (long)(sets * m),
                                  block_variance.data(), (long)K);
    if (reg->restrictions && reg->restrictions->set_count > 0 && reg->out_wald_statistics && reg->out_coefficients)
        st = mlk_wald_test(block_variance.data(), K, reg->out_coefficients, all_constraints.data(), reg->restrictions,
                           reg->out_wald_statistics, reg->out_wald_degrees_of_freedom);
    return st;
}

} // namespace

extern "C" {

int mlk_fit_cox_proportional_hazards(MLKRegression_s *reg, double *diagnostics)
{
    return mlk::guard_status<int>(nullptr, [&]() -> int {
        CoxFit fit(reg);
        if (!fit.X || !fit.fw || fit.time_column < 0 || fit.time_column >= fit.X->cols)
            return CL_INVALID_VALUE;
        int st = fit.count_causes();
        if (st)
            return st;
        fit.fill_constraints();
        if ((st = fit.find_kernels()))
            return st;
        for (int c = 0; c < fit.sets; c++) {
            if (fit.cause_counts[c] <= 0) {
                fit.write_empty_set(c);
                continue;
            }
            if ((st = fit.fit_set(c, diagnostics)))
                return st;
        }
        return fit.write_totals();
    });
}

} // extern "C"
