/*
 * Connects the Summary's controllers, views and menus to the document that shows them. Notices
 * about columns, undo and refreshes are forwarded to DSSummaryViewController through
 * summary_controller(), and redraws are requested just for a table that isActiveForTable accepts.
 * loadInterface does the wiring once, after the base class has loaded: it attaches context menus,
 * moves option controls into named groups that the subviews methods later look up, and fits the
 * view to the document's pane. Columns dragged from the statistics table are checked by
 * validateDropOfPasteboardItem, then handed by acceptDropOfPasteboardItem to the join sheet or a
 * regression model.
 */
#include "DSSummaryModule.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <QEvent>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <charconv>

#include "DSBottomLineViewController.h"
#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSCovariateViewController.h"
#include "DSPairedDifferencesOptionsViewController.h"
#include "DSScatterplotOptionsViewController.h"
#include "DSNibRegistry.h"
#include "DSNumericColumn.h"
#include "DSRegressionModel.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatsOutlineDelegate.h"
#include "DSStatisticalTestView.h"
#include "DSSummaryMenus.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSTableWorkingState.h"
#include "DSTextColumn.h"

namespace {

// Keeps the Summary view the size of the pane it is shown in.
class DSSummaryFillPane : public QObject {
public:
    // The filter is a child of the view it resizes, so Qt deletes it together with the view and
    // drops it from the pane's event filters.
    explicit DSSummaryFillPane(QWidget *view) : QObject(view), view_(view) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The parent is looked up at each event, so a pane the view has since left no longer
        // affects its size.
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->setGeometry(view_->parentWidget()->rect());
        // False lets the resize go on to the pane itself; true would swallow it.
        return false;
    }

private:
    QWidget *view_;
};

// Reads column indices separated by hyphens and looks each one up in the table, keeping their
// order and any repeats. The payload "4-0-12" gives the columns at 4, 0 and 12. Empty or
// non-numeric pieces and indices without a column are skipped, so the result can be shorter than
// the payload or empty. As the hyphen is the separator, a negative index cannot be expressed:
// "5--2" reads as 5, an empty piece and 2.
std::vector<DSColumn *> columns_of_payload(DSTable *table, const QByteArray &payload)
{
    std::vector<DSColumn *> columns;
    if (!table)
        return columns;
    for (const QByteArray &piece : payload.split('-')) {
        int64_t v = 0;
        const auto r = std::from_chars(piece.constData(), piece.constData() + piece.size(), v);
        if (r.ec == std::errc() && !piece.isEmpty())
            if (DSColumn *column = table->columnAtIndex(v))
                columns.push_back(column);
    }
    return columns;
}

// A column another table can be joined on, or joined from.
bool joinable(DSColumn *column)
{
    // Both casts give null for a null column, which therefore counts as not joinable.
    return dynamic_cast<DSTextColumn *>(column) || dynamic_cast<DSNumericColumn *>(column);
}

// The menu opens on a right click in the view, brought up to date first.
void attach_context_menu(QWidget *view, QMenu *menu)
{
    // The menus come from QPointer fields that can be empty, so a missing menu or view simply
    // leaves nothing attached.
    if (!view || !menu)
        return;
    // A statistics outline holds its menu in its own field, so it must not also get the custom
    // policy and connection set up below.
    if (auto *table = qobject_cast<DSStatsOutlineView *>(view)) {
        table->context_menu = menu;
        return;
    }
    // Qt emits customContextMenuRequested only under this policy; without it the connection below
    // would stay silent.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // With the view as context object the connection ends when the view is destroyed. The menu is
    // captured as a plain pointer and has to stay alive as long as the view does. Whatever listens
    // to aboutToShow must cope with repeated calls, because exec emits it again.
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view, menu](const QPoint &at) {
        emit menu->aboutToShow();
        menu->exec(view->mapToGlobal(at));
    });
}

// Moves the view's controls into one child named after the group, which the
// tutorial finds by that name; their own names stay.
void group_controls(QWidget *view, const char *group)
{
    // A null view, or one without a layout, is left as it is.
    QLayout *controls = view ? view->layout() : nullptr;
    if (!controls)
        return;
    auto *inner = new QWidget;
    inner->setObjectName(QString::fromLatin1(group));
    // Handing the layout over also moves the widgets it manages into the inner one and leaves the
    // view without a layout. This has to happen before the new QVBoxLayout is made, since Qt
    // refuses a second layout on a widget that still has one.
    inner->setLayout(controls);
    auto *outer = new QVBoxLayout(view);
    // The extra level adds no margin of its own, so the controls keep the spacing of their
    // original layout.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(inner);
}

