/* Cox proportional hazards by Breslow's partial likelihood. The rows of
 * positive weight are in rank order: stratum by stratum, time descending
 * within a stratum. Risk-set sums are running sums along that order; a group
 * of equal times enters the running sums whole before any of its failures is
 * scored (Breslow's ties). */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

/* last rank of the group of equal times that starts at i */
static int group_end(__global const fp *times, int i, int end)
{
    int j = i;
    while (j + 1 < end && times[j + 1] == times[i])
        j++;
    return j;
}

__kernel void mlk_apply_censoring_cox_proportional_hazards(fp cause_value, __global const fp *causes,
                                                          __global const int *censoring,
                                                          __global const int *rank_rows, __global int *rank_events)
{
    int r = get_global_id(0);
    int row = rank_rows[r];
    int event = censoring ? (censoring[row] == 0) : 1;
    if (causes && causes[row] != cause_value)
        event = 0;
    rank_events[r] = event;
}

__kernel void mlk_prefix_cox_proportional_hazards(__global const fp *fitted, __global const int *rank_rows,
                                                  __global fp *rank_risk_scores)
{
    int r = get_global_id(0);
    rank_risk_scores[r] = exp(fitted[rank_rows[r]]);
}

__kernel void mlk_accumulate_cox_proportional_hazards_prefix(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *rank_risk_scores,
    __global const int *rank_events, __global const int *rank_rows, __global const int *stratum_starts,
    __global const int *stratum_sizes, __global fp *risk_sums)
{
    int s = get_global_id(0);
    int start = stratum_starts[s], end = start + stratum_sizes[s];
    fp run = 0;
    for (int i = start; i < end;) {
        int j = group_end(rank_times, i, end);
        for (int g = i; g <= j; g++)
            run += rank_weights[g] * rank_risk_scores[g];
        for (int g = i; g <= j; g++)
            if (!rank_events || rank_events[g]) /* without failure flags: every rank */
                risk_sums[g] = run;
        i = j + 1;
    }
    (void)rank_rows;
}

__kernel void mlk_compute_cox_proportional_hazards_work(
    __global const fp *data, __global const fp *rank_weights, __global const fp *rank_times,
    __global const int *columns, int row_blocks, __global const int *free_columns,
    __global const fp *rank_risk_scores, __global const int *rank_rows, __global const int *stratum_starts,
    __global const int *stratum_sizes, int n, __global fp *rank_covariates, __global fp *covariate_risk_sums)
{
    int s = get_global_id(0);
    int m = get_global_id(1);
    int R = row_blocks * 16;
    __global const fp *x = data + columns[free_columns[m]] * R;
    int start = stratum_starts[s], end = start + stratum_sizes[s];
    fp run = 0;
    for (int i = start; i < end;) {
        int j = group_end(rank_times, i, end);
        for (int g = i; g <= j; g++) {
            fp v = x[rank_rows[g]];
            rank_covariates[m * n + g] = v;
            run += rank_weights[g] * rank_risk_scores[g] * v;
        }
        for (int g = i; g <= j; g++)
            covariate_risk_sums[m * n + g] = run;
        i = j + 1;
    }
}

__kernel void mlk_compute_jacobian_cox_prortional_hazards(__global const fp *rank_weights,
                                                          __global const fp *rank_risk_scores,
                                                          __global const fp *risk_sums,
                                                          __global const int *rank_events, int n,
                                                          __global const fp *rank_covariates,
                                                          __global const fp *covariate_risk_sums,
                                                          __global fp *gradient)
{
    int m = get_global_id(0);
    fp s = 0;
    for (int r = 0; r < n; r++)
        if (rank_events[r])
            s += rank_weights[r] * (rank_covariates[m * n + r] - covariate_risk_sums[m * n + r] / risk_sums[r]);
    gradient[m] = s;
    (void)rank_risk_scores;
}

