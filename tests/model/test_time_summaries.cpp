// Buckets and summaries of a time column, its tests of independence and
// its correlations; reference statistics from R (time_stats_reference.R,
// its output in time_stats_reference.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DSCalendar.h"
#include "DSLocale.h"
#include "DSNumericDataColumn.h"
#include "DSTimeColumnCategory.h"
#include "time_fixture.h"

namespace {

const double NaN = std::nan("");

// Name -> the numbers of its line.
std::map<std::string, std::vector<double>> r_lines()
{
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/time_stats_reference.txt");
    std::map<std::string, std::vector<double>> values;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        double v;
        while (fields >> v)
            values[name].push_back(v);
    }
    return values;
}

// Name -> the first number of its line.
std::map<std::string, double> r_reference()
{
    std::map<std::string, double> first;
    for (const auto &[name, numbers] : r_lines())
        first[name] = numbers.at(0);
    return first;
}

void expect_close(double got, double want, const char *what)
{
    EXPECT_NEAR(got, want, std::fabs(want) * 1e-12 + 1e-300) << what;
}

class TimeSummaries : public ::testing::Test {
protected:
    void SetUp() override { DSLocale::setCurrentLocaleIdentifier("en_US"); }
    void TearDown() override { DSLocale::setCurrentLocaleIdentifier(""); }
};

TEST_F(TimeSummaries, BinsFollowTheCalendar)
{
    TimeWorld world;
    // 3 January 12:00 and 20 February: month buckets January and February.
    DSTimeDataColumn *column = world.time({gmt(2019, 1, 3, 12), gmt(2019, 2, 20), gmt(2019, 2, 1)}, 1);
    const ds_time_stats_s stats = column->calculateStatsForMask(nullptr, 0, 1);
    std::vector<DSBinInfo> bins = column->binsForMask(nullptr, 0, stats, 14);
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].lower(), gmt(2019, 1, 1));
    EXPECT_EQ(bins[0].upper(), gmt(2019, 2, 1));
    EXPECT_EQ(bins[1].upper(), gmt(2019, 3, 1));
    // A value at a bucket's end counts in the next bucket.
    EXPECT_EQ(bins[0].count, 1);
    EXPECT_EQ(bins[1].count, 2);
    EXPECT_EQ(bins[1].index(), 1);

    // A single Wednesday: one week from the Monday before.
    DSTimeDataColumn *wednesday = world.time({gmt(2019, 1, 9, 15)}, 1, "w");
    bins = wednesday->binsForMask(nullptr, 0, wednesday->calculateStatsForMask(nullptr, 0, 1), 13);
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(bins[0].lower(), gmt(2019, 1, 7));
    EXPECT_EQ(bins[0].count, 1);

    // No unit or no values: no buckets.
    EXPECT_TRUE(column->binsForMask(nullptr, 0, stats, -1).empty());
    EXPECT_TRUE(column->binsForMask(nullptr, 0, stats, 27).empty());
    EXPECT_TRUE(column->binsForMask(nullptr, 0, ds_fresh_time_stats(), 12).empty());
    // Seconds over three centuries would be more buckets than memory holds.
    DSTimeDataColumn *centuries = world.time({gmt(1700, 1, 1), gmt(2000, 1, 1), NaN}, 1, "c");
    EXPECT_TRUE(centuries->binsForMask(nullptr, 0, centuries->calculateStatsForMask(nullptr, 0, 1), 0).empty());

    // The row mask and the weights.
    DSNumericDataColumn *weights = world.numeric({2, 5, 1}, "weights");
    world.table->setApply_frequency_weights(true);
    world.table->setFrequency_weights_column(weights);
    const std::vector<uint8_t> mask = time_mask(3, {0, 1});
    bins = column->binsForMask(mask.data(), 1, stats, 14);
    EXPECT_EQ(bins[0].count, 2);
    EXPECT_EQ(bins[1].count, 5);
    bins = column->binsForMask(mask.data(), 0, stats, 14);
    EXPECT_EQ(bins[0].count + bins[1].count, 0);
}

