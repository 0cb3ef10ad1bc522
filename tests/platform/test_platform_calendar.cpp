#include "DSCalendar.h"
#include "DSTimeZone.h"

#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <random>
#include <thread>

namespace {

struct ReferenceDate {
    int64_t year, month, day, hour, minute, second;
    double seconds;   // since 2001-01-01 00:00:00 GMT
    int64_t weekday;  // 1 = Sunday
    int64_t isoWeek, isoYear;
};

// Printed by reference/proleptic_dates.py (Python's proleptic datetime);
// the output is kept in reference/proleptic_dates.txt.
const ReferenceDate kReference[] = {
    {1, 1, 1, 0, 0, 0, -63113904000, 2, 1, 1},
    {1000, 3, 1, 12, 0, 0, -31583390400, 7, 9, 1000},
    {1582, 10, 4, 0, 0, 0, -13198550400, 2, 40, 1582},
    {1582, 10, 10, 0, 0, 0, -13198032000, 1, 40, 1582},
    {1582, 10, 14, 0, 0, 0, -13197686400, 5, 41, 1582},
    {1582, 10, 15, 0, 0, 0, -13197600000, 6, 41, 1582},
    {1600, 2, 29, 23, 59, 59, -12649219201, 3, 9, 1600},
    {1700, 3, 1, 0, 0, 0, -9493545600, 2, 9, 1700},
    {1899, 12, 30, 0, 0, 0, -3187468800, 7, 52, 1899},
    {1900, 1, 1, 0, 0, 0, -3187296000, 2, 1, 1900},
    {1960, 1, 1, 0, 0, 0, -1293926400, 6, 53, 1959},
    {1970, 1, 1, 0, 0, 0, -978307200, 5, 1, 1970},
    {2000, 2, 29, 6, 30, 15, -26501385, 3, 9, 2000},
    {2001, 1, 1, 0, 0, 0, 0, 2, 1, 2001},
    {2020, 3, 1, 14, 0, 0, 604764000, 1, 9, 2020},
    {2024, 12, 30, 0, 0, 0, 757209600, 2, 1, 2025},
    {2026, 12, 31, 0, 0, 0, 820368000, 5, 53, 2026},
    {2027, 1, 1, 0, 0, 0, 820454400, 6, 53, 2026},
    {9999, 12, 31, 23, 59, 59, 252423993599, 6, 52, 9999},
};

constexpr unsigned kAllUnits = DSCalendarUnitEra | DSCalendarUnitYear | DSCalendarUnitMonth | DSCalendarUnitDay |
                               DSCalendarUnitHour | DSCalendarUnitMinute | DSCalendarUnitSecond |
                               DSCalendarUnitWeekday | DSCalendarUnitWeekdayOrdinal | DSCalendarUnitQuarter |
                               DSCalendarUnitWeekOfMonth | DSCalendarUnitWeekOfYear | DSCalendarUnitYearForWeekOfYear;

DSDateComponents ymdhms(int64_t y, int64_t mo, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0)
{
    DSDateComponents c;
    c.year = y;
    c.month = mo;
    c.day = d;
    c.hour = h;
    c.minute = mi;
    c.second = s;
    return c;
}

DSCalendar iso_calendar()
{
    DSCalendar calendar;
    calendar.setFirstWeekday(2);
    calendar.setMinimumDaysInFirstWeek(4);
    return calendar;
}

} // namespace

TEST(PlatformCalendar, ProlepticDatesMatchTheReference)
{
    DSCalendar calendar = iso_calendar();
    for (const ReferenceDate &r : kReference) {
        double t = calendar.dateFromComponents(ymdhms(r.year, r.month, r.day, r.hour, r.minute, r.second));
        EXPECT_EQ(t, r.seconds) << r.year << "-" << r.month << "-" << r.day;
        DSDateComponents c = calendar.components(kAllUnits, r.seconds);
        EXPECT_EQ(c.era, 1);
        EXPECT_EQ(c.year, r.year);
        EXPECT_EQ(c.month, r.month);
        EXPECT_EQ(c.day, r.day);
        EXPECT_EQ(c.hour, r.hour);
        EXPECT_EQ(c.minute, r.minute);
        EXPECT_EQ(c.second, r.second);
        EXPECT_EQ(c.weekday, r.weekday) << r.year << "-" << r.month << "-" << r.day;
        EXPECT_EQ(c.weekOfYear, r.isoWeek) << r.year << "-" << r.month << "-" << r.day;
        EXPECT_EQ(c.yearForWeekOfYear, r.isoYear) << r.year << "-" << r.month << "-" << r.day;
        EXPECT_EQ(c.quarter, (r.month - 1) / 3 + 1);
    }
}

