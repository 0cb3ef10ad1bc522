__kernel void mlk_names_general(__global double *out) { out[0] = 2; }
