#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The label of intervals first to last of a numeric filter partition with
// open outer ends: "x < 3", "3 ≤ x", "3 ≤ x < 5".
std::optional<std::string> ds_filter_range_label(int32_t first, int32_t last, const std::vector<double> &cutoffs,
                                                 const std::string &name,
                                                 const std::function<std::string(double)> &format);