// Collects what group_controls moved, in the order of the views given. Only direct children are
// searched at both levels, so a control nested inside another is not listed separately. A view
// that is null or has not been grouped yet contributes nothing.
QList<QWidget *> grouped_controls(std::initializer_list<QWidget *> views, const char *group)
{
    QList<QWidget *> out;
    for (QWidget *view : views) {
        QWidget *inner = view ? view->findChild<QWidget *>(QString::fromLatin1(group), Qt::FindDirectChildrenOnly)
                              : nullptr;
        if (inner)
            out += inner->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    }
    return out;
}

// These names are both the object names set in loadInterface and the keys grouped_controls
// searches by, so each pair must use the same constant.
constexpr const char *kStatPictureOptions = "stat_picture_options_subviews";
constexpr const char *kCovariatePictureOptions = "covariate_picture_options_subviews";
constexpr const char *kTheBottomLine = "the_bottom_line_subviews";
constexpr const char *kCovariateTable = "covariate_table_views";

} // namespace

// The views listed here must match those grouped under the same name in loadInterface; one that
// was not grouped there would be left out of the result without any error.
QList<QWidget *> DSSummaryModule::stat_picture_options_subviews() const
{
    DSSummaryViewController *c = summary_controller();
    if (!c)
        return {};
    return grouped_controls({c->pie_chart_options_view, c->survival_options_view, c->continuous_options_view,
                             c->repeated_measures_options_view, c->confidence_view},
                            kStatPictureOptions);
}

// The covariate controller may be absent, which gives an empty list. As with the statistics
// picture, the views must match those loadInterface groups.
QList<QWidget *> DSSummaryModule::covariate_picture_options_subviews() const
{
    DSSummaryViewController *c = summary_controller();
    DSCovariateViewController *p = c ? c->covariate_controller : nullptr;
    if (!p)
        return {};
    return grouped_controls({p->continuous_distribution_options_view, p->covariate_bar_chart_options_view,
                             p->time_column_bar_chart_options_view},
                            kCovariatePictureOptions);
}

// Only the Summary controller is tested: the code relies on the bottom line controller existing
// whenever the Summary controller does.
QList<QWidget *> DSSummaryModule::the_bottom_line_subviews() const
{
    DSSummaryViewController *c = summary_controller();
    return c ? grouped_controls({c->the_bottom_line_controller->the_bottom_line_view}, kTheBottomLine)
             : QList<QWidget *>();
}

// Returns the table itself, not the container that loadInterface puts around it under the group's
// name.
QList<QWidget *> DSSummaryModule::covariate_table_views() const
{
    DSSummaryViewController *c = summary_controller();
    if (!c || !c->covariate_controller || !c->covariate_controller->covariates_table)
        return {};
    return {c->covariate_controller->covariates_table.data()};
}

// Despite the name, each call creates a new controller and returns an instance; this class keeps
// no pointer to it here.
DSStatDocumentViewController *DSSummaryModule::mainControllerClass() const
{
    return new DSSummaryViewController;
}

// Null when there is no controller or it is of another type. Callers must test for that, as the
// methods below do.
DSSummaryViewController *DSSummaryModule::summary_controller() const
{
    return qobject_cast<DSSummaryViewController *>(controller());
}

QWidget *DSSummaryModule::main_view() const
{
    DSSummaryViewController *c = summary_controller();
    return c ? c->summary_view.data() : nullptr;
}