TEST(PlatformCalendar, AgreesWithICUsProlepticCalendar)
{
    // ICU's Gregorian calendar with its cutover moved to the beginning of
    // time is a second, independent implementation of the same rules.
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> span(-70000.0 * 365 * 86400, 8000.0 * 365 * 86400);
    for (int firstWeekday : {1, 2, 7}) {
        for (int minimumDays : {1, 4, 7}) {
            DSCalendar calendar;
            calendar.setFirstWeekday(firstWeekday);
            calendar.setMinimumDaysInFirstWeek(minimumDays);
            auto icu = ds_make_proleptic_gregorian_calendar(*icu::TimeZone::getGMT(), "en_US");
            ASSERT_TRUE(icu);
            icu->setFirstDayOfWeek(UCalendarDaysOfWeek(firstWeekday));
            icu->setMinimalDaysInFirstWeek(uint8_t(minimumDays));
            for (int i = 0; i < 3000; i++) {
                double t = std::floor(span(random));
                UErrorCode status = U_ZERO_ERROR;
                icu->setTime((t + 978307200.0) * 1000.0, status);
                auto field = [&](UCalendarDateFields f) { return int64_t(icu->get(f, status)); };
                DSDateComponents c = calendar.components(kAllUnits, t);
                ASSERT_TRUE(U_SUCCESS(status));
                ASSERT_EQ(c.era, field(UCAL_ERA)) << t;
                ASSERT_EQ(c.year, field(UCAL_YEAR)) << t;
                ASSERT_EQ(c.month, field(UCAL_MONTH) + 1) << t;
                ASSERT_EQ(c.day, field(UCAL_DATE)) << t;
                ASSERT_EQ(c.hour, field(UCAL_HOUR_OF_DAY)) << t;
                ASSERT_EQ(c.minute, field(UCAL_MINUTE)) << t;
                ASSERT_EQ(c.second, field(UCAL_SECOND)) << t;
                ASSERT_EQ(c.weekday, field(UCAL_DAY_OF_WEEK)) << t;
                ASSERT_EQ(c.weekdayOrdinal, field(UCAL_DAY_OF_WEEK_IN_MONTH)) << t;
                ASSERT_EQ(c.weekOfMonth, field(UCAL_WEEK_OF_MONTH)) << t << " " << firstWeekday << " " << minimumDays;
                ASSERT_EQ(c.weekOfYear, field(UCAL_WEEK_OF_YEAR)) << t << " " << firstWeekday << " " << minimumDays;
                ASSERT_EQ(c.yearForWeekOfYear, field(UCAL_YEAR_WOY)) << t << " " << firstWeekday << " " << minimumDays;
                // And back.
                DSDateComponents back;
                back.era = c.era;
                back.year = c.year;
                back.month = c.month;
                back.day = c.day;
                back.hour = c.hour;
                back.minute = c.minute;
                back.second = c.second;
                ASSERT_EQ(calendar.dateFromComponents(back), t);
            }
        }
    }
    // ICU's default calendar keeps the Julian rules before October 1582:
    // the reason for moving the cutover.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar julianBefore1582(*icu::TimeZone::getGMT(), status);
    julianBefore1582.setTime((-13197686400.0 + 978307200.0) * 1000.0, status);
    EXPECT_EQ(julianBefore1582.get(UCAL_DATE, status), 4);
}

