#include "DSCalendar.h"

#include "DSLocale.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include <cfloat>
#include <cmath>

namespace {

// 1 January 2001 counted from 1 January 1970.
constexpr int64_t kReferenceDaysFrom1970 = 11323;
// Beyond this many seconds (about 100 million years) fields are not made.
constexpr double kLimitSeconds = 3.0e15;
constexpr int64_t kLimitYear = 100000000;

int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t floor_mod(int64_t a, int64_t b)
{
    return a - floor_div(a, b) * b;
}

bool is_leap(int64_t year)
{
    return floor_mod(year, 4) == 0 && (floor_mod(year, 100) != 0 || floor_mod(year, 400) == 0);
}

int64_t days_in_month(int64_t year, int64_t month)
{
    static const int8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Weekday, 1 = Sunday, of a day counted from 1 January 2001 (a Monday).
int64_t weekday_of_days(int64_t days)
{
    return floor_mod(days + 1, 7) + 1;
}

// The week of a period (year or month) that holds its day `day` (1-based),
// when that day falls on `weekday`; weeks begin on `first` and the first
// week needs `minimum` days of the period. Week 0 is the last week of the
// period before.
int64_t week_number(int64_t day, int64_t weekday, int first, int minimum)
{
    // Position in the week of the period's first day, 0 = first weekday.
    int64_t startPosition = floor_mod(weekday - first - (day - 1), 7);
    int64_t week = (day - 1 + startPosition) / 7;
    if (7 - startPosition >= minimum)
        week++;
    return week;
}

} // namespace

int64_t DSCalendar::daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Count years from March so that the leap day ends the year.
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = floor_div(y, 400);
    int64_t yearOfEra = y - era * 400;
    int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 - kReferenceDaysFrom1970;
}

