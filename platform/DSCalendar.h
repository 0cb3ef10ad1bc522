#pragma once

#include "DSDateComponents.h"
#include "DSTimeZone.h"

#include <memory>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class GregorianCalendar;
U_NAMESPACE_END

// The Gregorian calendar, proleptic: its rules run back before 1582 with no
// Julian part, so the old epochs of data files (14 October 1582) land where
// the files put them. Times are absolute times, seconds since 1 January
// 2001 00:00:00 GMT. In a GMT calendar, the one every stored time uses,
// every operation is plain arithmetic; other zones add the zone's offset.
// Any thread may use a calendar, and several at once.
class DSCalendar {
public:
    // GMT, with the week rules of the current locale.
    DSCalendar();
    explicit DSCalendar(const DSTimeZone &timeZone, const std::string &localeIdentifier = std::string());

    const DSTimeZone &timeZone() const { return zone_; }
    // 1 = Sunday ... 7 = Saturday.
    int firstWeekday() const { return firstWeekday_; }
    void setFirstWeekday(int weekday);
    int minimumDaysInFirstWeek() const { return minimumDaysInFirstWeek_; }
    void setMinimumDaysInFirstWeek(int days);

    // The asked fields (DSCalendarUnit flags) of a time; all undefined for a
    // time that is not finite.
    DSDateComponents components(unsigned units, double time) const;
    // Era, year, month, day, hour, minute, second and nanosecond, each
    // defaulting to the start (year 1, month 1, day 1, 0). Fields past their
    // range carry over (month 13 is January of the next year). NaN for a
    // year beyond ±100 million.
    double dateFromComponents(const DSDateComponents &components) const;
    // Adds years and months first (a day past the new month's end becomes
    // its last day), then weeks, days, hours, minutes, seconds.
    double dateByAddingComponents(const DSDateComponents &components, double time) const;
    // Whole units from one time to another, largest unit first, each
    // counted after the larger ones were taken off; negative when the second
    // time is earlier. Supports era-free units: year, month, week of year
    // (as weeks), day, hour, minute, second, nanosecond.
    DSDateComponents componentsFromDate(unsigned units, double from, double to) const;

    // Days from 1 January 2001 (negative before) of a proleptic Gregorian
    // date, and back.
    static int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);
    static void civilFromDays(int64_t days, int64_t *year, int64_t *month, int64_t *day);

private:
    DSTimeZone zone_;
    int firstWeekday_ = 1;
    int minimumDaysInFirstWeek_ = 1;

    // Wall-clock time: the absolute time shifted by the zone's offset, so
    // that GMT arithmetic on it gives the zone's fields.
    double wallTime(double time) const;
    double absoluteTime(double wallTime) const;
    DSDateComponents decomposeWallTime(unsigned units, double wallTime) const;
    double addToWallTime(const DSDateComponents &c, double wallTime) const;
};

// A GregorianCalendar whose Julian cutover is moved to the beginning of
// time; the formatters use it too.
std::unique_ptr<icu::GregorianCalendar> ds_make_proleptic_gregorian_calendar(const icu::TimeZone &zone,
                                                                              const char *localeIdentifier);
