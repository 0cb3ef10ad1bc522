// The result table: labels with ditto marks, values and their placeholder,
// ranking from the header, column moves and the header's menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTableView>

#include "DSAggregation.h"
#include "DSDataModel.h"
#include "DSIndicatorLocalColumn.h"
#include "DSInstallSubsystems.h"
#include "DSServices.h"
#include "DSPartition.h"
#include "DSPivot.h"
#include "DSPivotTableDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "derived_fixture.h"

namespace {

void ensure_application()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvid-test";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ds_install_subsystems(DSServices::shared());
}

// Stands in for the Pivot view's controller: a refresh recomputes the
// active pivot and lays out the columns, as that controller does.
class Owner : public DSStatDocumentViewController {
public:
    DSPivotTableDelegate *delegate = nullptr;
    int refreshes = 0;
    void refreshView(QObject *) override
    {
        ++refreshes;
        setIs_refreshing(true);
        DSTable *t = document()->active_table();
        auto *pivot = dynamic_cast<DSPivot *>(t->active_pivot());
        const uint8_t *mask = nullptr;
        const uint64_t length = getMask(&mask);
        pivot->recomputePivot();
        pivot->recomputeValuesWithMask(mask, int64_t(length));
        QList<DSTableColumn> &columns = delegate->tableColumns();
        columns.clear();
        for (DSPivotInput *input : pivot->sortedInputs())
            if (input->isActive())
                columns.push_back({QStringLiteral("pivot%1").arg(input->index()), {}, false});
        for (DSManagedObject *o : t->sortedAggregations()) {
            auto *a = dynamic_cast<DSAggregation *>(o);
            if (!a->hasMultipleHeadings())
                columns.push_back({QStringLiteral("aggregation%1").arg(a->index()), {}, false});
            else
                for (const DSAggregationHeading &h : a->headings())
                    columns.push_back({QStringLiteral("aggregation%1-%2").arg(a->index()).arg(h.category), {}, false});
        }
        delegate->model()->columnsChanged();
        delegate->reloadData();
        setIs_refreshing(false);
    }
};

struct Window {
    DSStatDocument document;
    DSManagedObjectContext *context = nullptr;
    DSDataTable *t = nullptr;
    DSPivot *pivot = nullptr;
    Owner owner;
    DSPivotTableDelegate delegate;
    QTableView view;
    DSPivotTableHeaderMenuDelegate *menus = nullptr;
    DSPivotTableHeaderView *header = nullptr;

    Window()
    {
        DSError error;
        EXPECT_TRUE(document.initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error)) << error.message;
        document.makeWindowControllers();
        document.windowControllerDidLoadNib();
        context = document.managedObjectContext();
        t = ds_test_table(*context, document.data_root(), 4, "T");
        t->setPivot_input_count(6);
        pivot = dynamic_cast<DSPivot *>(t->pivotAtIndex(0));
        t->setActive_pivot(pivot);
        document.setActive_table(t);
        owner.setDocument(&document);
        owner.delegate = &delegate;
        delegate.setOwner(&owner);
        menus = new DSPivotTableHeaderMenuDelegate(&delegate, &view);
        header = new DSPivotTableHeaderView(menus, &view);
        view.setHorizontalHeader(header);
        delegate.setTable(&view);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        QObject::connect(header, &QHeaderView::sortIndicatorChanged, &delegate,
                         [this](int section, Qt::SortOrder order) { delegate.sortDescriptorsDidChange(section, order); });
        QObject::connect(header, &QHeaderView::sectionClicked, &delegate,
                         [this](int section) { delegate.tableViewDidClickTableColumn(section); });
    }
    DSPivotInput *input(int64_t slot, DSColumn *column)
    {
        auto *in = context->insertNewObject<DSPivotInput>("DSPivotInput");
        in->setIndex(slot);
        in->setColumn(column);
        in->setOwner(pivot);
        return in;
    }
    DSColumnAggregation *function(int64_t tag, DSColumn *column)
    {
        auto *f = context->insertNewObject<DSColumnAggregation>("DSColumnAggregation");
        f->setIndex(int64_t(t->aggregations().size()));
        f->setTable(t);
        f->setColumn(column);
        f->setTag(tag);
        return f;
    }
    QString cell(int row, int column) { return view.model()->index(row, column).data().toString(); }
    std::vector<QString> column(int c)
    {
        std::vector<QString> out;
        for (int r = 0; r < view.model()->rowCount(); ++r)
            out.push_back(cell(r, c));
        return out;
    }
};

