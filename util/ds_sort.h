#pragma once

#include <cstdint>

// Ascending in-place sorts of doubles with an optional companion array of
// 32-bit integers (record numbers or weights) moved along with the values.
// NaN values go to the end; the companions of NaN values follow them.

// Sorts in parallel chunks merged pairwise; small arrays sort serially.
void ds_parallel_sort(double *values, int32_t *companion, int64_t count);

// The same on the calling thread (a quicksort without recursion). Not stable.
void ds_sort_serial(double *values, int32_t *companion, int64_t count);

// 1 when every value is a 32-bit integer and maximum - minimum < limit, with
// the minimum and maximum written out (either pointer may be null); otherwise
// 0 and nothing written. 0 for count <= 0.
int ds_integer_range(const double *values, int64_t count, int32_t limit, int32_t *out_minimum,
                     int32_t *out_maximum);

// The same test in 24 parallel chunks. The combined range is not compared
// with the limit again: it may reach 24 times the limit.
int ds_parallel_integer_range(const double *values, int64_t count, int32_t limit,
                              int32_t *out_minimum, int32_t *out_maximum);