TEST(PlatformCalendar, ComposingCarriesFieldsOver)
{
    DSCalendar calendar;
    struct Case {
        DSDateComponents given;
        DSDateComponents expected;
    };
    DSDateComponents bc = ymdhms(1, 1, 1);
    bc.era = 0;
    DSDateComponents yearOnly;
    yearOnly.year = 2019;
    const Case cases[] = {
        {ymdhms(2019, 13, 1), ymdhms(2020, 1, 1)},
        {ymdhms(2019, 0, 1), ymdhms(2018, 12, 1)},
        {ymdhms(2019, 3, 0), ymdhms(2019, 2, 28)},
        {ymdhms(2020, 3, 0), ymdhms(2020, 2, 29)},
        {ymdhms(2019, 1, 1, 25, 0, 0), ymdhms(2019, 1, 2, 1, 0, 0)},
        {ymdhms(2019, 1, 1, 0, -1, 0), ymdhms(2018, 12, 31, 23, 59, 0)},
        {ymdhms(2019, 1, 1, 0, 0, 86400 * 31), ymdhms(2019, 2, 1)},
        {yearOnly, ymdhms(2019, 1, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calendar.dateFromComponents(c.given), calendar.dateFromComponents(c.expected))
            << c.given.year << "-" << c.given.month << "-" << c.given.day;
    // 1 BC is the year before 1 AD: 366 days before it (a leap year).
    EXPECT_EQ(calendar.dateFromComponents(bc), -63113904000.0 - 366 * 86400.0);
    DSDateComponents back = calendar.components(DSCalendarUnitEra | DSCalendarUnitYear, -63113904000.0 - 1);
    EXPECT_EQ(back.era, 0);
    EXPECT_EQ(back.year, 1);
    // Out of reach.
    EXPECT_TRUE(std::isnan(calendar.dateFromComponents(ymdhms(int64_t(2e8), 1, 1))));
    EXPECT_TRUE(std::isnan(calendar.dateFromComponents(ymdhms(2019, INT64_MAX - 1, 1))));
    DSDateComponents none = calendar.components(kAllUnits, NAN);
    EXPECT_FALSE(DSDateComponents::isDefined(none.year));
    EXPECT_FALSE(DSDateComponents::isDefined(calendar.components(kAllUnits, INFINITY).day));
    // Fractions of a second.
    DSDateComponents fine = calendar.components(DSCalendarUnitSecond | DSCalendarUnitNanosecond, 12.25);
    EXPECT_EQ(fine.second, 12);
    EXPECT_EQ(fine.nanosecond, 250000000);
    fine = calendar.components(DSCalendarUnitSecond | DSCalendarUnitNanosecond, -0.75);
    EXPECT_EQ(fine.second, 59);
    EXPECT_EQ(fine.nanosecond, 250000000);
}

TEST(PlatformCalendar, AddsMonthsByTheCalendar)
{
    DSCalendar calendar;
    auto at = [&](int64_t y, int64_t m, int64_t d, int64_t h = 0) { return calendar.dateFromComponents(ymdhms(y, m, d, h)); };
    auto add = [&](double t, int64_t years, int64_t months, int64_t days = 0) {
        DSDateComponents c;
        c.year = years;
        c.month = months;
        c.day = days;
        return calendar.dateByAddingComponents(c, t);
    };
    struct Case {
        double from;
        int64_t years, months, days;
        double expected;
    };
    const Case cases[] = {
        {at(2019, 1, 31), 0, 1, 0, at(2019, 2, 28)},
        {at(2020, 1, 31, 6), 0, 1, 0, at(2020, 2, 29, 6)},
        {at(2020, 2, 29), 1, 0, 0, at(2021, 2, 28)},
        {at(2019, 4, 1), 0, 3, 0, at(2019, 7, 1)},
        {at(2019, 11, 15), 0, 3, 0, at(2020, 2, 15)},
        {at(2019, 3, 31), 0, -1, 0, at(2019, 2, 28)},
        {at(2019, 1, 31), 0, 1, 1, at(2019, 3, 1)},
        {at(1582, 10, 4), 0, 0, 1, at(1582, 10, 5)},
        {at(2000, 1, 1), 1000, 0, 0, at(3000, 1, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(add(c.from, c.years, c.months, c.days), c.expected);
    // A quarter from April 2019 is 91 days long.
    EXPECT_EQ(add(at(2019, 4, 1), 0, 3) - at(2019, 4, 1), 7862400.0);
    DSDateComponents hours;
    hours.hour = 36;
    hours.minute = -30;
    EXPECT_EQ(calendar.dateByAddingComponents(hours, at(2019, 1, 1)), at(2019, 1, 2, 12) - 1800);
    DSDateComponents weeks;
    weeks.weekOfYear = 2;
    EXPECT_EQ(calendar.dateByAddingComponents(weeks, at(2019, 1, 1)), at(2019, 1, 15));
}

TEST(PlatformCalendar, CountsWholeUnitsBetweenTwoTimes)
{
    DSCalendar calendar;
    auto at = [&](int64_t y, int64_t m, int64_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0) {
        return calendar.dateFromComponents(ymdhms(y, m, d, h, mi, s));
    };
    struct Case {
        unsigned units;
        double from, to;
        int64_t years, months, days, hours, minutes, seconds;
    };
    const int64_t U = DSDateComponents::kUndefined;
    const Case cases[] = {
        {DSCalendarUnitYear, at(2001, 1, 1), at(2004, 1, 1), 3, U, U, U, U, U},
        {DSCalendarUnitYear, at(2001, 1, 2), at(2004, 1, 1), 2, U, U, U, U, U},
        {DSCalendarUnitYear, at(2004, 1, 1), at(2001, 1, 2), -2, U, U, U, U, U},
        {DSCalendarUnitMonth, at(2001, 1, 1), at(2004, 1, 1), U, 36, U, U, U, U},
        {DSCalendarUnitMonth, at(2019, 1, 31), at(2019, 2, 28), U, 1, U, U, U, U},
        {DSCalendarUnitMonth | DSCalendarUnitDay, at(2019, 1, 31), at(2019, 3, 1), U, 1, 1, U, U, U},
        {DSCalendarUnitDay, at(2001, 1, 1), at(2004, 1, 1), U, U, 1095, U, U, U},
        {DSCalendarUnitDay, at(2019, 1, 2, 12), at(2019, 1, 1), U, U, -1, U, U, U},
        {DSCalendarUnitDay | DSCalendarUnitHour | DSCalendarUnitMinute | DSCalendarUnitSecond, at(2019, 1, 1),
         at(2019, 1, 3, 4, 5, 6), U, U, 2, 4, 5, 6},
        {DSCalendarUnitHour, at(2019, 1, 1), at(2019, 1, 1, 23, 59, 59), U, U, U, 23, U, U},
        {DSCalendarUnitSecond, at(1582, 10, 14), at(1582, 10, 15), U, U, U, U, U, 86400},
        {DSCalendarUnitYear, at(1, 1, 1), at(2001, 1, 1), 2000, U, U, U, U, U},
    };
    for (const Case &c : cases) {
        DSDateComponents d = calendar.componentsFromDate(c.units, c.from, c.to);
        EXPECT_EQ(d.year, c.years);
        EXPECT_EQ(d.month, c.months);
        EXPECT_EQ(d.day, c.days);
        EXPECT_EQ(d.hour, c.hours);
        EXPECT_EQ(d.minute, c.minutes);
        EXPECT_EQ(d.second, c.seconds);
    }
    DSDateComponents weeks = calendar.componentsFromDate(DSCalendarUnitWeekOfYear, at(2019, 1, 1), at(2019, 1, 22));
    EXPECT_EQ(weeks.weekOfYear, 3);
    EXPECT_FALSE(DSDateComponents::isDefined(calendar.componentsFromDate(DSCalendarUnitDay, 0, NAN).day));
}

TEST(PlatformCalendar, OtherTimeZonesShiftTheWallClock)
{
    std::optional<DSTimeZone> berlin = DSTimeZone::timeZoneWithName("Europe/Berlin");
    ASSERT_TRUE(berlin);
    EXPECT_FALSE(berlin->isGMT());
    EXPECT_FALSE(DSTimeZone::timeZoneWithName("Nowhere/Land"));
    EXPECT_TRUE(DSTimeZone::GMT().isGMT());
    EXPECT_TRUE(DSTimeZone::timeZoneWithName("UTC")->isGMT());
    // London is at 0 in winter only.
    EXPECT_FALSE(DSTimeZone::timeZoneWithName("Europe/London")->isGMT());

    DSCalendar gmt;
    DSCalendar local(*berlin);
    double winter = gmt.dateFromComponents(ymdhms(2020, 3, 1, 13));
    double summer = gmt.dateFromComponents(ymdhms(2020, 7, 1, 13));
    EXPECT_EQ(berlin->secondsFromGMT(winter), 3600);
    EXPECT_EQ(berlin->secondsFromGMT(summer), 7200);
    EXPECT_EQ(local.components(DSCalendarUnitHour, winter).hour, 14);
    EXPECT_EQ(local.components(DSCalendarUnitHour, summer).hour, 15);
    EXPECT_EQ(local.dateFromComponents(ymdhms(2020, 7, 1, 15)), summer);
    // 02:30 on 29 March 2020 does not exist in Berlin: the clock went from
    // 02:00 to 03:00. It is taken as 03:30 summer time, 01:30 GMT.
    EXPECT_EQ(local.dateFromComponents(ymdhms(2020, 3, 29, 2, 30)), gmt.dateFromComponents(ymdhms(2020, 3, 29, 1, 30)));
    // 02:30 on 25 October 2020 happened twice; either reading is that wall time.
    double twice = local.dateFromComponents(ymdhms(2020, 10, 25, 2, 30));
    EXPECT_EQ(local.components(DSCalendarUnitHour | DSCalendarUnitMinute, twice).hour, 2);
    // A day added across the change keeps the wall clock; an hour is an hour.
    DSDateComponents day;
    day.day = 1;
    double saturdayNoon = local.dateFromComponents(ymdhms(2020, 3, 28, 12));
    EXPECT_EQ(local.dateByAddingComponents(day, saturdayNoon) - saturdayNoon, 23 * 3600.0);
    DSDateComponents hours;
    hours.hour = 24;
    EXPECT_EQ(local.dateByAddingComponents(hours, saturdayNoon) - saturdayNoon, 24 * 3600.0);
}

TEST(PlatformCalendar, ManyThreadsMayShareOneCalendar)
{
    DSCalendar calendar;
    std::vector<double> times;
    for (int i = 0; i < 20000; i++)
        times.push_back(-13197686400.0 + i * 7777.7);
    std::vector<int64_t> serial;
    for (double t : times)
        serial.push_back(calendar.components(DSCalendarUnitDay, t).day);
    std::vector<int64_t> parallel(times.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 4; k++)
        threads.emplace_back([&, k] {
            for (size_t i = k; i < times.size(); i += 4)
                parallel[i] = calendar.components(DSCalendarUnitDay, times[i]).day;
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(parallel, serial);
}
