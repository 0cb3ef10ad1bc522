/* Predictions from the linear index left in `fitted`. */
#if defined(cl_khr_fp64)
typedef double fp;
#else
typedef float fp;
#endif

__kernel void mlk_predict_count(__global const fp *fitted, __global fp *predicted)
{
    int r = get_global_id(0);
    predicted[r] = exp(fitted[r]);
}

__kernel void mlk_predict_log_linear(__global const fp *fitted, __global fp *predicted)
{
    int r = get_global_id(0);
    predicted[r] = exp(fitted[r]);
}

__kernel void mlk_predict_logit(__global const fp *fitted, __global fp *predicted)
{
    int r = get_global_id(0);
    predicted[r] = 1 / (1 + exp(-fitted[r]));
}

__kernel void mlk_predict_probit(__global const fp *fitted, __global fp *predicted)
{
    int r = get_global_id(0);
    predicted[r] = 0.5 * erfc(-fitted[r] * M_SQRT1_2);
}
