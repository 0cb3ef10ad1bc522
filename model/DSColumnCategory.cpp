#include "DSColumnCategory.h"

#include <cmath>
#include <utility>

#include "DSColumn.h"
#include "DSTextFormatter.h"
#include "ds_hue.h"

namespace {

DSCategoryColor color_of(double hue, double saturation, double lightness)
{
    const ds_color_s rgb = ds_hsl_to_rgb(hue, saturation, lightness);
    return {rgb.red, rgb.green, rgb.blue, 1.0};
}

} // namespace

DSColumnCategory::~DSColumnCategory()
{
    label.reset();
    purgeImageAndColors();
}

DSValue DSColumnCategory::nonNullValue() const
{
    DSValue v = value();
    return v.isNull() ? defaultValue() : v;
}

std::string DSColumnCategory::formatText(const DSColumn *column, const std::string &text)
{
    DSTextFormatter *format = column ? column->text_formatter() : nullptr;
    if (!format)
        return text;
    return format->formatAndTruncateString(text).value_or(text);
}

std::string DSColumnCategory::formattedValue() const
{
    const std::optional<std::string> text = longValue();
    if (!text)
        return std::string();
    return formatText(column, *text);
}

double DSColumnCategory::hue() const
{
    return std::nan("");
}

double DSColumnCategory::tableHueForLabel(const DSColumn *column, const std::string &label)
{
    if (!column)
        return std::nan("");
    const DSManagedObject *table = column->objectForKey("table");
    if (!table)
        return std::nan("");
    const DSValue colors = table->valueForKey("label_colors");
    const DSValue::Dictionary &d = colors.dictionaryValue();
    auto it = d.find(label);
    if (it == d.end() || !it->second.isNumber())
        return std::nan("");
    return it->second.toDouble();
}

const DSCategoryColor &DSColumnCategory::color() const
{
    if (!color_)
        color_ = color_of(hue(), 0.7, 0.86);
    return *color_;
}

const DSCategoryColor &DSColumnCategory::lightColor() const
{
    if (!light_color_)
        light_color_ = color_of(hue(), 0.8, 0.92);
    return *light_color_;
}

const DSCategoryColor &DSColumnCategory::darkColor() const
{
    if (!dark_color_)
        dark_color_ = color_of(hue(), 0.6, 0.6);
    return *dark_color_;
}

void DSColumnCategory::purgeImageAndColors()
{
    temp_image.reset();
    color_.reset();
    light_color_.reset();
    dark_color_.reset();
}
