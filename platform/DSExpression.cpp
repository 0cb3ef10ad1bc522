#include "DSExpression.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

DSExpression DSExpression::expressionForConstantValue(DSPredicateValue value)
{
    DSExpression e;
    e.type_ = Type::ConstantValue;
    e.constant_ = std::move(value);
    return e;
}

DSExpression DSExpression::expressionForKeyPath(std::string keyPath)
{
    DSExpression e;
    e.type_ = Type::KeyPath;
    e.keyPath_ = std::move(keyPath);
    return e;
}

namespace {

// Words of the predicate language; a key-path component spelled like one
// is written with a leading '#'.
const char *const kReservedWords[] = {
    "AND", "OR", "IN", "NOT", "ALL", "ANY", "SOME", "NONE", "LIKE", "CASEINSENSITIVE", "CI",
    "MATCHES", "CONTAINS", "BEGINSWITH", "ENDSWITH", "BETWEEN", "NULL", "NIL", "TRUE", "YES",
    "FALSE", "NO", "FIRST", "LAST", "SIZE", "ANYKEY", "SUBQUERY", "FETCH", "CAST",
    "TRUEPREDICATE", "FALSEPREDICATE"};

bool is_reserved(const std::string &word)
{
    for (const char *r : kReservedWords)
        if (strcasecmp(word.c_str(), r) == 0)
            return true;
    return false;
}

std::string number_text(double d)
{
    if (!std::isfinite(d)) {
        // The language has no literal for these; a cast from text reads back.
        const char *text = std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
        return std::string("CAST(\"") + text + "\", \"NSNumber\")";
    }
    if (d == 0.0)
        d = 0.0; // no "-0"
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

std::string quoted(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string value_text(const DSPredicateValue &v)
{
    using Type = DSPredicateValue::Type;
    switch (v.type()) {
    case Type::Null: return "nil";
    case Type::Bool: return v.boolValue() ? "TRUE" : "FALSE";
    case Type::Number: return number_text(v.doubleValue());
    case Type::String: return quoted(*v.string());
    case Type::Date: return "CAST(" + number_text(v.doubleValue()) + ", \"NSDate\")";
    case Type::Array: {
        std::string out = "{";
        const auto &items = *v.array();
        for (size_t i = 0; i < items.size(); i++) {
            if (i)
                out += ", ";
            out += value_text(items[i]);
        }
        return out + "}";
    }
    }
    return "nil";
}

} // namespace

std::string DSExpression::description() const
{
    if (type_ == Type::ConstantValue)
        return value_text(constant_);
    std::string out;
    size_t start = 0;
    while (start <= keyPath_.size()) {
        size_t dot = keyPath_.find('.', start);
        std::string component = keyPath_.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!out.empty() || start > 0)
            out += '.';
        if (is_reserved(component))
            out += '#';
        out += component;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return out;
}
