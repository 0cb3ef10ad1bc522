#include "DSSmallNumberFormatter.h"

#include <cmath>

DSSmallNumberFormatter::DSSmallNumberFormatter()
    : small_formatter_(std::make_unique<DSNumberFormatterICU>())
{
    small_formatter_->setNumberStyle(ScientificStyle);
}

DSSmallNumberFormatter::DSSmallNumberFormatter(const std::string &localeIdentifier)
    : DSNumberFormatterICU(localeIdentifier), small_formatter_(std::make_unique<DSNumberFormatterICU>(localeIdentifier))
{
    small_formatter_->setNumberStyle(ScientificStyle);
}

DSSmallNumberFormatter::DSSmallNumberFormatter(const DSSmallNumberFormatter &other)
    : DSNumberFormatterICU(other), small_formatter_(std::make_unique<DSNumberFormatterICU>(*other.small_formatter_)),
      uses_scientific_(other.uses_scientific_), shows_unrepresentable_(other.shows_unrepresentable_),
      central_value_(other.central_value_)
{
}

void DSSmallNumberFormatter::setMinimumFractionDigits(int digits)
{
    DSNumberFormatterICU::setMinimumFractionDigits(digits);
    small_formatter_->setMinimumFractionDigits(digits);
}

void DSSmallNumberFormatter::setMaximumFractionDigits(int digits)
{
    DSNumberFormatterICU::setMaximumFractionDigits(digits);
    small_formatter_->setMaximumFractionDigits(digits);
}

std::optional<std::string> DSSmallNumberFormatter::stringFromNumber(double number) const
{
    if (numberStyle() != DecimalStyle)
        return DSNumberFormatterICU::stringFromNumber(number);
    const double x = number == 0 ? 0.0 : number; // negative zero is zero
    const double c = central_value_;
    const double epsilon = std::pow(10.0, -maximumFractionDigits());
    if (std::isinf(x) || x == c || !(std::fabs(x - c) < epsilon))
        return DSNumberFormatterICU::stringFromNumber(x);
    if (uses_scientific_) {
        if (c == 0)
            return small_formatter_->stringFromNumber(x);
        std::optional<std::string> centre = DSNumberFormatterICU::stringFromNumber(c);
        std::optional<std::string> difference = small_formatter_->stringFromNumber(std::fabs(x - c));
        if (!centre || !difference)
            return std::nullopt;
        return *centre + (x > c ? "+" : "-") + *difference;
    }
    if (c != 0 || !shows_unrepresentable_)
        return DSNumberFormatterICU::stringFromNumber(x);
    if (x > 0) {
        std::optional<std::string> bound = DSNumberFormatterICU::stringFromNumber(epsilon);
        return bound ? std::optional<std::string>("<" + *bound) : std::nullopt;
    }
    std::optional<std::string> bound = DSNumberFormatterICU::stringFromNumber(-epsilon);
    return bound ? std::optional<std::string>(">" + *bound) : std::nullopt;
}
