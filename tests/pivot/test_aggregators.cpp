// Every aggregator against R (pivot_reference.R beside these tests) on a
// small fixture and on R's warpbreaks data set with weights and a filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "DSColumnSummary.h"
#include "DSTable.h"
#include "pivot_fixture.h"

namespace {

const auto &reference()
{
    static const auto r = read_r_reference("pivot_reference.txt");
    return r;
}

struct TagCase {
    int64_t tag;
    const char *reference; // "<group> <case>" in the reference file
    int64_t category = -1;
};

void expect_rows(const std::vector<double> &got, const std::vector<double> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_number(got[i], want[i], 1e-12)) << what << " row " << i << ": " << got[i] << " vs " << want[i];
}

} // namespace

TEST(PivotAggregators, EveryNumericTagOnTheSmallFixtureMatchesR)
{
    PivotWorld world;
    DSDataTable *t = world.table(5);
    auto *g = world.text(t, {"a", "a", "b", "b", "b"}, "g");
    g->setTreat_as_categories(true);
    auto *x = world.numeric(t, {1, 2, 2, 3, 3}, "x");
    DSPivot *pivot = world.pivotOf(t);
    world.input(t, 0, g);
    const std::vector<TagCase> cases = {
        {20, "fixture count"}, {21, "fixture count"}, {1, "fixture sum"},      {0, "fixture mean"},
        {30, "fixture var"},   {31, "fixture stdev"}, {50, "fixture sem"},     {150, "fixture median"},
        {15, "fixture mode"},  {10, "fixture min"},   {11, "fixture max"},     {125, "fixture q1"},
        {175, "fixture q3"},   {95, "fixture ci_lower", 0}, {95, "fixture ci_upper", 1},
    };
    std::vector<DSColumnAggregation *> functions;
    for (const TagCase &c : cases)
        functions.push_back(world.function(t, c.tag, c.tag == 20 ? nullptr : x));
    ds_refresh(pivot);
    ASSERT_EQ(row_labels(pivot), (std::vector<std::string>{"a", "b"}));
    for (size_t i = 0; i < cases.size(); ++i)
        expect_rows(row_values(pivot, functions[i], cases[i].category), reference().at(cases[i].reference),
                    functions[i]->name());
    // The same rule as R's quantile(type = 1) here.
    expect_rows(row_values(pivot, functions[11]), reference().at("fixture q1_type1"), "q1 type 1");
    EXPECT_EQ(functions[0]->name(), "count");
    EXPECT_EQ(functions[0]->columnName(), "All");
    EXPECT_EQ(functions[7]->name(), "median(x)");
    EXPECT_EQ(functions[11]->name(), "q1(x)");
    EXPECT_EQ(world.function(t, 142, x)->name(), "p42(x)");
}

namespace {

struct Warpbreaks {
    PivotWorld world;
    DSDataTable *t = nullptr;
    DSNumericDataColumn *breaks = nullptr, *w = nullptr;
    DSTextDataColumn *wool = nullptr, *tension = nullptr;
    std::vector<uint8_t> below50;

    Warpbreaks()
    {
        std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/warpbreaks.csv");
        std::string line;
        std::getline(in, line);
        std::vector<double> b, weights;
        std::vector<std::string> wools, tensions;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string field;
            std::getline(f, field, ',');
            b.push_back(std::stod(field));
            std::getline(f, field, ',');
            wools.push_back(field);
            std::getline(f, field, ',');
            tensions.push_back(field);
            std::getline(f, field, ',');
            weights.push_back(std::stod(field));
        }
        auto texts = [](const std::vector<std::string> &v) {
            std::vector<const char *> out;
            for (const std::string &s : v)
                out.push_back(s.c_str());
            return out;
        };
        t = world.table(int64_t(b.size()), "warpbreaks");
        breaks = world.numeric(t, b, "breaks");
        wool = world.text(t, texts(wools), "wool");
        tension = world.text(t, texts(tensions), "tension");
        w = world.numeric(t, weights, "w");
        wool->setTreat_as_categories(true);
        tension->setTreat_as_categories(true);
        std::vector<bool> keep;
        for (double v : b)
            keep.push_back(v < 50);
        below50 = ds_mask(keep);
    }
};

