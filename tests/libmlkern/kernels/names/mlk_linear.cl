__kernel void mlk_names_probe(__global double *out) { out[0] = 1; }
