/* Count models with a log link: Poisson, and geometric (negative binomial
 * with dispersion 1). The exposure is already in the linear index. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

__kernel void mlk_prefix_poisson(__global const fp *data, int outcome, __global const fp *fitted,
                                 __global fp *scores, __global fp *weights)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp mu = exp(fitted[r]);
    scores[r] = data[outcome * R + r] - mu;
    weights[r] = -mu;
}

__kernel void mlk_log_likelihood_poisson(__global const fp *data, int outcome, __global const fp *fitted,
                                         __global const fp *scores, __global fp *row_log_likelihood)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp y = data[outcome * R + r];
    fp eta = fitted[r];
    row_log_likelihood[r] = (y != 0 ? y * eta : 0) - exp(eta) - lgamma(y + 1);
    (void)scores;
}

__kernel void mlk_prefix_geometric(__global const fp *data, int outcome, __global const fp *fitted,
                                   __global fp *scores, __global fp *weights)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp y = data[outcome * R + r];
    fp mu = exp(fitted[r]);
    scores[r] = (y - mu) / (1 + mu);
    weights[r] = -(y + 1) * mu / ((1 + mu) * (1 + mu));
}

__kernel void mlk_log_likelihood_geometric(__global const fp *data, int outcome, __global const fp *fitted,
                                           __global const fp *scores, __global fp *row_log_likelihood)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp y = data[outcome * R + r];
    fp eta = fitted[r];
    /* ln(1 + e^eta) without overflow */
    fp log1pmu = fmax(eta, (fp)0) + log1p(exp(-fabs(eta)));
    row_log_likelihood[r] = (y != 0 ? y * eta : 0) - (y + 1) * log1pmu;
    (void)scores;
}
