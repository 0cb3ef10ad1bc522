// Column statistics, test statistics and correlations on small fixtures
// whose answers follow from the definitions (worked by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DSColumnSummary.h"
#include "DSCorrelations.h"
#include "DSNumericStatistics.h"
#include "DSNumericTests.h"
#include "summary_fixture.h"

namespace {

// Feeds small columns with known answers to the statistics, tests and correlations, and one column
// of over a million values whose answers come from R. Missing values are NaN in numeric columns
// and -1 in indicators, and NaN is also the expected answer where a statistic is undefined. Masks
// hold one bit per record, lowest bit first, with their length in bytes. Several expectations fix
// conventions rather than mathematics, such as the rank a quartile takes or what counts as
// missing, so a change in those rules shows up here.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Treats two NaNs as equal, which == would not. If just one side is NaN the difference is NaN and
// the comparison false. The tolerance is absolute; near 1e9 neighbouring doubles lie about 1e-7
// apart, so there it demands exact equality.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) < 1e-9;
}

TEST(Statistics, ColumnStatisticsCases)
{
    // masked is kept apart from mask because an empty mask and no mask mean different things.
    struct Case {
        const char *what;
        std::vector<double> values;
        std::vector<double> weights; // empty: none
        std::vector<uint8_t> mask;
        bool masked;
        double min, max, avg, var_unbiased, q1, med, q3, mad;
        int64_t count, missing;
    };
    // Quartiles take the sorted value at index floor(n / 4) and floor(3n / 4), counted from 0: for
    // 1 to 4 these are indexes 1 and 3, so 2 and 4. Weights act as repeat counts: 10 and 20 with
    // weights 2 and 1 are 10, 10, 20, with mean 40/3 and variance 100/3. Missing records count by
    // weight too, 2 + 3 = 5. A record of weight 0 still sets the minimum but enters nothing else.
    const std::vector<Case> cases = {
        {"quartiles of 1 to 4", {1, 2, 3, 4}, {}, {}, false, 1, 4, 2.5, 5.0 / 3, 2, 2.5, 4, 1, 4, 0},
        {"quartiles of 1 to 5", {1, 2, 3, 4, 5}, {}, {}, false, 1, 5, 3, 2.5, 2, 3, 4, 1, 5, 0},
        {"one value", {7}, {}, {}, false, 7, 7, 7, kNaN, 7, 7, 7, 0, 1, 0},
        {"all missing", {kNaN, kNaN}, {2, 3}, {}, false, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0, 5},
        {"weights 2 and 1", {10, 20}, {2, 1}, {}, false, 10, 20, 40.0 / 3, 100.0 / 3, 10, 10, 20, 0, 3, 0},
        {"mask of length 0", {1, 2, 3}, {}, {}, true, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0, 0},
        {"mask keeps 2 and 3", {1, 2, 3, kNaN}, {}, {0x0E}, true, 2, 3, 2.5, 0.5, 2, 2.5, 3, 0.5, 2, 1},
        // A large mean loses no digits of the spread.
        {"large mean", {1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4}, {}, {}, false, 1e9 + 1, 1e9 + 4, 1e9 + 2.5, 5.0 / 3,
         1e9 + 2, 1e9 + 2.5, 1e9 + 4, 1, 4, 0},
        {"weight 0 keeps extremes", {5, 1, 9}, {1, 0, 1}, {}, false, 1, 9, 7, 8, 5, 7, 9, 2, 2, 0},
    };
    for (const Case &c : cases) {
        StatsWorld world;
        StatsTable *t = world.table(int64_t(c.values.size()));
        auto *v = world.numeric(t, c.values, "v");
        if (!c.weights.empty()) {
            auto *w = world.numeric(t, c.weights, "w");
            t->setApply_frequency_weights(true);
            t->setFrequency_weights_column(w);
        }
        // A null mask selects every record, a mask of length 0 selects none. An empty vector's
        // data() may be null, so the string literal supplies an address that is not.
        const uint8_t *mask = c.masked ? (c.mask.empty() ? reinterpret_cast<const uint8_t *>("") : c.mask.data())
                                       : nullptr;
        const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(v, mask, int64_t(c.mask.size()), 0xFF);
        EXPECT_TRUE(same(s.min, c.min)) << c.what << " min " << s.min;
        EXPECT_TRUE(same(s.max, c.max)) << c.what << " max " << s.max;
        EXPECT_TRUE(same(s.avg, c.avg)) << c.what << " avg " << s.avg;
        EXPECT_TRUE(same(s.var_unbiased, c.var_unbiased)) << c.what << " var " << s.var_unbiased;
        EXPECT_TRUE(same(s.q1, c.q1)) << c.what << " q1 " << s.q1;
        EXPECT_TRUE(same(s.med, c.med)) << c.what << " med " << s.med;
        EXPECT_TRUE(same(s.q3, c.q3)) << c.what << " q3 " << s.q3;
        EXPECT_TRUE(same(s.mad, c.mad)) << c.what << " mad " << s.mad;
        EXPECT_EQ(s.count, c.count) << c.what;
        EXPECT_EQ(s.missing, c.missing) << c.what;
    }
}

