#include "DSTimeColumnCategory.h"

#include <cmath>

#include "DSTimeColumn.h"
#include "ds_hue.h"

DSValue DSTimeColumnCategory::value() const
{
    if (!dateValue)
        return {};
    return DSValue::date(dateValue->timeIntervalSinceReferenceDate());
}

std::string DSTimeColumnCategory::stringValue() const
{
    if (!dateValue)
        return "Missing";
    const double from = dateValue->timeIntervalSinceReferenceDate();
    const double to = from + dateValue->duration();
    if (const auto *time_column = dynamic_cast<const DSTimeColumn *>(column))
        if (std::optional<std::string> text = time_column->stringFromTime(from, to))
            return *text;
    return std::string();
}

std::optional<std::string> DSTimeColumnCategory::longValue() const
{
    if (label)
        return label;
    return stringValue();
}

double DSTimeColumnCategory::hue() const
{
    unsigned char key[11];
    return ds_hue_for_number(key, dateValue ? dateValue->timeIntervalSinceReferenceDate() : std::nan(""));
}
