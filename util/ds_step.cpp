#include "ds_step.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 604800;

bool is_duration(int32_t scheme)
{
    return scheme == ds_step_scheme_durations || scheme == ds_step_scheme_durations_weeks;
}

bool same(ds_exact_s a, ds_exact_s b)
{
    return a.unit == b.unit && a.multiplier == b.multiplier && a.base == b.base && a.exponent == b.exponent;
}

// 10^e for e >= 0, exact up to 10^22; fractions divide by it, so that
// 5 x 10^-1 is exactly 0.5.
double power_of_ten(int64_t e)
{
    return std::pow(10.0, double(e));
}

ds_exact_s decimal_finer(ds_exact_s s)
{
    switch (s.multiplier) {
    case 1:
        s.multiplier = 5;
        s.exponent -= 1;
        break;
    case 2:
        s.multiplier = 1;
        break;
    case 5:
        s.multiplier = 2;
        break;
    default:
        break;
    }
    return s;
}

ds_exact_s decimal_coarser(ds_exact_s s)
{
    switch (s.multiplier) {
    case 1:
        s.multiplier = 2;
        break;
    case 2:
        s.multiplier = 5;
        break;
    case 4:
    case 5:
        s.multiplier = 1;
        s.exponent += 1;
        break;
    default:
        break;
    }
    return s;
}

// Multiplier and exponent of the decimal step nearest to w: {1, m, 10, e}.
ds_exact_s decimal_step(double w)
{
    if (!(w > 0) || !std::isfinite(w))
        return {1, 1, 10, 0};
    double l = std::log10(w);
    double e = std::floor(l);
    return {1, int64_t(std::llround(std::pow(10.0, l - e))), 10, int64_t(e)};
}

ds_exact_s decimal_for(double width, double low, double high)
{
    if (std::isnan(width)) {
        double d = (high - low) / 100;
        if (!(d > 0) || !std::isfinite(d))
            return {1, 1, 10, 0};
        return {1, 1, 10, int64_t(std::floor(std::log10(d)))};
    }
    return decimal_step(width);
}

bool one_of(int64_t m, std::initializer_list<int64_t> allowed)
{
    for (int64_t a : allowed)
        if (m == a)
            return true;
    return false;
}

int64_t ceil_log(double d, bool binary)
{
    if (!(d > 0) || !std::isfinite(d))
        return 0;
    return int64_t(std::ceil(binary ? std::log2(d) : std::log10(d)));
}

} // namespace

double ds_step_value(ds_exact_s s)
{
    double um = double(s.unit) * double(s.multiplier);
    if (s.base == 10)
        return s.exponent >= 0 ? um * power_of_ten(s.exponent) : um / power_of_ten(-s.exponent);
    if (s.base == 2)
        return std::ldexp(um, int(s.exponent));
    return um * std::pow(double(s.base), double(s.exponent));
}

ds_exact_s ds_step_initial(int32_t scheme, double low, double high)
{
    double d = high - low;
    if (scheme == ds_step_scheme_binary)
        return {1, 1, 2, ceil_log(d, true)};
    if (is_duration(scheme) && d >= 1) {
        int64_t u = scheme == ds_step_scheme_durations ? kDay : kWeek;
        int64_t e = d > double(u) ? ceil_log(high / double(u) - low / double(u), false) : 0;
        return {u, 1, 10, e};
    }
    if (scheme == ds_step_scheme_decimal || is_duration(scheme))
        return {1, 1, 10, ceil_log(d, false)};
    return {1, 1, 10, 0};
}

ds_exact_s ds_step_finer(int32_t scheme, ds_exact_s s)
{
    if (scheme == ds_step_scheme_decimal)
        return decimal_finer(s);
    if (scheme == ds_step_scheme_binary) {
        s.exponent -= 1;
        return s;
    }
    if (!is_duration(scheme))
        return s;
    if (s.exponent != 0)
        return decimal_finer(s);
    auto within = [&](int64_t m) { return ds_exact_s{s.unit, m, 10, 0}; };
    switch (s.unit) {
    case 1:
    case kMinute:
        switch (s.multiplier) {
        case 30: return within(10);
        case 10: return within(5);
        case 5: return within(2);
        case 2: return within(1);
        case 1: return s.unit == 1 ? ds_exact_s{1, 5, 10, -1} : ds_exact_s{1, 30, 10, 0};
        default: return decimal_finer(s);
        }
    case kHour:
        switch (s.multiplier) {
        case 12: return within(4);
        case 4: return within(2);
        case 2: return within(1);
        case 1: return {kMinute, 30, 10, 0};
        default: return decimal_finer(s);
        }
    case kDay:
    case kWeek:
        switch (s.multiplier) {
        case 5: return within(2);
        case 2: return within(1);
        case 1: return s.unit == kDay ? ds_exact_s{kHour, 12, 10, 0} : ds_exact_s{kDay, 1, 10, 0};
        default: return decimal_finer(s);
        }
    default:
        return decimal_finer(s);
    }
}