// Values of R's rows (wool A, B by tension L, M, H) in the pivot's row order.
std::vector<double> in_pivot_order(DSPivot *pivot, const std::vector<double> &r,
                                   const std::vector<std::string> &r_labels)
{
    std::vector<double> out;
    for (const std::string &label : row_labels(pivot))
        for (size_t i = 0; i < r_labels.size(); ++i)
            if (r_labels[i] == label)
                out.push_back(r[i]);
    return out;
}

} // namespace

TEST(PivotAggregators, TwoWayPivotOfWarpbreaksWithWeightsAndFilterMatchesR)
{
    Warpbreaks d;
    d.t->setFrequency_weights_column(d.w);
    d.t->setApply_frequency_weights(true);
    DSPivot *pivot = d.world.pivotOf(d.t);
    d.world.input(d.t, 0, d.wool);
    d.world.input(d.t, 1, d.tension);
    const std::vector<TagCase> cases = {
        {20, "warp count"},  {1, "warp sum"},      {0, "warp mean"},  {30, "warp var"},     {31, "warp stdev"},
        {50, "warp sem"},    {150, "warp median"}, {15, "warp mode"}, {10, "warp min"},     {11, "warp max"},
        {125, "warp q1"},    {175, "warp q3"},     {190, "warp p90"}, {22, "warp distinct"},
    };
    std::vector<DSColumnAggregation *> functions;
    for (const TagCase &c : cases)
        functions.push_back(d.world.function(d.t, c.tag, c.tag == 20 ? nullptr : d.breaks));
    ds_refresh(pivot, &d.below50);
    ASSERT_EQ(pivot->numberOfRows(), 6);
    const std::vector<std::string> r_rows = {"A/L", "A/M", "A/H", "B/L", "B/M", "B/H"};
    for (size_t i = 0; i < cases.size(); ++i)
        expect_rows(row_values(pivot, functions[i]), in_pivot_order(pivot, reference().at(cases[i].reference), r_rows),
                    functions[i]->name());
    // The weights column itself is never weighted: its sum is the plain sum.
    DSColumnAggregation *weight_sum = d.world.function(d.t, 1, d.w);
    ds_refresh(pivot, &d.below50);
    double total = 0;
    for (double v : row_values(pivot, weight_sum))
        total += v;
    double counted = 0;
    for (double v : row_values(pivot, functions[0]))
        counted += v;
    EXPECT_EQ(total, counted);
}

TEST(PivotAggregators, OneWayAndPerCategoryFunctionsMatchR)
{
    Warpbreaks d;
    DSPivot *pivot = d.world.pivotOf(d.t);
    d.world.input(d.t, 0, d.tension);
    auto *mean = d.world.function(d.t, 0, d.breaks);
    auto *median = d.world.function(d.t, 150, d.breaks);
    auto *var = d.world.function(d.t, 30, d.breaks);
    auto *q1 = d.world.function(d.t, 125, d.breaks);
    auto *per_wool = d.world.function(d.t, 40, d.wool);
    auto *share = d.world.function(d.t, 41, d.wool);
    ds_refresh(pivot);
    const std::vector<std::string> r_rows = {"L", "M", "H"};
    expect_rows(row_values(pivot, mean), in_pivot_order(pivot, reference().at("tension mean"), r_rows), "mean");
    expect_rows(row_values(pivot, median), in_pivot_order(pivot, reference().at("tension median"), r_rows), "median");
    expect_rows(row_values(pivot, var), in_pivot_order(pivot, reference().at("tension var"), r_rows), "var");
    expect_rows(row_values(pivot, q1), in_pivot_order(pivot, reference().at("tension q1"), r_rows), "q1");

    // Weighted counts and proportions of each wool, one heading per wool.
    d.t->setFrequency_weights_column(d.w);
    d.t->setApply_frequency_weights(true);
    ds_refresh(pivot);
    ASSERT_TRUE(per_wool->hasMultipleHeadings());
    const auto headings = per_wool->headings();
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_EQ(headings[0].full_name, "wool = A");
    EXPECT_EQ(headings[1].symbolic_name, "count(B)");
    expect_rows(row_values(pivot, per_wool, headings[0].category),
                in_pivot_order(pivot, reference().at("wool_count A"), r_rows), "count A");
    expect_rows(row_values(pivot, per_wool, headings[1].category),
                in_pivot_order(pivot, reference().at("wool_count B"), r_rows), "count B");
    expect_rows(row_values(pivot, share, share->headings()[0].category),
                in_pivot_order(pivot, reference().at("wool_mean A"), r_rows), "proportion A");
    // A heading absent under the filter has no column: only wool A kept.
    std::vector<bool> keep;
    for (int64_t i = 0; i < d.t->numberOfRecords(); ++i)
        keep.push_back(i < 27);
    const auto only_a = ds_mask(keep);
    ds_refresh(pivot, &only_a);
    ASSERT_EQ(per_wool->headings().size(), 1u);
    EXPECT_EQ(per_wool->headings()[0].sub_name, "A");
}

