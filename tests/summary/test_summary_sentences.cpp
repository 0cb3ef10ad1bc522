// The sentences and short conclusions of the reporters that the other
// reporter tests leave unread: categorical covariates, repeated categories,
// several survival columns, a time column with a covariate, repeated
// measures (and Friedman) and correlations, each at a level where it holds
// and one where it does not.
#include <gtest/gtest.h>

#include "DSBottomLineReporters.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSNumericDataColumn.h"
#include "summary_fixture.h"
#include "time_fixture.h"

namespace {

// Checks both wordings of each reporter, the one for a significant result and the one for a result
// that is not. said runs the whole path from selection to text at a given level, and expect_cases
// calls it three times per case: once to learn the p-value, then at a level above and a level
// below it. The expected texts thus need no p-values written down. Table settings are read while
// the cases run, so they are changed between calls of expect_cases.
DSColumnSelection selection(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

struct Said {
    std::string sentence, conclusion;
};

// The sentence and conclusion at a level, with the p-value of the result.
Said said(const DSColumnSelection &columns, const DSColumnSelection &covariates, double level, double *p = nullptr)
{
    // Reporters and result are made anew on each call and dropped at its end; only the strings
    // leave the function.
    auto reporters = ds_make_bottom_line_reporters();
    DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, columns, covariates);
    // The placeholders differ, so a failed comparison shows which step gave nothing. On both early
    // returns the caller's p stays as it was.
    if (!reporter)
        return {"(no reporter)", ""};
    const DSTestRef result = reporter->resultForColumns(columns, covariates, nullptr, 0);
    if (!result)
        return {"(no result)", ""};
    if (p)
        *p = result->p_value();
    const auto s = reporter->attributedStringForResult(result.get(), level, 1, columns, covariates);
    const auto c = reporter->shortStringForResult(result.get(), level, 1, columns);
    return {s ? s->markedString() : "(none)", c.value_or("(none)")};
}

// One selection with the texts expected on either side of its p-value; what names the case in
// failure messages.
struct Case {
    const char *what;
    DSColumnSelection columns, covariates;
    // At a level above the p-value (significant) and below it.
    Said significant, not_significant;
};

// A failed ASSERT leaves only this function: the remaining cases of the list are skipped, but the
// calling test goes on.
void expect_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        // NaN marks that said never reached a p-value, because there was no reporter or no result.
        double p = std::nan("");
        said(c.columns, c.covariates, 0.05, &p);
        ASSERT_FALSE(std::isnan(p)) << c.what;
        // A p of 0 would leave no room for a level below it, since p / 2 would be 0 as well.
        ASSERT_GT(p, 0) << c.what;
        // For p = 0.04 the two levels are 0.06 and 0.02. The small addend keeps the upper level
        // clear of a tiny p, and the cap keeps it a valid level: p = 0.8 would otherwise give 1.2.
        const Said above = said(c.columns, c.covariates, std::min(1.0, p * 1.5 + 1e-12));
        const Said below = said(c.columns, c.covariates, p / 2);
        EXPECT_EQ(above.sentence, c.significant.sentence) << c.what;
        EXPECT_EQ(above.conclusion, c.significant.conclusion) << c.what;
        EXPECT_EQ(below.sentence, c.not_significant.sentence) << c.what;
        EXPECT_EQ(below.conclusion, c.not_significant.conclusion) << c.what;
    }
}

TEST(Sentences, NumericAndCategoricalReporters)
{
    SummaryTable t(false);
    // The three columns hold 7, 4 and 9 ones among 12 records, so their margins differ. Between p
    // and q, five records change from 1 to 0 and two from 0 to 1.
    DSNumericDataColumn *p = t.world.numeric(t.table, {0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}, "p");
    DSNumericDataColumn *q = t.world.numeric(t.table, {0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0}, "q");
    DSNumericDataColumn *r = t.world.numeric(t.table, {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1}, "r");
    for (DSNumericDataColumn *c : {p, q, r})
        c->setTreat_as_categories(true);
    // With this value a numeric column and a numeric covariate are reported as a correlation.
    t.table->setCovariate_graph_type(1);
    expect_cases({
        {"correlation", selection({t.x}), selection({t.y}),
         {"A positive correlation exists between *x* and *y*", "Positive correlation"},
         {"No correlation exists between *x* and *y*", "No correlation"}},
        {"categorical covariate", selection({t.g}), selection({t.h}),
         {"*g* and values of *h* are not independent", "Not independent"},
         {"*g* and values of *h* are independent", "Independent"}},
    });
    // From here on, several selected columns count as repeated measurements of the same record,
    // which leads to other reporters than for independent columns.
    t.table->setRepeated_measures(true);
    t.table->setCovariate_graph_type(2);
    // Two columns are named in the sentence, three are only counted, so the categories appear with
    // both numbers.
    expect_cases({
        {"repeated measures", selection({t.x, t.y, t.z}), {},
         {"Average value varies across the 3 selected columns", "Mean difference is non-zero"},
         {"Average value does not vary across the 3 selected columns", "Mean difference is zero"}},
        {"repeated categories", selection({p, q}), {},
         {"The marginal proportions vary across *p* and *q*", "Non-homogeneous margins"},
         {"The marginal proportions do not vary across *p* and *q*", "Homogeneous margins"}},
        {"repeated binary categories", selection({p, q, r}), {},
         {"The marginal proportions vary across the 3 selected columns", "Non-homogeneous margins"},
         {"The marginal proportions do not vary across the 3 selected columns", "Homogeneous margins"}},
    });
    // The same three columns as before, but this value turns the comparison of means into one of
    // ranks.
    t.table->setCovariate_graph_type(0);
    expect_cases({
        {"friedman", selection({t.x, t.y, t.z}), {},
         {"Rank of value varies across the 3 selected columns", "Unequal ranks"},
         {"Rank of value does not vary across the 3 selected columns", "Equal ranks"}},
    });
}

TEST(Sentences, SurvivalAndTimeReporters)
{
    StatsWorld world;
    StatsTable *t = world.table(12);
    auto *first = world.numeric(t, {5, 8, 8, 12, 3, 15, 20, 7, 9, 9, 14, 2}, "first");
    auto *second = world.numeric(t, {6, 11, 18, 25, 4, 10, 13, 30, 22, 19, 16, 28}, "second");
    for (DSNumericDataColumn *c : {first, second}) {
        c->setTreat_as_survival_times(true);
        // Without censoring every time counts as an event, so no predicate is needed.
        c->setApply_right_censoring(false);
    }
    expect_cases({{"several survival columns", selection({first, second}), {},
                   {"Hazard rate of value varies across *first* and *second*", "Unequal hazard rates"},
                   {"Hazard rate of value does not vary across *first* and *second*", "Equal hazard rates"}}});

    TimeWorld times(12);
    std::vector<double> when;
    // Gives 1 to 6 January and 7 to 12 December. The groups below split at the same place, so no
    // period holds records of both groups and the dependence is strong.
    for (int m = 1; m <= 12; ++m)
        when.push_back(gmt(2020, m <= 6 ? 1 : 12, m));
    auto *day = times.time(when, 86400, "day");
    auto *group = times.numeric({1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}, "group");
    group->setTreat_as_categories(true);
    // The sentence names the unit the dates were grouped by, here the week, so other dates could
    // change the expected text.
    expect_cases({{"time with a covariate", selection({day}), selection({group}),
                   {"Week of *day* and values of *group* are not independent", "Not independent"},
                   {"Week of *day* and values of *group* are independent", "Independent"}}});
}

} // namespace
