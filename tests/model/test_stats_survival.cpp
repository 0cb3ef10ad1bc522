// Censoring conditions, Nelson-Aalen functions and the log-rank tests.
// Reference values: reference/stats_reference.R (survival::survdiff and
// survival::survfit), printed in reference/stats_reference.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "stats_fixture.h"

namespace {

const std::vector<double> kTime = {5, 8, 8, 12, 3, 15, 20, 7, 9, 9, 14, 2, 6, 11, 18, 25, 4, 10, 13, 30};
const std::vector<double> kStatus = {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0};
const std::vector<double> kGroup = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};

// status == 0 marks a censored time.
void censor_where_zero(DSColumn *time, const std::string &status)
{
    time->setTreat_as_survival_times(true);
    time->setApply_right_censoring(true);
    DSColumnSurvival::setRight_censoring_predicate(
        time, DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
                  DSExpression::expressionForConstantValue(status), DSExpression::expressionForConstantValue(0.0),
                  DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo)}));
}

TEST(StatsSurvival, LogRankAcrossACovariateEqualsSurvdiff)
{
    StatsWorld world;
    StatsTable *t = world.table(20);
    auto *time = world.numeric(t, kTime, "time");
    world.numeric(t, kStatus, "status");
    auto *group = world.numeric(t, kGroup, "group");
    censor_where_zero(time, "status");
    int64_t df = 0;
    const double chisq = DSColumnSurvival::calculateLogRank(time, group, {}, &df, nullptr, 0);
    EXPECT_NEAR(chisq, 1.6298671766175339, 1e-12);
    EXPECT_EQ(df, 2);
    EXPECT_EQ(DSColumnSurvival::numberOfCensoredObservationsForMask(time, nullptr, 0), 6);
    EXPECT_DOUBLE_EQ(DSColumnSurvival::fractionOfCensoredObservationsForMask(time, nullptr, 0), 6.0 / 20.0);

    // Choosing one category leaves two groups: it and the rest.
    const double two = DSColumnSurvival::calculateLogRank(time, group, {0}, &df, nullptr, 0);
    EXPECT_FALSE(std::isnan(two));
    EXPECT_EQ(df, 1);
    // A row mask with one group left is no test.
    std::vector<uint8_t> first_group = {0x7F, 0x00, 0x00};
    EXPECT_TRUE(std::isnan(DSColumnSurvival::calculateLogRank(time, group, {}, &df, first_group.data(), 3)));
    EXPECT_EQ(df, 0);
}

TEST(StatsSurvival, LogRankOfTwoColumnsEqualsSurvdiff)
{
    StatsWorld world;
    StatsTable *t = world.table(21);
    auto *t1 = world.numeric(t, {6, 6, 6, 7, 10, 13, 16, 22, 23, 6, 9, 10, 11, 17, 19, 20, 25, 32, 32, 34, 35}, "t1");
    world.numeric(t, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "s1");
    auto *t2 = world.numeric(t, {1, 1, 2, 2, 3, 4, 4, 5, 5, 8, 8, 8, 8, 11, 11, 12, 12, 15, 17, 22, 23}, "t2");
    censor_where_zero(t1, "s1");
    t2->setTreat_as_survival_times(true);
    int64_t df = 0;
    EXPECT_NEAR(DSColumnSurvival::calculateLogRank({t1, t2}, &df, nullptr, 0), 16.79294098921654, 1e-11);
    EXPECT_EQ(df, 1);
    // Swapping the columns changes nothing.
    EXPECT_NEAR(DSColumnSurvival::calculateLogRank({t2, t1}, &df, nullptr, 0), 16.79294098921654, 1e-11);
}

TEST(StatsSurvival, NelsonAalenEqualsSurvfit)
{
    StatsWorld world;
    StatsTable *t = world.table(7);
    auto *time = world.numeric(t, {5, 8, 8, 12, 3, 15, 20}, "time");
    world.numeric(t, {1, 1, 0, 1, 1, 0, 1}, "status");
    censor_where_zero(time, "status");
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    int64_t events = 0;
    ASSERT_EQ(DSColumnSurvival::getSurvivalFunction(time, steps, times, &events, nullptr, 0), 5);
    EXPECT_EQ(events, 5);
    // survfit's rows at the event times (15 is a censoring time only).
    const double want_times[] = {3, 5, 8, 12, 20};
    const double cumhaz[] = {0.14285714285714285, 0.30952380952380953, 0.50952380952380949, 0.84285714285714275,
                             1.8428571428571427};
    const int32_t at_risk[] = {7, 6, 5, 3, 1};
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(times[k], want_times[k]);
        EXPECT_NEAR(steps[k].hazard, cumhaz[k], 1e-14);
        EXPECT_NEAR(steps[k].survival, std::exp(-cumhaz[k]), 1e-14);
        EXPECT_EQ(steps[k].at_risk, at_risk[k]);
        EXPECT_EQ(steps[k].events, 1);
    }
}

