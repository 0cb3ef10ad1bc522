// The time column: units and format strings, texts of periods, calendar
// fields and weekdays, missing-value rules, statistics (weighted quartiles
// and MAD against R, time_stats_reference.R), group numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DSCompoundPredicate.h"
#include "DSDateFormatterICU.h"
#include "DSLocale.h"
#include "DSNumericDataColumn.h"
#include "DSPredicate.h"
#include "time_fixture.h"

namespace {

const double NaN = std::nan("");
const std::string kThin = "\u202f"; // ICU puts a narrow no-break space before AM and PM

std::map<std::string, std::vector<double>> r_reference()
{
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/time_stats_reference.txt");
    std::map<std::string, std::vector<double>> values;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        double v;
        while (fields >> v)
            values[name].push_back(v);
    }
    return values;
}

class TimeColumnTest : public ::testing::Test {
protected:
    void SetUp() override { DSLocale::setCurrentLocaleIdentifier("en_US"); }
    void TearDown() override { DSLocale::setCurrentLocaleIdentifier(""); }
};

std::vector<int64_t> missing_records(DSTimeColumn *column, int64_t records)
{
    const uint8_t *mask = nullptr;
    const int64_t length = column->getMissingMask(&mask);
    std::vector<int64_t> out;
    for (int64_t i = 0; i < records; ++i)
        if (mask && (i >> 3) < length && (mask[i >> 3] & (1 << (i & 7))))
            out.push_back(i);
    return out;
}

DSValue rules(std::vector<std::pair<DSComparisonPredicate::OperatorType, double>> tests)
{
    std::vector<DSPredicateRef> subpredicates;
    for (const auto &[op, date] : tests)
        subpredicates.push_back(DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(DSPredicateValue("value")),
            DSExpression::expressionForConstantValue(DSPredicateValue::date(date)),
            DSComparisonPredicate::Modifier::Direct, op));
    return DSValue::predicate(DSCompoundPredicate::orPredicateWithSubpredicates(std::move(subpredicates))->storedString());
}

TEST_F(TimeColumnTest, UnitsAndFormatStrings)
{
    TimeWorld world;
    DSTimeDataColumn *dates = world.time({gmt(2019, 1, 1), gmt(2019, 3, 5), NaN}, 86400, "d");
    EXPECT_FALSE(dates->isTimeOfDay());
    EXPECT_EQ(dates->minimumTimeUnit(), 12);
    EXPECT_FALSE(dates->hasTimeOfDay());
    EXPECT_EQ(dates->SASFormatString(), "DATE");
    EXPECT_EQ(dates->UTS35FormatString(), "M/d/y");
    EXPECT_EQ(dates->StataFormatString(), "%tdnn/dd/CCYY");
    EXPECT_EQ(dates->ExcelFormatString(), "m/d/yyyy");
    EXPECT_EQ(dates->SPSSFormatString(), "DATE11");

    DSTimeDataColumn *months = world.time({gmt(2019, 1, 1), gmt(2019, 2, 1)}, {2678400, 2419200}, "m");
    EXPECT_EQ(months->minimumTimeUnit(), 14);
    EXPECT_EQ(months->maximumTimeUnit(), 14);
    EXPECT_EQ(months->StataFormatString(), "%tm");

    DSTimeDataColumn *stamps = world.time({gmt(2019, 1, 1, 10, 30, 15)}, 1, "s");
    EXPECT_TRUE(stamps->hasTimeOfDay());
    EXPECT_EQ(stamps->SASFormatString(), "DATETIME");
    EXPECT_EQ(stamps->SPSSFormatString(), "DATETIME22");
    EXPECT_EQ(stamps->UTS35FormatString(), "M/d/y, h:mm:ss" + kThin + "a");
    EXPECT_EQ(stamps->StataFormatString(), "%tcnn/dd/CCYY,_hh:MM:SS_AM");

    DSTimeDataColumn *times = world.time({37800}, 60, "tod");
    times->setFixed_time_unit(17);
    times->setRelative_time_unit(1);
    EXPECT_EQ(times->fixed_time_unit(), 8);
    EXPECT_TRUE(times->isTimeOfDay());
    EXPECT_TRUE(times->hasTimeOfDay());
    EXPECT_EQ(times->SASFormatString(), "TOD");
    EXPECT_EQ(times->SPSSFormatString(), "TIME8");
    EXPECT_EQ(times->formatterForTimeUnit(17), times->timeOfDayFormatter());
    EXPECT_EQ(times->formatterForInterval(31536000), times->timeOfDayFormatter());
    DSTimeDataColumn *other = world.time({0}, 1, "o");
    other->setFixed_time_unit(11);
    other->setRelative_time_unit(1);
    EXPECT_EQ(other->fixed_time_unit(), 11);

    EXPECT_EQ(dates->formatterForInterval(3600), dates->dateAndTimeFormatter());
    EXPECT_EQ(dates->formatterForInterval(31622400), dates->yearFormatter());
    EXPECT_EQ(dates->formatterForInterval(86400), dates->dateFormatter());
    EXPECT_EQ(dates->formatterForTimeUnit(11), dates->dateAndTimeFormatter());
    EXPECT_EQ(dates->formatterForTimeUnit(17), dates->yearFormatter());
    EXPECT_EQ(dates->formatterForTimeUnit(14), dates->dateFormatter());
    // One formatter per template.
    EXPECT_EQ(dates->formatterForTemplate("yMMMd"), dates->formatterForTemplate("yMMMd"));
    EXPECT_EQ(dates->formatterForTemplate("yMMMd")->stringFromDate(gmt(2019, 3, 5)), "Mar 5, 2019");
}

