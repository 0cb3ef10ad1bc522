/*
 * Shows the active table's records in a grid with a bar of controls below it, and turns clicks,
 * keys and menu actions into changes to that table. The layout function builds the widgets, hands
 * them to the controller and wires their signals. The header and table views pass input on to the
 * controller and its delegate. rebuildRecordsTable lays out the columns anew, while refreshView
 * hides, shows and reloads what is there. Rows are not records: the record index maps between them
 * under the current mask and sort, so selections cross a reload as record numbers.
 */
#include "DSRawDataViewController.h"
#include "DSServices.h"

#include "DSRecordsTableDelegate.h"
#include "DSCreateDataColumnSheetDelegate.h"

#include "DSDocumentServices.h"
#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"
#include "DSTableText.h"

#include "DSColumn.h"
#include "DSDataTable.h"
#include "DSTable.h"

#include "store/DSManagedObjectContext.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace {

// The record number column's usual width, in pixels: seven digits and a point.
constexpr int kRecordNumberColumnWidth = 56;

// The column search text of each table, keyed by the table's address. The map is a function
// static, so it is shared by every controller and outlasts them.
std::unordered_map<const DSTable *, std::string> &filter_texts()
{
    static std::unordered_map<const DSTable *, std::string> texts;
    return texts;
}

// Reads the number out of a data column's identifier: "column12" gives 12. The record number
// column's "index", a bare "column" and a negative number like "column-3" give -1, which callers
// take to mean that there is no data column.
int64_t column_number(const QString &identifier)
{
    if (!identifier.startsWith(QLatin1String("column")))
        return -1;
    bool ok = false;
    const int64_t n = identifier.mid(6).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

// Goes through QString so that letters outside ASCII are lowered too, which a byte by byte
// conversion of UTF-8 would miss.
std::string lower(std::string s)
{
    return QString::fromStdString(s).toLower().toStdString();
}

} // namespace

// The shared Column menu: the submenu of the window's menu-bar item titled
// "Column", else the fallback.
QMenu *ds_shared_column_menu(QWidget *view, QMenu *fallback)
{
    // The menu is looked up on each call, so a menu bar filled or changed later is still found.
    // Without a view, a main window or a matching item the result is the fallback, which may be
    // null.
    auto *window = view ? qobject_cast<QMainWindow *>(view->window()) : nullptr;
    QMenuBar *bar = window ? window->menuBar() : nullptr;
    // The mnemonic mark is taken out before comparing, so an item with the text "&Column" matches.
    for (QAction *item : bar ? bar->actions() : QList<QAction *>())
        if (item->menu() && QString(item->text()).remove(QLatin1Char('&')) == QLatin1String("Column"))
            return item->menu();
    return fallback;
}

// ---- Header view

DSRecordsTableHeaderView::DSRecordsTableHeaderView(QWidget *parent) : DSTableHeaderView(Qt::Horizontal, parent)
{
    // The header emits sectionClicked only while its sections are clickable, and sorting by a
    // plain click depends on that signal.
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(true);
    connect(this, &QHeaderView::sectionClicked, this, &DSRecordsTableHeaderView::sectionWasClicked);
}

// Notes the column under the pointer before handing over the menu, so that the menu's actions
// apply to the column that was clicked and not to the chosen ones. Beyond the last section the
// column is -1, which clickedOrSelectedColumns takes as no clicked column.
QMenu *DSRecordsTableHeaderView::menuForEvent(const QPoint &position)
{
    const int column = logicalIndexAt(position);
    if (controller_) {
        controller_->setClickedColumn(column);
        controller_->setClickedColumnNeedsReset(false);
    }
    return ds_shared_column_menu(this, menu_);
}

void DSRecordsTableHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = menuForEvent(event->pos()))
        menu->popup(event->globalPos());
}

void DSRecordsTableHeaderView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && controller_ && controller_->table_delegate()) {
        const int column = logicalIndexAt(event->position().toPoint());
        // A click with a modifier chooses the column; a plain click sorts
        // when the button comes up without the section having been dragged
        // (sectionClicked), so dropping a moved column does not sort by it.
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        // The split cursor means the pointer is on a section's edge, where a press starts a
        // resize; that press goes to the base class even with a modifier held. The event is
        // swallowed only if the delegate says it handled the click, otherwise the usual header
        // handling follows.
        if (column >= 0 && cursor().shape() != Qt::SplitHCursor &&
            (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) &&
            controller_->table_delegate()->mouseDownInHeaderOfTableColumn(column, modifiers)) {
            event->accept();
            return;
        }
    }
    DSTableHeaderView::mousePressEvent(event);
}

void DSRecordsTableHeaderView::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    DSTableHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // Chosen columns are drawn pressed in. Section 0, the record number, is left out even if it is
    // among the chosen ones.
    if (controller_ && logicalIndex > 0 && controller_->chosenTableColumns().contains(logicalIndex))
        option->state |= QStyle::State_On | QStyle::State_Sunken;
}

