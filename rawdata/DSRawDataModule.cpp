/*
 * Connects the document window to the records table: it places the controller's view in the
 * document's pane, rebuilds the table after changes to tables and columns, and turns a record
 * dropped on a regression model into a prediction. The methods reach the view through
 * raw_data_controller() and skip that work when there is no controller. Where an override rebuilds
 * the table and also calls the base class, the rebuild comes first; loadInterface and
 * refreshViewForTable call the base class first instead. A drop is judged by
 * validateDropOfPasteboardItem and carried out by acceptDropOfPasteboardItem, which reads the
 * payload for itself.
 */
#include "DSRawDataModule.h"

#include "DSCreateDataColumnSheetDelegate.h"
#include "DSRawDataMenus.h"
#include "DSNibRegistry.h"
#include "DSServices.h"

#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"

#include "DSStatDocument.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "DSDateFormatter.h"
#include "DSTimeOfDayFormatter.h"

#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <QEvent>
#include <QMenu>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>

#include <charconv>
#include <cmath>

namespace {

// Keeps the records view the size of the pane it is shown in.
class DSFillPane : public QObject {
public:
    // The view is also the filter's parent object, so the filter is destroyed together with the
    // view and no later resize of the pane reaches a deleted view_.
    DSFillPane(QWidget *view) : QObject(view), view_(view) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The parent is looked up at each event, so a pane the view has since left no longer
        // resizes it. The pane's rect() is used because a child's geometry is relative to its
        // parent's top left corner.
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->setGeometry(view_->parentWidget()->rect());
        // Returning false lets the pane go on to handle the resize itself.
        return false;
    }

private:
    QWidget *view_;
};

// The first record of a records-index payload; none when it does not start
// with a number.
std::optional<int64_t> first_record(const QByteArray &payload)
{
    int64_t record = 0;
    const char *begin = payload.constData();
    // Reads the leading digits and stops at the first other character, so "12,15" gives 12.
    // Leading blanks, an empty payload and a number too large for 64 bits all give none.
    const auto result = std::from_chars(begin, begin + payload.size(), record);
    if (result.ec != std::errc() || result.ptr == begin)
        return std::nullopt;
    return record;
}

// Compares the stored "index" attribute, not the position in the set, and returns null when no
// member has that index.
DSManagedObject *member_at_index(const DSObjectSet &set, int64_t index)
{
    for (DSManagedObject *member : set)
        if (member->int64ForKey("index") == index)
            return member;
    return nullptr;
}

} // namespace

// Each call makes a new controller, so this is no way to look up the current one;
// raw_data_controller() does that.
DSStatDocumentViewController *DSRawDataModule::mainControllerClass() const
{
    return new DSRawDataViewController;
}

// Null both when there is no controller and when it is of another type, which is why the callers
// test the result.
DSRawDataViewController *DSRawDataModule::raw_data_controller() const
{
    return qobject_cast<DSRawDataViewController *>(controller());
}

QWidget *DSRawDataModule::main_view() const
{
    DSRawDataViewController *c = raw_data_controller();
    return c ? c->records_view() : nullptr;
}

void DSRawDataModule::loadInterface()
{
    DSStatDocumentModule::loadInterface();
    DSRawDataViewController *c = raw_data_controller();
    QWidget *view = c ? c->records_view() : nullptr;
    if (!view)
        return;
    QWidget *pane = document() ? document()->stat_pane() : nullptr;
    // The filter installed below acts only on later resizes, so the first size has to be set here.
    view->setGeometry(pane ? pane->rect() : QRect());
    if (c->records_table())
        c->records_table()->scrollToTop();
    // The header's context menu is the module's menu, acting on the column
    // right-clicked (the column commands read clickedColumn).
    auto *header = c->records_table() ? qobject_cast<DSRecordsTableHeaderView *>(c->records_table()->horizontalHeader())
                                      : nullptr;
    if (QMenu *menu = main_menu(); header && menu) {
        header->setMenu(menu);
        // The controller is the connection's context object, so the connection ends when the
        // controller is destroyed.
        QObject::connect(menu, &QMenu::aboutToHide, c, [this] { didDisplayColumnMenu(); });
    }
    if (pane) {
        // setParent() hides a widget, even one that was visible, so show() has to follow it.
        view->setParent(pane);
        view->show();
        pane->installEventFilter(new DSFillPane(view));
    }
}

void DSRawDataModule::didPerformUndoOperation()
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->rebuildRecordsTable();
    DSStatDocumentModule::didPerformUndoOperation();
}

// Sets both flags that isActiveForTable() requires before the base class runs, so the module
// already counts as active for the table during that call.
void DSRawDataModule::activateModuleForTable(DSTable *table)
{
    ds_table_state::setShowTable(table, true);
    ds_table_state::setShowRecords(table, true);
    DSStatDocumentModule::activateModuleForTable(table);
}

bool DSRawDataModule::isActiveForTable(DSTable *table) const
{
    return table && ds_table_state::showTable(table) && ds_table_state::showRecords(table);
}

