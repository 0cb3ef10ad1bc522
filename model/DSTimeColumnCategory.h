#pragma once

#include <functional>
#include <optional>
#include <string>

#include "DSColumnCategory.h"
#include "DSDate.h"

// A bucket of a time column.
class DSTimeColumnCategory : public DSColumnCategory {
public:
    std::optional<DSDate> dateValue;
    int64_t integerValue = 0;
    double count_lower_ci = std::numeric_limits<double>::quiet_NaN();
    double count_upper_ci = std::numeric_limits<double>::quiet_NaN();

    DSValue value() const override;
    std::string stringValue() const override;
    std::optional<std::string> longValue() const override;
    double hue() const override;
};