TEST(PivotAggregators, PositionsWeightsAndMissingValuesFollowTheRules)
{
    const auto &r = reference();
    struct Case {
        std::vector<double> values;
        std::vector<double> weights; // empty: unweighted
        int64_t tag;
        double want;
        const char *what;
    };
    std::vector<double> hundred, ten;
    for (int i = 1; i <= 100; ++i)
        hundred.push_back(i);
    for (int i = 1; i <= 10; ++i)
        ten.push_back(i);
    const std::vector<Case> cases = {
        {hundred, {}, 129, r.at("rule p29")[0], "p29 of 1 to 100"},
        {ten, {}, 190, r.at("rule p90")[0], "p90 of 1 to 10"},
        {{1, 2, 2, 3, 3}, {1, 1, 1, 5, 1}, 15, r.at("rule weighted_mode")[0], "weighted mode"},
        {{1, 2, 2, 3, 3}, {}, 15, 2, "unweighted mode: the smaller of the tied values"},
        {{1, 2, 3, 4}, {}, 150, r.at("rule median_1to4")[0], "median of 1 to 4"},
        {{1, 2, 3, 4}, {}, 125, r.at("rule q1_1to4")[0], "q1 of 1 to 4"},
        {{5}, {}, 30, NA, "variance of one value"},
        {{5}, {2}, 30, 0, "variance of one record of weight 2"},
        {{1, NA, NA}, {}, 20, 3, "count of records counts missing values"},
        {{1, NA, NA}, {}, 21, 1, "count of values does not"},
        {{1, 1, 2, 3}, {1, 5, 1, 0}, 22, 2, "distinct skips weight 0 and ignores weights"},
        {{0, 1, 2}, {0, 1, 1}, 10, 0, "minimum ignores weights"},
        {{0, -0.0, 1, -2}, {}, 23, 2, "zeroes, with -0"},
        {{0, 1, 2, -2}, {}, 24, 2, "positive"},
        {{0, 1, -2, -2}, {}, 25, 2, "negative"},
        {{1e9 + 1, 1e9 + 2, 1e9 + 3}, {}, 30, r.at("offset var")[0], "variance at a large offset"},
    };
    for (const Case &c : cases) {
        PivotWorld world;
        DSDataTable *t = world.table(int64_t(c.values.size()));
        auto *x = world.numeric(t, c.values, "x");
        if (!c.weights.empty()) {
            t->setFrequency_weights_column(world.numeric(t, c.weights, "w"));
            t->setApply_frequency_weights(true);
        }
        DSPivot *pivot = world.pivotOf(t);
        auto *f = world.function(t, c.tag, c.tag == 20 ? nullptr : x);
        ds_refresh(pivot);
        ASSERT_EQ(pivot->numberOfRows(), 1) << c.what;
        EXPECT_TRUE(same_number(f->doubleValueAtIndex(0), c.want)) << c.what << ": " << f->doubleValueAtIndex(0);
    }
}

