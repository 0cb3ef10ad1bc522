// Statistics and correlations of derived columns against R: a standardized
// column correlates as its input does, and a stacked column's statistics
// are those of its inputs' records together, weights included.
// Values: reference/derived_reference.R, printed in derived_reference.txt.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "DSArithmeticColumns.h"
#include "DSBottomLineReporters.h"
#include "DSCorrelations.h"
#include "DSNumericStatistics.h"
#include "DSPartition.h"
#include "DSStackedTable.h"
#include "DSTableInput.h"
#include "derived_fixture.h"

namespace {

double reference(const std::string &key)
{
    static const std::map<std::string, double> values = [] {
        std::map<std::string, double> m;
        std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/derived_reference.txt");
        std::string k, v;
        while (in >> k >> v) {
            double d = std::nan("");
            std::from_chars(v.data(), v.data() + v.size(), d);
            m[k] = d;
        }
        return m;
    }();
    const auto found = values.find(key);
    EXPECT_NE(found, values.end()) << key;
    return found == values.end() ? std::nan("") : found->second;
}

TEST(DerivedColumnStatistics, StandardizedColumnCorrelatesAsItsInput)
{
    DerivedWorld world;
    DSDataTable *t = world.table(12);
    auto *x = world.numeric(t, {12.1, 14.3, 11.8, 15.2, 13.7, 12.9, 16.4, 14.8, 13.1, 12.4, 15.9, 14.1}, "x");
    auto *y = world.numeric(t, {11.5, 14.9, 12.2, 14.1, 13.0, 13.8, 15.1, 15.6, 12.2, 11.9, 16.3, 13.5}, "y");
    auto *standardized = world.derived<DSComputeStandardizedColumn>(t, "DSComputeStandardizedColumn", {x});
    const ds_corr_s c = DSCorrelations::calculateCorrelation(standardized, y, nullptr, 0);
    EXPECT_NEAR(c.r, reference("std_r"), 1e-12);
    EXPECT_NEAR(c.covariance, reference("std_cov"), 1e-10);
    EXPECT_NEAR(c.p_value, reference("std_p"), 1e-12);
    EXPECT_EQ(c.count, 12);

    // Without an input there is nothing to correlate: zeros, not NaN.
    auto *orphan = world.derived<DSComputeStandardizedColumn>(t, "DSComputeStandardizedColumn");
    const ds_corr_s none = DSCorrelations::calculateCorrelation(orphan, y, nullptr, 0);
    EXPECT_EQ(none.r, 0);
    EXPECT_EQ(none.count, 0);
}

TEST(DerivedColumnStatistics, StackedColumnPoolsItsInputsRecords)
{
    DerivedWorld world;
    DSDataTable *t1 = world.table(4, "first");
    DSDataTable *t2 = world.table(3, "second");
    t1->setIndex(0);
    t2->setIndex(1);
    auto *x1 = world.numeric(t1, {1, 2, NA, 7}, "x");
    auto *w1 = world.numeric(t1, {1, 2, 1, 1}, "w");
    auto *x2 = world.numeric(t2, {4, 5, 6}, "x");
    t1->setFrequency_weights_column(w1);
    t1->setApply_frequency_weights(true);
    auto *stacked = world.context.insertNewObject<DSStackedTable>("DSStackedTable");
    stacked->setDefaultValues();
    for (DSTable *t : {static_cast<DSTable *>(t1), static_cast<DSTable *>(t2)}) {
        auto *input = world.context.insertNewObject<DSTableInput>("DSTableInput");
        input->setObjectForKey("table", t);
        input->setObjectForKey("owner", stacked);
    }
    auto *x = world.context.insertNewObject<DSNumericStackedColumn>("DSNumericStackedColumn");
    x->setDefaultValues();
    x->addInputColumn(x1);
    x->addInputColumn(x2);
    stacked->insertNewColumns({x}, 0);
    const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(x, nullptr, 0, 0xFF);
    EXPECT_EQ(s.count, int64_t(reference("stacked_count")));
    EXPECT_NEAR(s.avg, reference("stacked_mean"), 1e-12);
    EXPECT_NEAR(s.var_unbiased, reference("stacked_var"), 1e-12);
    EXPECT_EQ(s.min, reference("stacked_min"));
    EXPECT_EQ(s.max, reference("stacked_max"));
}

// Without a row mask, extremes and moments are pooled from each input
// column's own statistics; the records of a table without the column
// count as missing. Large values with a small spread keep their digits.
TEST(DerivedColumnStatistics, StackedExtremesAndMomentsPooledFromTheInputs)
{
    DerivedWorld world;
    DSDataTable *t1 = world.table(4, "first");
    DSDataTable *t2 = world.table(3, "second");
    DSDataTable *t3 = world.table(2, "third");
    t1->setIndex(0);
    t2->setIndex(1);
    t3->setIndex(2);
    auto *x1 = world.numeric(t1, {1e6 + 0.1, 1e6 + 0.2, NA, 1e6 + 0.7}, "x");
    auto *w1 = world.numeric(t1, {1, 2, 1, 1}, "w");
    auto *x2 = world.numeric(t2, {1e6 + 0.4, 1e6 + 0.5, 1e6 + 0.6}, "x");
    world.numeric(t3, {1, 2}, "y");
    t1->setFrequency_weights_column(w1);
    t1->setApply_frequency_weights(true);
    auto *stacked = world.context.insertNewObject<DSStackedTable>("DSStackedTable");
    stacked->setDefaultValues();
    for (DSTable *t : {static_cast<DSTable *>(t3), static_cast<DSTable *>(t1), static_cast<DSTable *>(t2)}) {
        auto *input = world.context.insertNewObject<DSTableInput>("DSTableInput");
        input->setObjectForKey("table", t);
        input->setObjectForKey("owner", stacked);
    }
    auto *x = world.context.insertNewObject<DSNumericStackedColumn>("DSNumericStackedColumn");
    x->setDefaultValues();
    x->addInputColumn(x1);
    x->addInputColumn(x2);
    stacked->insertNewColumns({x}, 0);

    // Pooled (no mask), and read over the stacked values (a mask keeping
    // every record): both are R's.
    const uint8_t every[2] = {0xFF, 0xFF};
    for (const uint8_t *mask : {static_cast<const uint8_t *>(nullptr), every}) {
        SCOPED_TRACE(mask ? "over the values" : "pooled");
        const ds_stats_s s =
            DSNumericStatistics::calculateStatsWithMask(x, mask, mask ? 2 : 0, kDSStatsMinMax | kDSStatsMoments);
        EXPECT_EQ(s.count, int64_t(reference("pooled_count")));
        EXPECT_EQ(s.missing, int64_t(reference("pooled_missing")));
        EXPECT_NEAR(s.avg, reference("pooled_mean"), 1e-9);
        // Pooled from second moments about zero, the variance would lose
        // every digit here (1e12 against 0.05).
        EXPECT_NEAR(s.var_unbiased, reference("pooled_var"), 1e-9 * reference("pooled_var"));
        EXPECT_NEAR(s.var_biased, reference("pooled_var_biased"), 1e-9 * reference("pooled_var_biased"));
        EXPECT_EQ(s.min, reference("pooled_min"));
        EXPECT_EQ(s.max, reference("pooled_max"));
    }
}

// The worked example of the sentences: a one-way analysis of income across
// age grouped by quantiles, significant at the level.
TEST(DerivedColumnStatistics, TheWorkedSentenceOfAGroupedCovariate)
{
    DerivedWorld world;
    DSDataTable *t = world.table(8);
    auto *income = world.numeric(t, {5, 7, 6, 9, 8, 12, 11, 15}, "income");
    auto *age = world.numeric(t, {0, 10, 20, 30, 40, 50, 60, 70}, "age");
    auto *partition = dynamic_cast<DSNumericPartition *>(age->covariate_partition());
    ASSERT_NE(partition, nullptr);
    partition->setPartition_type(0);
    t->setCovariate_graph_type(2);
    DSColumnSelection columns, covariates;
    columns.addColumn(income);
    covariates.addColumn(age);
    auto reporters = ds_make_bottom_line_reporters();
    DSBottomLineReporter *reporter = ds_reporter_for_columns(reporters, columns, covariates);
    ASSERT_NE(reporter, nullptr);
    const DSTestRef result = reporter->resultForColumns(columns, covariates, nullptr, 0);
    ASSERT_TRUE(result);
    const double level = std::min(1.0, 2 * result->p_value());
    EXPECT_EQ(reporter->attributedStringForResult(result.get(), level, 1, columns, covariates)->markedString(),
              "Average *income* varies across quantile of *age*");
}

} // namespace
