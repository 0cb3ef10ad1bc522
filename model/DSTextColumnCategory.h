#pragma once

#include <functional>
#include <optional>
#include <string>

#include "DSColumnCategory.h"

// A category of a text column.
class DSTextColumnCategory : public DSColumnCategory {
public:
    std::string textValue;

    DSValue value() const override { return DSValue::string(textValue); }
    DSValue defaultValue() const override { return DSValue::string(""); }
    std::string stringValue() const override { return textValue; }
    std::optional<std::string> longValue() const override;
    double hue() const override;
    // The text with every carriage return and line feed as one space.
    std::string valueWithoutNewlines() const;
};

