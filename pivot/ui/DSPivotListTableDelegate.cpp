/*
 * Shows the active table's pivots, one per row, and turns dragging and selection into changes of
 * that table. A row number is used directly as the pivot index, and the table is fetched anew in
 * each call, so no list is cached. A move takes a pivot out with removeItemAtIndex and puts it
 * back with insertItem; didMoveItems then refreshes the view.
 */
#include "DSPivotListTableDelegate.h"

#include "DSPivotControls.h"
#include "DSPivotViewController.h"

#include "DSColumn.h"
#include "DSPivot.h"
#include "DSTable.h"

#include <charconv>

DSPivotViewController *DSPivotListTableDelegate::pivot_controller() const
{
    return qobject_cast<DSPivotViewController *>(owner());
}

int64_t DSPivotListTableDelegate::numberOfRowsInTableView()
{
    DSTable *table = active_table();
    return table ? int64_t(table->pivots().size()) : 0;
}

QVariant DSPivotListTableDelegate::valueForRow(int64_t row, const QString &identifier)
{
    static const QString none = QStringLiteral("-");
    DSTable *table = active_table();
    auto *pivot = table ? dynamic_cast<DSPivot *>(table->pivotAtIndex(row)) : nullptr;
    if (!pivot || !identifier.startsWith(QLatin1String("input")))
        return none;
    // "input3" gives k = 3 and reads slot index 2. "input", "input0" and "input2x" all end as "-",
    // since the whole rest must be a number of at least 1.
    const QByteArray digits = identifier.mid(5).toLatin1();
    int64_t k = 0;
    const auto parsed = std::from_chars(digits.constData(), digits.constData() + digits.size(), k);
    if (parsed.ec != std::errc() || parsed.ptr != digits.constData() + digits.size() || k < 1)
        return none;
    DSPivotInput *input = pivot->inputAtIndex(k - 1);
    if (!input || !input->column() || !input->is_enabled())
        return none;
    return QString::fromStdString(input->column()->name());
}

QVariant DSPivotListTableDelegate::removeItemAtIndex(int64_t index)
{
    DSTable *table = active_table();
    DSManagedObject *pivot = table ? table->removePivotFromIndex(index) : nullptr;
    // The pointer is stored as a DSManagedObject and must be cast back to that same type in
    // insertItem, as void* keeps no type.
    return QVariant::fromValue(static_cast<void *>(pivot));
}

void DSPivotListTableDelegate::insertItem(const QVariant &item, int64_t index)
{
    DSTable *table = active_table();
    auto *pivot = static_cast<DSManagedObject *>(item.value<void *>());
    if (table && pivot)
        table->insertPivot(pivot, index);
}

void DSPivotListTableDelegate::didMoveItems()
{
    if (DSPivotViewController *controller = pivot_controller())
        controller->refreshView(table());
}

void DSPivotListTableDelegate::tableViewSelectionDidChange()
{
    DSPivotViewController *controller = pivot_controller();
    DSTable *table = active_table();
    auto *view = qobject_cast<DSPivotRowTableView *>(this->table());
    // Selection changes made during a refresh must not start another one from here.
    if (!controller || controller->is_refreshing() || !table || !view)
        return;
    const QList<int> rows = view->selectedRows();
    // Without a selected row the active pivot stays as it was, but the view is still refreshed.
    if (!rows.isEmpty())
        if (DSManagedObject *pivot = table->pivotAtIndex(rows.front()))
            table->setActive_pivot(pivot);
    controller->refreshView(view);
    controller->rebuildPivotInputButtons();
}
