// Cox proportional hazards by Breslow's partial likelihood, with strata and
// competing causes (one coefficient set per cause).
#include "mlk_internal.h"

#include <algorithm>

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

} // namespace

extern "C" {

int mlk_load_cox_rank2row_buffers(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix, const MLKVectorBuffer_s *fweights,
                                  MLKCoxBuffers_s *cox, int time_column, int fe_panel_count,
                                  const MLKVectorBuffer_s *strata)
{
    (void)fe_panel_count;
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
            MLKRankedValue_s x{stratum_of[a.position], 0, 0}, y{stratum_of[b.position], 0, 0};
            return mlk_compare_val_ranks_asc(&x, &y) < 0;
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
    std::vector<int> rows(list.size());
    std::vector<double> rank_times(list.size()), rank_weights(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        rows[i] = (int)list[i].position;
        rank_times[i] = list[i].value;
        rank_weights[i] = list[i].rank;
    }
    const size_t n = list.size() ? list.size() : 1;
    cox->rank_rows = mlk::create_buffer(ctx, CL_MEM_READ_WRITE, n * sizeof(int), nullptr, &st);
    if (cox->rank_rows)
        cox->rank_times = mlk::create_fp_buffer(ctx, n, &st);
    if (cox->rank_times)
        cox->rank_weights = mlk::create_fp_buffer(ctx, n, &st);
    if (cox->rank_weights)
        cox->stratum_starts = mlk::create_int_buffer_from(ctx, starts.data(), starts.size(), &st);
    if (cox->stratum_starts)
        cox->stratum_sizes = mlk::create_int_buffer_from(ctx, sizes.data(), sizes.size(), &st);
    if (!cox->stratum_sizes)
        return st;
    st = write_ints(ctx, cox->rank_rows, rows);
    if (!st)
        st = mlk_write_fp_buffer(ctx, cox->rank_times, rank_times.size(), rank_times.data());
    if (!st)
        st = mlk_write_fp_buffer(ctx, cox->rank_weights, rank_weights.size(), rank_weights.data());
    if (st)
        return st;
    cox->stratum_values = static_cast<double *>(malloc(values.size() * sizeof(double)));
    if (!cox->stratum_values)
        return MLK_STATUS_OUT_OF_MEMORY;
    memcpy(cox->stratum_values, values.data(), values.size() * sizeof(double));
    cox->stratum_count = (int)values.size();
    cox->rank_count = (int)list.size();
    return 0;
}

MLKCoxBuffers_s *mlk_create_cox_buffers(MLKContext_s *ctx, const MLKMatrixBuffer_s *matrix,
                                        const MLKVectorBuffer_s *fweights, int time_column,
                                        const MLKVectorBuffer_s *strata, const void *reserved, int covariate_bound,
                                        int fe_panel_count, int *status)
{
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
    fp_buf(cox->cumulative_hazards, n);
    if (ok) {
        cox->rank_events = mlk::create_buffer(ctx, CL_MEM_READ_WRITE, n * sizeof(int), nullptr, &st);
        ok = cox->rank_events != nullptr;
    }
    fp_buf(cox->rank_risk_scores, n);
    fp_buf(cox->risk_sums, n);
    if (ok)
        st = mlk_initialize_fp_buffer(ctx, cox->risk_sums, n, std::numeric_limits<double>::infinity()), ok = st == 0;
    if (a > 0) {
        fp_buf(cox->rank_covariates, a * n);
        fp_buf(cox->covariate_risk_sums, a * n);
        fp_buf(cox->score_residuals, a * n);
    }
    if (!ok) {
        mlk_free_cox_buffers(cox);
        set_status(status, st ? st : MLK_STATUS_OUT_OF_MEMORY);
        return nullptr;
    }
    return cox;
}

void mlk_free_cox_buffers(MLKCoxBuffers_s *cox)
{
    if (!cox)
        return;
    cl_mem *all[] = {&cox->cumulative_hazards, &cox->rank_events, &cox->rank_risk_scores, &cox->risk_sums,
                     &cox->rank_covariates, &cox->covariate_risk_sums, &cox->rank_rows, &cox->rank_times,
                     &cox->rank_weights, &cox->stratum_starts, &cox->stratum_sizes, &cox->score_residuals};
    for (cl_mem *slot : all)
        mlk::release(*slot);
    free(cox->stratum_values);
    free(cox);
}

int mlk_fit_cox_proportional_hazards(MLKRegression_s *reg, double *diagnostics)
{
    MLKContext_s *ctx = reg->context;
    const MLKMatrixBuffer_s *X = reg->data;
    const MLKVectorBuffer_s *fw = reg->frequency_weights;
    const int time_column = reg->dependent_column;
    if (!X || !fw || time_column < 0 || time_column >= X->cols)
        return CL_INVALID_VALUE;
    const bool with_fe = (reg->options & MLK_OPTION_FIXED_EFFECTS) && X->panel_count > 0;
    const int64_t G = with_fe ? X->panel_count : 0;
    const int64_t m = reg->independent_column_count > 0 ? reg->independent_column_count : 0;
    const bool with_causes = reg->causes && reg->cause_values && reg->cause_value_count > 0;
    const int sets = with_causes ? reg->cause_value_count : 1;
    int st = 0;
    std::vector<double> cause_counts((size_t)sets, 1.0);
    if (with_causes) {
        MLKMatrixBuffer_s cause_matrix{};
        cause_matrix.data = reg->causes->mem;
        cause_matrix.rows = X->rows;
        cause_matrix.cols = 1;
        cause_matrix.row_blocks = X->row_blocks;
        st = mlk_count_these_values_in_this_column(ctx, &cause_matrix, fw, reg->causes->mem, reg->cause_values, sets,
                                                   0, cause_counts.data());
        if (st)
            return st;
        if (reg->out_per_cause_observation_count)
            for (int c = 0; c < sets; c++)
                reg->out_per_cause_observation_count[c] = (int64_t)cause_counts[c];
    }
    // constraints of all sets; the partial likelihood has no constant
    std::vector<double> all_constraints((size_t)(sets * m));
    int64_t K = 0;
    for (int c = 0; c < sets; c++)
        for (int64_t j = 0; j < m; j++) {
            double v;
            double working = reg->constraints ? reg->constraints[c * m + j] : mlk::kNaN;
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
    std::vector<double> block_variance((size_t)(K > 0 ? K * K : 1), 0.0);
    const size_t rows = (size_t)X->rows;
    const size_t R = (size_t)X->row_blocks * 16;
    int64_t offset = 0, free_total = 0, time_offset = 0, last_n = 0;
    double total_ll = 0;
    bool any_fitted = false;
    std::vector<double> stratum_values;

    cl_kernel k_censor = mlk_find_kernel(ctx, "mlk_apply_censoring_cox_proportional_hazards");
    cl_kernel k_prefix = mlk_find_kernel(ctx, "mlk_prefix_cox_proportional_hazards");
    cl_kernel k_acc_prefix = mlk_find_kernel(ctx, "mlk_accumulate_cox_proportional_hazards_prefix");
    cl_kernel k_work = mlk_find_kernel(ctx, "mlk_compute_cox_proportional_hazards_work");
    cl_kernel k_jac = mlk_find_kernel(ctx, "mlk_compute_jacobian_cox_prortional_hazards");
    cl_kernel k_hess = mlk_find_kernel(ctx, "mlk_compute_hessian_cox_proportional_hazards");
    cl_kernel k_acc = mlk_find_kernel(ctx, "mlk_accumulate_cox_proportional_hazards");
    cl_kernel k_ll = mlk_find_log_likelihood_kernel(ctx, "cox_proportional_hazards");
    cl_kernel k_resid = mlk_find_kernel(ctx, "mlk_compute_cox_score_residuals");
    cl_kernel k_opg = mlk_find_kernel(ctx, "mlk_compute_opg_robust_cox_proportional_hazards");
    cl_kernel k_pass1 = mlk_find_kernel(ctx, "mlk_compute_opg_cluster_pass1_cox_proportional_hazards");
    cl_kernel k_pass2 = mlk_find_cluster_pass2_kernel(ctx);
    if (!k_censor || !k_prefix || !k_acc_prefix || !k_work || !k_jac || !k_hess || !k_acc || !k_ll || !k_resid ||
        !k_opg || !k_pass1 || !k_pass2)
        return MLK_STATUS_MISSING_KERNEL;
    cl_kernel k_fe_jac = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_nuisance_jacobian_cox_proportional_hazards");
    cl_kernel k_fe_cross = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_cross_hessian_cox_proportional_hazards");
    cl_kernel k_fe_hess = mlk_find_kernel(ctx, "mlk_compute_fixed_effects_hessian_cox_proportional_hazards");
    if (with_fe && (!k_fe_jac || !k_fe_cross || !k_fe_hess))
        return MLK_STATUS_MISSING_KERNEL;
    cl_kernel k_predict = mlk_find_predict_kernel(ctx, "cox_proportional_hazards");
    if (reg->out_predicted_values && !k_predict)
        return MLK_STATUS_MISSING_KERNEL;

    for (int c = 0; c < sets; c++) {
        if (cause_counts[c] <= 0) {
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
            continue;
        }
        // parameters: the m coefficients, then with panel effects one per panel,
        // the last free one held at 0 (the baseline hazard takes the level)
        const int64_t kp = m + G;
        std::vector<double> set_constraints((size_t)(kp > 0 ? kp : 1), 0.0);
        std::copy(all_constraints.begin() + c * m, all_constraints.begin() + (c + 1) * m, set_constraints.begin());
        for (int64_t q = 0; q < G; q++)
            set_constraints[m + q] = reg->fixed_effect_constraints ? reg->fixed_effect_constraints[c * G + q] : mlk::kNaN;
        for (int64_t q = G - 1; q >= 0; q--)
            if (std::isnan(set_constraints[m + q])) {
                set_constraints[m + q] = 0;
                break;
            }
        const double *constraints = set_constraints.data();
        std::vector<double> guesses((size_t)(kp > 0 ? kp : 1), 0.0), estimates((size_t)(kp > 0 ? kp : 1), 0.0);
        std::vector<int64_t> sets_out((size_t)(kp > 0 ? kp : 1), 0);
        for (int64_t j = 0; j < m; j++)
            if (reg->coefficient_guesses && !std::isnan(reg->coefficient_guesses[c * m + j]))
                guesses[j] = reg->coefficient_guesses[c * m + j];
        for (int64_t q = 0; q < G; q++)
            if (reg->fixed_effect_guesses && !std::isnan(reg->fixed_effect_guesses[c * G + q]))
                guesses[m + q] = reg->fixed_effect_guesses[c * G + q];
        int64_t kc = 0;
        for (int64_t j = 0; j < m; j++)
            kc += std::isnan(constraints[j]) ? 1 : 0;
        std::vector<int> free_panels;
        for (int64_t q = 0; q < G; q++)
            if (std::isnan(constraints[m + q]))
                free_panels.push_back((int)q);
        const int64_t Jf = (int64_t)free_panels.size();
        MLKCoxBuffers_s *cox = mlk_create_cox_buffers(ctx, X, fw, time_column, reg->strata, nullptr, (int)kc, 0, &st);
        if (!cox)
            return st;
        MLKMLEBuffers_s *buffers = mlk_create_mle_buffers(
            ctx, reg->independent_columns, m, constraints, kp, nullptr, 0, reg->nonempty_panels,
            reg->nonempty_panel_count, (reg->options & MLK_OPTION_CLUSTER) ? 1 : 0, 0, nullptr, 0, X->row_blocks, &st);
        MLKIterationContext_s *ictx = buffers ? mlk_iteration_ctx_init(ctx) : nullptr;
        MLKLogLikelihoodContext_s *ll = nullptr;
        MLKInferenceContext_s inference{};
        double *variance = nullptr;
        cl_mem panel_index = nullptr, free_panel_list = nullptr;
        auto cleanup = [&](int status) {
            mlk::release(panel_index);
            mlk::release(free_panel_list);
            free(variance);
            free(inference.robust_runs);
            free(inference.cluster_runs);
            free(ll);
            mlk_iteration_ctx_free(ictx);
            mlk_free_mle_buffers(buffers);
            mlk_free_cox_buffers(cox);
            return status;
        };
        if (!buffers)
            return cleanup(st);
        if (!ictx)
            return cleanup(MLK_STATUS_OUT_OF_MEMORY);
        const int n = cox->rank_count;
        const int S = cox->stratum_count;
        if (reg->out_residuals) {
            st = mlk_initialize_fp_buffer(ctx, buffers->scores, R, mlk::kNaN);
            if (st)
                return cleanup(st);
        }
        st = mlk_initialize_fp_buffer(ctx, buffers->row_log_likelihood, R, 0.0);
        if (st)
            return cleanup(st);
        ll = mlk_log_likelihood_ctx_init(ctx, "cox_proportional_hazards", X, fw, buffers, reg->options, mlk::kNaN,
                                         time_column, &st);
        if (st || !ll)
            return cleanup(st ? st : MLK_STATUS_MISSING_KERNEL);
        MLKKernelRun_s *l0 = &ll->runs[0];
        mlk_reset_kernel_args(l0);
        mlk_set_kernel_arg_mem(l0, cox->rank_risk_scores);
        mlk_set_kernel_arg_mem(l0, cox->risk_sums);
        mlk_set_kernel_arg_mem(l0, cox->rank_events);
        mlk_set_kernel_arg_mem(l0, cox->rank_rows);
        mlk_set_kernel_arg_mem(l0, buffers->row_log_likelihood);
        mlk_set_kernel_dim1(l0, (size_t)n);

        ictx->setup_runs = runs(1);
        ictx->prefix_runs = runs(4);
        ictx->jacobian_runs = runs(2);
        ictx->hessian_runs = runs(3);
        ictx->final_runs = runs(1);
        if (!ictx->setup_runs || !ictx->prefix_runs || !ictx->jacobian_runs || !ictx->hessian_runs || !ictx->final_runs)
            return cleanup(MLK_STATUS_OUT_OF_MEMORY);
        MLKKernelRun_s *r0 = ictx->setup_runs;
        ictx->setup_run_count = 1;
        r0->kernel = k_censor;
        mlk_set_kernel_arg_double(r0, with_causes ? reg->cause_values[c] : mlk::kNaN);
        mlk_set_kernel_arg_mem(r0, with_causes ? reg->causes->mem : nullptr);
        mlk_set_kernel_arg_mem(r0, reg->censoring ? reg->censoring->mem : nullptr);
        mlk_set_kernel_arg_mem(r0, cox->rank_rows);
        mlk_set_kernel_arg_mem(r0, cox->rank_events);
        mlk_set_kernel_dim1(r0, (size_t)n);
        MLKKernelRun_s *p = ictx->prefix_runs;
        st = with_fe ? mlk_fitted_kernel_run_init_fe_cox_proportional_hazards(&p[0], ctx, X, buffers, buffers->fitted)
                     : mlk_fitted_kernel_run_init(&p[0], ctx, X, nullptr, buffers, buffers->fitted);
        if (st)
            return cleanup(st);
        p[1].kernel = k_prefix;
        mlk_set_kernel_arg_mem(&p[1], buffers->fitted);
        mlk_set_kernel_arg_mem(&p[1], cox->rank_rows);
        mlk_set_kernel_arg_mem(&p[1], cox->rank_risk_scores);
        mlk_set_kernel_dim1(&p[1], (size_t)n);
        p[2].kernel = k_acc_prefix;
        for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->rank_events, cox->rank_rows,
                           cox->stratum_starts, cox->stratum_sizes, cox->risk_sums})
            mlk_set_kernel_arg_mem(&p[2], mem);
        mlk_set_kernel_dim1(&p[2], (size_t)S);
        p[3].kernel = k_work;
        mlk_set_kernel_arg_mem(&p[3], X->data);
        mlk_set_kernel_arg_mem(&p[3], cox->rank_weights);
        mlk_set_kernel_arg_mem(&p[3], cox->rank_times);
        mlk_set_kernel_arg_mem(&p[3], buffers->columns);
        mlk_set_kernel_arg_int(&p[3], X->row_blocks);
        mlk_set_kernel_arg_mem(&p[3], buffers->free_columns);
        mlk_set_kernel_arg_mem(&p[3], cox->rank_risk_scores);
        mlk_set_kernel_arg_mem(&p[3], cox->rank_rows);
        mlk_set_kernel_arg_mem(&p[3], cox->stratum_starts);
        mlk_set_kernel_arg_mem(&p[3], cox->stratum_sizes);
        mlk_set_kernel_arg_int(&p[3], n);
        mlk_set_kernel_arg_mem(&p[3], cox->rank_covariates);
        mlk_set_kernel_arg_mem(&p[3], cox->covariate_risk_sums);
        mlk_set_kernel_dim2(&p[3], (size_t)S, (size_t)kc);
        ictx->prefix_run_count = kc > 0 ? 4 : 3;
        MLKKernelRun_s *g = ictx->jacobian_runs;
        ictx->jacobian_run_count = 1;
        g->kernel = k_jac;
        for (cl_mem mem : {cox->rank_weights, cox->rank_risk_scores, cox->risk_sums, cox->rank_events})
            mlk_set_kernel_arg_mem(g, mem);
        mlk_set_kernel_arg_int(g, n);
        mlk_set_kernel_arg_mem(g, cox->rank_covariates);
        mlk_set_kernel_arg_mem(g, cox->covariate_risk_sums);
        mlk_set_kernel_arg_mem(g, buffers->gradient);
        mlk_set_kernel_dim1(g, (size_t)kc);
        const int kf = (int)buffers->free_count;
        if (with_fe) {
            std::vector<int> list = free_panels.empty() ? std::vector<int>{0} : free_panels;
            free_panel_list = mlk::create_int_buffer_from(ctx, list.data(), list.size(), &st);
            if (!free_panel_list)
                return cleanup(st);
        }
        if (with_fe && Jf > 0) {
            MLKKernelRun_s *gf = &ictx->jacobian_runs[1];
            ictx->jacobian_run_count = 2;
            gf->kernel = k_fe_jac;
            for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums,
                               cox->stratum_starts, cox->stratum_sizes})
                mlk_set_kernel_arg_mem(gf, mem);
            mlk_set_kernel_arg_int(gf, S);
            mlk_set_kernel_arg_mem(gf, cox->rank_rows);
            mlk_set_kernel_arg_mem(gf, X->group_panels);
            mlk_set_kernel_arg_mem(gf, free_panel_list);
            mlk_set_kernel_arg_int(gf, (int)kc);
            mlk_set_kernel_arg_mem(gf, buffers->gradient);
            mlk_set_kernel_dim1(gf, (size_t)Jf);
        }
        MLKKernelRun_s *h = ictx->hessian_runs;
        ictx->hessian_run_count = 1;
        h->kernel = k_hess;
        for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums,
                           cox->stratum_starts, cox->stratum_sizes})
            mlk_set_kernel_arg_mem(h, mem);
        mlk_set_kernel_arg_int(h, S);
        mlk_set_kernel_arg_int(h, n);
        mlk_set_kernel_arg_mem(h, cox->rank_covariates);
        mlk_set_kernel_arg_mem(h, cox->covariate_risk_sums);
        mlk_set_kernel_arg_mem(h, buffers->hessian);
        mlk_set_kernel_arg_int(h, kf);
        mlk_set_kernel_dim2(h, (size_t)kc, (size_t)kc);
        if (with_fe && Jf > 0) {
            ictx->hessian_run_count = 3;
            for (int i = 1; i <= 2; i++) {
                MLKKernelRun_s *hr = &h[i];
                hr->kernel = i == 1 ? k_fe_cross : k_fe_hess;
                for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums,
                                   cox->stratum_starts, cox->stratum_sizes})
                    mlk_set_kernel_arg_mem(hr, mem);
                mlk_set_kernel_arg_int(hr, S);
                mlk_set_kernel_arg_mem(hr, cox->rank_rows);
                mlk_set_kernel_arg_mem(hr, X->group_panels);
                mlk_set_kernel_arg_mem(hr, free_panel_list);
                if (i == 1) {
                    mlk_set_kernel_arg_int(hr, n);
                    mlk_set_kernel_arg_mem(hr, cox->rank_covariates);
                    mlk_set_kernel_arg_mem(hr, cox->covariate_risk_sums);
                }
                mlk_set_kernel_arg_mem(hr, buffers->hessian);
                mlk_set_kernel_arg_int(hr, kf);
                mlk_set_kernel_arg_int(hr, (int)kc);
            }
            mlk_set_kernel_dim2(&h[1], (size_t)kc, (size_t)Jf);
            mlk_set_kernel_dim2(&h[2], (size_t)Jf, (size_t)Jf);
        }
        MLKKernelRun_s *f = ictx->final_runs;
        ictx->final_run_count = 1;
        f->kernel = k_acc;
        for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums, cox->rank_rows,
                           cox->stratum_starts, cox->stratum_sizes, cox->cumulative_hazards, buffers->scores})
            mlk_set_kernel_arg_mem(f, mem);
        mlk_set_kernel_dim1(f, (size_t)S);

        st = mlk_iterate_mle(ctx, ictx, ll, buffers, guesses.data(), estimates.data(), 0, sets_out.data(), diagnostics);
        if (reg->out_multicollinear_sets)
            memcpy(reg->out_multicollinear_sets + c * m, sets_out.data(), (size_t)m * sizeof(int64_t));
        if (st)
            return cleanup(st);
        any_fitted = true;
        std::vector<double> predicted(R, mlk::kNaN);
        if (reg->out_predicted_values) {
            MLKKernelRun_s run{};
            run.kernel = k_predict;
            mlk_set_kernel_arg_mem(&run, buffers->fitted);
            mlk_set_kernel_arg_mem(&run, buffers->predicted);
            mlk_set_kernel_dim1(&run, (size_t)X->row_blocks);
            st = mlk::run_one(ctx, &run);
            if (!st)
                st = mlk_read_fp_buffer(ctx, buffers->predicted, 0, R, predicted.data());
            if (st)
                return cleanup(st);
        }
        if (reg->out_residuals) {
            st = mlk_read_data_buffer(ctx, X, buffers->scores, 0, reg->out_residuals + c * rows);
            if (st)
                return cleanup(st);
        }
        if (reg->out_coefficients)
            memcpy(reg->out_coefficients + c * m, estimates.data(), (size_t)m * sizeof(double));
        if (with_fe && reg->out_fixed_effects)
            memcpy(reg->out_fixed_effects + c * G, estimates.data() + m, (size_t)G * sizeof(double));
        if (with_fe && kf > kc) {
            // the coefficients' variance is their block of the joint inverse
            double *Hinv = buffers->host_hessian;
            for (int64_t b = 0; b < kc; b++)
                for (int64_t a = 0; a < kc; a++)
                    Hinv[b * kc + a] = Hinv[b * kf + a];
            buffers->free_count = kc;
        }

        // variance: observed information, or the sandwich with the score residuals
        inference.robust_runs = runs(2);
        inference.cluster_runs = runs(3);
        if (!inference.robust_runs || !inference.cluster_runs)
            return cleanup(MLK_STATUS_OUT_OF_MEMORY);
        MLKKernelRun_s *rr = inference.robust_runs;
        rr[0].kernel = k_resid;
        for (cl_mem mem : {cox->rank_weights, cox->rank_times, cox->rank_risk_scores, cox->risk_sums, cox->rank_events,
                           cox->stratum_starts, cox->stratum_sizes})
            mlk_set_kernel_arg_mem(&rr[0], mem);
        mlk_set_kernel_arg_int(&rr[0], n);
        mlk_set_kernel_arg_mem(&rr[0], cox->rank_covariates);
        mlk_set_kernel_arg_mem(&rr[0], cox->covariate_risk_sums);
        mlk_set_kernel_arg_mem(&rr[0], cox->score_residuals);
        mlk_set_kernel_dim2(&rr[0], (size_t)S, (size_t)kc);
        rr[1].kernel = k_opg;
        mlk_set_kernel_arg_mem(&rr[1], cox->rank_weights);
        mlk_set_kernel_arg_int(&rr[1], n);
        mlk_set_kernel_arg_mem(&rr[1], cox->score_residuals);
        mlk_set_kernel_arg_mem(&rr[1], buffers->opg);
        mlk_set_kernel_arg_int(&rr[1], (int)kc);
        mlk_set_kernel_dim2(&rr[1], (size_t)kc, (size_t)kc);
        inference.robust_run_count = 2;
        MLKKernelRun_s *cr = inference.cluster_runs;
        cr[0] = rr[0];
        int J = (int)buffers->cluster_count;
        if (J > 0) {
            std::vector<int> index((size_t)X->panel_count, -1);
            for (int j = 0; j < J; j++)
                index[reg->nonempty_panels[j]] = j;
            panel_index = mlk::create_int_buffer_from(ctx, index.data(), index.size(), &st);
            if (!panel_index)
                return cleanup(st);
        }
        cr[1].kernel = k_pass1;
        mlk_set_kernel_arg_mem(&cr[1], cox->rank_weights);
        mlk_set_kernel_arg_int(&cr[1], n);
        mlk_set_kernel_arg_mem(&cr[1], cox->score_residuals);
        mlk_set_kernel_arg_mem(&cr[1], cox->rank_rows);
        mlk_set_kernel_arg_mem(&cr[1], X->group_panels);
        mlk_set_kernel_arg_mem(&cr[1], panel_index);
        mlk_set_kernel_arg_int(&cr[1], J);
        mlk_set_kernel_arg_mem(&cr[1], buffers->cluster_scores);
        mlk_set_kernel_dim1(&cr[1], (size_t)kc);
        cr[2].kernel = k_pass2;
        mlk_set_mle_cluster_pass2_kernel_args(&cr[2], buffers);
        mlk_set_kernel_dim2(&cr[2], (size_t)kc, (size_t)kc);
        inference.cluster_run_count = 3;
        inference.mle_buffers = buffers;
        inference.matrix = X;
        inference.fweights = fw;
        int64_t N = 0;
        variance = mlk_estimate_asymptotic_variance_mle(ctx, "cox_proportional_hazards", &inference, time_column,
                                                        reg->options, nullptr, nullptr, &N, &st);
        if (!variance || st)
            return cleanup(st ? st : MLK_STATUS_OUT_OF_MEMORY);
        last_n = N;
        for (int64_t a = 0; a < kc; a++)
            for (int64_t b = 0; b < kc; b++)
                block_variance[(offset + a) * K + offset + b] = variance[a * kc + b];
        if (reg->out_standard_errors)
            for (int64_t j = 0, fi = 0; j < m; j++) {
                bool fixed = !std::isnan(constraints[j]);
                reg->out_standard_errors[c * m + j] = fixed ? 0.0 : std::sqrt(variance[fi * kc + fi]);
                if (!fixed)
                    fi++;
            }

        // the hazard function: distinct times ascending within each stratum
        std::vector<int> rank_rows((size_t)n), starts((size_t)S), sizes((size_t)S);
        std::vector<double> hazards((size_t)n), times(R);
        if (n > 0) {
            st = mlk::read_int_buffer(ctx, cox->rank_rows, (size_t)n, rank_rows.data());
            if (!st)
                st = mlk::read_int_buffer(ctx, cox->stratum_starts, (size_t)S, starts.data());
            if (!st)
                st = mlk::read_int_buffer(ctx, cox->stratum_sizes, (size_t)S, sizes.data());
            if (!st)
                st = mlk_read_fp_buffer(ctx, cox->cumulative_hazards, 0, (size_t)n, hazards.data());
            if (!st)
                st = mlk_read_fp_buffer(ctx, X->data, (size_t)time_column * R, R, times.data());
            if (st)
                return cleanup(st);
        }
        std::vector<double> ftimes, fhaz;
        std::vector<int> counts((size_t)S, 0);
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
            memcpy(reg->out_failure_times + time_offset, ftimes.data(), ftimes.size() * sizeof(double));
            memcpy(reg->out_hazard_function + time_offset, fhaz.data(), fhaz.size() * sizeof(double));
        }
        if (reg->out_failure_time_stratum_counts)
            for (int s = 0; s < S; s++)
                reg->out_failure_time_stratum_counts[c * S + s] = counts[s];
        if (reg->out_predicted_values) {
            if (reg->out_failure_times && reg->out_hazard_function && reg->out_failure_time_stratum_counts) {
                // each row's median time: the first time whose cumulative hazard exceeds its target
                int part = 0;
                for (int s = 0; s < S; s++) {
                    int D = counts[s];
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
            st = mlk_copy_data_buffer(ctx, X, reg->out_predicted_values + c * rows, predicted.data());
            if (st)
                return cleanup(st);
        }
        if (reg->out_log_likelihood || reg->out_per_cause_log_likelihood) {
            double value = mlk_compute_log_likelihood(ctx, ll, buffers, nullptr, 0, &st);
            if (st)
                return cleanup(st);
            if (reg->out_per_cause_log_likelihood)
                reg->out_per_cause_log_likelihood[c] = value;
            total_ll += value;
        }
        stratum_values.assign(cox->stratum_values, cox->stratum_values + S);
        offset += kc;
        free_total += kc + Jf;
        time_offset += (int64_t)ftimes.size();
        cleanup(0);
    }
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
    if (reg->restrictions && reg->restrictions->set_count > 0 && reg->out_wald_statistics && reg->out_coefficients) {
        st = mlk_wald_test(block_variance.data(), K, reg->out_coefficients, all_constraints.data(), reg->restrictions,
                           reg->out_wald_statistics, reg->out_wald_degrees_of_freedom);
        if (st)
            return st;
    }
    return 0;
}

} // extern "C"
