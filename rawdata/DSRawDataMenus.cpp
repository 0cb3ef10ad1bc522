/*
 * Builds the menus of the Raw Data module and carries out their commands on the active table or on
 * the clicked or selected columns. A registered builder makes the menu tree once and ties each
 * menu to a delegate, which then retitles, enables or refills the items when an update is asked
 * for. Delegates look the document, table and columns up again at each update and each command, so
 * they keep no pointer to a table or column between the two. Commands change the model first and
 * refresh the view last, mostly inside one named undo step. The last part copies the rows the
 * session's mask keeps into a new table of plain data columns.
 */
#include "DSRawDataMenus.h"

#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"

#include "DSMissingValuesSheetDelegate.h"
#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSUndoManager.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSDataRoot.h"
#include "DSPredicate.h"
#include "DSDataTable.h"
#include "DSIndicatorColumn.h"
#include "DSModelError.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "store/DSManagedObjectContext.h"
#include "ds_column_index.h"
#include "DSTableMenuDelegate.h"
#include "DSTimeDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSNumericDataColumn.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

#include <QItemSelectionModel>
#include <QMenu>

#include <cmath>

namespace {

// Null both when the delegate has no document and when the document has no active table, so one
// test of the result covers both. Past that test the delegate's document is known to exist.
DSTable *activeTable(const DSStatDocumentMenuDelegate *delegate)
{
    DSStatDocument *document = delegate->document();
    return document ? document->session().activeTable() : nullptr;
}

// Answers an empty list without a document, which the menus treat the same as having no column
// chosen.
QList<DSColumn *> clickedOrSelected(const DSStatDocumentMenuDelegate *delegate)
{
    DSStatDocument *document = delegate->document();
    return document ? document->clickedOrSelectedColumns() : QList<DSColumn *>();
}

// A table column that is no longer its table's weights.
void dropWeightsRole(DSColumn *column)
{
    DSTable *table = column->table();
    // Only the table's current weights column is dropped. When another column holds the role, the
    // table keeps using it.
    if (table && table->frequency_weights_column() == column) {
        table->setApply_frequency_weights(false);
        table->setFrequency_weights_column(nullptr);
    }
}

// n is how many of count columns have the property. With count 3, n 0 gives unchecked, 3 gives
// checked and 1 or 2 gives partially checked. Zero is tested first, so 0 of 0 is unchecked rather
// than checked.
Qt::CheckState stateForCount(int64_t n, int64_t count)
{
    return n == 0 ? Qt::Unchecked : n == count ? Qt::Checked : Qt::PartiallyChecked;
}

// QAction has no mixed state: a mixed item shows unchecked with a dash.
void setItemState(QAction *item, Qt::CheckState state)
{
    item->setCheckable(true);
    item->setChecked(state == Qt::Checked);
    // The dash goes in front of whatever text the item has, so an item must come here only once,
    // while it is new. The Treat As menu clears and remakes its items at each update, which keeps
    // dashes from piling up.
    if (state == Qt::PartiallyChecked)
        item->setText(QStringLiteral("\u2013 ") + item->text());
}

// Answers false, with nothing created, unless the owner is a nib owner whose module is the Raw
// Data module. On success both menus are set on the module and also handed back as top-level
// objects.
bool RawDataMenus_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *nib_owner = qobject_cast<DSModuleNibOwner *>(owner);
    auto *module = nib_owner ? dynamic_cast<DSRawDataModule *>(nib_owner->module()) : nullptr;
    if (!module)
        return false;
    auto *menu = new QMenu(QStringLiteral("Raw Data"));
    auto *delegate = new DSRawDataMenuDelegate(menu);
    delegate->raw_data_module = module;
    delegate->addItem(menu, QStringLiteral("New Column\u2026"), "createColumn:", [delegate] { delegate->createColumn(); });
    delegate->addItem(menu, QStringLiteral("Add Row"), "addRow:", [delegate] { delegate->addRow(); });
    delegate->addItem(menu, QStringLiteral("Drop Selected Rows"), "dropSelectedRows:",
                      [delegate] { delegate->dropSelectedRows(); });
    delegate->addItem(menu, QStringLiteral("Duplicate Table Data"), "duplicateTableData:",
                      [delegate] { delegate->duplicateTableData(); });
    menu->addSeparator();
    delegate->addItem(menu, QStringLiteral("Missing Values\u2026"), "editMissingValues:",
                      [delegate] { delegate->editMissingValues(); });
    auto *treat_as = menu->addMenu(QStringLiteral("Treat As"));
    // The update of the module menu finds this submenu by its object name, not its title, so the
    // name must stay the same in both places.
    treat_as->setObjectName(QStringLiteral("treat_as_menu"));
    (new DSColumnTreatAsMenuDelegate(treat_as))->attachToMenu(treat_as);
    // The titles of the three copy submenus also serve as keys: each delegate compares a menu's
    // title with the same words to tell its top menu from a per-table submenu. A title changed
    // here must be changed in that delegate's update too.
    auto *copy_labels = menu->addMenu(QStringLiteral("Copy Category Labels"));
    (new DSColumnCategoryLabelMenuDelegate(copy_labels))->attachToMenu(copy_labels);
    auto *copy_order = menu->addMenu(QStringLiteral("Copy Category Order"));
    (new DSColumnCategoryOrderMenuDelegate(copy_order))->attachToMenu(copy_order);
    auto *copy_rules = menu->addMenu(QStringLiteral("Copy Missing Values"));
    (new DSColumnMissingValuesMenuDelegate(copy_rules))->attachToMenu(copy_rules);
    auto *multiplier = menu->addMenu(QStringLiteral("Row Multiplier"));
    multiplier->setObjectName(QStringLiteral("row_multiplier_menu"));
    (new DSTableRowMultiplierMenuDelegate(multiplier))->attachToMenu(multiplier);
    delegate->attachToMenu(menu);
    module->setMain_menu(menu);
    // The menus act on the document of the window they are shown in.
    QWidget *window = module->document() ? module->document()->document_window() : nullptr;

