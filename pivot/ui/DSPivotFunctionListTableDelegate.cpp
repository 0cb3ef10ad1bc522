#include "DSPivotFunctionListTableDelegate.h"

#include "DSPivotControls.h"
#include "DSPivotViewController.h"

#include "DSStatDocumentMenuDelegate.h"
#include "DSStyle.h"

#include "DSAggregation.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"

#include <QMenu>

DSPivotViewController *DSPivotFunctionListTableDelegate::pivot_controller() const
{
    return qobject_cast<DSPivotViewController *>(owner());
}

DSAggregation *DSPivotFunctionListTableDelegate::functionAtRow(int64_t row) const
{
    DSTable *table = active_table();
    return table ? dynamic_cast<DSAggregation *>(table->aggregationAtIndex(row)) : nullptr;
}

int64_t DSPivotFunctionListTableDelegate::numberOfRowsInTableView()
{
    DSTable *table = active_table();
    return table ? int64_t(table->aggregations().size()) : 0;
}

QString DSPivotFunctionListTableDelegate::functionTitle(DSAggregation *function) const
{
    DSPivotViewController *controller = pivot_controller();
    if (auto *column_function = dynamic_cast<DSColumnAggregation *>(function); column_function && controller) {
        const int64_t tag = column_function->tag();
        for (QMenu *menu : {controller->functionMenuForColumn(column_function->column()),
                            controller->functionMenuForColumn(nullptr),
                            controller->category_aggregate_function_button()
                                ? controller->category_aggregate_function_button()->popUpMenu()
                                : nullptr}) {
            if (!menu)
                continue;
            for (QAction *item : menu->actions())
                if (!item->isSeparator() && ds_menu_item_tag(item) == tag)
                    return item->text();
        }
    }
    return QString::fromStdString(function->functionName());
}

QVariant DSPivotFunctionListTableDelegate::valueForRow(int64_t row, const QString &identifier)
{
    DSAggregation *function = functionAtRow(row);
    if (!function)
        return {};
    if (identifier == QLatin1String("enabled"))
        return function->is_enabled();
    if (identifier == QLatin1String("name"))
        return QString::fromStdString(function->columnName());
    if (identifier == QLatin1String("function"))
        return functionTitle(function);
    return {};
}

bool DSPivotFunctionListTableDelegate::shouldEditRow(int64_t, const QString &identifier)
{
    return identifier == QLatin1String("enabled");
}

bool DSPivotFunctionListTableDelegate::setValue(const QVariant &value, int64_t row, const QString &identifier)
{
    DSAggregation *function = functionAtRow(row);
    if (!function || identifier != QLatin1String("enabled"))
        return false;
    function->setIs_enabled(value.toBool());
    return true;
}

void DSPivotFunctionListTableDelegate::didSetValueForRow(int64_t, const QString &, uint32_t)
{
    if (DSPivotViewController *controller = pivot_controller())
        controller->refreshView(table());
}

void DSPivotFunctionListTableDelegate::tableViewSelectionDidChange()
{
    DSPivotViewController *controller = pivot_controller();
    DSTable *table = active_table();
    auto *view = qobject_cast<DSPivotRowTableView *>(this->table());
    if (!controller || controller->is_refreshing() || !table || !view || !table->workingState())
        return;
    std::vector<DSManagedObject *> selected;
    for (int row : view->selectedRows())
        if (DSAggregation *function = functionAtRow(row))
            selected.push_back(function);
    table->workingState()->selectAggregations(selected);
    controller->refreshView(view);
}

QColor DSPivotFunctionListTableDelegate::backgroundColorForRow(int64_t row, const QString &identifier, DSStyle *style)
{
    DSPivotViewController *controller = pivot_controller();
    if (identifier != QLatin1String("name") || !controller || !style)
        return {};
    const std::vector<DSAggregation *> selected = controller->active_aggregations();
    DSAggregation *function = functionAtRow(row);
    if (selected.size() != 1 || !function)
        return {};
    DSAggregation *only = selected.front();
    auto color = [style](const char *key) { return style->colorForKey(key).value_or(QColor()); };
    const bool difference = dynamic_cast<DSComputeDifferenceAggregation *>(only) != nullptr;
    const bool division = dynamic_cast<DSComputeDivisionAggregation *>(only) != nullptr;
    if (difference || division) {
        // The first operand is the minuend (dividend), the second the
        // subtrahend (divisor).
        if (only->inputAggregationAtIndex(1) == function)
            return color(difference ? "ColumnSubtrahendHighlightColor" : "ColumnDivisorHighlightColor");
        if (only->inputAggregationAtIndex(0) == function)
            return color(difference ? "ColumnMinuendHighlightColor" : "ColumnDividendHighlightColor");
        return {};
    }
    for (DSAggregationInput *input : only->sortedInputs())
        if (input->aggregation() == function)
            return color("ColumnSummandHighlightColor");
    return {};
}

QVariant DSPivotFunctionListTableDelegate::removeItemAtIndex(int64_t index)
{
    DSTable *table = active_table();
    DSManagedObject *function = table ? table->removeAggregationFromIndex(index) : nullptr;
    return QVariant::fromValue(static_cast<void *>(function));
}

void DSPivotFunctionListTableDelegate::insertItem(const QVariant &item, int64_t index)
{
    DSTable *table = active_table();
    auto *function = static_cast<DSManagedObject *>(item.value<void *>());
    if (!table || !function)
        return;
    table->insertAggregation(function, index);
    moved_.push_back(function);
}

void DSPivotFunctionListTableDelegate::didMoveItems()
{
    // The moved rows become the selection, which the refresh shows.
    DSTable *table = active_table();
    if (table && table->workingState())
        table->workingState()->selectAggregations(moved_);
    moved_.clear();
    if (DSPivotViewController *controller = pivot_controller())
        controller->refreshView(this->table());
}
