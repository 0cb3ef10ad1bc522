#pragma once

#include <cstdint>

// Selection of the value at a position of the ascending order, in place and
// in expected linear time. The values must not be NaN.

// The k-th smallest value (0-based, 0 <= k < count). On return position k
// holds it, no larger value is before it and no smaller value after it.
double ds_select_kth(int64_t k, double *values, int64_t count);

// The value at weighted position k, a value of weight w occupying w
// consecutive positions in ascending order starting from 0. Values and
// weights are reordered together; on return the value sits at *out_index,
// the weights before it add up to *out_cumulative = c with
// c <= k < c + its weight, entries before it are not larger and entries after
// it not smaller. k = 0 answers the minimum at index 0 with c = 0 (unless its
// weight is 0, when the first value that holds position 0 wins); a k beyond
// the total weight answers the maximum, last, with c = total - its weight.
// Null weights count 1 each. Either out pointer may be null.
double ds_select_kth_weighted(int64_t k, double *values, int64_t count, int32_t *weights,
                              int64_t total_weight, int64_t *out_index, int64_t *out_cumulative);
