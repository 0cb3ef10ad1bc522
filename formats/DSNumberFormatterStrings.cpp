#include "DSNumberFormatter.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include "DSLocale.h"
#include "ds_excel_format.h"

// The number format in the notations of other programs. Each setter changes
// only what its string says; a string of no known form changes nothing.

namespace {

constexpr int64_t kScientificStyle = 4;
constexpr int64_t kPercentStyle = 3;
constexpr int64_t kCurrencyStyle = 2;
constexpr int64_t kDecimalStyle = 1;

// Calendar-unit bits of duration_allowed_units.
constexpr int64_t kDays = 16;
constexpr int64_t kSeconds = 128;
constexpr int64_t kMinutesAndSeconds = 192;

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// Reads an unsigned integer at s[pos]; false when there is none.
bool read_int(const std::string &s, size_t &pos, int64_t &value)
{
    const char *first = s.data() + pos, *last = s.data() + s.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end == first || *first == '-' || *first == '+')
        return false;
    pos += size_t(end - first);
    return true;
}

// "NAMEw.d" with both numbers: the width and the decimals.
bool read_width_decimals(const std::string &s, const char *name, int64_t &w, int64_t &d)
{
    if (!starts_with(s, name))
        return false;
    size_t pos = std::strlen(name);
    if (!read_int(s, pos, w) || pos >= s.size() || s[pos] != '.')
        return false;
    ++pos;
    return read_int(s, pos, d) && pos == s.size();
}

// "NAMEw" with the width alone.
bool read_width(const std::string &s, const char *name, int64_t &w)
{
    if (!starts_with(s, name))
        return false;
    size_t pos = std::strlen(name);
    return read_int(s, pos, w) && pos == s.size();
}

// "E" and a width, with or without "." and decimals ("E10.", "E10.2").
bool reads_as_sas_exponent(const std::string &s)
{
    size_t pos = 1;
    int64_t n = 0;
    if (!starts_with(s, "E") || !read_int(s, pos, n))
        return false;
    if (pos == s.size())
        return true;
    if (s[pos] != '.')
        return false;
    ++pos;
    return pos == s.size() || (read_int(s, pos, n) && pos == s.size());
}

std::string with_width_decimals(const char *name, int64_t w, int64_t d)
{
    return std::string(name) + std::to_string(w) + "." + std::to_string(d);
}

std::string current_currency_symbol()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale(DSLocale::currentLocaleIdentifier().c_str()), status);
    if (U_FAILURE(status))
        return "$";
    std::string symbol;
    symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol).toUTF8String(symbol);
    return symbol;
}

} // namespace

int64_t DSNumberFormatter::shownDecimals() const
{
    return show_fractional_digits() ? maximum_fractional_digits() : 0;
}

void DSNumberFormatter::setFixedDecimals(int64_t d)
{
    if (d > 0) {
        setApply_minimum_fractional_digits(true);
        setMinimum_fractional_digits(d);
        setMaximum_fractional_digits(d);
    } else {
        setShow_fractional_digits(false);
    }
}

// ---- Excel

std::string DSNumberFormatter::ExcelFormatStringPrefix() const
{
    return number_style() == kCurrencyStyle ? current_currency_symbol() : std::string();
}

std::string DSNumberFormatter::ExcelFormatStringLHS() const
{
    return show_grouping_separator() ? "#,##0" : "0";
}

std::string DSNumberFormatter::ExcelFormatStringRHS() const
{
    if (!show_fractional_digits())
        return std::string();
    const int64_t minimum = std::max<int64_t>(0, minimum_fractional_digits());
    const int64_t maximum = maximum_fractional_digits();
    std::string rhs(size_t(minimum), apply_minimum_fractional_digits() ? '0' : '#');
    if (maximum > minimum)
        rhs.append(size_t(maximum - minimum), '#');
    return rhs;
}

std::string DSNumberFormatter::ExcelFormatStringPostfix() const
{
    switch (number_style()) {
    case kPercentStyle: return "%";
    case kScientificStyle: return "E+0";
    default: return std::string();
    }
}

std::string DSNumberFormatter::ExcelFormatStringWithoutFraction() const
{
    return ExcelFormatStringPrefix() + ExcelFormatStringLHS() + ExcelFormatStringPostfix();
}

std::optional<std::string> DSNumberFormatter::ExcelFormatString() const
{
    if (number_style() == kDurationStyle)
        return std::string("[h]:mm:ss");
    const std::string rhs = ExcelFormatStringRHS();
    if (rhs.empty())
        return ExcelFormatStringWithoutFraction();
    return ExcelFormatStringPrefix() + ExcelFormatStringLHS() + "." + rhs + ExcelFormatStringPostfix();
}

std::optional<std::string> DSNumberFormatter::ExcelFormatStringForIntegers() const
{
    if (number_style() == kDurationStyle)
        return std::string("[h]:mm:ss");
    if (show_fractional_digits() && minimum_fractional_digits() > 0 && apply_minimum_fractional_digits())
        return ExcelFormatString();
    return ExcelFormatStringWithoutFraction();
}

void DSNumberFormatter::setExcelFormatString(const std::string &format)
{
    ds_number_format_set_excel_string(this, format);
}

// ---- SAS