// Completes a plain click, which comes here on release. Clicks with a modifier that the delegate
// handled were accepted in mousePressEvent, so the header never sees their press.
void DSRecordsTableHeaderView::sectionWasClicked(int column)
{
    if (!controller_ || !controller_->table_delegate() || column < 0)
        return;
    controller_->table_delegate()->mouseDownInHeaderOfTableColumn(column, Qt::NoModifier);
    // The header turned its own indicator round on the click; it shows the table's sort.
    controller_->showSortIndicator();
}

// ---- Table view

DSRecordsTableView::DSRecordsTableView(QWidget *parent) : DSTableView(parent)
{
    // Cells are selected as whole rows. Columns are not part of Qt's selection here; the
    // controller keeps its own list of chosen columns.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    // Rows can be dragged out of the table, but the table accepts no drops.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
}

// The first chosen column decides: with {0, 3} the answer is false because 0 is the record number,
// with {3, 0} it is true, and deleteSelectedColumns then skips the 0 since it has no data column.
// A document running a tutorial refuses deletion.
bool DSRecordsTableView::canDelete() const
{
    if (!controller_)
        return false;
    const QList<int> columns = controller_->selectedTableColumns();
    const bool data_column = !columns.isEmpty() && columns.first() != 0;
    DSStatDocument *document = controller_->document();
    return data_column && !(document && document->tutorial_controller());
}

void DSRecordsTableView::deleteSelectedColumns()
{
    if (!controller_ || !canDelete())
        return;
    DSStatDocument *document = controller_->document();
    // The chosen positions are turned into column pointers first, because clearing the choice
    // below empties the list and deleting columns shifts the positions of those that remain.
    std::vector<DSColumn *> columns;
    for (int table_column : controller_->selectedTableColumns())
        if (DSColumn *column = controller_->columnForTableColumnIndex(uint64_t(table_column)))
            columns.push_back(column);
    if (!document)
        return;
    // Cleared before the deletion so that the highlight does not move on to whichever columns take
    // over these positions.
    controller_->selectTableColumns({}, false);
    for (DSColumn *column : columns)
        if (DSManagedObjectContext *context = document->session().context())
            context->deleteObject(column);
    // The deletions are processed before the document is told of them and before the view is
    // refreshed, as refreshView reads the table's columns again.
    document->session().processPendingChanges();
    document->didDeleteColumns();
    controller_->refreshView(nullptr);
}

// The signal goes out first with the hint as Qt gave it, then the delegate sees it, and only then
// does Qt close the editor. Replacing the hint by NoHint keeps Qt from moving to another cell on
// top of the delegate's own move.
void DSRecordsTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    emit textDidEndEditing(editor, hint);
    DSRecordsTableDelegate *delegate = controller_ ? controller_->table_delegate() : nullptr;
    if (delegate) {
        delegate->textDidEndEditing(hint);
        // The delegate has moved the editor itself: the view stays put.
        if (delegate->takeMovementHandled())
            hint = QAbstractItemDelegate::NoHint;
    }
    QTableView::closeEditor(editor, hint);
}

// The delegate's flag is up just while the base class writes the editor's value, which lets the
// delegate tell that write from one made by other code. It has to come down again afterwards, so
// no return may be added between the two calls.
void DSRecordsTableView::commitData(QWidget *editor)
{
    DSRecordsTableDelegate *delegate = controller_ ? controller_->table_delegate() : nullptr;
    if (delegate)
        delegate->setEditorCommit(true);
    DSTableView::commitData(editor);
    if (delegate)
        delegate->setEditorCommit(false);
}

bool DSRecordsTableView::respondsToAction(const QString &action) const
{
    return action == QLatin1String("copy:") || action == QLatin1String("selectAll:");
}

// Refuses both actions while a cell is being edited. Copy needs at least one row and either a row
// selection or a chosen column; Select All needs only a row.
bool DSRecordsTableView::validateAction(const QString &action) const
{
    if (!controller_ || !model() || state() == EditingState)
        return false;
    if (action == QLatin1String("selectAll:"))
        return model()->rowCount() > 0;
    if (action == QLatin1String("copy:"))
        return model()->rowCount() > 0 && ((selectionModel() && selectionModel()->hasSelection()) ||
                                           !controller_->selectedTableColumns().isEmpty());
    return false;
}

// Validates again itself, so callers such as keyPressEvent need not ask first.
void DSRecordsTableView::performAction(const QString &action)
{
    if (!validateAction(action))
        return;
    if (action == QLatin1String("selectAll:")) {
        // Selecting rows clears the chosen columns through the selectionChanged handler, but that
        // signal does not come when every row is selected already, so they are cleared here as
        // well.
        controller_->selectTableColumns({}, false);
        selectAll();
    } else if (action == QLatin1String("copy:")) {
        copySelection();
    }
}

