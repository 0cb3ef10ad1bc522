/* One effect per panel in the basic fits: panel sums, the gradient and
 * Hessian of the coefficients with the effects partialled out, and the
 * effects' own Newton step. The non-empty panel j is panel panels[j]; its
 * rows are the 4-row groups from panel_offsets[p] on. fe_work_c and fe_work_d
 * are parameter-major: parameter m, panel j at m x J + j, so that a family can
 * fill the entries of its nuisance parameters without knowing kf. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

__kernel void mlk_compute_fixed_effects_prefix_sum(__global const fp *source, __global const fp *fweights,
                                                   __global const int *panels, __global const int *panel_groups,
                                                   __global const int *panel_offsets, __global fp *target)
{
    int j = get_global_id(0);
    int p = panels[j];
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * source[r];
    }
    target[j] = s;
}

__kernel void mlk_compute_fixed_effects_mean(__global const fp *data, __global const fp *fweights,
                                             __global const int *columns, int group_count,
                                             __global const int *free_columns, __global const fp *weights,
                                             __global const int *panels, __global const int *panel_groups,
                                             __global const int *panel_offsets, __global const fp *fe_work_b,
                                             __global fp *fe_work_d, __global fp *fe_work_c)
{
    int m = get_global_id(0);
    int j = get_global_id(1);
    int J = get_global_size(1);
    int R = group_count * 4;
    int p = panels[j];
    __global const fp *x = data + columns[free_columns[m]] * R;
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * weights[r] * x[r];
    }
    fe_work_d[m * J + j] = s;
    fe_work_c[m * J + j] = s / fe_work_b[j];
}

__kernel void mlk_compute_fixed_effects_jacobian(__global const fp *data, __global const fp *fweights,
                                                 __global const int *columns, int group_count,
                                                 __global const int *free_columns, __global const fp *scores,
                                                 __global fp *gradient, __global const int *panels, int panel_count,
                                                 __global const int *panel_groups,
                                                 __global const int *panel_offsets, __global const fp *fe_work_c)
{
    int m = get_global_id(0);
    int R = group_count * 4;
    __global const fp *x = data + columns[free_columns[m]] * R;
    fp s = 0;
    for (int j = 0; j < panel_count; j++) {
        int p = panels[j];
        fp c = fe_work_c[m * panel_count + j];
        int first = panel_offsets[p] * 4;
        int last = first + panel_groups[p] * 4;
        for (int r = first; r < last; r++) {
            fp w = fweights[r];
            if (w != 0)
                s += w * scores[r] * (x[r] - c);
        }
    }
    gradient[m] = s;
}

/* Sum over the non-empty panels' rows of fweight x v x (xa - ca) x (xb - cb),
 * v squared when square is set, c the panel's mean of each column. */
static fp within_products(__global const fp *fweights, __global const fp *v, int square, __global const fp *xa,
                          __global const fp *xb, int a, int b, __global const int *panels, int panel_count,
                          __global const int *panel_groups, __global const int *panel_offsets,
                          __global const fp *fe_work_c)
{
    fp s = 0;
    for (int j = 0; j < panel_count; j++) {
        int p = panels[j];
        fp ca = fe_work_c[a * panel_count + j];
        fp cb = fe_work_c[b * panel_count + j];
        int first = panel_offsets[p] * 4;
        int last = first + panel_groups[p] * 4;
        for (int r = first; r < last; r++) {
            fp w = fweights[r];
            if (w != 0)
                s += w * (square ? v[r] * v[r] : v[r]) * (xa[r] - ca) * (xb[r] - cb);
        }
    }
    return s;
}

__kernel void mlk_compute_fixed_effects_hessian(__global const fp *data, __global const fp *fweights,
                                                __global const int *columns, int group_count,
                                                __global const int *free_columns, __global const fp *weights,
                                                __global fp *hessian, int kf, __global const int *panels,
                                                int panel_count, __global const int *panel_groups,
                                                __global const int *panel_offsets, __global const fp *fe_work_c)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return;
    int R = group_count * 4;
    __global const fp *xa = data + columns[free_columns[a]] * R;
    __global const fp *xb = data + columns[free_columns[b]] * R;
    fp s = within_products(fweights, weights, 0, xa, xb, a, b, panels, panel_count, panel_groups, panel_offsets,
                           fe_work_c);
    hessian[a + kf * b] = s;
    hessian[b + kf * a] = s;
}

