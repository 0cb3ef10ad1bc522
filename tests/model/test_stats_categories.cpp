// Category summaries, ranks and the chi-square tests between categorical
// columns. Reference statistics: reference/stats_reference.R (its printed
// output is reference/stats_reference.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSColumnStatistics.h"
#include "ds_category_stats.h"
#include "stats_fixture.h"

namespace {

const double NaN = std::nan("");

struct Reference {
    double statistic;
    int64_t df;
};

// df by reference: it is read after the call that fills it.
void expect_reference(double statistic, const int64_t &df, Reference want)
{
    EXPECT_NEAR(statistic, want.statistic, 1e-12 * std::max(1.0, want.statistic));
    EXPECT_EQ(df, want.df);
}

TEST(StatsCategories, TestsEqualR)
{
    StatsWorld world;
    // independence: chisq.test(table(x, y), correct = FALSE)
    StatsTable *t = world.table(20);
    auto *x = world.text(t, {"a", "b", "c", "a", "b", "c", "a", "a", "b", "c",
                             "c", "a", "b", "b", "a", "c", "a", "b", "c", "a"}, "x");
    auto *y = world.numeric(t, {1, 2, 1, 1, 2, 2, 3, 1, 3, 2, 1, 1, 2, 3, 3, 2, 1, 2, 2, 1}, "y");
    int64_t df = -9;
    expect_reference(DSColumnStatistics::calculateIndependence(x, y, {}, &df, nullptr, 0), df, {12.083333333333334, 4});
    // The same with every covariate category chosen in its own order.
    expect_reference(DSColumnStatistics::calculateIndependence(x, y, {2, 0, 1}, &df, nullptr, 0), df,
                     {12.083333333333334, 4});

    // homogeneity of two columns' counts
    StatsTable *h = world.table(10);
    auto *u = world.numeric(h, {1, 1, 2, 2, 2, 3, 3, 3, 3, 3}, "u");
    auto *v = world.numeric(h, {1, 1, 1, 1, 2, 2, 2, 3, 1, 1}, "v");
    expect_reference(DSColumnStatistics::calculateIndependence({u, v}, &df, nullptr, 0), df, {4.6666666666666661, 2});

    // McNemar: mcnemar.test(correct = FALSE) is both Stuart-Maxwell of two
    // categories and Cochran's Q of two columns.
    StatsTable *p = world.table(20);
    auto *p1 = world.indicator(p, {1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1}, "p1");
    auto *p2 = world.indicator(p, {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1}, "p2");
    expect_reference(DSColumnStatistics::calculateMarginalHomogeneity({p1, p2}, &df, nullptr, 0), df, {3.6, 1});
    expect_reference(DSColumnStatistics::calculateBinaryMarginalHomogeneity({p1, p2}, &df, nullptr, 0), df, {3.6, 1});

    // Stuart-Maxwell of three categories, computed by hand in R
    StatsTable *s = world.table(25);
    auto *a = world.numeric(s, {1, 1, 1, 2, 2, 2, 3, 3, 3, 1, 2, 3, 1, 1, 2, 3, 3, 2, 1, 1, 2, 2, 3, 1, 3}, "a");
    auto *b = world.numeric(s, {1, 2, 1, 2, 3, 2, 3, 1, 3, 2, 2, 3, 1, 3, 2, 1, 3, 2, 2, 1, 3, 2, 3, 2, 2}, "b");
    expect_reference(DSColumnStatistics::calculateMarginalHomogeneity({a, b}, &df, nullptr, 0), df,
                     {1.636363636363636, 2});

    // Cochran's Q of three columns, from the textbook formula in R
    StatsTable *q = world.table(12);
    auto *q1 = world.indicator(q, {1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1}, "q1");
    auto *q2 = world.indicator(q, {1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, "q2");
    auto *q3 = world.indicator(q, {0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1}, "q3");
    expect_reference(DSColumnStatistics::calculateBinaryMarginalHomogeneity({q1, q2, q3}, &df, nullptr, 0), df,
                     {3.7142857142857144, 2});
}

TEST(StatsCategories, MissingRecordsAndRowMaskLeaveTheTests)
{
    StatsWorld world;
    // The McNemar case with two extra records: one missing in p1, one
    // outside the row mask; neither may change the statistic.
    StatsTable *p = world.table(22);
    auto *p1 = world.indicator(p, {1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, -1, 1}, "p1");
    auto *p2 = world.indicator(p, {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}, "p2");
    std::vector<uint8_t> mask(3, 0xFF);
    mask[2] = 0x1F; // drops record 21
    int64_t df = 0;
    expect_reference(DSColumnStatistics::calculateMarginalHomogeneity({p1, p2}, &df, mask.data(), 3), df, {3.6, 1});
    expect_reference(DSColumnStatistics::calculateBinaryMarginalHomogeneity({p1, p2}, &df, mask.data(), 3), df,
                     {3.6, 1});
}

TEST(StatsCategories, EmptyTablesGiveNoTest)
{
    const struct {
        const char *name;
        std::vector<int64_t> table;
        int64_t rows, columns;
    } cases[] = {
        {"all zero", {0, 0, 0, 0}, 2, 2},
        {"one row with counts", {3, 4, 0, 0}, 2, 2},
        {"one column with counts", {3, 0, 4, 0}, 2, 2},
        {"no cells", {}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t df = 7;
        EXPECT_TRUE(std::isnan(ds_pearson_chi_square(c.table.data(), c.rows, c.columns, &df)));
        EXPECT_EQ(df, 0);
    }
    int64_t df = 7;
    const std::vector<int64_t> two_by_two = {10, 20, 30, 40};
    EXPECT_NEAR(ds_pearson_chi_square(two_by_two.data(), 2, 2, &df), 0.79365079365079361, 1e-12);
    EXPECT_EQ(df, 1);

    // A row mask that keeps no record leaves every test without counts.
    StatsWorld world;
    StatsTable *t = world.table(4);
    auto *x = world.numeric(t, {1, 2, 1, 2}, "x");
    auto *y = world.numeric(t, {1, 1, 2, 2}, "y");
    const uint8_t none = 0;
    df = 7;
    EXPECT_TRUE(std::isnan(DSColumnStatistics::calculateIndependence(x, y, {}, &df, &none, 0)));
    EXPECT_EQ(df, 0);
    EXPECT_TRUE(std::isnan(DSColumnStatistics::calculateIndependence({x, y}, &df, &none, 0)));
    EXPECT_TRUE(std::isnan(DSColumnStatistics::calculateMarginalHomogeneity({x, y}, &df, &none, 0)));
}

TEST(StatsCategories, LimitsOfThePairAndBinaryTests)
{
    StatsWorld world;
    StatsTable *t = world.table(201);
    std::vector<double> many(201);
    for (int i = 0; i < 201; ++i)
        many[size_t(i)] = i;
    auto *wide = world.numeric(t, many, "wide");
    auto *copy = world.numeric(t, many, "copy");
    int64_t df = 5;
    EXPECT_TRUE(std::isnan(DSColumnStatistics::calculateMarginalHomogeneity({wide, copy}, &df, nullptr, 0)));
    EXPECT_EQ(df, 5);
    // One category used in both margins only.
    StatsTable *s = world.table(3);
    auto *a = world.numeric(s, {1, 1, 1}, "a");
    auto *b = world.numeric(s, {1, 1, 1}, "b");
    EXPECT_TRUE(std::isnan(DSColumnStatistics::calculateMarginalHomogeneity({a, b}, &df, nullptr, 0)));

    StatsTable *q = world.table(4);
    std::vector<DSColumn *> columns;
    for (int j = 0; j < 256; ++j)
        columns.push_back(world.indicator(q, {1, 0, j % 2, 1}, "c"));
    EXPECT_TRUE(std::isnan(DSColumnStatistics::calculateBinaryMarginalHomogeneity(columns, &df, nullptr, 0)));
    columns.pop_back();
    EXPECT_FALSE(std::isnan(DSColumnStatistics::calculateBinaryMarginalHomogeneity(columns, &df, nullptr, 0)));
    EXPECT_EQ(df, 254);
}

TEST(StatsCategories, GroupNumbersOutsideTheirRangeAreSkipped)
{
    StatsWorld world;
    StatsTable *t = world.table(6);
    auto *covariate = world.numeric(t, {1, 2, 1, 2, 1, 2}, "c");
    // Records 4 and 5 carry group numbers past the 2 groups and below 0,
    // as kinds mark unselected records.
    const int32_t groups[] = {0, 0, 1, 1, 2, -1};
    const int32_t kept[] = {0, 0, 1, 1};
    int64_t df = 0, df_kept = 0;
    const double with = ds_category_independence(groups, 6, 2, nullptr, 0, nullptr, 0, covariate, {}, nullptr, 0, &df);
    StatsTable *k = world.table(4);
    auto *covariate_kept = world.numeric(k, {1, 2, 1, 2}, "c");
    const double without =
        ds_category_independence(kept, 4, 2, nullptr, 0, nullptr, 0, covariate_kept, {}, nullptr, 0, &df_kept);
    EXPECT_EQ(with, without);
    EXPECT_EQ(df, df_kept);
}

TEST(StatsCategories, SummaryCategoriesAndQuartiles)
{
    StatsWorld world;
    StatsTable *t = world.table(10);
    // b holds records 2 to 8 of 10: 20% to 80% of the non-missing count.
    auto *x = world.text(t, {"a", "a", "b", "b", "b", "b", "b", "b", "c", "c"}, "x");
    auto summary = DSColumnStatistics::summaryForMask(x, nullptr, 0, NaN);
    ASSERT_EQ(summary->nonempty_categories.size(), 3u);
    EXPECT_EQ(summary->total_count, 10);
    EXPECT_EQ(summary->nonmissing_count, 10);
    EXPECT_EQ(summary->q1_category, summary->nonempty_categories[1]);
    EXPECT_EQ(summary->median_category, summary->nonempty_categories[1]);
    EXPECT_EQ(summary->q3_category, summary->nonempty_categories[1]);
    EXPECT_EQ(summary->first_category, summary->nonempty_categories[0]);
    EXPECT_EQ(summary->last_category, summary->nonempty_categories[2]);
    // chisq.test(c(2, 6, 2))$statistic = 3.2
    EXPECT_NEAR(summary->equal_counts_chi_square_val, 3.2, 1e-12);
    EXPECT_EQ(summary->equal_counts_chi_square_dof, 2);
    EXPECT_TRUE(std::isnan(summary->proportion_lower_ci_total));
    for (const auto &c : summary->categories)
        EXPECT_TRUE(std::isnan(c->proportion_lower_ci));

    // A row mask that empties a category keeps it out of the non-empty list.
    std::vector<uint8_t> mask = {0xFC, 0x03};
    summary = DSColumnStatistics::summaryForMask(x, mask.data(), 2, 0.05);
    ASSERT_EQ(summary->nonempty_categories.size(), 2u);
    EXPECT_EQ(summary->categories[0]->nonempty_index, -1);
    EXPECT_FALSE(std::isnan(summary->proportion_lower_ci_total));
    EXPECT_FALSE(std::isnan(summary->categories[1]->proportion_upper_ci));

    // One category: no spread to test.
    auto *one = world.text(t, {"z", "z", "z", "z", "z", "z", "z", "z", "z", "z"}, "one");
    summary = DSColumnStatistics::summaryWithSignificance(one, NaN);
    EXPECT_EQ(summary->equal_counts_chi_square_dof, 0);
    EXPECT_EQ(summary->equal_counts_chi_square_val, 0);
}

TEST(StatsCategories, RanksWithTies)
{
    StatsWorld world;
    StatsTable *t = world.table(6);
    auto *x = world.numeric(t, {4, 1, 4, 2, 4, NaN}, "x");
    const double *ranks = nullptr;
    const ds_rank_s r = DSColumnStatistics::getRankedValues(x, &ranks, nullptr, 0);
    ASSERT_NE(ranks, nullptr);
    EXPECT_EQ(r.weight, 5);
    // Three tied values after two others: 2 + (3 - 1) / 2.
    EXPECT_EQ(ranks[0], 3);
    EXPECT_EQ(ranks[2], 3);
    EXPECT_EQ(ranks[4], 3);
    EXPECT_EQ(ranks[1], 0);
    EXPECT_EQ(ranks[3], 1);
    EXPECT_EQ(r.ties_2t5, 3 * 2 * 11);
    EXPECT_EQ(r.ties_t2, 3 * 2 * 1);
    EXPECT_EQ(r.ties_t1, 3 * 2);
    // Excluding one of the ties.
    std::vector<uint8_t> excluded = {0x01};
    const ds_rank_s e = DSColumnStatistics::getRankedValues(x, &ranks, nullptr, 0, excluded.data(), 1);
    EXPECT_EQ(e.weight, 4);
    EXPECT_EQ(ranks[2], 2.5);
}

TEST(StatsCategories, CovariateGroupsAndQuantiles)
{
    StatsWorld world;
    StatsTable *t = world.table(6);
    auto *x = world.numeric(t, {1, 2, 3, 1, 2, NaN}, "x");
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    // Categories 1, 2, 3, NaN; choose 3 then 1: the rest fall in group 2.
    ASSERT_EQ(DSColumnStatistics::getCovariateIndexedValues(x, &groups, &bins, {2, 0}, nullptr, 0), 6);
    EXPECT_EQ(bins, 3);
    EXPECT_EQ(std::vector<int32_t>(groups, groups + 6), (std::vector<int32_t>{1, 2, 0, 1, 2, 2}));

    bool any_missing = false;
    const auto cuts = DSColumnStatistics::calculateIndexedQuantiles(x, 4, &any_missing);
    ASSERT_TRUE(cuts.has_value());
    EXPECT_TRUE(any_missing);
    for (size_t i = 1; i < cuts->size(); ++i)
        EXPECT_NE((*cuts)[i], (*cuts)[i - 1]);

    const int32_t *sorted = nullptr;
    const int64_t *records = nullptr;
    ASSERT_EQ(DSColumnStatistics::getSortedIndexedValues(x, &sorted, &records), 5);
    EXPECT_EQ(std::vector<int32_t>(sorted, sorted + 5), (std::vector<int32_t>{0, 0, 1, 1, 2}));
}

} // namespace