TEST_F(TimeSummaries, GroupedBinsLeaveOutRecordsOutsideTheGroups)
{
    TimeWorld world;
    DSTimeDataColumn *column =
        world.time({gmt(2019, 1, 3), gmt(2019, 1, 4), gmt(2019, 2, 5), gmt(2019, 2, 6), gmt(2019, 1, 9)}, 86400);
    const ds_time_stats_s stats = column->calculateStatsForMask(nullptr, 0, 1);
    // Group 2 is the missing group of two groups; -1 an unselected record.
    const int32_t groups[] = {0, 1, 1, 2, -1};
    const std::vector<DSTimeBinGroup> result = column->multipleBinsForMask(nullptr, 0, groups, 2, stats, 14);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].count, 1);
    EXPECT_EQ(result[1].count, 2);
    EXPECT_EQ(result[0].bins[0].count, 1);
    EXPECT_EQ(result[1].bins[0].count, 1);
    EXPECT_EQ(result[1].bins[1].count, 1);
    EXPECT_EQ(result[1].time_unit, 14);
}

TEST_F(TimeSummaries, MainSummaryListsOnlyBucketsWithRecords)
{
    TimeWorld world;
    // January and March 2019: February is empty.
    DSTimeDataColumn *column =
        world.time({gmt(2019, 1, 10), gmt(2019, 1, 20), gmt(2019, 3, 5), NaN}, 86400);
    column->setDo_fix_time_unit(true);
    column->setFixed_time_unit(14);
    const auto summary = column->summaryForMask(nullptr, 0, 0.05);
    ASSERT_EQ(summary->categories.size(), 3u);
    ASSERT_EQ(summary->nonempty_categories.size(), 2u);
    EXPECT_EQ(summary->nonempty_categories[0]->count, 2);
    EXPECT_EQ(summary->nonempty_categories[1]->count, 1);
    EXPECT_EQ(summary->categories[1]->nonempty_index, -1);
    EXPECT_EQ(summary->categories[2]->nonempty_index, 1);
    EXPECT_EQ(summary->total_count, 3);
    EXPECT_EQ(summary->time_unit, 14);
    auto *january = dynamic_cast<DSTimeColumnCategory *>(summary->categories[0].get());
    ASSERT_NE(january, nullptr);
    EXPECT_EQ(january->dateValue->timeIntervalSinceReferenceDate(), gmt(2019, 1, 1));
    EXPECT_EQ(january->dateValue->duration(), 31 * 86400);
    EXPECT_EQ(january->stringValue(), "January 2019");
    // Poisson limits of the count 2 at 95 %.
    const std::vector<double> poisson = r_lines().at("poisson2");
    expect_close(january->count_lower_ci, poisson[0], "lower limit");
    expect_close(january->count_upper_ci, poisson[1], "upper limit");
    // Counts against the share of the span of each bucket: the span runs
    // from 10 January to the end of 5 March.
    const double span = gmt(2019, 3, 6) - gmt(2019, 1, 10);
    const double e[3] = {31 * 86400 / span * 3, 28 * 86400 / span * 3, 31 * 86400 / span * 3};
    const double chi = (2 - e[0]) * (2 - e[0]) / e[0] + e[1] + (1 - e[2]) * (1 - e[2]) / e[2];
    EXPECT_NEAR(summary->proportional_counts_chi_square, chi, 1e-12);

    // Without significance no limits; the automatic unit of the dates.
    column->setDo_fix_time_unit(false);
    const auto automatic = column->summaryForMask(nullptr, 0, NaN);
    EXPECT_EQ(automatic->time_unit, 12);
    EXPECT_EQ(automatic->nonempty_categories.size(), 3u);
    EXPECT_EQ(automatic->categories.size(), 55u);
    auto *first = dynamic_cast<DSTimeColumnCategory *>(automatic->categories[0].get());
    EXPECT_TRUE(std::isnan(first->count_lower_ci));
}