void DSSummaryModule::loadInterface()
{
    // Read before the base class loads, so that a repeated call can be told from the first.
    // Running the wiring twice would wrap the controls in a second group, whose only direct child
    // is the first one, and grouped_controls would then return that wrapper instead of the
    // controls.
    const bool first = !isInterfaceLoaded();
    DSStatDocumentModule::loadInterface();
    DSSummaryViewController *c = summary_controller();
    QWidget *view = main_view();
    if (!c || !view || !first)
        return;
    // The delegate is found as a child of the main menu, and its export submenus are reused as
    // context menus, so both places show the same QMenu objects.
    if (auto *menus = main_menu() ? main_menu()->findChild<DSSummaryMenuDelegate *>() : nullptr) {
        attach_context_menu(c->stat_picture, menus->export_summary_image_menu);
        attach_context_menu(c->the_bottom_line_controller->visualization_view, menus->export_the_bottom_line_menu);
        attach_context_menu(c->stats_table, menus->summary_table_context_menu);
        if (c->covariate_controller)
            attach_context_menu(c->covariate_controller->covariate_picture_view, menus->export_covariate_image_menu);
    }
    for (QWidget *options : {c->pie_chart_options_view.data(), c->survival_options_view.data(),
                             c->continuous_options_view.data(), c->repeated_measures_options_view.data(),
                             c->confidence_view.data()})
        group_controls(options, kStatPictureOptions);
    group_controls(c->the_bottom_line_controller->the_bottom_line_view, kTheBottomLine);
    if (DSCovariateViewController *p = c->covariate_controller) {
        for (QWidget *options : {p->continuous_distribution_options_view.data(),
                                 p->covariate_bar_chart_options_view.data(),
                                 p->time_column_bar_chart_options_view.data()})
            group_controls(options, kCovariatePictureOptions);
        // The table keeps its name; a container takes the group's.
        if (QWidget *table = p->covariates_table; table && table->parentWidget() &&
                                                   table->parentWidget()->objectName() != QLatin1String(kCovariateTable)) {
            // The holder is remembered before the table moves, because adding the table to the
            // group's layout changes its parent. A table already inside a container of this name
            // does not get here, so it is not wrapped twice.
            QWidget *holder = table->parentWidget();
            auto *group = new QWidget;
            group->setObjectName(QString::fromLatin1(kCovariateTable));
            // The group takes the table's place in the surrounding layout, so it needs the same
            // minimum width to be given the same room.
            group->setMinimumWidth(table->minimumWidth());
            if (QLayout *around = holder->layout()) {
                // replaceWidget hands the old layout item to the caller, who must delete it. The
                // item only describes the position; the table itself survives and goes into the
                // group below.
                if (QLayoutItem *replaced = around->replaceWidget(table, group))
                    delete replaced;
            }
            auto *inside = new QVBoxLayout(group);
            inside->setContentsMargins(0, 0, 0, 0);
            inside->addWidget(table);
        }
    }
    // A right click on a table's header offers its columns, as View does.
    if (auto *columns = view_menu() ? view_menu()->findChild<DSSummaryViewMenuDelegate *>() : nullptr) {
        // The header is a widget of its own, so its column menu exists beside the context menu of
        // the rows.
        if (c->stats_table)
            attach_context_menu(c->stats_table->header(), columns->stats_table_menu);
        if (c->covariate_controller && c->covariate_controller->covariates_table)
            attach_context_menu(c->covariate_controller->covariates_table->header(), columns->covariates_table_menu);
    }
    QWidget *pane = document() ? document()->stat_pane() : nullptr;
    if (pane) {
        // Changing the parent hides a widget, so show has to come after it. The size is set once
        // here because the filter reacts only to later resizes of the pane.
        view->setParent(pane);
        view->setGeometry(pane->rect());
        view->show();
        pane->installEventFilter(new DSSummaryFillPane(view));
    }
}

void DSSummaryModule::willDeactivateModule()
{
    DSSummaryViewController *c = summary_controller();
    // The popover is closed here so that it does not stay open once the Summary is left.
    if (c && c->the_bottom_line_controller->diagnostics_popover &&
        c->the_bottom_line_controller->diagnostics_popover->isShown())
        c->the_bottom_line_controller->diagnostics_popover->closePopover();
}

void DSSummaryModule::willActivateModuleForTable(DSTable *table)
{
    // The build-model padlock closes each time the Summary is shown.
    if (table && table->workingState())
        table->workingState()->build_model_unlocked = false;
}

void DSSummaryModule::activateModuleForTable(DSTable *table)
{
    // Both flags are set before the base class runs, so that anything it triggers already finds
    // the table active; refreshViewForTable, for one, would otherwise skip the controller.
    if (table) {
        ds_table_state::setShowTable(table, true);
        ds_table_state::setShowSummary(table, true);
    }
    DSStatDocumentModule::activateModuleForTable(table);
}

// Both flags are needed: a table with showTable set but showSummary clear is not active. Null
// gives false, so callers can pass a table they have not tested.
bool DSSummaryModule::isActiveForTable(DSTable *table) const
{
    return table && ds_table_state::showTable(table) && ds_table_state::showSummary(table);
}

void DSSummaryModule::didPerformUndoOperation()
{
    DSStatDocumentModule::didPerformUndoOperation();
    DSStatDocument *doc = document();
    if (DSSummaryViewController *c = summary_controller(); c && doc && isActiveForTable(doc->session().activeTable()))
        c->refreshView(nullptr);
}

void DSSummaryModule::didFinishImportingTable(DSTable *table)
{
    DSStatDocumentModule::didFinishImportingTable(table);
}

