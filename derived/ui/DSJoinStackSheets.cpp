/*
 * Builds and drives two sheets: one that joins columns of one table into another on equality
 * conditions, and one that stacks the records of several tables. The nib functions create the
 * dialogs and wire their buttons to the delegates, which the install function registers under
 * their class names. A caller sets a delegate's public fields and then calls showSheet;
 * willShowSheet fills the dialog from them, willSaveSheet writes to the document, didSaveSheet
 * refreshes the views and didEndSheet clears the fields. didSaveSheet still needs what didEndSheet
 * clears, so the save has to come first. The join sheet creates or changes columns at saving,
 * while the stack sheet edits its stacked table as the user clicks.
 */
#include "DSJoinStackSheets.h"

#include "DSColumnMenuDelegate.h"

#include "DSNibRegistry.h"
#include "DSPredicateEditor.h"
#include "DSRawDataViewController.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnJoin.h"
#include "DSComparisonPredicate.h"
#include "DSDataRoot.h"
#include "DSIndicatorColumn.h"
#include "DSStackedTable.h"
#include "DSTable.h"
#include "DSTableMenuDelegate.h"
#include "store/DSManagedObjectContext.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

bool JoinedColumnSheet_nib(QObject *owner, QObjectList &top)
{
    // A nib function serves one delegate class; with another owner it returns false before
    // anything has been created, so nothing is left to clean up.
    auto *c = qobject_cast<DSJoinedColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("JoinedColumnSheet"));
    sheet->setWindowTitle(QStringLiteral("Join Columns"));
    sheet->setMinimumWidth(560);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(QStringLiteral("Each record takes the values of the first record where all of:")));
    c->predicate_editor = new DSPredicateEditor;
    c->predicate_editor->setObjectName(QStringLiteral("predicate_editor"));
    layout->addWidget(c->predicate_editor, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Join"));
    // Ok and Cancel go to the delegate and not to the dialog's own accept and reject, so the
    // sheet's steps for saving and closing run. The delegate is also the connection's context
    // object, which drops the connection when the delegate is destroyed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, c, [c] { c->saveSheet(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, c, [c] { c->closeSheet(); });
    layout->addWidget(buttons);
    c->setSheet(sheet);
    top << sheet;
    return true;
}

bool StackedTableSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSStackedTableSheetDelegate *>(owner);
    if (!c)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("StackedTableSheet"));
    sheet->setWindowTitle(QStringLiteral("Stacked Table"));
    sheet->setMinimumSize(600, 320);
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(QStringLiteral("Stack the records of the checked tables; each column takes the "
                                                "chosen column of each table:")));
    c->tables_table = new QTableWidget(sheet);
    c->tables_table->setObjectName(QStringLiteral("tables_table"));
    c->tables_table->verticalHeader()->hide();
    c->tables_table->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(c->tables_table, 1);
    auto *row = new QHBoxLayout;
    c->select_all_button = new QPushButton(QStringLiteral("Select All"));
    c->deselect_all_button = new QPushButton(QStringLiteral("Deselect All"));
    row->addWidget(c->select_all_button);
    row->addWidget(c->deselect_all_button);
    row->addStretch(1);
    layout->addLayout(row);
    QObject::connect(c->select_all_button, &QPushButton::clicked, c, [c] { c->selectAll(); });
    QObject::connect(c->deselect_all_button, &QPushButton::clicked, c, [c] { c->deselectAll(); });
    // itemChanged fires for an edit to whichever item of the table, so the column is tested first.
    // It also fires when code sets a check state, which is why rebuildColumnsTable and reloadRows
    // block the table's signals; otherwise filling the rows would come back here as clicks.
    QObject::connect(c->tables_table, &QTableWidget::itemChanged, c, [c](QTableWidgetItem *item) {
        if (item->column() == DSStackedTableSheetDelegate::kEnabledColumn)
            c->setTableEnabled(item->row(), item->checkState() == Qt::Checked);
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Done"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, c, [c] { c->saveSheet(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, c, [c] { c->closeSheet(); });
    layout->addWidget(buttons);
    c->setSheet(sheet);
    top << sheet;
    return true;
}

// The join names of a table's columns that can take part in a condition.
std::vector<std::string> joinNames(DSTable *table, const std::vector<DSColumn *> &left_out)
{
    // Names come out in the table's sorted column order, which matters because willShowSheet
    // builds its default condition from the first name of each side. A null table gives an empty
    // list.
    std::vector<std::string> out;
    for (DSColumn *column : table ? table->sortedColumns() : std::vector<DSColumn *>()) {
        if (dynamic_cast<DSIndicatorColumn *>(column))
            continue;
        // Used when an existing joined column is edited: its own name must not be offered as the
        // local side of the condition that defines it.
        if (std::find(left_out.begin(), left_out.end(), column) != left_out.end())
            continue;
        out.push_back(column->joinName());
    }
    return out;
}

DSPredicateRef equality(const std::string &left, const std::string &right)
{
    // Both sides are constant expressions holding join names, the same names that willShowSheet
    // puts into the row templates as left side and values, so the default condition corresponds to
    // a row the editor offers.
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(left)),
        DSExpression::expressionForConstantValue(DSPredicateValue(right)), DSComparisonPredicate::Modifier::Direct,
        DSComparisonPredicate::OperatorType::EqualTo);
}

