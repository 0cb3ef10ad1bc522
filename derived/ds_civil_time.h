// Calendar arithmetic of the proleptic Gregorian calendar in the GMT frame
// of time values (seconds since 1 January 2001 00:00).
#pragma once

#include <cstdint>

struct ds_civil_s {
    int64_t year;
    int month, day, hour, minute;
    double second;
};

// Days since 1 January 2001 of a civil date (months and days past their
// ends carry over), and back.
int64_t ds_days_from_civil(int64_t year, int64_t month, int64_t day);
void ds_civil_from_days(int64_t days, int64_t *year, int *month, int *day);
ds_civil_s ds_civil_from_time(double time);
double ds_time_from_civil(int64_t year, int64_t month, int64_t day);
// 1 = Monday ... 7 = Sunday.
int ds_weekday_of_days(int64_t days);
// ISO 8601 week number and week-numbering year.
int ds_iso_week(double time, int64_t *isoYear);
int ds_day_of_year(double time);
// Completed calendar months from start to end (negative when end is
// earlier), as a calendar counts them: the day and time of day decide
// whether the last month is complete.
int64_t ds_completed_months(double start, double end);
