/* Generalised method of moments for the linear model with instruments. The
 * moments, their derivatives and the instruments' cross products are sums
 * over rows weighted by frequency weights (the cross products as a mean). */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

/* D, k x L column-major: D[j + k l] = sum of weight x second derivative x x_j x z_l */
__kernel void mlk_compute_hessian_gmm_prefix(__global const fp *data, __global const fp *fweights,
                                             __global const int *columns, int row_blocks,
                                             __global const int *coefficient_positions,
                                             __global const int *instrument_positions, __global const fp *weights,
                                             __global fp *moment_derivatives, __global const int *instruments)
{
    int j = get_global_id(0);
    int l = get_global_id(1);
    int k = get_global_size(0);
    int R = row_blocks * 16;
    __global const fp *x = data + columns[coefficient_positions[j]] * R;
    __global const fp *z = data + instruments[instrument_positions[l]] * R;
    fp s = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0)
            s += w * weights[r] * x[r] * z[r];
    }
    moment_derivatives[j + k * l] = s;
}

__kernel void mlk_compute_covariance(__global const fp *data, __global const fp *fweights,
                                     __global const int *instruments, int row_blocks,
                                     __global const int *instrument_positions, __global fp *out)
{
    int a = get_global_id(0);
    int b = get_global_id(1);
    int L = get_global_size(0);
    int R = row_blocks * 16;
    __global const fp *za = data + instruments[instrument_positions[a]] * R;
    __global const fp *zb = data + instruments[instrument_positions[b]] * R;
    fp s = 0, n = 0;
    for (int r = 0; r < R; r++) {
        fp w = fweights[r];
        if (w != 0) {
            s += w * za[r] * zb[r];
            n += w;
        }
    }
    out[a + L * b] = s / n;
}

/* Panel effects of a within-transformed fit: the panel's mean outcome less
 * its mean regressors times the coefficients. */
__kernel void mlk_compute_fixed_effects(__global const fp *panel_means, int column, __global const int *columns,
                                        int column_count, __global const fp *estimates, __global fp *result)
{
    int p = get_global_id(0);
    int P = get_global_size(0);
    fp e = panel_means[column * P + p];
    for (int j = 0; j < column_count; j++)
        e -= panel_means[columns[j] * P + p] * estimates[j];
    result[p] = e;
}

/* Per panel and instrument: sum over the panel's rows of weight x residual x
 * instrument, parameter-major (instrument l, panel p at l x P + p) as the
 * cluster pass-two kernel reads it. */
__kernel void mlk_compute_gmm_cluster_pass1(__global const fp *data, __global const fp *fweights,
                                            __global const int *instruments, int row_count,
                                            __global const int *instrument_positions,
                                            __global const int *panel_sizes, __global const int *panel_offsets,
                                            int panel_count, __global const fp *scores, __global fp *out)
{
    int l = get_global_id(0);
    __global const fp *z = data + instruments[instrument_positions[l]] * row_count;
    for (int p = 0; p < panel_count; p++) {
        int first = panel_offsets[p] * 4;
        fp s = 0;
        for (int r = first; r < first + panel_sizes[p]; r++) {
            fp w = fweights[r];
            if (w != 0)
                s += w * scores[r] * z[r];
        }
        out[l * panel_count + p] = s;
    }
}

/* The residual of the instrumented fit; the same kernel as the linear
 * family's, here so that the family mask of the instrumented model (general
 * and GMM code) holds every kernel it runs. */
__kernel void mlk_prefix_linear(__global const fp *data, int outcome, __global const fp *fitted,
                                __global fp *scores, __global fp *weights)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    scores[r] = data[outcome * R + r] - fitted[r];
    weights[r] = -1;
}