// Column deletion is passed on whether or not the Summary is active for the table, unlike renaming
// and reordering, which matter only to a view being shown.
void DSSummaryModule::willDeleteColumns()
{
    if (DSSummaryViewController *c = summary_controller())
        c->willDeleteColumns();
}

void DSSummaryModule::didDeleteColumnAtIndex(int64_t index)
{
    if (DSSummaryViewController *c = summary_controller())
        c->didDeleteColumnAtIndex(index);
}

void DSSummaryModule::didReorderColumnsOfTable(DSTable *table)
{
    if (DSSummaryViewController *c = summary_controller(); c && isActiveForTable(table))
        c->refreshView(nullptr);
}

void DSSummaryModule::didChangeNameOfColumn(DSColumn *column)
{
    // The column is tested before its table is asked for, so a null column ends the check.
    if (DSSummaryViewController *c = summary_controller(); c && column && isActiveForTable(column->table()))
        c->refreshView(nullptr);
}

void DSSummaryModule::didDeleteTable() {}

QList<DSColumn *> DSSummaryModule::clickedOrSelectedColumns()
{
    DSSummaryViewController *c = summary_controller();
    return c ? c->clickedOrSelectedColumns() : QList<DSColumn *>();
}

QVariantList DSSummaryModule::valuesOfClickedOrSelectedCategories()
{
    DSSummaryViewController *c = summary_controller();
    return c ? c->valuesOfClickedOrSelectedCategories() : QVariantList();
}

QList<DSColumn *> DSSummaryModule::selectedColumns()
{
    DSSummaryViewController *c = summary_controller();
    return c ? c->selectedColumns() : QList<DSColumn *>();
}

void DSSummaryModule::willSelectNewColumns(const QList<DSColumn *> &columns, DSTable *table)
{
    // New columns must pass the column filter to be seen.
    if (table && table->workingState())
        table->workingState()->column_filter_summary.clear();
    DSStatDocumentModule::willSelectNewColumns(columns, table);
}

void DSSummaryModule::selectNewColumns(const QList<DSColumn *> &columns, DSTable *table)
{
    DSSummaryViewController *c = summary_controller();
    if (!c || !isActiveForTable(table) || columns.isEmpty() || !c->stats_delegate)
        return;
    c->stats_delegate->selectColumns(columns, false);
    // An invalid index means the outline has no row for the first column; the scroll position then
    // stays as it was.
    const QModelIndex first = c->stats_delegate->indexOfColumn(columns.front());
    if (first.isValid())
        c->stats_table->scrollTo(first);
}

void DSSummaryModule::expandColumn(DSColumn *column)
{
    DSSummaryViewController *c = summary_controller();
    // A column without a row gives an invalid index, which QTreeView::expand ignores.
    if (c && c->stats_delegate)
        c->stats_table->expand(c->stats_delegate->indexOfColumn(column));
}

void DSSummaryModule::didRefreshViewForNewTable(DSTable *table)
{
    DSSummaryViewController *c = summary_controller();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!c || !state || !c->stats_delegate)
        return;
    // The active category's row when there is one, else its column's.
    DSColumn *column = state->active_column();
    if (!column)
        return;
    // The index stays invalid when there is no active category or its row cannot be found, and the
    // column's row is tried next. If that is missing too, nothing scrolls.
    QModelIndex index;
    if (const std::shared_ptr<DSColumnCategory> category = state->active_column_category())
        index = c->stats_delegate->indexOfCategory(column, category->index);
    if (!index.isValid())
        index = c->stats_delegate->indexOfColumn(column);
    if (index.isValid())
        c->stats_table->scrollTo(index);
}

void DSSummaryModule::refreshViewForTable(DSTable *table)
{
    // The base class handles every table passed in; the controller is refreshed only if the
    // Summary is active for it.
    DSStatDocumentModule::refreshViewForTable(table);
    if (isActiveForTable(table))
        if (DSSummaryViewController *c = summary_controller())
            c->refreshView(nullptr);
}

