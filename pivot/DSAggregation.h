#pragma once

#include <cstdint>
#include <vector>

#include "store/DSManagedObject.h"

class DSAggregationInput;
class DSColumn;
class DSNumberFormatter;
class DSTable;

// A pivot function of a table, abstract: a statistic of a column per pivot
// row (DSColumnAggregation), or a sum, difference, quotient or product of
// other functions (DSComputedAggregation).
class DSAggregation : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_enabled() const { return boolForKey("is_enabled"); }
    void setIs_enabled(bool f) { setBoolForKey("is_enabled", f); }
    // Widths of the result-table columns by heading; NaN entries for none.
    DSValue display_widths() const { return valueForKey("display_widths"); }
    void setDisplay_widths(const DSValue &widths) { setValueForKey("display_widths", widths); }
    DSNumberFormatter *number_formatter() const;
    void setNumber_formatter(DSNumberFormatter *formatter);
    DSTable *table() const;
    void setTable(DSTable *table);
    // Operands of a computed function, and the operands that refer to this one.
    const DSObjectSet &inputs() const { return objectsForKey("inputs"); }
    const DSObjectSet &outputs() const { return objectsForKey("outputs"); }

    // Itself, its number format and the dependencies of its operands.
    std::vector<DSManagedObject *> managedObjectDependencies() override;
    // Gives the function a number format when it has none.
    virtual void makeDependencies();
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    // A copy decodes its own number format over the one its insertion made;
    // the made one is then deleted rather than left without an owner.
    bool setObjectForKey(const std::string &key, DSManagedObject *object) override;
    // Leaves the numbering of the table's functions (the later ones move
    // down) and the table's functions.
    void prepareForDeletion() override;

private:
    DSManagedObject *made_formatter_ = nullptr;
};

// A statistic of one column per pivot row.
class DSColumnAggregation : public DSAggregation {
public:
    // The function: 0 mean, 1 sum, 15 mode, 20 record count, 21 count of
    // non-missing values, 40 count per category, 41 proportion per category.
    int64_t tag() const { return int64ForKey("tag"); }
    void setTag(int64_t tag) { setInt64ForKey("tag", tag); }
    // None for the record count.
    DSColumn *column() const;
    void setColumn(DSColumn *column);
};

class DSComputedAggregation : public DSAggregation {};
class DSComputeSumAggregation : public DSComputedAggregation {};
class DSComputeDifferenceAggregation : public DSComputedAggregation {};
class DSComputeDivisionAggregation : public DSComputedAggregation {};
class DSComputeProductAggregation : public DSComputedAggregation {};

// One operand of a computed function.
class DSAggregationInput : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    // The header value of one heading of a per-category operand; null for
    // the whole function.
    DSValue category_value() const { return valueForKey("category_value"); }
    void setCategory_value(const DSValue &value) { setValueForKey("category_value", value); }
    DSAggregation *aggregation() const;
    void setAggregation(DSAggregation *aggregation);
    DSAggregation *owner() const;
    void setOwner(DSAggregation *aggregation);
};
