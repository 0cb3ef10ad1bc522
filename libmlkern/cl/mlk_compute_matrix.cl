/* Aggregates over rows weighted by their frequency weights (Part of the
 * general family). One-value kernels run as a single work item. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

__kernel void mlk_compute_fweight_sum(__global const fp *source, __global const fp *fweights, int column, int blocks,
                                      __global fp *result)
{
    fp s = 0;
    for (int r = 0; r < blocks * 16; r++)
        s += fweights[r];
    result[0] = s;
    (void)source;
    (void)column;
}

__kernel void mlk_compute_integer_sum(__global const int *source, __global const fp *fweights, int column, int blocks,
                                      __global fp *result)
{
    int R = blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * source[column * R + r];
    }
    result[0] = s;
}

__kernel void mlk_compute_mean(__global const fp *source, __global const fp *fweights, int column, int blocks,
                               __global fp *result)
{
    int R = blocks * 16;
    fp s = 0, n = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            s += w * source[column * R + r];
            n += w;
        }
    }
    result[0] = s / n;
}

__kernel void mlk_compute_log_mean(__global const fp *source, __global const fp *fweights, int column, int blocks,
                                   __global fp *result)
{
    int R = blocks * 16;
    fp s = 0, n = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            s += w * log(source[column * R + r]);
            n += w;
        }
    }
    result[0] = s / n;
}

__kernel void mlk_compute_sum_of_squares(__global const fp *source, __global const fp *fweights, int column,
                                         int blocks, __global fp *result)
{
    int R = blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            fp v = source[column * R + r];
            s += w * v * v;
        }
    }
    result[0] = s;
}

__kernel void mlk_compute_log_sum_of_squares(__global const fp *source, __global const fp *fweights, int column,
                                             int blocks, __global fp *result)
{
    int R = blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            fp v = log(source[column * R + r]);
            s += w * v * v;
        }
    }
    result[0] = s;
}

static fp centered_sum(__global const fp *x, __global const fp *fweights, int R, int take_log)
{
    fp s = 0, n = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            s += w * (take_log ? log(x[r]) : x[r]);
            n += w;
        }
    }
    fp mean = s / n;
    fp ss = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            fp d = (take_log ? log(x[r]) : x[r]) - mean;
            ss += w * d * d;
        }
    }
    return ss;
}

__kernel void mlk_compute_centered_sum_of_squares(__global const fp *source, __global const fp *fweights, int column,
                                                  int blocks, __global fp *result)
{
    int R = blocks * 16;
    result[0] = centered_sum(source + column * R, fweights, R, 0);
}

__kernel void mlk_compute_log_centered_sum_of_squares(__global const fp *source, __global const fp *fweights,
                                                      int column, int blocks, __global fp *result)
{
    int R = blocks * 16;
    result[0] = centered_sum(source + column * R, fweights, R, 1);
}

/* Weighted by frequency x analytic weight. Plain matrices: one analytic
 * weight per row. Panel matrices: one per panel, found through group_panels. */
static fp aweight_at(__global const fp *aweights, __global const int *group_panels, int r)
{
    return group_panels ? aweights[group_panels[r / 4]] : aweights[r];
}

static fp weighted_sum(__global const fp *x, __global const fp *fweights, __global const fp *aweights,
                       __global const int *group_panels, int R, int kind, fp center)
{
    fp s = 0, n = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            w *= aweight_at(aweights, group_panels, r);
            fp v = x[r];
            if (kind == 1 || kind == 4)
                v = log(v);
            if (kind >= 2)
                v = (v - center) * (v - center);
            else if (kind == 0 || kind == 1)
                n += w;
            s += w * v;
        }
    }
    return kind < 2 ? s / n : s;
}

/* kind: 0 mean, 1 mean of logarithms, 2 sum of squares about center,
 * 3 sum of squares about center (same as 2), 4 of logarithms about center */
__kernel void mlk_compute_weighted_mean(__global const fp *source, __global const fp *fweights, int column,
                                        int row_blocks, __global fp *result, __global const fp *aweights)
{
    int R = row_blocks * 16;
    result[0] = weighted_sum(source + column * R, fweights, aweights, 0, R, 0, 0);
}

__kernel void mlk_compute_weighted_log_mean(__global const fp *source, __global const fp *fweights, int column,
                                            int row_blocks, __global fp *result, __global const fp *aweights)
{
    int R = row_blocks * 16;
    result[0] = weighted_sum(source + column * R, fweights, aweights, 0, R, 1, 0);
}

__kernel void mlk_compute_weighted_sum_of_squares(__global const fp *source, __global const fp *fweights, int column,
                                                  int row_blocks, __global fp *result, __global const fp *aweights)
{
    int R = row_blocks * 16;
    result[0] = weighted_sum(source + column * R, fweights, aweights, 0, R, 2, 0);
}

