// The time-unit ladder: flooring and bucket counts of all 27 units against
// Python's proleptic datetime (time_reference.py, its output in
// time_reference.txt), the choice of bucket units, bucket assignment,
// words, format fields, Gregorian validity and labels.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DSCalendar.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"
#include "time_fixture.h"

namespace {

const double NaN = std::nan("");

struct ReferenceLine {
    std::string kind;
    std::vector<double> numbers;
};

std::vector<ReferenceLine> reference_lines(const std::string &kind)
{
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/time_reference.txt");
    std::vector<ReferenceLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ReferenceLine r;
        fields >> r.kind;
        if (r.kind != kind)
            continue;
        double v;
        while (fields >> v)
            r.numbers.push_back(v);
        lines.push_back(r);
    }
    return lines;
}

ds_time_stats_s stats_of(double min_start, double max_start, double max_end, double min_interval)
{
    ds_time_stats_s s = ds_fresh_time_stats();
    s.min_start = min_start;
    s.max_start = max_start;
    s.max_end = max_end;
    s.min_interval = min_interval;
    return s;
}

TEST(TimeUnits, FlooringOfAll27UnitsMatchesProlepticCalendar)
{
    const DSCalendar calendar;
    const std::vector<ReferenceLine> lines = reference_lines("floor");
    ASSERT_EQ(lines.size(), 270u);
    for (const ReferenceLine &r : lines) {
        const int32_t unit = int32_t(r.numbers[0]);
        double length = -1;
        const double start = ds_time_floor(unit, &calendar, &length, r.numbers[1]);
        EXPECT_EQ(start, r.numbers[2]) << "unit " << unit << " time " << r.numbers[1];
        EXPECT_EQ(length, r.numbers[3]) << "unit " << unit << " time " << r.numbers[1];
    }
}

TEST(TimeUnits, BucketCountsAndLimitsOfAll27Units)
{
    const DSCalendar calendar;
    const std::vector<ReferenceLine> lines = reference_lines("buckets");
    ASSERT_GT(lines.size(), 80u);
    for (const ReferenceLine &r : lines) {
        const int32_t unit = int32_t(r.numbers[0]);
        const ds_time_stats_s s = stats_of(r.numbers[1], r.numbers[2], r.numbers[2], 0);
        const int64_t count = DSTimeColumn::bucketCountForStats(s, unit, calendar);
        ASSERT_EQ(count, int64_t(r.numbers[3])) << "unit " << unit << " from " << r.numbers[1];
        std::vector<double> limits(size_t(2 * count));
        DSTimeColumn::assignBinLimits(limits.data(), count, unit, ds_time_floor(unit, &calendar, nullptr, s.min_start),
                                      calendar);
        EXPECT_EQ(limits.front(), r.numbers[4]) << "unit " << unit;
        EXPECT_EQ(limits.back(), r.numbers[5]) << "unit " << unit;
        // Buckets follow one another without gaps.
        for (int64_t i = 1; i < count; ++i)
            ASSERT_EQ(limits[size_t(2 * i)], limits[size_t(2 * i - 1)]) << "unit " << unit;
    }
}

TEST(TimeUnits, FlooringEdges)
{
    const DSCalendar calendar;
    const struct {
        int32_t unit;
        bool with_calendar;
        double time;
        double start;
        double length;
    } cases[] = {
        {13, false, 12 * 3600.0, 0, 604800},                    // Monday 1 January 2001
        {13, false, gmt(2001, 1, 7, 23, 59), 0, 604800},         // still that week
        {13, false, gmt(2001, 1, 8), 604800, 604800},            // the next Monday
        {13, false, -1, -604800, 604800},                        // the week before
        {10, false, gmt(2019, 3, 1, 5, 30), gmt(2019, 3, 1, 4), 14400},
        {23, true, gmt(2019, 7, 4), gmt(2000, 1, 1), gmt(2100, 1, 1) - gmt(2000, 1, 1)},
        {14, false, gmt(2019, 3, 1), NaN, 0},                    // months need a calendar
        {17, false, gmt(2019, 3, 1), NaN, 0},
        {27, true, 0, NaN, 0},
        {-1, true, 0, NaN, 0},
        {12, true, NaN, NaN, 0},
    };
    for (const auto &c : cases) {
        double length = -1;
        const double start = ds_time_floor(c.unit, c.with_calendar ? &calendar : nullptr, &length, c.time);
        if (std::isnan(c.start))
            EXPECT_TRUE(std::isnan(start)) << c.unit;
        else
            EXPECT_EQ(start, c.start) << c.unit;
        EXPECT_EQ(length, c.length) << c.unit;
    }
    EXPECT_EQ(ds_time_floor_day(nullptr, 86400 * 3 + 5), 86400 * 3);
    EXPECT_EQ(ds_time_floor_hour(nullptr, 3599.5), 0);
    EXPECT_EQ(ds_time_floor_to_hour(nullptr, -0.5), -3600);
    EXPECT_EQ(ds_time_floor_second(nullptr, 1.75), 1);
}