// Puts two forms of the same rows on the clipboard: the data the delegate writes for them, and tab
// separated text of the columns and records gathered here.
void DSRecordsTableView::copySelection()
{
    DSRecordsTableDelegate *delegate = controller_ ? controller_->table_delegate() : nullptr;
    if (!delegate || !model())
        return;
    // The shown columns in the order the header shows them; the chosen ones
    // only when columns are chosen.
    const QList<int> chosen = controller_->selectedTableColumns();
    std::vector<DSColumn *> columns;
    QHeaderView *header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        // Passes over the record number, columns hidden by the search and, when some are chosen,
        // the ones not chosen. If the header shows sections 0, 3, 1, 2 and 1 and 3 are chosen, the
        // text has 3 before 1.
        if (logical <= 0 || isColumnHidden(logical) || (!chosen.isEmpty() && !chosen.contains(logical)))
            continue;
        if (DSColumn *column = controller_->columnForTableColumnIndex(uint64_t(logical)))
            columns.push_back(column);
    }
    // With no row selected, as when only columns are chosen, every row is copied.
    QList<int> rows;
    if (selectionModel() && selectionModel()->hasSelection()) {
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
    } else {
        for (int row = 0; row < model()->rowCount(); ++row)
            rows.append(row);
    }
    // Qt gives no promise that selected rows come in table order, for instance after clicks with
    // Ctrl held, so they are sorted before being written.
    std::sort(rows.begin(), rows.end());
    std::vector<int64_t> records;
    records.reserve(size_t(rows.size()));
    // A row number is a position in the sorted and masked view; the text is written from record
    // numbers. Rows without a record are dropped.
    for (int row : rows)
        if (const int64_t record = controller_->convertRowToIndex(row); record >= 0)
            records.push_back(record);
    // The delegate may return null; the text is then copied on its own.
    QMimeData *data = delegate->writeRowsWithIndexes(rows);
    if (!data)
        data = new QMimeData;
    data->setText(QString::fromStdString(ds_tab_separated_text(columns, records)));
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void DSRecordsTableView::contextMenuEvent(QContextMenuEvent *event)
{
    // A cell's menu is the Column menu of the cell's column.
    const int column = columnAt(event->pos().x());
    // No fallback is passed, so a window without a Column menu shows no menu for cells. The record
    // number column and the empty space beside the columns, where the column is -1, show none
    // either.
    QMenu *menu = ds_shared_column_menu(this, nullptr);
    if (!menu || column <= 0 || !controller_)
        return;
    controller_->setClickedColumn(column);
    controller_->setClickedColumnNeedsReset(false);
    menu->popup(event->globalPos());
}

void DSRecordsTableView::keyPressEvent(QKeyEvent *event)
{
    // The keys of Copy and Select All do what the Edit menu's items do.
    if (state() != EditingState && (event == QKeySequence::Copy || event == QKeySequence::SelectAll)) {
        const QString action = event == QKeySequence::Copy ? QStringLiteral("copy:") : QStringLiteral("selectAll:");
        performAction(action);
        event->accept();
        return;
    }
    // The key is taken only when there is something to delete. Otherwise it goes to the base
    // class, as it also does while a cell editor is open.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && state() != EditingState &&
        canDelete()) {
        deleteSelectedColumns();
        event->accept();
        return;
    }
    DSTableView::keyPressEvent(event);
}

