// What the date and time component menus and the time-difference and
// elapsed-time sheets do to a table, without a window.
#pragma once

#include <cstdint>
#include <optional>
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

// ---- Composed dates and times
// What the composition sheets choose; a column left null, or a constant year
// left empty, makes the composed rows missing.
struct DateComposition {
    int64_t year_type = 1;    // 1 constant, 2 two-digit column, 4 four-digit column
    int64_t subyear_type = 0; // 0 none, 4 quarter, 12 month, 52 ISO week, 365 day of year
    bool day_of_month = false; // with month: the day too (stored as 13)
    std::optional<int64_t> constant_year;
    int64_t two_digit_year_start = 1930;
    DSColumn *two_digit_year = nullptr, *four_digit_year = nullptr, *quarter = nullptr, *month = nullptr,
             *day_of_month_column = nullptr, *day_of_year = nullptr, *week = nullptr;
};
struct TimeComposition {
    int64_t hour_type = 24; // 12 with AM/PM, 24
    bool has_date = false;
    DSColumn *hour12 = nullptr, *hour24 = nullptr, *am_pm = nullptr, *minute = nullptr, *second = nullptr,
             *date = nullptr;
};
// What a sheet shows for an existing column.
DateComposition dateCompositionOf(DSColumn *column);
TimeComposition timeCompositionOf(DSColumn *column);
// One past the last of the chosen columns, else the end of the table.
int64_t compositionInsertionIndex(DSTable *table, const std::vector<DSColumn *> &chosen);
// Makes (column null; inserted at index) or changes a composed column.
DSColumn *composeDate(DSTable *table, DSColumn *column, const DateComposition &parts, int64_t index);
// A time of day unless a date column is given; its format shows seconds
// when a second column is set.
DSColumn *composeTime(DSTable *table, DSColumn *column, const TimeComposition &parts, int64_t index);
// The columns a composition pop-up offers: numbers for every part, time
// columns for the date, and for AM/PM texts or labelled categories.
bool offersForComposition(DSColumn *column, bool am_pm, bool date);

} // namespace ds_time_column_commands
