// p-values far in a test's tail keep their digits through the reporters:
// none is rounded to zero. The reference values come from R 4.2 (Debian's
// r-base), by the commands quoted with each case.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DSBottomLineReporters.h"
#include "DSNumericTests.h"
#include "DSStatisticalTestKinds.h"
#include "summary_fixture.h"

namespace {

constexpr double kNoOzone = std::numeric_limits<double>::quiet_NaN();

// R's airquality$Ozone, in the order of the data set (May to September 1973).
const std::vector<double> kAirOzone = {
    41, 36, 12, 18, kNoOzone, 28, 23, 19, 8, kNoOzone, 7, 16, 11, 14, 18, 14, 34, 6, 30, 11, 1, 11, 4, 32, kNoOzone,
    kNoOzone, kNoOzone, 23, 45, 115, 37, kNoOzone, kNoOzone, kNoOzone, kNoOzone, kNoOzone, kNoOzone, 29, kNoOzone,
    71, 39, kNoOzone, kNoOzone, 23, kNoOzone, kNoOzone, 21, 37, 20, 12, 13, kNoOzone, kNoOzone, kNoOzone, kNoOzone,
    kNoOzone, kNoOzone, kNoOzone, kNoOzone, kNoOzone, kNoOzone, 135, 49, 32, kNoOzone, 64, 40, 77, 97, 97, 85,
    kNoOzone, 10, 27, kNoOzone, 7, 48, 35, 61, 79, 63, 16, kNoOzone, kNoOzone, 80, 108, 20, 52, 82, 50, 64, 59, 39, 9,
    16, 78, 35, 66, 122, 89, 110, kNoOzone, kNoOzone, 44, 28, 65, kNoOzone, 22, 59, 23, 31, 44, 21, 9, kNoOzone, 45,
    168, 73, kNoOzone, 76, 118, 84, 85, 96, 78, 73, 91, 47, 32, 20, 23, 21, 24, 44, 21, 28, 9, 13, 46, 18, 13, 24, 16,
    13, 23, 36, 7, 14, 30, kNoOzone, 14, 18, 20};

DSColumnSelection selection_of(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

void expect_relative(double actual, double expected, double tolerance, const std::string &what)
{
    ASSERT_TRUE(std::isfinite(actual)) << what << ": " << actual;
    EXPECT_GT(actual, 0) << what;
    EXPECT_NEAR(actual / expected, 1.0, tolerance) << what << ": " << actual << " against " << expected;
}

// One numeric column against a grouping covariate, the Summary's graph type
// choosing the test.
struct CovariateCase {
    const char *name;
    int64_t graph_type;
    bool categories;
    std::function<void(std::vector<double> &, std::vector<double> &)> data;
    double statistic;
    double p;
};

TEST(TailPValues, OneCovariateTestsAgainstR)
{
    const std::vector<CovariateCase> cases = {
        // aq <- airquality; g <- ifelse(aq$Month <= 6, 1, 2)
        // wilcox.test(Ozone ~ g, data = aq, exact = FALSE, correct = TRUE): W 762.5, p below;
        // -qnorm(p / 2) = 3.937693089486046. The two quarters of the Summary's date cells.
        {"Mann-Whitney, airquality Ozone by quarter", 3, true,
         [](std::vector<double> &y, std::vector<double> &g) {
             y = kAirOzone;
             for (size_t i = 0; i < y.size(); ++i)
                 g.push_back(i < 61 ? 1 : 2); // 31 days of May and 30 of June
         },
         3.937693089486046, 8.2268725061280742e-05},
        // wilcox.test(1:300, c(301:600, 300.5), exact = FALSE, correct = TRUE): W 0
        {"Mann-Whitney, 300 below 301", 3, true,
         [](std::vector<double> &y, std::vector<double> &g) {
             for (int i = 1; i <= 300; ++i) {
                 y.push_back(i);
                 g.push_back(1);
             }
             for (int i = 301; i <= 600; ++i) {
                 y.push_back(i);
                 g.push_back(2);
             }
             y.push_back(300.5);
             g.push_back(2);
         },
         std::nan(""), 7.249108764574932e-100},
        // kruskal.test((1:300) ~ factor(rep(1:3, each = 100))): chi-squared 265.78073089701002, df 2
        {"Kruskal-Wallis, three separated groups", 3, true,
         [](std::vector<double> &y, std::vector<double> &g) {
             for (int i = 1; i <= 300; ++i) {
                 y.push_back(i);
                 g.push_back((i - 1) / 100 + 1);
             }
         },
         265.78073089701002, 1.9339604464657275e-58},
        // t.test(1:50, 61:110, var.equal = TRUE): t -20.579830217101058, df 98
        {"t-test, 1..50 against 61..110", 2, true,
         [](std::vector<double> &y, std::vector<double> &g) {
             for (int i = 1; i <= 50; ++i) {
                 y.push_back(i);
                 g.push_back(1);
             }
             for (int i = 1; i <= 50; ++i) {
                 y.push_back(i + 60);
                 g.push_back(2);
             }
         },
         20.579830217101058, 2.3595745613043482e-37},
        // x <- 1:50; cor.test(x + 0.5 * (-1)^x, x): r 0.99940245333513533, df 48
        {"correlation, near-perfect line", 1, false,
         [](std::vector<double> &y, std::vector<double> &g) {
             for (int i = 1; i <= 50; ++i) {
                 y.push_back(i + (i % 2 ? -0.5 : 0.5));
                 g.push_back(i);
             }
         },
         0.99940245333513533, 8.2004180747429047e-72},
    };
    auto reporters = ds_make_bottom_line_reporters();
    for (const CovariateCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y, g;
        c.data(y, g);
        StatsWorld world;
        StatsTable *t = world.table(int64_t(y.size()));
        auto *outcome = world.numeric(t, y, "y");
        auto *group = world.numeric(t, g, "g");
        group->setTreat_as_categories(c.categories);
        t->setCovariate_graph_type(c.graph_type);
        DSColumnSelection cols = selection_of({outcome}), covs = selection_of({group});
        DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, cols, covs);
        ASSERT_TRUE(reporter);
        DSTestRef result = reporter->resultForColumns(cols, covs, nullptr, 0);
        ASSERT_TRUE(result);
        if (!std::isnan(c.statistic))
            expect_relative(result->statisticValue(), c.statistic, 1e-10, "statistic");
        expect_relative(result->p_value(), c.p, 1e-8, "p");
        EXPECT_TRUE(result->isSignificantAtLevel(1e-4));
    }
}

TEST(TailPValues, SignedRankNormalApproximationAgainstR)
{
    // wilcox.test((1:300) / 7 + 1000, rep(1000, 300), paired = TRUE, exact = FALSE, correct = TRUE):
    // V 45150, p 6.1141368593044447e-51.
    std::vector<double> a, b;
    for (int i = 1; i <= 300; ++i) {
        a.push_back(i / 7.0 + 1000);
        b.push_back(1000);
    }
    StatsWorld world;
    StatsTable *t = world.table(300);
    DSNumericTests::Columns columns = {world.numeric(t, a, "a"), world.numeric(t, b, "b")};
    const ds_signed_rank_s ranks = DSNumericTests::signedRanks(columns, nullptr, 0);
    DSStatisticalTestWilcoxonSignedRank test(ranks);
    EXPECT_FALSE(test.isExact());
    expect_relative(test.p_value(), 6.1141368593044447e-51, 1e-8, "signed-rank p");
}

} // namespace
