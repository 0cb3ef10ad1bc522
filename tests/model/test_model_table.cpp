// The table entity: what a new table is given, its ordered collections and
// their lookups, inputs, colours, and the deletion of a table.
#include <gtest/gtest.h>

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSPivot.h"
#include "DSTableFilterSet.h"
#include "DSTableInput.h"
#include "DSTextFormatter.h"
#include "DSUserDefaults.h"
#include "model_test_entities.h"

namespace {

class TableTest : public ::testing::Test {
protected:
    DSManagedObjectContext context{&ds_test_model()};
    DSDataRoot *root = context.insertNewObject<DSDataRoot>("DSDataRoot");

    static std::vector<int64_t> indexes(const std::vector<DSColumn *> &columns)
    {
        std::vector<int64_t> out;
        for (DSColumn *c : columns)
            out.push_back(c->index());
        return out;
    }
};

TEST_F(TableTest, NewTableTakesTheColumnMasksFromTheUserDefaults)
{
    DSUserDefaults::standardUserDefaults().registerDefaults(
        {{"summary_table_column_mask", 5}, {"covariate_table_column_mask", 3}});
    auto *table = context.insertNewObject<DSDataTable>("DSDataTable");
    EXPECT_EQ(table->summary_table_column_mask(), 5);
    EXPECT_EQ(table->covariate_table_column_mask(), 3);
    DSUserDefaults::standardUserDefaults().registerDefaults(
        {{"summary_table_column_mask", 7}, {"covariate_table_column_mask", 1}});
}

TEST_F(TableTest, MakeDependenciesGivesOneOfEachOnce)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 2);
    auto check = [&] {
        ASSERT_EQ(table->aggregations().size(), 1u);
        auto *count = dynamic_cast<DSColumnAggregation *>(table->aggregations()[0]);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->tag(), 20);
        EXPECT_TRUE(count->is_enabled());
        EXPECT_EQ(count->column(), nullptr);
        EXPECT_EQ(count->index(), 0);
        EXPECT_NE(count->number_formatter(), nullptr) << "a pivot function has its number format";
        ASSERT_EQ(table->pivots().size(), 1u);
        auto *pivot = dynamic_cast<DSPivot *>(table->pivots()[0]);
        ASSERT_NE(pivot, nullptr);
        EXPECT_EQ(pivot->owner(), table);
        EXPECT_EQ(pivot->sort_by_aggregation(), nullptr);
        EXPECT_EQ(pivot->sort_aggregation_category(), -1);
        ASSERT_EQ(table->filter_sets().size(), 1u);
        auto *filterSet = dynamic_cast<DSTableFilterSet *>(table->filter_sets()[0]);
        ASSERT_NE(filterSet, nullptr);
        EXPECT_EQ(filterSet->filter_count(), 3);
        EXPECT_TRUE(filterSet->filters().empty());
        for (DSColumn *c : table->sortedColumns())
            EXPECT_NE(c->text_formatter(), nullptr);
    };
    check();
    size_t objects = context.registeredObjects().size();
    table->makeDependencies();
    check();
    EXPECT_EQ(context.registeredObjects().size(), objects) << "a second call makes nothing";
}

TEST_F(TableTest, ColumnLookupFollowsTheNumbering)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 3);
    std::vector<DSColumn *> before = table->sortedColumns();
    EXPECT_EQ(table->columnAtIndex(3), nullptr);
    EXPECT_EQ(table->columnAtIndex(-1), nullptr);
    EXPECT_EQ(table->columnAtIndex(1), before[1]);
    table->moveColumnAtIndex(0, 2);
    EXPECT_EQ(table->columnAtIndex(0), before[1]);
    EXPECT_EQ(table->columnAtIndex(2), before[0]);
    EXPECT_EQ(indexes(before), (std::vector<int64_t>{2, 0, 1}));
}

TEST_F(TableTest, ColumnLookupSeesRenumberingByUndo)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 3);
    std::vector<DSColumn *> before = table->sortedColumns();
    context.undoManager()->removeAllActions();
    EXPECT_EQ(table->columnAtIndex(0), before[0]);
    table->moveColumnAtIndex(0, 2);
    context.undoManager()->endEventGroup();
    EXPECT_EQ(table->columnAtIndex(0), before[1]);
    // The undo renumbers the columns without telling the table.
    context.undoManager()->undo();
    EXPECT_EQ(table->columnAtIndex(0), before[0]);
    EXPECT_EQ(table->columnAtIndex(2), before[2]);
}

