#include "ds_cell_text.h"

#include <charconv>
#include <cmath>

#include "DSNumberFormatterICU.h"

double ds_scan_cell_double(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = NAN;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (result.ec != std::errc())
        return NAN;
    for (const char *rest = result.ptr; rest < text.data() + text.size(); ++rest)
        if (*rest != ' ' && *rest != '\t')
            return NAN;
    return value;
}

std::optional<double> ds_number_from_cell_text(std::string_view text, const DSCellTextReader &read,
                                               const DSNumberFormatterICU *decimal)
{
    if (text.empty())
        return double(NAN);
    double value = NAN;
    if (read) {
        if (std::optional<double> parsed = read(text))
            value = *parsed;
    }
    if (std::isnan(value) && decimal) {
        if (std::optional<double> parsed = decimal->numberFromString(text))
            value = *parsed;
    }
    if (std::isnan(value))
        value = ds_scan_cell_double(text);
    if (std::isnan(value))
        return std::nullopt;
    return value;
}
