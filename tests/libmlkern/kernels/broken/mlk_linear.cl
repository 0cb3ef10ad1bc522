__kernel void mlk_prefix_linear(__global double *x) { x[0] = undefined_name; }
