#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Numbers and times to text through the caller's formatter (the column
// formats supply it), and the labels of histogram bins.

// Turns a number (or an absolute time, seconds since 1 January 2001) into text.
using DSNumberFormatter = std::function<std::string(double)>;
using DSDateFormatter = std::function<std::string(double)>;

// The text of x, never a negative zero: when -0.0 formats like x, the text of
// +0.0 (so -0.001 at two decimals reads 0.00, while -0.01 keeps its sign).
std::string ds_string_from_number(const DSNumberFormatter &formatter, double x);

std::string ds_string_from_absolute_time(const DSDateFormatter &formatter, double absolute_time);

// The label of bins first to last among n + 1 bins cut by n ascending
// cut-offs over a variable (bin 0 below cutoffs[0], bin n from cutoffs[n-1]
// up); minimum and maximum close the outer bins, or a step (NaN for none)
// closes them one step beyond the outermost cut-offs. No value for a bin
// range outside the cut-offs.
std::optional<std::string> ds_bin_range_label(int32_t first, int32_t last, std::span<const double> cutoffs,
                                              const std::string &name, const DSNumberFormatter &formatter,
                                              double minimum, double maximum, double step);

std::optional<std::string> ds_bin_label(int32_t bin, std::span<const double> cutoffs, const std::string &name,
                                        const DSNumberFormatter &formatter, double minimum, double maximum,
                                        double step);

// "… ": an ellipsis followed by a space.
std::string_view ds_ellipsis_string();