TEST(Statistics, LargeColumnsAgreeWithR)
{
    // Past a million values the quartiles and the spread come from parallel
    // passes: over the column itself when every record counts, over a copy
    // of the kept values otherwise. References from R 4.2
    // (x <- ((i * 2654435761) %% 1000003) / 1000003 for i in 0 .. n - 1, then
    // mean, sd, sort(v)[floor(m / 4) + 1], median, sort(v)[floor(3 m / 4) + 1]
    // and mad(v, constant = 1) of v = x, x[i %% 10 != 3], x[i %% 1000 != 0]).
    constexpr int64_t n = 1300000;
    std::vector<double> x(static_cast<size_t>(n));
    // The modulus is prime, so 1000003 consecutive records take every value once before the
    // sequence repeats; the last 299997 records are repeats. The product stays below 4e15 and fits
    // 64 bits.
    for (int64_t i = 0; i < n; ++i)
        x[size_t(i)] = double((uint64_t(i) * 2654435761ull) % 1000003ull) / 1000003.0;
    // The two bitmaps have opposite senses: a set bit in kept lets a record count, a set bit in
    // missing takes it out.
    std::vector<uint8_t> kept(size_t((n + 7) / 8), 0), missing(size_t((n + 7) / 8), 0);
    std::vector<double> with_nan = x;
    for (int64_t i = 0; i < n; ++i) {
        if (i % 10 != 3)
            kept[size_t(i >> 3)] |= uint8_t(1 << (i & 7));
        if (i % 1000 == 0) {
            missing[size_t(i >> 3)] |= uint8_t(1 << (i & 7));
            // The value and the bitmap mark the same records, so both sources of missingness
            // agree.
            with_nan[size_t(i)] = kNaN;
        }
    }
    // Pointers spare a copy of the long vectors, which outlive the cases.
    struct Case {
        const char *what;
        const std::vector<double> *values;
        const std::vector<uint8_t> *mask, *missing;
        int64_t count;
        double avg, sd, q1, med, q3, mad;
    };
    const Case cases[] = {
        {"every record", &x, nullptr, nullptr, 1300000, 0.50000328662090932, 0.28867518021529109,
         0.25000624998125004, 0.5000009999970001, 0.75000874997375011, 0.25000124999624995},
        {"masked", &x, &kept, nullptr, 1170000, 0.5000054701579485, 0.28867523196993317, 0.25000824997525006,
         0.50000299999100006, 0.75001074996775008, 0.25000124999625001},
        {"missing", &with_nan, nullptr, &missing, 1298700, 0.50000327682546641, 0.28867524536086936,
         0.25000624998125004, 0.5000009999970001, 0.75000874997375011, 0.25000124999624995},
    };
    for (const Case &c : cases) {
        // A part left unset means no restriction, so the first case runs over the whole column.
        ds_record_selection sel;
        if (c.mask) {
            sel.mask = c.mask->data();
            sel.mask_length = int64_t(c.mask->size());
        }
        if (c.missing) {
            sel.missing = c.missing->data();
            sel.missing_length = int64_t(c.missing->size());
        }
        // Selecting quartiles in place would reorder the values; this copy is what the last check
        // of the loop compares with.
        const std::vector<double> before = *c.values;
        const ds_stats_s s = ds_calculate_stats(c.values->data(), n, sel, 0xFF);
        EXPECT_EQ(s.count, c.count) << c.what;
        // Records left out by the mask are not missing: the masked case expects 0, the missing one
        // 1300.
        EXPECT_EQ(s.missing, c.missing ? n - c.count : 0) << c.what;
        // A sum depends slightly on the order of its additions, which parallel passes change, so
        // mean and spread get a tolerance. Quartiles are values of the column itself and get none.
        EXPECT_NEAR(s.avg, c.avg, 1e-12) << c.what;
        EXPECT_NEAR(std::sqrt(s.var_unbiased), c.sd, 1e-12) << c.what;
        // Order statistics: exactly R's.
        EXPECT_EQ(s.q1, c.q1) << c.what;
        EXPECT_EQ(s.med, c.med) << c.what;
        EXPECT_EQ(s.q3, c.q3) << c.what;
        EXPECT_NEAR(s.mad, c.mad, 1e-15) << c.what;
        // Holds in the missing case too: record 0 is missing there, but record 1000003 is 0 again
        // and is kept.
        EXPECT_EQ(s.min, 0.0) << c.what;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), c.values->begin(),
                               [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }))
            << c.what << ": the column's values changed";
    }
}