ds_exact_s ds_step_coarser(int32_t scheme, ds_exact_s s)
{
    if (scheme == ds_step_scheme_decimal)
        return decimal_coarser(s);
    if (scheme == ds_step_scheme_binary) {
        s.exponent += 1;
        return s;
    }
    if (!is_duration(scheme))
        return s;
    if (s.exponent != 0)
        return decimal_coarser(s);
    auto within = [&](int64_t m) { return ds_exact_s{s.unit, m, 10, 0}; };
    switch (s.unit) {
    case 1:
    case kMinute:
        switch (s.multiplier) {
        case 1: return within(2);
        case 2: return within(5);
        case 4:
        case 5: return within(10);
        case 10: return within(30);
        case 30: return {s.unit * 60, 1, 10, 0};
        default: return decimal_coarser(s);
        }
    case kHour:
        switch (s.multiplier) {
        case 1: return within(2);
        case 2: return within(4);
        case 4: return within(12);
        case 12: return {kDay, 1, 10, 0};
        default: return decimal_coarser(s);
        }
    case kDay:
        if (scheme == ds_step_scheme_durations_weeks && s.multiplier == 1)
            return {kWeek, 1, 10, 0};
        return decimal_coarser(s);
    default:
        return decimal_coarser(s);
    }
}

bool ds_step_is_allowed(int32_t scheme, ds_exact_s s)
{
    if (scheme == ds_step_scheme_decimal)
        return s.base == 10 && one_of(s.multiplier, {1, 2, 5});
    if (scheme == ds_step_scheme_binary)
        return s.base == 2;
    if (!is_duration(scheme) || s.base != 10)
        return false;
    bool weeks = scheme == ds_step_scheme_durations_weeks;
    if (s.exponent == 0) {
        switch (s.unit) {
        case 1:
        case kMinute: return one_of(s.multiplier, {1, 2, 5, 10, 30});
        case kHour: return one_of(s.multiplier, {1, 2, 4, 12});
        case kDay: return weeks ? s.multiplier == 1 : one_of(s.multiplier, {1, 2, 5});
        case kWeek: return one_of(s.multiplier, {1, 2, 5});
        default: return false;
        }
    }
    if (!one_of(s.multiplier, {1, 2, 5}))
        return false;
    if (s.unit == 1)
        return s.exponent < 0;
    if (s.unit == kDay)
        return !weeks && s.exponent > 0;
    if (s.unit == kWeek)
        return weeks && s.exponent > 0;
    return false;
}

ds_exact_s ds_step_for_width(int32_t scheme, double width, double low, double high)
{
    if (scheme == ds_step_scheme_decimal)
        return decimal_for(width, low, high);
    if (scheme == ds_step_scheme_binary) {
        if (std::isnan(width)) {
            double d = (high - low) * 0.25;
            if (!(d > 0) || !std::isfinite(d))
                return {1, 1, 2, 0};
            return {1, 1, 2, int64_t(std::floor(std::log2(d)))};
        }
        if (!(width > 0) || !std::isfinite(width))
            return {1, 1, 2, 0};
        double l = std::log2(width);
        double e = std::floor(l);
        return {1, int64_t(std::llround(std::exp2(l - e))), 2, int64_t(e)};
    }
    if (is_duration(scheme)) {
        double u = scheme == ds_step_scheme_durations ? double(kDay) : double(kWeek);
        ds_exact_s big = decimal_for(width / u, low / u, high / u);
        if (ds_step_value(big) >= 1) {
            big.unit = int64_t(u);
            return big;
        }
        ds_exact_s seconds = decimal_for(width, low, high);
        if (ds_step_value(seconds) >= 1)
            return {1, 1, 10, 0};
        return seconds;
    }
    return {1, 1, 10, 0};
}

int64_t ds_choose_bin_step(int64_t refinements, int64_t minimum_bins, int32_t scheme, double *low,
                           double *high, ds_exact_s *step)
{
    double lo = *low, hi = *high;
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        if (step) {
            step->base = scheme == ds_step_scheme_binary ? 2 : 10;
            step->unit = 0;
        }
        return 0;
    }
    // Open an empty range.
    if (lo == hi) {
        if (lo == 0) {
            lo = -1;
            hi = 1;
        } else if (lo < 0) {
            lo = 2 * lo;
            hi = 0;
        } else {
            lo = 0;
            hi = 2 * hi;
        }
    }

    ds_exact_s candidate = ds_step_initial(scheme, lo, hi);
    bool fixed = false;
    double begin = lo, end = hi;
    int64_t bins = 0;
    for (;;) {
        // A 5 aligns to the next coarser step, so 50s start on whole 100s.
        ds_exact_s align =
            candidate.base == 10 && candidate.multiplier == 5 ? ds_step_coarser(scheme, candidate) : candidate;
        double t = ds_step_value(candidate);
        double a = ds_step_value(align);
        if (!fixed) {
            begin = std::floor(lo / a) * a;
            // The top always moves up by at least one step.
            end = (std::floor(hi / a) + 1) * a;
        }
        bins = int64_t(std::llround((end - begin) / t));
        if (bins > minimum_bins) {
            fixed = true;
            if (refinements < 2)
                break;
            --refinements;
        }
        ds_exact_s finer = ds_step_finer(scheme, candidate);
        // A step the ladder cannot refine would repeat forever.
        if (same(finer, candidate))
            break;
        candidate = finer;
    }
    *low = begin;
    *high = end;
    if (step)
        *step = candidate;
    return bins;
}
