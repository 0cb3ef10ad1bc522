#include "ds_pivot_bin_label.h"

#include "ds_number_text.h"

std::string ds_pivot_bin_label(int32_t bin, std::span<const double> cutoffs, const std::string &name,
                               const std::function<std::string(double)> &formatter, double minimum, double maximum,
                               double step)
{
    return ds_bin_label(bin, cutoffs, name, formatter, minimum, maximum, step).value_or(std::string());
}
