#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "DSNumberFormatterICU.h"

// Writes computed results (means, p-values, coefficients). A decimal value
// that differs from the central value by less than the last fraction digit
// can show is written as a bound ("<0.001", ">-0.001") or in scientific
// notation instead of as the central value.
class DSSmallNumberFormatter : public DSNumberFormatterICU {
public:
    DSSmallNumberFormatter();
    explicit DSSmallNumberFormatter(const std::string &localeIdentifier);
    DSSmallNumberFormatter(const DSSmallNumberFormatter &other);

    double centralValue() const { return central_value_; }
    void setCentralValue(double value) { central_value_ = value; }
    bool usesScientificFormatter() const { return uses_scientific_; }
    void setUsesScientificFormatter(bool flag) { uses_scientific_ = flag; }
    bool showsUnrepresentableNumber() const { return shows_unrepresentable_; }
    void setShowsUnrepresentableNumber(bool flag) { shows_unrepresentable_ = flag; }
    // Set on this formatter and its scientific sub-formatter alike.
    void setMinimumFractionDigits(int digits);
    void setMaximumFractionDigits(int digits);

    std::optional<std::string> stringFromNumber(double number) const override;

private:
    std::unique_ptr<DSNumberFormatterICU> small_formatter_;
    bool uses_scientific_ = false;
    bool shows_unrepresentable_ = false;
    double central_value_ = 0;
};

// The p-value to write. One computed as exactly 0 lies below the smallest
// double (its tail underflowed), not at zero: it is written as the least
// positive double, which a p-value formatter shows as its bound ("<0.001").
inline double ds_p_value_to_show(double p)
{
    return p == 0 ? std::numeric_limits<double>::denorm_min() : p;
}