DSJoinedColumnSheetDelegate *joinSheet(DSStatDocument *document)
{
    // Null without a document or when the registered delegate is of another class. Both functions
    // that open the sheet test for this before they touch its fields.
    return document ? qobject_cast<DSJoinedColumnSheetDelegate *>(
                          document->sheetDelegate(QStringLiteral("joined_column_sheet_delegate")))
                    : nullptr;
}

} // namespace

// ---- Join To Table submenu

void DSColumnJoinToTableMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // The submenu is filled anew at each update, so tables added, renamed or removed since the
    // last time are reflected. Without the clear, the items would pile up.
    menu->clear();
    DSStatDocument *doc = document();
    DSDataRoot *root = doc ? doc->data_root() : nullptr;
    DSTable *active = doc ? doc->session().activeTable() : nullptr;
    for (DSTable *table : root ? root->sortedTables() : std::vector<DSTable *>()) {
        // The active table is left out because it is the foreign side of the join, and
        // ds_show_join_sheet refuses a table joined to itself.
        if (table == active)
            continue;
        QAction *item = menu->addAction(QString::fromStdString(table->name()) + QStringLiteral("..."));
        item->setObjectName(QStringLiteral("createJoinedColumn:"));
        // The tag carries the table's index and createJoinedColumn turns it back into a table with
        // tableAtIndex. No table pointer is kept in the item.
        ds_set_menu_item_tag(item, table->index());
        QObject::connect(item, &QAction::triggered, this, [this, item] { createJoinedColumn(item); });
    }
}

void DSColumnJoinToTableMenuDelegate::createJoinedColumn(QAction *sender)
{
    DSStatDocument *doc = document();
    DSDataRoot *root = doc ? doc->data_root() : nullptr;
    if (!root)
        return;
    const QList<DSColumn *> list = doc->clickedOrSelectedColumns();
    // The direction is easy to mix up: the table picked in the menu is the local one, which
    // receives the new columns, and the active table, whose columns were clicked or selected, is
    // the foreign one. With Visits active and Patients picked, the Visits columns are joined into
    // Patients.
    ds_show_join_sheet(doc, root->tableAtIndex(ds_menu_item_tag(sender)), doc->session().activeTable(),
                       {list.begin(), list.end()});
}

void ds_add_join_menu(QMenu *menu, QWidget *window)
{
    auto *sub = new QMenu(QStringLiteral("Join To Table"), menu);
    sub->setObjectName(QStringLiteral("join_to_table_menu"));
    // The delegate is a child of the submenu it fills, so it lives as long as the menu and needs
    // no other owner.
    auto *delegate = new DSColumnJoinToTableMenuDelegate(sub);
    delegate->setWindow(window);
    delegate->attachToMenu(sub);
    QAction *entry = menu->addMenu(sub);
    entry->setObjectName(QStringLiteral("join_to_table_menu"));
}

// ---- Join sheet

bool ds_show_join_sheet(DSStatDocument *document, DSTable *local, DSTable *foreign,
                        const std::vector<DSColumn *> &columns)
{
    DSJoinedColumnSheetDelegate *sheet = joinSheet(document);
    // Everything is checked before the delegate is changed, so a refused call leaves its fields as
    // they were. An empty column list is refused too, since there would be nothing to join.
    if (!sheet || !local || !foreign || local == foreign || columns.empty())
        return false;
    // The fields have to be set before showSheet, because willShowSheet builds the condition rows
    // from them.
    sheet->columns = columns;
    sheet->columns_are_new = true;
    sheet->local_table = local;
    sheet->foreign_table = foreign;
    sheet->showSheet(document->document_window());
    return true;
}

