/*
 * Scans Excel number-format strings character by character, turns what they reveal into settings
 * of a DSNumberFormatter, and trims table names into worksheet names. The queries on format
 * strings keep no state and accept a null format. The setter builds on them: it counts decimals
 * twice, once strictly and once with optional digits, then picks a style, where a later test
 * overrides an earlier one. The test for numeric formats asks the elapsed-time test first, since
 * durations count as numbers too.
 */
#include "ds_excel_format.h"

#include <cctype>
#include <cstring>

#include "DSNumberFormatter.h"

namespace {

// The count covers the unbroken run of placeholders after the point and ends at the first other
// character. "0.0#" gives 1 without the hash and 2 with it, "0.00 %" gives 2, and "#,##0" gives -1
// because no point turns counting on.
int count_decimals(const char *format, bool withHash)
{
    if (!format)
        return -1;
    // A bare "0" has no point but does ask for no decimals, so it yields 0 rather than the -1 that
    // leaves the formatter alone.
    if (std::strcmp(format, "0") == 0)
        return 0;
    bool counting = false;
    int count = 0;
    for (const char *p = format; *p; ++p) {
        if (*p == '.') {
            counting = true;
            continue;
        }
        if (!counting)
            continue;
        if (*p == '0' || (withHash && *p == '#'))
            ++count;
        else
            return count;
    }
    return counting ? count : -1;
}

bool has(const char *format, const char *what) { return format && std::strstr(format, what); }

} // namespace

int ds_excel_minimum_decimals(const char *format) { return count_decimals(format, false); }
int ds_excel_maximum_decimals(const char *format) { return count_decimals(format, true); }
bool ds_excel_format_has_currency(const char *format) { return has(format, "$"); }
bool ds_excel_format_has_percent(const char *format) { return has(format, "%"); }
bool ds_excel_format_has_exponent(const char *format) { return has(format, "E+"); }

bool ds_excel_format_is_elapsed_time(const char *format)
{
    if (!format)
        return false;
    // Leading minutes count only without an "h" anywhere: "mm:ss" passes, while "m/d/yy h:mm:ss"
    // is a date with a time.
    if (format[0] == 'm' && std::strchr(format, ':') && std::strchr(format, 's') && !std::strchr(format, 'h'))
        return true;
    if (std::strcmp(format, "h:mm:ss") == 0)
        return true;
    return std::strncmp(format, "[h", 2) == 0 && std::strchr(format, ']');
}

bool ds_excel_format_is_numeric(const char *format)
{
    // Elapsed times must be settled before the scan, which would take their letters for date
    // fields.
    if (!format || ds_excel_format_is_elapsed_time(format))
        return true;
    if (!*format || strncasecmp(format, "General", 7) == 0)
        return true;
    // Quoted text ("#" in `"No. #"`), a character after a backslash, or after
    // "_" (a space its width) and "*" (a fill) is shown as it is: neither a
    // digit placeholder nor a date field.
    bool date_field = false;
    // The latest date letter tells whether a point starts a fraction of a second or is a decimal
    // point.
    char last_field = 0;
    for (const char *p = format; *p; ++p) {
        const char c = *p;
        if (c == '.' && last_field == 's') {
            // Fractions of a second ("ss.000") are a date field, not
            // digit placeholders.
            while (p[1] == '0')
                ++p;
            continue;
        }
        if (c == '"') {
            const char *end = std::strchr(p + 1, '"');
            // An unclosed quote takes in the rest of the string, so the fields seen so far decide.
            if (!end)
                break;
            p = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            if (!p[1])
                break;
            ++p;
        } else if (c == '[') {
            const char *end = std::strchr(p + 1, ']');
            if (!end)
                break;
            p = end;
        } else if (c == '#' || c == '0' || c == '?') {
            return true;
        } else {
            // The "E" of "0.00E+00" does not get this far, because the first "0" has already
            // returned true.
            const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's' || l == 'e') {
                date_field = true;
                last_field = l;
            }
        }
    }
    // A format with neither placeholders nor date fields ("@", text in
    // quotes) shows a number as a number.
    return !date_field;
}

int ds_excel_format_second_decimals(const char *format)
{
    if (!format)
        return 0;
    for (const char *p = format; *p; ++p) {
        if (*p == '"') {
            const char *end = std::strchr(p + 1, '"');
            if (!end)
                return 0;
            p = end;
            continue;
        }
        if (*p == '\\' && p[1]) {
            ++p;
            continue;
        }
        if ((*p == 's' || *p == 'S') && (p[1] == '.' || p[1] == 's' || p[1] == 'S')) {
            const char *q = p;
            while (*q == 's' || *q == 'S')
                ++q;
            // A run of s without a point, as in "hh:mm:ss", decides nothing and the scan goes on.
            if (*q != '.')
                continue;
            int n = 0;
            for (++q; *q == '0'; ++q)
                ++n;
            return n;
        }
    }
    return 0;
}

void ds_number_format_set_excel_string(DSManagedObject *numberFormat, const std::string &format)
{
    // The cast gives null both for a null entity and for one of another class, and either is left
    // as it is.
    auto *f = dynamic_cast<DSNumberFormatter *>(numberFormat);
    if (!f)
        return;
    const char *s = format.c_str();
    const int minimum = ds_excel_minimum_decimals(s);
    // A count of -1 matches neither branch, so "#,##0" keeps the present minimum. "0.00#" sets a
    // minimum of 2 here and a maximum of 3 below.
    if (minimum > 0) {
        f->setApply_minimum_fractional_digits(true);
        f->setMinimum_fractional_digits(minimum);
    } else if (minimum == 0) {
        f->setApply_minimum_fractional_digits(false);
    }
    const int maximum = ds_excel_maximum_decimals(s);
    if (maximum > 0)
        f->setMaximum_fractional_digits(maximum);
    else if (maximum == 0)
        f->setShow_fractional_digits(false);
    if (ds_excel_format_is_elapsed_time(s)) {
        f->setNumber_style(DSNumberFormatter::kDurationStyle);
        f->setDuration_units_style(0);
    }
    // These tests are not exclusive and the last match wins: "$0.00E+00" ends with style 2, not 4.
    if (ds_excel_format_has_exponent(s))
        f->setNumber_style(4);
    if (ds_excel_format_has_percent(s))
        f->setNumber_style(3);
    if (ds_excel_format_has_currency(s))
        f->setNumber_style(2);
}

std::string ds_excel_sheet_name(const std::string &name, const std::string &fallback)
{
    // Worksheet names hold at most 31 UTF-16 code units.
    constexpr size_t kMaximumUnits = 31;
    std::string result;
    size_t units = 0;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // strchr also finds the terminator of the set, so a zero byte needs the extra test to
        // avoid being dropped as forbidden.
        if (std::strchr(":\\/?*[]", c) && c != 0) {
            ++i;
            continue;
        }
        // A character beyond the basic plane takes a surrogate pair; it is
        // kept whole or not at all.
        const size_t width = length == 4 ? 2 : 1;
        // The name ends at the first character that does not fit, even if a narrower one follows:
        // with 30 units used, a pair would make 32.
        if (units + width > kMaximumUnits)
            break;
        result.append(name, i, length);
        units += width;
        i += length;
    }
    return result.empty() ? fallback : result;
}
