// The document's session without a window or Qt: the active table's masks
// from its filter set over several 512-record granules, the statistics over
// them, purges and events, and the landing of imported tables.
#include "DSDataModel.h"
#include "DSDocumentSession.h"
#include "DSDocumentStore.h"

#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDerivedServices.h"
#include "DSNumericDataColumn.h"
#include "DSPartition.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTableState.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "store/DSManagedObjectContext.h"

#include <gtest/gtest.h>

#include "../ds_address_sanitizer.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The filters' working buffers come from calloc; a test can make the one of
// a year filter (10,000 flags) fail, as an exhausted memory would.
namespace {
bool fail_year_lookup = false;
} // namespace

// Every other call goes on to the allocator that would have answered it:
// under AddressSanitizer its own, since what it allocates it frees.
#ifdef DS_TEST_ADDRESS_SANITIZER
extern "C" void *__interceptor_calloc(size_t count, size_t size);
#define DS_TEST_NEXT_CALLOC __interceptor_calloc
#else
extern "C" void *__libc_calloc(size_t count, size_t size);
#define DS_TEST_NEXT_CALLOC __libc_calloc
#endif
extern "C" void *calloc(size_t count, size_t size)
{
    if (fail_year_lookup && count == 10000 && size == 1)
        return nullptr;
    return DS_TEST_NEXT_CALLOC(count, size);
}

namespace {

// Reference values: Rscript tests/document/reference/session_mask.R
//   209 records kept by both filters, 1216 by the interval filter alone;
//   groups of the kept records a 45, b 40, c 41, d 46, e 37;
//   the first kept records 60 63 66 71 74 77 79 82 85 182 185 190.
constexpr int64_t kRecords = 4099; // eight whole granules of 512 and three records
constexpr int64_t kKept = 209;
constexpr int64_t kKeptWithoutMonths = 1216;

template <class T>
T *storedColumn(DSManagedObjectContext &context, DSDataTable *table, const char *entity, const std::string &name)
{
    T *column = context.insertNewObject<T>(entity);
    column->setDefaultValues();
    column->setName(name);
    table->insertNewColumns({column}, int64_t(table->columns().size()));
    return column;
}

DSDataTable *newTable(DSManagedObjectContext &context, DSDataRoot *root, int64_t records, const std::string &name)
{
    auto *table = context.insertNewObject<DSDataTable>("DSDataTable");
    table->setDefaultValues();
    table->setName(name);
    table->setNum_records(records);
    table->setIndex(root ? int64_t(root->tables().size()) : 0);
    if (root)
        table->setData_root(root);
    table->makeDependencies();
    return table;
}

bool isKept(const uint8_t *mask, int64_t record) { return (mask[record >> 3] >> (record & 7)) & 1; }

class DocumentSession : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        DSStoreServices::shared().currentModel = ds_make_data_model;
        ds_install_derived_services();
    }
    void SetUp() override
    {
        DSError error;
        ASSERT_TRUE(store.initWithType(DSDocumentStore::DocumentType, true, &error)) << error.message;
        root = store.dataRoot(nullptr);
        ASSERT_TRUE(root);
    }

    // The survey: x = (37 i mod 100) / 10, missing where i mod 97 = 5; one
    // day a record from 1 January 2001; group "a" to "e" by i mod 5.
    void makeSurvey()
    {
        DSManagedObjectContext &context = *store.context();
        table = newTable(context, root, kRecords, "Survey");
        x = storedColumn<DSNumericDataColumn>(context, table, "DSNumericDataColumn", "x");
        day = storedColumn<DSTimeDataColumn>(context, table, "DSTimeDataColumn", "day");
        group = storedColumn<DSTextDataColumn>(context, table, "DSTextDataColumn", "group");
        const char *groups[] = {"a", "b", "c", "d", "e"};
        for (int64_t i = 0; i < kRecords; ++i) {
            EXPECT_TRUE(x->appendValue(i % 97 == 5 ? std::nan("") : double((i * 37) % 100) / 10));
            EXPECT_TRUE(day->appendTimeValue(double(i) * 86400, 86400));
            group->appendTextValue(groups[i % 5]);
        }
        x->save();
        day->save();
        group->save();
        group->setTreat_as_categories(true);
        root->setActive_table(table);
        set = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(0));
        ASSERT_TRUE(set);
        table->setActive_filter_set(set);
    }
    // Slot 0 keeps 2 <= x < 5; slot 1 keeps March and July.
    void filterSurvey()
    {
        auto *partition = dynamic_cast<DSNumericPartition *>(x->filter_partition());
        ASSERT_TRUE(partition);
        partition->setPartition_type(2);
        partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(2), DSValue::real(5)}));
        set->replaceTableFilterAtIndex(0, x)->setCategoryIndexSet(DSValue::indexSetOf({1}));
        set->replaceTableFilterAtIndex(1, day)->setMonthIndexSet(DSValue::indexSetOf({3, 7}));
        ds_table_state::setShow_filters(table, true);
        session.invalidateMask();
    }

    DSDocumentStore store;
    DSDocumentSession session{store};
    DSDataRoot *root = nullptr;
    DSDataTable *table = nullptr;
    DSNumericDataColumn *x = nullptr;
    DSTimeDataColumn *day = nullptr;
    DSTextDataColumn *group = nullptr;
    DSTableFilterSet *set = nullptr;
};

} // namespace

