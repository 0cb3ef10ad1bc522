// What a covariate row shows against the active column or category, no
// window: Pearson's r of two numeric columns (over every record, a mask and
// frequency weights), ranks against categories, point-biserial and phi for
// categories, and the test's p-value where no correlation applies (ANOVA,
// chi-square of independence, log-rank); a time column against values and
// groups. Reference values:
//   Rscript tests/summary/reference/summary_cells_reference.R
// (cor.test, anova(lm(...)), chisq.test without continuity correction,
// survival's survdiff).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSCovariateValues.h"
#include "DSTimeDataColumn.h"
#include "summary_fixture.h"
#include "time_fixture.h"

namespace {

double covariate_ref(const std::string &key)
{
    return reference_value_in("summary_cells_reference.txt", key);
}

// The category of the column whose value is the text; the summary that
// holds it stays alive with the column's caches.
std::shared_ptr<DSColumnCategory> category_named(DSColumn *column, const std::string &value)
{
    std::shared_ptr<DSColumnSummary> summary = DSColumnStatistics::summaryForMask(column, nullptr, 0, 0.05);
    if (!summary)
        return nullptr;
    for (const auto &category : summary->categories)
        if (!category->is_missing && category->formattedValue() == value)
            return category;
    return nullptr;
}

TEST(SummaryCovariateValues, CorrelationsOfEachPairingAgreeWithR)
{
    // Records 0, 2, 4, 6, 8 and 10.
    static const uint8_t even[] = {0x55, 0x05};
    struct Case {
        const char *key;
        bool weighted;
        // Column, its category (or none), covariate, its category (or none).
        const char *column, *category, *covariate, *covariate_category;
        const uint8_t *mask;
        int64_t length;
    };
    const Case cases[] = {
        {"cov.x_y", false, "x", nullptr, "y", nullptr, nullptr, 0},
        {"cov.x_y.even", false, "x", nullptr, "y", nullptr, even, 2},
        {"cov.w.x_y", true, "x", nullptr, "y", nullptr, nullptr, 0},
        // Values against categories: ranks.
        {"cov.x_g", false, "x", nullptr, "g", nullptr, nullptr, 0},
        {"cov.x_g1", false, "x", nullptr, "g", "1", nullptr, 0},
        // A category against values, and against a category.
        {"cov.g1_x", false, "g", "1", "x", nullptr, nullptr, 0},
        {"cov.g1_h2", false, "g", "1", "h", "2", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        SummaryTable t(c.weighted);
        auto column_named = [&](const std::string &name) -> DSColumn * {
            return name == "x" ? t.x : name == "y" ? t.y : name == "g" ? t.g : t.h;
        };
        DSColumn *column = column_named(c.column), *covariate = column_named(c.covariate);
        const auto a = c.category ? category_named(column, c.category) : nullptr;
        const auto b = c.covariate_category ? category_named(covariate, c.covariate_category) : nullptr;
        ASSERT_EQ(bool(a), bool(c.category));
        ASSERT_EQ(bool(b), bool(c.covariate_category));
        const ds_corr_s r = DSCovariateValues::correlationFor(column, a.get(), covariate, b.get(), c.mask, c.length);
        const std::string k = c.key;
        EXPECT_NEAR(r.r, covariate_ref(k + ".r"), 1e-9);
        EXPECT_NEAR(r.p_value, covariate_ref(k + ".p"), 1e-6);
        // The row's p-value is the correlation's.
        EXPECT_EQ(DSCovariateValues::rowPValue(r, column, a.get(), covariate, b.get(), c.mask, c.length, 0.05),
                  r.p_value);
    }
}

TEST(SummaryCovariateValues, TestPValuesWhereNoCorrelationApplies)
{
    struct Case {
        const char *key;
        bool weighted;
        const char *column, *category, *covariate, *covariate_category;
    };
    const Case cases[] = {
        // Values across the groups of a category covariate.
        {"cov.x_g.anova.p", false, "x", nullptr, "g", nullptr},
        // Categories against categories, a category against them, and them
        // against a category.
        {"cov.g_h.chisq.p", false, "g", nullptr, "h", nullptr},
        {"cov.w.g_h.chisq.p", true, "g", nullptr, "h", nullptr},
        {"cov.g1_h.chisq.p", false, "g", "1", "h", nullptr},
        {"cov.g_h2.chisq.p", false, "g", nullptr, "h", "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        SummaryTable t(c.weighted);
        auto column_named = [&](const std::string &name) -> DSColumn * {
            return name == "x" ? t.x : name == "y" ? t.y : name == "g" ? t.g : t.h;
        };
        DSColumn *column = column_named(c.column), *covariate = column_named(c.covariate);
        const auto a = c.category ? category_named(column, c.category) : nullptr;
        const auto b = c.covariate_category ? category_named(covariate, c.covariate_category) : nullptr;
        EXPECT_NEAR(DSCovariateValues::pValueFor(column, a.get(), covariate, b.get(), nullptr, 0, 0.05),
                    covariate_ref(c.key), 1e-9);
        // Categories have no correlation with categories: the row shows the
        // test's p-value.
        if (column != t.x) {
            const ds_corr_s r = DSCovariateValues::correlationFor(column, a.get(), covariate, b.get(), nullptr, 0);
            EXPECT_TRUE(std::isnan(r.r));
            EXPECT_NEAR(DSCovariateValues::rowPValue(r, column, a.get(), covariate, b.get(), nullptr, 0, 0.05),
                        covariate_ref(c.key), 1e-9);
        }
    }
}

TEST(SummaryCovariateValues, NoValueWithoutAColumnOrForTwoCategories)
{
    SummaryTable t(false);
    const auto g1 = category_named(t.g, "1");
    const auto h2 = category_named(t.h, "2");
    ASSERT_TRUE(g1 && h2);
    EXPECT_TRUE(std::isnan(DSCovariateValues::correlationFor(nullptr, nullptr, t.y, nullptr, nullptr, 0).r));
    EXPECT_TRUE(std::isnan(DSCovariateValues::correlationFor(t.x, nullptr, nullptr, nullptr, nullptr, 0).r));
    EXPECT_TRUE(std::isnan(DSCovariateValues::pValueFor(nullptr, nullptr, t.y, nullptr, nullptr, 0, 0.05)));
    // Two categories have their phi, never a test.
    EXPECT_TRUE(std::isnan(DSCovariateValues::pValueFor(t.g, g1.get(), t.h, h2.get(), nullptr, 0, 0.05)));
    // Two numeric columns have their r, never a test.
    EXPECT_TRUE(std::isnan(DSCovariateValues::pValueFor(t.x, nullptr, t.y, nullptr, nullptr, 0, 0.05)));
}

TEST(SummaryCovariateValues, TimeColumnAgainstValuesAndGroups)
{
    TimeWorld world(8);
    DSTimeDataColumn *t = world.time({gmt(2003, 5, 1), gmt(2001, 2, 11), NAN, gmt(2004, 12, 31), gmt(2002, 7, 4),
                                      gmt(2003, 1, 15), gmt(2001, 11, 30), gmt(2005, 6, 6)});
    DSNumericDataColumn *x = world.numeric({2.1, 0.7, 1.5, 4.0, 1.9, 2.6, 1.0, 5.2}, "x");
    DSNumericDataColumn *g = world.numeric({2, 1, 1, 2, 1, 2, 1, 2}, "g");
    g->setTreat_as_categories(true);
    // Values: Pearson's r of the seconds; groups: ranks.
    for (const auto &[covariate, key] : {std::pair{x, std::string("cov.time_x")}, {g, std::string("cov.time_g")}}) {
        SCOPED_TRACE(key);
        const ds_corr_s r = DSCovariateValues::correlationFor(t, nullptr, covariate, nullptr, nullptr, 0);
        EXPECT_NEAR(r.r, covariate_ref(key + ".r"), 1e-9);
        EXPECT_NEAR(r.p_value, covariate_ref(key + ".p"), 1e-6);
    }
}

TEST(SummaryCovariateValues, SurvivalTimesAgainstGroupsShowTheLogRankPValue)
{
    StatsWorld world;
    StatsTable *table = world.table(20);
    auto *time = world.numeric(table, {5, 8, 8, 12, 3, 15, 20, 7, 9, 9, 14, 2, 6, 11, 18, 25, 4, 10, 13, 30}, "time");
    world.numeric(table, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0}, "status");
    auto *group = world.numeric(table, {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3}, "group");
    group->setTreat_as_categories(true);
    // Censored where status is 0.
    time->setTreat_as_survival_times(true);
    time->setApply_right_censoring(true);
    DSColumnSurvival::setRight_censoring_predicate(
        time, DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
                  DSExpression::expressionForConstantValue(std::string("status")),
                  DSExpression::expressionForConstantValue(0.0), DSComparisonPredicate::Modifier::Direct,
                  DSComparisonPredicate::OperatorType::EqualTo)}));
    const auto second = category_named(group, "2");
    ASSERT_TRUE(second);
    for (const auto &[category, key] : {std::pair{static_cast<const DSColumnCategory *>(nullptr), "cov.surv_group.p"},
                                        {second.get(), "cov.surv_group2.p"}}) {
        SCOPED_TRACE(key);
        const ds_corr_s r = DSCovariateValues::correlationFor(time, nullptr, group, category, nullptr, 0);
        EXPECT_TRUE(std::isnan(r.r));
        EXPECT_NEAR(DSCovariateValues::rowPValue(r, time, nullptr, group, category, nullptr, 0, 0.05),
                    covariate_ref(key), 1e-9);
    }
}

} // namespace
