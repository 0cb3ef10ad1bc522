/*
 * Connects the pivot view to the document window: it places the view in the document's pane,
 * decides when the module is active, and passes document events on to the pivot controller.
 * Changes to columns, tables or undo state lead to a rebuild of the input buttons. The formatting
 * queries start from the controller's active functions and collect the formatters behind them. The
 * controller is looked up on each use, and without one these calls skip its part or return empty
 * lists.
 */
#include "DSPivotModule.h"

#include "DSPivotFunctionSelectMultipleViewController.h"
#include "DSPivotMenus.h"
#include "DSPivotSelectViewController.h"
#include "DSPivotViewController.h"

#include "DSNibRegistry.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTableState.h"

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSNumberFormatter.h"
#include "DSPivot.h"
#include "DSTable.h"
#include "DSTimeColumn.h"

#include <QEvent>

namespace {

// Keeps the Pivot view the size of the pane it is shown in.
class DSFillPane : public QObject {
public:
    // As a child of the view the filter is destroyed with it, and Qt then removes it from the
    // pane.
    explicit DSFillPane(QWidget *view) : QObject(view), view_(view) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Comparing with the current parent makes resizes of a former pane harmless after the view
        // has moved. Returning false lets the pane handle the event as well.
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->setGeometry(view_->parentWidget()->rect());
        return false;
    }

private:
    QWidget *view_;
};

} // namespace

DSStatDocumentViewController *DSPivotModule::mainControllerClass() const
{
    return new DSPivotViewController;
}

DSPivotViewController *DSPivotModule::pivot_controller() const
{
    return qobject_cast<DSPivotViewController *>(controller());
}

QWidget *DSPivotModule::main_view() const
{
    DSPivotViewController *c = pivot_controller();
    return c ? c->pivot_view() : nullptr;
}

void DSPivotModule::loadInterface()
{
    DSStatDocumentModule::loadInterface();
    QWidget *view = main_view();
    QWidget *pane = document() ? document()->stat_pane() : nullptr;
    // A view already in the pane is left alone, so loading again does not add a second filter.
    if (!view || !pane || view->parentWidget() == pane)
        return;
    view->setParent(pane);
    view->setGeometry(pane->rect());
    // Qt hides a widget when setParent is called, so it has to be shown again.
    view->show();
    pane->installEventFilter(new DSFillPane(view));
}

bool DSPivotModule::isActiveForTable(DSTable *table) const
{
    return table && ds_table_state::showTable(table) && ds_table_state::showPivot(table);
}

void DSPivotModule::activateModuleForTable(DSTable *table)
{
    if (table) {
        // Both flags are needed for isActiveForTable to hold, and they are set before the base
        // class activates the module.
        ds_table_state::setShowTable(table, true);
        ds_table_state::setShowPivot(table, true);
    }
    DSStatDocumentModule::activateModuleForTable(table);
}

void DSPivotModule::didActivateModuleForTable(DSTable *table)
{
    if (!table)
        return;
    // Done before the buttons are rebuilt, so that they can work from an active pivot.
    if (!table->active_pivot())
        table->setActive_pivot(table->pivotAtIndex(0));
    if (DSPivotViewController *c = pivot_controller())
        c->rebuildPivotInputButtons();
    if (DSDataRoot *root = table->data_root()) {
        for (DSTable *each : root->sortedTables()) {
            // Marks the regression models of every table under the data root, not just those of
            // the table being activated.
            for (DSManagedObject *model : each->objectsForOptionalKey("regression_models")) {
                model->setBoolForKey("needs_regression", true);
                model->setBoolForKey("needs_panels_rebuilt", true);
            }
        }
    }
    DSManagedObject *active_model = table->active_model();
    // The service is an optional hook, so it is tested before the call.
    if (active_model && DSServices::shared().unloadDataMatrix)
        DSServices::shared().unloadDataMatrix(active_model);
}

void DSPivotModule::refreshViewForTable(DSTable *table)
{
    DSStatDocumentModule::refreshViewForTable(table);
    // The base class refreshes in any case; the controller's work is spared while the pivot view
    // is not shown for this table.
    if (isActiveForTable(table))
        if (DSPivotViewController *c = pivot_controller())
            c->refreshView(nullptr);
}

void DSPivotModule::didReorderColumnsOfTable(DSTable *)
{
    if (DSPivotViewController *c = pivot_controller())
        c->rebuildPivotInputButtons();
}