TEST_F(DocumentSession, SummaryMaskOfAFilteredTableOverSeveralGranules)
{
    makeSurvey();
    // Not filtering: no mask, every record.
    const uint8_t *mask = nullptr;
    EXPECT_EQ(session.mask(&mask), 0u);
    EXPECT_EQ(mask, nullptr);

    filterSurvey();
    EXPECT_EQ(session.numberOfBitClearingFilters(DSDocumentSession::NoSlot, ds_filter_everything), 2);
    ASSERT_EQ(session.mask(&mask), uint64_t((kRecords + 7) / 8));
    ASSERT_NE(mask, nullptr);
    std::vector<int64_t> kept;
    for (int64_t i = 0; i < kRecords; ++i)
        if (isKept(mask, i))
            kept.push_back(i);
    EXPECT_EQ(int64_t(kept.size()), kKept);
    ASSERT_GE(kept.size(), 12u);
    EXPECT_EQ(std::vector<int64_t>(kept.begin(), kept.begin() + 12),
              (std::vector<int64_t>{60, 63, 66, 71, 74, 77, 79, 82, 85, 182, 185, 190}));
    // Kept records lie in several granules, and the bits past the last
    // record are clear.
    EXPECT_GE(kept.back() / 512 - kept.front() / 512, 5);
    for (int64_t bit = kRecords; bit < (kRecords + 7) / 8 * 8; ++bit)
        EXPECT_FALSE(isKept(mask, bit)) << bit;

    // The Summary's statistics over the session's mask.
    std::shared_ptr<DSColumnSummary> summary = session.summaryOfColumn(group);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->nonmissing_count, kKept);
    std::map<std::string, int64_t> counts;
    for (const auto &category : summary->categories)
        counts[category->longValue().value_or("")] += category->count;
    EXPECT_EQ(counts, (std::map<std::string, int64_t>{{"a", 45}, {"b", 40}, {"c", 41}, {"d", 46}, {"e", 37}}));

    // The filters pane's mask without the month slot, made afresh.
    const uint8_t *without = nullptr;
    ASSERT_EQ(session.maskExcludingSlot(&without, 1, ds_filter_everything), uint64_t((kRecords + 7) / 8));
    int64_t count = 0;
    for (int64_t i = 0; i < kRecords; ++i)
        count += isKept(without, i);
    EXPECT_EQ(count, kKeptWithoutMonths);
    // Leaving out only the year of the date filter keeps its months.
    ASSERT_GT(session.maskExcludingSlot(&without, 1, ds_filter_year), 0u);
    count = 0;
    for (int64_t i = 0; i < kRecords; ++i)
        count += isKept(without, i);
    EXPECT_EQ(count, kKept);
    EXPECT_FALSE(session.activeConditionString().empty());
}

