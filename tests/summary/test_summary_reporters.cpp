// Bottom-line reporters: which one applies, their sentences and short
// conclusions, and their commands in the four syntaxes.
#include <gtest/gtest.h>

#include <cmath>

#include "DSBottomLineReporters.h"
#include "DSBottomLineReportersNumeric.h"
#include "DSBottomLineReportersOther.h"
#include "DSColumnStatistics.h"
#include "DSStatisticalTestKinds.h"
#include "summary_fixture.h"

namespace {

// Lets the program pick the reporter that applies to a selection of columns and covariates, then
// compares its sentence, short conclusion and R, Stata, SPSS or SAS command with expected text. A
// Bottom does the picking and runs the statistical test once, in its constructor; its methods only
// put that one result into words. Table and column settings steer the outcome, so a test sets them
// before it builds a Bottom and builds another one after changing them.
DSColumnSelection selection(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

// Owns the reporters for as long as the raw pointer into them is in use, next to the result and
// the selections it was computed from. The methods go through that pointer unchecked, so they need
// a selection for which a reporter was found.
struct Bottom {
    std::vector<std::unique_ptr<DSBottomLineReporter>> reporters = ds_make_bottom_line_reporters();
    DSBottomLineReporter *reporter = nullptr;
    DSTestRef result;
    DSColumnSelection columns, covariates;

    Bottom(DSColumnSelection c, DSColumnSelection v) : columns(std::move(c)), covariates(std::move(v))
    {
        // The constructor's arguments have been moved from by now, so it is the members that are
        // read here. If no reporter is found, result stays empty.
        reporter = ds_reporter_for_columns(reporters, columns, covariates);
        if (reporter)
            result = reporter->resultForColumns(columns, covariates, nullptr, 0);
    }
    std::string sentence(double level = 0.05, int64_t m = 1)
    {
        auto s = reporter->attributedStringForResult(result.get(), level, m, columns, covariates);
        return s ? s->markedString() : "(none)";
    }
    std::string conclusion(double level = 0.05)
    {
        auto s = reporter->shortStringForResult(result.get(), level, 1, columns);
        return s ? *s : "(none)";
    }
    std::string command(int64_t syntax)
    {
        // An absent command becomes "(none)", so a case can expect the absence, as the comparison
        // of three columns does for R.
        auto s = reporter->estimationCommandForResult(result.get(), columns, covariates, syntax);
        return s ? *s : "(none)";
    }
};

TEST(Reporters, SentencesAndCommandsOfNumericColumns)
{
    SummaryTable t(false);
    t.x->setContinuous_distribution(1);
    // With this value the cases below compare means (aov, t.test); the next test sets 3 and gets
    // rank tests.
    t.table->setCovariate_graph_type(2);
    struct Case {
        std::vector<DSColumn *> columns, covariates;
        std::string sentence, conclusion, r;
    };
    const std::vector<Case> cases = {
        {{t.x}, {}, "*x* does not depart from a normal distribution", "Normally distributed", "with(df, shapiro.test(x))"},
        {{t.x}, {t.g}, "Average *x* does not vary across values of *g*", "Equal means", "summary(aov(x ~ factor(g), data = df))"},
        {{t.x}, {t.g, t.h}, "Average *x* is affected by the interaction of *g* and *h*", "Interaction detected",
         "summary(aov(x ~ factor(g) * factor(h), data = df))"},
        {{t.x, t.y}, {}, "Average value does not vary across *x* and *y*", "Equal means",
         "with(df, t.test(x, y, var.equal = TRUE))"},
        {{t.x, t.y, t.z}, {}, "Average value does not vary across the 3 selected columns", "Equal means", "(none)"},
    };
    for (const Case &c : cases) {
        DSColumnSelection cols, covs;
        for (DSColumn *col : c.columns)
            cols.addColumn(col);
        for (DSColumn *col : c.covariates)
            covs.addColumn(col);
        Bottom b(cols, covs);
        // Stops the test here, because the calls below go through the reporter and hand it the
        // result.
        ASSERT_TRUE(b.reporter && b.result) << c.sentence;
        EXPECT_EQ(b.sentence(), c.sentence);
        EXPECT_EQ(b.conclusion(), c.conclusion);
        EXPECT_EQ(b.command(kDSSyntaxR), c.r);
    }
}

TEST(Reporters, KruskalWallisAndMannWhitneyCommandsRunAsWritten)
{
    SummaryTable t(false);
    t.table->setCovariate_graph_type(3);
    Bottom kw(selection({t.x, t.y, t.z}), {});
    EXPECT_EQ(kw.command(kDSSyntaxR), "with(df, kruskal.test(list(x, y, z)))");
    Bottom mw(selection({t.x}), selection({t.h}));
    ASSERT_TRUE(mw.result);
    EXPECT_NE(dynamic_cast<const DSStatisticalTestMannWhitney *>(mw.result.get()), nullptr);
    EXPECT_EQ(mw.command(kDSSyntaxR), "wilcox.test(x ~ h, data = df)");
    // Stata's command is the Kruskal-Wallis one although the result is a Mann-Whitney test: for
    // two groups, H is the square of the Mann-Whitney normal score.
    EXPECT_EQ(mw.command(kDSSyntaxStata), "kwallis x, by(h)");
    EXPECT_EQ(mw.command(kDSSyntaxSAS), "proc npar1way wilcoxon;\n  class h;\n  var x;\nrun;");
}

TEST(Reporters, PairedDifferencesWithWeightsAndSwappedOrder)
{
    SummaryTable t(true);
    t.table->setShow_paired_differences(true);
    t.table->setPaired_differences_graph_type(8);
    // Makes the test and commands work on x - y. The order does not change the verdict on
    // normality: y - x is the mirror image of x - y, with the same W and p.
    t.table->setPaired_differences_relative_to(1);
    Bottom b(selection({t.x, t.y}), {});
    ASSERT_TRUE(b.result);
    // The sentence keeps the selection order; the test and commands the swapped one.
    // shapiro.test(rep(x - y, w)) gives p = 0.02485892.
    EXPECT_EQ(b.sentence(), "*y* minus *x* departs from a normal distribution");
    EXPECT_EQ(b.command(kDSSyntaxStata), "generate diff = x - y\nswilk diff [fweight=w]");
    EXPECT_EQ(b.command(kDSSyntaxSPSS), "weight by w.\ncompute diff = x - y.\nexamine variables=diff /plot=npplot.");
    // The difference is first computed in a data step, since proc univariate analyses variables
    // that exist already; freq then counts each pair w times.
    EXPECT_EQ(b.command(kDSSyntaxSAS),
              "data differences;\n  set _last_;\n  diff = x - y;\nrun;\nproc univariate normal;\n  var diff;\n"
              "  freq w;\nrun;");
    // The count is the total weight of the pairs.
    const auto *sw = dynamic_cast<const DSStatisticalTestShapiroWilk *>(b.result.get());
    ASSERT_NE(sw, nullptr);
    EXPECT_NEAR(sw->p_value(), 0.02485892, 1e-4);
    // The first Bottom keeps the result it computed under the old setting, so the t test needs a
    // new one.
    t.table->setPaired_differences_graph_type(0);
    Bottom ttest(selection({t.x, t.y}), {});
    EXPECT_EQ(ttest.command(kDSSyntaxStata), "ttest y == x [fweight=w]");
    // Either outcome is accepted: this checks the wording, not whether the means differ.
    EXPECT_TRUE(ttest.sentence() == "Average value varies across *x* and *y*" ||
                ttest.sentence() == "Average value does not vary across *x* and *y*");
}

TEST(Reporters, CategoriesRecodingAndSidakLevel)
{
    SummaryTable t(true);
    Bottom equal(selection({t.g}), {});
    ASSERT_TRUE(equal.result);
    EXPECT_EQ(equal.sentence(), "*g* is evenly distributed (across 3 values)");
    EXPECT_EQ(equal.conclusion(), "Equal proportions (3 values)");
    EXPECT_EQ(equal.command(kDSSyntaxSAS), "proc freq;\n  tables g / chisq;\n  weight w;\nrun;");

    Bottom cross(selection({t.g}), selection({t.h}));
    ASSERT_TRUE(cross.result);
    // correct = FALSE switches off the continuity correction that R applies by default to 2 by 2
    // tables.
    EXPECT_EQ(cross.command(kDSSyntaxR), "with(df, chisq.test(table(g, h), correct = FALSE))");
    EXPECT_EQ(cross.command(kDSSyntaxStata), "tabulate g h [fweight=w], chi2");
    EXPECT_EQ(cross.command(kDSSyntaxSPSS), "weight by w.\ncrosstabs /tables=g by h /statistics=chisq.");
    EXPECT_EQ(cross.command(kDSSyntaxSAS), "proc freq;\n  tables g*h / chisq;\n  weight w;\nrun;");

    // A numeric covariate in its quartile groups: 0 ... 70 cut at 20, 40, 60.
    StatsWorld world;
    StatsTable *table = world.table(8);
    auto *income = world.numeric(table, {5, 7, 6, 9, 8, 12, 11, 15}, "income");
    auto *age = world.numeric(table, {0, 10, 20, 30, 40, 50, 60, 70}, "age");
    table->setCovariate_graph_type(2);
    Bottom r(selection({income}), selection({age}));
    ASSERT_TRUE(r.result);
    // Groups include their lower cut and exclude the upper one, so 20 goes to group 1 and 60 to
    // group 3, and each group holds two of the eight ages.
    EXPECT_EQ(r.command(kDSSyntaxR),
              "df$age_r <- NA\ndf$age_r[df$age < 20] <- 0\ndf$age_r[df$age < 40 & df$age >= 20] <- 1\n"
              "df$age_r[df$age < 60 & df$age >= 40] <- 2\ndf$age_r[df$age >= 60] <- 3\n"
              "summary(aov(income ~ factor(age_r), data = df))");
    // The outer bounds lie one below the smallest age and one above the largest. Stata's cut
    // leaves a value at or past the last bound missing, so 70 needs the 71; icodes numbers the
    // groups from 0.
    EXPECT_EQ(r.command(kDSSyntaxStata), "egen age_r=cut(age), at(-1,20,40,60,71) icodes\noneway income age_r");
    // SPSS takes the first range that matches, so the ranges run from the highest down: 45 fails
    // "60 thru hi" and stops at "40 thru hi", group 2.
    EXPECT_EQ(r.command(kDSSyntaxSPSS),
              "recode age (60 thru hi=3) (40 thru hi=2) (20 thru hi=1) (lo thru hi=0) into age_r.\n"
              "oneway income by age_r.");
    // SAS orders a missing value below every number, so the first condition needs ". < age" to
    // keep missing ages out of group 0.
    EXPECT_EQ(r.command(kDSSyntaxSAS),
              "data recoded;\n  set _last_;\n  age_r = .;\n  IF (. < age < 20) THEN age_r = 0;\n"
              "  IF (20 <= age < 40) THEN age_r = 1;\n  IF (40 <= age < 60) THEN age_r = 2;\n"
              "  IF (60 <= age) THEN age_r = 3;\nrun;\nproc npar1way anova;\n  class age_r;\n  var income;\nrun;");

    // Three tests at 0.05 are judged at 1 - 0.95^(1/3).
    const DSStatisticalTestANOVA f(4.8, 1, 30); // p = 0.0363
    DSColumnSelection cols = selection({income}), covs = selection({age});
    DSBottomLineReporterNumericOneCovariate one;
    // The limit for three tests is about 0.01695, so p = 0.0363 is significant for one test but
    // not for three. The space before "varies" and the full " does not vary" keep the two wordings
    // apart in the search.
    EXPECT_TRUE(one.attributedStringForResult(&f, 0.05, 1, cols, covs)->string().find(" varies") !=
                std::string::npos);
    EXPECT_TRUE(one.attributedStringForResult(&f, 0.05, 3, cols, covs)->string().find(" does not vary") !=
                std::string::npos);
}

TEST(Reporters, NamesTheLanguagesCannotReadAsTheyStand)
{
    StatsWorld world;
    StatsTable *table = world.table(4);
    // One name has a space and the other starts with a digit, so neither is a plain identifier in
    // R or Stata.
    auto *a = world.numeric(table, {1, 2, 3, 4}, "first value");
    auto *b = world.numeric(table, {2, 2, 5, 4}, "2nd");
    table->setCovariate_graph_type(2);
    Bottom r(selection({a, b}), {});
    EXPECT_EQ(r.command(kDSSyntaxR), "with(df, t.test(`first value`, `2nd`, var.equal = TRUE))");
    // Stata gets rewritten names, an underscore for the space and a leading v before the digit,
    // with comment lines that lead back to the column's own name.
    EXPECT_EQ(r.command(kDSSyntaxStata), "* first_value is the column \"first value\"\n* v2nd is the column "
                                         "\"2nd\"\nttest first_value == v2nd, unpaired");
}

} // namespace