    auto *view = new QMenu(QStringLiteral("Raw Data View"));
    auto *view_delegate = new DSRawDataViewMenuDelegate(view);
    view_delegate->addItem(view, QStringLiteral("Unlock Table For Editing"), "toggleEditing:",
                           [view_delegate] { view_delegate->toggleEditing(); });
    view_delegate->addItem(view, QStringLiteral("Show Category Labels"), "toggleCategoryLabels:",
                           [view_delegate] { view_delegate->toggleCategoryLabels(); });
    view_delegate->attachToMenu(view);
    module->setView_menu(view);
    if (window) {
        // The search goes through all levels, so it also reaches the delegates of the nested
        // submenus. It has to run after they have all been made. The view menu is a separate tree
        // and needs its own pass.
        for (auto *each : menu->findChildren<DSStatDocumentMenuDelegate *>())
            each->setWindow(window);
        for (auto *each : view->findChildren<DSStatDocumentMenuDelegate *>())
            each->setWindow(window);
    }
    top_level_objects << menu << view;
    return true;
}

} // namespace

// Only registers the builder under its name; no menu exists until a nib of that name is loaded, so
// this has to be called before then.
void ds_install_raw_data_menus()
{
    ds_register_nib(QStringLiteral("RawDataMenus"), RawDataMenus_nib);
}

// ---- Module menu

void DSRawDataMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // Opened from the menu bar, not the header: the column commands act on
    // the selected columns.
    if (raw_data_module)
        raw_data_module->willDisplayColumnMenu();
    DSTable *table = activeTable(this);
    DSRawDataViewController *controller = raw_data_module ? raw_data_module->raw_data_controller() : nullptr;
    // Each pointer on the way to the selection is tested, since the module, its controller, the
    // table view or its selection model may be absent. In any of those cases no row counts as
    // selected.
    const bool rows_selected = controller && controller->records_table() &&
                               controller->records_table()->selectionModel() &&
                               controller->records_table()->selectionModel()->hasSelection();
    const bool has_columns = !clickedOrSelected(this).isEmpty();
    for (QAction *item : menu->actions()) {
        const QString action = ds_menu_item_action(item);
        // This submenu is handled before the general submenu case below, because its state depends
        // on the chosen columns as well as on the table.
        if (QMenu *submenu = item->menu(); submenu && submenu->objectName() == QLatin1String("treat_as_menu")) {
            // Filled now, so it has its items before it opens (by mouse or by
            // keys); without a chosen column it has none and is disabled.
            emit submenu->aboutToShow();
            item->setEnabled(table && has_columns && !submenu->isEmpty());
            continue;
        }
        // The other submenus need only a table, since they can be opened to look at without a
        // column chosen. Among the commands, a new column also needs the table unlocked, while
        // adding a row needs at least one column. An item without an action name stays disabled.
        if (item->isSeparator() || item->menu())
            item->setEnabled(table != nullptr);
        else if (action == QLatin1String("createColumn:"))
            item->setEnabled(table && ds_table_state::edit_data_unlocked(table));
        else if (action == QLatin1String("addRow:"))
            item->setEnabled(table && !table->columns().empty());
        else if (action == QLatin1String("dropSelectedRows:"))
            item->setEnabled(table && rows_selected);
        else if (action == QLatin1String("editMissingValues:"))
            item->setEnabled(table && has_columns);
        else
            item->setEnabled(!action.isEmpty() && table);
    }
}