TEST_F(DocumentSession, TheRowMaskIsKeptUntilItIsInvalidated)
{
    makeSurvey();
    filterSurvey();
    const uint8_t *mask = nullptr;
    session.mask(&mask);
    const std::vector<uint8_t> first(mask, mask + (kRecords + 7) / 8);
    // A changed filter shows only after the mask is made stale.
    set->tableFilterAtIndex(1)->setMonthIndexSet(DSValue::indexSetOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    session.mask(&mask);
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + first.size()), first);
    session.invalidateMask();
    session.mask(&mask);
    int64_t count = 0;
    for (int64_t i = 0; i < kRecords; ++i)
        count += isKept(mask, i);
    EXPECT_EQ(count, kKeptWithoutMonths);

    // The zoom mask follows the table's setting.
    const uint8_t *zoom = nullptr;
    EXPECT_EQ(session.zoomMask(&zoom), 0u);
    EXPECT_EQ(zoom, nullptr);
    table->setZoom_to_filtered_values(true);
    EXPECT_EQ(session.zoomMask(&zoom), uint64_t((kRecords + 7) / 8));
    EXPECT_EQ(zoom, mask);

    // Hidden and unpinned filters keep every record.
    ds_table_state::setShow_filters(table, false);
    session.invalidateMask();
    EXPECT_EQ(session.mask(&mask), 0u);
    EXPECT_EQ(mask, nullptr);
    EXPECT_TRUE(session.activeConditionString().empty());
}

TEST_F(DocumentSession, ListenersHearTheEventsInOrderAndPurgesRefresh)
{
    makeSurvey();
    std::vector<std::string> heard;
    const uint64_t first = session.subscribe([&](const DSSessionEvent &event) {
        heard.push_back("first " + std::to_string(int(event.kind)) + " " + std::to_string(event.columns.size()));
    });
    session.subscribe([&](const DSSessionEvent &event) { heard.push_back("second " + std::to_string(int(event.kind))); });

    // Purging drops the cached statistics; the refreshing form tells.
    EXPECT_EQ(session.summaryOfColumn(group)->nonmissing_count, kRecords);
    session.purgeStatsAndRefreshForColumns({group});
    const int purged = int(DSSessionEventKind::StatisticsPurged);
    EXPECT_EQ(heard, (std::vector<std::string>{"first " + std::to_string(purged) + " 1",
                                                "second " + std::to_string(purged)}));
    heard.clear();
    session.unsubscribe(first);
    session.didDeleteColumnAtIndex(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"second " + std::to_string(int(DSSessionEventKind::ColumnDeletedAtIndex)),
                                                "second " + std::to_string(int(DSSessionEventKind::ColumnsDeleted))}));

    // Every model of the table is marked for a new fit.
    DSManagedObject *model = store.context()->insertNewObject("DSRegressionModel");
    ASSERT_TRUE(model);
    table->insertRegressionModel(model, 0);
    model->setObjectForKey("table", table);
    model->setBoolForKey("needs_regression", false);
    heard.clear();
    session.allModelsNeedRegression();
    EXPECT_TRUE(model->boolForKey("needs_regression"));
    EXPECT_EQ(heard, (std::vector<std::string>{"second " + std::to_string(int(DSSessionEventKind::ModelsNeedRegression))}));
}

