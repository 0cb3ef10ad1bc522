// The test objects' numbers and words on the cases their definitions fix.
#include <gtest/gtest.h>

#include <cmath>

#include "DSStatisticalTestKinds.h"

namespace {

// Builds test objects straight from a statistic and its degrees of freedom or sample sizes, with
// no columns or tables, and checks what they report. The cases are picked so that the expected
// numbers follow by hand from the tests' definitions. They cover p-values and names, the agreement
// of critical values with significance, and the sentences shown to a reader. Many cases sit where
// an object changes its form, such as one degree of freedom or a sample too large for exact
// counting.
TEST(TestObjects, NumbersAndNames)
{
    const DSStatisticalTestChiSquare exactly(3.8415, 5);
    // A p-value equal to the level isn't significant: the comparison is strict.
    EXPECT_FALSE(DSStatisticalTestANOVA(4, 1, 1e6).isSignificantAtLevel(DSStatisticalTestANOVA(4, 1, 1e6).p_value()));
    const DSStatisticalTestChiSquare z(3.8415, 1);
    // With one degree of freedom the chi-square is shown as its root, and the square root of
    // 3.8415 is about 1.96.
    EXPECT_NEAR(z.statisticValue(), 1.96, 1e-4);
    EXPECT_EQ(*z.shortName(), "z-score");
    EXPECT_NEAR(z.p_value(), 0.05, 1e-4);
    EXPECT_EQ(*exactly.statisticName(), "χ²(5)");

    // F with one numerator degree of freedom is the square of t, so 4 is shown as t = 2. With two,
    // as below, it stays F.
    const DSStatisticalTestANOVA t(4, 1, 20);
    EXPECT_DOUBLE_EQ(t.statisticValue(), 2);
    EXPECT_EQ(*t.statisticName(), "t(20)");
    EXPECT_EQ(*t.name(), "Student’s T-Test");
    EXPECT_EQ(*DSStatisticalTestANOVA(4, 2, 20).statisticName(), "F(2, 20)");

    const DSStatisticalTestMannWhitney mw(0, 3, 3, 0);
    ASSERT_TRUE(mw.isExact());
    // The ways to reach each U from 0 to 9 add up to C(6, 3) = 20. U = 0 has one, so the two-sided
    // p is 2 * 1 / 20 = 0.1.
    const double expected[] = {1, 1, 2, 3, 3, 3, 3, 2, 1, 1};
    for (int u = 0; u <= 9; ++u)
        EXPECT_EQ(mw.frequency(u), expected[u]) << u;
    EXPECT_NEAR(mw.p_value(), 0.1, 1e-15);
    EXPECT_EQ(*mw.statisticName(), "U(3, 3)");
    // Samples of 40 and 40 use the normal approximation, while 39 and 39 below are still counted
    // exactly.
    const DSStatisticalTestMannWhitney large(500, 40, 40, 0);
    EXPECT_FALSE(large.isExact());
    EXPECT_EQ(*large.statisticName(), "z");
    // Beyond 64-bit counts: C(78, 39) arrangements, p still a probability.
    const DSStatisticalTestMannWhitney wide(700, 39, 39, 0);
    ASSERT_TRUE(wide.isExact());
    EXPECT_GT(wide.p_value(), 0);
    EXPECT_LE(wide.p_value(), 1);
    // The middle of U's range is 39 * 39 / 2 = 760.5, so 760 must give a p near 1.
    EXPECT_NEAR(DSStatisticalTestMannWhitney(760, 39, 39, 0).p_value(), 1, 0.1);

    const DSStatisticalTestWilcoxonSignedRank w(15, 5);
    // 15 = 1 + 2 + 3 + 4 + 5 is the largest rank sum, reached by one of 2^5 sign patterns; two
    // sides make 2 / 32.
    EXPECT_DOUBLE_EQ(w.p_value(), 2.0 / 32);
    EXPECT_EQ(*w.statisticName(), "W(5)");
    EXPECT_EQ(*DSStatisticalTestWilcoxonSignedRank(100, 40).statisticName(), "z");

    const DSStatisticalTestANOVA f(5, 3, 30);
    EXPECT_DOUBLE_EQ(f.pdfAtValue(1.2, 1), f.pdfAtValue(1.2));
    const DSStatisticalTestChiSquare p01(6.634896601021213, 1); // p = 0.01
    // The chance of at least one p of 0.01 or less in three independent tests: 1 - 0.99^3 =
    // 0.0297.
    EXPECT_NEAR(p01.PValueAdjustedForTestCount(3), 1 - std::pow(0.99, 3), 1e-9);

    EXPECT_EQ(*DSStatisticalTestProductMomentCorrelation(1, 20).adjective(true), "perfect");
    EXPECT_EQ(*DSStatisticalTestProductMomentCorrelation(-1, 20).adjective(true), "negative");
    EXPECT_EQ(*DSStatisticalTestProductMomentCorrelation(0.9, 20).shortExplanationAtLevel(0.05), "Positive correlation");
    EXPECT_EQ(*DSStatisticalTestRankCorrelation(0.01, 20).shortExplanationAtLevel(0.05), "No correlation");
    EXPECT_EQ(DSStatisticalTestRankCorrelation(0.9, 20).explanationPrefix(true), "A positive correlation exists between ");
    EXPECT_EQ(*DSStatisticalTestRankCorrelation(0.9, 20).shortStatisticName(), "|ρ|");
}

TEST(TestObjects, CriticalValuesAgreeWithSignificance)
{
    // A statistic beyond the critical value at a level is significant at it.
    const std::vector<std::shared_ptr<DSStatisticalTest>> tests = {
        std::make_shared<DSStatisticalTestChiSquare>(9.2, 3),
        std::make_shared<DSStatisticalTestChiSquare>(3.1, 1),
        std::make_shared<DSStatisticalTestANOVA>(3.4, 2, 40),
        std::make_shared<DSStatisticalTestANOVA>(4.4, 1, 40),
        std::make_shared<DSStatisticalTestProductMomentCorrelation>(0.41, 25),
        std::make_shared<DSStatisticalTestWilcoxonSignedRank>(300, 60),
        std::make_shared<DSStatisticalTestShapiroWilk>(0.9, 40),
        std::make_shared<DSStatisticalTestLilliefors>(0.03, 6000),
    };
    for (const auto &t : tests)
        for (double level : {0.01, 0.05, 0.1}) {
            const double c = t->criticalValueAtLevel(level);
            EXPECT_EQ(t->statisticValue() > c, t->isSignificantAtLevel(level))
                << *t->name() << " at " << level << ": " << t->statisticValue() << " vs " << c;
        }
    // Sidak: three tests at 0.05 are each judged at 1 - 0.95^(1/3).
    const DSStatisticalTestChiSquare chi(5.0, 1); // p = 0.0253
    EXPECT_TRUE(chi.isSignificantAtLevel(0.05, 1));
    // The level for each test is about 0.01695, so 0.0253 passes alone and fails as one of three.
    EXPECT_FALSE(chi.isSignificantAtLevel(0.05, 3));
}

TEST(TestObjects, Sentences)
{
    const DSStatisticalTestChiSquare chi(30, 3);
    // The sentence counts categories, one more than the degrees of freedom: 3 gives 4.
    EXPECT_EQ(chi.explanationSuffix(true, "values"), " is not evenly distributed (across 4 values)");
    EXPECT_EQ(chi.shortExplanationForCellName("months", 0.05), "Unequal proportions (4 months)");
    // The second and third arguments choose the name: 2 and 2 is McNemar, more than two matched
    // columns is Cochran's Q, and more than two categories is Stuart-Maxwell.
    EXPECT_EQ(*DSStatisticalTestCMH(4, 2, 2).shortName(), "McNemar");
    EXPECT_EQ(*DSStatisticalTestCMH(4, 3, 2).shortName(), "Cochran's Q");
    EXPECT_EQ(*DSStatisticalTestCMH(4, 2, 3).shortName(), "Stuart-Maxwell");
    EXPECT_EQ(*DSStatisticalTestKruskalWallis(4, 1).name(), "Mann-Whitney Test");
    // With 50 values the critical distance at 0.05 is about 0.19, so 0.3 rejects the distribution
    // and 0.01 doesn't.
    EXPECT_EQ(DSStatisticalTestKolmogorovSmirnov(0.3, 50).shortExplanationForDistributionName("normal", 0.05),
              "Not normally distributed");
    EXPECT_EQ(DSStatisticalTestKolmogorovSmirnov(0.01, 50).shortExplanationForDistributionName("uniform", 0.05),
              "Uniformly distributed");
    EXPECT_EQ(*DSStatisticalTestRepeatedMeasuresANOVA(1, 1, 9).name(), "Paired T-Test");
    EXPECT_EQ(*DSStatisticalTestKSampleKolmogorovSmirnov(1, 1).statisticName(), "K");
}

} // namespace