TEST_F(TableTest, UndoneActiveObjectsAreDropped)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 1);
    context.undoManager()->removeAllActions();
    auto *pivot = context.insertNewObject<DSPivot>("DSPivot");
    table->insertPivot(pivot, 1);
    pivot->setOwner(table);
    table->setActive_pivot(pivot);
    table->setActive_filter_set(table->filterSetAtIndex(0));
    context.undoManager()->endEventGroup();
    context.undoManager()->undo();
    ASSERT_TRUE(pivot->isFault());
    table->removeFaultedObjects();
    EXPECT_EQ(table->active_pivot(), nullptr);
    EXPECT_EQ(table->active_filter_set(), table->filterSetAtIndex(0));
}

TEST_F(TableTest, InsertNewColumnsShiftsTheLaterOnes)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 3);
    std::vector<DSColumn *> old = table->sortedColumns();
    auto *a = context.insertNewObject<TestColumn>("TestColumn");
    auto *b = context.insertNewObject<TestColumn>("TestColumn");
    table->insertNewColumns({a, b}, 1);
    EXPECT_EQ(indexes(old), (std::vector<int64_t>{0, 3, 4}));
    EXPECT_EQ(a->index(), 1);
    EXPECT_EQ(b->index(), 2);
    EXPECT_EQ(a->table(), table);
    EXPECT_NE(b->text_formatter(), nullptr);
    EXPECT_EQ(table->columnAtIndex(2), b);
    EXPECT_EQ(table->columnAtIndex(4), old[2]);
}

TEST_F(TableTest, RemoveColumnFromIndexLeavesTheColumnAttached)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 3);
    std::vector<DSColumn *> old = table->sortedColumns();
    DSColumn *removed = table->removeColumnFromIndex(1);
    EXPECT_EQ(removed, old[1]);
    EXPECT_EQ(removed->index(), -1);
    EXPECT_EQ(old[2]->index(), 1);
    EXPECT_TRUE(table->columns().contains(removed));
    EXPECT_EQ(table->columnAtIndex(1), old[2]);
    EXPECT_EQ(table->removeColumnFromIndex(5), nullptr);
}

TEST_F(TableTest, InsertColumnNumbersWithoutAttaching)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 2);
    auto *c = context.insertNewObject<TestColumn>("TestColumn");
    table->insertColumn(c, 0);
    EXPECT_EQ(c->index(), 0);
    EXPECT_EQ(c->table(), nullptr);
    c->setTable(table);
    EXPECT_EQ(table->columnAtIndex(0), c);
    EXPECT_EQ(table->columnAtIndex(2)->name(), "c1");
}

TEST_F(TableTest, ColumnsByNameGroupsEqualNamesInIndexOrder)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 3);
    std::vector<DSColumn *> cols = table->sortedColumns();
    cols[2]->setName("c0");
    auto byName = table->columnsByName();
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["c0"], (std::vector<DSColumn *>{cols[0], cols[2]}));
    EXPECT_EQ(byName["c1"], (std::vector<DSColumn *>{cols[1]}));
}

TEST_F(TableTest, CollectionsOfPivotFunctionsKeepTheirKindsApart)
{
    DSDataTable *table = ds_test_new_table(context, root, "T", 0, 1);
    DSManagedObject *count = table->aggregationAtIndex(0);
    auto *sum = context.insertNewObject<DSComputeSumAggregation>("DSComputeSumAggregation");
    auto *mean = context.insertNewObject<DSColumnAggregation>("DSColumnAggregation");
    table->insertAggregation(sum, 0);
    sum->setTable(table);
    table->insertAggregation(mean, 2);
    mean->setTable(table);
    mean->setTag(0);
    EXPECT_EQ(table->sortedAggregations(), (std::vector<DSManagedObject *>{sum, count, mean}));
    EXPECT_EQ(table->sortedColumnAggregations(), (std::vector<DSManagedObject *>{count, mean}));
    EXPECT_EQ(table->sortedComputedAggregations(), (std::vector<DSManagedObject *>{sum}));
    table->moveAggregationAtIndex(2, 0);
    EXPECT_EQ(table->aggregationAtIndex(0), mean);
    EXPECT_EQ(table->removeAggregationFromIndex(1), sum);
    EXPECT_EQ(count->int64ForKey("index"), 1);
}

