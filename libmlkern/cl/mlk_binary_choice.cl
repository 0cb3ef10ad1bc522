/* Binary choice: logit, probit and the linear probability model. y01 is 1
 * when the outcome equals the success value. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

__kernel void mlk_prefix_logit(__global const fp *data, int outcome, __global const fp *fitted, __global fp *scores,
                               __global fp *weights, fp success)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp y01 = data[outcome * R + r] == success ? 1 : 0;
    fp p = 1 / (1 + exp(-fitted[r]));
    scores[r] = y01 - p;
    weights[r] = -p * (1 - p);
}

__kernel void mlk_log_likelihood_logit(__global const fp *data, int outcome, __global const fp *fitted,
                                       __global const fp *scores, __global fp *row_log_likelihood, fp success)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp eta = fitted[r];
    /* ln p = -ln(1 + e^-eta), ln(1 - p) = -ln(1 + e^eta), both without overflow */
    fp log_p = -(fmax(-eta, (fp)0) + log1p(exp(-fabs(eta))));
    fp log_q = -(fmax(eta, (fp)0) + log1p(exp(-fabs(eta))));
    row_log_likelihood[r] = data[outcome * R + r] == success ? log_p : log_q;
    (void)scores;
}

/* ln Phi(x) and phi(x) / Phi(x), accurate far into the lower tail. */
static fp log_Phi(fp x)
{
    return log(0.5 * erfc(-x * M_SQRT1_2));
}

static fp mills(fp x)
{
    fp Phi = 0.5 * erfc(-x * M_SQRT1_2);
    if (Phi > 1e-300)
        return exp(-0.5 * x * x) * 0.39894228040143267794 / Phi;
    /* asymptotic ratio for x far below -37 */
    return -x;
}

__kernel void mlk_prefix_probit(__global const fp *data, int outcome, __global const fp *fitted, __global fp *scores,
                                __global fp *weights, fp success)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp q = data[outcome * R + r] == success ? 1 : -1;
    fp qeta = q * fitted[r];
    fp lambda = mills(qeta);
    scores[r] = q * lambda;
    weights[r] = -lambda * (lambda + qeta);
}

__kernel void mlk_log_likelihood_probit(__global const fp *data, int outcome, __global const fp *fitted,
                                        __global const fp *scores, __global fp *row_log_likelihood, fp success)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp q = data[outcome * R + r] == success ? 1 : -1;
    row_log_likelihood[r] = log_Phi(q * fitted[r]);
    (void)scores;
}

__kernel void mlk_prefix_binary_linear(__global const fp *data, int outcome, __global const fp *fitted,
                                       __global fp *scores, __global fp *weights, fp success)
{
    int r = get_global_id(0);
    int R = get_global_size(0);
    fp y01 = data[outcome * R + r] == success ? 1 : 0;
    scores[r] = y01 - fitted[r];
    weights[r] = -1;
}
