// Stored comparisons of a column with a value that mark records in a bit
// buffer (bit i & 7 of byte i >> 3 for record i of the table): they set the
// bits of the records that meet them or clear those of the records that do
// not. Indicator columns defined by conditions and the right-censoring
// settings use them. One kind per kind of compared column: numbers, texts,
// times and indicators.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "DSExpression.h"
#include "DSPredicate.h"
#include "DSPredicateValue.h"
#include "store/DSManagedObject.h"

class DSColumn;
class DSManagedObjectContext;

// Operator codes of conditions (the predicate operator types).
enum : int64_t {
    ds_condition_less = 0,
    ds_condition_less_or_equal = 1,
    ds_condition_greater = 2,
    ds_condition_greater_or_equal = 3,
    ds_condition_equal = 4,
    ds_condition_not_equal = 5,
    ds_condition_begins_with = 8,
    ds_condition_ends_with = 9,
    ds_condition_contains = 99,
};

class DSColumnCondition : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    int64_t conditionOperator() const { return int64ForKey("operator"); }
    void setOperator(int64_t op) { setInt64ForKey("operator", op); }
    DSColumn *lhs_column() const;
    void setLhs_column(DSColumn *column);

    // Range forms: bit i stands for record i of the table; the range only
    // limits which records are looked at. Nothing here.
    virtual void clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit);
    virtual void setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit);
    // Over every record of the column's table.
    void clearUnmatchingBits(uint8_t *bits);
    void setMatchingBits(uint8_t *bits);

    // "<column name> <operator symbol> <value text>".
    std::string stringValue() const;
    virtual std::optional<DSExpression> expressionForValue() const { return std::nullopt; }
    virtual std::optional<std::string> rhsStringValue() const { return std::nullopt; }
    // The comparison of the column's long name with expressionForValue.
    DSPredicateRef comparisonPredicate() const;

    // "<", "≤", ">", "≥", "=", "≠", "BEGINSWITH", "ENDSWITH", "CONTAINS";
    // empty for other codes.
    static std::string operatorSymbol(int64_t op);
    // A new condition of the kind that fits the column, with the value
    // stored; index and operator are the caller's.
    static DSColumnCondition *insertNewConditionForColumn(DSColumn *column, const DSPredicateValue &value,
                                                          DSManagedObjectContext *context);

protected:
    int64_t recordCount() const;
};

class DSColumnConditionValue : public DSColumnCondition {
public:
    double rhs_value() const { return doubleForKey("rhs_value", std::nan("")); }
    void setRhs_value(double v) { setDoubleForKey("rhs_value", v); }
    void clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    void setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    using DSColumnCondition::clearUnmatchingBits;
    using DSColumnCondition::setMatchingBits;
    std::optional<DSExpression> expressionForValue() const override;
    std::optional<std::string> rhsStringValue() const override;
};

class DSColumnConditionString : public DSColumnCondition {
public:
    std::optional<std::string> rhs_string() const;
    void setRhs_string(const std::string &s) { setStringForKey("rhs_string", s); }
    void clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    void setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    using DSColumnCondition::clearUnmatchingBits;
    using DSColumnCondition::setMatchingBits;
    std::optional<DSExpression> expressionForValue() const override;
    std::optional<std::string> rhsStringValue() const override;
};

// A date (start of its day in the column's GMT frame) or a time of day
// (seconds since midnight, to the second).
class DSColumnConditionInterval : public DSColumnCondition {
public:
    double rhs_date() const { return doubleForKey("rhs_date", std::nan("")); }
    void setRhs_date(double v) { setDoubleForKey("rhs_date", v); }
    void clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    void setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    using DSColumnCondition::clearUnmatchingBits;
    using DSColumnCondition::setMatchingBits;
    std::optional<DSExpression> expressionForValue() const override;
    std::optional<std::string> rhsStringValue() const override;
};

// An indicator equal to 0 or 1.
class DSColumnConditionBit : public DSColumnCondition {
public:
    bool rhs_bit() const { return boolForKey("rhs_bit"); }
    void setRhs_bit(bool b) { setBoolForKey("rhs_bit", b); }
    void clearUnmatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    void setMatchingBits(uint8_t *bits, int64_t offset, int64_t limit) override;
    using DSColumnCondition::clearUnmatchingBits;
    using DSColumnCondition::setMatchingBits;
    std::optional<DSExpression> expressionForValue() const override;
    std::optional<std::string> rhsStringValue() const override;
};

// Whether a text meets a text operator, ASCII letters compared without case.
bool ds_text_condition_holds(const char *text, const std::string &pattern, int64_t op);
