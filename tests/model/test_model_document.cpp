// A document's graph of tables and columns through edits, deletions with
// their cascades, undo and redo, a cancelled sheet, saving and reopening,
// and the copy of a table built outside the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "DSAggregation.h"
#include "DSColumnLink.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSNumberFormatter.h"
#include "DSPivot.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTableLink.h"
#include "DSUndoManager.h"
#include "model_test_entities.h"

namespace {

// Every object of the graph under its URI, to-many members in URI order, so
// that two states of the same objects compare equal whatever the order the
// sets enumerate in.
std::map<std::string, DSEncodedObject> snapshot(DSManagedObject *root)
{
    std::map<std::string, DSEncodedObject> out;
    for (DSEncodedObject encoded : root->encodedManagedObjectDependencies()) {
        const DSEntityDescription *entity = root->model()->entityNamed(encoded.at("class").stringValue());
        for (const DSRelationshipDescription *r : entity->relationships()) {
            auto it = encoded.find(r->name);
            if (it == encoded.end() || !r->toMany)
                continue;
            DSValue::Array members = it->second.arrayValue();
            std::sort(members.begin(), members.end(),
                      [](const DSValue &a, const DSValue &b) { return a.stringValue() < b.stringValue(); });
            it->second = DSValue::array(std::move(members));
        }
        out[encoded.at("id").stringValue()] = encoded;
    }
    return out;
}

std::string temporaryFolder()
{
    std::string pattern = std::filesystem::temp_directory_path().string() + "/korvid-model-XXXXXX";
    char *made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

// A new document: a root and its "New Table", none of it undoable.
struct Document {
    DSManagedObjectContext context{&ds_test_model()};
    DSDataRoot *root = nullptr;

    Document()
    {
        DSUndoManager *undo = context.undoManager();
        undo->disableUndoRegistration();
        root = context.insertNewObject<DSDataRoot>("DSDataRoot");
        DSDataTable *table = ds_test_new_table(context, root, "New Table", 0, 3, 4);
        root->setActive_table(table);
        context.processPendingChanges();
        undo->enableUndoRegistration();
    }
    DSUndoManager &undo() { return *context.undoManager(); }
};

TEST(Document, EditsAndDeletionsUndoRedoSaveAndReopen)
{
    Document doc;
    DSUndoManager &undo = doc.undo();
    // A second table with two derived columns, built as one step.
    auto *survey = ds_test_new_table(doc.context, doc.root, "Survey", 1, 2, 4);
    std::vector<DSColumn *> cols = survey->sortedColumns();
    auto *difference = doc.context.insertNewObject<TestDifferenceColumn>("TestDifferenceColumn");
    auto *sum = doc.context.insertNewObject<TestSumColumn>("TestSumColumn");
    survey->insertNewColumns({difference, sum}, 2);
    for (TestColumn *derived : {static_cast<TestColumn *>(difference), static_cast<TestColumn *>(sum)}) {
        derived->addInputColumn(cols[0]);
        derived->addInputColumn(cols[1]);
    }
    undo.endEventGroup();
    EXPECT_FALSE(undo.canRedo());
    auto built = snapshot(doc.root);

    // Edits.
    cols[0]->setName("age");
    cols[0]->setTreat_as_categories(true);
    cols[0]->setCategoryLabel("young", std::string("1"));
    survey->setName("Survey 2026");
    auto *added = doc.context.insertNewObject<TestColumn>("TestColumn");
    added->setName("new");
    survey->insertNewColumns({added}, 0);
    survey->setApply_frequency_weights(true);
    survey->setFrequency_weights_column(cols[1]);
    undo.endEventGroup();
    auto edited = snapshot(doc.root);
    EXPECT_NE(edited, built);

    // A deletion with its cascade: the difference loses an input and goes,
    // the sum keeps its other input, the weights column role is cleared.
    doc.context.deleteObject(cols[1]);
    undo.endEventGroup();
    doc.context.processPendingChanges();
    EXPECT_TRUE(difference->isFault());
    EXPECT_EQ(sum->sortedInputColumns(), (std::vector<DSColumn *>{cols[0]}));
    EXPECT_EQ(survey->frequency_weights_column(), nullptr);
    EXPECT_EQ(survey->columns().size(), 3u);
    EXPECT_EQ(survey->columnAtIndex(2), sum);
    auto deleted = snapshot(doc.root);

    undo.undo();
    EXPECT_EQ(snapshot(doc.root), edited);
    EXPECT_FALSE(difference->isFault());
    EXPECT_EQ(survey->columnAtIndex(3), difference);
    EXPECT_EQ(survey->frequency_weights_column(), cols[1]);
    undo.undo();
    EXPECT_EQ(snapshot(doc.root), built);
    EXPECT_EQ(cols[0]->name(), "c0");
    undo.redo();
    EXPECT_EQ(snapshot(doc.root), edited);
    undo.redo();
    EXPECT_EQ(snapshot(doc.root), deleted);

    std::string folder = temporaryFolder();
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/Storage-009.sqlite";
    DSError error;
    ASSERT_TRUE(doc.context.saveToPath(path, &error)) << error.message;
    auto saved = snapshot(doc.root);

    DSManagedObjectContext reopened(&ds_test_model());
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    DSDataRoot *root = DSDataRoot::fetchDataRootFromContext(&reopened, &error);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(snapshot(root), saved);
    EXPECT_EQ(root->active_table(), nullptr) << "the active table is never stored";
    std::vector<DSTable *> tables = root->sortedTables();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_NE(dynamic_cast<DSDataTable *>(tables[1]), nullptr);
    EXPECT_EQ(tables[1]->name(), "Survey 2026");
    std::vector<DSColumn *> columns = tables[1]->sortedColumns();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0]->name(), "new");
    EXPECT_EQ(columns[1]->name(), "age");
    EXPECT_NE(dynamic_cast<TestSumColumn *>(columns[2]), nullptr);
    EXPECT_EQ(columns[2]->sortedInputColumns(), (std::vector<DSColumn *>{columns[1]}));
    EXPECT_EQ(tables[1]->columnAtIndex(1), columns[1]);

