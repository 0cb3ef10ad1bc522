#include "DSPredicateValue.h"

#include <cmath>

DSPredicateValue DSPredicateValue::date(double absoluteTime)
{
    DSPredicateValue v(absoluteTime);
    v.type_ = Type::Date;
    return v;
}

bool DSPredicateValue::boolValue() const
{
    if (type_ == Type::Bool)
        return std::get<bool>(value_);
    if (type_ == Type::Number)
        return std::get<double>(value_) != 0.0;
    return false;
}

double DSPredicateValue::doubleValue() const
{
    switch (type_) {
    case Type::Bool: return std::get<bool>(value_) ? 1.0 : 0.0;
    case Type::Number:
    case Type::Date: return std::get<double>(value_);
    default: return NAN;
    }
}

bool DSPredicateValue::operator==(const DSPredicateValue &other) const
{
    if (type_ != other.type_)
        return false;
    if (type_ == Type::Number || type_ == Type::Date) {
        double a = std::get<double>(value_), b = std::get<double>(other.value_);
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return value_ == other.value_;
}
