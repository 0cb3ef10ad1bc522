#pragma once

#include <cstdint>

#include "store/DSManagedObject.h"

class DSColumn;
class DSTableFilterSet;

// One slot of a filter set: a column of the table and the values of it that
// the user keeps. Each selection is an index set; none stored means all.
class DSTableFilter : public DSManagedObject {
public:
    // Slot 0 to 5.
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    bool is_enabled() const { return boolForKey("is_enabled"); }
    void setIs_enabled(bool f) { setBoolForKey("is_enabled", f); }
    DSColumn *column() const;
    void setColumn(DSColumn *column);
    DSTableFilterSet *owner() const;
    void setOwner(DSTableFilterSet *set);

    DSValue categoryIndexSet() const { return valueForKey("categoryIndexSet"); }
    void setCategoryIndexSet(const DSValue &set) { setValueForKey("categoryIndexSet", set); }
    DSValue yearIndexSet() const { return valueForKey("yearIndexSet"); }
    void setYearIndexSet(const DSValue &set) { setValueForKey("yearIndexSet", set); }
    // 1 = January to 12 = December.
    DSValue monthIndexSet() const { return valueForKey("monthIndexSet"); }
    void setMonthIndexSet(const DSValue &set) { setValueForKey("monthIndexSet", set); }
    DSValue dayOfMonthIndexSet() const { return valueForKey("dayOfMonthIndexSet"); }
    void setDayOfMonthIndexSet(const DSValue &set) { setValueForKey("dayOfMonthIndexSet", set); }
    // 1 = Monday to 7 = Sunday.
    DSValue dayOfWeekIndexSet() const { return valueForKey("dayOfWeekIndexSet"); }
    void setDayOfWeekIndexSet(const DSValue &set) { setValueForKey("dayOfWeekIndexSet", set); }
    // 0 to 23.
    DSValue hourOfDayIndexSet() const { return valueForKey("hourOfDayIndexSet"); }
    void setHourOfDayIndexSet(const DSValue &set) { setValueForKey("hourOfDayIndexSet", set); }
};
