// Reporters of survival times and of time columns.
#include <gtest/gtest.h>

#include <cmath>

#include "DSBottomLineReporters.h"
#include "DSBottomLineReportersOther.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSColumnSurvival.h"
#include "ds_time_units.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSStatisticalTestKinds.h"
#include "summary_fixture.h"
#include "time_fixture.h"

namespace {

// Checks the reporters of right-censored survival times and of date columns: which class is
// picked, the statistic, the sentence and the commands. These three lists are parallel, one entry
// per record, and form the survival table; censor_where_zero must mark the time column before a
// reporter is chosen for it. The date test reads the period summary kept with the column and
// compares it with the reporter's result, then covers dates that give no test at all.
const std::vector<double> kTime = {5, 8, 8, 12, 3, 15, 20, 7, 9, 9, 14, 2, 6, 11, 18, 25, 4, 10, 13, 30};
// A 0 marks a censored time and a 1 an event: 14 events and 6 censored records.
const std::vector<double> kStatus = {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0};
// Groups of 7, 7 and 6 records in consecutive runs; the mask at the end of the survival test
// relies on the first seven being group 1.
const std::vector<double> kGroup = {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};

// The predicate describes the censored records, not the events, and refers to the status column by
// name, so the table needs a column of that name. The commands must therefore negate it to get an
// event indicator.
void censor_where_zero(DSColumn *time, const std::string &status)
{
    time->setTreat_as_survival_times(true);
    time->setApply_right_censoring(true);
    DSColumnSurvival::setRight_censoring_predicate(
        time, DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
                  DSExpression::expressionForConstantValue(status), DSExpression::expressionForConstantValue(0.0),
                  DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo)}));
}

