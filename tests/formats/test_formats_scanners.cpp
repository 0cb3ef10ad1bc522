// Date, time-of-day, date-time and duration scanners. Expected absolute
// times come from scanner_reference.py (output beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <unicode/locid.h>

#include "ds_time_scanners.h"

namespace {

const double NaN = std::nan("");

struct Case {
    const char *text;
    double expected; // NaN: rejected
    double resolution;
};

void expect_case(const Case &c, double got, double resolution, const char *what)
{
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(got)) << what << " '" << c.text << "' gave " << got;
        EXPECT_EQ(resolution, -1.0) << what << " '" << c.text << "' wrote a resolution";
    } else {
        EXPECT_EQ(got, c.expected) << what << " '" << c.text << "'";
        EXPECT_EQ(resolution, c.resolution) << what << " '" << c.text << "'";
    }
}

TEST(ColumnsScanners, TimeOfDay)
{
    const Case cases[] = {
        {"12:30 AM", 1800, 60},
        {"12:30 PM", 45000, 60},
        {"1:05 p.m.", 47100, 60},
        {"1:05 P.M.", 47100, 60},
        {"11:05 A.M.", 39900, 60},
        {"9:05:07.123 PM", 75907, 1},
        {"0:05", 300, 60},
        {"00:05:09", 309, 1},
        {"23:59:59", 86399, 1},
        {"  9:05  ", 32700, 60},
        {"9:05 ", 32700, 60},
        {"1:05 pm", NaN, 0},
        {"1:05 Pm", NaN, 0},
        {"1:05 am", NaN, 0},
        {"0:05 AM", NaN, 0},
        {"13:05 PM", NaN, 0},
        {"9:05  PM", NaN, 0},
        {"9:5", NaN, 0},
        {"24:00", NaN, 0},
        {"7:60", NaN, 0},
        {"9:05:07.", NaN, 0},
        {"9:05 PMX", NaN, 0},
        {"9:05\t", NaN, 0},
        {"9", NaN, 0},
        {"", NaN, 0},
    };
    for (const Case &c : cases) {
        double res = -1;
        const double got = ds_parse_time_of_day(c.text, &res);
        expect_case(c, got, res, "time of day");
    }
    double res = -1;
    EXPECT_TRUE(std::isnan(ds_parse_time_of_day(nullptr, &res)));
    // A length stops the scan before the bytes that follow.
    EXPECT_EQ(ds_parse_time_of_day_n("9:05 junk", 4, &res), 32700);
    // Bytes of 128 and above reject the text.
    EXPECT_TRUE(std::isnan(ds_parse_time_of_day("9:05 \xc3\xa0", nullptr)));
}

struct DateCase {
    const char *order;
    const char *text;
    double expected;
    double resolution;
};

