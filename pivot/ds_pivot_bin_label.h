#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The label of one interval of a numeric pivot input: the bin label of the
// number texts (empty when the bin lies outside the cut-offs).
std::string ds_pivot_bin_label(int32_t bin, std::span<const double> cutoffs, const std::string &name,
                               const std::function<std::string(double)> &formatter, double minimum, double maximum,
                               double step);