TEST(Statistics, GroupsDifferencesQuantilesAndIndicators)
{
    StatsWorld world;
    StatsTable *t = world.table(6);
    auto *a = world.numeric(t, {1, 2, 3, 10, 20, 30}, "a");
    auto *b = world.numeric(t, {0, 0, 1, 5, kNaN, 5}, "b");
    // Group 7 lies outside the two requested, so the last record, 30, counts in neither and is not
    // reported as missing.
    const int32_t groups[6] = {0, 0, 0, 1, 1, 7};
    ds_stats_s out[2];
    DSNumericStatistics::calculateMultipleStats(a, out, 2, groups, nullptr, 0, 0xFF);
    EXPECT_DOUBLE_EQ(out[0].avg, 2);
    EXPECT_DOUBLE_EQ(out[0].var_unbiased, 1);
    EXPECT_DOUBLE_EQ(out[1].avg, 15);
    EXPECT_EQ(out[1].count, 2);
    EXPECT_EQ(out[1].missing, 0);

    // The differences a - b are 1, 2, 2, 5 and 25; the fifth record has no b and counts as
    // missing. Their sum of 35 gives a mean of 7.
    const ds_stats_s d = DSNumericStatistics::calculateStatsForDifferencesOverColumn(a, b, nullptr, 0, 0x3);
    EXPECT_EQ(d.count, 5);
    EXPECT_EQ(d.missing, 1);
    EXPECT_DOUBLE_EQ(d.avg, (1 + 2 + 2 + 5 + 25) / 5.0);
    StatsTable *other = world.table(3);
    auto *shorter = world.numeric(other, {1, 2, 3}, "s");
    // Columns of different length cannot be paired record by record, so the answer is an empty
    // statistic and not one over the common part.
    const ds_stats_s none = DSNumericStatistics::calculateStatsForDifferencesOverColumn(a, shorter, nullptr, 0, 0x3);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(std::isnan(none.avg));

    auto *equal = world.numeric(t, {4, 4, 4, 4, 4, 5}, "e");
    // Ranks 1, 3 and 4 of six all hold 4: the cut points collapse to one.
    EXPECT_EQ(DSNumericStatistics::calculateQuantiles(equal, 4), std::vector<double>({4}));
    // Three parts of six values cut at indexes 2 and 4, which hold 3 and 20.
    EXPECT_EQ(DSNumericStatistics::calculateQuantiles(a, 3), std::vector<double>({3, 20}));

    StatsTable *it = world.table(4);
    auto *ind = world.indicator(it, {1, 1, 0, 1}, "i");
    const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(ind, nullptr, 0);
    EXPECT_EQ(s.min, 0);
    EXPECT_EQ(s.max, 1);
    EXPECT_DOUBLE_EQ(s.avg, 0.75);
    EXPECT_EQ(s.med, 1);
    EXPECT_EQ(s.q3, 1);
    // The sorted values are 0, 1, 1, 1 and the quarter point falls between the 0 and the first 1,
    // so an indicator's q1 is halfway. The numeric columns above take the upper value in such a
    // place.
    EXPECT_EQ(s.q1, 0.5);
    EXPECT_TRUE(std::isnan(s.mad));

    const auto summary = DSCorrelations::summaryForMask(ind, nullptr, 0, std::nan(""));
    ASSERT_EQ(summary->categories.size(), 2u);
    EXPECT_EQ(summary->categories[0]->count, 1);
    EXPECT_EQ(summary->categories[1]->count, 3);
    // Four records in two categories should give 2 each: (1 - 2)^2 / 2 + (3 - 2)^2 / 2 = 1.
    EXPECT_DOUBLE_EQ(summary->equal_counts_chi_square_val, 1.0);
    EXPECT_EQ(summary->equal_counts_chi_square_dof, 1);
    EXPECT_EQ(summary->median_category, summary->categories[1]);
    EXPECT_EQ(summary->q3_category, summary->categories[1]);
    // A category cannot lie halfway, so where the numeric q1 is 0.5 the summary settles on the
    // upper one.
    EXPECT_EQ(summary->q1_category, summary->categories[1]);
    StatsTable *mt = world.table(3);
    // The -1 is a missing indicator value. It gets a category of its own after 0 and 1, and is
    // part of the total.
    auto *with_missing = world.indicator(mt, {1, -1, 0}, "m");
    const auto missing = DSCorrelations::summaryForMask(with_missing, nullptr, 0, 0.05);
    ASSERT_EQ(missing->categories.size(), 3u);
    EXPECT_EQ(missing->categories[2]->stringValue(), "Missing");
    EXPECT_TRUE(missing->categories[2]->is_missing);
    EXPECT_EQ(missing->total_count, 3);
    EXPECT_FALSE(std::isnan(missing->proportion_lower_ci_total));
}

