// The statistics table after an undo and a redo, without a window: each
// number it shows from the columns' caches equals the same statistic
// computed afresh over the session's mask, whether the undo kept a
// column's statistics (a derived column taken away) or had to make them
// again (a filter, an edit of the column a filter reads).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSComparisonPredicate.h"
#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDerivedServices.h"
#include "DSDocumentSession.h"
#include "DSDocumentStore.h"
#include "DSIndicatorLocalColumn.h"
#include "DSNotificationCenter.h"
#include "DSNumericDataColumn.h"
#include "DSPartition.h"
#include "DSNumericStatistics.h"
#include "DSSummaryTableValues.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTableState.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

// Named: the test program is built as one unit with its siblings.
namespace summary_undo {

// Runs a change, an undo and a redo on a document with a filtered table, and after each compares
// the statistics the table would show with ones computed directly. step makes a change as one undo
// group, and undoOrRedo takes it back or repeats it while keeping the session informed. shown and
// fresh then list the same statistics in the same order for expectFresh to compare. The session's
// mask links them: both sides take the current one, so it has to be invalidated after each change
// to the filter or its data.
constexpr int64_t kRecords = 3000;

class SummaryUndo : public ::testing::Test {
protected:
    // Runs once, before any fixture is set up, because the stores that SetUp opens need the model
    // and the derived columns' services in place.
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
        table = dynamic_cast<DSDataTable *>(root->active_table());
        ASSERT_TRUE(table);
        undo = store.undoManager();
        // Grouping by event is off so that the groups step opens and closes are the units that
        // undo and redo work on.
        undo->setGroupsByEvent(false);
        // Passes inserted, deleted and updated objects on to the session, which otherwise wouldn't
        // learn from the store what changed. A kind with no objects may be absent, hence the null
        // check. The callback captures this, so it must be removed before the fixture goes.
        observer = store.context()->notificationCenter().addObserver(
            DSManagedObjectContextObjectsDidChangeNotification, store.context(), [this](const DSNotification &note) {
                for (const char *key : {DSInsertedObjectsKey, DSDeletedObjectsKey, DSUpdatedObjectsKey})
                    if (const DSObjectList *objects = note.info<DSObjectList>(key))
                        session.noteChangedObjects(*objects);
            });
        step([&] {
            table->setNum_records(kRecords);
            x = column("x");
            g = column("g");
            for (int64_t i = 0; i < kRecords; ++i) {
                // x runs through 0.0 to 9.9 in steps of 0.1, with a missing value at records 7,
                // 108, 209 and so on; record 1 gets 37 % 100 / 10 = 3.7. g cycles through 0 to 6,
                // with none missing.
                EXPECT_TRUE(x->appendValue(i % 101 == 7 ? std::nan("") : double((i * 37) % 100) / 10));
                EXPECT_TRUE(g->appendValue(double(i % 7)));
            }
            x->save();
            g->save();
            g->setTreat_as_categories(true);
            set = dynamic_cast<DSTableFilterSet *>(table->filterSetAtIndex(0));
            ASSERT_TRUE(set);
            table->setActive_filter_set(set);
            // The filter keeps 2 <= x < 5.
            auto *partition = dynamic_cast<DSNumericPartition *>(x->filter_partition());
            ASSERT_TRUE(partition);
            partition->setPartition_type(2);
            // Two cutoffs make three intervals, below 2, from 2 to 5 and from 5 up, and index 1 in
            // the filter below picks the middle one.
            partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(2), DSValue::real(5)}));
            filter = set->replaceTableFilterAtIndex(0, x);
            filter->setCategoryIndexSet(DSValue::indexSetOf({1}));
            ds_table_state::setShow_filters(table, true);
        });
        session.invalidateMask();
    }
    void TearDown() override { store.context()->notificationCenter().removeObserver(observer); }

    // The defaults are set before the name, so they can't overwrite it. The column goes in after
    // the table's last one.
    DSNumericDataColumn *column(const std::string &name)
    {
        auto *c = store.context()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        c->setDefaultValues();
        c->setName(name);
        table->insertNewColumns({c}, int64_t(table->columns().size()));
        return c;
    }
    // The group is closed before the pending changes are processed, so everything done in change
    // is undone as a single step.
    void step(const std::function<void()> &change)
    {
        undo->beginUndoGrouping();
        change();
        undo->endUndoGrouping();
        store.context()->processPendingChanges();
    }
    // As the window absorbs an undo or redo.
    void undoOrRedo(bool redoing)
    {
        // The session is told before and after, and the store's changes are processed in between,
        // so the observer reports them while the session knows an undo is under way. The mask is
        // dropped last, since the filter or its column may have changed.
        session.willUndoOrRedo();
        if (redoing)
            undo->redo();
        else
            undo->undo();
        store.context()->processPendingChanges();
        session.didUndoOrRedo();
        session.invalidateMask();
    }
    // Built anew for each reading, so that it follows the session's current mask. The mask's
    // pointer comes back through the argument and its length as the result.
    DSSummaryTableContext context()
    {
        DSSummaryTableContext c;
        c.length = int64_t(session.mask(&c.mask));
        return c;
    }
    // What the table shows: read through the caches, as the cells do.
    std::vector<double> shown(DSColumn *c)
    {
        const DSSummaryTableContext ctx = context();
        std::vector<double> out;
        for (const char *id : {"count", "min", "max", "mean", "stddev", "median", "lower-quartile"}) {
            const DSSummaryCellValue v = DSSummaryTableValues::valueForColumn(c, id, ctx);
            // Empty cells become NaN, as for the mean and deviation of g, so that both lists keep
            // the same positions.
            out.push_back(v.kind == DSSummaryCellValue::Count    ? double(v.count)
                          : v.kind == DSSummaryCellValue::Number ? v.number
                                                                 : std::nan(""));
        }
        // Category counts follow the seven statistics for a column treated as categories, which
        // here is g.
        if (auto summary = c->treat_as_categories() ? DSSummaryTableValues::summaryOfColumn(c, ctx) : nullptr)
            for (const auto &category : summary->categories)
                out.push_back(double(category->count));
        return out;
    }
    // The same statistics computed afresh, past every cache of statistics.
    std::vector<double> fresh(DSColumn *c)
    {
        const DSSummaryTableContext ctx = context();
        auto *numeric = dynamic_cast<DSNumericColumn *>(c);
        // Calls the calculation itself, not the cells, so a stale cached statistic can't appear on
        // both sides and hide.
        const ds_stats_s minmax = DSNumericStatistics::calculateStatsWithMask(numeric, ctx.mask, ctx.length, kDSStatsMinMax);
        const ds_stats_s moments = DSNumericStatistics::calculateStatsWithMask(numeric, ctx.mask, ctx.length, kDSStatsMoments);
        const ds_stats_s quantiles =
            DSNumericStatistics::calculateStatsWithMask(numeric, ctx.mask, ctx.length, kDSStatsQuartiles);
        const bool categories = c->treat_as_categories();
        // The order must match the identifiers in shown. Moments are NaN for categories, since
        // their cells are empty; the deviation is the root of the unbiased variance.
        std::vector<double> out = {double(minmax.count), minmax.min, minmax.max,
                                   categories ? std::nan("") : moments.avg,
                                   categories ? std::nan("") : std::sqrt(moments.var_unbiased), quantiles.med,
                                   quantiles.q1};
        if (categories) {
            const auto summary = DSColumnStatistics::summaryForMask(c, ctx.mask, ctx.length, 0.05);
            for (const auto &category : summary->categories)
                out.push_back(double(category->count));
        }
        return out;
    }
    void expectFresh(const char *when)
    {
        for (DSColumn *c : {static_cast<DSColumn *>(x), static_cast<DSColumn *>(g)}) {
            const std::vector<double> a = shown(c), b = fresh(c);
            ASSERT_EQ(a.size(), b.size()) << when << " " << c->name();
            // Two NaNs count as equal, because an empty cell is expected on both sides. A NaN on
            // one side alone goes on to EXPECT_EQ and fails. The rest must match exactly, with no
            // tolerance.
            for (size_t i = 0; i < a.size(); ++i)
                if (!(std::isnan(a[i]) && std::isnan(b[i]))) {
                    EXPECT_EQ(a[i], b[i]) << when << " " << c->name() << " value " << i;
                }
        }
    }

    DSDocumentStore store;
    // Declared after store because it is built from it; members are also destroyed in reverse, so
    // the session goes first.
    DSDocumentSession session{store};
    DSDataRoot *root = nullptr;
    DSDataTable *table = nullptr;
    DSUndoManager *undo = nullptr;
    uint64_t observer = 0;
    DSNumericDataColumn *x = nullptr, *g = nullptr;
    DSTableFilterSet *set = nullptr;
    DSTableFilter *filter = nullptr;
};

