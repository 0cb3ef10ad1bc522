/* Linear models: the score is the residual, the second derivative -1. The
 * weighted models carry the analytic weight in both, so that the gradient is
 * the weighted sum of residual x regressor; their residual sum of squares
 * divides it out again. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

__kernel void mlk_prefix_linear(__global const fp *data, int outcome, __global const fp *fitted,
                                __global fp *scores, __global fp *weights)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    scores[r] = data[outcome * R + r] - fitted[r];
    weights[r] = -1;
}

__kernel void mlk_prefix_log_linear(__global const fp *data, int outcome, __global const fp *fitted,
                                    __global fp *scores, __global fp *weights)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp y = data[outcome * R + r];
    scores[r] = (y > 0 ? log(y) : 0) - fitted[r];
    weights[r] = -1;
}

__kernel void mlk_prefix_weighted_linear(__global const fp *data, int outcome, __global const fp *fitted,
                                         __global fp *scores, __global fp *weights, __global const fp *aweights)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp a = aweights[r];
    scores[r] = a * (data[outcome * R + r] - fitted[r]);
    weights[r] = -a;
}

__kernel void mlk_prefix_weighted_log_linear(__global const fp *data, int outcome, __global const fp *fitted,
                                             __global fp *scores, __global fp *weights, __global const fp *aweights)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp a = aweights[r];
    fp y = data[outcome * R + r];
    scores[r] = a * ((y > 0 ? log(y) : 0) - fitted[r]);
    weights[r] = -a;
}

/* With panel effects the linear index in `fitted` already holds the effect;
 * one work item takes a block of 16 rows. */
__kernel void mlk_prefix_weighted_linear_fe(__global const fp *data, int outcome, __global const fp *fitted,
                                            __global fp *scores, __global fp *weights,
                                            __global const fp *fixed_effects, __global const int *group_panels,
                                            __global const fp *aweights)
{
    int R = get_global_size(0) * 16;
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++) {
        fp a = aweights[r];
        scores[r] = a * (data[outcome * R + r] - fitted[r]);
        weights[r] = -a;
    }
    (void)fixed_effects;
    (void)group_panels;
}

__kernel void mlk_prefix_weighted_log_linear_fe(__global const fp *data, int outcome, __global const fp *fitted,
                                                __global fp *scores, __global fp *weights,
                                                __global const fp *fixed_effects, __global const int *group_panels,
                                                __global const fp *aweights)
{
    int R = get_global_size(0) * 16;
    for (int r = get_global_id(0) * 16; r < get_global_id(0) * 16 + 16; r++) {
        fp a = aweights[r];
        fp y = data[outcome * R + r];
        scores[r] = a * ((y > 0 ? log(y) : 0) - fitted[r]);
        weights[r] = -a;
    }
    (void)fixed_effects;
    (void)group_panels;
}