TEST(PivotAggregators, CategoryFunctionsAnswerLabels)
{
    PivotWorld world;
    DSDataTable *t = world.table(6);
    auto *g = world.numeric(t, {1, 1, 1, 2, 2, 2}, "g");
    g->setTreat_as_categories(true);
    auto *s = world.text(t, {"pear", "apple", "pear", "fig", nullptr, "fig"}, "s");
    s->setTreat_as_categories(true);
    DSPivot *pivot = world.pivotOf(t);
    world.input(t, 0, g);
    auto *lowest = world.function(t, 10, s);
    auto *highest = world.function(t, 11, s);
    auto *mode = world.function(t, 15, s);
    auto *median = world.function(t, 150, s);
    ds_refresh(pivot);
    ASSERT_EQ(pivot->numberOfRows(), 2);
    EXPECT_TRUE(lowest->hasStringValue());
    EXPECT_FALSE(lowest->canServeAsInput());
    EXPECT_EQ(lowest->stringValueAtIndex(0), "apple");
    EXPECT_EQ(highest->stringValueAtIndex(0), "pear");
    EXPECT_EQ(mode->stringValueAtIndex(0), "pear");
    EXPECT_EQ(mode->stringValueAtIndex(1), "fig");
    // Median of apple, pear, pear by category order: position 1, pear.
    EXPECT_EQ(median->stringValueAtIndex(0), "pear");
    EXPECT_TRUE(std::isnan(lowest->doubleValueAtIndex(0)));
}

TEST(PivotAggregators, PercentilesOfManyRecordsMatchRWhereValuesCrowdOrLieBeyondTheSample)
{
    // pivot_reference.R's "buckets" fixture: a row of one value throughout,
    // a row whose low and high percentiles lie beyond the range the values
    // are sampled for, rows of one and two records, and rows whose two middle
    // values may fall apart.
    constexpr int64_t n = 100003;
    std::vector<bool> sampled(n, false);
    for (int64_t j = 0; j < 4096; ++j)
        sampled[size_t(j * (n - 1) / 4095)] = true;
    std::vector<std::string> gs;
    std::vector<double> xs;
    std::vector<bool> even;
    for (int64_t i = 0; i < n; ++i) {
        char label[8];
        std::snprintf(label, sizeof label, "k%02d", int(i % 13));
        double x = double((i * 7919) % 10007) / 100;
        if (i % 13 == 0)
            x = 5;
        if (i % 13 == 2 && !sampled[size_t(i)] && i % 5 == 0)
            x = 1e9 * double(1 + i % 3);
        if (i % 13 == 2 && !sampled[size_t(i)] && i % 5 == 1)
            x = -1e9;
        gs.push_back(i == 8 ? "r1" : i == 10 || i == 12 ? "r2" : label);
        xs.push_back(i == 10 ? 10.5 : i == 12 ? 90.25 : x);
        even.push_back(i % 2 == 0);
    }
    std::vector<const char *> texts;
    for (const std::string &g : gs)
        texts.push_back(g.c_str());
    PivotWorld world;
    DSDataTable *t = world.table(n);
    auto *g = world.text(t, texts, "g");
    g->setTreat_as_categories(true);
    auto *x = world.numeric(t, xs, "x");
    DSPivot *pivot = world.pivotOf(t);
    world.input(t, 0, g);
    const std::vector<TagCase> cases = {{150, "median"}, {125, "q1"}, {110, "p10"}, {190, "p90"}};
    std::vector<DSColumnAggregation *> functions;
    for (const TagCase &c : cases)
        functions.push_back(world.function(t, c.tag, x));
    std::vector<std::string> labels;
    for (int k = 0; k < 13; ++k) {
        char label[8];
        std::snprintf(label, sizeof label, "k%02d", k);
        labels.push_back(label);
    }
    labels.push_back("r1");
    labels.push_back("r2");

    ds_refresh(pivot);
    ASSERT_EQ(row_labels(pivot), labels);
    for (size_t i = 0; i < cases.size(); ++i)
        expect_rows(row_values(pivot, functions[i]), reference().at(std::string("buckets ") + cases[i].reference),
                    functions[i]->name());
    const std::vector<uint8_t> mask = ds_mask(even);
    ds_refresh(pivot, &mask);
    ASSERT_EQ(row_labels(pivot), labels);
    expect_rows(row_values(pivot, functions[0]), reference().at("buckets_even median"), "median, even records");
    expect_rows(row_values(pivot, functions[3]), reference().at("buckets_even p90"), "p90, even records");
}