TEST(ColumnsScanners, DatesInEveryOrder)
{
    const DateCase cases[] = {
        {"M/d/y", "1/31/2025", 759974400, 86400},
        {"M/d/y", "1/2/2003, 1:05 PM", 63205500, 60},
        {"M/d/y", "1/2/2003 13:05", 63205500, 60},
        {"M/d/y", "1/2/2003 ", 63158400, 86400},
        {"M/d/y", "  01/02/2003", 63158400, 86400},
        {"M/d/y", "1/2/2003, ", NaN, 0},
        {"M/d/y", "1/2/2003,1:05", NaN, 0},
        {"M/d/y", "1/2/3", NaN, 0},
        {"M/d/y", "1/2/003", NaN, 0},
        {"M/d/y", "1/31/3000", NaN, 0},
        {"M/d/y", "13/1/2003", NaN, 0},
        {"M/d/y", "1/32/2003", NaN, 0},
        {"d/M/y", "31/12/2003", 94521600, 86400},
        {"d/M/y", "2/1/2003 1:05:00 PM", 63205500, 1},
        {"d/M/y", "12/31/2003", NaN, 0},
        {"d.M.y", "31.12.2003", 94521600, 86400},
        {"d.M.y", "31/12/2003", NaN, 0},
        {"y-M-d", "2003-12-31", 94521600, 86400},
        {"y-M-d", "2003-1-2, 13:05", 63205500, 60},
        {"y-M-d", "3-12-31", NaN, 0},
        {"y-M-d", "123-01-01", NaN, 0},
        {"y/M/d", "2003/12/31", 94521600, 86400},
        {"y/M/d", "2003-12-31", NaN, 0},
        {"d-MMM-y", "1-DeZ-2003", 91929600, 86400},
        {"d-MMM-y", "1-okt-2003", 86659200, 86400},
        {"d-MMM-y", "1-MAI-2003", 73440000, 86400},
        {"d-MMM-y", "1-may-2003", 73440000, 86400},
        {"d-MMM-y", "1-Sept-2003", NaN, 0},
        {"d-MMM-y", "1-Xyz-2003", NaN, 0},
        // Days that the month does not have are no dates.
        {"y-M-d", "2019-02-31", NaN, 0},
        {"M/d/y", "2/29/2019", NaN, 0},
        {"M/d/y", "2/29/2020", 604627200, 86400},
        {"d/M/y", "31/4/2003", NaN, 0},
        {"M/d/y", "1/1/2003", 63158400 - 86400, 86400},
        {"Y-m-d", "2003-12-31", NaN, 0},
    };
    for (const DateCase &c : cases) {
        double res = -1;
        const double got = ds_parse_date_with_format(c.text, &res, c.order);
        expect_case({c.text, c.expected, c.resolution}, got, res, c.order);
    }
    EXPECT_TRUE(std::isnan(ds_parse_date_with_format(nullptr, nullptr, "M/d/y")));
    EXPECT_TRUE(std::isnan(ds_parse_date_with_format("1/2/2003", nullptr, nullptr)));
}

TEST(ColumnsScanners, TwoDigitYearsFollowTheCurrentYear)
{
    // The window runs from 80 years before to 19 years after the reference.
    const struct {
        int64_t two_digits, reference, year;
    } windows[] = {
        {25, 2026, 2025}, {26, 2026, 2026}, {45, 2026, 2045}, {46, 2026, 1946},
        {99, 2026, 1999}, {0, 2026, 2000},  {80, 2000, 1980}, {19, 2000, 2019},
        {20, 2000, 1920}, {0, 2081, 2100},  {1, 2081, 2001},  {0, 2080, 2000},
    };
    for (const auto &w : windows)
        EXPECT_EQ(ds_expand_two_digit_year(w.two_digits, w.reference), w.year)
            << w.two_digits << " around " << w.reference;

    // The scanners use the current year: the year 19 after it is still ahead,
    // the one 20 after it is a century back.
    const int64_t now = ds_current_gmt_year();
    for (int64_t ahead : {0, 19, 20, -80}) {
        const int64_t year = now + ahead;
        const int64_t expected_year = ahead == 20 ? year - 100 : year;
        char text[32];
        snprintf(text, sizeof text, "3/1/%02d", static_cast<int>(((year % 100) + 100) % 100));
        EXPECT_EQ(ds_parse_date_with_format(text, nullptr, "M/d/y"),
                  ds_compose_gmt_time(expected_year, 3, 1, 0, 0, 0))
            << text;
    }
}