const QString ditto = QString::fromUtf8(ds_ditto_mark);

} // namespace

TEST(PivotResultTable, LabelsRepeatingTheRowAboveShowDittoMarks)
{
    ensure_application();
    Window w;
    auto *a = ds_test_text(*w.context, w.t, {"a", "a", "b", "b"}, "a");
    auto *b = ds_test_text(*w.context, w.t, {"x", "y", "x", "x"}, "b");
    auto *v = ds_test_numeric(*w.context, w.t, {1, NA, 3, 5}, "v");
    a->setTreat_as_categories(true);
    b->setTreat_as_categories(true);
    w.input(0, a);
    w.input(1, b);
    w.function(0, v);
    w.owner.refreshView(nullptr);
    ASSERT_EQ(w.view.model()->rowCount(), 3);
    // Columns: a, b, count, mean(v).
    EXPECT_EQ(w.column(0), (std::vector<QString>{"a", ditto, "b"}));
    EXPECT_EQ(w.column(1), (std::vector<QString>{"x", "y", "x"}));
    EXPECT_EQ(w.column(2), (std::vector<QString>{"1", "1", "2"}));
    // A NaN value shows the placeholder.
    EXPECT_EQ(w.cell(1, 3), "-");
    EXPECT_EQ(w.cell(2, 3), "4");
    EXPECT_TRUE(w.delegate.textColorForRow(1, "pivot0", nullptr).isValid());
    // The selected row shows its labels in full; the others keep theirs.
    w.view.selectRow(1);
    EXPECT_EQ(w.column(0), (std::vector<QString>{"a", "a", "b"}));
    w.view.clearSelection();

    // Ranking from the header of mean(v), descending: no ditto marks.
    w.header->setSortIndicator(3, Qt::DescendingOrder);
    EXPECT_EQ(w.pivot->sort_by_aggregation(), w.t->aggregationAtIndex(1));
    EXPECT_EQ(w.column(3), (std::vector<QString>{"4", "1", "-"}));
    EXPECT_EQ(w.column(0), (std::vector<QString>{"b", "a", "a"}));
    // Within each label of the first input, that input keeps its marks.
    w.pivot->setFixed_input_count(1);
    w.owner.refreshView(nullptr);
    EXPECT_EQ(w.column(0), (std::vector<QString>{"a", ditto, "b"}));
    EXPECT_EQ(w.column(1), (std::vector<QString>{"x", "y", "x"}));
    // A click on a label column's header ends the ranking.
    w.delegate.tableViewDidClickTableColumn(0);
    EXPECT_EQ(w.pivot->sort_by_aggregation(), nullptr);
    EXPECT_EQ(w.column(3), (std::vector<QString>{"1", "-", "4"}));
    // Widths go to the input and to the function.
    w.delegate.didSetWidth(140, "pivot1");
    w.delegate.didSetWidth(90, "aggregation1");
    EXPECT_EQ(w.pivot->inputAtIndex(1)->display_width(), 140);
    EXPECT_EQ(dynamic_cast<DSAggregation *>(w.t->aggregationAtIndex(1))->displayWidthAtIndex(0), 90);
}