void DSRawDataMenuDelegate::createColumn()
{
    if (DSRawDataViewController *controller = raw_data_module ? raw_data_module->raw_data_controller() : nullptr)
        controller->addColumn(nullptr);
}

void DSRawDataMenuDelegate::addRow()
{
    if (DSRawDataViewController *controller = raw_data_module ? raw_data_module->raw_data_controller() : nullptr)
        controller->addRow(nullptr);
}

void DSRawDataMenuDelegate::dropSelectedRows()
{
    if (DSRawDataViewController *controller = raw_data_module ? raw_data_module->raw_data_controller() : nullptr)
        controller->dropSelectedRows(nullptr);
}

void DSRawDataMenuDelegate::editMissingValues()
{
    // The columns are read again at the click. With none left, no sheet is opened.
    const QList<DSColumn *> columns = clickedOrSelected(this);
    if (!columns.isEmpty())
        ds_show_missing_values_sheet(document(), columns, std::nullopt);
}

// ---- View items

void DSRawDataViewMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *table = activeTable(this);
    if (QAction *editing = ds_menu_item_with_action(menu, QStringLiteral("toggleEditing:"))) {
        editing->setEnabled(table != nullptr);
        // The title names what a click will do, not the present state: an unlocked table offers to
        // lock. Without a table the item falls back to the unlock wording and is disabled.
        editing->setText(table && ds_table_state::edit_data_unlocked(table) ? QStringLiteral("Lock Table From Editing")
                                                                            : QStringLiteral("Unlock Table For Editing"));
    }
    if (QAction *labels = ds_menu_item_with_action(menu, QStringLiteral("toggleCategoryLabels:"))) {
        labels->setEnabled(table != nullptr);
        labels->setText(table && table->show_category_labels() ? QStringLiteral("Hide Category Labels")
                                                               : QStringLiteral("Show Category Labels"));
    }
}

void DSRawDataViewMenuDelegate::toggleEditing()
{
    DSTable *table = activeTable(this);
    if (!table)
        return;
    // The lock is kept through the table state functions, and the module menu reads the same state
    // to enable its new column command. No undo step is opened for it here.
    ds_table_state::setEdit_data_unlocked(table, !ds_table_state::edit_data_unlocked(table));
    document()->refreshView(nullptr);
}

void DSRawDataViewMenuDelegate::toggleCategoryLabels()
{
    DSTable *table = activeTable(this);
    if (!table)
        return;
    table->setShow_category_labels(!table->show_category_labels());
    document()->refreshView(nullptr);
}

// ---- Treat as

void DSColumnTreatAsMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // Everything is rebuilt from the columns chosen now. With none chosen the menu stays empty,
    // and the module menu uses that emptiness to disable the whole submenu.
    menu->clear();
    const QList<DSColumn *> columns = clickedOrSelected(this);
    const int64_t n = columns.size();
    const bool data_table = dynamic_cast<DSDataTable *>(activeTable(this)) != nullptr;
    int64_t numeric = 0, time = 0, text = 0, indicator = 0, categories = 0, survival = 0, weights = 0;
    // Each column counts for at most one kind and at most one of categories and survival times.
    // The row multiplier role is counted apart from these, and only when the active table is a
    // data table.
    for (DSColumn *c : columns) {
        if (dynamic_cast<DSNumericColumn *>(c))
            ++numeric;
        else if (dynamic_cast<DSTimeColumn *>(c))
            ++time;
        else if (dynamic_cast<DSTextColumn *>(c))
            ++text;
        else if (dynamic_cast<DSIndicatorColumn *>(c))
            ++indicator;
        if (c->treat_as_categories())
            ++categories;
        else if (c->treat_as_survival_times())
            ++survival;
        if (data_table && c->isFrequencyWeight())
            ++weights;
    }
    if (n == 0)
        return;
    // The wording follows the kind all chosen columns share, and a mixed choice gets the general
    // wording. Date/time columns alone leave the categories title empty, so that item is not added
    // at all.
    QString categories_title, plain_title;
    if (indicator == n)
        categories_title = QStringLiteral("Categories (True/False)"), plain_title = QStringLiteral("Numbers (0/1)");
    else if (numeric == n)
        categories_title = QStringLiteral("Categories"), plain_title = QStringLiteral("Numeric Data");
    else if (text == n)
        categories_title = QStringLiteral("Categories"), plain_title = QStringLiteral("Text Data");
    else if (time == n)
        plain_title = QStringLiteral("Date/Time Data");
    else if (time < n)
        categories_title = QStringLiteral("Categories"), plain_title = QStringLiteral("Non-Category Data");
    if (!categories_title.isEmpty()) {
        QAction *item = addItem(menu, categories_title, "treatAsCategories:", [this] { treatAsCategories(); });
        setItemState(item, stateForCount(categories, n));
        // One date/time column in a mixed choice is enough to disable this item. For two numeric
        // columns and one date/time column it is shown but cannot be chosen.
        item->setEnabled(time == 0);
    }
    if (!plain_title.isEmpty()) {
        QAction *item = addItem(menu, plain_title, "treatAsOther:", [this] { treatAsOther(); });
        // Plain means having none of the three roles, so the check is the reverse of the others.
        // With three columns of which one is categories, x is 1 and the item is mixed; with x at 0
        // it is checked.
        const int64_t x = categories + survival + weights;
        setItemState(item, x == n ? Qt::Unchecked : x == 0 ? Qt::Checked : Qt::PartiallyChecked);
    }
    if (numeric + time > 0) {
        QAction *item = addItem(menu, QStringLiteral("Survival Times"), "treatAsSurvivalTimes:",
                                [this] { treatAsSurvivalTimes(); });
        setItemState(item, stateForCount(survival, n));
        // One numeric or date/time column makes the item appear, but all must be of those kinds to
        // enable it. Two numeric columns and a text column show it disabled.
        item->setEnabled(numeric + time == n);
    }
    if (data_table && numeric + indicator > 0) {
        menu->addSeparator();
        QAction *item = addItem(menu, QStringLiteral("Row Multiplier"), "treatAsRowCounts:", [this] { treatAsRowCounts(); });
        // A table has one weights column, so the item can be chosen only for a single column. With
        // several chosen it is disabled, and a dash still tells that the weights column is among
        // them.
        if (n == 1)
            setItemState(item, weights == 1 ? Qt::Checked : Qt::Unchecked);
        else
            setItemState(item, weights > 0 ? Qt::PartiallyChecked : Qt::Unchecked);
        item->setEnabled(n == 1);
    }
}

void DSColumnTreatAsMenuDelegate::treatAsCategories()
{
    // The whole loop is one undo step, so a single undo takes back the change for every chosen
    // column.
    ds_perform_as_undo_step(document(), "Treat As Categories", [this] {
        for (DSColumn *c : clickedOrSelected(this)) {
            // The two treatments exclude each other, so setting one clears the other. A column
            // that cannot hold categories keeps both flags as they were, but still loses the row
            // multiplier role and is purged below.
            if (c->canBeTreatedAsCategories()) {
                c->setTreat_as_categories(true);
                c->setTreat_as_survival_times(false);
            }
            dropWeightsRole(c);
            // The purge comes after the flags and the weights role have changed, so that values
            // worked out again afterwards are based on the new state.
            ds_recursive_purge(c);
        }
    });
    document()->refreshView(nullptr);
}

void DSColumnTreatAsMenuDelegate::treatAsSurvivalTimes()
{
    ds_perform_as_undo_step(document(), "Treat As Survival Times", [this] {
        for (DSColumn *c : clickedOrSelected(this)) {
            // Mirrors the categories command: a column that cannot hold survival times keeps its
            // flags, yet gives up the row multiplier role all the same.
            if (c->canBeTreatedAsSurvivalTimes()) {
                c->setTreat_as_survival_times(true);
                c->setTreat_as_categories(false);
            }
            dropWeightsRole(c);
            ds_recursive_purge(c);
        }
    });
    document()->refreshView(nullptr);
}

void DSColumnTreatAsMenuDelegate::treatAsOther()
{
    ds_perform_as_undo_step(document(), "Treat As Plain Data", [this] {
        for (DSColumn *c : clickedOrSelected(this)) {
            // Needs no test of what the column can be, since clearing both flags and the weights
            // role is the plain state for every kind.
            c->setTreat_as_categories(false);
            c->setTreat_as_survival_times(false);
            dropWeightsRole(c);
            ds_recursive_purge(c);
        }
    });
    document()->refreshView(nullptr);
}