// Returns 0 to refuse a drop and DragOperationEvery to allow it. Only columns dragged from this
// module's own statistics table qualify, and only onto another table or a regression model, with
// child_index -1.
int DSSummaryModule::validateDropOfPasteboardItem(const QMimeData *item, void *target, int64_t child_index,
                                                  QObject *source)
{
    DSSummaryViewController *c = summary_controller();
    if (!c || !source || source != c->stats_table.data() || !item || !target ||
        !item->hasFormat(QLatin1String(ds_summary_types::ColumnsIndex)))
        return 0;
    // A void pointer carries no type to check, so callers must pass the address of a
    // DSManagedObject; the dynamic_cast after it depends on that.
    auto *object = static_cast<DSManagedObject *>(target);
    DSTable *active = document() ? document()->session().activeTable() : nullptr;
    if (auto *table = dynamic_cast<DSTable *>(object)) {
        // Joined into another table, through the join sheet: the active
        // table needs a text or numeric column to join, and the target a
        // text or numeric first column to join on.
        if (child_index != -1 || !active || table == active || !joinSheetOpener())
            return 0;
        // The active table may have its joinable column anywhere, but the target is judged by its
        // first sorted column alone: a target whose second column is text is still refused if its
        // first is neither text nor numeric.
        const std::vector<DSColumn *> mine = active->sortedColumns();
        if (std::none_of(mine.begin(), mine.end(), joinable))
            return 0;
        const std::vector<DSColumn *> theirs = table->sortedColumns();
        return !theirs.empty() && joinable(theirs.front()) ? DragOperationEvery : 0;
    }
    // The model's table is compared with the active one, because the dragged indices refer to the
    // active table's columns.
    if (object->isKindOfEntity("DSRegressionModel") && child_index == -1 &&
        object->objectForKey("table") == reinterpret_cast<DSManagedObject *>(active))
        return DragOperationEvery;
    return 0;
}

DSSummaryModule::JoinSheetOpener &DSSummaryModule::joinSheetOpener()
{
    // One opener is shared by all Summary modules and is empty until assigned through the returned
    // reference. While it is empty, validation refuses drops onto tables.
    static JoinSheetOpener opener;
    return opener;
}

// Returns true on every path, even when nothing was done, so the result does not tell whether
// columns were joined or added. The joinable and same-table tests are not repeated here; they
// belong to validateDropOfPasteboardItem.
bool DSSummaryModule::acceptDropOfPasteboardItem(const QMimeData *item, void *target, int64_t)
{
    if (!item || !target)
        return true;
    DSTable *active = document() ? document()->session().activeTable() : nullptr;
    // The payload holds indices only, so they are looked up in the table that is active at the
    // moment of the drop.
    const std::vector<DSColumn *> columns =
        columns_of_payload(active, item->data(QLatin1String(ds_summary_types::ColumnsIndex)));
    if (columns.empty())
        return true;
    auto *object = static_cast<DSManagedObject *>(target);
    if (auto *table = dynamic_cast<DSTable *>(object)) {
        if (joinSheetOpener())
            joinSheetOpener()(document(), table, active, columns);
        return true;
    }
    // Columns go to the model directly, without a sheet; a target of another kind is ignored.
    if (auto *model = dynamic_cast<DSRegressionModel *>(object))
        model->ensureColumnsAreIncluded(columns);
    return true;
}

QString DSSummaryModule::estimationCommandForTable(DSTable *table, int32_t syntax)
{
    DSSummaryViewController *c = summary_controller();
    if (!c)
        return QString();
    DSBottomLineViewController *bottom = c->the_bottom_line_controller;
    // The result is lent as a raw pointer for this call only. A missing command and a missing
    // controller both come back as a null QString, so callers cannot tell them apart.
    const std::optional<std::string> command =
        bottom->panel().estimationCommand(table, bottom->result().get(), syntax);
    return command ? QString::fromStdString(*command) : QString();
}

void ds_install_summary_module(DSServices &services)
{
    // Registers a factory, not an instance: each call of the lambda makes a separate module, owned
    // by whoever receives the unique_ptr.
    services.registerModule("summary", [] { return std::unique_ptr<DSStatDocumentModule>(new DSSummaryModule); });
    // Each nib is registered under the same name as its builder; a changed name has to be changed
    // wherever the nib is loaded as well.
    ds_register_nib(QStringLiteral("DSStatDocumentSummary"), DSStatDocumentSummary_nib);
    ds_register_nib(QStringLiteral("DSStatDocumentBottomLine"), DSStatDocumentBottomLine_nib);
    ds_register_nib(QStringLiteral("DSStatDocumentCovariate"), DSStatDocumentCovariate_nib);
    ds_register_nib(QStringLiteral("DSStatDocumentPairedDifferencesOptions"), DSStatDocumentPairedDifferencesOptions_nib);
    ds_register_nib(QStringLiteral("DSStatDocumentScatterplotOptions"), DSStatDocumentScatterplotOptions_nib);
    ds_install_summary_menus();
}
