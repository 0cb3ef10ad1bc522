#include "DSNumberFormatter.h"

#include <cmath>

#include "DSByteCountFormatter.h"
#include "DSDurationFormatter.h"
#include "DSNumberFormatterICU.h"

namespace {

// Exponents of the scientific style show a sign and at least two digits.
constexpr int kScientificExponentDigits = 2;

} // namespace

std::unique_ptr<DSNumberFormatterICU> DSNumberFormatter::NSNumberFormatter() const
{
    const int64_t style = number_style();
    std::unique_ptr<DSNumberFormatterICU> formatter;
    if (style == kDurationStyle) {
        auto duration = std::make_unique<DSDurationFormatter>();
        duration->setAllowedUnits(static_cast<uint64_t>(duration_allowed_units()));
        duration->setUnitsStyle(duration_units_style());
        formatter = std::move(duration);
    } else if (style == kByteCountStyle) {
        auto bytes = std::make_unique<DSByteCountFormatter>();
        bytes->setCountStyle(byte_count_style());
        formatter = std::move(bytes);
    } else {
        formatter = std::make_unique<DSNumberFormatterICU>();
    }
    formatter->setNumberStyle(static_cast<int>(style));
    // Scientific cells read the same in every locale: "7.09E+02".
    formatter->setMinimumExponentDigits(kScientificExponentDigits);
    formatter->setUsesGroupingSeparator(show_grouping_separator());
    int minimum = 0, maximum = 0;
    if (show_fractional_digits()) {
        minimum = apply_minimum_fractional_digits() ? static_cast<int>(minimum_fractional_digits()) : 0;
        maximum = static_cast<int>(maximum_fractional_digits());
    }
    // The minimum first: setting the maximum below it would lower it again.
    formatter->setMinimumFractionDigits(minimum);
    formatter->setMaximumFractionDigits(maximum);
    return formatter;
}

int32_t DSNumberFormatter::resolutionScheme() const
{
    if (number_style() == kDurationStyle)
        return (duration_allowed_units() & 4096) ? 3 : 2;
    if (number_style() == kByteCountStyle)
        return byte_count_style() == 3 ? 1 : 0;
    return 0;
}

std::string ds_string_from_number_format(const DSManagedObject *format, double value)
{
    const auto *entity = dynamic_cast<const DSNumberFormatter *>(format);
    if (!entity)
        return std::string();
    std::unique_ptr<DSNumberFormatterICU> formatter = entity->NSNumberFormatter();
    std::optional<std::string> text = formatter->stringFromNumber(value);
    if (!text)
        return std::string();
    // A value that rounds to a negative zero is written as zero.
    if (std::signbit(value) && value > -1 && !text->empty() && (*text)[0] == '-') {
        std::optional<std::string> zero = formatter->stringFromNumber(0.0);
        if (zero && text->compare(1, std::string::npos, *zero) == 0)
            return *zero;
    }
    return *text;
}