TEST_F(TableTest, DeletingTheActiveTableActivatesItsNeighbour)
{
    DSDataTable *a = ds_test_new_table(context, root, "A", 0, 1);
    DSDataTable *b = ds_test_new_table(context, root, "B", 1, 1);
    DSDataTable *c = ds_test_new_table(context, root, "C", 2, 1);
    root->setActive_table(b);
    context.deleteObject(b);
    EXPECT_EQ(root->active_table(), c) << "the table that moved into its place";
    EXPECT_EQ(c->index(), 1);
    EXPECT_EQ(root->tables().size(), 2u);
    context.deleteObject(c);
    EXPECT_EQ(root->active_table(), a) << "the last table: the one before it";
    context.deleteObject(a);
    EXPECT_EQ(root->active_table(), nullptr);
    EXPECT_TRUE(root->tables().empty());
}

TEST_F(TableTest, DeletingATableDeletesWhatItOwns)
{
    DSDataTable *t = ds_test_new_table(context, root, "T", 0, 2);
    context.processPendingChanges();
    size_t before = context.registeredObjects().size();
    context.deleteObject(t);
    // root only: the table, its columns with their text formats, the
    // pivot, the count function with its format, the filter set are gone.
    EXPECT_EQ(before, 10u);
    EXPECT_EQ(context.registeredObjects().size(), 1u);
}

TEST_F(TableTest, DeletingAWideTableIsUndoneWhole)
{
    DSDataTable *t = ds_test_new_table(context, root, "Wide", 0, 300);
    std::vector<DSColumn *> before = t->sortedColumns();
    context.processPendingChanges();
    context.undoManager()->removeAllActions();
    context.deleteObject(t);
    context.undoManager()->endEventGroup();
    EXPECT_TRUE(root->tables().empty());
    context.undoManager()->undo();
    ASSERT_EQ(root->tableAtIndex(0), t);
    EXPECT_EQ(t->sortedColumns(), before);
    for (int64_t i = 0; i < 300; ++i)
        ASSERT_EQ(t->columnAtIndex(i), before[static_cast<size_t>(i)]);
}

TEST_F(TableTest, InputsOfATable)
{
    DSDataTable *stacked = ds_test_new_table(context, root, "S", 0, 0);
    DSDataTable *a = ds_test_new_table(context, root, "A", 1, 0);
    DSDataTable *b = ds_test_new_table(context, root, "B", 2, 0);
    EXPECT_EQ(stacked->input(), nullptr);
    stacked->addInputTable(a);
    stacked->addInputTable(b);
    EXPECT_EQ(stacked->inputs().size(), 2u);
    std::vector<DSManagedObject *> records = stacked->inputs().toVector();
    stacked->setInput(nullptr);
    EXPECT_TRUE(stacked->inputs().empty());
    EXPECT_EQ(context.fetchObjects("DSTableInput").size(), 0u) << "the records are deleted";
    stacked->setInput(b);
    EXPECT_EQ(stacked->input(), b);
}

TEST_F(TableTest, ReplaceHueStartsOrExtendsTheLabelColours)
{
    DSDataTable *t = ds_test_new_table(context, root, "T", 0, 0);
    EXPECT_TRUE(t->label_colors().isNull());
    t->replaceHueForLabel("red", 0.25);
    EXPECT_EQ(t->label_colors(), DSValue::dictionary({{"red", DSValue::real(0.25)}}));
    t->replaceHueForLabel("blue", 0.5);
    t->replaceHueForLabel("red", 0.75);
    EXPECT_EQ(t->label_colors(),
              DSValue::dictionary({{"blue", DSValue::real(0.5)}, {"red", DSValue::real(0.75)}}));
}

TEST_F(TableTest, ExternalLinkIsOnlyAnExternalTableLink)
{
    DSDataTable *t = ds_test_new_table(context, root, "T", 0, 0);
    EXPECT_EQ(t->external_link(), nullptr);
    DSManagedObject *link = context.insertNewObject("DSExternalTableLink");
    t->setData_link(link);
    EXPECT_EQ(t->external_link(), link);
    EXPECT_EQ(link->objectForKey("owner"), t);
}

} // namespace