    // An edit of the reopened document saves and reopens too.
    columns[1]->setTitle("Age at interview");
    reopened.deleteObject(tables[0]);
    EXPECT_EQ(tables[1]->index(), 0);
    ASSERT_TRUE(reopened.save(&error)) << error.message;
    DSManagedObjectContext again(&ds_test_model());
    ASSERT_TRUE(again.openStore(path, {}, &error)) << error.message;
    EXPECT_EQ(snapshot(DSDataRoot::fetchDataRootFromContext(&again, nullptr)), snapshot(root));
    std::filesystem::remove_all(folder);
}

TEST(Document, ACancelledSheetRevertsEverythingDoneInIt)
{
    Document doc;
    DSUndoManager &undo = doc.undo();
    DSDataTable *table = dynamic_cast<DSDataTable *>(doc.root->tableAtIndex(0));
    ASSERT_NE(table, nullptr);
    auto original = snapshot(doc.root);

    // An edit of the same event, before the sheet opens.
    table->setName("Renamed");
    auto beforeSheet = snapshot(doc.root);

    undo.beginUndoGrouping();
    std::vector<DSColumn *> cols = table->sortedColumns();
    auto *added = doc.context.insertNewObject<TestSumColumn>("TestSumColumn");
    table->insertNewColumns({added}, 1);
    added->addInputColumn(cols[0]);
    cols[2]->setName("changed");
    table->setNum_records(9);
    doc.context.deleteObject(cols[0]); // the new column goes with its only input
    undo.endUndoGrouping();
    EXPECT_NE(snapshot(doc.root), beforeSheet);

    undo.undoNestedGroup();
    EXPECT_EQ(snapshot(doc.root), beforeSheet);
    EXPECT_EQ(table->name(), "Renamed");
    EXPECT_EQ(table->columnAtIndex(0), cols[0]);
    EXPECT_EQ(table->columnAtIndex(2), cols[2]);

    undo.undo();
    EXPECT_EQ(snapshot(doc.root), original);
}

