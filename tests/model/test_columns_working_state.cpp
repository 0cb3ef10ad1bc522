// The table's working state: view flags, padlocks, frequency weights,
// non-missing masks, column search and the multiple-test count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "columns_fixture.h"

namespace {

const double NaN = std::nan("");

TEST(ColumnsWorkingState, ViewFlags)
{
    ColumnsWorld world(0);
    DSTableWorkingState &s = world.table->state();
    EXPECT_EQ(s.viewFlags(), 65793u);
    EXPECT_TRUE(s.showTable());
    EXPECT_TRUE(s.showRecords());
    EXPECT_TRUE(s.showModeler());
    EXPECT_FALSE(s.showModel() || s.showSummary() || s.showPivot() || s.showPredictor());
    s.setShowSummary(true);
    EXPECT_FALSE(s.showRecords());
    EXPECT_TRUE(s.showSummary());
    s.setShowModel(true);
    EXPECT_FALSE(s.showTable());
    s.setShowPivot(false);
    EXPECT_FALSE(s.showRecords() || s.showSummary() || s.showPivot());
    EXPECT_TRUE(s.showModeler()); // another group is untouched
    EXPECT_FALSE(s.edit_data_unlocked);
    EXPECT_FALSE(s.build_model_unlocked);
    EXPECT_EQ(s.pivot_category_functions, (std::set<int64_t>{40}));
    s.setup();
    EXPECT_EQ(s.viewFlags(), 65793u);
}

TEST(ColumnsWorkingState, FrequencyWeights)
{
    const std::vector<double> values = {2, 0, -1, 2.5, NaN, 3};
    ColumnsWorld world(6);
    DSNumericDataColumn *w = world.numeric(values, "w");
    DSNumericDataColumn *x = world.numeric({1, 1, 1, 1, 1, 1}, "x");
    DSTableWorkingState &s = world.table->state();
    const int32_t *weights = reinterpret_cast<const int32_t *>(1);
    world.table->setFrequency_weights_column(w);
    EXPECT_EQ(s.getFrequencyWeights(&weights), 0); // not applied
    EXPECT_EQ(weights, nullptr);

    world.table->setApply_frequency_weights(true);
    ASSERT_EQ(s.getFrequencyWeights(&weights), 6);
    EXPECT_EQ(std::vector<int32_t>(weights, weights + 6), (std::vector<int32_t>{2, 0, 0, 0, 0, 3}));
    // The weights column is not weighted by itself; the others are.
    EXPECT_EQ(w->getFrequencyWeights(&weights), 0);
    EXPECT_EQ(x->getFrequencyWeights(&weights), 6);

    ColumnsTestIndicator *i = world.indicator({1, 0, -1, 1, 1, 0}, "i");
    world.table->setFrequency_weights_column(i);
    ASSERT_EQ(s.getFrequencyWeights(&weights), 6);
    EXPECT_EQ(std::vector<int32_t>(weights, weights + 6), (std::vector<int32_t>{1, 0, 0, 1, 1, 0}));

    DSTextDataColumn *t = world.text({"1", "2", "3", "4", "5", "6"}, "t");
    world.table->setFrequency_weights_column(t);
    EXPECT_EQ(s.getFrequencyWeights(&weights), 0);
    EXPECT_EQ(weights, nullptr);

    // Weights past 32 bits would wrap; they weigh nothing.
    DSNumericDataColumn *big = world.numeric({2147483648.0, 2147483647.0, 1, 1, 1, 1}, "big");
    world.table->setFrequency_weights_column(big);
    ASSERT_EQ(s.getFrequencyWeights(&weights), 6);
    EXPECT_EQ(weights[0], 0);
    EXPECT_EQ(weights[1], 2147483647);
}

TEST(ColumnsWorkingState, NonmissingMasks)
{
    ColumnsWorld world(10);
    DSNumericDataColumn *full = world.numeric({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "full");
    DSNumericDataColumn *gap = world.numeric({0, 1, 2, NaN, 4, 5, 6, 7, 8, 9}, "gap");
    DSTableWorkingState &s = world.table->state();
    const uint8_t *mask = reinterpret_cast<const uint8_t *>(1);
    EXPECT_EQ(s.getNonmissingMask(&mask, {full}, nullptr, 0), 2);
    EXPECT_EQ(mask, nullptr);
    ASSERT_EQ(s.getNonmissingMask(&mask, {full, gap}, nullptr, 0), 2);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask[0], 247);
    EXPECT_EQ(mask[1], 255);

    // A row mask comes back as a copy in the table's buffer.
    const std::vector<uint8_t> rows = columns_mask(10, {0, 3, 9});
    ASSERT_EQ(s.getNonmissingMask(&mask, {full}, rows.data(), 2), 2);
    EXPECT_NE(mask, rows.data());
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 2), rows);
    ASSERT_EQ(s.getNonmissingMask(&mask, {gap}, rows.data(), 2), 2);
    EXPECT_EQ(mask[0], 1);
    EXPECT_EQ(mask[1], 2);

    ColumnsWorld empty(0);
    EXPECT_EQ(empty.table->state().getNonmissingMask(&mask, {}, nullptr, 0), 0);
    EXPECT_EQ(mask, nullptr);
}

