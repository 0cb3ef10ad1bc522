/* General computations: linear indexes, derivative sums, outer products and
 * the small aggregates. Every column of a per-row buffer is R = row_blocks x 16
 * values long; rows of frequency weight 0 (padding, excluded records) are
 * skipped rather than multiplied, so that a NaN or infinity there stays out. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

__kernel void mlk_compute_fitted(__global const fp *data, __global const int *columns, int column_count,
                                 __global const fp *estimates, __global fp *out, __global const fp *exposures)
{
    int block = get_global_id(0);
    int R = get_global_size(0) * 16;
    for (int r = block * 16; r < block * 16 + 16; r++) {
        fp eta = 0;
        for (int j = 0; j < column_count; j++)
            eta += data[columns[j] * R + r] * estimates[j];
        if (exposures)
            eta += log(exposures[r]);
        out[r] = eta;
    }
}

__kernel void mlk_compute_fitted_fe(__global const fp *data, __global const int *columns, int column_count,
                                    __global const fp *estimates, __global fp *out,
                                    __global const fp *fixed_effects, __global const int *group_panels,
                                    __global const fp *exposures)
{
    int block = get_global_id(0);
    int R = get_global_size(0) * 16;
    for (int r = block * 16; r < block * 16 + 16; r++) {
        fp eta = fixed_effects[group_panels[r / 4]];
        for (int j = 0; j < column_count; j++)
            eta += data[columns[j] * R + r] * estimates[j];
        if (exposures)
            eta += log(exposures[r]);
        out[r] = eta;
    }
}

__kernel void mlk_compute_fitted_fe_cox_proportional_hazards(__global const fp *data, __global const int *columns,
                                                             int column_count, __global const fp *estimates,
                                                             __global fp *out, __global const int *group_panels)
{
    int block = get_global_id(0);
    int R = get_global_size(0) * 16;
    for (int r = block * 16; r < block * 16 + 16; r++) {
        fp eta = estimates[column_count + group_panels[r / 4]]; /* the panel effects follow the coefficients */
        for (int j = 0; j < column_count; j++)
            eta += data[columns[j] * R + r] * estimates[j];
        out[r] = eta;
    }
}

__kernel void mlk_compute_sum(__global const fp *values, __global const fp *fweights, int column, int row_blocks,
                              __global fp *result)
{
    int R = row_blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * values[column * R + r];
    }
    result[0] = s;
}

__kernel void mlk_compute_jacobian(__global const fp *data, __global const fp *fweights, __global const int *columns,
                                   int row_blocks, __global const int *free_columns, __global const fp *scores,
                                   __global fp *gradient)
{
    int m = get_global_id(0);
    int R = row_blocks * 16;
    __global const fp *x = data + columns[free_columns[m]] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * scores[r] * x[r];
    }
    gradient[m] = s;
}

__kernel void mlk_compute_hessian(__global const fp *data, __global const fp *fweights, __global const int *columns,
                                  int row_blocks, __global const int *free_columns, __global const fp *weights,
                                  __global fp *hessian, int kf)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return; /* the mirror element is written by (b, a) */
    int R = row_blocks * 16;
    __global const fp *xa = data + columns[free_columns[a]] * R;
    __global const fp *xb = data + columns[free_columns[b]] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * weights[r] * xa[r] * xb[r];
    }
    hessian[a + kf * b] = s;
    hessian[b + kf * a] = s;
}

__kernel void mlk_compute_opg_robust(__global const fp *data, __global const fp *fweights, __global const int *columns,
                                     int row_blocks, __global const int *free_columns, int kf,
                                     __global const fp *scores, __global fp *opg)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return;
    int R = row_blocks * 16;
    __global const fp *xa = data + columns[free_columns[a]] * R;
    __global const fp *xb = data + columns[free_columns[b]] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            fp e = scores[r];
            s += w * e * e * xa[r] * xb[r];
        }
    }
    opg[a + kf * b] = s;
    opg[b + kf * a] = s;
}

/* cluster_scores is parameter-major: parameter m, non-empty panel g at m x G + g. */
__kernel void mlk_compute_opg_cluster_pass1(__global const fp *data, __global const fp *fweights,
                                            __global const int *columns, int group_count,
                                            __global const int *free_columns, __global const int *panels,
                                            __global const int *panel_groups, __global const int *panel_offsets,
                                            __global const fp *scores, __global fp *cluster_scores)
{
    int m = get_global_id(0);
    int g = get_global_id(1);
    int G = get_global_size(1);
    int R = group_count * 4;
    int p = panels[g];
    __global const fp *x = data + columns[free_columns[m]] * R;
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * scores[r] * x[r];
    }
    cluster_scores[m * G + g] = s;
}

__kernel void mlk_compute_opg_cluster_pass2(__global const fp *cluster_scores, int cluster_count, __global fp *opg)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    int kf = get_global_size(0);
    if (a > b)
        return;
    fp s = 0;
    for (int g = 0; g < cluster_count; g++)
        s += cluster_scores[a * cluster_count + g] * cluster_scores[b * cluster_count + g];
    opg[a + kf * b] = s;
    opg[b + kf * a] = s;
}