bool ds_show_join_sheet_for_column(DSStatDocument *document, DSColumn *joined)
{
    DSJoinedColumnSheetDelegate *sheet = joinSheet(document);
    // The input of a joined column is the foreign column it takes its values from. So the two
    // tables need no arguments here: the joined column's table is the local one and its input's
    // table the foreign one.
    DSColumn *input = joined ? joined->input() : nullptr;
    if (!sheet || !input || !joined->table() || !input->table())
        return false;
    sheet->columns = {joined};
    sheet->columns_are_new = false;
    sheet->local_table = joined->table();
    sheet->foreign_table = input->table();
    sheet->showSheet(document->document_window());
    return true;
}

void DSJoinedColumnSheetDelegate::willShowSheet()
{
    // Forgets the result of an earlier showing, so that didSaveSheet acts just on what this
    // showing's willSaveSheet records.
    made_.clear();
    made_in_ = nullptr;
    const std::vector<std::string> left =
        joinNames(local_table, columns_are_new ? std::vector<DSColumn *>() : columns);
    const std::vector<std::string> right = joinNames(foreign_table, {});
    // The old condition is taken out before the row templates change, and the new one is set after
    // them, so that the editor does not hold a condition built for other tables while its
    // templates are replaced.
    predicate_editor->setObjectValue(nullptr);
    std::vector<DSPredicateEditorRowTemplate> templates;
    // With no usable column on either side there are no templates and no default condition. With
    // local columns a, b and foreign columns x, y there are two templates, a and b, each offering
    // the values x and y, and a new join starts with a equal to x.
    if (!left.empty() && !right.empty()) {
        // One template per local column; the foreign columns are its values.
        std::vector<DSPredicateValue> values;
        for (const std::string &name : right)
            values.emplace_back(name);
        for (const std::string &name : left) {
            DSPredicateEditorRowTemplate t;
            t.left = name;
            t.operators = {DSComparisonPredicate::OperatorType::EqualTo};
            t.values = values;
            templates.push_back(std::move(t));
        }
    }
    predicate_editor->setRowTemplates(std::move(templates));
    if (columns_are_new) {
        if (!left.empty() && !right.empty())
            predicate_editor->setObjectValue(equality(left.front(), right.front()));
    } else if (!columns.empty()) {
        // An existing joined column shows its stored condition. The editor can show one condition,
        // so the first column's is taken; ds_show_join_sheet_for_column passes a single column.
        predicate_editor->setObjectValue(DSColumnJoin::joinPredicate(columns.front()));
    }
}

bool DSJoinedColumnSheetDelegate::willSaveSheet()
{
    DSStatDocument *doc = document();
    if (!doc || !local_table)
        return true;
    const DSPredicateRef predicate = predicate_editor->objectValue();
    if (columns_are_new) {
        DSManagedObjectContext *context = doc->session().context();
        std::vector<DSColumn *> made;
        for (DSColumn *column : columns) {
            const std::string entity = column->joinedColumnEntityName();
            // An empty entity name means that the column has no joined counterpart. It is skipped
            // and the remaining columns are still joined.
            if (entity.empty())
                continue;
            auto *joined = context->insertNewObject<DSColumn>(entity);
            if (!joined)
                continue;
            // The new column starts with the attributes of the foreign column and is then linked
            // to it as its input. The link is set after decoding, so the decoded attributes cannot
            // replace it.
            joined->decodeAttributes(column->encodedManagedObject());
            joined->setInput(column);
            made.push_back(joined);
        }
        // If no column could be made, the local table is not activated and made_ stays empty,
        // which turns didSaveSheet into a mere reset.
        if (!made.empty()) {
            local_table->insertNewColumns(made, 0);
            for (DSColumn *joined : made)
                DSColumnJoin::setJoinPredicate(joined, predicate);
            doc->activateTable(local_table);
            ds_table_state::setShowSummary(local_table, true);
            made_ = made;
            made_in_ = local_table;
        }
    } else {
        for (DSColumn *column : columns) {
            DSColumnJoin::setJoinPredicate(column, predicate);
            // A changed condition matches other records, so values already computed for the
            // column, and for what is derived from it, must not be used again.
            ds_recursive_purge(column);
        }
        // made_in_ tells didSaveSheet which case it has: null stands for existing columns, a table
        // for newly inserted ones.
        made_in_ = nullptr;
        made_ = columns;
    }
    doc->session().processPendingChanges();
    return true;
}