TEST_F(SummaryUndo, EveryNumberAfterAnUndoOrRedoIsTheFreshOne)
{
    // The changes capture the fixture, not its pointers, so they use the x, table and filter that
    // SetUp assigns later in the loop. The derived column x > 4.5 touches neither g nor the mask,
    // so g's statistics stand. The other two change which records are kept: the filter widens from
    // 2 <= x < 5 to x < 5, and the edit moves record 1 out of it.
    struct Case {
        const char *name;
        std::function<void()> change;
        // Whether g's statistics stand through the undo, read from its caches.
        bool kept;
    } cases[] = {
        {"a derived column",
         [&] {
             auto *indicator = store.context()->insertNewObject<DSIndicatorLocalColumn>("DSIndicatorLocalColumn");
             indicator->setDefaultValues();
             table->insertNewColumns({indicator}, int64_t(table->columns().size()));
             indicator->setPredicate(DSComparisonPredicate::predicateWithLeftExpression(
                 DSExpression::expressionForConstantValue(DSPredicateValue("x")),
                 DSExpression::expressionForConstantValue(DSPredicateValue(4.5)),
                 DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::GreaterThan));
         },
         true},
        {"a filter", [&] { filter->setCategoryIndexSet(DSValue::indexSetOf({0, 1})); }, false},
        // Record 1 (x 3.7) leaves the records the filter keeps.
        {"an edit of the filtered column", [&] { EXPECT_TRUE(x->replaceNumericValueAtIndex(1, 9.5)); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        expectFresh("before");
        step(c.change);
        // As the window does after a change made in it.
        session.invalidateMask();
        session.purgeStatsForAllColumns();
        // Besides checking the change, this fills the caches again after the purge, so the undo
        // below has statistics to keep or to drop.
        expectFresh("changed");
        for (bool redoing : {false, true}) {
            undoOrRedo(redoing);
            // Read before expectFresh, which asks for g's summary and would fill the cache in
            // every case. The check after the undo fills it likewise, so the redo also starts from
            // filled caches.
            DSColumnCaches *caches = DSColumnStatistics::caches(g);
            EXPECT_EQ(caches->temp_summary != nullptr, c.kept) << (redoing ? "redone" : "undone");
            expectFresh(redoing ? "redone" : "undone");
        }
        TearDown();
    }
}

} // namespace summary_undo
