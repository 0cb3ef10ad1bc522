#include "DSNumericColumnCategory.h"

#include <charconv>
#include <cmath>

#include "ds_hue.h"

DSNumericColumnCategory::DSNumericColumnCategory(NumberFormatter formatter)
    : formatter_(std::move(formatter))
{
}

std::string DSNumericColumnCategory::formatNumber(double v) const
{
    if (formatter_) {
        // A negative value that rounds to zero shows as zero.
        const std::string text = formatter_(v);
        return text == formatter_(-0.0) ? formatter_(0.0) : text;
    }
    return stringValue();
}

std::string DSNumericColumnCategory::stringValue() const
{
    if (std::isnan(numberValue))
        return "nan";
    char buffer[32];
    const double v = numberValue == 0 ? 0.0 : numberValue;
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::optional<std::string> DSNumericColumnCategory::longValue() const
{
    if (label)
        return label;
    if (std::isnan(numberValue))
        return std::string("Missing");
    return formatNumber(numberValue);
}

std::string DSNumericColumnCategory::formattedValue() const
{
    if (label)
        return formatText(column, *label);
    if (std::isnan(numberValue))
        return formatText(column, "Missing");
    return formatNumber(numberValue);
}

double DSNumericColumnCategory::hue() const
{
    if (label) {
        const double stored = tableHueForLabel(column, *label);
        return std::isnan(stored) ? ds_hue_for_string(label->c_str()) : stored;
    }
    unsigned char key[11];
    return ds_hue_for_number(key, numberValue);
}
