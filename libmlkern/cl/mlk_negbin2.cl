/* Negative binomial with quadratic variance mu + mu^2 / theta. theta is the
 * parameter after the column_count coefficients. Per row the prefix leaves
 * the derivatives of the log-likelihood by the linear index eta and by theta. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

/* digamma and trigamma by recurrence to x >= 8 and the asymptotic series */
static fp digamma_fp(fp x)
{
    fp r = 0;
    while (x < 8) {
        r -= 1 / x;
        x += 1;
    }
    fp f = 1 / (x * x);
    return r + log(x) - 0.5 / x -
           f * (1.0 / 12 - f * (1.0 / 120 - f * (1.0 / 252 - f * (1.0 / 240 - f * (1.0 / 132)))));
}

static fp trigamma_fp(fp x)
{
    fp r = 0;
    while (x < 8) {
        r += 1 / (x * x);
        x += 1;
    }
    fp f = 1 / (x * x);
    return r + 1 / x + f / 2 +
           f / x * (1.0 / 6 - f * (1.0 / 30 - f * (1.0 / 42 - f * (1.0 / 30 - f * (5.0 / 66)))));
}

/* psi(y + theta) - psi(theta) and psi'(y + theta) - psi'(theta): exact sums
 * for the whole counts that outcomes are, the series otherwise. */
static void gamma_differences(fp y, fp theta, fp *d1, fp *d2)
{
    if (y == floor(y) && y >= 0 && y <= 1000) {
        fp s1 = 0, s2 = 0;
        for (int k = 0; k < (int)y; k++) {
            fp t = 1 / (theta + k);
            s1 += t;
            s2 -= t * t;
        }
        *d1 = s1;
        *d2 = s2;
    } else {
        *d1 = digamma_fp(y + theta) - digamma_fp(theta);
        *d2 = trigamma_fp(y + theta) - trigamma_fp(theta);
    }
}

static void negbin2_row(fp y, fp eta, fp theta, __global fp *score, __global fp *weight, __global fp *dscore,
                        __global fp *cross, __global fp *dweight)
{
    fp mu = exp(eta);
    fp tm = theta + mu;
    fp d1, d2;
    gamma_differences(y, theta, &d1, &d2);
    *score = theta * (y - mu) / tm;
    *weight = -(theta + y) * mu * theta / (tm * tm);
    *dscore = d1 + log(theta) + 1 - log(tm) - (theta + y) / tm;
    *cross = mu * (y - mu) / (tm * tm);
    *dweight = d2 + 1 / theta - 2 / tm + (theta + y) / (tm * tm);
}

__kernel void mlk_prefix_negbin2(__global const fp *data, int outcome, __global const fp *fitted,
                                 __global fp *scores, __global fp *weights, __global fp *dispersion_scores,
                                 __global fp *cross_weights, __global fp *dispersion_weights,
                                 __global const fp *estimates, int column_count, int rows)
{
    int R = get_global_size(0) * 16;
    fp theta = estimates[column_count];
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++) {
        if (r >= rows) {
            scores[r] = weights[r] = dispersion_scores[r] = cross_weights[r] = dispersion_weights[r] = 0;
            continue;
        }
        negbin2_row(data[outcome * R + r], fitted[r], theta, &scores[r], &weights[r], &dispersion_scores[r],
                    &cross_weights[r], &dispersion_weights[r]);
    }
}

__kernel void mlk_prefix_negbin2_fe(__global const fp *data, int outcome, __global const fp *fitted,
                                    __global fp *scores, __global fp *weights, __global fp *dispersion_scores,
                                    __global fp *cross_weights, __global fp *dispersion_weights,
                                    __global const fp *estimates, int column_count, int rows,
                                    __global const int *group_panels, __global const int *panel_sizes,
                                    __global const int *panel_groups, __global const int *panel_offsets)
{
    int R = get_global_size(0) * 16;
    fp theta = estimates[column_count];
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++) {
        int p = group_panels[r / 4];
        int within = r - panel_offsets[p] * 4;
        if (within < 0 || within >= panel_sizes[p]) {
            scores[r] = weights[r] = dispersion_scores[r] = cross_weights[r] = dispersion_weights[r] = 0;
            continue;
        }
        negbin2_row(data[outcome * R + r], fitted[r], theta, &scores[r], &weights[r], &dispersion_scores[r],
                    &cross_weights[r], &dispersion_weights[r]);
    }
    (void)rows;
    (void)panel_groups;
}