// Drags the selected rows, in table order, as a copy. The drag takes ownership of the data, and
// nothing starts if the delegate has none to give.
void DSRecordsTableView::startDrag(Qt::DropActions)
{
    DSRecordsTableDelegate *delegate = controller_ ? controller_->table_delegate() : nullptr;
    if (!delegate || !selectionModel())
        return;
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QMimeData *data = delegate->writeRowsWithIndexes(rows);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

// ---- Layout

bool DSStatDocumentRecords_nib(QObject *owner, QObjectList &top_level_objects)
{
    // An owner of another type gets no layout: false is returned before any widget is made.
    auto *controller = qobject_cast<DSRawDataViewController *>(owner);
    if (!controller)
        return false;
    // The widgets are made without a parent and gain one when they are added to a layout. The
    // outer view stays without one and is handed to the caller through top_level_objects.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("records_view"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *table = new DSRecordsTableView;
    table->setObjectName(QStringLiteral("records_table"));
    auto *header = new DSRecordsTableHeaderView;
    table->setHorizontalHeader(header);
    layout->addWidget(table, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 2, 6, 4);
    auto *padlock = new QToolButton;
    padlock->setCheckable(true);
    padlock->setText(QStringLiteral("Edit"));
    padlock->setToolTip(QStringLiteral("Unlock the table to edit its records"));
    bar->addWidget(padlock);

    auto *search = new QWidget;
    auto *search_layout = new QHBoxLayout(search);
    search_layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Search columns"));
    field->setClearButtonEnabled(true);
    field->setMaximumWidth(220);
    search_layout->addWidget(field);
    bar->addWidget(search);

    auto *rows = new QWidget;
    auto *rows_layout = new QHBoxLayout(rows);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    auto *add_rows = new QPushButton(QStringLiteral("Add Row"));
    auto *drop_rows = new QPushButton(QStringLiteral("Drop Rows"));
    rows_layout->addWidget(add_rows);
    rows_layout->addWidget(drop_rows);
    bar->addWidget(rows);
    auto *rows_hint = new QLabel(QStringLiteral("\u2190 Add a row to enter the first record"));
    bar->addWidget(rows_hint);

    bar->addStretch(1);
    auto *label = new QLabel;
    bar->addWidget(label);
    bar->addStretch(1);

    auto *labels = new QWidget;
    auto *labels_layout = new QHBoxLayout(labels);
    labels_layout->setContentsMargins(0, 0, 0, 0);
    auto *labels_box = new QCheckBox(QStringLiteral("Show category labels"));
    labels_layout->addWidget(labels_box);
    bar->addWidget(labels);

    auto *columns_hint = new QLabel(QStringLiteral("Add a column to get started \u2192"));
    bar->addWidget(columns_hint);
    auto *add_column = new QWidget;
    auto *add_column_layout = new QHBoxLayout(add_column);
    add_column_layout->setContentsMargins(0, 0, 0, 0);
    auto *add_column_button = new QPushButton(QStringLiteral("Add Column"));
    add_column_layout->addWidget(add_column_button);
    bar->addWidget(add_column);
    layout->addLayout(bar);

    // The controller's fields are filled before the delegate is made and the signals are
    // connected, since both lead back into controller methods that use these widgets.
    controller->records_view_ = view;
    controller->records_table_ = table;
    controller->record_column_filter_field_ = field;
    controller->search_columns_view_ = search;
    controller->add_drop_rows_view_ = rows;
    controller->show_category_labels_view_ = labels;
    controller->show_category_labels_button_ = labels_box;
    controller->add_column_view_ = add_column;
    controller->add_rows_button_ = add_rows;
    controller->drop_rows_button_ = drop_rows;
    controller->edit_table_button_ = padlock;
    controller->add_rows_instruction_text_ = rows_hint;
    controller->add_columns_instruction_text_ = columns_hint;
    controller->number_of_records_label_ = label;

    auto *delegate = new DSRecordsTableDelegate(controller);
    controller->delegate_ = delegate;
    delegate->setOwner(controller);
    delegate->setRaw_data_controller(controller);
    delegate->setNumber_of_records_label(label);
    // The column list starts with the record number alone. rebuildRecordsTable keeps this first
    // entry and puts the data columns after it.
    delegate->tableColumns() = {DSTableColumn{QStringLiteral("index"), QString(), false}};
    delegate->setTable(table);
    table->setRaw_data_controller(controller);
    header->setRaw_data_controller(controller);

    // The buttons are connected through clicked, not toggled, so the setChecked calls in
    // refreshView do not run these handlers again.
    QObject::connect(padlock, &QToolButton::clicked, controller, [controller, padlock] {
        controller->toggleEditingTable(padlock);
    });
    QObject::connect(labels_box, &QCheckBox::clicked, controller, [controller, labels_box] {
        controller->toggleShowCategoryLabels(labels_box);
    });
    // textChanged also fires when code sets the text, which is why rebuildRecordsTable blocks the
    // field's signals while filling it in.
    QObject::connect(field, &QLineEdit::textChanged, delegate,
                     [delegate](const QString &text) { delegate->updateFilter(text); });
    QObject::connect(add_rows, &QPushButton::clicked, controller, [controller, add_rows] { controller->addRow(add_rows); });
    QObject::connect(drop_rows, &QPushButton::clicked, controller,
                     [controller, drop_rows] { controller->dropSelectedRows(drop_rows); });
    QObject::connect(add_column_button, &QPushButton::clicked, controller,
                     [controller, add_column_button] { controller->addColumn(add_column_button); });
    // Any change to the selected rows drops the chosen columns, so the two kinds of choice are not
    // held together. This must come after setTable: the connection belongs to the selection model
    // the table has now, and a view gets a new one whenever its model is set.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, delegate, [controller, delegate] {
        controller->selectTableColumns({}, false);
        delegate->tableViewSelectionDidChange();
    });
    // The clicked cell's column is drawn chosen while no column is.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, table, [table, header] {
        table->viewport()->update();
        header->viewport()->update();
    });
    top_level_objects << view;
    return true;
}

// ---- Controller

DSRawDataViewController::DSRawDataViewController(QObject *parent) : DSStatDocumentViewController(parent) {}

DSRawDataViewController::~DSRawDataViewController() = default;

void DSRawDataViewController::didLoadNib()
{
    // The click state is reset before the base class goes on with loading; -1 stands for no
    // clicked column.
    clicked_column_ = -1;
    clicked_column_needs_reset_ = false;
    DSStatDocumentViewController::didLoadNib();
}

void DSRawDataViewController::teardown()
{
    // The view lets go of its model before the pointer to the view is cleared and the base class
    // tears down the rest. Methods called later find records_table_ null, and many of them return
    // at once on that.
    if (records_table_)
        records_table_->setModel(nullptr);
    records_table_ = nullptr;
    DSStatDocumentViewController::teardown();
}