TEST_F(DocumentSession, OnlyPicturesShowingTheLabelGiveWay)
{
    makeSurvey();
    // Stand-ins for the pictures: the session only moves them, never draws.
    const auto picture = [] {
        auto owner = std::make_shared<int>(0);
        return std::shared_ptr<DSCachedImage>(owner, reinterpret_cast<DSCachedImage *>(owner.get()));
    };
    const struct {
        const char *label;
        bool group_gives_way;
    } cases[] = {{"c", true}, {"z", false}};
    for (const auto &c : cases) {
        DSColumnCaches *groups = DSColumnStatistics::caches(group);
        DSColumnCaches *xs = DSColumnStatistics::caches(x);
        ASSERT_TRUE(groups && xs);
        groups->temp_summary = session.summaryOfColumn(group);
        ASSERT_TRUE(groups->temp_summary);
        ASSERT_FALSE(groups->temp_summary->categories.empty());
        const std::shared_ptr<DSCachedImage> shown = picture();
        const std::shared_ptr<DSCachedImage> other = picture();
        groups->temp_image = shown;
        groups->last_image.reset();
        for (const auto &category : groups->temp_summary->categories)
            category->temp_image = picture();
        // A column without a category summary keeps its picture.
        xs->temp_summary.reset();
        xs->temp_image = other;

        session.purgeImagesForColumnsDisplayingLabel(c.label);
        EXPECT_EQ(groups->temp_image == nullptr, c.group_gives_way) << c.label;
        EXPECT_EQ(groups->last_image, c.group_gives_way ? shown : nullptr) << c.label;
        for (const auto &category : groups->temp_summary->categories)
            EXPECT_EQ(category->temp_image == nullptr, c.group_gives_way) << c.label;
        EXPECT_EQ(xs->temp_image, other) << c.label;
    }
}

TEST_F(DocumentSession, SelectingExistingColumnsReplacesTheActiveTablesSelection)
{
    // No table yet: nothing to select in, and nothing breaks.
    session.selectExistingColumns({});
    makeSurvey();
    DSColumnSelection *selection = ds_table_state::column_selection(table);
    ASSERT_TRUE(selection);
    session.selectExistingColumns({day});
    EXPECT_EQ(selection->columns(), (std::vector<DSColumn *>{day}));
    session.selectExistingColumns({group, x});
    EXPECT_EQ(selection->columns(), (std::vector<DSColumn *>{group, x}));
    session.selectExistingColumns({});
    EXPECT_EQ(selection->count(), 0u);
}

TEST_F(DocumentSession, ColumnEventsCarryTheirTableAndColumns)
{
    makeSurvey();
    std::vector<DSSessionEvent> heard;
    session.subscribe([&](const DSSessionEvent &event) { heard.push_back(event); });
    session.willDeleteColumns();
    session.didChangeNameOfColumn(x);
    session.didCreateColumns({day, group});
    session.didFinishImportingTable(table);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].kind, DSSessionEventKind::WillDeleteColumns);
    EXPECT_EQ(heard[1].kind, DSSessionEventKind::ColumnRenamed);
    EXPECT_EQ(heard[1].column, x);
    EXPECT_EQ(heard[2].kind, DSSessionEventKind::ColumnsCreated);
    EXPECT_EQ(heard[2].table, table) << "new columns belong to the active table";
    EXPECT_EQ(heard[2].columns, (std::vector<DSColumn *>{day, group}));
    EXPECT_EQ(heard[3].kind, DSSessionEventKind::TableImported);
    EXPECT_EQ(heard[3].table, table);
}

