#pragma once

#include <string>
#include <variant>
#include <vector>

// A value a predicate compares: a constant of a comparison, or what a name
// stands for when the predicate is evaluated. Dates are absolute times
// (seconds since 1 January 2001 GMT); numbers are doubles, NaN for missing.
class DSPredicateValue {
public:
    enum class Type { Null, Bool, Number, String, Date, Array };
    using Array = std::vector<DSPredicateValue>;

    DSPredicateValue() = default;
    DSPredicateValue(bool value) : type_(Type::Bool), value_(value) {}
    DSPredicateValue(int value) : type_(Type::Number), value_(double(value)) {}
    DSPredicateValue(long value) : type_(Type::Number), value_(double(value)) {}
    DSPredicateValue(long long value) : type_(Type::Number), value_(double(value)) {}
    DSPredicateValue(double value) : type_(Type::Number), value_(value) {}
    DSPredicateValue(std::string value) : type_(Type::String), value_(std::move(value)) {}
    DSPredicateValue(const char *value) : type_(Type::String), value_(std::string(value)) {}
    DSPredicateValue(Array value) : type_(Type::Array), value_(std::move(value)) {}
    static DSPredicateValue date(double absoluteTime);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    // Numbers and flags (a flag reads as 0 or 1).
    bool isNumeric() const { return type_ == Type::Number || type_ == Type::Bool; }

    bool boolValue() const;
    // The number of a number or flag, the seconds of a date; NaN otherwise.
    double doubleValue() const;
    const std::string *string() const { return std::get_if<std::string>(&value_); }
    const Array *array() const { return std::get_if<Array>(&value_); }

    // Same type and same contents; NaN equals NaN here, so that a value
    // can be found again (this is not the predicate's "==").
    bool operator==(const DSPredicateValue &other) const;
    bool operator!=(const DSPredicateValue &other) const { return !(*this == other); }

private:
    // A date holds a double like a number; the type tells them apart.
    Type type_ = Type::Null;
    std::variant<std::monostate, bool, double, std::string, Array> value_;
};