TEST(ColumnsScanners, IsoDateTimes)
{
    const Case cases[] = {
        {"2019-1-5", 568339200, 86400},
        {"2019-01-05", 568339200, 86400},
        {" 2019-01-05  ", 568339200, 86400},
        {"2019-12-31T23:59:58.5+02:00", 599529598, 1},
        {"2019-12-31T23:59:58Z", 599529598, 1},
        {"2019-12-31 23:59:58-11:30 ", 599529598, 1},
        {"2019-12-31T23:59", 599529598 - 58, 60},
        {"2024-03-07T16:45:09.000001", 731522709, 1},
        {"1900-02-28T0:30", -3182283000, 60},
        {"2019-01-05T10:00+0530", NaN, 0},
        {"2019-01-05T10:00+25:00", NaN, 0},
        {"2019-01-05T10:00 Z", NaN, 0},
        {"2019-01-05  10:00", NaN, 0},
        {"2019-01-05T", NaN, 0},
        {"2019-01-05T10:00 PM", NaN, 0},
        {"2019-01-05T24:00", NaN, 0},
        {"3019-01-01", NaN, 0},
        {"19-01-01", NaN, 0},
        {"2019-13-01", NaN, 0},
        {"2019-02-31", NaN, 0},
        {"2019-02-29", NaN, 0},
        {"2020-02-29", 604627200, 86400},
        {"2019/01/05", NaN, 0},
    };
    for (const Case &c : cases) {
        double res = -1;
        const double got = ds_parse_iso_date_time(c.text, &res);
        expect_case(c, got, res, "iso");
    }
}

TEST(ColumnsScanners, ComposedTimesAreProlepticGmt)
{
    EXPECT_EQ(ds_compose_gmt_time(2001, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(ds_compose_gmt_time(1582, 10, 4, 0, 0, 0), -13198550400.0);
    EXPECT_EQ(ds_compose_gmt_time(1, 1, 1, 0, 0, 0), -63113904000.0);
    EXPECT_EQ(ds_compose_gmt_time(1999, 1, 1, 0, 0, 0), -63158400);
    EXPECT_TRUE(std::isnan(ds_compose_gmt_time(1900, 2, 29, 0, 0, 0)));
}

TEST(ColumnsScanners, Durations)
{
    const struct {
        const char *text;
        double seconds;
    } cases[] = {
        {"5 s", 5},
        {"5s", 5},
        {"5   sec", 5},
        {"1 h 30 min", 5400},
        {"3 s 2 m 1 h", 3723},
        {"1 week 2 days", 777600},
        {"2 weeks", 1209600},
        {"1 w 2 d 3:04", 777784},
        {"1 wk 3:04:05", 604800 + 11045},
        {"2 days 1:00:00", 2 * 86400 + 3600},
        {"1:75", 135},
        {"90:00", 5400},
        {"1:02:03", 3723},
        {"1 day 3:04", 86584},
        {"1 h 2 h", 7200},
        {"10 minutes 1 second", 601},
        {"5", NaN},
        {" 5 min", NaN},
        {"5 min ", NaN},
        {"5 secs", NaN},
        {"2 hrs", NaN},
        {"1d2h", NaN},
        {"1 h 3:04", NaN},
        {"2 d 1 w 3:04", NaN},
        {"3:04 1 h", NaN},
        {"1:2", NaN},
        {"1:02:3", NaN},
        {"5 M", NaN},
        {"h", NaN},
        {"", NaN},
        {"99999999999 s", NaN},
        {"400000000 w", NaN},
    };
    for (const auto &c : cases) {
        const double got = ds_parse_duration(c.text);
        if (std::isnan(c.seconds))
            EXPECT_TRUE(std::isnan(got)) << "'" << c.text << "' gave " << got;
        else
            EXPECT_EQ(got, c.seconds) << "'" << c.text << "'";
    }
    EXPECT_TRUE(std::isnan(ds_parse_duration(nullptr)));
}

TEST(ColumnsScanners, DateStylesOfTheLocale)
{
    // The styles read with the user's locale, here en_US.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const struct {
        const char *text;
        int64_t style;
    } cases[] = {{"1/2/03", 1}, {"Jan 2, 2003", 2}, {"Thursday, January 2, 2003", 4}};
    double res = -1;
    int64_t style = -1;
    for (const auto &c : cases) {
        EXPECT_EQ(ds_parse_date_with_styles(c.text, &res, &style), 63158400) << c.text;
        EXPECT_EQ(res, 86400);
        EXPECT_EQ(style, c.style) << c.text;
    }
    res = -1;
    style = -1;
    EXPECT_TRUE(std::isnan(ds_parse_date_with_styles("no date", &res, &style)));
    EXPECT_EQ(res, -1);
    EXPECT_EQ(style, -1);
}

} // namespace