void DSCalendar::civilFromDays(int64_t days, int64_t *year, int64_t *month, int64_t *day)
{
    int64_t z = days + kReferenceDaysFrom1970 + 719468;
    int64_t era = floor_div(z, 146097);
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    *month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

std::unique_ptr<icu::GregorianCalendar> ds_make_proleptic_gregorian_calendar(const icu::TimeZone &zone,
                                                                              const char *localeIdentifier)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(localeIdentifier);
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    // The earliest date ICU keeps: the Gregorian rules then hold throughout.
    calendar->setGregorianChange(-DBL_MAX, status);
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

DSCalendar::DSCalendar() : DSCalendar(DSTimeZone::GMT()) {}

DSCalendar::DSCalendar(const DSTimeZone &timeZone, const std::string &localeIdentifier) : zone_(timeZone)
{
    std::string id = localeIdentifier.empty() ? DSLocale::currentLocaleIdentifier() : localeIdentifier;
    if (auto calendar = ds_make_proleptic_gregorian_calendar(zone_.icuTimeZone(), id.c_str())) {
        firstWeekday_ = calendar->getFirstDayOfWeek();
        minimumDaysInFirstWeek_ = calendar->getMinimalDaysInFirstWeek();
    }
}

void DSCalendar::setFirstWeekday(int weekday)
{
    if (weekday >= 1 && weekday <= 7)
        firstWeekday_ = weekday;
}

void DSCalendar::setMinimumDaysInFirstWeek(int days)
{
    if (days >= 1 && days <= 7)
        minimumDaysInFirstWeek_ = days;
}

double DSCalendar::wallTime(double time) const
{
    return zone_.isGMT() ? time : time + zone_.secondsFromGMT(time);
}

double DSCalendar::absoluteTime(double wall) const
{
    if (zone_.isGMT() || !std::isfinite(wall))
        return wall;
    // The offset depends on the answer; two rounds settle it except in the
    // hour a clock change skips, which moves forward by the change.
    double first = wall - zone_.secondsFromGMT(wall);
    double second = wall - zone_.secondsFromGMT(first);
    if (wallTime(second) == wall)
        return second;
    if (wallTime(first) == wall)
        return first;
    return std::max(first, second);
}

DSDateComponents DSCalendar::decomposeWallTime(unsigned units, double wall) const
{
    DSDateComponents c;
    if (!std::isfinite(wall) || std::fabs(wall) > kLimitSeconds)
        return c;
    double whole = std::floor(wall);
    int64_t seconds = int64_t(whole);
    int64_t days = floor_div(seconds, 86400);
    int64_t secondOfDay = seconds - days * 86400;
    int64_t year, month, day;
    civilFromDays(days, &year, &month, &day);
    int64_t weekday = weekday_of_days(days);

    if (units & DSCalendarUnitEra)
        c.era = year > 0 ? 1 : 0;
    if (units & DSCalendarUnitYear)
        c.year = year > 0 ? year : 1 - year; // years of an era: 1 BC before 1 AD
    if (units & DSCalendarUnitMonth)
        c.month = month;
    if (units & DSCalendarUnitDay)
        c.day = day;
    if (units & DSCalendarUnitHour)
        c.hour = secondOfDay / 3600;
    if (units & DSCalendarUnitMinute)
        c.minute = secondOfDay / 60 % 60;
    if (units & DSCalendarUnitSecond)
        c.second = secondOfDay % 60;
    if (units & DSCalendarUnitNanosecond)
        c.nanosecond = std::min<int64_t>(999999999, std::llround((wall - whole) * 1e9));
    if (units & DSCalendarUnitWeekday)
        c.weekday = weekday;
    if (units & DSCalendarUnitWeekdayOrdinal)
        c.weekdayOrdinal = (day - 1) / 7 + 1;
    if (units & DSCalendarUnitQuarter)
        c.quarter = (month - 1) / 3 + 1;
    if (units & DSCalendarUnitWeekOfMonth)
        c.weekOfMonth = week_number(day, weekday, firstWeekday_, minimumDaysInFirstWeek_);
    if (units & (DSCalendarUnitWeekOfYear | DSCalendarUnitYearForWeekOfYear)) {
        int64_t dayOfYear = days - daysFromCivil(year, 1, 1) + 1;
        int64_t weekYear = year;
        int64_t week = week_number(dayOfYear, weekday, firstWeekday_, minimumDaysInFirstWeek_);
        int64_t yearLength = is_leap(year) ? 366 : 365;
        if (week == 0) {
            // The last week of the year before.
            int64_t previousLength = is_leap(year - 1) ? 366 : 365;
            week = week_number(dayOfYear + previousLength, weekday, firstWeekday_, minimumDaysInFirstWeek_);
            weekYear--;
        } else if (dayOfYear > yearLength - 7) {
            // The week that holds 1 January of next year may be its week 1.
            int64_t position = floor_mod(weekday - firstWeekday_, 7);
            int64_t weekEnd = dayOfYear + (6 - position); // last day of this week
            if (weekEnd > yearLength) {
                int64_t daysInNextYear = weekEnd - yearLength;
                if (daysInNextYear >= minimumDaysInFirstWeek_) {
                    week = 1;
                    weekYear++;
                }
            }
        }
        if (units & DSCalendarUnitWeekOfYear)
            c.weekOfYear = week;
        if (units & DSCalendarUnitYearForWeekOfYear)
            c.yearForWeekOfYear = weekYear;
    }
    return c;
}

DSDateComponents DSCalendar::components(unsigned units, double time) const
{
    return decomposeWallTime(units, wallTime(time));
}

double DSCalendar::dateFromComponents(const DSDateComponents &c) const
{
    auto field = [](int64_t v, int64_t fallback) { return DSDateComponents::isDefined(v) ? v : fallback; };
    int64_t year = field(c.year, 1);
    int64_t month = field(c.month, 1);
    int64_t day = field(c.day, 1);
    const int64_t kLimit = int64_t(1e12);
    if (std::llabs(year) > kLimitYear || std::llabs(month) > kLimit || std::llabs(day) > kLimit)
        return NAN;
    if (DSDateComponents::isDefined(c.era) && c.era == 0)
        year = 1 - year;
    year += floor_div(month - 1, 12);
    month = floor_mod(month - 1, 12) + 1;
    if (std::llabs(year) > kLimitYear)
        return NAN;
    double seconds = double(field(c.hour, 0)) * 3600.0 + double(field(c.minute, 0)) * 60.0 +
                     double(field(c.second, 0)) + double(field(c.nanosecond, 0)) * 1e-9;
    double wall = double(daysFromCivil(year, month, 1) + (day - 1)) * 86400.0 + seconds;
    return absoluteTime(wall);
}

double DSCalendar::addToWallTime(const DSDateComponents &c, double wall) const
{
    auto field = [](int64_t v) { return DSDateComponents::isDefined(v) ? v : 0; };
    int64_t years = field(c.year), months = field(c.month);
    if (years == 0 && months == 0)
        return wall;
    const int64_t kLimit = int64_t(1e12);
    if (std::llabs(years) > kLimitYear || std::llabs(months) > kLimit || std::fabs(wall) > kLimitSeconds)
        return NAN;
    double whole = std::floor(wall);
    int64_t days = floor_div(int64_t(whole), 86400);
    double timeOfDay = wall - double(days) * 86400.0;
    int64_t year, month, day;
    civilFromDays(days, &year, &month, &day);
    int64_t total = month - 1 + months;
    year += years + floor_div(total, 12);
    month = floor_mod(total, 12) + 1;
    if (std::llabs(year) > kLimitYear)
        return NAN;
    day = std::min(day, days_in_month(year, month));
    return double(daysFromCivil(year, month, day)) * 86400.0 + timeOfDay;
}

double DSCalendar::dateByAddingComponents(const DSDateComponents &c, double time) const
{
    if (!std::isfinite(time))
        return time;
    auto field = [](int64_t v) { return DSDateComponents::isDefined(v) ? double(v) : 0.0; };
    double wall = addToWallTime(c, wallTime(time));
    // Weeks of either kind and days move the wall clock; the shorter units
    // move the absolute time, so that an hour is an hour across a clock change.
    double weeks = field(c.weekOfYear) + field(c.weekOfMonth);
    wall += (weeks * 7.0 + field(c.day)) * 86400.0;
    double result = absoluteTime(wall);
    result += field(c.hour) * 3600.0 + field(c.minute) * 60.0 + field(c.second) + field(c.nanosecond) * 1e-9;
    return result;
}

DSDateComponents DSCalendar::componentsFromDate(unsigned units, double from, double to) const
{
    DSDateComponents result;
    if (!std::isfinite(from) || !std::isfinite(to) || std::fabs(from) > kLimitSeconds || std::fabs(to) > kLimitSeconds)
        return result;
    int64_t sign = to >= from ? 1 : -1;
    double current = from;

    // Counts n of one calendar unit from `current` towards `to`, starting
    // from an estimate and correcting it against the calendar's addition.
    auto count = [&](int64_t estimate, auto make) {
        auto reached = [&](int64_t n) {
            double t = dateByAddingComponents(make(n), current);
            return sign > 0 ? t <= to : t >= to;
        };
        int64_t n = estimate;
        while (n != 0 && !reached(n))
            n -= sign;
        while (reached(n + sign))
            n += sign;
        current = dateByAddingComponents(make(n), current);
        return n;
    };

    if (units & DSCalendarUnitYear) {
        int64_t estimate = int64_t((wallTime(to) - wallTime(current)) / (365.2425 * 86400.0));
        result.year = count(estimate, [](int64_t n) { DSDateComponents d; d.year = n; return d; });
    }
    if (units & DSCalendarUnitMonth) {
        int64_t estimate = int64_t((wallTime(to) - wallTime(current)) / (30.436875 * 86400.0));
        result.month = count(estimate, [](int64_t n) { DSDateComponents d; d.month = n; return d; });
    }
    if (units & (DSCalendarUnitWeekOfYear | DSCalendarUnitWeekOfMonth)) {
        int64_t estimate = int64_t((wallTime(to) - wallTime(current)) / 604800.0);
        int64_t weeks = count(estimate, [](int64_t n) { DSDateComponents d; d.weekOfYear = n; return d; });
        if (units & DSCalendarUnitWeekOfYear)
            result.weekOfYear = weeks;
        else
            result.weekOfMonth = weeks;
    }
    if (units & DSCalendarUnitDay) {
        int64_t estimate = int64_t((wallTime(to) - wallTime(current)) / 86400.0);
        result.day = count(estimate, [](int64_t n) { DSDateComponents d; d.day = n; return d; });
    }
    double rest = to - current;
    if (units & DSCalendarUnitHour) {
        result.hour = int64_t(std::trunc(rest / 3600.0));
        rest -= double(result.hour) * 3600.0;
    }
    if (units & DSCalendarUnitMinute) {
        result.minute = int64_t(std::trunc(rest / 60.0));
        rest -= double(result.minute) * 60.0;
    }
    if (units & DSCalendarUnitSecond) {
        result.second = int64_t(std::trunc(rest));
        rest -= double(result.second);
    }
    if (units & DSCalendarUnitNanosecond)
        result.nanosecond = std::llround(rest * 1e9);
    return result;
}