// A table never searched gives an empty text, which filteredColumns reads as showing every column.
std::string DSRawDataViewController::column_filter_records(const DSTable *table)
{
    auto it = filter_texts().find(table);
    return it == filter_texts().end() ? std::string() : it->second;
}

void DSRawDataViewController::setColumn_filter_records(const DSTable *table, const std::string &text)
{
    if (table)
        filter_texts()[table] = text;
}


void DSRawDataViewController::rebuildRecordsTable()
{
    DSStatDocument *document = this->document();
    DSTable *table = document ? document->session().activeTable() : nullptr;
    if (!table || !delegate_ || !records_table_)
        return;
    // The flag stays up over the whole rebuild so that the delegate can tell these changes from
    // the user's. The checks above return before it is raised, so it is never left standing.
    delegate_->setIs_rebuilding(true);
    if (record_column_filter_field_) {
        const QString text = QString::fromStdString(column_filter_records(table));
        // The text is set only if it differs, which spares the cursor position while the user
        // types. Signals are blocked so that restoring a table's stored search does not count as
        // typing.
        if (record_column_filter_field_->text() != text) {
            const bool blocked = record_column_filter_field_->blockSignals(true);
            record_column_filter_field_->setText(text);
            record_column_filter_field_->blockSignals(blocked);
        }
    }
    const std::vector<DSColumn *> columns = table->sortedColumns();
    const int64_t n = int64_t(columns.size());
    // Exactly the record number and the table's columns: a column kept past
    // the table's end would still be read out, with the title it had.
    QList<DSTableColumn> table_columns;
    table_columns.reserve(n + 1);
    const QList<DSTableColumn> &current = delegate_->tableColumns();
    // Builds the list in the table's own order, one place after the record number: three columns
    // give "index", "column0", "column1", "column2", so data column i is table column i + 1. The
    // width loop below and showSortIndicator rely on that offset.
    table_columns.append(current.isEmpty() ? DSTableColumn{QStringLiteral("index"), QString(), false} : current.front());
    for (int64_t i = 0; i < n; ++i)
        table_columns.append(DSTableColumn{QStringLiteral("column%1").arg(i),
                                           QString::fromStdString(columns[size_t(i)]->name()), true});
    delegate_->model()->setColumns(std::move(table_columns));
    QHeaderView *header = records_table_->horizontalHeader();
    // Large tables give up features: from 200 columns on they can't be moved, and from 1000 on
    // they can't be resized by hand either.
    header->setSectionsMovable(n < 200);
    header->setSectionResizeMode(n < 1000 ? QHeaderView::Interactive : QHeaderView::Fixed);
    records_table_->setColumnHidden(0, false);
    for (int64_t i = 0; i < n; ++i) {
        const double width = columns[size_t(i)]->display_width();
        // A column without a stored width gets 100 pixels.
        records_table_->setColumnWidth(int(i + 1), width > 0 ? int(width) : 100);
    }
    fitRecordNumberColumn();
    showSortIndicator();
    delegate_->reloadData();
    delegate_->setIs_rebuilding(false);
}

void DSRawDataViewController::refreshView(QObject *sender)
{
    (void)sender;
    // Returns at once if a refresh is already running, since the calls below may lead back here.
    // The flag is lowered at the end, so a return added in between would block later refreshes.
    if (is_refreshing() || !delegate_ || !records_table_)
        return;
    setIs_refreshing(true);
    DSStatDocument *document = this->document();
    DSTable *table = document ? document->session().activeTable() : nullptr;
    const bool unlocked = table && ds_table_state::edit_data_unlocked(table);

    const std::vector<DSColumn *> shown = filteredColumns();
    const int64_t count = table ? int64_t(table->sortedColumns().size()) : 0;
    const QList<DSTableColumn> &columns = delegate_->tableColumns();
    // Hides the columns that the search leaves out. Those whose number lies past the table's
    // present count are hidden too, so after a deletion from five columns to four "column4"
    // disappears even before a rebuild.
    for (int i = 1; i < columns.size(); ++i) {
        const int64_t number = column_number(columns[i].identifier);
        bool visible = false;
        if (number >= 0 && number < count) {
            DSColumn *column = table->columnAtIndex(number);
            visible = std::find(shown.begin(), shown.end(), column) != shown.end();
        }
        records_table_->setColumnHidden(i, !visible);
    }
    records_table_->setColumnHidden(0, false);

    if (unlocked) {
        if (DSApplicationServices *app = DSApplicationServices::shared())
            app->hideColumnFormatWindow();
    }
    // The bar has two faces: unlocked it offers adding and dropping rows and adding columns,
    // locked it offers the label box and the search. The hints show only when unlocked, first for
    // a missing column and then for a missing row.
    add_drop_rows_view_->setVisible(unlocked);
    add_column_view_->setVisible(unlocked);
    show_category_labels_view_->setVisible(!unlocked);
    search_columns_view_->setVisible(!unlocked);
    show_category_labels_button_->setChecked(table && table->show_category_labels());
    if (unlocked) {
        drop_rows_button_->setEnabled(records_table_->selectionModel() &&
                                      records_table_->selectionModel()->hasSelection());
        // A row can be added only once the table has a column.
        add_rows_button_->setEnabled(count > 0);
    }
    add_columns_instruction_text_->setVisible(unlocked && count == 0);
    add_rows_instruction_text_->setVisible(unlocked && count > 0 && table->numberOfRecords() == 0);
    edit_table_button_->setChecked(unlocked);
    edit_table_button_->setText(unlocked ? QStringLiteral("Lock") : QStringLiteral("Edit"));
    edit_table_button_->setEnabled(!(document && document->tutorial_controller()));
    fitRecordNumberColumn();

    // When the table view itself asks for the refresh, its rows are not reloaded. For other
    // senders the selection is held as record numbers, because the same record may stand at
    // another row after the reload.
    if (sender != records_table_.data()) {
        // A reload keeps the selected records selected.
        const std::set<int64_t> records = selectedRecords();
        delegate_->setIs_rebuilding(true);
        delegate_->reloadData();
        delegate_->setIs_rebuilding(false);
        selectRecords(records);
    }
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->refreshColumnFormatForDocument(document);
    setIs_refreshing(false);
}