// The extremes and cut points a column keeps are those of its values now:
// an edit of a record gives way to new ones, equal to a fresh column's.
TEST(Statistics, KeptExtremesAndQuantilesFollowAnEdit)
{
    StatsWorld world;
    StatsTable *t = world.table(5);
    auto *a = world.numeric(t, {1, 2, 3, 4, 5}, "a");
    // Asking for the extremes and cut points before the edit matters: without it the column would
    // have nothing kept that could go stale.
    EXPECT_EQ(DSNumericStatistics::calculateStatsWithMask(a, nullptr, 0, kDSStatsMinMax).max, 5);
    const std::vector<double> before = DSNumericStatistics::calculateQuantiles(a, 4);
    // Indexes start at 0, so the 2 becomes 100. The cut points at sorted indexes 1, 2 and 3 move
    // from 2, 3, 4 to 3, 4, 5.
    ASSERT_TRUE(a->replaceNumericValueAtIndex(1, 100));
    const ds_stats_s edited = DSNumericStatistics::calculateStatsWithMask(a, nullptr, 0, kDSStatsMinMax);
    EXPECT_EQ(edited.min, 1);
    EXPECT_EQ(edited.max, 100);
    auto *fresh = world.numeric(t, {1, 100, 3, 4, 5}, "fresh");
    const std::vector<double> after = DSNumericStatistics::calculateQuantiles(a, 4);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, DSNumericStatistics::calculateQuantiles(fresh, 4));
}