std::optional<std::string> DSNumberFormatter::SASFormatString() const
{
    const char *name = "F";
    int64_t width = 8;
    switch (number_style()) {
    case kScientificStyle: name = "E"; break;
    case kPercentStyle: name = "PERCENT"; break;
    case kCurrencyStyle: name = "DOLLAR"; break;
    case kDurationStyle:
        name = "TIME";
        // Room for the fraction of the seconds after "hh:mm:ss.".
        if ((duration_allowed_units() & kSeconds) && show_fractional_digits())
            width = maximum_fractional_digits() + 9;
        break;
    default: break;
    }
    return with_width_decimals(name, width, shownDecimals());
}

void DSNumberFormatter::setSASFormatString(const std::string &s)
{
    if (s == "E" || reads_as_sas_exponent(s))
        setNumber_style(kScientificStyle);
    if (starts_with(s, "PERCENT"))
        setNumber_style(kPercentStyle);
    if (starts_with(s, "DOLLAR"))
        setNumber_style(kCurrencyStyle);
    if (starts_with(s, "TIME"))
        setNumber_style(kDurationStyle);
}

// ---- Stata

std::optional<std::string> DSNumberFormatter::StataFormatString() const
{
    std::string letter, comma;
    if (number_style() == kScientificStyle) {
        letter = "e";
    } else {
        const bool fixed =
            apply_minimum_fractional_digits() && minimum_fractional_digits() == maximum_fractional_digits();
        letter = fixed ? "f" : "g";
        comma = show_grouping_separator() ? "c" : "";
    }
    return "%12." + std::to_string(shownDecimals()) + letter + comma;
}

void DSNumberFormatter::setStataFormatString(const std::string &s)
{
    // "%", "-" or "0", the width, ".", the decimals, the type letter, "c".
    if (!starts_with(s, "%"))
        return;
    size_t pos = 1;
    char flag = 0;
    if (pos < s.size() && (s[pos] == '-' || s[pos] == '0')) {
        flag = s[pos];
        ++pos;
    }
    int64_t width = 0, d = 0;
    if (!read_int(s, pos, width) || pos >= s.size() || s[pos] != '.')
        return;
    ++pos;
    if (!read_int(s, pos, d) || pos >= s.size())
        return;
    const char type = s[pos++];
    const bool commas = pos < s.size() && s[pos] == 'c';
    if (commas)
        ++pos;
    if (pos != s.size())
        return;
    if (type == 'g' && flag != '0') {
        if (d > 0) {
            setMaximum_fractional_digits(d);
            if (minimum_fractional_digits() > d)
                setMinimum_fractional_digits(d);
        }
        setShow_grouping_separator(commas);
    } else if (type == 'f') {
        setFixedDecimals(d);
        setShow_grouping_separator(commas);
    } else if (type == 'e' && flag != '0' && !commas) {
        setNumber_style(kScientificStyle);
        setFixedDecimals(d);
    }
}

// ---- SPSS

std::optional<std::string> DSNumberFormatter::SPSSFormatString() const
{
    const int64_t d = shownDecimals();
    switch (number_style()) {
    case kCurrencyStyle: return with_width_decimals("DOLLAR", 8, d);
    case kPercentStyle: return with_width_decimals("PCT", 8, d);
    case kScientificStyle: return with_width_decimals("E", 8, d);
    case kDurationStyle: break;
    default: return with_width_decimals("F", 8, d);
    }
    const int64_t units = duration_allowed_units();
    const bool fraction = show_fractional_digits();
    const int64_t digits = maximum_fractional_digits();
    if (units == kMinutesAndSeconds)
        return fraction ? with_width_decimals("MTIME", digits + 6, d) : std::string("MTIME5");
    const bool days = units & kDays, seconds = units & kSeconds;
    if (days && seconds)
        return with_width_decimals("DTIME", fraction ? digits + 12 : 11, d);
    if (days)
        return std::string("DTIME8");
    if (seconds)
        return with_width_decimals("TIME", fraction ? digits + 9 : 8, d);
    return std::string("TIME5");
}

void DSNumberFormatter::setSPSSFormatString(const std::string &s)
{
    int64_t w = 0, d = 0;
    auto duration = [this](int64_t units) {
        setNumber_style(kDurationStyle);
        setDuration_units_style(0);
        setDuration_allowed_units(units);
    };
    auto number = [this](int64_t style, bool grouping) {
        setNumber_style(style);
        setShow_grouping_separator(grouping);
    };
    // Each rule reads the width and decimals it knows; "DOLLAR" and "PCT"
    // without them read none.
    if (starts_with(s, "DOLLAR")) {
        if (!read_width_decimals(s, "DOLLAR", w, d))
            d = 0;
        number(kCurrencyStyle, true);
    } else if (starts_with(s, "PCT")) {
        if (!read_width_decimals(s, "PCT", w, d))
            d = 0;
        number(kPercentStyle, false);
    } else if (read_width_decimals(s, "E", w, d)) {
        number(kScientificStyle, false);
    } else if (read_width_decimals(s, "F", w, d)) {
        number(kDecimalStyle, false);
    } else if (read_width_decimals(s, "COMMA", w, d) || read_width_decimals(s, "DOT", w, d)) {
        number(kDecimalStyle, true);
    } else if (read_width_decimals(s, "DTIME", w, d)) {
        duration(240);
    } else if (read_width(s, "DTIME", w)) {
        duration(w > 7 ? 240 : 112);
    } else if (read_width_decimals(s, "TIME", w, d)) {
        duration(224);
    } else if (read_width(s, "TIME", w)) {
        duration(w > 7 ? 224 : 96);
    } else if (starts_with(s, "MTIME")) {
        duration(kMinutesAndSeconds);
    } else {
        return;
    }
    setFixedDecimals(d);
}
