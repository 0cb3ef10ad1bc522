/* General computations: linear indexes, derivative sums, outer products and
 * the small aggregates. Every column of a per-row buffer is R = row_blocks x 16
 * values long; rows of frequency weight 0 (padding, excluded records) are
 * skipped rather than multiplied, so that a NaN or infinity there stays out. */
#if defined(cl_khr_fp64)
typedef double fp;
typedef double4 fp4;
#else
typedef float fp;
typedef float4 fp4;
#endif

/* One work item per block of 16 rows, taken as four vectors of four rows;
 * each row's index adds its terms in column order. */
__kernel void mlk_compute_fitted(__global const fp *data, __global const int *columns, int column_count,
                                 __global const fp *estimates, __global fp *out, __global const fp *exposures)
{
    int first = get_global_id(0) * 16;
    int R = get_global_size(0) * 16;
    fp4 eta[4] = {0, 0, 0, 0};
    for (int j = 0; j < column_count; j++) {
        __global const fp *x = data + columns[j] * R + first;
        fp e = estimates[j];
        for (int q = 0; q < 4; q++)
            eta[q] += vload4(q, x) * e;
    }
    for (int q = 0; q < 4; q++) {
        if (exposures)
            eta[q] += log(vload4(q, exposures + first));
        vstore4(eta[q], q, out + first);
    }
}

__kernel void mlk_compute_fitted_fe(__global const fp *data, __global const int *columns, int column_count,
                                    __global const fp *estimates, __global fp *out,
                                    __global const fp *fixed_effects, __global const int *group_panels,
                                    __global const fp *exposures)
{
    int block = get_global_id(0);
    int first = block * 16;
    int R = get_global_size(0) * 16;
    fp4 eta[4];
    for (int q = 0; q < 4; q++)
        eta[q] = (fp4)fixed_effects[group_panels[block * 4 + q]]; /* a panel's rows fill whole groups of 4 */
    for (int j = 0; j < column_count; j++) {
        __global const fp *x = data + columns[j] * R + first;
        fp e = estimates[j];
        for (int q = 0; q < 4; q++)
            eta[q] += vload4(q, x) * e;
    }
    for (int q = 0; q < 4; q++) {
        if (exposures)
            eta[q] += log(vload4(q, exposures + first));
        vstore4(eta[q], q, out + first);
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

/* Four rows at a time; rows of weight 0 are left out, not multiplied. */
__kernel void mlk_compute_sum(__global const fp *values, __global const fp *fweights, int column, int row_blocks,
                              __global fp *result)
{
    int R = row_blocks * 16;
    __global const fp *v = values + column * R;
    fp4 s = 0;
    for (int r = 0; r < R; r += 4) {
        fp4 w = vload4(0, fweights + r);
        s += select((fp4)0, w * vload4(0, v + r), w != (fp4)0);
    }
    result[0] = (s.x + s.y) + (s.z + s.w);
}

#if defined(cl_khr_fp64)
#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable
#endif

/* Adds v to *p; work items of different row chunks add into one entry. */
static void add_to(volatile __global fp *p, fp v)
{
#if defined(cl_khr_fp64)
    union {
        ulong u;
        double d;
    } seen, want;
    do {
        seen.d = *p;
        want.d = seen.d + v;
    } while (atom_cmpxchg((volatile __global ulong *)p, seen.u, want.u) != seen.u);
#else
    union {
        uint u;
        float f;
    } seen, want;
    do {
        seen.f = *p;
        want.f = seen.f + v;
    } while (atomic_cmpxchg((volatile __global uint *)p, seen.u, want.u) != seen.u);
#endif
}

/* Sum over rows first..last (whole groups of 4) of fweight x u x v (x w when
 * both is set), four rows at a time; rows of weight 0 are left out, not
 * multiplied, so that a NaN in them stays out. */
static fp sum_of_products(__global const fp *fweights, __global const fp *u, __global const fp *v,
                          __global const fp *w, int first, int last, int both)
{
    fp4 s = 0;
    for (int r = first; r < last; r += 4) {
        fp4 f = vload4(0, fweights + r);
        fp4 t = f * vload4(0, u + r) * vload4(0, v + r);
        if (both)
            t *= vload4(0, w + r);
        s += select((fp4)0, t, f != (fp4)0);
    }
    return (s.x + s.y) + (s.z + s.w);
}

/* The gradient by the free coefficients. With a global size of kf, one work
 * item per coefficient over all rows. With kf x C, the rows are cut into C
 * chunks of whole blocks: item (m, c) sums chunk c and adds its sum into
 * `gradient` (which its run zeroes first), so that the items of one chunk,
 * run one after another, find the chunk's scores still in cache. */
__kernel void mlk_compute_jacobian(__global const fp *data, __global const fp *fweights, __global const int *columns,
                                   int row_blocks, __global const int *free_columns, __global const fp *scores,
                                   __global fp *gradient)
{
    int m = get_global_id(0);
    int R = row_blocks * 16;
    int first = 0, last = R;
    if (get_work_dim() > 1) {
        int chunk = (row_blocks + (int)get_global_size(1) - 1) / (int)get_global_size(1) * 16;
        first = (int)get_global_id(1) * chunk;
        last = min(R, first + chunk);
    }
    __global const fp *x = data + columns[free_columns[m]] * R;
    fp s = sum_of_products(fweights, scores, x, x, first, last, 0);
    if (get_work_dim() > 1)
        add_to(gradient + m, s);
    else
        gradient[m] = s;
}

/* The k x k block of the Hessian (rows kf long). With a global size of k x k,
 * one work item per entry over all rows. With k x k x C, the rows are cut
 * into C chunks of whole blocks: item (a, b, c) sums entry (a, b) over chunk c
 * and adds it into `hessian` (zeroed by the caller), so the rows cross from
 * memory once per Newton step and the k^2 / 2 items of a chunk read it from
 * cache. */
__kernel void mlk_compute_hessian(__global const fp *data, __global const fp *fweights, __global const int *columns,
                                  int row_blocks, __global const int *free_columns, __global const fp *weights,
                                  __global fp *hessian, int kf)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    if (a > b)
        return; /* the mirror element is written by (b, a) */
    int R = row_blocks * 16;
    int first = 0, last = R;
    if (get_work_dim() > 2) {
        int chunk = (row_blocks + (int)get_global_size(2) - 1) / (int)get_global_size(2) * 16;
        first = (int)get_global_id(2) * chunk;
        last = min(R, first + chunk);
    }
    __global const fp *xa = data + columns[free_columns[a]] * R;
    __global const fp *xb = data + columns[free_columns[b]] * R;
    fp s = sum_of_products(fweights, weights, xa, xb, first, last, 1);
    if (get_work_dim() > 2) {
        add_to(hessian + a + kf * b, s);
        if (a != b)
            add_to(hessian + b + kf * a, s);
    } else {
        hessian[a + kf * b] = s;
        hessian[b + kf * a] = s;
    }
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
