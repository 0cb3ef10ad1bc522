#pragma once

#include "DSPredicateValue.h"

#include <string>

// One side of a comparison: a constant value, or a key path naming a value
// that evaluation looks up. The predicates the application builds hold
// constants on both sides, the left one naming the compared thing ("value",
// "label", a column name).
class DSExpression {
public:
    enum class Type { ConstantValue = 0, KeyPath = 3 };

    DSExpression() = default;
    static DSExpression expressionForConstantValue(DSPredicateValue value);
    // A dotted path of identifiers ("a.b"); "SELF" names the evaluated object.
    static DSExpression expressionForKeyPath(std::string keyPath);

    Type expressionType() const { return type_; }
    const DSPredicateValue &constantValue() const { return constant_; }
    const std::string &keyPath() const { return keyPath_; }

    // The expression as the predicate text writes it.
    std::string description() const;

    bool operator==(const DSExpression &other) const
    {
        return type_ == other.type_ && constant_ == other.constant_ && keyPath_ == other.keyPath_;
    }

private:
    Type type_ = Type::ConstantValue;
    DSPredicateValue constant_;
    std::string keyPath_;
};
