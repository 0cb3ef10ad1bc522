/*
 * Converts between seconds since 2001 GMT, day counts from 1 January 2001 and Gregorian calendar
 * dates. ds_days_from_civil() and ds_civil_from_days() are inverses on the day count, and the
 * other functions build on them. Times are floored to days, so moments before 2001 fall on the
 * right date. Nothing here keeps state or applies a time zone.
 */
#include "ds_civil_time.h"

#include <cmath>

namespace {

// Days from 1970-01-01 to 2001-01-01.
constexpr int64_t kEpochShift = 11323;

// Rounds down where C++ division rounds toward zero: -1 by 12 gives -1, not 0.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

int64_t ds_days_from_civil(int64_t year, int64_t month, int64_t day)
{
    // Normalise the month first so that month 13 is January of the next year.
    year += floor_div(month - 1, 12);
    // Month 0 likewise becomes December of the year before. The day is not normalised but simply
    // added.
    month = month - 1 - floor_div(month - 1, 12) * 12 + 1;
    // Years are counted from March, which puts the leap day at the very end of a year.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    // With March as 0, this gives the days before a month: April is 1, and (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - kEpochShift;
}

void ds_civil_from_days(int64_t days, int64_t *year, int *month, int *day)
{
    const int64_t z = days + kEpochShift + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Removes the leap days before dividing by 365; the last term keeps the final day of a
    // 400-year cycle in year 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (m <= 2 ? 1 : 0);
    *month = m;
    *day = d;
}

ds_civil_s ds_civil_from_time(double time)
{
    ds_civil_s c{};
    // One second before 2001 gives day -1 and a rest of 86399, so 23:59:59 on 31 December 2000.
    const double days = std::floor(time / 86400);
    ds_civil_from_days(int64_t(days), &c.year, &c.month, &c.day);
    double rest = time - days * 86400;
    c.hour = int(rest / 3600);
    rest -= c.hour * 3600.0;
    c.minute = int(rest / 60);
    c.second = rest - c.minute * 60.0;
    return c;
}

double ds_time_from_civil(int64_t year, int64_t month, int64_t day)
{
    return double(ds_days_from_civil(year, month, day)) * 86400;
}

int ds_weekday_of_days(int64_t days)
{
    // 1 January 2001 was a Monday.
    int64_t r = days % 7;
    // Day -1 leaves -1, which becomes 6 and so returns 7, Sunday.
    if (r < 0)
        r += 7;
    return int(r) + 1;
}

int ds_day_of_year(double time)
{
    const int64_t days = int64_t(std::floor(time / 86400));
    int64_t y = 0;
    int m = 0, d = 0;
    ds_civil_from_days(days, &y, &m, &d);
    return int(days - ds_days_from_civil(y, 1, 1)) + 1;
}

int ds_iso_week(double time, int64_t *isoYear)
{
    const int64_t days = int64_t(std::floor(time / 86400));
    // The Thursday of the week decides its year.
    const int64_t thursday = days - (ds_weekday_of_days(days) - 1) + 3;
    int64_t y = 0;
    int m = 0, d = 0;
    ds_civil_from_days(thursday, &y, &m, &d);
    if (isoYear)
        *isoYear = y;
    // 1 January 2021 was a Friday; its Thursday is 31 December 2020, 365 days into that year, so
    // it lies in week 53 of 2020.
    return int((thursday - ds_days_from_civil(y, 1, 1)) / 7) + 1;
}

int64_t ds_completed_months(double start, double end)
{
    // Swapping the ends makes the count symmetric, so only forward spans need handling below.
    if (end < start)
        return -ds_completed_months(end, start);
    const ds_civil_s a = ds_civil_from_time(start), b = ds_civil_from_time(end);
    int64_t months = (b.year - a.year) * 12 + (b.month - a.month);
    const double a_rest = a.day * 86400.0 + a.hour * 3600.0 + a.minute * 60.0 + a.second;
    const double b_rest = b.day * 86400.0 + b.hour * 3600.0 + b.minute * 60.0 + b.second;
    if (months > 0 && b_rest < a_rest) {
        // The last month is complete only when the end reaches the start's
        // day, or the last day of a shorter month.
        const int64_t target = ds_days_from_civil(a.year, a.month + months, 1);
        int64_t ty = 0;
        int tm = 0, td = 0;
        ds_civil_from_days(target, &ty, &tm, &td);
        const int last_day = int(ds_days_from_civil(ty, tm + 1, 1) - ds_days_from_civil(ty, tm, 1));
        // From 31 January to 28 February 2023 at the same clock time, the end counts as day 31 and
        // the month is complete.
        const bool clipped = a.day > last_day && b.day == last_day && b.month == tm && b.year == ty;
        const double b_rest_clipped = clipped ? a.day * 86400.0 + b.hour * 3600.0 + b.minute * 60.0 + b.second : b_rest;
        if (b_rest_clipped < a_rest)
            --months;
    }
    return months;
}