TEST_F(DocumentSession, ImportedTablesLandOnceAndTheEmptyTableGivesWay)
{
    DSTable *untouched = root->active_table();
    ASSERT_TRUE(untouched);
    std::vector<DSTable *> imported;
    session.subscribe([&](const DSSessionEvent &event) {
        if (event.kind == DSSessionEventKind::TableImported)
            imported.push_back(event.table);
    });

    // Built outside the document, as an importer does on its thread.
    auto scratch = DSManagedObjectContext::detached(DSDocumentStore::currentModel());
    std::vector<DSDataTable *> tables;
    for (const char *name : {"First", "Second"}) {
        DSDataTable *made = newTable(*scratch, nullptr, 3, name);
        auto *values = storedColumn<DSNumericDataColumn>(*scratch, made, "DSNumericDataColumn", "v");
        for (double v : {1.0, 2.0, 3.0})
            EXPECT_TRUE(values->appendValue(v));
        values->save();
        tables.push_back(made);
    }
    DSDocumentSession::prepareImportedTables(tables, 4);
    EXPECT_EQ(tables[0]->index(), 4);
    EXPECT_EQ(tables[1]->index(), 5);
    EXPECT_NE(tables[0]->filterSetAtIndex(0), nullptr);

    const std::vector<DSTable *> copies = session.landImportedTables(tables, DSDocumentStore::currentModel());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(imported, copies);
    EXPECT_EQ(root->active_table(), copies[0]);
    EXPECT_TRUE(ds_table_state::showRecords(copies[0]));
    const std::vector<DSTable *> now = root->sortedTables();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0]->name(), "First");
    EXPECT_EQ(now[1]->name(), "Second");
    EXPECT_EQ(now[0]->sortedColumns().size(), 1u);
    EXPECT_EQ(now[0]->numberOfRecords(), 3);
    // The importer's tables moved in as they were, not copied.
    EXPECT_EQ(copies[0], tables[0]);
    EXPECT_EQ(copies[0]->managedObjectContext(), store.context());
    EXPECT_EQ(now[0]->sortedColumns()[0]->managedObjectContext(), store.context());
    EXPECT_TRUE(scratch->registeredObjects().empty());

    // A table with columns is kept by the next import.
    DSDataTable *third = newTable(*scratch, nullptr, 1, "Third");
    DSDocumentSession::prepareImportedTables({third}, 0);
    ASSERT_EQ(session.landImportedTables({third}, DSDocumentStore::currentModel()).size(), 1u);
    EXPECT_EQ(root->sortedTables().size(), 3u);
    EXPECT_EQ(root->sortedTables()[0]->name(), "Third");
}

// A moved column keeps the name it showed, as a copied one does: one
// without a stored name stores its shown name, a named one keeps its own.
TEST_F(DocumentSession, AMovedColumnWithoutAStoredNameStoresTheNameItShowed)
{
    auto scratch = DSManagedObjectContext::detached(DSDocumentStore::currentModel());
    DSDataTable *made = newTable(*scratch, nullptr, 1, "Names");
    auto *named = storedColumn<DSNumericDataColumn>(*scratch, made, "DSNumericDataColumn", "kept");
    auto *unnamed = storedColumn<DSNumericDataColumn>(*scratch, made, "DSNumericDataColumn", "gone");
    ASSERT_TRUE(unnamed->setValueForKey("name", DSValue()));
    const std::string shown = unnamed->name();
    DSDocumentSession::prepareImportedTables({made}, 0);
    ASSERT_EQ(session.landImportedTables({made}, DSDocumentStore::currentModel()).size(), 1u);
    ASSERT_EQ(unnamed->managedObjectContext(), store.context()) << "moved, not copied";
    EXPECT_EQ(unnamed->primitiveValueForKey("name"), DSValue::string(shown));
    EXPECT_EQ(named->primitiveValueForKey("name"), DSValue::string("kept"));
}

TEST_F(DocumentSession, AFilterThatCannotMakeItsPartKeepsNoRecordAndSaysWhy)
{
    makeSurvey();
    filterSurvey();
    // Every year of the survey (2001 to 2012), so the year keeps them all.
    set->tableFilterAtIndex(1)->setYearIndexSet(
        DSValue::indexSetOf({2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012}));
    const uint8_t *mask = nullptr;
    fail_year_lookup = true;
    EXPECT_EQ(session.mask(&mask), 0u);
    fail_year_lookup = false;
    // A buffer of no record, never the null mask of every record.
    EXPECT_NE(mask, nullptr);
    EXPECT_TRUE(ds_error_is(session.lastMaskError(), DSFilterError::OutOfMemory));

    // Once the memory is there, the next mask is whole again.
    session.invalidateMask();
    EXPECT_EQ(session.mask(&mask), uint64_t((kRecords + 7) / 8));
    EXPECT_TRUE(session.lastMaskError().message.empty());
    int64_t count = 0;
    for (int64_t i = 0; i < kRecords; ++i)
        count += isKept(mask, i);
    EXPECT_EQ(count, kKept);
}