TEST(Statistics, TestStatisticsCases)
{
    StatsWorld world;
    StatsTable *t = world.table(3);
    auto *a = world.numeric(t, {1, 2, 3}, "a");
    auto *b = world.numeric(t, {4, 5, 6}, "b");
    auto *c = world.numeric(t, {2, 0, 6}, "c");
    auto *empty = world.numeric(t, {kNaN, kNaN, kNaN}, "empty");
    int64_t df1 = 0, df2 = 0, n1 = 0, n2 = 0, count = 0, df = 0;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    double ties = 1;
    // The group means 2 and 5 lie 1.5 from the overall mean, so the sum of squares between groups
    // is 6 * 2.25 = 13.5 on 1 degree of freedom; within groups it is 4 on 4, so F = 13.5.
    EXPECT_DOUBLE_EQ(DSNumericTests::calculateNonRepeatedMeasuresANOVA({a, b}, &df1, &df2, nullptr, 0), 13.5);
    EXPECT_EQ(df1, 1);
    EXPECT_EQ(df2, 4);
    // No value of a exceeds one of b, so U is 0, the smallest it can be.
    EXPECT_EQ(DSNumericTests::calculateMannWhitneyU({a, b}, &n1, &n2, &ties, nullptr, 0), 0);
    EXPECT_EQ(ties, 0);
    // The test is defined for exactly two groups that both hold values; three columns, or one
    // without values, give NaN.
    EXPECT_TRUE(std::isnan(DSNumericTests::calculateMannWhitneyU({a, b, c}, &n1, &n2, &ties, nullptr, 0)));
    EXPECT_TRUE(std::isnan(DSNumericTests::calculateMannWhitneyU({a, empty}, &n1, &n2, &ties, nullptr, 0)));
    // Kruskal-Wallis of two groups without ties is the square of the
    // Mann-Whitney normal score.
    const double h = DSNumericTests::calculateKruskalWallis({a, c}, &df, nullptr, 0);
    const double u = DSNumericTests::calculateMannWhitneyU({a, c}, &n1, &n2, &ties, nullptr, 0);
    // For two groups of three, U has the mean 3 * 3 / 2 = 4.5 and the variance 3 * 3 * (3 + 3 + 1)
    // / 12.
    const double z = (u - 4.5) / std::sqrt(9.0 * 7 / 12);
    EXPECT_NEAR(h, z * z, 1e-12);
    // A column paired with itself has only zero differences, which leaves nothing to rank.
    EXPECT_TRUE(std::isnan(DSNumericTests::calculateWilcoxonSignedRank({a, a}, &count, nullptr, 0)));
    // Differences 1, -2, 3.
    auto *d = world.numeric(t, {2, 0, 6}, "d");
    // The sizes 1, 2, 3 have ranks 1, 2, 3. The positive ranks sum to 4 and the negative one is 2;
    // the smaller sum is the statistic.
    EXPECT_EQ(DSNumericTests::calculateWilcoxonSignedRank({a, d}, &count, nullptr, 0), 2);
    EXPECT_EQ(count, 3);
    // Every block ranks the three columns alike: A - B = 0.
    EXPECT_TRUE(std::isinf(DSNumericTests::calculateFriedmanTest({a, b, world.numeric(t, {7, 8, 9}, "f")}, &df1,
                                                                  &df2, nullptr, 0)));

    StatsTable *g = world.table(17);
    std::vector<double> values, groups, one;
    for (int i = 0; i < 17; ++i) {
        values.push_back(i);
        groups.push_back(i);
        one.push_back(i % 2);
    }
    auto *v = world.numeric(g, values, "v");
    auto *seventeen = world.numeric(g, groups, "g");
    seventeen->setTreat_as_categories(true);
    // Seventeen groups of one record each must give NaN and not some statistic.
    EXPECT_TRUE(std::isnan(DSNumericTests::calculateKolmogorovSmirnov(v, seventeen, {}, &df, nullptr, 0)));
    auto *level = world.numeric(g, std::vector<double>(17, 1.0), "level");
    auto *parity = world.numeric(g, one, "parity");
    level->setTreat_as_categories(true);
    parity->setTreat_as_categories(true);
    // level has a single category and so 1 - 1 = 0 degrees of freedom. The interaction then has (2
    // - 1) * 0 = 0 as well, which is what df1 has to show.
    DSNumericTests::calculateTwoWayANOVA(v, parity, {}, level, {}, &df1, &df2, nullptr, 0);
    EXPECT_EQ(df1, 0);
}