// Puts the arrow on the section of the sort column, so a sort by column index 2 marks section 3. A
// stacked table, or one with no sort column, shows it on the record number. Reading the table's
// state undoes whatever the header did to its arrow on a click.
void DSRawDataViewController::showSortIndicator()
{
    DSStatDocument *document = this->document();
    DSTable *table = document ? document->session().activeTable() : nullptr;
    if (!records_table_ || !table)
        return;
    QHeaderView *header = records_table_->horizontalHeader();
    const Qt::SortOrder order = table->sort_ascending() ? Qt::AscendingOrder : Qt::DescendingOrder;
    DSColumn *sort = table->is_stacked() ? nullptr : table->sort_by_column();
    header->setSortIndicator(sort ? int(sort->index() + 1) : 0, order);
    header->setSortIndicatorShown(true);
}

void DSRawDataViewController::fitRecordNumberColumn()
{
    DSStatDocument *document = this->document();
    DSTable *table = document ? document->session().activeTable() : nullptr;
    if (!records_table_ || !table)
        return;
    // Wide enough for the largest record number the table can show, so no
    // number is cut short; never narrower than the column's usual width.
    const QString widest = QStringLiteral("%1.").arg(std::max<int64_t>(table->numberOfRecords(), 1));
    // Measures a row of zeros as long as the largest number with its point: 12345 records give
    // "12345.", measured as six zeros. An empty table is measured as if it had one record.
    const int text = records_table_->fontMetrics().horizontalAdvance(QString(widest.size(), QLatin1Char('0')));
    const int margin = 2 * records_table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                                records_table_) + 12;
    const int width = std::max(kRecordNumberColumnWidth, text + margin);
    // Narrower widths are raised and wider ones are kept, except exactly 100, which is set to the
    // fitted width. With 56 needed, 40 becomes 56, 80 stays and 100 becomes 56.
    if (records_table_->columnWidth(0) < width || records_table_->columnWidth(0) == 100)
        records_table_->setColumnWidth(0, width);
}

// Finds the data column by the identifier at that position, not by counting positions. Position 0,
// a position past the end and a missing table give null, so callers must check.
DSColumn *DSRawDataViewController::columnForTableColumnIndex(uint64_t index) const
{
    if (!delegate_ || index >= uint64_t(delegate_->tableColumns().size()))
        return nullptr;
    const int64_t number = column_number(delegate_->tableColumns()[int(index)].identifier);
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (number < 0 || !table)
        return nullptr;
    return table->columnAtIndex(number);
}

QList<int> DSRawDataViewController::selectedTableColumns() const
{
    return selected_table_columns_;
}

// Toggles each given column. With extend, {3} applied to a choice of {1, 3} leaves {1}; without it
// the list is emptied first, so an empty argument clears the choice. The order of choosing is
// kept, and canDelete looks at the first entry. A column given twice in one call cancels itself
// out.
void DSRawDataViewController::selectTableColumns(const QList<int> &columns, bool extend)
{
    const QList<int> before = selected_table_columns_;
    if (!extend)
        selected_table_columns_.clear();
    for (int c : columns) {
        if (selected_table_columns_.contains(c))
            selected_table_columns_.removeAll(c);
        else
            selected_table_columns_.append(c);
    }
    // The chosen columns are drawn highlighted, header and cells.
    if (records_table_ && before != selected_table_columns_) {
        records_table_->viewport()->update();
        records_table_->horizontalHeader()->viewport()->update();
    }
}

