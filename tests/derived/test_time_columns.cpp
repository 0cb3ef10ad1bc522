// Time components, time-of-day, time differences and elapsed times against
// Python's datetime.
#include <gtest/gtest.h>

#include "DSTimeComponentColumns.h"
#include "derived_fixture.h"
#include "reference_file.h"

namespace {

struct TimeWorld : DerivedWorld {
    std::map<std::string, std::vector<double>> reference = read_reference("time_reference.txt");
    DSDataTable *t = table(8);
    DSTimeDataColumn *when = time(t, reference.at("seconds"), 1, "when");

    template <class T>
    T *component(const std::string &entity, bool fraction = false)
    {
        T *c = derived<T>(t, entity, {when});
        c->setInclude_fraction(fraction);
        return c;
    }
};

} // namespace

TEST(TimeComponents, EveryComponentMatchesPython)
{
    TimeWorld world;
    ASSERT_FALSE(world.reference.empty());
    const std::vector<std::pair<std::string, DSColumn *>> cases = {
        {"year", world.component<DSComputeGregorianYearColumn>("DSComputeGregorianYearColumn")},
        {"isoyear", world.component<DSComputeISOWeekNumberingYearColumn>("DSComputeISOWeekNumberingYearColumn")},
        {"quarter", world.component<DSComputeQuarterOfYearColumn>("DSComputeQuarterOfYearColumn")},
        {"month", world.component<DSComputeMonthOfYearColumn>("DSComputeMonthOfYearColumn")},
        {"week", world.component<DSComputeWeekOfYearColumn>("DSComputeWeekOfYearColumn")},
        {"doy", world.component<DSComputeDayOfYearColumn>("DSComputeDayOfYearColumn")},
        {"day", world.component<DSComputeDayOfMonthColumn>("DSComputeDayOfMonthColumn")},
        {"dow", world.component<DSComputeDayOfWeekColumn>("DSComputeDayOfWeekColumn")},
        {"hour", world.component<DSComputeHourOfDayColumn>("DSComputeHourOfDayColumn")},
        {"hour_fraction", world.component<DSComputeHourOfDayColumn>("DSComputeHourOfDayColumn", true)},
        {"weekhour", world.component<DSComputeHourOfWeekColumn>("DSComputeHourOfWeekColumn")},
        {"minute", world.component<DSComputeMinuteOfHourColumn>("DSComputeMinuteOfHourColumn")},
        {"minute_fraction", world.component<DSComputeMinuteOfHourColumn>("DSComputeMinuteOfHourColumn", true)},
        {"dayminute", world.component<DSComputeMinuteOfDayColumn>("DSComputeMinuteOfDayColumn")},
        {"second", world.component<DSComputeSecondOfMinuteColumn>("DSComputeSecondOfMinuteColumn")},
        {"daysecond", world.component<DSComputeSecondOfDayColumn>("DSComputeSecondOfDayColumn")},
    };
    for (const auto &[name, column] : cases) {
        SCOPED_TRACE(name);
        const std::vector<double> got = values_of(column);
        const std::vector<double> &expected = world.reference.at(name);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(same_number(got[i], expected[i], 1e-12)) << "record " << i << ": " << got[i];
        EXPECT_TRUE(missing_of(column).empty());
    }
    EXPECT_EQ(cases[0].second->name(), "year(when)");
    EXPECT_EQ(cases[13].second->name(), "dayminute(when)");
    EXPECT_TRUE(cases[2].second->treat_as_categories());
}