TEST(Document, ATableBuiltOutsideTheDocumentIsCopiedWhole)
{
    const DSManagedObjectModel &model = ds_test_model();
    // An import builds its table in a context of its own, with no undo.
    DSManagedObjectContext import(&model);
    import.setUndoManager(nullptr);
    DSDataTable *table = ds_test_new_table(import, nullptr, "Imported", 0, 3, 5);
    std::vector<DSColumn *> cols = table->sortedColumns();
    auto *link = import.insertNewObject<DSExternalTableLink>("DSExternalTableLink");
    link->setOwner(table);
    link->setPath_within_source("Sheet1");
    link->setDetect_dates(true);
    link->setRow_limit(5);
    const DSEntityDescription *columnLink = model.entityNamed("DSExternalColumnLink");
    for (size_t i = 0; i < cols.size(); ++i) {
        cols[i]->makeDataLink(columnLink, static_cast<int64_t>(i));
        dynamic_cast<DSColumnLink *>(cols[i]->data_link())->setTable_link(link);
    }
    auto *sum = import.insertNewObject<TestSumColumn>("TestSumColumn");
    sum->setSuggestedName("c0 + c2");
    table->insertNewColumns({sum}, 3);
    sum->addInputColumn(cols[0]);
    sum->addInputColumn(cols[2]);
    cols[1]->setTitle("Weights");
    cols[2]->setCategory_labels(DSValue::dictionary({{"1", DSValue::string("yes")}}));
    table->setApply_frequency_weights(true);
    table->setFrequency_weights_column(cols[1]);
    table->setSort_by_column(cols[2]);
    table->replaceHueForLabel("yes", 0.3);

    auto *filterSet = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(0));
    auto *filter = import.insertNewObject<DSTableFilter>("DSTableFilter");
    filter->setColumn(cols[0]);
    filter->setOwner(filterSet);
    filter->setCategoryIndexSet(DSValue::indexSetOf({0, 2, 3}));
    auto *pivot = dynamic_cast<DSPivot *>(table->pivotAtIndex(0));
    auto *input = import.insertNewObject<DSPivotInput>("DSPivotInput");
    input->setColumn(cols[1]);
    input->setOwner(pivot);
    auto *second = import.insertNewObject<DSPivot>("DSPivot");
    table->insertPivot(second, 1);
    second->setOwner(table);
    auto *mean = import.insertNewObject<DSColumnAggregation>("DSColumnAggregation");
    table->insertAggregation(mean, 1);
    mean->setTable(table);
    mean->setTag(0);
    mean->setColumn(cols[0]);
    mean->setDisplay_widths(DSValue::array({DSValue::real(80)}));
    mean->number_formatter()->setMaximum_fractional_digits(4);
    pivot->setSort_by_aggregation(mean);
    table->setActive_pivot(second);
    table->setActive_filter_set(filterSet);

    Document doc;
    size_t graphSize = table->managedObjectDependencies().size();
    size_t formatsBefore = doc.context.fetchObjects("DSNumberFormatter").size();
    auto *copy = dynamic_cast<DSDataTable *>(doc.root->duplicateManagedObject(table, &model, &doc.context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->managedObjectContext(), &doc.context);
    EXPECT_EQ(ds_canonical_graph(copy), ds_canonical_graph(table));
    EXPECT_EQ(copy->managedObjectDependencies().size(), graphSize);
    EXPECT_EQ(doc.context.fetchObjects("DSNumberFormatter").size(), formatsBefore + 2)
        << "the copies' formats, no formats left over from inserting the copies";
    EXPECT_EQ(copy->active_pivot(), copy->pivotAtIndex(1));
    EXPECT_EQ(copy->active_filter_set(), copy->filterSetAtIndex(0));
    EXPECT_EQ(copy->frequency_weights_column(), copy->columnAtIndex(1));
    EXPECT_TRUE(copy->columnAtIndex(1)->isFrequencyWeight());
    EXPECT_EQ(copy->columnAtIndex(3)->name(), "c0 + c2") << "the shown name travels as the name";
    EXPECT_EQ(copy->columnAtIndex(3)->sortedInputColumns(),
              (std::vector<DSColumn *>{copy->columnAtIndex(0), copy->columnAtIndex(2)}));
    auto *copiedLink = dynamic_cast<DSExternalTableLink *>(copy->external_link());
    ASSERT_NE(copiedLink, nullptr);
    EXPECT_EQ(copiedLink->column_links().size(), 3u);
    EXPECT_EQ(dynamic_cast<DSColumnLink *>(copy->columnAtIndex(2)->data_link())->table_link(), copiedLink);
    for (DSManagedObject *o : copy->managedObjectDependencies())
        EXPECT_EQ(o->managedObjectContext(), &doc.context);

    // The document attaches the new table after its own.
    doc.root->insertTable(copy, 1);
    copy->setData_root(doc.root);
    EXPECT_EQ(doc.root->sortedTables().back(), copy);

    std::string folder = temporaryFolder();
    std::string path = folder + "/Storage-009.sqlite";
    DSError error;
    ASSERT_TRUE(doc.context.saveToPath(path, &error)) << error.message;
    DSManagedObjectContext reopened(&model);
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    DSDataRoot *root = DSDataRoot::fetchDataRootFromContext(&reopened, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(snapshot(root), snapshot(doc.root));
    EXPECT_EQ(ds_canonical_graph(root->tableAtIndex(1)), ds_canonical_graph(copy));
    std::filesystem::remove_all(folder);
}

} // namespace
