/*
 * Ties the Model module to the document: hooks called when tables, models or selections change
 * mostly rebuild the results table of the module's controller and then hand on to the base class.
 * Two flags kept on each table, show-model and show-modeler, decide whether the module is active
 * for it, and refreshViewForTable turns that state into visible panes, running a pending fit
 * before it redraws. Outcomes dragged from the outcome list onto the active table become residual
 * columns. The installer at the end has to run before the modules can be created by name.
 */
#include "DSModelModule.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>

#include <charconv>

#include "DSCensoringPopovers.h"
#include "DSColumn.h"
#include "DSEstimationCommandController.h"
#include "DSModelMenus.h"
#include "DSModelViewController.h"
#include "DSNibRegistry.h"
#include "DSOutcomeVariable.h"
#include "DSPredictModule.h"
#include "DSRegressionModel.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTable.h"
#include "DSTableState.h"

namespace {

// Keeps a view the size of the pane it is shown in.
class DSFillParent : public QObject {
public:
    // The filter is a child of the view, so it dies with it and view_ can't dangle.
    explicit DSFillParent(QWidget *view) : QObject(view), view_(view) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The view may since have moved to another pane while this filter stays on the old one;
        // the parent check makes resizes of the old pane harmless.
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->setGeometry(view_->parentWidget()->rect());
        // False lets the pane go on to handle its own event.
        return false;
    }

private:
    QWidget *view_;
};

// Shows the menu on a right click in the list's header. The lambda holds a bare menu pointer, so
// the menu must live as long as the view, whose end also drops the connection.
void attach_header_menu(QTreeView *view, QMenu *menu)
{
    if (!view || !menu)
        return;
    // Without this policy Qt doesn't emit customContextMenuRequested.
    view->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view->header(), &QWidget::customContextMenuRequested, view, [view, menu](const QPoint &at) {
        emit menu->aboutToShow();
        menu->exec(view->header()->mapToGlobal(at));
    });
}

} // namespace

void ds_place_in_pane(QWidget *view, QWidget *pane)
{
    if (!view || !pane)
        return;
    if (view->parentWidget() != pane)
        view->setParent(pane);
    // The filter acts on later resizes only, so the first fit is made here.
    view->setGeometry(pane->rect());
    // Qt hides a widget when setParent moves it, hence the explicit show.
    view->show();
    // The mark on the pane carries the view's object name, so a view named x sets ds_fills_x.
    // Placing the same view again adds no second filter, while a view of another name in that pane
    // still gets its own.
    const QByteArray key = "ds_fills_" + view->objectName().toLatin1();
    if (!pane->property(key.constData()).toBool()) {
        pane->setProperty(key.constData(), true);
        pane->installEventFilter(new DSFillParent(view));
    }
}

// Builds a new controller on each call, so it isn't a cheap query.
DSStatDocumentViewController *DSModelModule::mainControllerClass() const { return new DSModelViewController; }

DSModelViewController *DSModelModule::model_controller() const
{
    // Null when there is no controller yet or it is of another class, which is why callers test
    // the result.
    return qobject_cast<DSModelViewController *>(controller());
}

QWidget *DSModelModule::main_view() const
{
    DSModelViewController *c = model_controller();
    return c ? c->model_pane.data() : nullptr;
}

void DSModelModule::loadInterface()
{
    // Read before the base class loads the interface. On a repeated call the setup below is
    // skipped; otherwise the header signals would be connected twice.
    const bool first = !isInterfaceLoaded();
    DSStatDocumentModule::loadInterface();
    DSModelViewController *c = model_controller();
    if (!c || !first || !c->model_pane)
        return;
    if (auto *menus = main_menu() ? main_menu()->findChild<DSModelMenuDelegate *>() : nullptr) {
        attach_header_menu(c->outcome_table, menus->outcome_variable_table_menu);
        attach_header_menu(c->explanatory_table, menus->explanatory_variable_table_menu);
        c->explanatory_table->context_menu = menus->explanatory_variable_menu;
        c->outcome_table->context_menu = menus->outcome_variable_menu;
    }
    if (QWidget *pane = document() ? document()->stat_pane() : nullptr)
        ds_place_in_pane(c->model_pane, pane);
}

void DSModelModule::didPerformUndoOperation()
{
    if (DSModelViewController *c = model_controller())
        c->rebuildResultsTable();
    DSStatDocumentModule::didPerformUndoOperation();
}

