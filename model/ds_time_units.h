// The ladder of 27 time units, from one second to a millennium, in which
// every grouping of dates and times is expressed, and the plain functions
// around it. Times are seconds since 1 January 2001 00:00:00 in the GMT
// frame (or since midnight for times of day), NaN for missing; calendars
// are Gregorian calendars in GMT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class DSCalendar;

// Statistics of a time column's values; count -1 marks a cache not
// computed. The field order and widths are fixed: the record is cached by
// value in the column and in the summary.
struct ds_time_stats_s {
    double min_start;
    double max_start;
    double max_end;
    double q1_start, med_start, q3_start;
    double mad;
    double min_start_time_of_day, max_start_time_of_day;
    double min_interval, max_interval;
    double total_interval;
    int32_t min_start_year, max_start_year;
    int32_t min_start_time_of_day_hour, max_start_time_of_day_hour;
    int64_t count;
    int64_t missing_count;
};

// NaN in every float field, 0 in the integers.
ds_time_stats_s ds_fresh_time_stats();
// All fields 0 and count -1: not computed.
ds_time_stats_s ds_empty_time_stats();

// One row of the ladder: the unit, the unit it is a multiple of, the
// multiple and its nominal length in seconds.
struct ds_time_unit_s {
    int64_t unit;
    int64_t base;
    int64_t multiple;
    int64_t seconds;
};

constexpr int32_t ds_time_unit_count = 27;

// The rungs of the ladder that code names (indexes into ds_time_units).
enum ds_time_unit_rung : int32_t {
    ds_unit_second = 0,
    ds_unit_minute = 4,
    ds_unit_hour = 8,
    ds_unit_half_day = 11,
    ds_unit_day = 12,
    ds_unit_week = 13,
    ds_unit_month = 14,
    ds_unit_quarter = 15,
    ds_unit_half_year = 16,
    ds_unit_year = 17,
    ds_unit_century = 23,
    ds_unit_millennium = ds_time_unit_count - 1,
};
extern const ds_time_unit_s ds_time_units[ds_time_unit_count];

// Floors an absolute time to the start of its bucket of the unit and
// writes the bucket's length; NaN and length 0 for a NaN time, a unit
// outside 0 to 26, or a month or year unit without a calendar.
double ds_time_floor(int32_t unit, const DSCalendar *calendar, double *length, double time);
double ds_time_floor_day(double *length, double time);
double ds_time_floor_hour(double *length, double time);
double ds_time_floor_to_hour(double *length, double time);
double ds_time_floor_second(double *length, double time);

// The calendar component letter of the unit's base ("s", "m", "H", "d",
// "M", "y"); the empty string outside the ladder.
const char *ds_time_unit_component(int32_t unit);
// count x the unit's multiple: base units in that many buckets.
int32_t ds_time_unit_span(int32_t unit, int32_t count);
// The largest unit whose nominal length is at most the seconds; 0 below 5,
// -1 for NaN.
int32_t ds_time_unit_for_seconds(double seconds);
// The coarsest unit that gives more than limit whole buckets over the
// span, never finer than the finest interval; -1 without values.
int32_t ds_time_unit_for_stats(int64_t limit, ds_time_stats_s stats);
int32_t ds_time_unit_for_stats_max20(ds_time_stats_s stats);
int32_t ds_time_unit_for_stats_max6(ds_time_stats_s stats);

// One bucket number per record from limits (k >= 2 ascending boundaries,
// bucket b = [limits[b], limits[b + 1])): times below the second boundary
// go to 0, times at or beyond the last to k - 2; records outside the row
// mask and NaN times get k - 1.
void ds_assign_time_buckets(const double *times, int32_t *buckets, int64_t count, const uint8_t *row_mask,
                            int64_t row_mask_length, const double *limits, int64_t limit_count);

// The coarsest and finest unit whose field a date format shows; the
// convention is the notation of the format library (0 Excel, 1 Stata,
// 2 UTS #35). -1 when the format cannot be read or shows none.
int32_t ds_coarsest_time_unit_in_format(const char *format, int convention);
int32_t ds_finest_time_unit_in_format(const char *format, int convention);
bool ds_format_has_time_fields(const char *format, int convention);

bool ds_is_valid_gregorian_date(int64_t year, int64_t month, int64_t day);

// Words of a unit. Period names and adjectives are none outside 0 to 26.
std::string ds_time_unit_plural(int32_t unit);
std::string ds_time_unit_singular(int32_t unit);
std::optional<std::string> ds_time_unit_period_name(int32_t unit);
std::optional<std::string> ds_time_unit_adjective(int32_t unit);
// The calendar-unit flag of the unit's base; 0 outside the ladder.
unsigned ds_time_unit_calendar_flag(int32_t unit);

// Texts of a time at a resolution.
std::string ds_time_of_day_label(const DSCalendar *calendar, double time, double interval);
std::string ds_iso_time_label(const DSCalendar *calendar, double time, double interval);
std::string ds_timestamp_label(const DSCalendar *calendar, double time);