TEST(StatsSurvival, GridEndsWithACensoredLargestTime)
{
    StatsWorld world;
    StatsTable *t = world.table(4);
    auto *time = world.numeric(t, {1, 2, 3, 4}, "time");
    world.numeric(t, {1, 1, 1, 0}, "status");
    censor_where_zero(time, "status");
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    int64_t events = 0;
    ASSERT_EQ(DSColumnSurvival::getSurvivalFunction(time, steps, times, &events, nullptr, 0), 4);
    EXPECT_EQ(events, 3);
    EXPECT_EQ(times.back(), 4);
    EXPECT_EQ(steps.back().events, 0);
    EXPECT_EQ(steps.back().hazard, steps[2].hazard);

    // Without censoring every record is an event.
    time->setApply_right_censoring(false);
    ASSERT_EQ(DSColumnSurvival::getSurvivalFunction(time, steps, times, &events, nullptr, 0), 4);
    EXPECT_EQ(events, 4);
    EXPECT_EQ(DSColumnSurvival::numberOfCensoredObservationsForMask(time, nullptr, 0), 0);
}

TEST(StatsSurvival, GroupNumbersOutsideTheGroupsTakeNoPart)
{
    StatsWorld world;
    StatsTable *t = world.table(6);
    auto *time = world.numeric(t, {1, 2, 3, 4, 5, 6}, "time");
    // Records 4 and 5 carry numbers of no group, as unselected records do.
    const int32_t groups[] = {0, 1, 0, 1, 2, -1};
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    std::vector<int64_t> censored, uncensored;
    const int64_t T = DSColumnSurvival::getMultipleSurvivalFunctions(time, steps, times, groups, 6, 2, censored,
                                                                     uncensored, nullptr, 0);
    ASSERT_EQ(T, 4);
    EXPECT_EQ(times, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(steps[0].at_risk, 2);
    EXPECT_EQ(steps[size_t(T)].at_risk, 2);
    EXPECT_EQ(uncensored, (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(censored, (std::vector<int64_t>{3, 4}));
}

TEST(StatsSurvival, CensoringPredicateRoundTrip)
{
    StatsWorld world;
    StatsTable *t = world.table(3);
    auto *time = world.numeric(t, {1, 2, 3}, "time");
    world.numeric(t, {1, 0, 1}, "status");
    world.numeric(t, {0, 0, 5}, "dose");
    auto predicate = DSCompoundPredicate::andPredicateWithSubpredicates(
        {DSComparisonPredicate::predicateWithLeftExpression(
             DSExpression::expressionForConstantValue("status"), DSExpression::expressionForConstantValue(0.0),
             DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo),
         DSComparisonPredicate::predicateWithLeftExpression(
             DSExpression::expressionForConstantValue("dose"), DSExpression::expressionForConstantValue(1.0),
             DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::LessThan),
         // no column of that name: dropped
         DSComparisonPredicate::predicateWithLeftExpression(
             DSExpression::expressionForConstantValue("nothing"), DSExpression::expressionForConstantValue(1.0),
             DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo)});
    DSColumnSurvival::setRight_censoring_predicate(time, predicate);
    const auto conditions = DSColumnSurvival::sortedCensoringConditions(time);
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0]->int64ForKey("index"), 0);
    EXPECT_EQ(conditions[1]->int64ForKey("index"), 1);
    EXPECT_EQ(time->right_censoring_predicate_type(), 1);
    const DSPredicateRef back = DSColumnSurvival::right_censoring_predicate(time);
    EXPECT_EQ(back->predicateFormat(), "\"status\" == 0 AND \"dose\" < 1");

    time->setTreat_as_survival_times(true);
    time->setApply_right_censoring(true);
    std::vector<uint8_t> mask(1, 0);
    DSColumnSurvival::applyRightCensoringToBuffer(time, mask.data(), 1);
    EXPECT_EQ(mask[0], 0x02);
    EXPECT_EQ(DSColumnSurvival::numberOfCensoredObservationsForMask(time, nullptr, 0), 1);

    // Replacing the predicate deletes the old conditions.
    DSColumnSurvival::setRight_censoring_predicate(time, nullptr);
    EXPECT_TRUE(time->right_censoring_conditions().empty());
}

} // namespace