// The unnamed namespace keeps this helper local, so other test sources of the program can define
// their own of the same name.
DSColumnSelection selection(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

TEST(SurvivalReporters, ConstantHazardAndLogRankWithTheirCommands)
{
    StatsWorld world;
    StatsTable *t = world.table(20);
    auto *time = world.numeric(t, kTime, "time");
    world.numeric(t, kStatus, "status");
    auto *group = world.numeric(t, kGroup, "group");
    group->setTreat_as_categories(true);
    censor_where_zero(time, "status");
    auto reporters = ds_make_bottom_line_reporters();

    DSColumnSelection cols = selection({time}), none;
    DSBottomLineReporter *alone = ds_reporter_for_columns(reporters, cols, none);
    ASSERT_NE(dynamic_cast<DSBottomLineReporterSurvivalNoCovariate *>(alone), nullptr);
    DSTestRef constant = alone->resultForColumns(cols, none, nullptr, 0);
    ASSERT_TRUE(constant);
    // The reference is the squared statistic, so its root is compared. The p-values need no
    // conversion: a two-sided p of z equals that of z squared on one degree of freedom.
    EXPECT_NEAR(constant->statisticValue(), std::sqrt(reference_value("one_sample_log_rank")), 1e-10);
    EXPECT_NEAR(constant->p_value(), reference_value("one_sample_log_rank_p"), 1e-10);
    EXPECT_EQ(alone->attributedStringForResult(constant.get(), 0.05, 1, cols, none)->markedString(),
              "*time* does not depart from a constant hazard rate");

    DSColumnSelection covs = selection({group});
    DSBottomLineReporter *across = ds_reporter_for_columns(reporters, cols, covs);
    ASSERT_NE(dynamic_cast<DSBottomLineReporterSurvivalOneCovariate *>(across), nullptr);
    DSTestRef logrank = across->resultForColumns(cols, covs, nullptr, 0);
    ASSERT_TRUE(logrank);
    // survdiff(Surv(time, status) ~ group): chisq 1.6298671766175339 on 2 df.
    EXPECT_NEAR(logrank->statisticValue(), 1.6298671766175339, 1e-10);
    // With 2 degrees of freedom p is exp(-1.6299 / 2), about 0.44, far above 0.05.
    EXPECT_EQ(across->attributedStringForResult(logrank.get(), 0.05, 1, cols, covs)->markedString(),
              "Hazard rate of *time* does not vary across values of *group*");
    // Surv takes an indicator that is true for an event, hence the negation around the censoring
    // condition.
    EXPECT_EQ(*across->estimationCommandForResult(logrank.get(), cols, covs, kDSSyntaxR),
              "library(survival)\nsurvdiff(Surv(time, !((df$status == 0))) ~ group, data = df)");
    EXPECT_EQ(*across->estimationCommandForResult(logrank.get(), cols, covs, kDSSyntaxStata),
              "generate event = !((status == 0))\nstset time, failure(event)\nsts test group");
    // SPSS compares with a single equals sign, and event(1) names the computed value that stands
    // for an event.
    EXPECT_EQ(*across->estimationCommandForResult(logrank.get(), cols, covs, kDSSyntaxSPSS),
              "compute event = not ((status = 0)).\nkm time by group /status = event(1) /test = logrank.");

    // One group left by the mask: no test.
    std::vector<uint8_t> first = {0x7F, 0x00, 0x00};
    EXPECT_FALSE(across->resultForColumns(cols, covs, first.data(), 3));
}

TEST(TimeReporters, PeriodsAndTheirWords)
{
    TimeWorld world(12);
    std::vector<double> months;
    for (int m = 1; m <= 12; ++m)
        months.push_back(gmt(2020, m, 15));
    auto *spread = world.time(months, 86400, "when");
    auto reporters = ds_make_bottom_line_reporters();
    DSColumnSelection cols = selection({spread}), none;
    DSBottomLineReporter *r = ds_reporter_for_columns(reporters, cols, none);
    ASSERT_NE(dynamic_cast<DSBottomLineReporterTimeNoCovariate *>(r), nullptr);
    DSTestRef result = r->resultForColumns(cols, none, nullptr, 0);
    ASSERT_TRUE(result);
    const auto *chi = dynamic_cast<const DSStatisticalTestChiSquare *>(result.get());
    ASSERT_NE(chi, nullptr);
    // One degree of freedom fewer than the summary's periods, which the
    // conclusion names in its unit's plural.
    DSColumnCaches *caches = DSColumnStatistics::caches(spread);
    // The summary is not requested here but found in the column's caches, so this has to come
    // after the reporter's calls above.
    ASSERT_TRUE(caches && caches->temp_summary);
    const auto &summary = *caches->temp_summary;
    // A test of equal counts over k periods has k - 1 degrees of freedom.
    EXPECT_EQ(chi->degreesOfFreedom() + 1, int64_t(summary.categories.size()));
    // The expected text is put together from the outcome and the summary's unit, so the test holds
    // whichever period length is chosen for these dates.
    EXPECT_EQ(*r->shortStringForResult(result.get(), 0.05, 1, cols),
              std::string(chi->isSignificantAtLevel(0.05) ? "Unequal" : "Equal") + " proportions (" +
                  std::to_string(summary.categories.size()) + " " + ds_time_unit_plural(int32_t(summary.time_unit)) +
                  ")");

    TimeWorld same(3);
    // Three equal dates fall into one period, which leaves nothing to compare and so no result.
    auto *day = same.time({gmt(2021, 3, 1), gmt(2021, 3, 1), gmt(2021, 3, 1)}, 86400, "day");
    DSColumnSelection one = selection({day});
    DSBottomLineReporter *r2 = ds_reporter_for_columns(reporters, one, none);
    DSTestRef none_result = r2->resultForColumns(one, none, nullptr, 0);
    EXPECT_FALSE(none_result);
    // A null result is valid input here: the reporter must still explain why there is no test, so
    // it cannot take its words from the result.
    EXPECT_EQ(*r2->shortStringForResult(nullptr, 0.05, 1, one), "Only 1 period");
    EXPECT_EQ(r2->attributedStringForResult(nullptr, 0.05, 1, one, none)->markedString(),
              "*day* is concentrated in one period");
}

} // namespace
