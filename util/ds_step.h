#pragma once

#include <cstdint>

// "Nice" steps for axes and bins: worth unit x multiplier x base^exponent,
// unit in seconds (1 for plain numbers).
struct ds_exact_s {
    int64_t unit;
    int64_t multiplier;
    int64_t base;
    int64_t exponent;
};

// Step schemes: 0 decimal (1, 2, 5 x 10^e), 1 binary (2^e), 2 durations
// (decimal fractions of seconds; 1, 2, 5, 10, 30 s and min; 1, 2, 4, 12 h;
// then 1, 2, 5 x 10^e days), 3 durations with weeks (as 2 up to 12 h; 1 day;
// then 1, 2, 5 x 10^e weeks).
enum : int32_t {
    ds_step_scheme_decimal = 0,
    ds_step_scheme_binary = 1,
    ds_step_scheme_durations = 2,
    ds_step_scheme_durations_weeks = 3,
};

double ds_step_value(ds_exact_s step);
// A step at least as large as high - low.
ds_exact_s ds_step_initial(int32_t scheme, double low, double high);
ds_exact_s ds_step_finer(int32_t scheme, ds_exact_s step);
ds_exact_s ds_step_coarser(int32_t scheme, ds_exact_s step);
bool ds_step_is_allowed(int32_t scheme, ds_exact_s step);
// The step for a bin width, or for the range when width is NaN.
ds_exact_s ds_step_for_width(int32_t scheme, double width, double low, double high);

// Picks the first step of the scheme's ladder that gives more than
// minimum_bins bins over the range widened to whole steps, then makes it
// finer (refinements - 1) more times over that same range. Writes the widened
// range to *low and *high and the step to *step (may be null); returns the
// number of bins, 0 for a NaN or infinite range (left unchanged).
int64_t ds_choose_bin_step(int64_t refinements, int64_t minimum_bins, int32_t scheme, double *low,
                           double *high, ds_exact_s *step);