TEST_F(TimeColumnTest, SettingFormatStrings)
{
    TimeWorld world;
    DSTimeDataColumn *column = world.time({0}, 1);
    DSManagedObject *date = column->date_formatter();
    DSManagedObject *time = column->time_of_day_formatter();
    const struct {
        const char *spss;
        const char *date_style_after;
        int64_t date_style;
        bool show_seconds;
    } cases[] = {
        {"DATETIME22", "DATE11", 2, true},
        {"YMDHMS16", "DATE11", 2, false},
        {"DATETIME17", "DATE11", 2, false},
    };
    for (const auto &c : cases) {
        date->setInt64ForKey("date_style", 100);
        column->setSPSSFormatString(c.spss);
        EXPECT_EQ(date->int64ForKey("date_style"), c.date_style) << c.spss;
        EXPECT_EQ(time->boolForKey("show_seconds"), c.show_seconds) << c.spss;
    }
    // A time format reaches the time-of-day format only.
    date->setInt64ForKey("date_style", 100);
    column->setSPSSFormatString("TIME8");
    EXPECT_EQ(date->int64ForKey("date_style"), 100);
    EXPECT_TRUE(time->boolForKey("show_seconds"));
    column->setSPSSFormatString("ADATE10");
    EXPECT_EQ(date->int64ForKey("date_style"), 100);
    EXPECT_TRUE(date->boolForKey("zero_pad_date"));

    // Excel, Stata and UTS #35 strings go to both formats.
    column->setExcelFormatString("d-mmm-yy");
    EXPECT_EQ(date->int64ForKey("date_style"), 2);
    EXPECT_FALSE(time->boolForKey("show_seconds"));
    column->setStataFormatString("%tcDD/NN/YY_HH:MM:SS");
    EXPECT_EQ(date->int64ForKey("date_style"), 1);
    EXPECT_TRUE(time->boolForKey("show_seconds"));
    column->setUTS35FormatString("MMMM d, y");
    EXPECT_EQ(date->int64ForKey("date_style"), 3);
    EXPECT_FALSE(time->boolForKey("show_seconds"));
    // Unreadable strings change nothing.
    column->setUTS35FormatString("'open");
    EXPECT_EQ(date->int64ForKey("date_style"), 3);
}

