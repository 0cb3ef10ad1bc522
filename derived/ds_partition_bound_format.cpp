/*
 * Turns partition bounds into text, and typed text back into numbers, through the column's own
 * formatter. A fixed-width partition gets a formatter adjusted to the exponent of its resolution;
 * other partitions use the column's format as it is. Text ranges go to the column's text formatter
 * when there is one and are joined here otherwise.
 */
#include "ds_partition_bound_format.h"

#include "DSPartition.h"

#include "DSByteCountFormatter.h"
#include "DSColumn.h"
#include "DSNumberFormatter.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSRange.h"
#include "DSTextFormatter.h"

#include <cmath>
#include <memory>

namespace {

// A value that rounds to a negative zero is written as zero.
std::string withoutNegativeZero(const DSNumberFormatterICU &formatter, double value)
{
    std::optional<std::string> text = formatter.stringFromNumber(value);
    if (!text)
        return std::string();
    // Without fraction digits -0.3 is written "-0"; what follows the sign equals the text of 0, so
    // "0" is returned. -0.6 gives "-1", which differs and stays. signbit also catches -0.0, which
    // a test for value < 0 would miss.
    if (std::signbit(value) && value > -1 && !text->empty() && (*text)[0] == '-') {
        std::optional<std::string> zero = formatter.stringFromNumber(0.0);
        if (zero && text->compare(1, std::string::npos, *zero) == 0)
            return *zero;
    }
    return *text;
}

} // namespace

std::function<std::string(double)> ds_partition_bound_format(const DSNumericColumn *column,
                                                             const DSNumericPartition *partition, double from,
                                                             double to)
{
    if (!column)
        return {};
    const bool fixed_width = partition && partition->partition_type() == ds_partition_fixed_width;
    // A null partition leaves here too, so partition can be dereferenced further down.
    if (!fixed_width)
        return column->NSNumberFormatter();
    const auto *entity = dynamic_cast<const DSNumberFormatter *>(column->number_formatter());
    std::shared_ptr<DSNumberFormatterICU> formatter;
    if (entity) {
        formatter = entity->NSNumberFormatter();
    } else {
        // A column without a format writes plain decimals.
        formatter = std::make_shared<DSNumberFormatterICU>();
        formatter->setNumberStyle(DSNumberFormatterICU::DecimalStyle);
        formatter->setUsesGroupingSeparator(false);
        formatter->setMinimumFractionDigits(0);
        formatter->setMaximumFractionDigits(0);
    }
    ds_accommodate_exponent(*formatter, partition->fixedWidthResolutionFromValue(from, to).exponent);
    // Capturing the shared pointer by value keeps the formatter alive as long as the returned
    // function.
    return [formatter](double v) { return withoutNegativeZero(*formatter, v); };
}

std::optional<double> ds_read_with_column_format(const DSNumericColumn *column, const std::string &text)
{
    const auto *entity = column ? dynamic_cast<const DSNumberFormatter *>(column->number_formatter()) : nullptr;
    if (!entity)
        return std::nullopt;
    std::optional<double> value = entity->NSNumberFormatter()->numberFromString(text);
    // Text that parses to NaN counts as unreadable, so callers get either an ordered number or
    // none.
    if (value && std::isnan(*value))
        return std::nullopt;
    return value;
}

std::string ds_text_range_label(DSColumn *column, const DSRange &range)
{
    if (DSTextFormatter *format = column ? column->text_formatter() : nullptr)
        return format->formatAndTruncateRange(range.firstValue(), range.lastValue());
    const std::string first = range.firstValue().stringValue();
    const std::string last = range.lastValue().stringValue();
    return first == last ? first : first + " \u2013 " + last;
}