TEST(PivotAggregators, AZeroMedianHasTheSameSignInSmallAndLargeTables)
{
    // Row g0 holds -0 and 0 among a few other integers and its median is a
    // zero; the sign the median shows does not depend on how many records
    // the table has (the passes differ above 65,536).
    std::vector<bool> signs;
    for (const int64_t n : {int64_t(1000), int64_t(70000)}) {
        std::vector<const char *> groups;
        std::vector<double> xs;
        for (int64_t i = 0; i < n; ++i) {
            groups.push_back(i % 2 == 0 ? "g0" : "g1");
            xs.push_back(i % 2 == 1 ? double(i % 97) : i % 10 == 0 ? 3.0 : i % 10 == 2 ? 0.0 : -0.0);
        }
        PivotWorld world;
        DSDataTable *t = world.table(n);
        auto *g = world.text(t, groups, "g");
        g->setTreat_as_categories(true);
        auto *x = world.numeric(t, xs, "x");
        DSPivot *pivot = world.pivotOf(t);
        world.input(t, 0, g);
        DSColumnAggregation *median = world.function(t, 150, x);
        ds_refresh(pivot);
        const std::vector<double> values = row_values(pivot, median);
        ASSERT_EQ(values.size(), 2u) << n;
        EXPECT_EQ(values[0], 0) << n;
        signs.push_back(std::signbit(values[0]));
    }
    EXPECT_EQ(signs[0], signs[1]);
}

TEST(PivotAggregators, ManyRecordsInParallelChunksMatchR)
{
    // Past the size below which the passes run on one thread; the fixture is
    // pivot_reference.R's "large" one.
    constexpr int64_t n = 150001;
    std::vector<std::string> as, bs;
    std::vector<double> xs;
    std::vector<bool> even;
    for (int64_t i = 0; i < n; ++i) {
        as.push_back("a" + std::to_string(i % 7));
        bs.push_back("b" + std::to_string((i / 3) % 5));
        xs.push_back(double((i * 7919) % 10007) / 100);
        even.push_back(i % 2 == 0);
    }
    auto texts = [](const std::vector<std::string> &v) {
        std::vector<const char *> out;
        for (const std::string &s : v)
            out.push_back(s.c_str());
        return out;
    };
    PivotWorld world;
    DSDataTable *t = world.table(n);
    auto *a = world.text(t, texts(as), "a");
    auto *b = world.text(t, texts(bs), "b");
    a->setTreat_as_categories(true);
    b->setTreat_as_categories(true);
    auto *x = world.numeric(t, xs, "x");
    DSPivot *pivot = world.pivotOf(t);
    world.input(t, 0, a);
    world.input(t, 1, b);
    const std::vector<TagCase> cases = {{20, "count"}, {0, "mean"}, {150, "median"}, {125, "q1"}};
    std::vector<DSColumnAggregation *> functions;
    for (const TagCase &c : cases)
        functions.push_back(world.function(t, c.tag, c.tag == 20 ? nullptr : x));
    std::vector<std::string> labels;
    for (int j = 0; j < 7; ++j)
        for (int k = 0; k < 5; ++k)
            labels.push_back("a" + std::to_string(j) + "/b" + std::to_string(k));

    ds_refresh(pivot);
    ASSERT_EQ(row_labels(pivot), labels);
    for (size_t i = 0; i < cases.size(); ++i)
        expect_rows(row_values(pivot, functions[i]), reference().at(std::string("large ") + cases[i].reference),
                    functions[i]->name());
    const std::vector<uint8_t> mask = ds_mask(even);
    ds_refresh(pivot, &mask);
    ASSERT_EQ(row_labels(pivot), labels);
    for (size_t i = 0; i < 3; ++i)
        expect_rows(row_values(pivot, functions[i]),
                    reference().at(std::string("large_even ") + cases[i].reference), functions[i]->name());

    // Records added after the label index are in no row until the next one.
    ASSERT_TRUE(t->addRows(3));
    t->setNum_records(n + 3);
    pivot->recomputeValuesWithMask(nullptr, 0);
    const std::span<const int32_t> rows = pivot->recordRows();
    ASSERT_EQ(int64_t(rows.size()), n + 3);
    EXPECT_EQ(std::vector<int32_t>(rows.end() - 3, rows.end()), std::vector<int32_t>(3, -1));
    EXPECT_EQ(row_values(pivot, functions[0]), reference().at("large count"));
    ds_refresh(pivot);
    labels.push_back("Missing/Missing");
    EXPECT_EQ(row_labels(pivot), labels);
    EXPECT_EQ(row_values(pivot, functions[0]).back(), 3);
}
