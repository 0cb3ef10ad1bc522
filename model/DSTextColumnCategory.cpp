#include "DSTextColumnCategory.h"

#include <cmath>

#include "ds_hue.h"

std::optional<std::string> DSTextColumnCategory::longValue() const
{
    if (label)
        return label;
    if (textValue.empty())
        return std::string("Missing");
    return textValue;
}

double DSTextColumnCategory::hue() const
{
    const std::string text = *longValue();
    const double stored = tableHueForLabel(column, text);
    return std::isnan(stored) ? ds_hue_for_string(text.c_str()) : stored;
}

std::string DSTextColumnCategory::valueWithoutNewlines() const
{
    std::string out = textValue;
    for (char &c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}