TEST(TimeComponents, CoarseInputsAreMissing)
{
    DerivedWorld world;
    DSDataTable *t = world.table(3);
    // A date column, a column at 30-minute resolution and a year-only date
    // of a leap year (366 days).
    auto *dates = world.time(t, {0, 86400, NA}, 86400, "dates");
    auto *halves = world.time(t, {1800, 3600, 5400}, 1800, "halves");
    auto *years = world.time(t, {ds_test_time(2024, 1, 1), ds_test_time(2024, 1, 1), ds_test_time(2024, 1, 1)},
                             366 * 86400.0, "years");
    struct Case {
        const char *entity;
        DSColumn *input;
        std::vector<int64_t> missing;
    };
    const std::vector<Case> cases = {
        {"DSComputeDayOfMonthColumn", dates, {2}},
        {"DSComputeHourOfDayColumn", dates, {0, 1, 2}},
        {"DSComputeMinuteOfHourColumn", halves, {}},
        {"DSComputeMinuteOfDayColumn", halves, {0, 1, 2}},
        {"DSComputeHourOfDayColumn", halves, {}},
        {"DSComputeGregorianYearColumn", years, {}},
        {"DSComputeMonthOfYearColumn", years, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entity);
        auto *column = world.derived<DSComputeTimeComponentColumn>(t, c.entity, {c.input});
        EXPECT_EQ(missing_of(column), c.missing);
    }
    auto *year = world.derived<DSComputeGregorianYearColumn>(t, "DSComputeGregorianYearColumn", {years});
    EXPECT_EQ(values_of(year)[0], 2024);

    // Time of day: clock time, a date alone missing.
    auto *clock = world.derived<DSTimeOfDayColumn>(t, "DSTimeOfDayColumn", {halves});
    const double *v = nullptr, *d = nullptr;
    ASSERT_EQ(clock->getTimeValues(&v, &d, 0, 3), 3);
    EXPECT_EQ(v[2], 5400);
    EXPECT_EQ(d[0], 1800);
    EXPECT_TRUE(clock->isTimeOfDay());
    auto *of_dates = world.derived<DSTimeOfDayColumn>(t, "DSTimeOfDayColumn", {dates});
    EXPECT_EQ(missing_of(of_dates), (std::vector<int64_t>{0, 1, 2}));
}

TEST(TimeDifferences, WholeStepsMatchPython)
{
    TimeWorld world;
    DSTimeDataColumn *end = world.time(world.t, world.reference.at("end"), 1, "end");
    struct Case {
        const char *name;
        int64_t unit, count;
        bool backwards;
    };
    const std::vector<Case> cases = {
        {"diff_years", 0, 1, false},   {"diff_months", 1, 1, false},  {"diff_quarters", 1, 3, false},
        {"diff_days", 2, 1, false},    {"diff_weeks", 2, 7, false},   {"diff_hours", 3, 1, false},
        {"diff_minutes", 4, 1, false}, {"diff_seconds", 5, 1, false}, {"back_months", 1, 1, true},
        {"back_days", 2, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *difference = world.derived<DSComputeTimeDifferenceColumn>(world.t, "DSComputeTimeDifferenceColumn");
        difference->setStart_time(c.backwards ? static_cast<DSColumn *>(end) : world.when);
        difference->setEnd_time(c.backwards ? static_cast<DSColumn *>(world.when) : end);
        difference->setGregorian_unit(c.unit);
        difference->setGregorian_unit_count(c.count);
        EXPECT_EQ(values_of(difference), world.reference.at(c.name));
    }
    auto *age = world.derived<DSComputeTimeDifferenceColumn>(world.t, "DSComputeTimeDifferenceColumn");
    age->setStart_time(world.when);
    age->setGregorian_unit(0);
    EXPECT_EQ(age->name(), "years(when, TODAY)");
    // Today fixed at the reference end: the same years.
    DSComputeTimeDifferenceColumn::setNowForTesting(world.reference.at("end")[0]);
    EXPECT_EQ(values_of(age), world.reference.at("diff_years"));
    DSComputeTimeDifferenceColumn::setNowForTesting(std::nan(""));
    auto *none = world.derived<DSComputeTimeDifferenceColumn>(world.t, "DSComputeTimeDifferenceColumn");
    EXPECT_EQ(values_of(none), std::vector<double>(8, 0.0));
}

TEST(TimeDifferences, ElapsedSecondsSinceAnEpoch)
{
    DerivedWorld world;
    DSDataTable *t = world.table(3);
    auto *seconds = world.numeric(t, {0, 1.9, NA}, "unix");
    auto *stamp = world.derived<DSTimeElapsedColumn>(t, "DSTimeElapsedColumn", {seconds});
    stamp->setEpoch_date(ds_test_time(1970, 1, 1));
    const double *v = nullptr, *d = nullptr;
    ASSERT_EQ(stamp->getTimeValues(&v, &d, 0, 3), 3);
    EXPECT_EQ(v[0], ds_test_time(1970, 1, 1));
    EXPECT_EQ(v[1], ds_test_time(1970, 1, 1) + 1);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(missing_of(stamp), (std::vector<int64_t>{2}));
    EXPECT_EQ(stamp->name(), "timestamp(unix)");
}
