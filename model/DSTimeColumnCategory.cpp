#include "DSTimeColumnCategory.h"

#include <cmath>

#include "ds_hue.h"

namespace {

DSTimeColumnCategory::PeriodFormatting &period_formatting()
{
    static DSTimeColumnCategory::PeriodFormatting formatting;
    return formatting;
}

} // namespace

void DSTimeColumnCategory::setPeriodFormatting(PeriodFormatting formatting)
{
    period_formatting() = std::move(formatting);
}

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
    const PeriodFormatting &f = period_formatting();
    if (f)
        return f(column, from, to);
    return std::to_string(from) + " - " + std::to_string(to);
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