TEST(TimeUnits, UnitForSeconds)
{
    const struct {
        double seconds;
        int32_t unit;
    } cases[] = {{4.9, 0}, {5, 1}, {-3, 0}, {86400, 12}, {2419199, 13}, {2419200, 14},
                 {7776000, 15}, {31536000, 17}, {1e12, 26}, {NaN, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(ds_time_unit_for_seconds(c.seconds), c.unit) << c.seconds;
}

TEST(TimeUnits, UnitForStatistics)
{
    const struct {
        const char *name;
        ds_time_stats_s stats;
        int32_t max20, max6;
    } cases[] = {
        // 36 months exceed 20 while 12 quarters do not.
        {"daily dates over three years", stats_of(gmt(2016, 1, 1), gmt(2018, 12, 31), gmt(2019, 1, 1), 86400), 14, 15},
        {"daily dates over 300 years", stats_of(gmt(1700, 1, 1), gmt(1999, 12, 31), gmt(2000, 1, 1), 86400), 20, 20},
        // The finest interval stops the walk at days.
        {"two days of dates", stats_of(gmt(2019, 1, 1), gmt(2019, 1, 2), gmt(2019, 1, 3), 86400), 12, 12},
        {"a minute of seconds", stats_of(0, 59, 60, 1), 0, 1},
        {"no values", stats_of(NaN, NaN, NaN, NaN), -1, -1},
        {"NaN interval never stops the walk", stats_of(0, 10, 10, NaN), 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ds_time_unit_for_stats_max20(c.stats), c.max20) << c.name;
        EXPECT_EQ(ds_time_unit_for_stats_max6(c.stats), c.max6) << c.name;
    }
}

TEST(TimeUnits, AssignBuckets)
{
    const double limits[] = {0, 10, 20, 30};
    const std::vector<double> times = {5, 10, 25, 30, 99, -7, NaN};
    std::vector<int32_t> out(times.size(), -5);
    ds_assign_time_buckets(times.data(), out.data(), int64_t(times.size()), nullptr, 0, limits, 4);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2, 2, 2, 0, 3}));

    // A row mask of length 0 selects nothing; a mask keeps its records.
    const uint8_t mask = 0x05; // records 0 and 2
    ds_assign_time_buckets(times.data(), out.data(), int64_t(times.size()), &mask, 0, limits, 4);
    EXPECT_EQ(out, std::vector<int32_t>(times.size(), 3));
    ds_assign_time_buckets(times.data(), out.data(), int64_t(times.size()), &mask, 1, limits, 4);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 3, 2, 3, 3, 3, 3}));

    // Two boundaries: one bucket for every used record.
    const double two[] = {0, 10};
    ds_assign_time_buckets(times.data(), out.data(), int64_t(times.size()), nullptr, 0, two, 2);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1}));

    // Many records across chunks.
    std::vector<double> many(100000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = double(i % 40);
    std::vector<int32_t> buckets(many.size());
    ds_assign_time_buckets(many.data(), buckets.data(), int64_t(many.size()), nullptr, 0, limits, 4);
    for (size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(buckets[i], std::min<int32_t>(int32_t(many[i]) / 10, 2)) << i;
}

TEST(TimeUnits, WordsComponentsAndFlags)
{
    EXPECT_EQ(ds_time_unit_plural(1), "periods");
    EXPECT_EQ(ds_time_unit_plural(3), "half-minutes");
    EXPECT_EQ(ds_time_unit_plural(26), "millennia");
    EXPECT_EQ(ds_time_unit_plural(40), "periods");
    EXPECT_EQ(ds_time_unit_singular(13), "period");
    EXPECT_EQ(ds_time_unit_singular(14), "month");
    EXPECT_EQ(ds_time_unit_period_name(19), "Five-year period");
    EXPECT_EQ(ds_time_unit_period_name(27), std::nullopt);
    EXPECT_EQ(ds_time_unit_adjective(16), "Semiyearly");
    EXPECT_EQ(ds_time_unit_adjective(-1), std::nullopt);
    const char *components[] = {"s", "s", "s", "s", "m", "m", "m", "m", "H", "H", "H", "H", "d", "d",
                                "M", "M", "M", "y", "y", "y", "y", "y", "y", "y", "y", "y", "y"};
    const unsigned flags[] = {128, 128, 128, 128, 64, 64, 64, 64, 32, 32, 32, 32, 16, 16,
                              8,   8,   8,   4,   4,  4,  4,  4,  4,  4,  4,  4,  4};
    for (int32_t u = 0; u < 27; ++u) {
        EXPECT_STREQ(ds_time_unit_component(u), components[u]) << u;
        EXPECT_EQ(ds_time_unit_calendar_flag(u), flags[u]) << u;
        EXPECT_EQ(ds_time_units[u].unit, u);
    }
    EXPECT_EQ(ds_time_unit_calendar_flag(27), 0u);
    EXPECT_EQ(ds_time_unit_span(15, 4), 12);
    EXPECT_EQ(ds_time_unit_span(23, 3), 300);
    EXPECT_EQ(ds_time_units[15].seconds, 7776000);
    EXPECT_EQ(ds_time_units[26].seconds, 31536000000);
}

TEST(TimeUnits, GregorianValidity)
{
    const struct {
        int64_t y, m, d;
        bool valid;
    } cases[] = {{2000, 2, 29, true},  {2024, 2, 29, true},  {1900, 2, 29, false}, {2023, 4, 31, false},
                 {2023, 12, 31, true}, {0, 1, 1, false},     {10001, 1, 1, false}, {10000, 12, 31, true},
                 {2023, 13, 1, false}, {2023, 1, 0, false}};
    for (const auto &c : cases)
        EXPECT_EQ(ds_is_valid_gregorian_date(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
}

TEST(TimeUnits, UnitsShownByFormats)
{
    const struct {
        const char *format;
        int convention;
        int32_t coarsest, finest;
        bool has_fields;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", 2, 17, 0, true},
        {"MMM y", 2, 17, 14, true},
        {"h:mm a", 2, 11, 4, true},
        {"QQQ y", 2, 17, 15, true},
        {"yyyy-mm-dd", 0, 17, 12, true},
        {"[h]:mm", 0, 8, 4, true},
        {"%tdDD/NN/CCYY", 1, 17, 12, true},
        {"%tq", 1, 17, 15, true},
        {"%th", 1, 17, 16, true},
        {"0.00", 0, -1, -1, false},
        {"'quoted", 2, -1, -1, false},
        {"'text only'", 2, -1, -1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ds_coarsest_time_unit_in_format(c.format, c.convention), c.coarsest) << c.format;
        EXPECT_EQ(ds_finest_time_unit_in_format(c.format, c.convention), c.finest) << c.format;
        EXPECT_EQ(ds_format_has_time_fields(c.format, c.convention), c.has_fields) << c.format;
    }
    EXPECT_EQ(ds_coarsest_time_unit_in_format(nullptr, 2), -1);
}

TEST(TimeUnits, Labels)
{
    const DSCalendar calendar;
    const double t = gmt(2024, 2, 29, 13, 5, 9);
    const struct {
        double interval;
        const char *iso;
        const char *time_of_day;
    } cases[] = {
        {31536000, "2024", "13:00"},
        {7776000, "2024-Q1", "13:00"},
        {2419200, "2024-02", "13:00"},
        {604800, "2024-W09", "13:00"},
        {86400, "2024-02-29", "13:00"},
        {3600, "2024-02-29T13:00", "13:00"},
        {60, "2024-02-29T13:05", "13:05"},
        {1, "2024-02-29T13:05:09", "13:05:09"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ds_iso_time_label(&calendar, t, c.interval), c.iso) << c.interval;
        EXPECT_EQ(ds_time_of_day_label(&calendar, t, c.interval), c.time_of_day) << c.interval;
    }
    EXPECT_EQ(ds_timestamp_label(&calendar, t), "2024-02-29 13-05-09");
}

} // namespace