void DSRawDataModule::didFinishImportingTable(DSTable *table)
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->rebuildRecordsTable();
    DSStatDocumentModule::didFinishImportingTable(table);
}

void DSRawDataModule::didDeleteColumns()
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->rebuildRecordsTable();
}

void DSRawDataModule::didReorderColumnsOfTable(DSTable *)
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->rebuildRecordsTable();
}

void DSRawDataModule::didChangeNameOfColumn(DSColumn *)
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->rebuildRecordsTable();
}

void DSRawDataModule::didDeleteTable()
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->rebuildRecordsTable();
}

QList<DSColumn *> DSRawDataModule::clickedOrSelectedColumns()
{
    DSRawDataViewController *c = raw_data_controller();
    return c ? c->clickedOrSelectedColumns() : QList<DSColumn *>();
}

QList<DSColumn *> DSRawDataModule::selectedColumns()
{
    DSRawDataViewController *c = raw_data_controller();
    return c ? c->selectedColumns() : QList<DSColumn *>();
}

// Second half of a pair with didDisplayColumnMenu(): a clicked column left over from an earlier
// menu is cleared only when the next menu is about to open.
void DSRawDataModule::willDisplayColumnMenu()
{
    DSRawDataViewController *c = raw_data_controller();
    if (c && c->clickedColumnNeedsReset())
        c->setClickedColumn(-1);
}

// Only marks the clicked column as stale. Clearing it here would take it away from a menu command
// that runs after the menu has hidden, and the column commands read it.
void DSRawDataModule::didDisplayColumnMenu()
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->setClickedColumnNeedsReset(true);
}

void DSRawDataModule::didCreateNewColumns(const QList<DSColumn *> &columns, DSTable *table)
{
    if (DSRawDataViewController *c = raw_data_controller())
        c->rebuildRecordsTable();
    DSStatDocumentModule::didCreateNewColumns(columns, table);
}

void DSRawDataModule::willSelectNewColumns(const QList<DSColumn *> &columns, DSTable *table)
{
    // New columns must not be hidden by the column search.
    DSRawDataViewController::setColumn_filter_records(table, std::string());
    DSStatDocumentModule::willSelectNewColumns(columns, table);
}

// Finds the view columns by identifier: a column whose index() is 4 is looked up as "column4",
// wherever it stands in the table. The table must therefore have been rebuilt with the new
// columns, as didCreateNewColumns() does; a column without a match is skipped.
void DSRawDataModule::selectNewColumns(const QList<DSColumn *> &columns, DSTable *table)
{
    DSRawDataViewController *c = raw_data_controller();
    if (!c || !isActiveForTable(table) || columns.isEmpty() || !c->table_delegate())
        return;
    QList<int> table_columns;
    const QList<DSTableColumn> &all = c->table_delegate()->tableColumns();
    for (DSColumn *column : columns) {
        const QString identifier = QStringLiteral("column%1").arg(column->index());
        for (int i = 0; i < all.size(); ++i)
            if (all[i].identifier == identifier)
                table_columns.append(i);
    }
    c->selectTableColumns(table_columns, false);
    if (!table_columns.isEmpty() && c->records_table()) {
        // Scrolls to the first match in the order of the given columns, which need not be the
        // leftmost one. Row 0 may not exist, hence the validity test.
        const QModelIndex index = c->table_delegate()->model()->index(0, table_columns.first());
        if (index.isValid())
            c->records_table()->scrollTo(index);
    }
}

void DSRawDataModule::willRefreshViewForNewTable(DSTable *table)
{
    // The test looks at the document's active table, not at the argument, and needs only the
    // showTable flag.
    DSTable *active = document() ? document()->session().activeTable() : nullptr;
    if (active && ds_table_state::showTable(active)) {
        if (DSRawDataViewController *c = raw_data_controller()) {
            c->rebuildRecordsTable();
            // A new table opens at its first record, left edge.
            if (QTableView *records = c->records_table()) {
                // Scrolling comes after the rebuild so that it applies to the new contents.
                records->scrollToTop();
                records->horizontalScrollBar()->setValue(0);
            }
        }
    }
    DSStatDocumentModule::willRefreshViewForNewTable(table);
}

void DSRawDataModule::refreshViewForTable(DSTable *table)
{
    DSStatDocumentModule::refreshViewForTable(table);
    if (isActiveForTable(table)) {
        if (DSRawDataViewController *c = raw_data_controller())
            c->refreshView(nullptr);
    }
}