void DSJoinedColumnSheetDelegate::didSaveSheet()
{
    DSStatDocument *doc = document();
    if (doc && !made_.empty()) {
        const QList<DSColumn *> list(made_.begin(), made_.end());
        // New columns are selected as new ones. Existing columns also have their statistics
        // purged, since figures computed under the former condition would otherwise remain on
        // display.
        if (made_in_) {
            doc->selectNewColumns(list);
        } else {
            doc->session().selectExistingColumns(made_);
            doc->purgeStatsAndRefreshModuleViewForColumns(made_);
        }
        doc->refreshView(nullptr);
    }
    made_.clear();
    made_in_ = nullptr;
}

void DSJoinedColumnSheetDelegate::didEndSheet()
{
    // Resets what the opening functions set, so the delegate, which is looked up again for the
    // next showing, does not keep pointers to tables and columns that may be deleted meanwhile.
    local_table = nullptr;
    foreign_table = nullptr;
    columns_are_new = false;
    columns.clear();
    DSStatDocumentSheetDelegate::didEndSheet();
}

// ---- Stacked-table sheet

std::vector<DSTable *> DSStackedTableSheetDelegate::rowTables() const
{
    std::vector<DSTable *> out;
    DSStatDocument *doc = document();
    DSDataRoot *root = doc ? doc->data_root() : nullptr;
    for (DSTable *table : root ? root->sortedTables() : std::vector<DSTable *>())
        if (!table->is_stacked())
            out.push_back(table);
    return out;
}

DSTable *DSStackedTableSheetDelegate::inputTableAtIndex(int row) const
{
    const std::vector<DSTable *> tables = rowTables();
    return row >= 0 && size_t(row) < tables.size() ? tables[size_t(row)] : nullptr;
}

DSColumn *DSStackedTableSheetDelegate::longColumnForIdentifier(const QString &identifier) const
{
    if (!stacked_table || !identifier.startsWith(QLatin1String("column")))
        return nullptr;
    bool ok = false;
    // The digits start after the six letters of "column", so "column12" gives index 12. Text that
    // is not a number clears ok and gives null.
    const qlonglong index = identifier.mid(6).toLongLong(&ok);
    return ok ? stacked_table->columnAtIndex(index) : nullptr;
}

std::vector<DSColumn *> DSStackedTableSheetDelegate::shownColumns() const
{
    std::vector<DSColumn *> out;
    for (DSColumn *column : stacked_table ? stacked_table->sortedColumns() : std::vector<DSColumn *>())
        if (!dynamic_cast<DSNumericSourceIndexColumn *>(column) && !dynamic_cast<DSTextSourceNameColumn *>(column))
            out.push_back(column);
    return out;
}

void DSStackedTableSheetDelegate::willShowSheet()
{
    saved_new_ = false;
    DSStatDocument *doc = document();
    DSTable *active = doc ? doc->session().activeTable() : nullptr;
    // The Table menu's edit item opens the sheet on the active stacked table.
    if (!stacked_table && active && active->is_stacked())
        stacked_table = dynamic_cast<DSStackedTable *>(active);
    if (stacked_table) {
        table_is_new = false;
    } else if (doc && active) {
        DSManagedObjectContext *context = doc->session().context();
        auto *stacked = context->insertNewObject<DSStackedTable>("DSStackedTable");
        stacked->setDefaultValues();
        for (DSColumn *column : active->sortedColumns()) {
            const std::string entity = column->stackedColumnEntityName();
            if (entity.empty())
                continue;
            auto *made = context->insertNewObject<DSColumn>(entity);
            if (!made)
                continue;
            made->decodeAttributes(column->encodedManagedObject());
            // Each stacked column starts with the attributes and the name of the active table's
            // column and has that column as its first input. Columns without a stacked entity are
            // passed over.
            made->addInputColumn(column);
            made->setObjectForKey("table", stacked);
        }
        // The columns were attached through their table key and not through insertNewColumns, so
        // the table's column array is dropped before sortedColumns is asked for again by
        // addInputTable and the rebuild.
        stacked->tearDownColumnArray();
        stacked->makeDependencies();
        stacked_table = stacked;
        // stacked_table has to be assigned before this call, since addInputTable returns at once
        // without it.
        addInputTable(active);
        table_is_new = true;
        doc->session().processPendingChanges();
    }
    rebuildColumnsTable();
}