// Adds the clicked cell's column where nothing is chosen in the header. The highlight and
// selectedColumns use this list, while copying and deleting use selectedTableColumns, so merely
// clicking a cell never marks its column for deletion.
QList<int> DSRawDataViewController::chosenTableColumns() const
{
    if (!selected_table_columns_.isEmpty())
        return selected_table_columns_;
    // Without columns chosen in the header: the column of the cell clicked
    // in a selected row.
    if (records_table_ && records_table_->selectionModel()) {
        const QModelIndex current = records_table_->currentIndex();
        // The current cell outlives a cleared selection, so its row must still be selected for its
        // column to count.
        if (current.isValid() && current.column() > 0 && records_table_->selectionModel()->isRowSelected(current.row()))
            return {current.column()};
    }
    return {};
}

QList<DSColumn *> DSRawDataViewController::selectedColumns() const
{
    QList<DSColumn *> columns;
    for (int table_column : chosenTableColumns()) {
        if (table_column == 0)
            continue;
        if (DSColumn *column = columnForTableColumnIndex(uint64_t(table_column)))
            columns.append(column);
    }
    // Only the columns the window shows as chosen: the sort column does not
    // stand in for them.
    return columns;
}

// A clicked column outside the chosen ones stands alone; a click on a chosen one means the whole
// choice. With {2, 3} chosen, a click on 5 gives only 5 and a click on 3 gives both. A click on
// the record number gives an empty list.
QList<DSColumn *> DSRawDataViewController::clickedOrSelectedColumns() const
{
    if (clicked_column_ != -1 && !selected_table_columns_.contains(int(clicked_column_))) {
        DSColumn *column = columnForTableColumnIndex(uint64_t(clicked_column_));
        return column ? QList<DSColumn *>{column} : QList<DSColumn *>();
    }
    return selectedColumns();
}

// Keeps the columns in which every word of the search occurs, ignoring case, in either the name or
// the title. "wei kg" finds a column named "weight" and titled "Mass (kg)", as the words may match
// in different places. A search of spaces alone keeps every column.
std::vector<DSColumn *> DSRawDataViewController::filteredColumns() const
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return {};
    std::vector<DSColumn *> columns = table->sortedColumns();
    const QStringList words =
        QString::fromStdString(column_filter_records(table)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return columns;
    std::vector<DSColumn *> matching;
    for (DSColumn *column : columns) {
        const std::string name = lower(column->name());
        const std::string title = lower(column->title());
        bool all = true;
        for (const QString &word : words) {
            const std::string w = word.toLower().toStdString();
            if (name.find(w) == std::string::npos && title.find(w) == std::string::npos) {
                all = false;
                break;
            }
        }
        if (all)
            matching.push_back(column);
    }
    return matching;
}

void DSRawDataViewController::toggleEditingTable(QAbstractButton *sender)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    // A stacked table can't be unlocked here: its sheet is shown if one is installed, and the
    // button, which checked itself on the click, is set back.
    if (table->is_stacked()) {
        if (const auto &sheet = DSServices::shared().stackedTableSheet)
            sheet(this, table);
        if (sender)
            sender->setChecked(false);
    } else {
        // The lock follows the button's new state; called without a button, it flips the present
        // state.
        ds_table_state::setEdit_data_unlocked(table, sender ? sender->isChecked() : !ds_table_state::edit_data_unlocked(table));
    }
    refreshView(sender);
}

void DSRawDataViewController::toggleShowCategoryLabels(QAbstractButton *sender)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    // Without a sender the labels are turned off, not toggled.
    table->setShow_category_labels(sender && sender->isChecked());
    refreshView(nullptr);
}

void DSRawDataViewController::toggleTreatAsCategoriesForSelectedColumns(QObject *)
{
    // Acts on the chosen columns, or the clicked cell's column, and not on the column last clicked
    // for a menu.
    if (DSStatDocument *document = this->document())
        document->toggleTreatAsCategoriesForColumns(selectedColumns());
}

void DSRawDataViewController::showHideFormattingOptions(QObject *sender)
{
    if (DSStatDocument *document = this->document())
        document->showHideFormattingOptions(sender);
}

void DSRawDataViewController::addRow(QObject *)
{
    DSStatDocument *document = this->document();
    DSTable *table = document ? document->session().activeTable() : nullptr;
    if (!table)
        return;
    document->hideFiltersPane();
    // The new record shows last: the sort goes back to record order.
    table->setSort_by_column(nullptr);
    table->setSort_ascending(true);
    DSError error;
    // On failure the error is shown and nothing is refreshed, but the sort has by then already
    // gone back to record order.
    if (!table->addRows(1, &error)) {
        document->presentError(error);
        return;
    }
    document->refreshView(nullptr);
    refreshView(nullptr);
    // Looked up after the refreshes, when the new record can have a row. Records count from 0, so
    // in a table that now holds five the new one is record 4. A negative row means it is not
    // shown, and the selection is left as it is.
    const int64_t row = index_.rowForRecord(table->numberOfRecords() - 1);
    if (row >= 0 && records_table_) {
        const QModelIndex index = delegate_->model()->index(int(row), 0);
        records_table_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        records_table_->scrollTo(index);
    }
}

