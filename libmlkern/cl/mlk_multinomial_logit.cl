/* Multinomial logit: S coefficient sets of column_count values each; set s of
 * a row has probability exp(eta_s) / sum_t exp(eta_t). Per-row buffers hold S
 * columns (scores) or S x S columns (weights), each R = row_blocks x 16 long. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

#define MLK_MAX_SETS 64

__kernel void mlk_prefix_multinomial_logit(__global const fp *data, int outcome, __global const int *columns,
                                           int column_count, __global const fp *estimates, __global fp *scores,
                                           __global fp *weights, __global const fp *values, int S)
{
    int R = get_global_size(0) * 16;
    fp p[MLK_MAX_SETS];
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++) {
        fp y = data[outcome * R + r];
        fp top = -INFINITY;
        for (int s = 0; s < S; s++) {
            fp eta = 0;
            for (int j = 0; j < column_count; j++)
                eta += data[columns[j] * R + r] * estimates[s * column_count + j];
            p[s] = eta;
            top = fmax(top, eta);
        }
        fp total = 0;
        for (int s = 0; s < S; s++) {
            p[s] = exp(p[s] - top);
            total += p[s];
        }
        for (int s = 0; s < S; s++)
            p[s] /= total;
        for (int s = 0; s < S; s++) {
            scores[s * R + r] = (y == values[s] ? 1 : 0) - p[s];
            for (int t = 0; t < S; t++)
                weights[(s * S + t) * R + r] = -p[s] * ((s == t ? 1 : 0) - p[t]);
        }
    }
}

__kernel void mlk_compute_jacobian_multinomial_logit(__global const fp *data, __global const fp *fweights,
                                                     __global const int *columns, int row_blocks,
                                                     __global const int *free_columns, __global const fp *scores,
                                                     __global fp *gradient, __global const int *free_sets, int S)
{
    int m = get_global_id(0);
    int R = row_blocks * 16;
    __global const fp *x = data + columns[free_columns[m]] * R;
    __global const fp *e = scores + free_sets[m] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * e[r] * x[r];
    }
    gradient[m] = s;
    (void)S;
}

__kernel void mlk_compute_hessian_multinomial_logit(__global const fp *data, __global const fp *fweights,
                                                    __global const int *columns, int row_blocks,
                                                    __global const int *free_columns, __global const fp *weights,
                                                    __global fp *hessian, int kf, __global const int *free_sets,
                                                    int S)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return;
    int R = row_blocks * 16;
    __global const fp *xa = data + columns[free_columns[a]] * R;
    __global const fp *xb = data + columns[free_columns[b]] * R;
    __global const fp *v = weights + (free_sets[a] * S + free_sets[b]) * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * v[r] * xa[r] * xb[r];
    }
    hessian[a + kf * b] = s;
    hessian[b + kf * a] = s;
}

/* The own set's score is 1 - p_own, so its log-probability comes from it. */
__kernel void mlk_log_likelihood_multinomial_logit(__global const fp *data, int outcome, __global const fp *fitted,
                                                   __global const fp *scores, __global fp *row_log_likelihood,
                                                   __global fp *row_choice_log_likelihood,
                                                   __global const fp *values, int S)
{
    int R = get_global_size(0) * 16;
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++) {
        fp y = data[outcome * R + r];
        fp ll = 0;
        for (int s = 0; s < S; s++) {
            fp own = 0;
            if (y == values[s]) {
                own = log(1 - scores[s * R + r]);
                ll = own;
            }
            row_choice_log_likelihood[s * R + r] = own;
        }
        row_log_likelihood[r] = ll;
    }
    (void)fitted;
}

__kernel void mlk_sum_log_likelihood_per_choice(__global const fp *row_choice_log_likelihood,
                                                __global const fp *fweights, int row_blocks,
                                                __global fp *choice_log_likelihood)
{
    int s = get_global_id(0);
    int R = row_blocks * 16;
    fp total = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            total += w * row_choice_log_likelihood[s * R + r];
    }
    choice_log_likelihood[s] = total;
}

__kernel void mlk_compute_opg_robust_multinomial_logit(__global const fp *data, __global const fp *fweights,
                                                       __global const int *columns, int row_blocks,
                                                       __global const int *free_columns, int kf,
                                                       __global const fp *scores, __global fp *opg,
                                                       __global const int *free_sets, int S)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return;
    int R = row_blocks * 16;
    __global const fp *xa = data + columns[free_columns[a]] * R;
    __global const fp *xb = data + columns[free_columns[b]] * R;
    __global const fp *ea = scores + free_sets[a] * R;
    __global const fp *eb = scores + free_sets[b] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * ea[r] * eb[r] * xa[r] * xb[r];
    }
    opg[a + kf * b] = s;
    opg[b + kf * a] = s;
    (void)S;
}

__kernel void mlk_compute_opg_cluster_pass1_multinomial_logit(
    __global const fp *data, __global const fp *fweights, __global const int *columns, int group_count,
    __global const int *free_columns, __global const int *panels, __global const int *panel_groups,
    __global const int *panel_offsets, __global const fp *scores, __global fp *cluster_scores,
    __global const int *free_sets, int S)
{
    int m = get_global_id(0);
    int g = get_global_id(1);
    int G = get_global_size(1);
    int R = group_count * 4;
    int p = panels[g];
    __global const fp *x = data + columns[free_columns[m]] * R;
    __global const fp *e = scores + free_sets[m] * R;
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * e[r] * x[r];
    }
    cluster_scores[m * G + g] = s;
    (void)S;
}

__kernel void mlk_predict_multinomial_logit(__global const fp *data, __global const int *columns, int column_count,
                                            __global const fp *estimates, __global fp *predicted, int S)
{
    int R = get_global_size(0) * 16;
    fp p[MLK_MAX_SETS];
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++) {
        fp top = -INFINITY;
        for (int s = 0; s < S; s++) {
            fp eta = 0;
            for (int j = 0; j < column_count; j++)
                eta += data[columns[j] * R + r] * estimates[s * column_count + j];
            p[s] = eta;
            top = fmax(top, eta);
        }
        fp total = 0;
        for (int s = 0; s < S; s++) {
            p[s] = exp(p[s] - top);
            total += p[s];
        }
        for (int s = 0; s < S; s++)
            predicted[s * R + r] = p[s] / total;
    }
}