void DSStackedTableSheetDelegate::rebuildColumnsTable()
{
    if (!tables_table)
        return;
    const std::vector<DSColumn *> shown = shownColumns();
    // Blocks itemChanged while headers and rows are filled. Otherwise a check state set by code
    // would reach setTableEnabled, which queues another rebuild. reloadRows has a blocker of its
    // own; nesting is harmless because a QSignalBlocker restores the state it found.
    const QSignalBlocker blocker(tables_table);
    tables_table->setColumnCount(kFirstStackedColumn + int(shown.size()));
    auto header = [this](int at, const QString &title, const QString &identifier) {
        auto *item = new QTableWidgetItem(title);
        item->setData(Qt::UserRole, identifier);
        tables_table->setHorizontalHeaderItem(at, item);
    };
    header(kEnabledColumn, QString(), QStringLiteral("enabled"));
    header(kNameColumn, QStringLiteral("Table"), QStringLiteral("name"));
    // A stacked column's place in the view and its index can differ, since the source columns are
    // not shown. If those have indexes 0 and 1, the first shown column stands at view column 2
    // with the identifier "column2" and the next at 3 with "column3". Handlers go by the
    // identifier and not by the place.
    for (size_t i = 0; i < shown.size(); ++i)
        header(kFirstStackedColumn + int(i), QString::fromStdString(shown[i]->name()),
               QStringLiteral("column%1").arg(shown[i]->index()));
    reloadRows();
}

void DSStackedTableSheetDelegate::reloadRows()
{
    const std::vector<DSTable *> tables = rowTables();
    const QSignalBlocker blocker(tables_table);
    tables_table->setRowCount(int(tables.size()));
    for (int row = 0; row < int(tables.size()); ++row) {
        DSTable *table = tables[size_t(row)];
        // The check item is kept between reloads and only its state changes, while the name item
        // is replaced each time, so a renamed table shows its present name.
        QTableWidgetItem *check = tables_table->item(row, kEnabledColumn);
        if (!check) {
            check = new QTableWidgetItem;
            check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            tables_table->setItem(row, kEnabledColumn, check);
        }
        const bool input = stacked_table && stacked_table->containsInputTable(table);
        check->setCheckState(input ? Qt::Checked : Qt::Unchecked);
        auto *name = new QTableWidgetItem(QString::fromStdString(table->name()));
        name->setFlags(Qt::ItemIsEnabled);
        tables_table->setItem(row, kNameColumn, name);
        for (int at = kFirstStackedColumn; at < tables_table->columnCount(); ++at) {
            const QString identifier = tables_table->horizontalHeaderItem(at)->data(Qt::UserRole).toString();
            DSColumn *long_column = longColumnForIdentifier(identifier);
            if (!long_column || !input) {
                // A table that is not an input has nothing to choose. Removing the widget also
                // clears the pop-up left from when the table was checked.
                tables_table->removeCellWidget(row, at);
                continue;
            }
            // The pop-up: a blank first item, then the table's columns,
            // those the stacked column cannot take disabled.
            auto *pop_up = new QComboBox;
            pop_up->setObjectName(identifier);
            // The tag -1 stands for no input. Column indexes serve as the other tags, so the
            // handler reads a negative tag as null and a tag of 0 or more through columnAtIndex.
            pop_up->addItem(QString(), qlonglong(-1));
            auto *model = qobject_cast<QStandardItemModel *>(pop_up->model());
            DSColumn *current = long_column->inputColumnForTable(table);
            int chosen = 0;
            for (DSColumn *column : table->sortedColumns()) {
                pop_up->addItem(QString::fromStdString(column->name()), qlonglong(column->index()));
                if (model && !long_column->canStackColumn(column))
                    model->item(pop_up->count() - 1)->setEnabled(false);
                if (column == current)
                    chosen = pop_up->count() - 1;
            }
            // The choice is set before the signal is connected, so filling the pop-up does not
            // count as a change by the user.
            pop_up->setCurrentIndex(chosen);
            QObject::connect(pop_up, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                             [this, pop_up, table, identifier](int) {
                                 // The stacked column is looked up again by identifier when the
                                 // user picks, so the handler holds no pointer to it. A column
                                 // that is gone gives null and the pick is ignored.
                                 DSColumn *long_column = longColumnForIdentifier(identifier);
                                 const qlonglong tag = pop_up->currentData().toLongLong();
                                 if (!long_column)
                                     return;
                                 setInputColumn(tag >= 0 ? table->columnAtIndex(tag) : nullptr, table, long_column);
                                 // Rebuilt after the pop-up's own signal is done.
                                 QMetaObject::invokeMethod(this, [this] { rebuildColumnsTable(); },
                                                           Qt::QueuedConnection);
                             });
            // The table takes ownership of the pop-up and disposes of the one it replaces. That is
            // why the handler queues its rebuild: done directly, it would replace the pop-up whose
            // signal is still running.
            tables_table->setCellWidget(row, at, pop_up);
        }
    }
    tables_table->resizeColumnsToContents();
}