__kernel void mlk_compute_panel_weighted_mean(__global const fp *source, __global const fp *fweights, int column,
                                              int row_blocks, __global fp *result, __global const fp *aweights,
                                              __global const int *panel_groups, __global const int *panel_offsets,
                                              int panel_count, __global const int *group_panels)
{
    int R = row_blocks * 16;
    result[0] = weighted_sum(source + column * R, fweights, aweights, group_panels, R, 0, 0);
    (void)panel_groups;
    (void)panel_offsets;
    (void)panel_count;
}

__kernel void mlk_compute_panel_weighted_log_mean(__global const fp *source, __global const fp *fweights, int column,
                                                  int row_blocks, __global fp *result, __global const fp *aweights,
                                                  __global const int *panel_groups,
                                                  __global const int *panel_offsets, int panel_count,
                                                  __global const int *group_panels)
{
    int R = row_blocks * 16;
    result[0] = weighted_sum(source + column * R, fweights, aweights, group_panels, R, 1, 0);
    (void)panel_groups;
    (void)panel_offsets;
    (void)panel_count;
}

__kernel void mlk_compute_panel_weighted_sum_of_squares(__global const fp *source, __global const fp *fweights,
                                                        int column, int row_blocks, __global fp *result,
                                                        __global const fp *aweights,
                                                        __global const int *panel_groups,
                                                        __global const int *panel_offsets, int panel_count,
                                                        __global const int *group_panels)
{
    int R = row_blocks * 16;
    result[0] = weighted_sum(source + column * R, fweights, aweights, group_panels, R, 2, 0);
    (void)panel_groups;
    (void)panel_offsets;
    (void)panel_count;
}

/* Sum of frequency x analytic weight x (value - center)^2, of the value or its
 * logarithm, with one analytic weight per row: the total sum of squares of
 * the weighted models. */
__kernel void mlk_compute_weighted_centered_sum_of_squares(__global const fp *source, __global const fp *fweights,
                                                           int column, int row_blocks, __global fp *result,
                                                           __global const fp *aweights, fp center, int take_log)
{
    int R = row_blocks * 16;
    result[0] = weighted_sum(source + column * R, fweights, aweights, 0, R, take_log ? 4 : 2, center);
}

/* Sum of frequency weight x value^2 / analytic weight: the residual sum of
 * squares of the weighted models, whose scores carry the analytic weight. */
__kernel void mlk_compute_weighted_residual_sum_of_squares(__global const fp *source, __global const fp *fweights,
                                                           int row_blocks, __global fp *result,
                                                           __global const fp *aweights)
{
    int R = row_blocks * 16;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        fp a = aweights[r];
        if (w != 0 && a != 0)
            s += w * source[r] * source[r] / a;
    }
    result[0] = s;
}

__kernel void mlk_compute_panel_means(__global const fp *source, __global const fp *fweights, int column,
                                      int group_count, __global const int *panel_groups,
                                      __global const int *panel_offsets, __global fp *result)
{
    int p = get_global_id(0);
    int R = group_count * 4;
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp s = 0, n = 0;
    for (int r = first; r < last; r++) {
        fp w = fweights[r];
        if (w != 0) {
            s += w * source[column * R + r];
            n += w;
        }
    }
    result[p] = s / n;
}

__kernel void mlk_compute_panel_real_sizes(__global const fp *source, __global const fp *fweights, int column,
                                           int group_count, __global const int *panel_groups,
                                           __global const int *panel_offsets, __global fp *result)
{
    int p = get_global_id(0);
    int first = panel_offsets[p] * 4;
    int last = first + panel_groups[p] * 4;
    fp n = 0;
    for (int r = first; r < last; r++)
        if (fweights[r] > 0)
            n += 1;
    result[p] = n;
    (void)source;
    (void)column;
    (void)group_count;
}

__kernel void mlk_column_has_data(__global const fp *data, __global const fp *fweights, int row_blocks,
                                  __global const int *columns, __global int *result)
{
    int i = get_global_id(0);
    int R = row_blocks * 16;
    __global const fp *x = data + columns[i] * R;
    int has = 0;
    for (int r = 0; r < R && !has; r++)
        if (fweights[r] > 0 && x[r] != 0)
            has = 1;
    result[i] = has;
}

__kernel void mlk_column_value_count(__global const fp *source, __global const fp *fweights, int column,
                                     int row_blocks, __global const fp *values, __global fp *result)
{
    int i = get_global_id(0);
    int R = row_blocks * 16;
    fp v = values[i];
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0 && source[column * R + r] == v)
            s += w;
    }
    result[i] = s;
}