void DSModelModule::activateModuleForTable(DSTable *table)
{
    // Both flags are set before the base class runs, so isActiveForTable already answers true for
    // this table during activation.
    if (table) {
        ds_table_state::setShowModel(table, true);
        ds_table_state::setShowModeler(table, true);
    }
    DSStatDocumentModule::activateModuleForTable(table);
}

void DSModelModule::didActivateModuleForTable(DSTable *table)
{
    if (DSModelViewController *c = model_controller())
        c->rebuildResultsTable();
    DSStatDocumentModule::didActivateModuleForTable(table);
}

bool DSModelModule::isActiveForTable(DSTable *table) const
{
    return table && ds_table_state::showModel(table) && ds_table_state::showModeler(table);
}

void DSModelModule::didChangeActiveModelForTable(DSTable *table)
{
    if (table && table->active_model())
        if (DSModelViewController *c = model_controller())
            c->rebuildResultsTable();
}

bool DSModelModule::isEnabledForTable(DSTable *table) const
{
    return table && !table->regression_models().empty();
}

void DSModelModule::didFinishImportingTable(DSTable *table)
{
    // The loaded matrix and buffers predate the import, so they are dropped and the panels marked
    // for rebuilding. This touches just the active model and its active outcome.
    if (auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr) {
        model->unloadDataMatrix();
        if (model->active_outcome)
            model->active_outcome->unloadBuffers();
        model->needs_panels_rebuilt = true;
    }
    DSStatDocumentModule::didFinishImportingTable(table);
}

void DSModelModule::didDeleteRegressionModel()
{
    if (DSModelViewController *c = model_controller())
        c->rebuildResultsTable();
    DSStatDocumentModule::didDeleteRegressionModel();
}

void DSModelModule::didModifyVariablesForModel(DSRegressionModel *model)
{
    if (DSModelViewController *c = model_controller())
        c->rebuildResultsTable();
    DSStatDocumentModule::didModifyVariablesForModel(model);
}

QList<DSExplanatoryVariable *> DSModelModule::selectedExplanatoryVariables()
{
    DSModelViewController *c = model_controller();
    return c ? c->selectedExplanatoryVariables() : QList<DSExplanatoryVariable *>();
}

QList<DSOutcomeVariable *> DSModelModule::selectedOutcomeVariables()
{
    DSModelViewController *c = model_controller();
    return c ? c->selectedOutcomeVariables() : QList<DSOutcomeVariable *>();
}

// The residuals drawn come from the fits about to be run again.
void DSModelModule::willRunRegressionsForTable(DSTable *table)
{
    if (DSModelViewController *c = model_controller(); c && c->residual_scatterplot)
        c->residual_scatterplot->pictureNeedsUpdate();
    DSStatDocumentModule::willRunRegressionsForTable(table);
}

void DSModelModule::willRefreshViewForNewTable(DSTable *table)
{
    // The active table can differ from the one passed in: the results follow the former, the
    // defaults below go to the latter.
    DSTable *active = document() ? document()->session().activeTable() : nullptr;
    if (DSModelViewController *c = model_controller(); c && active && ds_table_state::showModel(active)) {
        c->rebuildResultsTable();
        if (c->residual_scatterplot)
            c->residual_scatterplot->pictureNeedsUpdate();
    }
    if (table)
        for (DSManagedObject *object : table->regression_models())
            if (auto *model = dynamic_cast<DSRegressionModel *>(object); model && !model->active_explanatory)
                model->active_explanatory = model->explanatoryVariableAtIndex(0);
    DSStatDocumentModule::willRefreshViewForNewTable(table);
}

void DSModelModule::willActivateModel(DSRegressionModel *model)
{
    // Activating a model also switches its table to this module, through the flags.
    if (model && model->table())
        activateModuleForTable(model->table());
}

void DSModelModule::refreshViewForTable(DSTable *table)
{
    DSStatDocumentModule::refreshViewForTable(table);
    DSModelViewController *c = model_controller();
    if (!c || !c->model_view)
        return;
    // A null table counts as inactive and leaves here too. The view is hidden only while it sits
    // in this module's own pane, since under another parent it isn't this module's to hide.
    if (!isActiveForTable(table)) {
        if (c->model_view->parentWidget() == c->model_and_predict_pane)
            c->model_view->hide();
        return;
    }
    if (table && ds_table_state::show_results(table))
        c->showResultsPane();
    else
        c->hideResultsPane();
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    // The fit comes before the refresh calls below, so that they draw its results.
    if (model && model->needs_regression)
        (void)c->runFitIfNeeded(model);
    // Adding the view to the layout also makes it a child of the pane again if it had been moved
    // elsewhere.
    if (c->model_view->parentWidget() != c->model_and_predict_pane)
        c->model_and_predict_pane->layout()->addWidget(c->model_view);
    c->model_view->show();
    c->refreshResults(nullptr);
    c->refreshView(nullptr);
}