TEST(Statistics, Correlations)
{
    StatsWorld world;
    StatsTable *t = world.table(4);
    auto *x = world.numeric(t, {1, 2, 3, kNaN}, "x");
    auto *y = world.numeric(t, {2, 4, 6, 8}, "y");
    auto *k = world.numeric(t, {5, 5, 5, 5}, "k");
    auto *s = world.numeric(t, {1, 2, 3, 4}, "s");
    auto *q = world.numeric(t, {1, 4, 9, 16}, "q");
    auto *text = world.text(t, {"a", "b", "c", "d"}, "text");
    // The last record has no x, so the whole pair is dropped. The other three give a covariance of
    // (2 + 0 + 2) / 2 = 2.
    ds_corr_s r = DSCorrelations::calculateCorrelation(x, y, nullptr, 0);
    EXPECT_DOUBLE_EQ(r.r, 1);
    EXPECT_DOUBLE_EQ(r.covariance, 2);
    EXPECT_EQ(r.count, 3);
    // A perfect correlation: cor.test(1:3, c(2, 4, 6)) gives p = 4.7e-09.
    EXPECT_LT(r.p_value, 1e-6);
    // A constant column has no variance, so r would be 0 / 0; the covariance is still defined and
    // is 0.
    r = DSCorrelations::calculateCorrelation(y, k, nullptr, 0);
    EXPECT_TRUE(std::isnan(r.r) && std::isnan(r.p_value) && std::isnan(r.t_stat));
    EXPECT_DOUBLE_EQ(r.covariance, 0);
    // q is the square of s: not a straight line, but in the same order, so the ranks agree
    // perfectly. Covariance and r squared are left as NaN for ranks.
    r = DSCorrelations::calculateRankCorrelation(s, q, nullptr, 0);
    EXPECT_DOUBLE_EQ(r.r, 1);
    EXPECT_TRUE(std::isnan(r.covariance) && std::isnan(r.r_squared));
    // A text column gives no test at all, never p = 0.
    r = DSCorrelations::calculateCorrelation(y, text, nullptr, 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(std::isnan(r.p_value));
}

TEST(Statistics, IndicatorHuesAndPhiPerGroup)
{
    StatsWorld world;
    StatsTable *t = world.table(5);
    auto *ind = world.indicator(t, {1, 1, 0, 0, -1}, "i");
    // One entry per category in the summary's order, 0, 1 and missing. The missing one has no hue,
    // which NaN stands for.
    const std::vector<double> hues = DSCorrelations::hueIndex(ind);
    ASSERT_EQ(hues.size(), 3u);
    EXPECT_FALSE(std::isnan(hues[0]));
    EXPECT_NE(hues[0], hues[1]);
    EXPECT_TRUE(std::isnan(hues[2]));
    const int32_t groups[5] = {0, 0, 1, 1, 1};
    ds_corr_s phi[2];
    // Each group is set against the other records, with the missing indicator left out, so 4
    // records count. Group 0 holds both ones, which gives 1; group 1 holds both zeros, which gives
    // -1.
    ASSERT_TRUE(DSCorrelations::calculateMultipleCorrelations(ind, phi, 2, groups, nullptr, 0));
    EXPECT_DOUBLE_EQ(phi[0].r, 1);
    EXPECT_DOUBLE_EQ(phi[1].r, -1);
    EXPECT_EQ(phi[0].count, 4);
    // Without room for the answers, or with no groups, the call reports failure through its return
    // value.
    EXPECT_FALSE(DSCorrelations::calculateMultipleCorrelations(ind, nullptr, 2, groups, nullptr, 0));
    EXPECT_FALSE(DSCorrelations::calculateMultipleCorrelations(ind, phi, 0, groups, nullptr, 0));
}

} // namespace