TEST(PivotResultTable, ColumnMovesKeepHeadingGroupsWhole)
{
    ensure_application();
    Window w;
    auto *a = ds_test_text(*w.context, w.t, {"a", "a", "b", "b"}, "a");
    auto *s = ds_test_text(*w.context, w.t, {"p", "q", "p", "q"}, "s");
    auto *v = ds_test_numeric(*w.context, w.t, {1, 2, 3, 4}, "v");
    a->setTreat_as_categories(true);
    w.input(0, a);
    w.function(40, s); // two headings: p, q
    w.function(0, v);
    w.owner.refreshView(nullptr);
    // pivot0, aggregation0 (count), aggregation1-0, aggregation1-1, aggregation2
    ASSERT_EQ(w.delegate.tableColumns().size(), 5);
    EXPECT_TRUE(w.delegate.shouldBeginMovingTableColumnAtIndex(0));
    EXPECT_TRUE(w.delegate.shouldBeginMovingTableColumnAtIndex(1));
    EXPECT_FALSE(w.delegate.shouldBeginMovingTableColumnAtIndex(2));
    EXPECT_FALSE(w.delegate.shouldMoveTableColumnAtIndex(4, 0)); // among the labels
    EXPECT_FALSE(w.delegate.shouldMoveTableColumnAtIndex(4, 3)); // between p and q
    EXPECT_FALSE(w.delegate.shouldMoveTableColumnAtIndex(1, 2)); // likewise, from the left
    EXPECT_TRUE(w.delegate.shouldMoveTableColumnAtIndex(4, 2));  // before the group
    EXPECT_TRUE(w.delegate.shouldMoveTableColumnAtIndex(1, 3));  // after the group
    EXPECT_TRUE(w.delegate.shouldMoveTableColumnAtIndex(1, 5));  // to the end
    EXPECT_TRUE(w.delegate.shouldMoveTableColumnAtIndex(4, 1));
    const int before = w.owner.refreshes;
    w.delegate.moveTableColumnAtIndex(4, 1);
    EXPECT_EQ(w.owner.refreshes, before + 1);
    EXPECT_EQ(dynamic_cast<DSAggregation *>(w.t->aggregationAtIndex(0))->name(), "mean(v)");
}

TEST(PivotResultTable, HeaderMenuTreatsAnInputAsCategories)
{
    ensure_application();
    Window w;
    auto *x = ds_test_numeric(*w.context, w.t, {1, 2, 2, 9}, "x");
    auto *when = ds_test_timecol(*w.context, w.t, {0, 3600, 7200, 10800}, 60, "when", false);
    w.input(0, x);
    w.input(1, when);
    w.owner.refreshView(nullptr);
    QMenu menu;
    w.menus->setClickedColumn(1);
    w.menus->menuNeedsUpdate(&menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "Treat as Categories");
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    w.menus->setClickedColumn(-1);
    w.menus->menuNeedsUpdate(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    // Through the header's context menu, as a user opens it.
    const QPoint at(w.header->sectionViewportPosition(0) + 5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.header->mapToGlobal(at));
    QApplication::sendEvent(w.header->viewport(), &event);
    QMenu *shown = w.header->headerMenu();
    ASSERT_EQ(shown->actions().size(), 1);
    QAction *item = shown->actions()[0];
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isChecked());
    const int64_t intervals = w.pivot->labelCountForPivot(0);
    item->trigger();
    shown->hide();
    EXPECT_TRUE(x->treat_as_categories());
    // Three values: three categories instead of the intervals.
    EXPECT_EQ(w.pivot->labelCountForPivot(0), 3);
    EXPECT_NE(intervals, 0);
}

TEST(PivotResultTable, RowsFollowTheDocumentsRecordMask)
{
    ensure_application();
    Window w;
    auto *g = ds_test_text(*w.context, w.t, {"a", "a", "b", "b"}, "g");
    auto *x = ds_test_numeric(*w.context, w.t, {1, 3, 4, 9}, "x");
    g->setTreat_as_categories(true);
    w.input(0, g);
    w.function(0, x);
    w.owner.refreshView(nullptr);
    EXPECT_EQ(w.column(1), (std::vector<QString>{"2", "2"}));
    // Keep 2 <= x < 5 through the active filter set.
    auto *set = dynamic_cast<DSTableFilterSet *>(w.t->filterSetAtIndex(0));
    ASSERT_NE(set, nullptr);
    w.t->setActive_filter_set(set);
    w.t->setPin_table_filters(true);
    auto *partition = dynamic_cast<DSNumericPartition *>(x->filter_partition());
    partition->setPartition_type(2);
    partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(2), DSValue::real(5)}));
    set->replaceTableFilterAtIndex(0, x)->setCategoryIndexSet(DSValue::indexSetOf({1}));
    w.document.refreshView(nullptr);
    w.owner.refreshView(nullptr);
    EXPECT_EQ(w.column(0), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(w.column(1), (std::vector<QString>{"1", "1"}));
    EXPECT_EQ(w.column(2), (std::vector<QString>{"3", "4"}));
}
