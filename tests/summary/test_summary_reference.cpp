// Statistics and tests against R, unweighted and with frequency weights
// read as replications. Values: reference/summary_reference.R, printed in
// reference/summary_reference.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "DSBottomLineReporters.h"
#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSCorrelations.h"
#include "DSNumericStatistics.h"
#include "DSNumericTests.h"
#include "DSStatisticalTestKinds.h"
#include "probdist.h"
#include "summary_fixture.h"

namespace {

// Parameterized by whether the table carries frequency weights: the same bool goes to SummaryTable
// and, through key(), picks the reference values, so a weighted table is compared only with
// weighted figures. A test that builds its table from GetParam() must read its references through
// r(), since a direct reference_value() call would give the unweighted ones in both runs.
class Reference : public ::testing::TestWithParam<bool> {
protected:
    // With weights "mean" becomes "w.mean"; without them the key is unchanged.
    std::string key(const std::string &k) const { return (GetParam() ? "w." : "") + k; }
    double r(const std::string &k) const { return reference_value(key(k)); }
};

// An absolute tolerance for the plain column statistics; the test statistics and p-values below
// state their own bounds beside each check.
constexpr double kTight = 1e-10;

TEST_P(Reference, ColumnStatistics)
{
    SummaryTable t(GetParam());
    // 0xFF asks for the quartiles and the median deviation along with the moments, since the
    // checks below read them all from the one result.
    const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(t.x, nullptr, 0, 0xFF);
    EXPECT_NEAR(s.avg, r("mean"), kTight);
    EXPECT_NEAR(s.var_unbiased, r("var_unbiased"), kTight);
    EXPECT_NEAR(s.var_biased, r("var_biased"), kTight);
    EXPECT_NEAR(s.q1, r("q1"), kTight);
    EXPECT_NEAR(s.med, r("med"), kTight);
    EXPECT_NEAR(s.q3, r("q3"), kTight);
    EXPECT_NEAR(s.mad, r("mad"), kTight);
    // The weights add up to 17 over the 12 records. Read as replications they also set the
    // divisors of the weighted variances: 16 for the unbiased one and 17 for the biased one.
    EXPECT_EQ(s.count, GetParam() ? 17 : 12);
}

TEST_P(Reference, GroupComparisons)
{
    SummaryTable t(GetParam());
    int64_t df1 = 0, df2 = 0, df = 0;
    // Student's pooled t as the one-way analysis of two columns.
    const double f_pooled = DSNumericTests::calculateNonRepeatedMeasuresANOVA({t.x, t.y}, &df1, &df2, nullptr, 0);
    // With two columns df1 is 1 and F is the square of t, so statisticValue() is expected to give
    // t itself while the p-value is the same for either form. The df variables are outputs shared
    // by the calls in this test, so each test object is built before the next call overwrites
    // them.
    DSStatisticalTestANOVA pooled(f_pooled, df1, df2);
    EXPECT_NEAR(pooled.statisticValue(), r("t_pooled"), 1e-9);
    EXPECT_NEAR(pooled.p_value(), r("t_pooled_p"), 1e-9);

    const double f_paired = DSNumericTests::calculateRepeatedMeasuresANOVA({t.x, t.y}, &df1, &df2, nullptr, 0);
    // Here the records act as blocks: the analysis removes the differences between records, which
    // makes its F the square of the paired t.
    DSStatisticalTestRepeatedMeasuresANOVA paired(f_paired, df1, df2);
    EXPECT_NEAR(paired.statisticValue(), r("t_paired"), 1e-9);
    EXPECT_NEAR(paired.p_value(), r("t_paired_p"), 1e-9);

    const double f_oneway = DSNumericTests::calculateANOVA(t.x, t.g, {}, &df1, &df2, nullptr, 0);
    // g has three groups, so df1 is 2 and the statistic stays an F, unlike the two-column cases
    // above that are read as t.
    DSStatisticalTestANOVA oneway(f_oneway, df1, df2);
    EXPECT_NEAR(oneway.statisticValue(), r("anova_f"), 1e-9);
    EXPECT_NEAR(oneway.p_value(), r("anova_p"), 1e-9);

    // Unbalanced cells: the interaction's sequential sum of squares.
    const double f2 = DSNumericTests::calculateTwoWayANOVA(t.x, t.g, {}, t.h, {}, &df1, &df2, nullptr, 0);
    EXPECT_NEAR(f2, r("anova2_f"), 1e-8);
    EXPECT_EQ(df1, int64_t(r("anova2_df1")));
    EXPECT_EQ(df2, int64_t(r("anova2_df2")));
    EXPECT_NEAR(DSStatisticalTestTwoWayANOVA(f2, df1, df2).p_value(), r("anova2_p"), 1e-9);

    const double h = DSNumericTests::calculateKruskalWallis(t.x, t.g, {}, &df, nullptr, 0);
    DSStatisticalTestKruskalWallis kw(h, df);
    // Three groups leave 3 - 1 = 2 degrees of freedom.
    EXPECT_EQ(df, 2);
    EXPECT_NEAR(kw.statisticValue(), r("kruskal"), 1e-9);
    EXPECT_NEAR(kw.p_value(), r("kruskal_p"), 1e-9);

    // The F form of Friedman's test, and the chi-square form the panel shows.
    const double f_friedman = DSNumericTests::calculateFriedmanTest({t.x, t.y, t.z}, &df1, &df2, nullptr, 0);
    EXPECT_NEAR(f_friedman, r("friedman_f"), 1e-9);
    const double chi = DSNumericTests::calculateFriedmanChiSquare({t.x, t.y, t.z}, &df, nullptr, 0);
    DSStatisticalTestFriedman fr(chi, df);
    EXPECT_EQ(df, 2);
    // The name carries the degrees of freedom, here 2 for three columns, so a wrong df would show
    // in the text as well as in the p-value.
    EXPECT_EQ(*fr.statisticName(), "χ²(2)");
    EXPECT_NEAR(fr.statisticValue(), r("friedman_chisq"), 1e-9);
    EXPECT_NEAR(fr.p_value(), r("friedman_p"), 1e-9);
}

TEST_P(Reference, RankTestsWithTiesUseRsCorrections)
{
    SummaryTable t(GetParam());
    int64_t n1 = 0, n2 = 0;
    double ties = 0;
    const double u = DSNumericTests::calculateMannWhitneyU({t.x, t.y}, &n1, &n2, &ties, nullptr, 0);
    const double w = r("mann_whitney_w");
    // The W of R is the U of one sample, and the two samples' U values add up to n1 * n2, so the
    // smaller of W and n1 * n2 - W is U whichever sample R counted. With 12 values in each column
    // the sum is 144, and W = 100 would mean U = 44.
    EXPECT_DOUBLE_EQ(u, std::min(w, double(n1 * n2) - w));
    DSStatisticalTestMannWhitney mw(u, n1, n2, ties);
    EXPECT_FALSE(mw.isExact()); // y holds a tie
    EXPECT_NEAR(mw.p_value(), r("mann_whitney_p"), 1e-9);

    const ds_signed_rank_s s = DSNumericTests::signedRanks({t.z, t.x}, nullptr, 0);
    DSStatisticalTestWilcoxonSignedRank sr(s);
    const double m = double(s.count) * double(s.count + 1) / 4;
    // R reports V, the sum of the positive ranks, while s.w is the absolute difference between the
    // positive and negative rank sums. All ranks add up to 2m, so the difference is V - (2m - V) =
    // 2(V - m). For 7 pairs m is 14, and V = 24 gives 24 - 4 = 20 = 2 * 10.
    EXPECT_NEAR(s.w, 2 * std::fabs(r("signed_rank_v") - m), 1e-9);
    EXPECT_NEAR(sr.p_value(), r("signed_rank_p"), 1e-9);
}

TEST_P(Reference, DistributionsAndCorrelations)
{
    SummaryTable t(GetParam());
    int64_t df = 0;
    const double t_ks = DSNumericTests::calculateKolmogorovSmirnov({t.x, t.y}, &df, nullptr, 0);
    DSStatisticalTestKSampleKolmogorovSmirnov ks(t_ks, df);
    // Both columns have the same total count, so the factor on D is sqrt(n / 2): sqrt(6), about
    // 2.449, without weights and sqrt(8.5), about 2.915, with them.
    const double n = GetParam() ? 17 : 12;
    // K = sqrt(n1 n2 / (n1 + n2)) D.
    EXPECT_NEAR(ks.statisticValue(), std::sqrt(n * n / (2 * n)) * r("ks2_d"), 1e-9);
    EXPECT_NEAR(ks.p_value(), r("ks2_p"), 1e-6);

    const ds_corr_s p = DSCorrelations::calculateCorrelation(t.x, t.y, nullptr, 0);
    EXPECT_NEAR(p.r, r("pearson_r"), 1e-12);
    EXPECT_NEAR(p.p_value, r("pearson_p"), 1e-12);
    // The test object gets only r and the count, and must arrive at the p-value that the
    // correlation already carries.
    EXPECT_NEAR(DSStatisticalTestProductMomentCorrelation(p.r, p.count).p_value(), r("pearson_p"), 1e-12);
    const ds_corr_s s = DSCorrelations::calculateRankCorrelation(t.x, t.y, nullptr, 0);
    EXPECT_NEAR(s.r, r("spearman_rho"), 1e-12);
    EXPECT_NEAR(s.p_value, r("spearman_p"), 1e-12);

    // Membership of the category g = 1.
    const auto categories = DSColumnStatistics::categoriesForMask(t.g, nullptr, 0);
    ASSERT_FALSE(categories.empty());
    // The references describe membership of g = 1, so the first category has to be that one; the
    // check before it keeps the index from reading an empty list.
    ASSERT_EQ(categories[0]->stringValue(), "1");
    const ds_corr_s pb = DSCorrelations::calculateCategoryCorrelation(t.x, *categories[0], nullptr, 0);
    EXPECT_NEAR(pb.r, r("point_biserial_r"), 1e-12);
    EXPECT_NEAR(pb.p_value, r("point_biserial_p"), 1e-12);
    // The same membership is correlated with the ranks of x instead of its values.
    const ds_corr_s rb = DSCorrelations::calculateCategoryRankCorrelation(t.x, *categories[0], nullptr, 0);
    EXPECT_NEAR(rb.r, r("rank_biserial_r"), 1e-12);
    EXPECT_NEAR(rb.p_value, r("rank_biserial_p"), 1e-12);

    const double *values = nullptr;
    double *sorted = nullptr;
    int64_t *weights = nullptr, total = 0;
    (void)values;
    // The call hands over two allocated arrays of k entries, which this test must release with
    // std::free. The weights are narrowed to 32 bits because ds_shapiro_wilk takes them so, while
    // the test object gets total rather than k as its sample size.
    const int64_t k = t.x->getSortedValues(&sorted, &weights, &total, nullptr, 0);
    std::vector<int32_t> w32(weights, weights + k);
    DSStatisticalTestShapiroWilk sw(ds_shapiro_wilk(sorted, w32.data(), k), total);
    std::free(sorted);
    std::free(weights);
    EXPECT_NEAR(sw.w(), r("shapiro_w"), 1e-6);
    EXPECT_NEAR(sw.p_value(), r("shapiro_p"), 1e-4);

    const double x2 = DSNumericTests::calculateIndependence(t.g, t.h, {}, &df, nullptr, 0);
    DSStatisticalTestChiSquare chi(x2, df);
    // Three categories of g against two of h give (3 - 1) * (2 - 1) = 2.
    EXPECT_EQ(df, 2);
    EXPECT_NEAR(chi.statisticValue(), r("chisq"), 1e-10);
    EXPECT_NEAR(chi.p_value(), r("chisq_p"), 1e-10);
}

TEST(ReferenceShifted, LargeValuesKeepTheDigitsOfTheirSpread)
{
    // The reference data moved by 1e9: the same t statistics as R's.
    StatsWorld world;
    StatsTable *t = world.table(int64_t(kX.size()));
    // Copies, so that the shift leaves the shared reference data as it is for the other tests.
    std::vector<double> x = kX, y = kY;
    for (double &v : x)
        v += 1e9;
    for (double &v : y)
        v += 1e9;
    auto *a = world.numeric(t, x, "a");
    auto *b = world.numeric(t, y, "b");
    int64_t df1 = 0, df2 = 0;
    const double pooled = DSNumericTests::calculateNonRepeatedMeasuresANOVA({a, b}, &df1, &df2, nullptr, 0);
    // Near 1e9 neighbouring doubles are about 1.2e-7 apart, so the shifted inputs are already
    // rounded and the bound is wider than in the unshifted tests. Sums of raw squares would be
    // near 1e18 per value, where doubles are 128 apart, and would swamp the spread.
    EXPECT_NEAR(std::sqrt(pooled), reference_value("t_pooled"), 1e-6);
    const double paired = DSNumericTests::calculateRepeatedMeasuresANOVA({a, b}, &df1, &df2, nullptr, 0);
    EXPECT_NEAR(std::sqrt(paired), reference_value("t_paired"), 1e-6);
    const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(a, nullptr, 0, kDSStatsMoments);
    // A shift leaves the variance unchanged, so the unshifted reference applies.
    EXPECT_NEAR(s.var_unbiased, reference_value("var_unbiased"), 1e-6);
}

// Runs every TEST_P of the fixture twice, with the suffix Unweighted for false and Weighted for
// true.
INSTANTIATE_TEST_SUITE_P(Weights, Reference, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Weighted" : "Unweighted"; });

TEST(ReferenceExact, MannWhitneyAndSignedRankWithoutTies)
{
    StatsWorld world;
    StatsTable *t = world.table(6);
    // The NAN fills the sixth row as a missing value, so the samples have 5 and 6 values. Only 2.0
    // in b lies below any value of a, and four values of a exceed it, which makes U = 4 against 26
    // for the other sample.
    auto *a = world.numeric(t, {1.1, 2.3, 3.9, 4.4, 5.0, NAN}, "a");
    auto *b = world.numeric(t, {2.0, 6.1, 7.2, 8.8, 9.5, 10.4}, "b");
    int64_t n1 = 0, n2 = 0;
    // Starts at a wrong value so that the zero checked below has to come from the call.
    double ties = 1;
    const double u = DSNumericTests::calculateMannWhitneyU({a, b}, &n1, &n2, &ties, nullptr, 0);
    EXPECT_EQ(u, reference_value("exact_mw_w"));
    EXPECT_EQ(ties, 0);
    DSStatisticalTestMannWhitney mw(u, n1, n2, ties);
    ASSERT_TRUE(mw.isExact());
    EXPECT_NEAR(mw.p_value(), reference_value("exact_mw_p"), 1e-12);
    // The critical value is two-sided like the p-value: U at or below it
    // is significant exactly when p is below the level.
    for (double level : {0.01, 0.05, 0.1, 0.2})
        EXPECT_EQ(u <= mw.criticalValueAtLevel(level), mw.isSignificantAtLevel(level)) << level;

    StatsTable *p = world.table(7);
    auto *d1 = world.numeric(p, {1.5, 2.5, 3.1, 4.2, 5.6, 6.3, 7.7}, "d1");
    auto *d2 = world.numeric(p, {2.0, 1.9, 5.0, 5.1, 9.0, 6.0, 10.5}, "d2");
    // The differences have ranks 1 to 7 with no ties or zeros, which the exact distribution needs.
    // The negative ones, -0.3 and -0.6, take ranks 1 and 3, so the rank sums are 24 and 4; 7 of
    // the 128 sign patterns are as low, giving p = 14 / 128 = 0.109375.
    const ds_signed_rank_s s = DSNumericTests::signedRanks({d2, d1}, nullptr, 0);
    DSStatisticalTestWilcoxonSignedRank sr(s);
    ASSERT_TRUE(sr.isExact());
    EXPECT_NEAR(sr.p_value(), reference_value("exact_sr_p"), 1e-12);
}

TEST(ReferenceExact, NormalityAbove5000ReadsDWithTheLillieforsCorrection)
{
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/lilliefors_values.csv");
    std::string line;
    // The first line is a heading and is dropped.
    std::getline(in, line);
    std::vector<double> values;
    while (std::getline(in, line))
        values.push_back(std::strtod(line.c_str(), nullptr));
    // A file that can't be opened yields no values and stops here, before anything is computed
    // from them.
    ASSERT_EQ(values.size(), 6000u);
    if (!summary_reference().count("lillie_p"))
        GTEST_SKIP() << "the reference was written without nortest";
    StatsWorld world;
    StatsTable *t = world.table(int64_t(values.size()));
    auto *v = world.numeric(t, values, "v");
    v->setContinuous_distribution(1);
    const ds_stats_s m = DSNumericStatistics::calculateStatsWithMask(v, nullptr, 0, kDSStatsMoments);
    // D compares the fitted normal curve with the steps of the empirical distribution, which needs
    // the values in ascending order.
    std::sort(values.begin(), values.end());
    // The mean and deviation come from the same sample, which pulls the curve towards the data and
    // makes D smaller than it would be against a curve fixed beforehand. That is why the p-value
    // needs the Lilliefors correction.
    const double d = ds_kolmogorov_smirnov_normal(values.data(), nullptr, int64_t(values.size()), m.avg,
                                                  std::sqrt(m.var_unbiased));
    EXPECT_NEAR(d, reference_value("lillie_d"), 1e-12);
    DSStatisticalTestLilliefors l(d, int64_t(values.size()));
    EXPECT_NEAR(l.p_value(), reference_value("lillie_p"), 1e-9);
    // The plain reading would be far less strict.
    EXPECT_GT(DSStatisticalTestKolmogorovSmirnov(d, int64_t(values.size())).p_value(), l.p_value());
}

} // namespace

namespace {

TEST(ReferenceFriedman, BlocksRankedAlikeGiveAFiniteChiSquare)
{
    // 60 blocks, each ranking the three columns 1, 2, 3.
    StatsWorld world;
    // The rank sums are 60, 120 and 180, so the chi-square reaches its maximum n(k - 1) = 60 * 2 =
    // 120. The F form divides by n(k - 1) minus the chi-square, which is zero here, so only the
    // chi-square form stays finite.
    StatsTable *t = world.table(60);
    std::vector<DSNumericColumn *> columns;
    for (int j = 1; j <= 3; ++j)
        columns.push_back(world.numeric(t, std::vector<double>(60, double(j)), "c" + std::to_string(j)));
    // The table is set up before a reporter is chosen for the selection.
    t->setRepeated_measures(true);
    t->setCovariate_graph_type(0);
    DSColumnSelection selection;
    for (DSColumn *c : columns)
        selection.addColumn(c);
    auto reporters = ds_make_bottom_line_reporters();
    DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, selection, {});
    ASSERT_NE(reporter, nullptr);
    const DSTestRef result = reporter->resultForColumns(selection, {}, nullptr, 0);
    // The cast gives null both for an empty result and for another kind of test, so the reads
    // below are reached only with a Friedman result.
    ASSERT_NE(dynamic_cast<const DSStatisticalTestFriedman *>(result.get()), nullptr);
    EXPECT_NEAR(result->statisticValue(), reference_value("friedman_alike_chisq"), 1e-9);
    EXPECT_GT(result->p_value(), 0);
    // The bound is relative because p is exp(-60), about 9e-27: an absolute bound of 1e-9 would
    // accept zero as well.
    EXPECT_NEAR(result->p_value(), reference_value("friedman_alike_p"), 1e-6 * reference_value("friedman_alike_p"));
    // Every block tied throughout: no test, rather than a p-value of NaN.
    StatsTable *flat = world.table(5);
    DSColumnSelection ties;
    flat->setRepeated_measures(true);
    flat->setCovariate_graph_type(0);
    for (int j = 0; j < 3; ++j)
        ties.addColumn(world.numeric(flat, std::vector<double>(5, 4.0), "t" + std::to_string(j)));
    // Each block of equal values ranks 2, 2, 2, so the rank sums don't differ and the tie
    // correction is zero too, leaving 0 / 0.
    EXPECT_EQ(reporter->resultForColumns(ties, {}, nullptr, 0), nullptr);
}

// McNemar, Stuart-Maxwell and Cochran's Q of repeated categories.
TEST(ReferenceMarginal, RepeatedCategoriesAgainstR)
{
    // Position i in every list is the same record, since the columns share one table. Between bp
    // and bq 7 records change from 1 to 0 and 3 from 0 to 1; McNemar's test rests on these ten
    // alone.
    const std::vector<double> ma = {1, 1, 2, 3, 2, 1, 3, 3, 2, 1, 1, 2, 3, 2, 1, 3, 2, 2, 1, 3};
    const std::vector<double> mb = {1, 2, 2, 3, 1, 1, 3, 2, 2, 2, 1, 3, 3, 2, 2, 3, 1, 2, 1, 2};
    const std::vector<double> bp = {0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0};
    const std::vector<double> bq = {0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<double> br = {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1};
    StatsWorld world;
    StatsTable *t = world.table(20);
    t->setRepeated_measures(true);
    auto category = [&](const std::vector<double> &v, const char *name) {
        DSNumericDataColumn *c = world.numeric(t, v, name);
        // Without this the numeric codes would be taken as values rather than categories.
        c->setTreat_as_categories(true);
        return c;
    };
    DSColumn *a = category(ma, "a"), *b = category(mb, "b");
    DSColumn *p = category(bp, "p"), *q = category(bq, "q"), *r = category(br, "r");
    struct Case {
        std::vector<DSColumn *> columns;
        const char *name, *key;
    };
    const std::vector<Case> cases = {
        {{p, q}, "McNemar", "mcnemar"},
        {{a, b}, "Stuart-Maxwell", "stuart_maxwell"},
        {{p, q, r}, "Cochran's Q", "cochran"},
    };
    auto reporters = ds_make_bottom_line_reporters();
    for (const Case &c : cases) {
        DSColumnSelection selection;
        for (DSColumn *col : c.columns)
            selection.addColumn(col);
        DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, selection, {});
        ASSERT_NE(reporter, nullptr) << c.name;
        const DSTestRef result = reporter->resultForColumns(selection, {}, nullptr, 0);
        // The three tests share one result type, so the short name is what shows which of them was
        // chosen.
        const auto *cmh = dynamic_cast<const DSStatisticalTestCMH *>(result.get());
        ASSERT_NE(cmh, nullptr) << c.name;
        EXPECT_EQ(*cmh->shortName(), c.name);
        const std::string key = c.key;
        // The reference names Cochran's statistic "cochran_q" and the others with "_chisq", while
        // the "_df" and "_p" endings are common to all three.
        const std::string stat_key = key == "cochran" ? "cochran_q" : key + "_chisq";
        const double df = reference_value(key + "_df");
        EXPECT_EQ(double(cmh->degreesOfFreedom()), df) << c.name;
        const double shown = cmh->statisticValue();
        // With one degree of freedom the statistic is shown as a z, whose square is the chi-square
        // of the reference. That holds for McNemar; three categories or three columns give df = 2
        // and are compared as they are.
        EXPECT_NEAR(df == 1 ? shown * shown : shown, reference_value(stat_key), 1e-9) << c.name;
        EXPECT_NEAR(cmh->p_value(), reference_value(key + "_p"), 1e-9) << c.name;
    }
}

} // namespace