void DSStackedTableSheetDelegate::addInputTable(DSTable *table)
{
    if (!stacked_table || !table || stacked_table->containsInputTable(table))
        return;
    stacked_table->addInputTable(table);
    // Matches the table's columns to the stacked columns by exact name. Unnamed columns take no
    // part, and if two columns of the table share a name, the later one in sorted order is used. A
    // stacked column without a stackable match gets no input from this table, and its pop-up stays
    // blank.
    std::map<std::string, DSColumn *> by_name;
    for (DSColumn *column : table->sortedColumns())
        if (!column->name().empty())
            by_name[column->name()] = column;
    for (DSColumn *long_column : stacked_table->sortedColumns()) {
        if (long_column->name().empty())
            continue;
        auto found = by_name.find(long_column->name());
        if (found != by_name.end() && long_column->canStackColumn(found->second))
            long_column->addInputColumn(found->second);
    }
}

void DSStackedTableSheetDelegate::setTableEnabled(int row, bool enabled)
{
    DSTable *table = inputTableAtIndex(row);
    if (!table || !stacked_table)
        return;
    if (enabled)
        addInputTable(table);
    else
        stacked_table->removeInputTable(table);
    if (DSStatDocument *doc = document())
        doc->session().processPendingChanges();
    // Not inside the check box's own signal.
    QMetaObject::invokeMethod(this, [this] { rebuildColumnsTable(); }, Qt::QueuedConnection);
}

void DSStackedTableSheetDelegate::selectAll()
{
    DSStatDocument *doc = document();
    for (DSTable *table : rowTables()) {
        if (stacked_table && stacked_table->containsInputTable(table))
            continue;
        addInputTable(table);
        // Changes are processed after each table and not once at the end, so the next pass of
        // containsInputTable and addInputTable works on settled state.
        if (doc)
            doc->session().processPendingChanges();
    }
    rebuildColumnsTable();
}

void DSStackedTableSheetDelegate::deselectAll()
{
    DSStatDocument *doc = document();
    // The loop runs over a vector of its own, so removing inputs from the stacked table does not
    // disturb it.
    for (DSTable *table : stacked_table ? stacked_table->sortedInputTables() : std::vector<DSTable *>()) {
        stacked_table->removeInputTable(table);
        if (doc)
            doc->session().processPendingChanges();
    }
    rebuildColumnsTable();
}

void DSStackedTableSheetDelegate::setInputColumn(DSColumn *input, DSTable *table, DSColumn *long_column)
{
    if (!stacked_table || !table || !long_column)
        return;
    // A stacked column takes at most one input from a table, so the present one goes first. With a
    // null input the method stops at this removal, which is how the blank item of the pop-up
    // works.
    if (DSColumn *current = long_column->inputColumnForTable(table))
        long_column->removeInputColumn(current);
    if (input && long_column->canStackColumn(input)) {
        long_column->addInputColumn(input);
        // The other inputs without one take a column of the same name.
        for (DSTable *other : stacked_table->sortedInputTables()) {
            // Tables that already have an input keep it. If "Age" is picked for table A, a checked
            // table B without an input takes its own "Age" when that can be stacked, while table
            // C, already set to "Years", stays as it is.
            if (other == table || long_column->inputColumnForTable(other))
                continue;
            for (DSColumn *column : other->sortedColumns())
                if (column->name() == input->name() && long_column->canStackColumn(column)) {
                    long_column->addInputColumn(column);
                    break;
                }
        }
    }
    // The inputs have changed, so values computed from the former ones are dropped, also for
    // columns that depend on this one.
    ds_recursive_purge(long_column);
    if (DSStatDocument *doc = document())
        doc->session().processPendingChanges();
}