__kernel void mlk_compute_hessian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *rank_risk_scores,
    __global const fp *risk_sums, __global const int *stratum_starts, __global const int *stratum_sizes,
    int stratum_count, int n, __global const fp *rank_covariates, __global const fp *covariate_risk_sums,
    __global fp *hessian, int kf)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return;
    fp h = 0;
    for (int s = 0; s < stratum_count; s++) {
        int start = stratum_starts[s], end = start + stratum_sizes[s];
        fp s2 = 0;
        for (int i = start; i < end;) {
            int j = group_end(rank_times, i, end);
            for (int g = i; g <= j; g++)
                s2 += rank_weights[g] * rank_risk_scores[g] * rank_covariates[a * n + g] * rank_covariates[b * n + g];
            for (int g = i; g <= j; g++)
                if (!isinf(risk_sums[g])) { /* failure ranks alone have a finite S0 */
                    fp s0 = risk_sums[g];
                    fp m1 = covariate_risk_sums[a * n + g] / s0, m2 = covariate_risk_sums[b * n + g] / s0;
                    h -= rank_weights[g] * (s2 / s0 - m1 * m2);
                }
            i = j + 1;
        }
    }
    hessian[a + kf * b] = h;
    hessian[b + kf * a] = h;
}

__kernel void mlk_log_likelihood_cox_proportional_hazards(__global const fp *rank_risk_scores,
                                                          __global const fp *risk_sums,
                                                          __global const int *rank_events,
                                                          __global const int *rank_rows,
                                                          __global fp *row_log_likelihood)
{
    int r = get_global_id(0);
    if (rank_events[r])
        row_log_likelihood[rank_rows[r]] = log(rank_risk_scores[r]) - log(risk_sums[r]);
}

/* Cumulative baseline hazard at each rank's time, and each row's martingale
 * residual: failure indicator less relative risk x cumulative hazard. */
__kernel void mlk_accumulate_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *rank_risk_scores,
    __global const fp *risk_sums, __global const int *rank_rows, __global const int *stratum_starts,
    __global const int *stratum_sizes, __global fp *cumulative_hazards, __global fp *scores)
{
    int s = get_global_id(0);
    int start = stratum_starts[s], end = start + stratum_sizes[s];
    fp H = 0;
    for (int j = end - 1; j >= start;) {
        int i = j;
        while (i - 1 >= start && rank_times[i - 1] == rank_times[j])
            i--;
        for (int g = i; g <= j; g++)
            if (!isinf(risk_sums[g]))
                H += rank_weights[g] / risk_sums[g];
        for (int g = i; g <= j; g++) {
            cumulative_hazards[g] = H;
            scores[rank_rows[g]] = (isinf(risk_sums[g]) ? 0 : 1) - rank_risk_scores[g] * H;
        }
        j = i - 1;
    }
}

/* The target cumulative hazard of each row: ln 2 over its relative risk, at
 * which its survival is one half (its median failure time). */
__kernel void mlk_predict_cox_proportional_hazards(__global const fp *fitted, __global fp *predicted)
{
    int R = get_global_size(0) * 16;
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++)
        predicted[r] = 0.69314718055994530942 / exp(fitted[r]);
    (void)R;
}

/* Score residuals, per free coefficient m and rank at m x n + r:
 * event (x - S1/S0 at its time) - risk (x H0(t) - A(t)), H0 and A the sums of
 * weight / S0 and weight S1 / S0^2 over the failures at or before t. */
__kernel void mlk_compute_cox_score_residuals(__global const fp *rank_weights, __global const fp *rank_times,
                                              __global const fp *rank_risk_scores, __global const fp *risk_sums,
                                              __global const int *rank_events, __global const int *stratum_starts,
                                              __global const int *stratum_sizes, int n,
                                              __global const fp *rank_covariates,
                                              __global const fp *covariate_risk_sums, __global fp *residuals)
{
    int s = get_global_id(0);
    int m = get_global_id(1);
    int start = stratum_starts[s], end = start + stratum_sizes[s];
    fp H = 0, A = 0;
    for (int j = end - 1; j >= start;) {
        int i = j;
        while (i - 1 >= start && rank_times[i - 1] == rank_times[j])
            i--;
        for (int g = i; g <= j; g++)
            if (rank_events[g]) {
                fp s0 = risk_sums[g];
                H += rank_weights[g] / s0;
                A += rank_weights[g] * covariate_risk_sums[m * n + g] / (s0 * s0);
            }
        for (int g = i; g <= j; g++) {
            fp x = rank_covariates[m * n + g];
            fp L = -rank_risk_scores[g] * (x * H - A);
            if (rank_events[g])
                L += x - covariate_risk_sums[m * n + g] / risk_sums[g];
            residuals[m * n + g] = L;
        }
        j = i - 1;
    }
}