TEST_F(TimeColumnTest, TextsOfPeriods)
{
    TimeWorld world;
    DSTimeDataColumn *column = world.time({0}, 1);
    const struct {
        double start, end;
        std::optional<std::string> text;
    } cases[] = {
        {gmt(2010, 1, 1), gmt(2020, 1, 1), "2010s"},
        {gmt(1900, 1, 1), gmt(2000, 1, 1), "1900s"},
        {gmt(2019, 1, 1), gmt(2021, 1, 1), "2019 – 2020"},
        {gmt(2000, 1, 1), gmt(2025, 1, 1), "2000 – 2024"},
        {gmt(2024, 1, 1), gmt(2025, 1, 1), "2024"},
        {gmt(2019, 1, 1), gmt(2019, 4, 1), "Jan – Mar 2019"},
        {gmt(2019, 7, 1), gmt(2020, 1, 1), "Jul – Dec 2019"},
        {gmt(2024, 2, 1), gmt(2024, 3, 1), "February 2024"},
        {gmt(2019, 1, 7), gmt(2019, 1, 14), "1/7 – 1/13/2019"},
        {gmt(2018, 12, 31), gmt(2019, 1, 7), "12/31/2018 – 1/6/2019"},
        {gmt(2024, 2, 29), gmt(2024, 3, 1), "2/29/2024"},
        {gmt(2019, 1, 1), gmt(2019, 1, 4), std::nullopt},
        {gmt(2019, 1, 5, 9), gmt(2019, 1, 5, 11), "1/5/2019 09:00 – 10:59" + kThin + "AM"},
        {gmt(2019, 1, 5, 11), gmt(2019, 1, 5, 13), "1/5/2019 11:00" + kThin + "AM – 12:59" + kThin + "PM"},
        {gmt(2019, 1, 5, 12), gmt(2019, 1, 6), "1/5/2019 12:00 – 11:59" + kThin + "PM"},
        {gmt(2019, 1, 5, 9), gmt(2019, 1, 5, 10), "1/5/2019, 9:00:00" + kThin + "AM"},
        {gmt(2019, 1, 5, 9, 15), gmt(2019, 1, 5, 9, 30), "1/5/2019 09:15 – 9:29" + kThin + "AM"},
        {gmt(2019, 1, 5, 9, 15, 30), gmt(2019, 1, 5, 9, 16), "1/5/2019 09:15:30 – 9:15:59" + kThin + "AM"},
        {gmt(2019, 1, 5, 9, 15), gmt(2019, 1, 5, 9, 15, 1), "1/5/2019, 9:15:00" + kThin + "AM"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(column->stringFromTime(c.start, c.end), c.text) << c.start;

    // "J" is the locale's hour without its day period: two digits in en_US.
    DSTimeDataColumn *times = world.time({0}, 60, "tod");
    times->setRelative_time_unit(1);
    EXPECT_EQ(times->stringFromTime(9 * 3600, 11 * 3600), "09:00 – 10:59" + kThin + "AM");
    EXPECT_EQ(times->stringFromTime(9 * 3600, 9 * 3600 + 60), "9:00" + kThin + "AM");

    const DSDate date = column->dateForTimeValue(5, 60);
    EXPECT_FALSE(date.isTimeOfDay());
    EXPECT_TRUE(times->dateForTimeValue(5, 60).isTimeOfDay());
    EXPECT_EQ(column->doubleValueAtIndex(0, -10), 10);
    EXPECT_TRUE(std::isnan(column->doubleValueAtIndex(5, 0)));
}

TEST_F(TimeColumnTest, CalendarFieldsAndWeekdays)
{
    TimeWorld world;
    const std::vector<double> values = {gmt(2024, 2, 29, 23, 59, 59.75), NaN, gmt(1582, 10, 10, 12, 30, 1),
                                        gmt(2001, 1, 1), -1, 6 * 86400 + 3600};
    DSTimeDataColumn *column = world.time(values, 1);
    const ds_gregorian_date_s *dates = nullptr;
    ASSERT_EQ(column->getGregorianDates(&dates), 6);
    const int expected[6][6] = {{2024, 2, 29, 23, 59, 59}, {0, 0, 0, 0, 0, 0},    {1582, 10, 10, 12, 30, 1},
                                {2001, 1, 1, 0, 0, 0},     {2000, 12, 31, 23, 59, 59}, {2001, 1, 7, 1, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        const int got[6] = {dates[i].year, dates[i].month, dates[i].day, dates[i].hour, dates[i].minute,
                            dates[i].second};
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(got[f], expected[i][f]) << "record " << i << " field " << f;
    }
    // A range starts at its first record.
    ASSERT_EQ(column->getGregorianDates(&dates, 2, 2), 2);
    EXPECT_EQ(dates[0].year, 1582);
    EXPECT_EQ(column->getGregorianDates(&dates, 6, 1), 0);

    const uint8_t *days = nullptr;
    ASSERT_EQ(column->getDaysOfWeek(&days), 6);
    EXPECT_EQ(days[0], 4); // Thursday
    EXPECT_EQ(days[2], 7); // 10 October 1582 (proleptic) was a Sunday
    EXPECT_EQ(days[3], 1);
    EXPECT_EQ(days[4], 7);
    EXPECT_EQ(days[5], 7);
}

TEST_F(TimeColumnTest, MissingValueRules)
{
    using Op = DSComparisonPredicate::OperatorType;
    // The rules are read in GMT, as the values are stored, whatever the
    // user's zone.
    setenv("TZ", "Pacific/Auckland", 1);
    TimeWorld world;
    const std::vector<double> values = {gmt(2020, 3, 4), gmt(2020, 3, 5), gmt(2020, 3, 5, 23), gmt(2020, 3, 6), NaN};
    const struct {
        const char *name;
        std::vector<std::pair<Op, double>> tests;
        bool apply;
        std::vector<int64_t> missing;
    } cases[] = {
        {"not applied", {{Op::LessThan, gmt(2020, 3, 5, 20)}}, false, {4}},
        {"less than the day", {{Op::LessThan, gmt(2020, 3, 5, 20)}}, true, {0, 4}},
        {"at most", {{Op::LessThanOrEqualTo, gmt(2020, 3, 5, 1)}}, true, {0, 1, 4}},
        {"greater than", {{Op::GreaterThan, gmt(2020, 3, 5)}}, true, {2, 3, 4}},
        {"at least", {{Op::GreaterThanOrEqualTo, gmt(2020, 3, 6)}}, true, {3, 4}},
        {"not equal marks NaN", {{Op::NotEqualTo, gmt(2020, 3, 5, 12)}}, true, {0, 2, 3, 4}},
        {"equal", {{Op::EqualTo, gmt(2020, 3, 6, 8)}}, true, {3, 4}},
        {"several equal",
         {{Op::EqualTo, gmt(2020, 3, 6)}, {Op::EqualTo, gmt(2020, 3, 4)}, {Op::EqualTo, gmt(2019, 1, 1)},
          {Op::EqualTo, gmt(2018, 1, 1)}},
         true,
         {0, 3, 4}},
        {"each rule marks on its own", {{Op::LessThan, gmt(2020, 3, 5)}, {Op::GreaterThan, gmt(2020, 3, 5)}},
         true, {0, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        DSTimeDataColumn *column = world.time(values, 86400);
        column->setMissing_values_predicate(rules(c.tests));
        column->setApply_missing_values_predicate(c.apply);
        EXPECT_EQ(missing_records(column, 5), c.missing) << c.name;
    }
    unsetenv("TZ");

    // Without rules and without NaN there is no mask at all.
    DSTimeDataColumn *full = world.time({1, 2, 3}, 1);
    const uint8_t *mask = reinterpret_cast<const uint8_t *>(1);
    EXPECT_EQ(full->getMissingMask(&mask), 0);
    EXPECT_EQ(mask, nullptr);

    // Time-of-day rules compare the time of day to the minute.
    DSTimeDataColumn *times = world.time({8 * 3600, 9 * 3600 + 1800, 10 * 3600}, 60, "tod");
    times->setRelative_time_unit(1);
    times->setMissing_values_predicate(rules({{Op::LessThan, gmt(2020, 3, 5, 9, 30)}}));
    times->setApply_missing_values_predicate(true);
    EXPECT_EQ(missing_records(times, 3), (std::vector<int64_t>{0}));
}

TEST_F(TimeColumnTest, Statistics)
{
    TimeWorld world;
    // No values: every float NaN, counts 0, even with every option.
    DSTimeDataColumn *empty = world.time({}, 1, "e");
    const ds_time_stats_s none = empty->calculateStatsForMask(nullptr, 0, 255);
    EXPECT_TRUE(std::isnan(none.min_start) && std::isnan(none.max_end) && std::isnan(none.med_start) &&
                std::isnan(none.mad) && std::isnan(none.min_interval) && std::isnan(none.total_interval));
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.missing_count, 0);

    world.setRecords(4);
    DSTimeDataColumn *day = world.time({gmt(2019, 6, 1, 10), gmt(2019, 6, 1, 14, 30), NaN, gmt(2018, 1, 1)},
                                       {60, 60, 0, 86400}, "d");
    ds_time_stats_s s = day->calculateStatsForMask(nullptr, 0, 1);
    EXPECT_EQ(s.min_start, gmt(2018, 1, 1));
    EXPECT_EQ(s.max_start, gmt(2019, 6, 1, 14, 30));
    EXPECT_EQ(s.max_end, gmt(2019, 6, 1, 14, 31));
    EXPECT_EQ(s.total_interval, gmt(2019, 6, 1, 14, 31) - gmt(2018, 1, 1));
    EXPECT_EQ(s.min_start_time_of_day, 36000);
    EXPECT_EQ(s.max_start_time_of_day, 52200);
    EXPECT_EQ(s.min_start_time_of_day_hour, 10);
    EXPECT_EQ(s.max_start_time_of_day_hour, 14);
    EXPECT_EQ(s.min_interval, 60);
    EXPECT_EQ(s.max_interval, 86400);
    EXPECT_EQ(s.min_start_year, 2018);
    EXPECT_EQ(s.max_start_year, 2019);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.missing_count, 1);
    EXPECT_TRUE(std::isnan(s.med_start)); // option 1 has no quartiles

    // A row mask keeps records 1 and 2; the missing one counts as missing.
    const std::vector<uint8_t> mask = time_mask(4, {1, 2});
    s = day->calculateStatsForMask(mask.data(), 1, 1);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.missing_count, 1);
    EXPECT_EQ(s.min_start, gmt(2019, 6, 1, 14, 30));
    s = day->calculateStatsForMask(mask.data(), 0, 1);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.missing_count, 0);

    // Dates only: no times of day.
    DSTimeDataColumn *dates = world.time({gmt(2019, 6, 1, 10), gmt(2019, 6, 2)}, 86400, "dates");
    EXPECT_TRUE(std::isnan(dates->calculateStatsForMask(nullptr, 0, 1).min_start_time_of_day));

    world.setRecords(4);
    DSTimeDataColumn *seconds = world.time({1, 2, 3, 4}, 1, "s");
    EXPECT_EQ(seconds->calculateStatsForMask(nullptr, 0, 255).med_start, 2.5);
}

TEST_F(TimeColumnTest, WeightedQuartilesAgainstR)
{
    const auto r = r_reference();
    TimeWorld world;
    DSTimeDataColumn *column = world.time({600, 100, 300, 900, 200}, 1, "t");
    DSNumericDataColumn *weights = world.numeric({1, 3, 2, 1, 3}, "w");
    world.table->setApply_frequency_weights(true);
    world.table->setFrequency_weights_column(weights);
    const ds_time_stats_s s = column->calculateStatsForMask(nullptr, 0, 255);
    EXPECT_EQ(s.count, 10);
    EXPECT_EQ(s.q1_start, r.at("quartiles")[0]);
    EXPECT_EQ(s.med_start, r.at("median")[0]);
    EXPECT_EQ(s.q3_start, r.at("quartiles")[1]);
    EXPECT_EQ(s.mad, r.at("mad")[0]);
}

TEST_F(TimeColumnTest, GroupNumbers)
{
    TimeWorld world;
    DSTimeDataColumn *column =
        world.time({gmt(2019, 1, 31), gmt(2019, 12, 1, 5), NaN, gmt(2021, 6, 7, 23), gmt(2020, 2, 29)},
                   {86400, 60, 0, 60, 86400}, "t");
    const ds_time_stats_s stats = column->calculateStatsForMask(nullptr, 0, 1);
    const int32_t *groups = nullptr;
    int64_t bins = 0;

    ASSERT_EQ(column->getMonthIndexedValues(&groups, &bins), 5);
    EXPECT_EQ(bins, 13);
    EXPECT_EQ(std::vector<int32_t>(groups, groups + 5), (std::vector<int32_t>{0, 11, 12, 5, 1}));

    ASSERT_EQ(column->getYearIndexedValues(&groups, &bins, stats), 5);
    EXPECT_EQ(bins, 4);
    EXPECT_EQ(std::vector<int32_t>(groups, groups + 5), (std::vector<int32_t>{0, 0, 3, 2, 1}));

    ASSERT_EQ(column->getDayOfWeekIndexedValues(&groups, &bins), 5);
    EXPECT_EQ(bins, 8);
    EXPECT_EQ(std::vector<int32_t>(groups, groups + 5), (std::vector<int32_t>{3, 6, 7, 0, 5}));

    // Hours 5 to 23; dates without a time take the extra group.
    ASSERT_EQ(column->getHourOfDayIndexedValues(&groups, &bins, stats), 5);
    EXPECT_EQ(bins, 20);
    EXPECT_EQ(std::vector<int32_t>(groups, groups + 5), (std::vector<int32_t>{19, 0, 19, 18, 19}));

    ds_time_stats_s no_values = ds_fresh_time_stats();
    EXPECT_EQ(column->getYearIndexedValues(&groups, &bins, no_values), 0);
    EXPECT_EQ(groups, nullptr);
    EXPECT_EQ(bins, 0);

    // Without missing records the month groups are exactly 12.
    DSTimeDataColumn *full = world.time({gmt(2019, 1, 31), gmt(2019, 1, 1), gmt(2019, 3, 1), 0, 0}, 86400, "f");
    ASSERT_EQ(full->getMonthIndexedValues(&groups, &bins), 5);
    EXPECT_EQ(bins, 12);

    // Sorted values of the records that are not missing.
    const double *sorted = nullptr;
    const int64_t *index = nullptr;
    ASSERT_EQ(column->getSortedValues(&sorted, &index), 4);
    EXPECT_EQ(std::vector<double>(sorted, sorted + 4),
              (std::vector<double>{gmt(2019, 1, 31), gmt(2019, 12, 1, 5), gmt(2020, 2, 29), gmt(2021, 6, 7, 23)}));
    EXPECT_EQ(std::vector<int64_t>(index, index + 4), (std::vector<int64_t>{0, 1, 4, 3}));
}

} // namespace
