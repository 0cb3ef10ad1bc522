#pragma once

#include <cstdint>
#include <span>

// Counting values into equal bins and assigning records to the intervals
// between sorted cut-offs. Values are doubles, NaN for missing; weights are
// optional 32-bit frequency weights (null: 1 each). Row masks are record
// masks (bit i & 7 of byte i >> 3, set = keep) with their length in bytes: a
// null mask selects every record, a non-null mask of length 0 none.
//
// Bin j of a value v is (v - minimum) / width truncated toward zero; values
// below the first bin count in the first, values beyond the last in the last;
// NaN is not counted. The maximum is the histogram's, not used for counting.

// Counts per bin into out (bin_count entries), in 24 parallel chunks. A
// tolerance of 1e-10 bins puts values a hair below a boundary by rounding
// above it. 0 when out is null or bin_count is 0, else 1.
int ds_count_bins(const double *values, const int32_t *weights, int64_t count,
                  const uint8_t *row_mask, int64_t mask_length, int64_t *out, double minimum,
                  double maximum, double width, int64_t bin_count);

// Counts per group and bin (out has group_count x bin_count entries, group g
// from out[g * bin_count]); records whose group lies outside 0 to
// group_count - 1 are skipped. No tolerance.
int ds_count_bins_by_group(const double *values, const int32_t *weights, int64_t count,
                           const uint8_t *row_mask, int64_t mask_length, int64_t *out,
                           double minimum, double maximum, double width, int64_t bin_count,
                           const int32_t *groups, int64_t group_count);

// Counts of the differences a[i] - b[i] per bin, with the tolerance.
int ds_count_difference_bins(const double *a, const double *b, const int32_t *weights,
                             int64_t count, const uint8_t *row_mask, int64_t mask_length,
                             double minimum, double maximum, double width, int64_t *out,
                             int64_t bin_count);

// n sorted cut-offs make the intervals 0 to n; interval j holds
// cutoff[j - 1] <= v < cutoff[j]. Unselected records get n + 1.
void ds_assign_int_cutoff_bins(const int32_t *values, int32_t *out, int64_t count,
                               const uint8_t *row_mask, int64_t mask_length,
                               std::span<const double> cutoffs);

// The same for doubles; a NaN value also gets n + 1. Each value is first
// raised by 1e-10 x tolerance_scale (not when the scale is NaN), so a value a
// hair below a cut-off by rounding counts as equal to it.
void ds_assign_cutoff_bins(const double *values, int32_t *out, int64_t count,
                           const uint8_t *row_mask, int64_t mask_length,
                           std::span<const double> cutoffs, double tolerance_scale);