// Returns 0 to refuse the drop. Accepted are only records dragged from this module's own table
// onto a regression model of the active table, with child_index -1; a position among the model's
// children is refused.
int DSRawDataModule::validateDropOfPasteboardItem(const QMimeData *item, void *target, int64_t child_index,
                                                  QObject *source)
{
    DSRawDataViewController *c = raw_data_controller();
    // The test for a null source matters: without it, a missing source would match a controller
    // that has no records table.
    if (!c || !source || source != c->records_table())
        return 0;
    if (!item || !item->hasFormat(QLatin1String(RecordsIndexType)) || !target)
        return 0;
    // The cast from void is unchecked, so callers must pass a pointer to a DSManagedObject.
    auto *object = static_cast<DSManagedObject *>(target);
    if (!object->isKindOfEntity("DSRegressionModel"))
        return 0;
    DSTable *active = document() ? document()->session().activeTable() : nullptr;
    if (object->objectForKey("table") == reinterpret_cast<DSManagedObject *>(active) && child_index == -1)
        return DragOperationEvery;
    return 0;
}

// Returns true on every path, so the result does not tell whether a prediction was made. All
// checks on the payload, the table and the entity come before the first insertion, so a refused
// drop leaves no partial prediction behind.
bool DSRawDataModule::acceptDropOfPasteboardItem(const QMimeData *item, void *target, int64_t)
{
    if (!item || !target)
        return true;
    const std::optional<int64_t> parsed = first_record(item->data(QLatin1String(RecordsIndexType)));
    auto *model = static_cast<DSManagedObject *>(target);
    if (!parsed || !model->isKindOfEntity("DSRegressionModel"))
        return true;
    // The payload comes from the clipboard: a record the model's table does
    // not have is no record to predict from.
    auto *table = dynamic_cast<DSTable *>(model->objectForKey("table"));
    const int64_t record = *parsed;
    if (!table || record < 0 || record >= table->numberOfRecords())
        return true;
    DSManagedObjectContext *context = model->managedObjectContext();
    if (!context || !context->model() || !context->model()->entityNamed("DSPrediction"))
        return true;

    DSManagedObject *prediction = context->insertNewObject("DSPrediction");
    if (!prediction)
        return true;
    // The count is taken before the prediction is added, so a model with 3 predictions gives the
    // new one index 3.
    prediction->setInt64ForKey("index", int64_t(model->objectsForKey("predictions").size()));
    prediction->setObjectForKey("model", model);
    // Without an active outcome, the outcome variable with index 0 is used and also becomes the
    // model's active one. If there is none either, the prediction is given a null outcome.
    DSManagedObject *outcome = model->objectForKey("active_outcome");
    if (!outcome) {
        outcome = member_at_index(model->objectsForKey("outcome_variables"), 0);
        if (outcome)
            model->setObjectForKey("active_outcome", outcome);
    }
    prediction->setObjectForKey("outcome_variable", outcome);
    model->addObjectForKey("predictions", prediction);

    // Each explanatory variable that stands for a column gets one assumption, filled with the
    // dropped record's value in that column; other kinds of variable are passed over.
    for (DSManagedObject *variable : model->objectsForKey("explanatory_variables").toVector()) {
        if (!variable->isKindOfEntity("DSExplanatoryColumnVariable"))
            continue;
        auto *column = dynamic_cast<DSColumn *>(variable->objectForKey("column"));
        DSManagedObject *assumption = context->insertNewObject("DSPredictionAssumption");
        if (!assumption)
            continue;
        assumption->setObjectForKey("prediction", prediction);
        assumption->setObjectForKey("explanatory_variable", variable);
        // Tested before the column types, so a numeric column treated as categories stores its
        // category index and not its number. A record past the end of the indexes leaves
        // category_value unset.
        if (column && column->treat_as_categories()) {
            const int32_t *indexes = nullptr;
            int64_t bins = 0;
            const int64_t count = column->getIndexedValues(&indexes, &bins);
            if (indexes && record < count)
                assumption->setInt64ForKey("category_value", indexes[record]);
        } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            const double *values = nullptr;
            if (numeric->getValues(&values, record, 1) >= 1 && values)
                assumption->setDoubleForKey("numeric_value", values[0]);
        } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
            const uint8_t *bytes = nullptr;
            const uint8_t *missing = nullptr;
            const int64_t length = indicator->getBytes(&bytes, &missing);
            double value = 0;
            // The length counts bytes, with eight records to a byte: record 13 is bit 5 of byte 1.
            // A set missing bit gives NaN and wins over the value bit; a record beyond the bytes
            // keeps the 0 set above.
            if (bytes && (record >> 3) < length) {
                const unsigned bit = 1u << (record & 7);
                value = (missing && (missing[record >> 3] & bit)) ? NAN : ((bytes[record >> 3] & bit) ? 1 : 0);
            }
            assumption->setDoubleForKey("numeric_value", value);
        }
        prediction->addObjectForKey("prediction_assumptions", assumption);
    }
    return true;
}

// The factory makes a separate module on each call. The menus are installed here too, because
// mainMenuNibName() refers to their layout by name.
void ds_install_raw_data_module(DSServices &services)
{
    services.registerModule("raw_data", [] { return std::unique_ptr<DSStatDocumentModule>(new DSRawDataModule); });
    ds_register_nib(QStringLiteral("DSStatDocumentRecords"), DSStatDocumentRecords_nib);
    ds_install_raw_data_menus();
    ds_install_create_data_column_sheet();
}
