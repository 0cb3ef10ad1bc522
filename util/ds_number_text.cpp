#include "ds_number_text.h"

#include <cmath>

namespace {

const char *const kLessEqual = " \u2264 ";

} // namespace

std::string ds_string_from_number(const DSNumberFormatter &formatter, double x)
{
    std::string text = formatter(x);
    if (text == formatter(-0.0))
        return formatter(0.0);
    return text;
}

std::string ds_string_from_absolute_time(const DSDateFormatter &formatter, double absolute_time)
{
    return formatter(absolute_time);
}

std::optional<std::string> ds_bin_range_label(int32_t first, int32_t last, std::span<const double> cutoffs,
                                              const std::string &v, const DSNumberFormatter &formatter,
                                              double lo, double hi, double step)
{
    auto num = [&](double x) { return ds_string_from_number(formatter, x); };
    auto closed = [&](double a, double b) { return num(a) + kLessEqual + v + kLessEqual + num(b); };
    auto half_open = [&](double a, double b) { return num(a) + kLessEqual + v + " < " + num(b); };
    auto equal = [&](double a) { return v + " = " + num(a); };

    const int64_t n = int64_t(cutoffs.size());
    if (n == 0)
        return lo == hi ? equal(lo) : closed(lo, hi);
    if (first < 0 || first > last || last > n)
        return std::nullopt;

    const bool has_step = !std::isnan(step) && n >= 2;
    const int64_t F = first, T = last;
    if (F > 0 && T < n)
        return half_open(cutoffs[size_t(F - 1)], cutoffs[size_t(T)]);
    if (F == 0 && T < n) {
        double top = cutoffs[size_t(T)];
        if (has_step)
            return half_open(cutoffs[0] - step, top);
        if (std::isinf(lo) || lo == top)
            return v + " < " + num(top);
        return half_open(lo, top);
    }
    if (F > 0) {   // T == n
        double bottom = cutoffs[size_t(F - 1)];
        if (has_step)
            return closed(bottom, cutoffs[size_t(n - 1)] + step);
        if (bottom == hi)
            return equal(bottom);
        if (std::isinf(hi))
            return num(bottom) + kLessEqual + v;
        return closed(bottom, hi);
    }

    // Every bin: the outer bounds of the lowest and the highest bin.
    if (has_step)
        return closed(cutoffs[0] - step, cutoffs[size_t(n - 1)] + step);
    if (lo == hi)
        return equal(lo);
    std::string label = std::isinf(lo) ? v : num(lo) + kLessEqual + v;
    if (!std::isinf(hi))
        label += kLessEqual + num(hi);
    return label;
}

std::optional<std::string> ds_bin_label(int32_t bin, std::span<const double> cutoffs, const std::string &name,
                                        const DSNumberFormatter &formatter, double minimum, double maximum,
                                        double step)
{
    return ds_bin_range_label(bin, bin, cutoffs, name, formatter, minimum, maximum, step);
}

std::string_view ds_ellipsis_string()
{
    return "\u2026 ";
}