void DSRawDataViewController::dropSelectedRows(QObject *)
{
    DSStatDocument *document = this->document();
    DSTable *table = document ? document->session().activeTable() : nullptr;
    if (!table || !delegate_)
        return;
    delegate_->numberOfRowsInTableView();
    // The rows are turned into records while the index still matches the view. The set holds them
    // in ascending order without duplicates, and an empty selection ends the matter here.
    const std::set<int64_t> records = selectedRecords();
    if (records.empty())
        return;
    DSError error;
    if (!table->dropRows(std::vector<int64_t>(records.begin(), records.end()), &error)) {
        document->presentError(error);
        return;
    }
    // Cleared before the refreshes, because refreshView restores a selection by number, and after
    // the drop the old numbers may belong to other records.
    if (records_table_ && records_table_->selectionModel())
        records_table_->selectionModel()->clearSelection();
    document->refreshFilters(nullptr);
    document->updateFilterSelections();
    document->refreshView(nullptr);
    refreshView(nullptr);
}

void DSRawDataViewController::addColumn(QObject *)
{
    DSStatDocument *doc = document();
    QWidget *window = doc ? doc->document_window() : nullptr;
    // A locked table takes no new data column: its cells can't be filled in.
    if (!window || !doc->session().activeTable() || !ds_table_state::edit_data_unlocked(doc->session().activeTable())) {
        DSStatDocumentTableDelegate::beep();
        return;
    }
    // The sheet is made on first use and kept for later ones. It is given the document only then,
    // and the controller is its parent.
    if (!create_column_sheet_) {
        auto *sheet = new DSCreateDataColumnSheetDelegate(this);
        sheet->setDocument(doc);
        sheet->raw_data_controller = this;
        create_column_sheet_ = sheet;
    }
    create_column_sheet_->showSheet(window);
}

// ---- Record index

int64_t DSRawDataViewController::rebuildRecordIndex()
{
    DSStatDocument *document = this->document();
    DSTable *table = document ? document->session().activeTable() : nullptr;
    if (!table) {
        // Without a table the index counts no rows, so the view comes out empty.
        index_.rows = 0;
        return 0;
    }
    // The session lends its mask, and the pointer is kept without a copy, so it is good only as
    // long as the session leaves that memory in place. Pointer and length are stored together and
    // must be replaced together.
    const uint8_t *mask = nullptr;
    const uint64_t length = document->session().mask(&mask);
    temp_include_mask_ = mask;
    temp_include_mask_len_ = length;
    return index_.rebuild(table->numberOfRecords(), mask, length, table->sort_by_column(), table->sort_ascending());
}

int64_t DSRawDataViewController::convertRowToIndex(int64_t row) const
{
    // A negative result means that the row has no record; callers here check for it before using
    // the number.
    return index_.recordForRow(row);
}

// Counts selected rows as they are, whereas selectedRecords leaves out rows that have no record.
int64_t DSRawDataViewController::numberOfSelectedRecords() const
{
    if (!records_table_ || !records_table_->selectionModel())
        return 0;
    return records_table_->selectionModel()->selectedRows().size();
}

std::set<int64_t> DSRawDataViewController::selectedRecords() const
{
    std::set<int64_t> records;
    if (!records_table_ || !records_table_->selectionModel())
        return records;
    for (const QModelIndex &index : records_table_->selectionModel()->selectedRows()) {
        const int64_t record = convertRowToIndex(index.row());
        if (record >= 0)
            records.insert(record);
    }
    return records;
}

void DSRawDataViewController::selectRecords(const std::set<int64_t> &records)
{
    // While columns are chosen no rows are selected, because the selectionChanged handler would
    // drop that choice during an ordinary refresh.
    if (!records_table_ || !records_table_->selectionModel() || !selected_table_columns_.isEmpty())
        return;
    if (delegate_->model()->rowCount() == 0)
        return;
    QItemSelection selection;
    for (int64_t record : records) {
        // A record that the mask now leaves out has no row and falls out of the selection.
        const int64_t row = index_.rowForRecord(record);
        if (row < 0)
            continue;
        const QModelIndex index = delegate_->model()->index(int(row), 0);
        selection.select(index, index);
    }
    // The earlier value is put back instead of false, so a call made in the middle of a rebuild
    // does not end the flag too soon.
    const bool rebuilding = delegate_->is_rebuilding();
    delegate_->setIs_rebuilding(true);
    // One call replaces the old selection and widens each first cell to its full row. An empty set
    // of records therefore clears the selection.
    records_table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    delegate_->setIs_rebuilding(rebuilding);
}

// Sets one bit per selected record, lowest bit first: record 13 goes to byte 1, bit 5, adding 32.
// Length is in bytes, and records beyond it are skipped. Bits are only added, so the caller must
// pass a mask already cleared, or one it wants to extend. Before the index is built the mask stays
// untouched.
void DSRawDataViewController::populateSelectionMask(uint8_t *mask, uint64_t length) const
{
    if (!index_.built || !mask)
        return;
    for (int64_t record : selectedRecords())
        if (uint64_t(record >> 3) < length)
            mask[record >> 3] |= uint8_t(1u << (record & 7));
}