/* Middle matrix of the robust variance: sum of weight x L_a x L_b. */
__kernel void mlk_compute_opg_robust_cox_proportional_hazards(__global const fp *rank_weights, int n,
                                                              __global const fp *residuals, __global fp *opg, int kf)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return;
    fp s = 0;
    for (int r = 0; r < n; r++)
        s += rank_weights[r] * residuals[a * n + r] * residuals[b * n + r];
    opg[a + kf * b] = s;
    opg[b + kf * a] = s;
}

/* Per free coefficient and non-empty panel (panel_index maps a panel to its
 * position, -1 for an empty one): sum of weight x L over the panel's rows. */
__kernel void mlk_compute_opg_cluster_pass1_cox_proportional_hazards(
    __global const fp *rank_weights, int n, __global const fp *residuals, __global const int *rank_rows,
    __global const int *group_panels, __global const int *panel_index, int cluster_count,
    __global fp *cluster_scores)
{
    int m = get_global_id(0);
    for (int g = 0; g < cluster_count; g++)
        cluster_scores[m * cluster_count + g] = 0;
    for (int r = 0; r < n; r++) {
        int j = panel_index[group_panels[rank_rows[r] / 4]];
        if (j >= 0)
            cluster_scores[m * cluster_count + j] += rank_weights[r] * residuals[m * n + r];
    }
}

/* Panel effects. The panel-order running sums of a group (panel j, stratum
 * s) hold, at each rank, the sum over the group's ranks whose time is at
 * least the rank's own. S0_j(r) for a failure rank r of stratum s is the
 * value at the last rank of group (j, s) whose time is at least r's time: a
 * pointer that walks the group alongside the stratum's ranks finds it, both
 * being in descending time. Free panel j is the j-th non-empty panel; the
 * last one is the reference. */
static int group_advance(__global const fp *fe_rank_times, int p, int end, fp t)
{
    while (p < end && fe_rank_times[p] >= t)
        p++;
    return p;
}

__kernel void mlk_compute_fixed_effects_nuisance_jacobian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *risk_sums,
    __global const int *stratum_starts, __global const int *stratum_sizes, int stratum_count,
    __global const fp *fe_rank_weights, __global const fp *fe_rank_times, __global const fp *fe_risk_sums,
    __global const int *group_starts, __global const int *group_sizes, __global const int *fe_rank_events, int kf,
    __global fp *gradient)
{
    int j = get_global_id(0);
    int free_panels = get_global_size(0);
    fp g = 0;
    for (int s = 0; s < stratum_count; s++) {
        int gs = group_starts[j * stratum_count + s], ge = gs + group_sizes[j * stratum_count + s];
        for (int q = gs; q < ge; q++)
            if (fe_rank_events[q])
                g += fe_rank_weights[q];
        int p = gs;
        int start = stratum_starts[s], end = start + stratum_sizes[s];
        for (int r = start; r < end; r++) {
            if (isinf(risk_sums[r])) /* failure ranks alone have a finite S0 */
                continue;
            p = group_advance(fe_rank_times, p, ge, rank_times[r]);
            fp s0j = p > gs ? fe_risk_sums[p - 1] : 0;
            g -= rank_weights[r] * s0j / risk_sums[r];
        }
    }
    gradient[kf - free_panels + j] = g;
}

