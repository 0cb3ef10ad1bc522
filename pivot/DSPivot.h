#pragma once

#include <cstdint>
#include <vector>

#include "store/DSManagedObject.h"

class DSAggregation;
class DSColumn;
class DSTable;

// A pivot of a table: its records grouped by the labels of up to six input
// columns.
class DSPivot : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool sort_aggregation_ascending() const { return boolForKey("sort_aggregation_ascending"); }
    void setSort_aggregation_ascending(bool f) { setBoolForKey("sort_aggregation_ascending", f); }
    // -1 for a function with one heading, else the category index of the heading.
    int64_t sort_aggregation_category() const { return int64ForKey("sort_aggregation_category"); }
    void setSort_aggregation_category(int64_t c) { setInt64ForKey("sort_aggregation_category", c); }
    int64_t fixed_input_count() const { return int64ForKey("fixed_input_count"); }
    void setFixed_input_count(int64_t n) { setInt64ForKey("fixed_input_count", n); }
    DSTable *owner() const;
    void setOwner(DSTable *table);
    const DSObjectSet &inputs() const { return objectsForKey("inputs"); }
    DSAggregation *sort_by_aggregation() const;
    void setSort_by_aggregation(DSAggregation *aggregation);

    // Itself, then the dependencies of each input.
    std::vector<DSManagedObject *> managedObjectDependencies() override;
    // Leaves the numbering of the table's pivots and the table's pivots.
    void prepareForDeletion() override;
};

// One input slot of a pivot.
class DSPivotInput : public DSManagedObject {
public:
    // Slot 0 to 5.
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_enabled() const { return boolForKey("is_enabled"); }
    void setIs_enabled(bool f) { setBoolForKey("is_enabled", f); }
    // Width of its column in the result table.
    double display_width() const { return doubleForKey("display_width"); }
    void setDisplay_width(double width) { setDoubleForKey("display_width", width); }
    DSColumn *column() const;
    void setColumn(DSColumn *column);
    DSPivot *owner() const;
    void setOwner(DSPivot *pivot);
};
