/* A prefix kernel whose second derivative has the wrong sign: the
 * "log-likelihood" is convex, so its Hessian is positive definite. */
__kernel void mlk_prefix_linear(__global const double *data, int outcome, __global const double *fitted,
                                __global double *scores, __global double *weights)
{
    int r = get_global_id(0);
    scores[r] = data[outcome * get_global_size(0) + r] - fitted[r];
    weights[r] = 1;
}