__kernel void mlk_compute_fixed_effects_cross_hessian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *risk_sums,
    __global const int *stratum_starts, __global const int *stratum_sizes, int stratum_count,
    __global const fp *fe_rank_times, __global const fp *fe_risk_sums, __global const int *group_starts,
    __global const int *group_sizes, int n, __global const fp *covariate_risk_sums,
    __global const fp *fe_covariate_risk_sums, __global fp *hessian)
{
    int a = get_global_id(0);
    int j = get_global_id(1);
    int kc = get_global_size(0);
    int kf = kc + get_global_size(1);
    fp h = 0;
    for (int s = 0; s < stratum_count; s++) {
        int gs = group_starts[j * stratum_count + s], ge = gs + group_sizes[j * stratum_count + s];
        int p = gs;
        int start = stratum_starts[s], end = start + stratum_sizes[s];
        for (int r = start; r < end; r++) {
            if (isinf(risk_sums[r]))
                continue;
            p = group_advance(fe_rank_times, p, ge, rank_times[r]);
            fp s0j = p > gs ? fe_risk_sums[p - 1] : 0;
            fp s1aj = p > gs ? fe_covariate_risk_sums[a * n + p - 1] : 0;
            fp s0 = risk_sums[r];
            h -= rank_weights[r] * (s1aj / s0 - covariate_risk_sums[a * n + r] * s0j / (s0 * s0));
        }
    }
    hessian[a + kf * (kc + j)] = h;
    hessian[(kc + j) + kf * a] = h;
}

/* S0_i(r) / S0(r) summed as the diagonal or the off-diagonal entry wants. */
static fp effect_hessian(__global const fp *rank_weights, __global const fp *rank_times,
                         __global const fp *risk_sums, __global const int *stratum_starts,
                         __global const int *stratum_sizes, int stratum_count, __global const fp *fe_rank_times,
                         __global const fp *fe_risk_sums, __global const int *group_starts,
                         __global const int *group_sizes, int i, int j)
{
    fp h = 0;
    for (int s = 0; s < stratum_count; s++) {
        int is = group_starts[i * stratum_count + s], ie = is + group_sizes[i * stratum_count + s];
        int js = group_starts[j * stratum_count + s], je = js + group_sizes[j * stratum_count + s];
        int p = is, q = js;
        int start = stratum_starts[s], end = start + stratum_sizes[s];
        for (int r = start; r < end; r++) {
            if (isinf(risk_sums[r]))
                continue;
            fp t = rank_times[r], s0 = risk_sums[r];
            p = group_advance(fe_rank_times, p, ie, t);
            fp si = p > is ? fe_risk_sums[p - 1] : 0;
            if (i == j) {
                h -= rank_weights[r] * (si / s0 - (si / s0) * (si / s0));
            } else {
                q = group_advance(fe_rank_times, q, je, t);
                fp sj = q > js ? fe_risk_sums[q - 1] : 0;
                h += rank_weights[r] * si * sj / (s0 * s0);
            }
        }
    }
    return h;
}

__kernel void mlk_compute_fixed_effects_diagonal_hessian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *risk_sums,
    __global const int *stratum_starts, __global const int *stratum_sizes, int stratum_count,
    __global const fp *fe_rank_times, __global const fp *fe_risk_sums, __global const int *group_starts,
    __global const int *group_sizes, int kf, __global fp *hessian)
{
    int j = get_global_id(0);
    int kc = kf - get_global_size(0);
    hessian[(kc + j) + kf * (kc + j)] =
        effect_hessian(rank_weights, rank_times, risk_sums, stratum_starts, stratum_sizes, stratum_count,
                       fe_rank_times, fe_risk_sums, group_starts, group_sizes, j, j);
}

__kernel void mlk_compute_fixed_effects_offdiagonal_hessian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *risk_sums,
    __global const int *stratum_starts, __global const int *stratum_sizes, int stratum_count,
    __global const fp *fe_rank_times, __global const fp *fe_risk_sums, __global const int *group_starts,
    __global const int *group_sizes, int kf, __global fp *hessian)
{
    int i = get_global_id(0);
    int j = get_global_id(1);
    if (i >= j)
        return;
    int kc = kf - get_global_size(0);
    fp h = effect_hessian(rank_weights, rank_times, risk_sums, stratum_starts, stratum_sizes, stratum_count,
                          fe_rank_times, fe_risk_sums, group_starts, group_sizes, i, j);
    hessian[(kc + i) + kf * (kc + j)] = h;
    hessian[(kc + j) + kf * (kc + i)] = h;
}