int DSModelModule::validateDropOfPasteboardItem(const QMimeData *item, void *target, int64_t child_index,
                                                QObject *source)
{
    DSModelViewController *c = model_controller();
    // Accepts only drags that start in the outcome list and arrive with child index -1.
    if (!c || !item || !target || child_index != -1 || !source || source != c->outcome_table.data())
        return 0;
    if (!item->hasFormat(QLatin1String(ds_model_types::OutcomeVariablesIndex)))
        return 0;
    // The target comes untyped, so the caller must pass a pointer that was a DSManagedObject
    // pointer; the cast can't check it.
    auto *object = static_cast<DSManagedObject *>(target);
    DSTable *active = document() ? document()->session().activeTable() : nullptr;
    // Answers 1 only for the active table itself, otherwise 0.
    return object->isKindOfEntity("DSTable") && object == active ? 1 : 0;
}

bool DSModelModule::acceptDropOfPasteboardItem(const QMimeData *item, void *, int64_t)
{
    DSModelViewController *c = model_controller();
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    if (!item || !c || !model || !item->hasFormat(QLatin1String(ds_model_types::OutcomeVariablesIndex)))
        return true;
    (void)c->runFitIfNeeded(model);
    const uint8_t *mask = nullptr;
    const uint64_t length = document()->session().mask(&mask);
    // The data is a list of outcome indexes joined by dashes: "0-2" gives outcomes 0 and 2. As the
    // dash separates, no negative index can come out, and pieces that don't start with a number
    // are skipped.
    for (const QByteArray &piece : item->data(QLatin1String(ds_model_types::OutcomeVariablesIndex)).split('-')) {
        int64_t i = 0;
        const auto r = std::from_chars(piece.constData(), piece.constData() + piece.size(), i);
        if (r.ec != std::errc() || piece.isEmpty())
            continue;
        if (DSOutcomeVariable *o = model->outcomeVariableAtIndex(i)) {
            DSError error;
            // Residuals are made for the session's current row mask.
            const std::vector<DSColumn *> columns = o->insertColumnsFromResidualsForMask(mask, int64_t(length), &error);
            if (columns.empty() && !error.message.empty())
                document()->presentError(error);
            else
                table->insertNewColumns(columns, int64_t(table->sortedColumns().size()));
        }
    }
    return true;
}

// The syntax code picks the language, so 3 gives the SPSS command. An unknown code, or a table
// whose active model has no active outcome, gives an empty string.
QString DSModelModule::estimationCommand(DSTable *table, int32_t syntax)
{
    auto *model = table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
    DSOutcomeVariable *outcome = model ? model->active_outcome : nullptr;
    if (!outcome)
        return QString();
    switch (syntax) {
    case 1:
        return QString::fromStdString(model->REstimationCommandForOutcome(outcome));
    case 2:
        return QString::fromStdString(model->SASEstimationCommandForOutcome(outcome));
    case 3:
        return QString::fromStdString(model->SPSSEstimationCommandForOutcome(outcome));
    case 4:
        return QString::fromStdString(model->StataEstimationCommandForOutcome(outcome));
    default:
        return QString();
    }
}

QString DSModelModule::estimationCommandForTable(DSTable *table, int32_t syntax)
{
    return estimationCommand(table, syntax);
}

void ds_install_model_modules(DSServices &services, std::function<MLKContext_s *()> context)
{
    // One provider is shared by all controllers and is set before the factories are registered, so
    // a module created later finds it. A second call replaces it.
    DSModelViewController::contextProvider() = std::move(context);
    // The lambda only describes how to build the module; nothing is created until the factory is
    // called.
    services.registerModule("model", [] { return std::unique_ptr<DSStatDocumentModule>(new DSModelModule); });
    services.registerModule("predict", [] { return std::unique_ptr<DSStatDocumentModule>(new DSPredictModule); });
    ds_register_nib(QStringLiteral("DSStatDocumentModel"), DSStatDocumentModel_nib);
    ds_install_model_menus();
    ds_install_predict_module_layouts();
    ds_install_estimation_command_window();
    ds_install_censoring_popovers();
}
