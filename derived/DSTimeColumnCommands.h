// What the date and time component menus and the time-difference and
// elapsed-time sheets do to a table, without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DSColumn;
class DSTable;

namespace ds_time_column_commands {

// ---- Component menus
// The entity an item's tag makes (the absolute tag in the time menu), or
// null for a tag outside the table.
const char *dateComponentEntity(int64_t tag);
const char *timeComponentEntity(int64_t tag);
// Whether an item is enabled for the columns: each must be a time column
// with values (a date column for the date menu); the coarsest unit among
// them decides.
bool dateComponentEnabled(int64_t tag, const std::vector<DSColumn *> &columns);
bool timeComponentEnabled(int64_t tag, const std::vector<DSColumn *> &columns);
// One new component column per time column, each right after its input;
// a negative time tag keeps the fraction.
std::vector<DSColumn *> dateComponents(const std::vector<DSColumn *> &columns, int64_t tag);
std::vector<DSColumn *> timeComponents(const std::vector<DSColumn *> &columns, int64_t tag);

// ---- Time differences
// The unit items: -1 duration, else the index of a time-unit table entry
// (0 seconds, 4 minutes, 8 hours, 12 days, 13 weeks, 14 months,
// 15 quarters, 17 years).
struct DifferenceUnit {
    int64_t gregorian_unit = 5;
    int64_t gregorian_unit_count = 1;
    bool duration = false;
};
DifferenceUnit differenceUnitForTag(int64_t tag);
// The item that shows a column's unit.
int64_t tagForDifferenceColumn(DSColumn *column);
// Makes (column null) or changes a difference column; start or end null
// stands for today. A new column goes after the end column, else last.
DSColumn *timeDifference(DSTable *table, DSColumn *column, DSColumn *start, DSColumn *end, int64_t unit_tag);

// ---- Elapsed times: seconds since an epoch (seconds since 2001 GMT)
DSColumn *timeElapsed(DSTable *table, DSColumn *column, DSColumn *input, double epoch);

} // namespace ds_time_column_commands
