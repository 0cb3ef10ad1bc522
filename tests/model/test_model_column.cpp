// The column base class: dependents of a new column, names and labels,
// inputs of derived columns, and the deletion cascade.
#include "../ds_case_names.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSColumnLink.h"
#include "DSColumnInput.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTextFormatter.h"
#include "model_test_entities.h"

namespace {

class ColumnTest : public ::testing::Test {
protected:
    DSManagedObjectContext context{&ds_test_model()};
    DSDataRoot *root = context.insertNewObject<DSDataRoot>("DSDataRoot");
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 3, 12);
    std::vector<DSColumn *> cols = table->sortedColumns();

    template <class T = TestColumn> T *derived(const char *entity, std::vector<DSColumn *> inputs)
    {
        auto *c = context.insertNewObject<T>(entity);
        table->insertNewColumns({c}, static_cast<int64_t>(table->columns().size()));
        for (DSColumn *input : inputs)
            c->addInputColumn(input);
        return c;
    }
    // An indicator column with one condition on each given column.
    TestColumn *indicator(std::vector<DSColumn *> tested)
    {
        TestColumn *c = derived("TestIndicatorColumn", {});
        for (DSColumn *column : tested) {
            DSManagedObject *condition = context.insertNewObject("DSColumnCondition");
            condition->setObjectForKey("lhs_column", column);
            condition->setObjectForKey("owner_indicator", c);
        }
        return c;
    }
    bool live(DSManagedObject *o) const
    {
        auto all = context.registeredObjects();
        return std::find(all.begin(), all.end(), o) != all.end();
    }
};

TEST_F(ColumnTest, NewColumnGetsOneTextFormat)
{
    auto *c = context.insertNewObject<TestColumn>("TestColumn");
    EXPECT_EQ(c->text_formatter(), nullptr);
    c->makeDependencies();
    DSTextFormatter *format = c->text_formatter();
    ASSERT_NE(format, nullptr);
    EXPECT_FALSE(format->apply_case_transformation());
    EXPECT_TRUE(format->add_ellipses());
    c->makeDependencies();
    EXPECT_EQ(c->text_formatter(), format);
    EXPECT_EQ(context.fetchObjects("DSTextFormatter").size(), 4u); // three of the table's columns and this one
}

TEST_F(ColumnTest, MakeDataLinkLinksTheSourceColumnOnce)
{
    DSColumn *c = cols[1];
    const DSEntityDescription *entity = ds_test_model().entityNamed("DSExternalColumnLink");
    c->makeDataLink(entity, 7);
    auto *link = dynamic_cast<DSExternalColumnLink *>(c->data_link());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->source_column_name(), "c1");
    EXPECT_EQ(link->source_column_index(), 7);
    EXPECT_EQ(link->column(), c);
    EXPECT_TRUE(link->is_enabled());
    c->makeDataLink(entity, 9);
    EXPECT_EQ(c->data_link(), link);
    EXPECT_EQ(link->source_column_index(), 7);
}

TEST_F(ColumnTest, AColumnWithoutNameShowsAndEncodesItsSuggestedName)
{
    auto *c = context.insertNewObject<TestColumn>("TestColumn");
    EXPECT_EQ(c->name(), "") << "the base suggests the empty string";
    c->setSuggestedName("log(x)");
    EXPECT_FALSE(c->hasStoredName());
    EXPECT_EQ(c->name(), "log(x)");
    EXPECT_EQ(c->encodedManagedObject().at("name"), DSValue::string("log(x)"));
    c->setName("y");
    EXPECT_EQ(c->encodedManagedObject().at("name"), DSValue::string("y"));
}

struct ShortNameCase {
    const char *name;
    const char *expected;
};

void PrintTo(const ShortNameCase &c, std::ostream *os) { *os << c.name; }

class ShortName : public ColumnTest, public ::testing::WithParamInterface<ShortNameCase> {};