TEST_F(TimeSummaries, MonthSummaryAgainstTestProportions)
{
    const auto r = r_reference();
    TimeWorld world;
    std::vector<double> values;
    for (int d = 1; d <= 31; ++d)
        values.push_back(gmt(2019, 1, d));
    for (int d = 1; d <= 28; ++d)
        values.push_back(gmt(2019, 2, d));
    DSTimeDataColumn *column = world.time(values, 86400);
    const auto summary = column->monthSummaryForMask(nullptr, 0, 0.05, column);
    ASSERT_EQ(summary->categories.size(), 12u);
    EXPECT_EQ(summary->equal_counts_chi_square_dof, 1);
    expect_close(summary->equal_counts_chi_square_val, r.at("month_chisq"), "month chi-square");
    EXPECT_EQ(summary->categories[0]->label, "January");
    EXPECT_EQ(summary->categories[11]->label, "December");
    EXPECT_EQ(summary->categories[1]->count, 28);
    EXPECT_EQ(summary->categories[5]->count, 0);
    EXPECT_EQ(summary->nonmissing_count, 59);
    EXPECT_EQ(summary->total_count, 59);
    EXPECT_EQ(summary->first_category, summary->categories[0]);
    EXPECT_EQ(summary->last_category, summary->categories[11]);
    EXPECT_EQ(summary->median_category, summary->categories[0]);
    EXPECT_EQ(summary->q3_category, summary->categories[1]);
    // Wilson limits of 31 of 59 at 95 %.
    const std::vector<double> wilson = r_lines().at("wilson31of59");
    EXPECT_NEAR(summary->categories[0]->proportion_lower_ci, wilson[0], 1e-12);
    EXPECT_NEAR(summary->categories[0]->proportion_upper_ci, wilson[1], 1e-12);
}

TEST_F(TimeSummaries, CalendarSummaries)
{
    TimeWorld world;
    std::vector<double> february;
    for (int d = 1; d <= 28; ++d)
        february.push_back(gmt(2023, 2, d, 10));
    DSTimeDataColumn *column = world.time(february, 60);
    EXPECT_EQ(column->dayOfMonthSummaryForMask(nullptr, 0, NaN, column)->categories.size(), 28u);
    std::vector<double> leap = february;
    leap.push_back(gmt(2024, 2, 29, 10));
    EXPECT_EQ(world.time(leap, 60, "leap")->dayOfMonthSummaryForMask(nullptr, 0, NaN, column)->categories.size(),
              29u);
    std::vector<double> march = february;
    march.push_back(gmt(2023, 3, 1, 10));
    EXPECT_EQ(world.time(march, 60, "m")->dayOfMonthSummaryForMask(nullptr, 0, NaN, column)->categories.size(), 31u);

    // Three missing records end the summary with a missing category.
    std::vector<double> with_missing = {gmt(2019, 1, 1, 9), gmt(2020, 1, 1, 11), gmt(2021, 5, 5, 10), NaN, NaN, NaN};
    DSTimeDataColumn *years = world.time(with_missing, 60, "y");
    const auto year = years->yearSummaryForMask(nullptr, 0, 0.05, years);
    ASSERT_EQ(year->categories.size(), 4u);
    EXPECT_EQ(year->categories[0]->label, "2019");
    EXPECT_EQ(year->categories[2]->label, "2021");
    const auto &missing = year->categories[3];
    EXPECT_TRUE(missing->is_missing);
    EXPECT_EQ(missing->count, 3);
    EXPECT_EQ(dynamic_cast<DSTimeColumnCategory *>(missing.get())->integerValue, -1);
    EXPECT_DOUBLE_EQ(missing->proportion, 0.5);
    EXPECT_DOUBLE_EQ(year->categories[0]->proportion, 1.0 / 6);
    EXPECT_DOUBLE_EQ(year->categories[0]->proportion_of_nonmissing, 1.0 / 3);
    EXPECT_EQ(year->total_count, 6);
    EXPECT_EQ(year->nonmissing_count, 3);
    EXPECT_EQ(year->equal_counts_chi_square_val, 0);

    // Missing records outside the row mask leave no missing category.
    const std::vector<uint8_t> kept = time_mask(6, {0, 1, 2});
    EXPECT_EQ(years->yearSummaryForMask(kept.data(), 1, NaN, years)->categories.size(), 3u);

    const auto hours = years->hourOfDaySummaryForMask(nullptr, 0, NaN, years);
    ASSERT_EQ(hours->categories.size(), 4u);
    EXPECT_EQ(hours->categories[0]->label, "9" "\u202f" "AM");
    EXPECT_EQ(hours->categories[1]->count, 1);
    EXPECT_EQ(dynamic_cast<DSTimeColumnCategory *>(hours->categories[2].get())->integerValue, 11);

    const auto days = years->dayOfWeekSummaryForMask(nullptr, 0, NaN, years);
    ASSERT_EQ(days->categories.size(), 8u);
    EXPECT_EQ(days->categories[0]->label, "Monday");
    EXPECT_EQ(days->categories[1]->count, 1); // 1 January 2019 was a Tuesday
    EXPECT_EQ(days->categories[2]->count, 2); // 1 January 2020 and 5 May 2021, Wednesdays

    TimeWorld none;
    DSTimeDataColumn *empty = none.time({}, 1);
    EXPECT_EQ(empty->yearSummaryForMask(nullptr, 0, NaN, empty), nullptr);
    EXPECT_EQ(empty->dayOfWeekSummaryForMask(nullptr, 0, NaN, empty), nullptr);
    EXPECT_EQ(empty->monthSummaryForMask(nullptr, 0, NaN, empty)->categories.size(), 12u);
}