TEST(ColumnsWorkingState, ColumnsMatching)
{
    ColumnsWorld world(1);
    DSColumn *a = world.numeric({1}, "Blood Pressure");
    DSColumn *b = world.numeric({1}, "pressure");
    b->setTitle("Blood pressure at rest");
    DSColumn *c = world.numeric({1}, "age");
    const struct {
        const char *name;
        std::string text;
        std::vector<DSColumn *> columns;
    } cases[] = {
        {"spaces only", "   ", {a, b, c}},
        {"two words, two spaces", "blood  PRESSURE", {a, b}},
        {"title only when the name fails", "rest", {b}},
        {"no match", "weight", {}},
        {"trimmed", "  AGE ", {c}},
    };
    for (const auto &t : cases)
        EXPECT_EQ(world.table->state().columnsMatching(t.text), t.columns) << t.name;
    std::string many;
    for (int i = 0; i < 33; ++i)
        many += "a ";
    EXPECT_TRUE(world.table->state().columnsMatching(many).empty());
}

TEST(ColumnsWorkingState, SelectionsAndCounts)
{
    ColumnsWorld world(1);
    DSColumn *a = world.numeric({1}, "a");
    DSColumn *b = world.text({"x"}, "b");
    DSTableWorkingState &s = world.table->state();
    EXPECT_EQ(s.active_column(), nullptr);
    s.column_selection().addColumn(a);
    EXPECT_EQ(s.active_column(), a);
    s.column_selection().addColumn(b);
    EXPECT_EQ(s.active_column(), nullptr);

    s.addColumnToCovariateSet(b);
    s.addColumnToCovariateSet(a);
    // A text column not treated as categories cannot be explanatory.
    EXPECT_EQ(s.numberOfColumnsInCovariateSet(), 1);
    b->setTreat_as_categories(true);
    EXPECT_EQ(s.sortedCovariateSet(), (std::vector<DSColumn *>{a, b}));
    EXPECT_TRUE(s.covariateSetContainsOnlyNames({"a", "b", "c"}));
    EXPECT_FALSE(s.covariateSetContainsOnlyNames({"a"}));
    s.removeColumnFromSelections(a);
    EXPECT_FALSE(s.covariateSetContainsColumn(a));
    EXPECT_EQ(s.column_selection().count(), 1u);

    world.table->setMultiple_tests_count(7);
    EXPECT_EQ(s.multipleTestsCount(), 1);
    world.table->setMultiple_tests_adjust_p(true);
    EXPECT_EQ(s.multipleTestsCount(), 7);
    EXPECT_FALSE(s.isFiltering());
    world.table->setPin_table_filters(true);
    EXPECT_TRUE(s.isFiltering());
}

} // namespace
