#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// A property-list value: what the user defaults hold and what JSON carries.
// Integers and doubles are kept apart so that a stored count reads back as
// an integer.
class DSPropertyList {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Array, Dictionary };
    using Data = std::vector<uint8_t>;
    using Array = std::vector<DSPropertyList>;
    using Dictionary = std::map<std::string, DSPropertyList>;

    DSPropertyList() = default;
    DSPropertyList(bool value) : value_(value) {}
    DSPropertyList(int value) : value_(int64_t(value)) {}
    DSPropertyList(long value) : value_(int64_t(value)) {}
    DSPropertyList(long long value) : value_(int64_t(value)) {}
    DSPropertyList(double value) : value_(value) {}
    DSPropertyList(std::string value) : value_(std::move(value)) {}
    DSPropertyList(const char *value) : value_(std::string(value)) {}
    DSPropertyList(Array value) : value_(std::move(value)) {}
    DSPropertyList(Dictionary value) : value_(std::move(value)) {}
    static DSPropertyList data(Data bytes);

    Type type() const { return Type(value_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Bool || type() == Type::Integer || type() == Type::Double; }

    // Readers in the manner of the user defaults: a number answers for any
    // numeric reader, a text is read as a number or flag when it is one
    // ("YES", "true", "1"), and everything else gives the zero value.
    bool boolValue() const;
    int64_t integerValue() const;
    double doubleValue() const;
    // A number reads as its decimal text; other kinds give the empty text.
    std::string stringValue() const;

    // The stored value of exactly that kind, or null.
    const std::string *string() const { return std::get_if<std::string>(&value_); }
    const Data *dataBytes() const { return std::get_if<Data>(&value_); }
    const Array *array() const { return std::get_if<Array>(&value_); }
    const Dictionary *dictionary() const { return std::get_if<Dictionary>(&value_); }

    // The member under a key of a dictionary, or null.
    const DSPropertyList *objectForKey(const std::string &key) const;

    bool operator==(const DSPropertyList &other) const { return value_ == other.value_; }
    bool operator!=(const DSPropertyList &other) const { return !(*this == other); }

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, Data, Array, Dictionary> value_;
};
