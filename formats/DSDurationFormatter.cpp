#include "DSDurationFormatter.h"

#include <cmath>
#include <cstdio>

#include "ds_time_scanners.h"

DSDurationFormatter::DSDurationFormatter() { setNumberStyle(kDurationStyle); }

DSDurationFormatter::DSDurationFormatter(const std::string &localeIdentifier) : DSNumberFormatterICU(localeIdentifier)
{
    setNumberStyle(kDurationStyle);
}

std::optional<std::string> DSDurationFormatter::stringFromNumber(double number) const
{
    if (numberStyle() != kDurationStyle)
        return DSNumberFormatterICU::stringFromNumber(number);
    if (!std::isfinite(number))
        return std::nullopt;
    double magnitude = std::fabs(number);
    // Round to the digits the seconds show before splitting, so that a
    // rounding carries into the minutes: 59.996 s with two digits is 1:00,
    // never 0:60.
    if (allowed_units_ & kSeconds) {
        const int digits = maximumFractionDigits();
        if (digits >= 0 && digits <= 15) {
            const double scale = std::pow(10.0, digits);
            const double rounded = std::round(magnitude * scale) / scale;
            if (std::isfinite(rounded))
                magnitude = rounded;
        }
    }
    const double shifted = magnitude + 1e-9;
    if (!(shifted < 9.2e18))
        return std::nullopt;
    int64_t s = static_cast<int64_t>(shifted);
    const double f = shifted - static_cast<double>(s);
    DSDurationComponents c;
    if (allowed_units_ & kWeeks) {
        c.weeks = s / 604800;
        s %= 604800;
    }
    if (allowed_units_ & kDays) {
        c.days = s / 86400;
        s %= 86400;
    }
    if (allowed_units_ & kHours) {
        c.hours = s / 3600;
        s %= 3600;
    }
    if (allowed_units_ & kMinutes) {
        c.minutes = s / 60;
        s %= 60;
    }
    if (allowed_units_ & kSeconds) {
        if (static_cast<double>(s) + f > 2e-9) {
            c.seconds = s;
            c.nanoseconds = static_cast<int64_t>(f * 1e9);
        } else {
            c.seconds = 0;
            c.nanoseconds = 0;
        }
    }
    std::optional<std::string> text = stringFromDateComponents(c);
    if (text && number < 0)
        return "-" + *text;
    return text;
}

std::optional<double> DSDurationFormatter::numberFromString(std::string_view text) const
{
    if (numberStyle() != kDurationStyle)
        return DSNumberFormatterICU::numberFromString(text);
    const double v = ds_parse_duration(std::string(text).c_str());
    if (std::isnan(v))
        return std::nullopt;
    return v;
}

std::optional<std::string> DSDurationFormatter::stringFromDateComponents(const DSDurationComponents &c) const
{
    switch (units_style_) {
    case 0:
        return positionalStringFromDateComponents(c);
    case 1:
        return abbreviatedStringFromDateComponents(c);
    case 2:
        return shortStringFromDateComponents(c);
    default:
        return std::nullopt;
    }
}

std::string DSDurationFormatter::secondsText(const DSDurationComponents &c, bool padded) const
{
    const double value = static_cast<double>(*c.seconds) + static_cast<double>(c.nanoseconds.value_or(0)) * 1e-9;
    // The seconds are written as a plain decimal with this formatter's
    // grouping and fraction digits.
    DSNumberFormatterICU decimal(*this);
    decimal.setNumberStyle(DecimalStyle);
    decimal.setUsesGroupingSeparator(usesGroupingSeparator());
    decimal.setMinimumFractionDigits(minimumFractionDigits());
    decimal.setMaximumFractionDigits(maximumFractionDigits());
    if (padded) {
        decimal.setMinimumIntegerDigits(2);
        decimal.setPaddingCharacter("0");
        decimal.setPaddingPosition(PadBeforePrefix);
    }
    return decimal.DSNumberFormatterICU::stringFromNumber(value).value_or(std::string());
}

std::string DSDurationFormatter::unitsString(const DSDurationComponents &c, const char *const patterns[5]) const
{
    std::string out;
    auto add = [&out](const std::string &part) {
        if (!out.empty())
            out += ' ';
        out += part;
    };
    char buffer[64];
    const std::optional<int64_t> *fields[4] = {&c.weeks, &c.days, &c.hours, &c.minutes};
    for (int i = 0; i < 4; ++i) {
        if (*fields[i] && **fields[i] >= 1) {
            std::snprintf(buffer, sizeof buffer, patterns[i], static_cast<long long>(**fields[i]));
            add(buffer);
        }
    }
    if (c.seconds && (*c.seconds != 0 || c.nanoseconds.value_or(0) != 0)) {
        std::snprintf(buffer, sizeof buffer, patterns[4], secondsText(c, false).c_str());
        add(buffer);
    }
    return out;
}

std::string DSDurationFormatter::abbreviatedStringFromDateComponents(const DSDurationComponents &c) const
{
    static const char *const patterns[5] = {"%lldw", "%lldd", "%lldh", "%lldm", "%ss"};
    return unitsString(c, patterns);
}

std::string DSDurationFormatter::shortStringFromDateComponents(const DSDurationComponents &c) const
{
    static const char *const patterns[5] = {"%lld wk", "%lld dy", "%lld hr", "%lld min", "%s sec"};
    return unitsString(c, patterns);
}

std::string DSDurationFormatter::positionalStringFromDateComponents(const DSDurationComponents &c) const
{
    std::string prefix;
    if ((c.weeks && *c.weeks > 0) || (c.days && *c.days > 0)) {
        DSDurationComponents large;
        large.weeks = c.weeks;
        large.days = c.days;
        prefix = abbreviatedStringFromDateComponents(large);
    }
    std::string parts;
    auto add = [&parts](const std::string &part) {
        if (!parts.empty())
            parts += ':';
        parts += part;
    };
    char buffer[32];
    if (c.hours) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(*c.hours));
        add(buffer);
    }
    if (c.minutes) {
        std::snprintf(buffer, sizeof buffer, parts.empty() ? "%lld" : "%02lld", static_cast<long long>(*c.minutes));
        add(buffer);
    } else if (c.hours && c.seconds) {
        add("00");
    }
    if (c.seconds) {
        if (*c.seconds != 0 || c.nanoseconds.value_or(0) != 0)
            add(secondsText(c, true));
        else
            add("00");
    }
    if (prefix.empty())
        return parts;
    return prefix + " " + parts;
}
