// The bottom line without its window: the test chosen for the table's
// selection, its sentence and short conclusion with their marks, the cases
// that show no test, the command of the shown test, and the critical values
// of the diagnostics for one test and for three. Reference values:
//   Rscript tests/summary/reference/summary_cells_reference.R
// (anova(lm(x ~ factor(g) * factor(h))), qf and df with Sidak's level).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DSBottomLinePanel.h"
#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSCommandSyntax.h"
#include "DSStatisticalTest.h"
#include "summary_fixture.h"

namespace {

double bottom_ref(const std::string &key)
{
    return reference_value_in("summary_cells_reference.txt", key);
}

// The reference table with its working state and a selection.
struct BottomLineTable : SummaryTable {
    explicit BottomLineTable(bool weighted)
        : SummaryTable(weighted)
    {
        table->setupTable();
    }
    DSTableWorkingState &state() { return *table->workingState(); }
    void select(std::initializer_list<DSColumn *> columns, std::initializer_list<DSColumn *> covariates = {})
    {
        state().column_selection() = DSColumnSelection();
        state().covariate_selection() = DSColumnSelection();
        for (DSColumn *c : columns)
            state().column_selection().addColumn(c);
        for (DSColumn *c : covariates)
            state().covariate_selection().addColumn(c);
    }
};

TEST(SummaryBottomLine, InteractionTestAndItsCriticalValuesForOneTestAndThree)
{
    BottomLineTable t(false);
    t.select({t.x}, {t.g, t.h});
    DSBottomLinePanel panel;
    for (int64_t m : {1, 3}) {
        SCOPED_TRACE(m);
        t.table->setMultiple_tests_adjust_p(m > 1);
        t.table->setMultiple_tests_count(m);
        const DSBottomLineOutcome out = panel.refresh(t.table, nullptr, 0);
        ASSERT_FALSE(out.hidden);
        ASSERT_TRUE(out.result);
        EXPECT_EQ(out.test_count, m);
        EXPECT_NEAR(out.level, 0.05, 1e-12);
        const std::string k = "bl.m" + std::to_string(m);
        EXPECT_NEAR(out.result->statisticValue(), bottom_ref("bl.f"), 1e-9);
        EXPECT_NEAR(out.result->p_value(), bottom_ref("bl.p"), 1e-9);
        EXPECT_NEAR(out.result->PValueAdjustedForTestCount(m), bottom_ref(k + ".p"), 1e-9);
        // Significant for one test (p = 0.039), not for three (p* = 0.113):
        // the sentence says so and only the first conclusion is marked.
        const bool significant = m == 1;
        EXPECT_EQ(out.sentenceText(), significant ? "Average *x* is affected by the interaction of *g* and *h*"
                                                  : "Average *x* is not affected by the interaction of *g* and *h*");
        EXPECT_EQ(out.short_text.rfind("\U0001F4A1 ", 0) == 0, significant) << out.short_text;

        const DSBottomLineCriticalValues v = DSBottomLinePanel::criticalValues(out.result, out.level, m);
        EXPECT_EQ(v.result, out.result);
        EXPECT_NEAR(v.critical, bottom_ref(k + ".critical"), 1e-6);
        EXPECT_NEAR(v.lo, bottom_ref(k + ".lo"), 1e-6);
        EXPECT_NEAR(v.hi, bottom_ref(k + ".hi"), 1e-6);
        // For one test the F density of df1 = 2 peaks at 0, where the
        // picture is cut at a height of 2.
        if (m == 1)
            EXPECT_EQ(v.pdf_at_maximum, 2);
        else
            EXPECT_NEAR(v.pdf_at_maximum, bottom_ref(k + ".pdf_max"), 1e-6);
        EXPECT_EQ(v.significant, significant);
    }
    const DSBottomLineCriticalValues none = DSBottomLinePanel::criticalValues(nullptr, 0.05, 1);
    EXPECT_TRUE(std::isnan(none.critical) && std::isnan(none.lo) && std::isnan(none.hi));
    EXPECT_FALSE(none.significant);
}

TEST(SummaryBottomLine, WhatShowsForEachSelection)
{
    struct Case {
        const char *what;
        bool weighted;
        bool charts, unlocked;
        int64_t graph_type;
        // Indexes into x, y, g, h, w.
        std::vector<int> columns, covariates;
        bool hidden, result;
        const char *sentence, *short_text;
    };
    const Case cases[] = {
        {"covariates off", false, false, false, 0, {0}, {2, 3}, false, true,
         "*x* does not depart from a normal distribution", "Normally distributed"},
        {"model building", false, true, true, 0, {0}, {2, 3}, true, false, "", ""},
        {"nothing selected", false, true, false, 0, {}, {}, false, false, "", "0 columns selected"},
        {"the weights", true, true, false, 0, {4}, {}, false, false, "", "w is the frequency weight"},
        // A significant finding is marked, unless the covariates hold the
        // column itself: then it goes without saying.
        {"another", false, true, false, 1, {0}, {1}, false, true,
         "A positive correlation exists between *x* and *y*", "\U0001F4A1 Positive correlation"},
        {"itself", false, true, false, 1, {0}, {0}, false, true, "A perfect correlation exists between *x* and *x*",
         "Perfect correlation (obviously)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BottomLineTable t(c.weighted);
        DSColumn *all[] = {t.x, t.y, t.g, t.h, t.w};
        t.table->setCovariate_graph_type(c.graph_type);
        t.state().showSummaryCharts = c.charts;
        t.state().build_model_unlocked = c.unlocked;
        t.state().column_selection() = DSColumnSelection();
        for (int i : c.columns)
            t.state().column_selection().addColumn(all[i]);
        for (int i : c.covariates)
            t.state().covariate_selection().addColumn(all[i]);
        DSBottomLinePanel panel;
        const DSBottomLineOutcome out = panel.refresh(t.table, nullptr, 0);
        EXPECT_EQ(out.hidden, c.hidden);
        EXPECT_EQ(bool(out.result), c.result);
        EXPECT_EQ(out.sentenceText(), c.sentence);
        EXPECT_EQ(out.short_text, c.short_text);
    }
}

TEST(SummaryBottomLine, ReadsTheActiveCategoryColumnsSummaryAndWritesTheCommand)
{
    BottomLineTable t(false);
    t.select({t.g});
    DSColumnCaches *caches = DSColumnStatistics::caches(t.g);
    ASSERT_TRUE(caches);
    caches->temp_summary.reset();
    DSBottomLinePanel panel;
    const DSBottomLineOutcome out = panel.refresh(t.table, nullptr, 0);
    ASSERT_TRUE(out.result);
    EXPECT_TRUE(caches->temp_summary);

    t.select({t.x}, {t.g, t.h});
    const DSBottomLineOutcome interaction = panel.refresh(t.table, nullptr, 0);
    ASSERT_TRUE(interaction.result);
    EXPECT_EQ(panel.estimationCommand(t.table, interaction.result.get(), kDSSyntaxR),
              "summary(aov(x ~ factor(g) * factor(h), data = df))");
    for (int64_t syntax : {int64_t(0), int64_t(5)})
        EXPECT_FALSE(panel.estimationCommand(t.table, interaction.result.get(), syntax)) << syntax;
    EXPECT_FALSE(panel.estimationCommand(t.table, nullptr, kDSSyntaxR));
    t.state().build_model_unlocked = true;
    EXPECT_FALSE(panel.estimationCommand(t.table, interaction.result.get(), kDSSyntaxR));
}

} // namespace
