#include "ds_parse_number.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

constexpr size_t kMaxLength = 199;

// strtod's conventions (white space, sign, hexadecimal form, infinity and
// NaN words) in the C locale named explicitly, never the process locale.
locale_t c_locale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Digits after the decimal point of the number in [start, end).
int32_t fraction_digits(const char *start, const char *end)
{
    const char *point = static_cast<const char *>(std::memchr(start, '.', size_t(end - start)));
    if (!point)
        return 0;
    bool hex = std::memchr(start, 'x', size_t(end - start)) || std::memchr(start, 'X', size_t(end - start));
    int32_t n = 0;
    for (const char *p = point + 1; p < end; ++p) {
        auto c = (unsigned char)*p;
        if (!(hex ? std::isxdigit(c) : std::isdigit(c)))
            break;
        ++n;
    }
    return n;
}

// Whether every comma of the number in text groups thousands: the digits
// before the decimal point, after spaces and a sign, read 1 to 3 digits and
// then groups of a comma and 3 digits; no comma elsewhere.
bool commas_group_thousands(const char *text)
{
    const char *p = text;
    while (std::isspace((unsigned char)*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    const char *run = p;
    while (std::isdigit((unsigned char)*p) || *p == ',')
        ++p;
    if (std::strchr(p, ','))
        return false;
    int digits = 0;
    bool grouped = false;
    for (const char *q = run; q < p; ++q) {
        if (*q == ',') {
            if (digits == 0 || digits > 3 || (grouped && digits != 3))
                return false;
            grouped = true;
            digits = 0;
        } else {
            ++digits;
        }
    }
    return !grouped || digits == 3;
}

} // namespace

double ds_parse_number(const char *text, const char *remove, int32_t *decimals)
{
    if (decimals)
        *decimals = 0;
    if (!text)
        return NAN;
    size_t length = std::strlen(text);
    if (length > kMaxLength)
        return NAN;

    char copy[kMaxLength + 1];
    size_t n = 0;
    const bool grouping = remove && std::strchr(remove, ',');
    for (size_t i = 0; i < length; ++i)
        if (!remove || !std::strchr(remove, text[i]) || text[i] == ',')
            copy[n++] = text[i];
    copy[n] = '\0';
    if (grouping && std::strchr(copy, ',')) {
        // A comma that does not group thousands would make another number.
        if (!commas_group_thousands(copy))
            return NAN;
        n = 0;
        for (size_t i = 0; copy[i]; ++i)
            if (copy[i] != ',')
                copy[n++] = copy[i];
        copy[n] = '\0';
    }

    char *end = nullptr;
    double value = strtod_l(copy, &end, c_locale());
    if (end == copy)
        return NAN;
    const char *number_end = end;

    bool percent = *end == '%';
    if (percent)
        ++end;
    while (*end == ' ')
        ++end;
    const auto *p = reinterpret_cast<const unsigned char *>(end);
    while (*p == 239) {
        if (p[1] != 187 || p[2] != 191)
            return NAN;
        p += 3;
    }
    if (*p != '\0')
        return NAN;

    if (decimals)
        *decimals = fraction_digits(copy, number_end);
    return percent ? value * 0.01 : value;
}
