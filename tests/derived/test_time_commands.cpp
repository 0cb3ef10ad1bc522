// The component menus' and time sheets' commands without a window: which
// items a resolution allows, where the columns go, and the unit items of
// the difference sheet.
#include "derived_fixture.h"

#include "DSTimeColumnCommands.h"
#include "DSTimeComponentColumns.h"

#include <gtest/gtest.h>

namespace tc = ds_time_column_commands;

namespace {

constexpr double kDay = 86400;

} // namespace

TEST(TimeColumnCommands, ComponentItemsFollowTheResolution)
{
    DerivedWorld w;
    DSDataTable *t = w.table(3);
    DSColumn *days = w.time(t, {0, kDay, 2 * kDay}, kDay, "days");
    // Month starts of 2001: January, February, March.
    DSColumn *months = w.time(t, {0, 31 * kDay, 59 * kDay}, 31 * kDay, "months");
    DSColumn *clock = w.time(t, {3600, 7200, 10800}, 3600, "clock", true);
    DSColumn *number = w.numeric(t, {1, 2, 3}, "n");
    struct Case {
        const char *what;
        std::vector<DSColumn *> columns;
        std::vector<int> date; // tags 0..7
        std::vector<int> time; // tags 1..7
    };
    const Case cases[] = {
        {"daily", {days}, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}},
        {"monthly", {months}, {1, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {"hourly clock", {clock}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}},
        {"with a number", {days, number}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {"none chosen", {}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        for (int tag = 0; tag < 8; ++tag)
            EXPECT_EQ(tc::dateComponentEnabled(tag, c.columns), c.date[size_t(tag)] != 0) << c.what << " date " << tag;
        for (int tag = 1; tag < 8; ++tag) {
            EXPECT_EQ(tc::timeComponentEnabled(tag, c.columns), c.time[size_t(tag - 1)] != 0) << c.what << " time " << tag;
            EXPECT_EQ(tc::timeComponentEnabled(-tag, c.columns), c.time[size_t(tag - 1)] != 0) << c.what;
        }
    }
}

TEST(TimeColumnCommands, ComponentsGoAfterEachInput)
{
    DerivedWorld w;
    DSDataTable *t = w.table(2);
    DSColumn *a = w.time(t, {0, 40 * kDay}, kDay, "a");
    DSColumn *b = w.time(t, {kDay, 90 * kDay}, kDay, "b");
    const auto made = tc::dateComponents({a, b}, 3); // month
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->index(), a->index() + 1);
    EXPECT_EQ(made[1]->index(), b->index() + 1);
    EXPECT_EQ(values_of(made[0]), (std::vector<double>{1, 2}));
    EXPECT_EQ(values_of(made[1]), (std::vector<double>{1, 4}));
    const auto hours = tc::timeComponents({a}, -1);
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_TRUE(dynamic_cast<DSComputeTimeComponentColumn *>(hours[0])->include_fraction());
    EXPECT_TRUE(tc::dateComponents({a}, 99).empty());
}

TEST(TimeColumnCommands, DifferenceUnitsRoundTrip)
{
    DerivedWorld w;
    DSDataTable *t = w.table(2);
    DSColumn *start = w.time(t, {0, 0}, kDay, "start");
    DSColumn *end = w.time(t, {14 * kDay, 21 * kDay}, kDay, "end");
    for (int64_t tag : {-1, 0, 4, 8, 12, 13, 14, 15, 17}) {
        DSColumn *made = tc::timeDifference(t, nullptr, start, end, tag);
        ASSERT_TRUE(made) << tag;
        EXPECT_EQ(tc::tagForDifferenceColumn(made), tag) << tag;
        EXPECT_EQ(made->index(), end->index() + 1);
    }
    DSColumn *weeks = tc::timeDifference(t, nullptr, start, end, 13);
    EXPECT_EQ(values_of(weeks), (std::vector<double>{2, 3}));
    // Changing a duration column to hours keeps its duration format.
    DSColumn *duration = tc::timeDifference(t, nullptr, start, end, -1);
    EXPECT_EQ(tc::timeDifference(t, duration, start, end, 8), duration);
    EXPECT_EQ(tc::tagForDifferenceColumn(duration), 8);
    EXPECT_TRUE(dynamic_cast<DSNumericColumn *>(duration)->isDuration());
}

TEST(TimeColumnCommands, ElapsedSecondsSinceAnEpoch)
{
    DerivedWorld w;
    DSDataTable *t = w.table(2);
    DSColumn *seconds = w.numeric(t, {0, 3600}, "s");
    DSColumn *made = tc::timeElapsed(t, nullptr, seconds, 86400);
    ASSERT_TRUE(made);
    auto *time = dynamic_cast<DSTimeColumn *>(made);
    ASSERT_TRUE(time);
    const double *v = nullptr, *iv = nullptr;
    ASSERT_EQ(time->getTimeValues(&v, &iv, 0, 2), 2);
    EXPECT_EQ(v[0], 86400);
    EXPECT_EQ(v[1], 86400 + 3600);
    EXPECT_EQ(tc::timeElapsed(t, nullptr, nullptr, 0), nullptr);
}