void DSColumnTreatAsMenuDelegate::treatAsRowCounts()
{
    ds_perform_as_undo_step(document(), "Treat As Row Multiplier", [this] {
        for (DSColumn *c : clickedOrSelected(this)) {
            // Both treatments are cleared first, so a row multiplier is neither categories nor
            // survival times. The table holds a single weights column: naming this one replaces
            // the former one, and the switch is then turned on so the weights take effect.
            c->setTreat_as_categories(false);
            c->setTreat_as_survival_times(false);
            if (DSTable *table = c->table()) {
                table->setFrequency_weights_column(c);
                table->setApply_frequency_weights(true);
            }
            ds_recursive_purge(c);
        }
    });
    document()->refreshView(nullptr);
}

// ---- Row multiplier

void DSTableRowMultiplierMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    DSTable *table = activeTable(this);
    if (!table)
        return;
    // A stacked table without a multiplier of its own has its first choice worded as the source
    // table's multiplier instead of none. The choice itself does the same in both cases: it clears
    // the weights column.
    const bool stacked = !dynamic_cast<DSDataTable *>(table) && table->isKindOfEntity("DSStackedTable");
    QAction *none = addItem(menu, stacked ? QStringLiteral("Source Table Multiplier") : QStringLiteral("None"),
                            "chooseRowMultiplier:", [this] { chooseRowMultiplier(-1); });
    // The tag -1 stands for no column, and chooseRowMultiplier takes any negative tag that way.
    // The separator gets it too, so its tag cannot be taken for a column index.
    ds_set_menu_item_tag(none, -1);
    none->setCheckable(true);
    none->setChecked(table->frequency_weights_column() == nullptr);
    ds_set_menu_item_tag(menu->addSeparator(), -1);
    for (DSColumn *c : table->sortedColumns()) {
        if (!c->canBeTreatedAsRowMultiplier())
            continue;
        // The action keeps the index rather than the column pointer, and the column is looked up
        // again when the item is chosen.
        const int64_t index = c->index();
        QAction *item = addItem(menu, QString::fromStdString(c->name()), "chooseRowMultiplier:",
                                [this, index] { chooseRowMultiplier(index); });
        ds_set_menu_item_tag(item, index);
        item->setCheckable(true);
        item->setChecked(table->frequency_weights_column() == c);
    }
}

void DSTableRowMultiplierMenuDelegate::chooseRowMultiplier(int64_t tag)
{
    DSStatDocument *document = this->document();
    DSTable *table = activeTable(this);
    if (!document || !table)
        return;
    // The switch follows the looked-up column, not the tag: if no column is found at the index,
    // the weights are turned off just as for the tag -1.
    DSColumn *column = tag < 0 ? nullptr : table->columnAtIndex(tag);
    table->setFrequency_weights_column(column);
    table->setApply_frequency_weights(column != nullptr);
    // Row weights bear on the results of the whole table, so the models are marked for regression
    // and the statistics of all columns are purged, not just those of the chosen column. The view
    // is refreshed only after both.
    document->allModelsNeedRegression(nullptr);
    document->session().purgeStatsForAllColumns();
    document->refreshView(nullptr);
}

// ---- Copy from other columns

