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
            if (rank_events[g])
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

/* Panel effects. S0_j(r), the risk-set sum restricted to free panel j
 * (panel free_panels[j]), is a running sum along the stratum's rank order
 * over the ranks whose row lies in that panel. */
static int panel_of(__global const int *rank_rows, __global const int *group_panels, int g)
{
    return group_panels[rank_rows[g] / 4];
}

__kernel void mlk_compute_fixed_effects_nuisance_jacobian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *rank_risk_scores,
    __global const fp *risk_sums, __global const int *stratum_starts, __global const int *stratum_sizes,
    int stratum_count, __global const int *rank_rows, __global const int *group_panels,
    __global const int *free_panels, int kc, __global fp *gradient)
{
    int j = get_global_id(0);
    int pj = free_panels[j];
    fp g = 0;
    for (int s = 0; s < stratum_count; s++) {
        int start = stratum_starts[s], end = start + stratum_sizes[s];
        fp run = 0;
        for (int i = start; i < end;) {
            int e = group_end(rank_times, i, end);
            for (int q = i; q <= e; q++)
                if (panel_of(rank_rows, group_panels, q) == pj)
                    run += rank_weights[q] * rank_risk_scores[q];
            for (int q = i; q <= e; q++)
                if (!isinf(risk_sums[q])) {
                    if (panel_of(rank_rows, group_panels, q) == pj)
                        g += rank_weights[q];
                    g -= rank_weights[q] * run / risk_sums[q];
                }
            i = e + 1;
        }
    }
    gradient[kc + j] = g;
}

__kernel void mlk_compute_fixed_effects_cross_hessian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *rank_risk_scores,
    __global const fp *risk_sums, __global const int *stratum_starts, __global const int *stratum_sizes,
    int stratum_count, __global const int *rank_rows, __global const int *group_panels,
    __global const int *free_panels, int n, __global const fp *rank_covariates,
    __global const fp *covariate_risk_sums, __global fp *hessian, int kf, int kc)
{
    int a = get_global_id(0);
    int j = get_global_id(1);
    int pj = free_panels[j];
    fp h = 0;
    for (int s = 0; s < stratum_count; s++) {
        int start = stratum_starts[s], end = start + stratum_sizes[s];
        fp s0j = 0, s1aj = 0;
        for (int i = start; i < end;) {
            int e = group_end(rank_times, i, end);
            for (int q = i; q <= e; q++)
                if (panel_of(rank_rows, group_panels, q) == pj) {
                    fp wr = rank_weights[q] * rank_risk_scores[q];
                    s0j += wr;
                    s1aj += wr * rank_covariates[a * n + q];
                }
            for (int q = i; q <= e; q++)
                if (!isinf(risk_sums[q])) {
                    fp s0 = risk_sums[q];
                    h -= rank_weights[q] * (s1aj / s0 - covariate_risk_sums[a * n + q] * s0j / (s0 * s0));
                }
            i = e + 1;
        }
    }
    hessian[a + kf * (kc + j)] = h;
    hessian[(kc + j) + kf * a] = h;
}

__kernel void mlk_compute_fixed_effects_hessian_cox_proportional_hazards(
    __global const fp *rank_weights, __global const fp *rank_times, __global const fp *rank_risk_scores,
    __global const fp *risk_sums, __global const int *stratum_starts, __global const int *stratum_sizes,
    int stratum_count, __global const int *rank_rows, __global const int *group_panels,
    __global const int *free_panels, __global fp *hessian, int kf, int kc)
{
    /* diagonal (i == j) and off-diagonal entries of the free effects */
    int i0 = get_global_id(0);
    int j0 = get_global_id(1);
    if (i0 > j0)
        return;
    int pi = free_panels[i0], pj = free_panels[j0];
    fp h = 0;
    for (int s = 0; s < stratum_count; s++) {
        int start = stratum_starts[s], end = start + stratum_sizes[s];
        fp si = 0, sj = 0;
        for (int i = start; i < end;) {
            int e = group_end(rank_times, i, end);
            for (int q = i; q <= e; q++) {
                int p = panel_of(rank_rows, group_panels, q);
                fp wr = rank_weights[q] * rank_risk_scores[q];
                if (p == pi)
                    si += wr;
                if (p == pj)
                    sj += wr;
            }
            for (int q = i; q <= e; q++)
                if (!isinf(risk_sums[q])) {
                    fp s0 = risk_sums[q];
                    if (i0 == j0)
                        h -= rank_weights[q] * (si / s0 - (si / s0) * (si / s0));
                    else
                        h += rank_weights[q] * si * sj / (s0 * s0);
                }
            i = e + 1;
        }
    }
    hessian[(kc + i0) + kf * (kc + j0)] = h;
    hessian[(kc + j0) + kf * (kc + i0)] = h;
}
