/*
 * Hands the work to ds_bin_range_label with minus and plus infinity as outer limits, so the
 * outermost intervals have no finite end, and NaN as final argument.
 */
#include "ds_filter_range_label.h"

#include <cmath>
#include <limits>

#include "ds_number_text.h"

std::optional<std::string> ds_filter_range_label(int32_t first, int32_t last, const std::vector<double> &cutoffs,
                                                 const std::string &name,
                                                 const std::function<std::string(double)> &format)
{
    const double inf = std::numeric_limits<double>::infinity();
    return ds_bin_range_label(first, last, cutoffs, name, format, -inf, inf, std::nan(""));
}