__kernel void mlk_log_likelihood_negbin2(__global const fp *data, int outcome, __global const fp *fitted,
                                         __global const fp *scores, __global fp *row_log_likelihood,
                                         __global const fp *estimates, int column_count)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp theta = estimates[column_count];
    fp y = data[outcome * R + r];
    fp eta = fitted[r];
    fp mu = exp(eta);
    row_log_likelihood[r] = lgamma(y + theta) - lgamma(theta) - lgamma(y + 1) + theta * log(theta) +
                            (y != 0 ? y * eta : 0) - (theta + y) * log(theta + mu);
    (void)scores;
}

__kernel void mlk_predict_negbin2(__global const fp *fitted, __global fp *predicted)
{
    int r = get_global_id(0);
    predicted[r] = exp(fitted[r]);
}

__kernel void mlk_compute_nuisance_jacobian_negbin2(__global const fp *data, __global const fp *fweights,
                                                    int row_blocks, int index, __global fp *gradient,
                                                    __global const fp *dispersion_scores)
{
    int R = row_blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * dispersion_scores[r];
    }
    gradient[index] = s;
    (void)data;
}

__kernel void mlk_compute_cross_hessian_negbin2(__global const fp *data, __global const fp *fweights,
                                                __global const int *columns, int row_blocks,
                                                __global const int *free_columns, int kf, int index,
                                                __global fp *hessian, __global const fp *cross_weights)
{
    int a = get_global_id(0);
    int R = row_blocks * 16;
    __global const fp *x = data + columns[free_columns[a]] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * cross_weights[r] * x[r];
    }
    hessian[a + kf * index] = s;
    hessian[index + kf * a] = s;
}

__kernel void mlk_compute_nuisance_hessian_negbin2(__global const fp *data, __global const fp *fweights,
                                                   int row_blocks, int kf, int index, __global fp *hessian,
                                                   __global const fp *dispersion_weights)
{
    int R = row_blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * dispersion_weights[r];
    }
    hessian[index + kf * index] = s;
    (void)data;
}

__kernel void mlk_compute_cross_opg_robust_negbin2(__global const fp *data, __global const fp *fweights,
                                                   __global const int *columns, int row_blocks,
                                                   __global const int *free_columns, __global const fp *scores,
                                                   __global const fp *dispersion_scores, __global fp *opg, int kf,
                                                   int index)
{
    int a = get_global_id(0);
    int R = row_blocks * 16;
    __global const fp *x = data + columns[free_columns[a]] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * scores[r] * dispersion_scores[r] * x[r];
    }
    opg[a + kf * index] = s;
    opg[index + kf * a] = s;
}

__kernel void mlk_compute_nuisance_opg_robust_negbin2(__global const fp *data, __global const fp *fweights,
                                                      __global const int *columns, int row_blocks,
                                                      __global const int *free_columns, __global const fp *scores,
                                                      __global const fp *dispersion_scores, __global fp *opg, int kf,
                                                      int index)
{
    int R = row_blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * dispersion_scores[r] * dispersion_scores[r];
    }
    opg[index + kf * index] = s;
    (void)data;
    (void)columns;
    (void)free_columns;
    (void)scores;
}

__kernel void mlk_compute_nuisance_opg_cluster_pass1_negbin2(
    __global const fp *data, __global const fp *fweights, __global const int *columns, int group_count,
    __global const int *free_columns, __global const int *panels, __global const int *panel_groups,
    __global const int *panel_offsets, __global const fp *scores, __global fp *cluster_scores,
    __global const fp *dispersion_scores, int index)
{
    int g = get_global_id(0);
    int G = get_global_size(0);
    int p = panels[g];
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * dispersion_scores[r];
    }
    cluster_scores[index * G + g] = s;
    (void)data;
    (void)columns;
    (void)group_count;
    (void)free_columns;
    (void)scores;
}

__kernel void mlk_compute_fixed_effects_nuisance_cross_hessian_negbin2(
    __global const fp *data, __global const fp *fweights, int group_count, __global const int *panels,
    __global const int *panel_groups, __global const int *panel_offsets, __global const fp *fe_work_b,
    __global const fp *cross_weights, int index, __global fp *fe_work_d, __global fp *fe_work_c)
{
    int j = get_global_id(0);
    int J = get_global_size(0);
    int p = panels[j];
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * cross_weights[r];
    }
    fe_work_d[index * J + j] = s;
    fe_work_c[index * J + j] = s / fe_work_b[j];
    (void)data;
    (void)group_count;
}