namespace {

// The top menu of a copy submenu is the one with its title; another menu
// given to the same delegate is one of the per-table submenus made by it.
bool isTopMenu(const QMenu *menu, const QString &title)
{
    // The title passed in must be the one the builder gave the submenu; only letter case may
    // differ.
    return menu->title().compare(title, Qt::CaseInsensitive) == 0;
}

// The table a submenu lists: the tag of the item that carries it.
DSTable *sourceTableOfSubmenu(const DSStatDocumentMenuDelegate *delegate, const QMenu *menu)
{
    DSStatDocument *document = delegate->document();
    DSDataRoot *root = document ? document->data_root() : nullptr;
    // The tag sits on the submenu's own menu action, where fillTopMenu put the table's index.
    // Reading it here spares the delegate from keeping a list of submenus and tables.
    QAction *carrier = menu->menuAction();
    return root && carrier ? root->tableAtIndex(ds_menu_item_tag(carrier)) : nullptr;
}

// The other tables as submenus, then a separator, when the document has more
// than one; answers the table whose columns the top menu lists.
template <class Delegate> DSTable *fillTopMenu(Delegate *delegate, QMenu *menu)
{
    // Clearing a menu removes the items but not the submenu objects, which are its children and
    // would gather at each opening. Deletion waits for the event loop, so a submenu is not
    // destroyed while one of its events may still be running.
    for (QMenu *old : menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    DSStatDocument *document = delegate->document();
    DSTable *active = document ? document->session().activeTable() : nullptr;
    DSDataRoot *root = document ? document->data_root() : nullptr;
    const std::vector<DSTable *> tables = root ? root->sortedTables() : std::vector<DSTable *>();
    // With a single table there is nothing else to copy from, so neither submenus nor a separator
    // are added and the menu goes straight to that table's columns.
    if (tables.size() > 1) {
        for (DSTable *table : tables) {
            if (table == active)
                continue;
            const QString name = QString::fromStdString(table->name());
            auto *submenu = new QMenu(name, menu);
            QAction *item = menu->addMenu(submenu);
            ds_set_menu_item_tag(item, table->index());
            // The submenu is left empty here. The same delegate fills it on its own update, so the
            // columns of other tables are not read until they are wanted.
            delegate->attachToMenu(submenu);
        }
        menu->addSeparator();
    }
    return active;
}

// The table whose columns a menu lists: the active one for the top menu
// titled title (after refilling its table submenus), else the submenu's.
template <class Delegate> DSTable *sourceTableOfMenu(Delegate *delegate, QMenu *menu, const QString &title)
{
    // Cleared in both cases before anything is added, since the caller appends its column items to
    // whatever this leaves in the menu.
    menu->clear();
    return isTopMenu(menu, title) ? fillTopMenu(delegate, menu) : sourceTableOfSubmenu(delegate, menu);
}

} // namespace

void DSColumnCategoryLabelMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *source = sourceTableOfMenu(this, menu, QStringLiteral("Copy Category Labels"));
    if (!source)
        return;
    for (DSColumn *column : source->sortedColumns()) {
        if (!column->treat_as_categories())
            continue;
        const DSValue labels = column->category_labels();
        // A categories column without labels is still listed, as 0 labels, but disabled below.
        // Copying from it would replace the labels of the chosen columns with nothing.
        const size_t count = labels.dictionaryValue().size();
        const QString name = QString::fromStdString(column->name());
        const QString title = count == 1 ? QStringLiteral("%1 (1 label)").arg(name)
                                         : QStringLiteral("%1 (%2 labels)").arg(name).arg(count);
        // The labels are captured by value when the menu is filled, so the command does not depend
        // on the source column still being there.
        QAction *item = addItem(menu, title, "transferCategoryLabels:", [this, labels] { transferCategoryLabels(labels); });
        item->setEnabled(count > 0);
    }
}

void DSColumnCategoryLabelMenuDelegate::transferCategoryLabels(const DSValue &labels)
{
    DSStatDocument *document = this->document();
    ds_perform_as_undo_step(document, "Copy Category Labels", [&] {
        for (DSColumn *column : clickedOrSelected(this)) {
            // The labels come from the source listed in the menu, but go to the columns chosen in
            // the active table, which can be several at once.
            column->replaceAllLabelsWithExternalLabels(labels);
            ds_recursive_purge(column);
        }
    });
    if (document)
        document->refreshView(nullptr);
}

void DSColumnMissingValuesMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *source = sourceTableOfMenu(this, menu, QStringLiteral("Copy Missing Values"));
    if (!source)
        return;
    for (DSColumn *column : source->sortedColumns()) {
        const DSValue predicate = column->missing_values_predicate();
        // Only a rule in force is offered: the column's switch must be on and the stored value
        // must be a predicate with some text.
        if (!column->apply_missing_values_predicate() || predicate.kind() != DSValue::Kind::Predicate ||
            predicate.stringValue().empty())
            continue;
        // Parsing serves the title alone. If the stored text does not parse, the title shows it as
        // stored, and in both cases the stored value itself is what gets copied.
        DSPredicateRef parsed = DSPredicate::predicateWithStoredString(predicate.stringValue(), nullptr);
        const QString text = QString::fromStdString(parsed ? parsed->predicateFormat() : predicate.stringValue());
        const QString title = QStringLiteral("%1 [%2]").arg(QString::fromStdString(column->name()), text);
        addItem(menu, title, "transferMissingValues:", [this, predicate] { transferMissingValues(predicate); });
    }
}

void DSColumnMissingValuesMenuDelegate::transferMissingValues(const DSValue &predicate)
{
    DSStatDocument *document = this->document();
    // The apply switch of each column stays as it was.
    ds_perform_as_undo_step(document, "Copy Missing Values", [&] {
        for (DSColumn *column : clickedOrSelected(this)) {
            column->setMissing_values_predicate(predicate);
            ds_recursive_purge(column);
        }
    });
    if (document)
        document->refreshView(nullptr);
}

void DSColumnCategoryOrderMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSTable *source = sourceTableOfMenu(this, menu, QStringLiteral("Copy Category Order"));
    if (!source)
        return;
    for (DSColumn *column : source->sortedColumns()) {
        const DSValue order = column->ordered_values();
        const size_t count = order.arrayValue().size();
        // Unlike the labels menu, a column with nothing to copy is left out altogether rather than
        // shown disabled. The column must also be treated as categories and allow a new order.
        if (!column->treat_as_categories() || !column->categoriesCanBeReordered() || count == 0)
            continue;
        const QString name = QString::fromStdString(column->name());
        const QString title = count == 1 ? QStringLiteral("%1 (1 categories)").arg(name)
                                         : QStringLiteral("%1 (%2 categories)").arg(name).arg(count);
        addItem(menu, title, "transferCategoryOrder:", [this, order] { transferCategoryOrder(order); });
    }
}

void DSColumnCategoryOrderMenuDelegate::transferCategoryOrder(const DSValue &order)
{
    DSStatDocument *document = this->document();
    ds_perform_as_undo_step(document, "Copy Category Order", [&] {
        for (DSColumn *column : clickedOrSelected(this)) {
            // The whole order is replaced by the source's, not merged with the one the column had.
            column->setOrdered_values(order);
            ds_recursive_purge(column);
        }
    });
    if (document)
        document->refreshView(nullptr);
}

// ---- Duplicate Table Data

namespace {

// The column's attributes without the stored buffers, which are written
// again from the kept records.
DSEncodedObject attributesWithoutBuffers(const DSColumn *column, bool keep_buffers)
{
    // The encoded form is a separate object, so erasing keys from it leaves the source column
    // untouched. Name, flags and other attributes stay in it either way.
    DSEncodedObject encoded = column->encodedManagedObject();
    if (!keep_buffers)
        for (const char *key : {"values", "text_values", "text_offsets", "time_values", "time_intervals"})
            encoded.erase(key);
    return encoded;
}

// Defaults are set before decoding, so the source's attributes win and the defaults remain only
// for those it does not supply. The entity can differ from the source's class: a computed column
// becomes a stored data column of its kind.
template <class T> T *insertCopy(DSManagedObjectContext *context, const char *entity, const DSColumn *from, bool keep)
{
    auto *copy = context->insertNewObject<T>(entity);
    copy->setDefaultValues();
    copy->decodeAttributes(attributesWithoutBuffers(from, keep));
    return copy;
}

// The copied attributes bring the source's missing values rule with them, so this has to run after
// insertCopy. An empty value is no predicate; the switch is left on, ready for a rule set later.
void dropRule(DSColumn *column)
{
    column->setMissing_values_predicate(DSValue());
    column->setApply_missing_values_predicate(true);
}

} // namespace

