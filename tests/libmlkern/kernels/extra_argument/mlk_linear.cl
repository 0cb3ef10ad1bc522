/* A prefix kernel that declares one argument more than the library sets. */
__kernel void mlk_prefix_linear(__global const double *data, int outcome, __global const double *fitted,
                                __global double *scores, __global double *weights, int extra)
{
    int r = get_global_id(0);
    scores[r] = data[outcome * get_global_size(0) + r] - fitted[r] + extra;
    weights[r] = -1;
}