TEST_P(ShortName, CutsLongNamesAfterFiveWords)
{
    cols[0]->setName(GetParam().name);
    EXPECT_EQ(cols[0]->shortName(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShortName,
    ::testing::Values(ShortNameCase{"nineteen characters", "nineteen characters"},
                      ShortNameCase{"one two three four five six", "one two three four five\u2026"},
                      ShortNameCase{"alpha, beta, gamma, delta, epsilon, zeta", "alpha, beta, gamma, delta, epsilon\u2026"},
                      ShortNameCase{"seventeen characters in five", "seventeen characters in five"},
                      ShortNameCase{"averylongsinglewordofmorethantwenty", "averylongsinglewordofmorethantwenty"},
                      // Counted in UTF-16 units, not bytes: 19 characters.
                      ShortNameCase{"\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9",
                                    "\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9 \u00e9\u00e9"}), DSCaseName<&ShortNameCase::name>());

TEST_F(ColumnTest, LongNameIgnoresAnEmptyTitle)
{
    cols[0]->setTitle("");
    EXPECT_EQ(cols[0]->longName(), "c0");
    cols[0]->setTitle("Body weight (kg)");
    EXPECT_EQ(cols[0]->longName(), "Body weight (kg)");
    EXPECT_EQ(cols[0]->joinName(), "c0 (T)");
}

TEST_F(ColumnTest, CategoryLabels)
{
    DSColumn *c = cols[0];
    c->setCategoryLabel("male", std::string("1"));
    c->setCategoryLabel("female", std::string("2"));
    c->setCategoryLabel("", std::string("1"));
    c->setCategoryLabel("ignored", std::nullopt);
    EXPECT_EQ(c->category_labels(), DSValue::dictionary({{"2", DSValue::string("female")}}));
    c->replaceAllLabelsWithExternalLabels(DSValue::dictionary({{"9", DSValue::string("n/a")}}));
    EXPECT_EQ(c->category_labels(), DSValue::dictionary({{"9", DSValue::string("n/a")}}));
}

TEST_F(ColumnTest, InputsKeepTheirPositions)
{
    TestColumn *sum = derived("TestSumColumn", {cols[0], cols[1], cols[2]});
    EXPECT_EQ(sum->input(), cols[0]);
    EXPECT_EQ(sum->inputColumnAtIndex(2), cols[2]);
    EXPECT_EQ(sum->inputColumnAtIndex(3), nullptr);
    sum->removeInputColumn(cols[1]);
    EXPECT_EQ(sum->inputs().size(), 2u);
    EXPECT_EQ(sum->inputColumnAtIndex(1), nullptr) << "a gap stays";
    EXPECT_EQ(sum->sortedInputColumns(), (std::vector<DSColumn *>{cols[0], cols[2]}));
    EXPECT_EQ(sum->reverseSortedInputColumns(), (std::vector<DSColumn *>{cols[2], cols[0]}));
    sum->replaceInputColumnAtIndex(1, cols[1]);
    EXPECT_EQ(sum->sortedInputColumns(), (std::vector<DSColumn *>{cols[0], cols[1], cols[2]}));
    sum->setInput(cols[2]);
    EXPECT_EQ(sum->sortedInputColumns(), (std::vector<DSColumn *>{cols[2], cols[1], cols[2]}));
    EXPECT_EQ(context.fetchObjects("DSColumnInput").size(), 3u) << "replaced records are deleted";
    EXPECT_EQ(cols[2]->outputs().size(), 2u);

    DSDataTable *other = ds_test_new_table(context, root, "U", 1, 1);
    DSColumn *foreign = other->columnAtIndex(0);
    EXPECT_EQ(sum->inputColumnForTable(other), nullptr);
    sum->addInputColumn(foreign);
    EXPECT_EQ(sum->inputColumnForTable(other), foreign);
    EXPECT_EQ(sum->inputColumnAtIndex(3), foreign);
}

TEST_F(ColumnTest, DependsOnColumnEndsOnCycles)
{
    TestColumn *a = derived("TestSumColumn", {cols[0]});
    TestColumn *b = derived("TestSumColumn", {a});
    EXPECT_TRUE(b->dependsOnColumn(cols[0]));
    EXPECT_TRUE(b->dependsOnColumn(b));
    EXPECT_FALSE(a->dependsOnColumn(b));
    a->addInputColumn(b); // a cycle
    EXPECT_TRUE(a->dependsOnColumn(b));
    EXPECT_FALSE(a->dependsOnColumn(cols[1]));
}

TEST_F(ColumnTest, DeletingAnInputDeletesTheColumnsThatNeedIt)
{
    TestColumn *difference = derived<TestDifferenceColumn>("TestDifferenceColumn", {cols[0], cols[1]});
    TestColumn *sum = derived<TestSumColumn>("TestSumColumn", {cols[0], cols[1], cols[2]});
    TestColumn *onDifference = derived<TestSumColumn>("TestSumColumn", {difference});
    context.deleteObject(cols[1]);
    EXPECT_FALSE(live(difference));
    EXPECT_FALSE(live(onDifference)) << "its cascade runs for the derived column too";
    ASSERT_TRUE(live(sum));
    EXPECT_EQ(sum->sortedInputColumns(), (std::vector<DSColumn *>{cols[0], cols[2]}));
    EXPECT_EQ(sum->inputColumnAtIndex(2), cols[2]) << "the indexes keep their gap";
    EXPECT_EQ(context.fetchObjects("DSColumnInput").size(), 2u);
    // The table's columns are numbered 0 to n - 1 again.
    std::vector<int64_t> numbers;
    for (DSColumn *c : table->sortedColumns())
        numbers.push_back(c->index());
    EXPECT_EQ(numbers, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(table->columnAtIndex(1), cols[2]);
    EXPECT_EQ(table->columnAtIndex(2), sum);
}

TEST_F(ColumnTest, DeletingTestedColumnsDeletesAnIndicatorOnlyWithoutConditions)
{
    TestColumn *single = indicator({cols[0]});
    TestColumn *both = indicator({cols[0], cols[1]});
    context.deleteObject(cols[0]);
    EXPECT_FALSE(live(single));
    ASSERT_TRUE(live(both));
    EXPECT_EQ(both->objectsForKey("conditions").size(), 1u);
    EXPECT_EQ(context.fetchObjects("DSColumnCondition").size(), 1u) << "removed conditions are deleted";
}

TEST_F(ColumnTest, DeletingAJoinKeyDeletesTheJoinedColumn)
{
    DSDataTable *other = ds_test_new_table(context, root, "U", 1, 1);
    TestColumn *joined = derived("TestColumn", {});
    DSManagedObject *join = context.insertNewObject("DSJoinColumnCondition");
    join->setObjectForKey("owner", joined);
    join->setObjectForKey("local_column", cols[2]);
    join->setObjectForKey("foreign_column", other->columnAtIndex(0));
    context.deleteObject(other->columnAtIndex(0));
    EXPECT_FALSE(live(joined));
    EXPECT_FALSE(live(join));
    EXPECT_TRUE(cols[2]->local_joins().empty());
}

TEST_F(ColumnTest, DeletingAColumnClearsItsRoles)
{
    auto *filterSet = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(0));
    ASSERT_NE(filterSet, nullptr);
    auto *filterOn0 = context.insertNewObject<DSTableFilter>("DSTableFilter");
    filterOn0->setColumn(cols[0]);
    filterOn0->setOwner(filterSet);
    auto *filterOn1 = context.insertNewObject<DSTableFilter>("DSTableFilter");
    filterOn1->setIndex(1);
    filterOn1->setColumn(cols[1]);
    filterOn1->setOwner(filterSet);

    DSManagedObject *model = context.insertNewObject("DSRegressionModel");
    model->setObjectForKey("table", table);
    model->setObjectForKey("panel_column", cols[0]);
    model->setObjectForKey("plot_against_column", cols[1]);
    DSManagedObject *outcome = context.insertNewObject("DSOutcomeVariable");
    outcome->setObjectForKey("model", model);
    outcome->setObjectForKey("weight_column", cols[0]);
    outcome->setObjectForKey("exposure_column", cols[0]);

    table->setApply_frequency_weights(true);
    table->setFrequency_weights_column(cols[0]);
    table->setSort_by_column(cols[0]);

    context.deleteObject(cols[0]);
    EXPECT_FALSE(live(filterOn0));
    EXPECT_TRUE(live(filterOn1));
    EXPECT_TRUE(live(model)) << "a model loses the column, not its life";
    EXPECT_EQ(model->objectForKey("panel_column"), nullptr);
    EXPECT_EQ(model->objectForKey("plot_against_column"), cols[1]);
    EXPECT_EQ(outcome->objectForKey("weight_column"), nullptr);
    EXPECT_EQ(outcome->objectForKey("exposure_column"), nullptr);
    EXPECT_EQ(table->frequency_weights_column(), nullptr);
    EXPECT_FALSE(table->isFrequencyWeighted());
    EXPECT_EQ(table->sort_by_column(), nullptr);
}

TEST_F(ColumnTest, DeletingAColumnEmptiesPivotInputsAndDropsItsPivotFunctions)
{
    DSManagedObject *pivot = table->pivotAtIndex(0);
    DSManagedObject *input = context.insertNewObject("DSPivotInput");
    input->setObjectForKey("owner", pivot);
    input->setObjectForKey("column", cols[0]);
    DSManagedObject *mean = context.insertNewObject("DSColumnAggregation");
    table->insertAggregation(mean, 1);
    mean->setObjectForKey("table", table);
    mean->setInt64ForKey("tag", 0);
    mean->setObjectForKey("column", cols[0]);
    DSManagedObject *count = table->aggregationAtIndex(0);

    context.deleteObject(cols[0]);
    EXPECT_TRUE(live(input));
    EXPECT_EQ(input->objectForKey("column"), nullptr);
    EXPECT_FALSE(live(mean));
    EXPECT_TRUE(live(count)) << "the record count has no column to lose";
    EXPECT_EQ(table->aggregationAtIndex(0), count);
    EXPECT_EQ(table->aggregations().size(), 1u);
}

TEST_F(ColumnTest, ACopiedColumnLeavesTheRolesWithTheOriginal)
{
    table->setApply_frequency_weights(true);
    table->setFrequency_weights_column(cols[0]);
    table->setSort_by_column(cols[0]);
    DSManagedObject *input = context.insertNewObject("DSPivotInput");
    input->setObjectForKey("owner", table->pivotAtIndex(0));
    input->setObjectForKey("column", cols[0]);
    DSManagedObject *mean = context.insertNewObject("DSColumnAggregation");
    mean->setObjectForKey("table", table);
    mean->setObjectForKey("column", cols[0]);

    // The duplicate command of a column copies it into its own table.
    auto *copy = dynamic_cast<DSColumn *>(table->duplicateManagedObject(cols[0]));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->table(), table);
    EXPECT_NE(copy->text_formatter(), cols[0]->text_formatter());
    EXPECT_EQ(table->frequency_weights_column(), cols[0]);
    EXPECT_EQ(table->sort_by_column(), cols[0]);
    EXPECT_EQ(input->objectForKey("column"), cols[0]);
    EXPECT_EQ(mean->objectForKey("column"), cols[0]);
}

TEST_F(ColumnTest, DeletedMembersOfTheTablesCollectionsLeaveTheNumbering)
{
    DSManagedObject *count = table->aggregationAtIndex(0);
    DSManagedObject *mean = context.insertNewObject("DSColumnAggregation");
    table->insertAggregation(mean, 0);
    mean->setObjectForKey("table", table);
    DSManagedObject *pivot0 = table->pivotAtIndex(0);
    DSManagedObject *pivot1 = context.insertNewObject("DSPivot");
    table->insertPivot(pivot1, 1);
    pivot1->setObjectForKey("owner", table);
    pivot1->setObjectForKey("sort_by_aggregation", mean);
    DSManagedObject *set0 = table->filterSetAtIndex(0);
    DSManagedObject *set1 = context.insertNewObject("DSTableFilterSet");
    table->insertFilterSet(set1, 1);
    set1->setObjectForKey("owner", table);
    table->setActive_filter_set(set1);

    context.deleteObject(mean);
    EXPECT_EQ(table->aggregationAtIndex(0), count);
    EXPECT_EQ(pivot1->objectForKey("sort_by_aggregation"), nullptr) << "back to label order";
    context.deleteObject(pivot0);
    EXPECT_EQ(table->pivotAtIndex(0), pivot1);
    EXPECT_EQ(table->pivots().size(), 1u);
    context.deleteObject(set1);
    EXPECT_EQ(table->active_filter_set(), set0) << "the last set: the one before it";
    EXPECT_EQ(table->filter_sets().size(), 1u);
}

TEST_F(ColumnTest, SuppressedIndexUpdatesLeaveTheNumberingToTheCaller)
{
    table->setSuppressColumnIndexUpdates(true);
    context.deleteObject(cols[0]);
    EXPECT_EQ(cols[1]->index(), 1);
    EXPECT_EQ(cols[2]->index(), 2);
    EXPECT_EQ(table->columns().size(), 2u);
    table->setSuppressColumnIndexUpdates(false);
}

TEST_F(ColumnTest, TheWeightsColumnIsNeverWeightedByItself)
{
    table->setApply_frequency_weights(true);
    table->setFrequency_weights_column(cols[1]);
    EXPECT_TRUE(cols[1]->isFrequencyWeight());
    EXPECT_FALSE(cols[0]->isFrequencyWeight());
    const int32_t *weights = reinterpret_cast<const int32_t *>(&weights);
    EXPECT_EQ(cols[1]->getFrequencyWeights(&weights), 0);
    EXPECT_EQ(weights, nullptr);
    table->setApply_frequency_weights(false);
    EXPECT_FALSE(cols[1]->isFrequencyWeight());
}

TEST_F(ColumnTest, SettingTheWeightsColumnPurgesEveryColumn)
{
    auto *c = dynamic_cast<TestColumn *>(cols[2]);
    int before = c->purges;
    table->setFrequency_weights_column(cols[0]);
    EXPECT_EQ(c->purges, before + 1);
}

TEST_F(ColumnTest, MissingMaskSetUpClampsToTheTable)
{
    // 12 records: the end is clamped to record 12, the mask has 2 bytes and
    // is cleared from the byte of the offset on.
    EXPECT_EQ(cols[0]->setupMissingMaskAtOffset(0, 12), 2);
    uint8_t *bytes = dynamic_cast<TestColumn *>(cols[0])->maskBytes();
    bytes[0] = 0xff;
    bytes[1] = 0xff;
    EXPECT_EQ(cols[0]->setupMissingMaskAtOffset(8, 8), 2);
    EXPECT_EQ(bytes[0], 0xff);
    EXPECT_EQ(bytes[1], 0);
    bytes[1] = 0xff;
    EXPECT_EQ(cols[0]->setupMissingMaskAtOffset(10, 100), 2);
    EXPECT_EQ(bytes[1], 0) << "the whole byte of the offset is cleared";
}

TEST_F(ColumnTest, BaseAnswersOfTheOverridableOperations)
{
    DSColumn *c = cols[0];
    EXPECT_TRUE(c->canBeTreatedAsCategories());
    EXPECT_FALSE(c->canBeTreatedAsSurvivalTimes());
    EXPECT_TRUE(c->canBeModeledAsExplanatory());
    EXPECT_FALSE(c->isEditable());
    EXPECT_FALSE(c->needsDeletion());
    EXPECT_EQ(c->groupName(), "values");
    EXPECT_TRUE(std::isnan(c->doubleValueAtIndex(0, 0)));
    EXPECT_EQ(c->defaultIndicatorPredicate(), nullptr);
    EXPECT_FALSE(c->SASFormatString().has_value());
    EXPECT_TRUE(c->joinedColumnEntityName().empty());
    // A kind that overrides neither mask getter gets no mask, not a recursion.
    const uint8_t *mask = reinterpret_cast<const uint8_t *>(&mask);
    EXPECT_EQ(c->getMissingMask(&mask), 0);
    EXPECT_EQ(mask, nullptr);
    mask = reinterpret_cast<const uint8_t *>(&mask);
    EXPECT_EQ(c->getMissingMask(&mask, 0, 12), 0);
    EXPECT_EQ(mask, nullptr);
}

} // namespace
