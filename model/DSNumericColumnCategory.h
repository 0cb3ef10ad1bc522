#pragma once

#include <functional>
#include <optional>
#include <string>

#include "DSColumnCategory.h"

// A category of a numeric column.
class DSNumericColumnCategory : public DSColumnCategory {
public:
    // The text of a number; fixed when the category is made.
    using NumberFormatter = std::function<std::string(double)>;

    explicit DSNumericColumnCategory(NumberFormatter formatter = {});

    double numberValue = std::numeric_limits<double>::quiet_NaN();

    DSValue value() const override { return DSValue::real(numberValue); }
    DSValue defaultValue() const override { return DSValue::real(std::numeric_limits<double>::quiet_NaN()); }
    std::string stringValue() const override;
    std::optional<std::string> longValue() const override;
    std::string formattedValue() const override;
    double hue() const override;

    const NumberFormatter &formatter() const { return formatter_; }

private:
    std::string formatNumber(double v) const;

    NumberFormatter formatter_;
};