void DSRawDataMenuDelegate::duplicateTableData()
{
    DSStatDocument *document = this->document();
    DSTable *table = activeTable(this);
    DSDataRoot *root = document ? document->data_root() : nullptr;
    DSManagedObjectContext *context = document ? document->session().context() : nullptr;
    if (!table || !root || !context)
        return;
    auto *copy = context->insertNewObject<DSDataTable>("DSDataTable");
    // All attributes are taken over first, and those that must differ are then overwritten: the
    // name, the number of records, the weights switch and the data root. Decoding after those
    // calls would undo them.
    copy->decodeAttributes(table->encodedManagedObject());
    copy->setStringForKey("name", table->name() + " (raw)");

    const uint8_t *mask = nullptr;
    const int64_t mask_length = int64_t(document->session().mask(&mask));
    const int64_t records = table->numberOfRecords();
    // Holds the source index of each kept record in order. With 5 records and a mask that keeps 0,
    // 2 and 3, it is {0, 2, 3}; the copy gets 3 records, and its record 1 is source record 2.
    std::vector<int64_t> kept;
    for (int64_t i = 0; i < records; ++i)
        if (ds_row_mask_keeps(mask, mask_length, i))
            kept.push_back(i);
    // Depends on there being no mask, not on the number kept. A mask that happens to keep every
    // record still takes the value by value path.
    const bool all = !mask;
    copy->setNum_records(int64_t(kept.size()));
    copy->setApply_frequency_weights(false);
    copy->setObjectForKey("data_root", root);

    // Each new column is listed as soon as it exists, before its values are written, so the
    // failure path can delete a half-filled one as well.
    std::vector<DSColumn *> columns;
    DSError error;
    bool ok = true;
    // Ends a column that was filled value by value. If appending already failed, nothing is saved
    // and the error is set to lack of memory; if only the save fails, the error is the one the
    // save reports.
    auto finish = [&](DSDataColumn *to) {
        if (ok && !to->save(&error))
            ok = false;
        else if (!ok)
            ds_set_error(&error, DSModelError::OutOfMemory, "Not enough memory to copy the table's data.");
    };
    // Going in sorted order keeps the columns of the copy in the order of the source. The first
    // failure ends the loop before another column is made.
    for (DSColumn *column : table->sortedColumns()) {
        if (!ok)
            break;
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            // The stored buffers can be taken whole only if no record is left out and the source
            // is itself a stored data column. Otherwise the values are read through the column's
            // getter and written one at a time, which also turns computed columns into plain data.
            const bool stored = all && dynamic_cast<DSNumericDataColumn *>(column);
            auto *to = insertCopy<DSNumericDataColumn>(context, "DSNumericDataColumn", column, stored);
            dropRule(to);
            columns.push_back(to);
            if (!stored) {
                const double *values = nullptr;
                const int64_t n = numeric->getValues(&values);
                // One value is appended for each kept record, even where the source has no buffer
                // or ends early, so the column stays as long as the table. With n 3 and kept {0,
                // 2, 4}, the last value is NaN. After a failed append the rest are skipped.
                for (int64_t i : kept)
                    ok = ok && to->appendValue(values && i < n ? values[i] : std::nan(""));
                finish(to);
            }
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
            const bool stored = all && dynamic_cast<DSTimeDataColumn *>(column);
            auto *to = insertCopy<DSTimeDataColumn>(context, "DSTimeDataColumn", column, stored);
            columns.push_back(to);
            if (!stored) {
                const double *values = nullptr;
                const double *intervals = nullptr;
                const int64_t n = time->getTimeValues(&values, &intervals);
                // A time and its interval go in together. A record beyond the source's length gets
                // NaN as time and 0 as interval.
                for (int64_t i : kept)
                    ok = ok && to->appendTimeValue(values && i < n ? values[i] : std::nan(""),
                                                   intervals && i < n ? intervals[i] : 0.0);
                finish(to);
            }
        } else if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
            const bool stored = all && dynamic_cast<DSTextDataColumn *>(column);
            auto *to = insertCopy<DSTextDataColumn>(context, "DSTextDataColumn", column, stored);
            dropRule(to);
            columns.push_back(to);
            if (!stored) {
                const char *const *values = nullptr;
                const int64_t n = text->getTextValues(&values);
                // A null string and a record beyond the source's length both become an empty
                // value, so the rows still line up with the other columns.
                for (int64_t i : kept)
                    ok = ok && (values && i < n && values[i] ? to->appendTextValue(values[i]) : to->appendEmptyValue());
                finish(to);
            }
        } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
            // There is no stored indicator column to copy into, so true and false are written as
            // the numbers 1 and 0. Treating the result as categories keeps it a two-way grouping
            // instead of a measured quantity. Buffers are never taken over here.
            auto *to = insertCopy<DSNumericDataColumn>(context, "DSNumericDataColumn", column, false);
            to->setName(column->name());
            to->setTreat_as_categories(true);
            dropRule(to);
            columns.push_back(to);
            const uint8_t *bits = nullptr;
            const uint8_t *missing = nullptr;
            const int64_t length = indicator->getBytes(&bits, &missing);
            // The missing bit is looked at before the value bit, so a missing record is NaN
            // whatever its value bit says. Bits 1, 1, 0 with missing bits 0, 1, 0 give 1, NaN, 0.
            for (int64_t i : kept)
                ok = ok && to->appendValue(missing && ds_mask_bit(missing, length, i) ? std::nan("")
                                           : bits && ds_mask_bit(bits, length, i)     ? 1.0
                                                                                      : 0.0);
            finish(to);
        }
    }
    // At this point the columns have not been joined to the new table and it has not been made
    // active, so they must be deleted one by one along with it. Pending changes are processed
    // before the error is shown.
    if (!ok) {
        // The copy is not made at all rather than made in part.
        for (DSColumn *column : columns)
            context->deleteObject(column);
        context->deleteObject(copy);
        document->session().processPendingChanges();
        document->presentError(error);
        return;
    }
    // The columns join the table only once all of them are filled, and their dependencies are made
    // before the table becomes active.
    copy->insertNewColumns(columns, 0);
    copy->makeDependencies();
    // The copy takes the place right after its source: for a table at index 2 it goes in at 3.
    ds_document_tables::activateNewTable(document, copy, table->index() + 1);
    document->session().processPendingChanges();
    // The action is named after the pending changes have been processed, so the name goes with the
    // undo step that holds them.
    if (DSUndoManager *undo = document->undoManager())
        undo->setActionName("Duplicate Table Data");
    // The two calls around the refresh belong together: one readies the document for the new table
    // and the other follows up once it is shown. They must keep this order.
    document->willRefreshViewForNewTable(copy);
    document->refreshView(nullptr);
    document->didRefreshViewForNewTable(copy);
}