TEST_F(TimeSummaries, IndependenceOfBucketsAgainstR)
{
    const auto r = r_reference();
    TimeWorld world;
    // Months January (3), February (4), March (3) against a two-valued column.
    const int month[] = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
    std::vector<double> values;
    for (int i = 0; i < 10; ++i)
        values.push_back(gmt(2019, month[i], 1 + i));
    DSTimeDataColumn *column = world.time(values, 86400);
    DSNumericDataColumn *other = world.numeric({0, 1, 0, 1, 1, 0, 1, 0, 0, 0}, "o");
    other->setTreat_as_categories(true);
    int64_t df = 0;
    const double chi = column->calculateTimeIndependence(other, {}, &df, 14, nullptr, 0);
    expect_close(chi, r.at("indep_chisq"), "chi-square");
    EXPECT_EQ(df, int64_t(r.at("indep_df")));
    EXPECT_TRUE(std::isnan(column->calculateTimeIndependence(other, {}, &df, 27, nullptr, 0)));
}

TEST_F(TimeSummaries, CovariateGroups)
{
    TimeWorld world;
    std::vector<double> values;
    for (int m = 1; m <= 12; ++m)
        values.push_back(gmt(2019, m, 1));
    values.push_back(NaN);
    DSTimeDataColumn *column = world.time(values, 86400);
    // Without a partition of its own the column groups by the automatic
    // unit of six or more buckets: months here.
    EXPECT_EQ(column->groupName(), "month");
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    ASSERT_EQ(column->getCovariateIndexedValues(&groups, &bins, nullptr, nullptr, 0), 13);
    EXPECT_EQ(bins, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(groups[i], i);
    EXPECT_EQ(groups[12], 12);
    // Records outside the row mask leave the groups.
    const std::vector<uint8_t> mask = time_mask(13, {0, 5});
    ASSERT_EQ(column->getCovariateIndexedValues(&groups, &bins, nullptr, mask.data(), 2), 13);
    EXPECT_EQ(groups[0], 0);
    EXPECT_EQ(groups[1], 12);
    EXPECT_EQ(groups[5], 5);

    // The same grouping against a column of two categories.
    DSNumericDataColumn *other = world.numeric({0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0}, "o");
    other->setTreat_as_categories(true);
    int64_t df = 0;
    const double chi = column->calculateIndependence(other, {}, &df, nullptr, 0);
    // Each month holds one record of one category: chi-square 12 on 11
    // degrees of freedom.
    EXPECT_DOUBLE_EQ(chi, 12);
    EXPECT_EQ(df, 11);
}

TEST_F(TimeSummaries, CorrelationsAgainstR)
{
    const auto r = r_reference();
    TimeWorld world;
    const std::vector<double> tx = {0, 86400, 3 * 86400, 7 * 86400, 8 * 86400, 20 * 86400};
    DSTimeDataColumn *x = world.time(tx, 1, "x");
    DSTimeDataColumn *y = world.time({5 * 3600., 3 * 3600., 9 * 3600., 12 * 3600., 10 * 3600., 20 * 3600.}, 1, "y");

    // Point-biserial with membership of category 1 of a numeric column.
    DSNumericDataColumn *g = world.numeric({1, 0, 1, 0, 0, 1}, "g");
    g->setTreat_as_categories(true);
    DSTimeColumnCategory category;
    category.column = g;
    category.index = 1;
    const ds_corr_s c = x->calculateCategoryCorrelation(category, nullptr, 0);
    expect_close(c.r, r.at("cat_r"), "category r");
    expect_close(c.t_stat, r.at("cat_t"), "category t");
    expect_close(c.p_value, r.at("cat_p"), "category p");
    expect_close(c.covariance, r.at("cat_cov"), "category covariance");
    EXPECT_EQ(c.count, 6);

    // Several groups at once; records numbered 3 and -1 are outside.
    world.setRecords(8);
    DSTimeDataColumn *x8 = world.time({0, 86400, 3 * 86400, 7 * 86400, 8 * 86400, 20 * 86400, 1e9, -1e9}, 1, "x8");
    const int32_t groups[] = {0, 1, 2, 0, 1, 2, 3, -1};
    ds_corr_s multi[3];
    ASSERT_TRUE(x8->calculateMultipleCorrelations(multi, 3, groups, nullptr, 0));
    for (int j = 0; j < 3; ++j) {
        const std::string k = "multi" + std::to_string(j);
        expect_close(multi[j].r, r.at(k + "_r"), (k + " r").c_str());
        expect_close(multi[j].p_value, r.at(k + "_p"), (k + " p").c_str());
        expect_close(multi[j].covariance, r.at(k + "_cov"), (k + " covariance").c_str());
        EXPECT_EQ(multi[j].count, 6);
    }
    EXPECT_FALSE(x8->calculateMultipleCorrelations(multi, 0, groups, nullptr, 0));
    EXPECT_FALSE(x8->calculateMultipleCorrelations(nullptr, 3, groups, nullptr, 0));

    // Two time columns with weights.
    DSNumericDataColumn *w = world.numeric({1, 2, 1, 3, 1, 2, 0, 0}, "w");
    world.table->setApply_frequency_weights(true);
    world.table->setFrequency_weights_column(w);
    const ds_corr_s pair = x->calculateCorrelation(y, nullptr, 0);
    expect_close(pair.r, r.at("corr_r"), "r");
    expect_close(pair.t_stat, r.at("corr_t"), "t");
    expect_close(pair.p_value, r.at("corr_p"), "p");
    expect_close(pair.covariance, r.at("corr_cov"), "covariance");
    EXPECT_EQ(pair.count, 10);
}

TEST_F(TimeSummaries, CorrelationEdges)
{
    TimeWorld world;
    DSTimeDataColumn *x = world.time({1, 2, 3, 4}, 1, "x");
    const ds_corr_s same = x->calculateCorrelation(x, nullptr, 0);
    EXPECT_DOUBLE_EQ(same.r, 1);
    EXPECT_DOUBLE_EQ(same.r_squared, 1);
    DSTimeDataColumn *constant = world.time({5, 5, 5, 5}, 1, "c");
    const ds_corr_s flat = x->calculateCorrelation(constant, nullptr, 0);
    EXPECT_TRUE(std::isnan(flat.r));
    EXPECT_EQ(flat.covariance, 0);
    EXPECT_TRUE(std::isnan(flat.p_value));
    const std::vector<uint8_t> mask = time_mask(4, {0, 1});
    const ds_corr_s nothing = x->calculateCorrelation(x, mask.data(), 0);
    EXPECT_EQ(nothing.count, 0);
    EXPECT_TRUE(std::isnan(nothing.r));
    EXPECT_EQ(x->calculateCorrelation(x, mask.data(), 1).count, 2);

    // A category holding every record.
    DSNumericDataColumn *g = world.numeric({1, 1, 1, 1}, "g");
    g->setTreat_as_categories(true);
    DSTimeColumnCategory all;
    all.column = g;
    all.index = 0;
    EXPECT_TRUE(std::isnan(x->calculateCategoryCorrelation(all, nullptr, 0).r));
}

} // namespace