void DSPivotModule::didDeleteColumns()
{
    if (DSPivotViewController *c = pivot_controller())
        c->rebuildPivotInputButtons();
}

void DSPivotModule::didRefreshViewForNewTable(DSTable *)
{
    if (DSPivotViewController *c = pivot_controller())
        c->rebuildPivotInputButtons();
}

void DSPivotModule::didPerformUndoOperation()
{
    // An undo may take away the active pivot or put back inputs.
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    // The reference is cleared before the controller is told of the undo, so the steps below do
    // not meet a pivot that is gone.
    if (table && table->active_pivot() && table->active_pivot()->isFault())
        table->setActive_pivot(nullptr);
    if (DSPivotViewController *c = pivot_controller()) {
        // Without a document there is no undo reach to pass on, but the buttons are still rebuilt.
        if (doc)
            c->didUndo(doc->session().lastUndoReach());
        c->rebuildPivotInputButtons();
    }
}

QList<DSColumn *> DSPivotModule::clickedOrSelectedColumns()
{
    DSPivotViewController *c = pivot_controller();
    return c ? c->clickedOrSelectedColumns() : QList<DSColumn *>();
}

QList<DSColumn *> DSPivotModule::selectedColumns()
{
    DSPivotViewController *c = pivot_controller();
    return c ? c->selectedColumns() : QList<DSColumn *>();
}

QList<DSAggregation *> DSPivotModule::selectedAggregations()
{
    QList<DSAggregation *> out;
    if (DSPivotViewController *c = pivot_controller())
        for (DSAggregation *a : c->active_aggregations())
            out.append(a);
    return out;
}

QList<DSTextFormatter *> DSPivotModule::selectedTextFormatters()
{
    QList<DSTextFormatter *> out;
    for (DSAggregation *a : selectedAggregations())
        if (a->hasStringValue() && a->textFormatter())
            out.append(a->textFormatter());
    return out;
}

QList<DSNumberFormatter *> DSPivotModule::selectedNumberFormatters()
{
    QList<DSNumberFormatter *> out;
    for (DSAggregation *a : selectedAggregations())
        if (a->hasNumberFormatter())
            if (auto *f = dynamic_cast<DSNumberFormatter *>(a->numberFormatter()))
                out.append(f);
    return out;
}

namespace {

// The time column whose format a function's values take.
DSTimeColumn *timeColumnOf(DSAggregation *a)
{
    // Gives null for a function that is not a DSColumnAggregation or whose column is not a time
    // column; callers then skip it.
    auto *f = dynamic_cast<DSColumnAggregation *>(a);
    return f ? dynamic_cast<DSTimeColumn *>(f->column()) : nullptr;
}

} // namespace

QList<DSTimeOfDayFormatter *> DSPivotModule::selectedTimeOfDayFormatters()
{
    QList<DSTimeOfDayFormatter *> out;
    for (DSAggregation *a : selectedAggregations())
        if (a->hasTimeOfDayFormatter())
            if (DSTimeColumn *column = timeColumnOf(a); column && column->time_of_day_formatter())
                out.append(column->time_of_day_formatter());
    return out;
}

QList<DSDateFormatter *> DSPivotModule::selectedDateFormatters()
{
    QList<DSDateFormatter *> out;
    for (DSAggregation *a : selectedAggregations())
        if (a->hasDateFormatter())
            if (DSTimeColumn *column = timeColumnOf(a); column && column->date_formatter())
                out.append(column->date_formatter());
    return out;
}

void ds_install_pivot_module(DSServices &services)
{
    // The factory makes a new module on each call, and the caller owns it through the unique_ptr.
    services.registerModule("pivot", [] { return std::unique_ptr<DSStatDocumentModule>(new DSPivotModule); });
    ds_register_nib(QStringLiteral("DSStatDocumentPivot"), DSStatDocumentPivot_nib);
    ds_register_nib(QStringLiteral("DSStatDocumentPivotSelect"), DSStatDocumentPivotSelect_nib);
    // This name has to match nibName() of the popover's controller.
    ds_register_nib(QStringLiteral("DSStatDocumentPivotFunctionSelectMultiple"),
                    DSStatDocumentPivotFunctionSelectMultiple_nib);
    ds_install_pivot_menus();
}