__kernel void mlk_compute_fixed_effects_delta(__global const fp *fe_work_a, __global const fp *fe_work_b,
                                              __global const fp *fe_work_c, __global const fp *step, int kf,
                                              __global fp *fe_work_e)
{
    int j = get_global_id(0);
    int J = get_global_size(0);
    fp d = fe_work_a[j] / fe_work_b[j];
    for (int m = 0; m < kf; m++)
        d -= fe_work_c[m * J + j] * step[m];
    fe_work_e[j] = d;
}

__kernel void mlk_compute_fixed_effects_delta_jacobian(int panel_count, __global const fp *fe_work_c,
                                                       __global const fp *fe_work_a, __global fp *gradient)
{
    int m = get_global_id(0);
    fp s = 0;
    for (int j = 0; j < panel_count; j++)
        s += fe_work_c[m * panel_count + j] * fe_work_a[j];
    gradient[m] -= s;
}

__kernel void mlk_compute_fixed_effects_delta_hessian(int panel_count, __global const fp *fe_work_d,
                                                      __global const fp *fe_work_c, __global fp *hessian, int kf)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    fp s = 0;
    for (int j = 0; j < panel_count; j++)
        s += fe_work_d[a * panel_count + j] * fe_work_c[b * panel_count + j];
    hessian[a + kf * b] -= s;
}

/* The sandwich's middle with panel effects: each regressor enters less its
 * panel's weighted mean (fe_work_c at the estimates), as in the Newton
 * matrix, so that the outer products are those of the effects' scores
 * partialled out. */
__kernel void mlk_compute_opg_robust_fe(__global const fp *data, __global const fp *fweights,
                                        __global const int *columns, int row_blocks,
                                        __global const int *free_columns, int kf, __global const fp *scores,
                                        __global fp *opg, __global const int *panels, int panel_count,
                                        __global const int *panel_groups, __global const int *panel_offsets,
                                        __global const fp *fe_work_c)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return;
    int R = row_blocks * 16;
    __global const fp *xa = data + columns[free_columns[a]] * R;
    __global const fp *xb = data + columns[free_columns[b]] * R;
    fp s = within_products(fweights, scores, 1, xa, xb, a, b, panels, panel_count, panel_groups, panel_offsets,
                           fe_work_c);
    opg[a + kf * b] = s;
    opg[b + kf * a] = s;
}

/* Clusters are the effects' panels: cluster g is non-empty panel g. */
__kernel void mlk_compute_opg_cluster_pass1_fe(__global const fp *data, __global const fp *fweights,
                                               __global const int *columns, int group_count,
                                               __global const int *free_columns, __global const int *panels,
                                               __global const int *panel_groups, __global const int *panel_offsets,
                                               __global const fp *scores, __global fp *cluster_scores,
                                               __global const fp *fe_work_c)
{
    int m = get_global_id(0);
    int g = get_global_id(1);
    int G = get_global_size(1);
    int R = group_count * 4;
    int p = panels[g];
    __global const fp *x = data + columns[free_columns[m]] * R;
    fp c = fe_work_c[m * G + g];
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * scores[r] * (x[r] - c);
    }
    cluster_scores[m * G + g] = s;
}

/* The rows and column of a nuisance parameter (at index) in the sandwich's
 * middle with panel effects: its scores enter less their part along the
 * effects, c x score with c = fe_work_c at index, and the coefficients'
 * less their panel means. Entry a < index pairs it with coefficient a, entry
 * index with itself. */
__kernel void mlk_compute_nuisance_opg_robust_fe(__global const fp *data, __global const fp *fweights,
                                                 __global const int *columns, int row_blocks,
                                                 __global const int *free_columns, __global const fp *scores,
                                                 __global const fp *nuisance_scores, __global fp *opg, int kf,
                                                 int index, __global const int *panels, int panel_count,
                                                 __global const int *panel_groups,
                                                 __global const int *panel_offsets, __global const fp *fe_work_c)
{
    int a = get_global_id(0);
    int R = row_blocks * 16;
    __global const fp *x = a < index ? data + columns[free_columns[a]] * R : data;
    fp s = 0;
    for (int j = 0; j < panel_count; j++) {
        int p = panels[j];
        fp ci = fe_work_c[index * panel_count + j];
        fp ca = a < index ? fe_work_c[a * panel_count + j] : 0;
        int first = panel_offsets[p] * 4;
        int last = first + panel_groups[p] * 4;
        for (int r = first; r < last; r++) {
            fp w = fweights[r];
            if (w == 0)
                continue;
            fp u = nuisance_scores[r] - ci * scores[r];
            s += a < index ? w * u * scores[r] * (x[r] - ca) : w * u * u;
        }
    }
    opg[a + kf * index] = s;
    opg[index + kf * a] = s;
}