bool DSStackedTableSheetDelegate::willSaveSheet()
{
    DSStatDocument *doc = document();
    DSDataRoot *root = doc ? doc->data_root() : nullptr;
    saved_new_ = false;
    if (!stacked_table || !root)
        return true;
    if (table_is_new) {
        DSManagedObjectContext *context = doc->session().context();
        auto *source_name = context->insertNewObject<DSColumn>("DSTextSourceNameColumn");
        auto *source_index = context->insertNewObject<DSColumn>("DSNumericSourceIndexColumn");
        // The two source columns are added together or not at all, and just for a new table; an
        // existing stacked table keeps the columns it has.
        if (source_name && source_index) {
            source_name->setDefaultValues();
            source_index->setDefaultValues();
            stacked_table->insertNewColumns({source_name, source_index}, 0);
        }
        // The count is taken before this method attaches the stacked table to the data root on the
        // lines below.
        const int64_t n = int64_t(root->sortedTables().size());
        stacked_table->setName("New Stacked Table");
        stacked_table->setObjectForKey("data_root", root);
        ds_document_tables::activateNewTable(doc, stacked_table, n);
        ds_table_state::setShowRecords(stacked_table, true);
        doc->session().processPendingChanges();
        doc->willRefreshViewForNewTable(stacked_table);
        // Remembered for didSaveSheet, which pairs willRefreshViewForNewTable with
        // didRefreshViewForNewTable around the refresh.
        saved_new_ = true;
    } else {
        // The sheet may have changed the inputs of several columns, so values and statistics of
        // the whole table are dropped, and not just those of the columns last touched.
        for (DSColumn *column : stacked_table->sortedColumns())
            ds_recursive_purge(column);
        doc->purgeStatsAndRefreshModuleViewForColumns(stacked_table->sortedColumns());
    }
    return true;
}

void DSStackedTableSheetDelegate::didSaveSheet()
{
    DSStatDocument *doc = document();
    if (doc && saved_new_ && stacked_table) {
        doc->refreshView(nullptr);
        doc->didRefreshViewForNewTable(stacked_table);
    } else if (doc) {
        doc->refreshView(nullptr);
    }
    saved_new_ = false;
}

void DSStackedTableSheetDelegate::didEndSheet()
{
    // Must be cleared, since willShowSheet prefers a stacked_table that is already set; a leftover
    // one would be opened in place of the active table.
    stacked_table = nullptr;
    table_is_new = false;
    DSStatDocumentSheetDelegate::didEndSheet();
}

void ds_install_join_stack_sheets()
{
    ds_register_nib(QStringLiteral("StackedTableSheet"), StackedTableSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSStackedTableSheetDelegate"),
                                       [] { return new DSStackedTableSheetDelegate; });
    ds_register_nib(QStringLiteral("JoinedColumnSheet"), JoinedColumnSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSJoinedColumnSheetDelegate"),
                                       [] { return new DSJoinedColumnSheetDelegate; });
    // Raw Data's padlock on a stacked table edits it in the sheet.
    DSServices::shared().stackedTableSheet = [](DSRawDataViewController *controller, DSTable *table) {
        DSStatDocument *doc = controller ? controller->document() : nullptr;
        auto *sheet = doc ? qobject_cast<DSStackedTableSheetDelegate *>(
                                doc->sheetDelegate(QStringLiteral("stacked_table_sheet_delegate")))
                          : nullptr;
        auto *stacked = dynamic_cast<DSStackedTable *>(table);
        if (!sheet || !stacked)
            return;
        // Set before showSheet, so that the sheet edits the table of the padlock even when another
        // table is active.
        sheet->stacked_table = stacked;
        sheet->showSheet(doc->document_window());
    };
}
