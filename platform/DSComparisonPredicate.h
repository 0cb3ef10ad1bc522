#pragma once

#include "DSExpression.h"
#include "DSPredicate.h"

#include <cstdint>
#include <memory>

// A comparison of two expressions by an operator. The operator codes are
// the ones the documents store (conditions, join conditions, queries).
class DSComparisonPredicate : public DSPredicate {
public:
    enum class OperatorType : int {
        LessThan = 0,
        LessThanOrEqualTo = 1,
        GreaterThan = 2,
        GreaterThanOrEqualTo = 3,
        EqualTo = 4,
        NotEqualTo = 5,
        Matches = 6,
        Like = 7,
        BeginsWith = 8,
        EndsWith = 9,
        In = 10,
        Contains = 99,
        Between = 100,
    };
    // How an array on the left is compared: as a whole, or any or all of
    // its elements.
    enum class Modifier : int { Direct = 0, All = 1, Any = 2 };
    // Option bits for text comparisons.
    enum Options : unsigned {
        CaseInsensitive = 0x01,
        DiacriticInsensitive = 0x02,
        Normalized = 0x04,
    };

    // A stored operator code as an operator; false for codes that name no
    // operator here (custom selectors, 11, among them).
    static bool operatorTypeFromCode(int64_t code, OperatorType *type);
    static bool modifierFromCode(int64_t code, Modifier *modifier);
    static constexpr unsigned kKnownOptions = CaseInsensitive | DiacriticInsensitive | Normalized;

    static std::shared_ptr<const DSComparisonPredicate> predicateWithLeftExpression(
        DSExpression left, DSExpression right, Modifier modifier, OperatorType type, unsigned options = 0);

    DSComparisonPredicate(DSExpression left, DSExpression right, Modifier modifier, OperatorType type,
                          unsigned options);

    const DSExpression &leftExpression() const { return left_; }
    const DSExpression &rightExpression() const { return right_; }
    OperatorType predicateOperatorType() const { return type_; }
    Modifier comparisonPredicateModifier() const { return modifier_; }
    unsigned options() const { return options_; }

    bool evaluate(const DSPredicateBindings &bindings) const override;
    // The comparison of two values by this predicate's operator and options
    // (the modifier applies to an array on the left).
    bool evaluateLeftValue(const DSPredicateValue &left, const DSPredicateValue &right) const;

    std::string predicateFormat() const override;
    bool isEqual(const DSPredicate &other) const override;
    const DSComparisonPredicate *asComparison() const override { return this; }

    // The operator as the text form spells it ("==", "BEGINSWITH", ...).
    static const char *operatorText(OperatorType type);

private:
    DSExpression left_;
    DSExpression right_;
    Modifier modifier_;
    OperatorType type_;
    unsigned options_;
};
