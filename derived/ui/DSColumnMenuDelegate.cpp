/*
 * Builds the Column menu, keeps its items in step with the clicked or selected columns, and
 * carries out their commands. ds_make_column_menu names the actions, and menuNeedsUpdate later
 * finds them by those names to enable or retitle them, so both must agree.
 * ds_perform_column_command runs a column-making command as one undo step and selects what it
 * made. The submenus have delegates of their own, which rebuild column lists or refresh check
 * marks, and an item's tag or data tells its handler what was chosen.
 */
#include "DSColumnMenuDelegate.h"

#include "DSColumnCommands.h"
#include "DSDerivedSheets.h"
#include "DSRawDataMenus.h"
#include "DSColumnIncludeInModelMenu.h"
#include "DSRecodeConcatenateSheets.h"

#include "DSMissingValuesSheetDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentSheetDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSArithmeticColumns.h"
#include "DSQuantileColumns.h"

#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"

#include "DSError.h"
#include "ds_time_scanners.h"

#include <QMenu>

namespace {

// The document hands out QList while the column commands take std::vector.
std::vector<DSColumn *> toVector(const QList<DSColumn *> &columns) { return {columns.begin(), columns.end()}; }

// Commands call this when they run, so they act on the columns targeted at that moment rather than
// on those seen when the menu was updated. Without a document the list is empty.
QList<DSColumn *> clickedOrSelected(const DSStatDocumentMenuDelegate *delegate)
{
    DSStatDocument *document = delegate->document();
    return document ? document->clickedOrSelectedColumns() : QList<DSColumn *>();
}

// An empty list passes, as no column fails the cast; specificMenuItemMaskForColumns rules that
// case out before it asks.
template <class K> bool all(const QList<DSColumn *> &columns)
{
    for (DSColumn *column : columns)
        if (!dynamic_cast<K *>(column))
            return false;
    return true;
}

// The isTimeOfDay flag splits time columns into dates and times of day, so a time column is
// exactly one of the two and any other column is neither.
bool isDate(DSColumn *column)
{
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    return time && !time->isTimeOfDay();
}

bool isTimeOfDay(DSColumn *column)
{
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    return time && time->isTimeOfDay();
}

// Passes an empty list as well, which is why the Subtract submenu also asks for exactly one
// column.
bool allDates(const QList<DSColumn *> &columns)
{
    for (DSColumn *column : columns)
        if (!isDate(column))
            return false;
    return true;
}

// Compares entity names, not C++ types. Edit Column is enabled only for a single column of one of
// these kinds, so a kind missing from the list can't be edited from this menu.
bool isEditable(DSColumn *column)
{
    for (const char *kind : {"DSIndicatorLocalColumn", "DSNumericRecodeColumn", "DSNumericJoinedColumn",
                             "DSTextJoinedColumn", "DSIndicatorJoinedColumn", "DSTimeCompositionColumn",
                             "DSTimeElapsedColumn", "DSTimeJoinedColumn", "DSComputeTimeDifferenceColumn",
                             "DSTextConcatenationColumn"})
        if (column->isKindOfEntity(kind))
            return true;
    return false;
}

// Whether the document has the sheet that an item opens.
bool hasSheet(DSStatDocument *document, const char *key)
{
    return document && document->sheetDelegate(QString::fromLatin1(key));
}

// The delegate becomes a child of the submenu, so it is destroyed with it. The name is set on the
// opening action too, because menuNeedsUpdate walks the menu's actions and not its submenus.
QAction *submenu(DSStatDocumentMenuDelegate *, QMenu *menu, const QString &title, const char *name,
                 DSStatDocumentMenuDelegate *delegate, QMenu *sub)
{
    sub->setTitle(title);
    sub->setObjectName(QString::fromLatin1(name));
    delegate->setParent(sub);
    delegate->attachToMenu(sub);
    QAction *item = menu->addMenu(sub);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

// Does nothing when the document or the sheet is missing, so callers need not test for either.
void showSheet(DSStatDocument *document, const char *key)
{
    if (DSStatDocumentSheetDelegate *sheet = document ? document->sheetDelegate(QString::fromLatin1(key)) : nullptr)
        sheet->showSheet(document->document_window());
}

// With three columns, 3 matches give Checked, 0 give Unchecked, and 1 or 2 give PartiallyChecked.
Qt::CheckState stateFor(int64_t matching, int64_t count)
{
    return matching == count ? Qt::Checked : matching == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

// QAction has no mixed state: a mixed item shows unchecked with a dash.
void setState(QAction *item, Qt::CheckState state)
{
    static const QString dash = QStringLiteral("\u2013 ");
    QString title = item->text();
    // The dash of an earlier refresh is removed first; otherwise a mixed item would gain another
    // one at every update.
    if (title.startsWith(dash))
        title = title.mid(dash.size());
    // A checkable action toggles itself when it is triggered, so its mark can be out of step until
    // the next refresh writes the real state.
    item->setCheckable(true);
    item->setChecked(state == Qt::Checked);
    item->setText(state == Qt::PartiallyChecked ? dash + title : title);
}

// The state of every item of a choice submenu: off unless every column is of
// the kind; then on when all match, mixed when some do.
template <class K>
void refreshChoiceStates(QMenu *menu, const QList<DSColumn *> &columns, const std::function<bool(K *, int64_t)> &match)
{
    const bool same_kind = all<K>(columns);
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        if (!same_kind) {
            setState(item, Qt::Unchecked);
            continue;
        }
        // Take two quantile columns with counts 4 and 5: the Quartiles item (tag 4) matches one of
        // the two and becomes mixed, while Halves (tag 2) matches none and is off.
        int64_t matching = 0;
        // The static_cast is sound only because same_kind has already established, by
        // dynamic_cast, that every column is a K.
        for (DSColumn *column : columns)
            matching += match(static_cast<K *>(column), ds_menu_item_tag(item)) ? 1 : 0;
        setState(item, stateFor(matching, columns.size()));
    }
}

// The handler receives the item itself, so that it can read the tag back. With the delegate as the
// connection's context, Qt drops the connection when the delegate is destroyed.
void addChoice(DSStatDocumentMenuDelegate *delegate, QMenu *menu, const QString &title, int64_t tag,
               const char *action, const std::function<void(QAction *)> &handler)
{
    QAction *item = menu->addAction(title);
    item->setObjectName(QString::fromLatin1(action));
    ds_set_menu_item_tag(item, tag);
    QObject::connect(item, &QAction::triggered, delegate, [item, handler] { handler(item); });
}

// Removes the items of a column-list submenu after its first keep items.
void clearFrom(QMenu *menu, int keep)
{
    // This list is separate from the menu's own, so removing actions during the loop doesn't shift
    // the indices. Separators are actions too and go with the rest.
    const QList<QAction *> items = menu->actions();
    for (int i = keep; i < items.size(); ++i) {
        menu->removeAction(items[i]);
        // Deletion waits for the event loop, so an action whose signal is still being delivered
        // isn't destroyed under its caller.
        items[i]->deleteLater();
    }
}

} // namespace

// The command fills made inside the undo step, and the selection is changed only after the step
// has ended. An empty result is still passed to selectNewColumns. Without a document the command
// doesn't run at all.
void ds_perform_column_command(DSStatDocument *document, const char *name,
                               const std::function<std::vector<DSColumn *>()> &command)
{
    if (!document)
        return;
    std::vector<DSColumn *> made;
    ds_perform_as_undo_step(document, name, [&] { made = command(); });
    document->selectNewColumns(QList<DSColumn *>(made.begin(), made.end()));
}

// ---- Column menu

QList<DSColumn *> DSColumnMenuDelegate::columns() const { return clickedOrSelected(this); }

// The targets are copied into the closure before the undo step starts, so the command keeps its
// columns even if the selection changes while it runs.
void DSColumnMenuDelegate::perform(const char *name, std::vector<DSColumn *> (*command)(const std::vector<DSColumn *> &))
{
    const auto list = toVector(columns());
    ds_perform_column_command(document(), name, [list, command] { return command(list); });
}

// Picks the one group of kind-specific items that may show. Two numeric columns give NumericGroup;
// a numeric and a text column together give 0, as does an empty list, and 0 hides all the grouped
// items.
int64_t DSColumnMenuDelegate::specificMenuItemMaskForColumns(const QList<DSColumn *> &columns)
{
    if (columns.isEmpty())
        return 0;
    if (all<DSNumericColumn>(columns))
        return NumericGroup;
    if (all<DSTimeColumn>(columns))
        return TimeGroup;
    if (all<DSTextColumn>(columns))
        return TextGroup;
    return 0;
}

void DSColumnMenuDelegate::modifyMenu(QMenu *menu, const QList<DSColumn *> &columns)
{
    const int64_t mask = specificMenuItemMaskForColumns(columns);
    for (QAction *item : menu->actions()) {
        // An item without the property reads as 0 and keeps its visibility. For the others the
        // group is tested as a bit against the mask.
        const int64_t group = item->property("ds_column_group").toLongLong();
        if (group != 0)
            item->setVisible((group & mask) != 0);
    }
}

// Each flag starts out true when enough columns are targeted, and the loop over the columns can
// only turn it off, so a flag survives when all the columns agree. The flags are then mapped to
// the items by object name. Visibility is settled separately by modifyMenu, from the full list
// even when the table isn't shown.
void DSColumnMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSStatDocument *doc = document();
    DSStatDocumentModule *module = doc ? doc->active_module() : nullptr;
    // The module is told before the columns are read, so whatever it prepares for the menu is in
    // place when columns() asks the document. The closing handler in ds_make_column_menu makes the
    // matching call.
    if (module)
        module->willDisplayColumnMenu();
    const QList<DSColumn *> list = columns();
    modifyMenu(menu, list);
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    const bool shows = table && ds_table_state::showTable(table);
    // While the table isn't shown n is 0, whatever the list holds, so all flags start false. It
    // follows that n > 0 implies a document and a table, which the conditions further down rely on
    // when they dereference doc and table.
    const int64_t n = shows ? list.size() : 0;

    // summable and several_categorical need at least two columns; with one column they start false
    // and the loop can't raise them.
    bool numeric = n > 0, summable = n > 1, quantile_groups = n > 0, dates = n > 0, times = n > 0, stored = n > 0,
         categorical = n > 0, reorderable = n > 0, several_categorical = n > 1;
    bool all_text = n > 0, all_time_of_day = n > 0;
    for (DSColumn *column : shows ? list : QList<DSColumn *>()) {
        const bool is_numeric = dynamic_cast<DSNumericColumn *>(column) != nullptr;
        numeric = numeric && is_numeric;
        summable = summable && column->canBeSummed();
        // A numeric column treated as categories is refused unless it is itself a quantile column.
        // That exception keeps the Compute Quantiles submenu enabled for such a column, where its
        // present count is the checked item.
        quantile_groups = quantile_groups && is_numeric &&
                          (!column->treat_as_categories() || dynamic_cast<DSComputeQuantileColumn *>(column));
        dates = dates && isDate(column);
        times = times && dynamic_cast<DSTimeColumn *>(column);
        stored = stored && ds_column_commands::isStoredColumn(column);
        categorical = categorical && column->treat_as_categories();
        reorderable = reorderable && column->treat_as_categories() && column->categoriesCanBeReordered();
        several_categorical =
            several_categorical && (column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column));
        all_text = all_text && dynamic_cast<DSTextColumn *>(column);
        all_time_of_day = all_time_of_day && isTimeOfDay(column);
    }
    // The count is tested first, so list.first() isn't reached on an empty list.
    const bool one_date = n == 1 && isDate(list.first());
    const bool editable = n == 1 && isEditable(list.first());
    bool one_kind = false;
    // Exactly one of the four kinds has to hold. Dates and times of day count as different kinds:
    // one column of each leaves all four flags false, so one_kind is false although times is true.
    // With no column targeted, an active column in the shown table is enough.
    if (n > 0)
        one_kind = (int(numeric) + int(all_text) + int(dates) + int(all_time_of_day)) == 1;
    else if (shows)
        one_kind = ds_table_state::active_column(table) != nullptr;
    bool missing_menu = false;
    if (one_kind) {
        // one_kind can be true only when the table is shown, so doc and table are non-null here.
        DSDataRoot *root = doc->data_root();
        // The Copy Missing Values submenu is enabled when there is more than one table, or when a
        // column of this table has a missing-values predicate that is both switched on and not
        // null.
        missing_menu = root && root->sortedTables().size() > 1;
        for (DSColumn *column : table->sortedColumns())
            missing_menu = missing_menu ||
                           (column->apply_missing_values_predicate() && !column->missing_values_predicate().isNull());
    }
    const bool any = n > 0;

    for (QAction *item : menu->actions()) {
        const QString action = item->objectName();
        // Separators and other unnamed actions are left as they are.
        if (action.isEmpty())
            continue;
        // Starting from the present state means that a named item with no branch below keeps it.
        bool enabled = item->isEnabled();
        if (action == QLatin1String("treat_as_menu"))
            enabled = any;
        else if (action == QLatin1String("copy_category_labels_menu"))
            enabled = categorical;
        else if (action == QLatin1String("copy_category_order_menu"))
            enabled = reorderable;
        else if (action == QLatin1String("copy_missing_values_menu"))
            enabled = missing_menu;
        else if (action == QLatin1String("editMissingValues:"))
            enabled = one_kind && n > 0;
        else if (action == QLatin1String("compute_quantiles_menu"))
            enabled = quantile_groups;
        else if (action == QLatin1String("createComputeSumColumn:"))
            enabled = summable;
        else if (action == QLatin1String("subtract_menu"))
            enabled = numeric || one_date;
        else if (action == QLatin1String("createIndicatorColumn:"))
            enabled = any && hasSheet(doc, "indicator_variable_sheet_delegate");
        else if (action == QLatin1String("editColumn:"))
            enabled = editable;
        else if (action == QLatin1String("extract_date_component_menu"))
            enabled = dates;
        else if (action == QLatin1String("extract_time_component_menu"))
            enabled = times;
        else if (action == QLatin1String("join_to_table_menu"))
            enabled = any && hasSheet(doc, "joined_column_sheet_delegate");
        else if (action == QLatin1String("createTupleColumn:"))
            enabled = several_categorical;
        else if (action == QLatin1String("convertToNumeric:") || action == QLatin1String("convertToDates:"))
            enabled = stored;
        else if (action == QLatin1String("include_in_model_menu"))
            enabled = any && !table->sortedRegressionModels().empty();
        else if (action == QLatin1String("concatenate_menu"))
            enabled = several_categorical && hasSheet(doc, "concatenate_columns_sheet_delegate");
        else if (action == QLatin1String("createRecodeColumn:"))
            enabled = n == 1 && list.first()->treat_as_categories() && hasSheet(doc, "recode_variable_sheet_delegate");
        else if (action == QLatin1String("renameColumn:"))
            enabled = n == 1;
        else if (action == QLatin1String("deleteColumn:")) {
            // Deleting is also blocked while the document has a tutorial controller.
            enabled = any && !doc->tutorial_controller();
            // No column at all reads as the singular too, so the greyed item says "Delete Column".
            item->setText(n < 2 ? QStringLiteral("Delete Column") : QStringLiteral("Delete Columns"));
        } else if (action == QLatin1String("duplicateColumn:")) {
            enabled = stored;
            item->setText(n < 2 ? QStringLiteral("Duplicate Column") : QStringLiteral("Duplicate Columns"));
        } else if (action == QLatin1String("divide_by_menu") || action == QLatin1String("multiply_by_menu") ||
                   action == QLatin1String("raise_to_power_menu") || action == QLatin1String("take_logarithm_menu") ||
                   action == QLatin1String("round_to_integer_menu") ||
                   action == QLatin1String("createComputeStandardizedColumn:") ||
                   action == QLatin1String("createComputeLeadingDigitsColumn:"))
            enabled = numeric;
        else if (action == QLatin1String("createWordCountColumn:") || action == QLatin1String("createCharacterCountColumn:"))
            enabled = all_text;
        item->setEnabled(enabled);
    }
}

void DSColumnMenuDelegate::renameColumn()
{
    DSStatDocument *doc = document();
    const QList<DSColumn *> list = columns();
    auto *sheet = doc ? qobject_cast<DSRenameColumnSheetDelegate *>(
                            doc->sheetDelegate(QStringLiteral("rename_column_sheet_delegate")))
                      : nullptr;
    if (!sheet || list.size() != 1)
        return;
    // The sheet takes its column from this field, so it has to be set before the sheet is shown.
    // The guard above lets through exactly one column.
    sheet->column = list.first();
    sheet->showSheet(doc->document_window());
}

void DSColumnMenuDelegate::duplicateColumn()
{
    DSStatDocument *doc = document();
    const QList<DSColumn *> list = columns();
    std::vector<DSColumn *> copies;
    ds_perform_as_undo_step(doc, "Duplicate Column", [&] { copies = ds_column_commands::duplicate(toVector(list)); });
    if (!doc)
        return;
    // The copies, not the originals, end up selected.
    doc->selectNewColumns(QList<DSColumn *>(copies.begin(), copies.end()));
}

void DSColumnMenuDelegate::deleteColumn()
{
    DSStatDocument *doc = document();
    const QList<DSColumn *> list = columns();
    if (!doc || list.isEmpty())
        return;
    // The session hears of the deletion while the columns are still in place; the document is told
    // afterwards, with the index that remove returned, and the view is refreshed last. The list
    // must not be used after the step, because its columns have been removed by then.
    doc->session().willDeleteColumns();
    int64_t index = -1;
    ds_perform_as_undo_step(doc, list.size() == 1 ? "Delete Column" : "Delete Columns",
                            [&] { index = ds_column_commands::remove(toVector(list)); });
    doc->didDeleteColumnAtIndex(index);
    doc->didDeleteColumns();
    doc->refreshView(nullptr);
}

void DSColumnMenuDelegate::createIndicatorColumn()
{
    DSStatDocument *doc = document();
    const QList<DSColumn *> list = columns();
    // The item is enabled for any number of columns, but the sheet is given only the first.
    if (doc && !list.isEmpty())
        ds_show_indicator_sheet(doc, nullptr, list.first());
}

// Common path of both conversions. The command returns the converted columns and adds up in failed
// those it had to leave alone. Because a conversion can replace columns, the session and the
// document get the same notices around the step as for a deletion, with -1 in place of an index.
void DSColumnMenuDelegate::convertColumns(
    const char *name, const std::function<std::vector<DSColumn *>(const std::vector<DSColumn *> &, int64_t *)> &command)
{
    DSStatDocument *doc = document();
    const auto list = toVector(columns());
    if (!doc || list.empty())
        return;
    doc->session().willDeleteColumns();
    std::vector<DSColumn *> made;
    int64_t failed = 0;
    ds_perform_as_undo_step(doc, name, [&] { made = command(list, &failed); });
    doc->didDeleteColumnAtIndex(-1);
    doc->didDeleteColumns();
    doc->selectNewColumns(QList<DSColumn *>(made.begin(), made.end()));
    doc->refreshView(nullptr);
    // Failures are reported last, after the undo step has ended and the view shows the result. A
    // count of 1 gets its own sentence; a count of 3 starts with "3 columns could not be
    // converted".
    if (failed > 0)
        doc->presentError(ds_make_error(
            1, failed == 1 ? std::string("One column could not be converted and was left as it was.")
                           : std::to_string(failed) + " columns could not be converted and were left as they were."));
}

void DSColumnMenuDelegate::convertToNumeric()
{
    convertColumns("Convert to Numbers", ds_column_commands::convertToNumbers);
}

void DSColumnMenuDelegate::convertToDates(int64_t code)
{
    // The codes are the tags that ds_make_column_menu gives to the date orders; 202, for example,
    // is Day.Month.Year. Code 0 has no test of its own and takes the final branch, year-month-day,
    // as would any code not listed.
    const char *pattern = code == 1     ? DS_DATE_ORDER_DMONY
                          : code == 100 ? DS_DATE_ORDER_YMD_SLASH
                          : code == 101 ? DS_DATE_ORDER_MDY
                          : code == 102 ? DS_DATE_ORDER_DMY
                          : code == 202 ? DS_DATE_ORDER_DMY_DOT
                                        : DS_DATE_ORDER_YMD;
    // The closure takes its own copy of the pattern.
    const std::string format = pattern;
    convertColumns("Convert to Dates", [format](const std::vector<DSColumn *> &list, int64_t *failed) {
        return ds_column_commands::convertToDates(list, format, failed);
    });
}

void DSColumnMenuDelegate::createRecodeColumn()
{
    DSStatDocument *doc = document();
    const QList<DSColumn *> list = columns();
    // The menu enables this item for a single categorical column only, so the first column is then
    // the only one.
    if (doc && !list.isEmpty())
        ds_show_recode_sheet(doc, nullptr, list.first());
}

void DSColumnMenuDelegate::editColumn()
{
    DSStatDocument *doc = document();
    const QList<DSColumn *> list = columns();
    if (doc && !list.isEmpty())
        ds_show_edit_sheet_for_column(doc, list.first());
}

void DSColumnMenuDelegate::editMissingValues()
{
    const QList<DSColumn *> list = columns();
    // Unlike the indicator and recode commands, this one hands the whole list to its sheet. The
    // document needs no test, since a non-empty list can only have come from one.
    if (!list.isEmpty())
        ds_show_missing_values_sheet(document(), list, std::nullopt);
}

// This command and the five after it differ only in the undo name and the function they pass;
// perform supplies the targets, the undo step and the new selection. The menu enables this one for
// two or more columns that are categorical or indicators.
void DSColumnMenuDelegate::createTupleColumn()
{
    perform("New Tuple Column", ds_column_commands::tuple);
}

// Enabled only for two or more columns that can all be summed.
void DSColumnMenuDelegate::createComputeSumColumn()
{
    perform("New Sum Column", ds_column_commands::sum);
}

void DSColumnMenuDelegate::createComputeStandardizedColumn()
{
    perform("New Standardized Column", ds_column_commands::standardized);
}

void DSColumnMenuDelegate::createComputeLeadingDigitsColumn()
{
    perform("New Leading Digit Column", ds_column_commands::leadingDigits);
}

// This and the character count are enabled only while every target is a text column.
void DSColumnMenuDelegate::createWordCountColumn()
{
    perform("New Word Count Column", ds_column_commands::wordCounts);
}

void DSColumnMenuDelegate::createCharacterCountColumn()
{
    perform("New Character Count Column", ds_column_commands::characterCounts);
}

// ---- Column-list submenus

namespace {

// A column-list submenu: its first item (Other...) stays, then a separator
// (tag -1) and an item per column that fits, holding the column's index.
template <class D>
void fillColumnList(D *delegate, QMenu *menu, bool (*fits)(DSColumn *), const char *action,
                    void (D::*create)(QAction *))
{
    // The list is rebuilt at each update, so it follows columns that were added, renamed or
    // removed. Other... survives as the first action, and the old separator goes with the old
    // columns.
    clearFrom(menu, 1);
    QAction *separator = menu->addSeparator();
    ds_set_menu_item_tag(separator, -1);
    DSStatDocument *doc = delegate->document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    for (DSColumn *column : table ? table->sortedColumns() : std::vector<DSColumn *>()) {
        if (!fits(column))
            continue;
        QAction *item = menu->addAction(QString::fromStdString(column->name()));
        item->setObjectName(QString::fromLatin1(action));
        // The index goes into the item's data and not into its tag, because columnOrScale
        // recognises a listed column by its valid data. Column 0 could otherwise be taken for
        // Other..., whose tag is 0.
        item->setData(QVariant::fromValue<qlonglong>(column->index()));
        QObject::connect(item, &QAction::triggered, delegate, [delegate, item, create] { (delegate->*create)(item); });
    }
}

bool isNumeric(DSColumn *column) { return dynamic_cast<DSNumericColumn *>(column) != nullptr; }
// Used for the Multiply By list, which therefore offers indicators as well; the Divide By list
// takes numeric columns only.
bool isNumericOrIndicator(DSColumn *column) { return isNumeric(column) || dynamic_cast<DSIndicatorColumn *>(column); }

// A column-list item: Other... (no column, tag 0) opens the sheet; a listed
// column makes the command's column with it; a fixed factor (tag t) scales
// by 10 to the t.
void columnOrScale(DSStatDocumentMenuDelegate *delegate, QAction *sender, const char *sheet_key, const char *name,
                   const std::function<std::vector<DSColumn *>(const std::vector<DSColumn *> &, DSColumn *)> &by_column,
                   bool invert)
{
    DSStatDocument *doc = delegate->document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table)
        return;
    const int64_t tag = ds_menu_item_tag(sender);
    if (!sender->data().isValid() && tag == 0) {
        showSheet(doc, sheet_key);
        return;
    }
    const auto list = toVector(clickedOrSelected(delegate));
    if (sender->data().isValid()) {
        // Looked up again by index, so the menu holds no column pointers between updates.
        DSColumn *other = table->columnAtIndex(sender->data().toLongLong());
        ds_perform_column_command(doc, name, [list, other, by_column] { return by_column(list, other); });
    } else {
        // Tag 3 gives 1000, and trunc drops any fraction pow might leave. The tag must be
        // positive, since 10 to a negative power would truncate to 0; scaling down is expressed by
        // invert instead.
        const double scalar = std::trunc(std::pow(10.0, double(tag)));
        ds_perform_column_command(doc, "New Scaled Column", [list, scalar, invert] {
            return ds_column_commands::scale(list, scalar, invert, false);
        });
    }
}

} // namespace

void DSColumnDivideByMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    fillColumnList(this, menu, isNumeric, "createComputeDivisionColumn:",
                   &DSColumnDivideByMenuDelegate::createComputeDivisionColumn);
}

void DSColumnDivideByMenuDelegate::createComputeDivisionColumn(QAction *sender)
{
    // The last argument is invert, true here and false for multiplication. It matters for fixed
    // factors only, as a listed column goes to divideBy.
    columnOrScale(this, sender, "scale_down_column_sheet_delegate", "New Division Column", ds_column_commands::divideBy,
                  true);
}

void DSColumnMultiplyByMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    fillColumnList(this, menu, isNumericOrIndicator, "createComputeProductColumn:",
                   &DSColumnMultiplyByMenuDelegate::createComputeProductColumn);
}

void DSColumnMultiplyByMenuDelegate::createComputeProductColumn(QAction *sender)
{
    columnOrScale(this, sender, "scale_up_column_sheet_delegate", "New Product Column", ds_column_commands::multiplyBy,
                  false);
}

void DSColumnSubtractMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // There is no Other... item here, so nothing is kept.
    clearFrom(menu, 0);
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    const QList<DSColumn *> list = clickedOrSelected(this);
    // The targets decide what is listed. Numeric targets get the numeric columns, and choosing one
    // makes a difference column directly. A single date gets the date columns, and choosing one
    // opens a sheet. Any other non-empty selection leaves the submenu empty.
    const bool numeric = all<DSNumericColumn>(list);
    const bool dates = allDates(list);
    for (DSColumn *column : table ? table->sortedColumns() : std::vector<DSColumn *>()) {
        const QString title = QString::fromStdString(column->name());
        if (numeric && dynamic_cast<DSNumericColumn *>(column)) {
            QAction *item = menu->addAction(title);
            item->setObjectName(QStringLiteral("createComputeDifferenceColumn:"));
            ds_set_menu_item_tag(item, column->index());
            connect(item, &QAction::triggered, this, [this, item] { createComputeDifferenceColumn(item); });
        } else if (dates && list.size() == 1 && isDate(column)) {
            QAction *item = menu->addAction(title);
            item->setObjectName(QStringLiteral("performDateCalculation:"));
            ds_set_menu_item_tag(item, column->index());
            connect(item, &QAction::triggered, this, [this, item] { performDateCalculation(item); });
        }
    }
}

void DSColumnSubtractMenuDelegate::createComputeDifferenceColumn(QAction *sender)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table)
        return;
    // The tag holds the index of the column to subtract, while the targets are read afresh.
    DSColumn *other = table->columnAtIndex(ds_menu_item_tag(sender));
    const auto list = toVector(clickedOrSelected(this));
    ds_perform_column_command(doc, "New Difference Column",
                              [list, other] { return ds_column_commands::subtract(list, other); });
}

void DSColumnSubtractMenuDelegate::performDateCalculation(QAction *sender)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    // The items were listed for exactly one date, but the selection is read again here, so the
    // count is checked again before list.first() is used.
    const QList<DSColumn *> list = clickedOrSelected(this);
    if (!table || list.size() != 1)
        return;
    ds_show_time_difference_sheet(doc, nullptr, table->columnAtIndex(ds_menu_item_tag(sender)), list.first());
}

// ---- Choice submenus

void DSColumnRaiseToPowerMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // The marks tell what the targets already are: an item is on when all of them are power
    // columns whose exponent fits its tag. An ordinary numeric column isn't a
    // DSComputePowerColumn, so for it every item is off.
    refreshChoiceStates<DSComputePowerColumn>(menu, clickedOrSelected(this), [](DSComputePowerColumn *c, int64_t t) {
        return ds_column_commands::powerMatchesTag(c->exponent(), t);
    });
}

void DSColumnRaiseToPowerMenuDelegate::createComputePowerColumn(QAction *sender)
{
    DSStatDocument *doc = document();
    const int64_t tag = ds_menu_item_tag(sender);
    // Tag 0 is reserved for Other... in this submenu, so no fixed exponent may use it.
    if (tag == 0) {
        showSheet(doc, "power_column_sheet_delegate");
        return;
    }
    // A tag is a whole number, so fractional exponents are coded: Square Root has tag 50 and
    // Reciprocal Square Root -50. exponentForTag decodes them here, and powerMatchesTag compares
    // with the same tags for the check marks.
    const double exponent = ds_column_commands::exponentForTag(tag);
    const auto list = toVector(clickedOrSelected(this));
    ds_perform_column_command(doc, "New Power Column",
                              [list, exponent] { return ds_column_commands::power(list, exponent); });
}

void DSColumnTakeLogarithmMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // Base and increment are compared together, because ln x and ln 1+x share a base and differ
    // only in the increment.
    refreshChoiceStates<DSComputeLogarithmColumn>(
        menu, clickedOrSelected(this), [](DSComputeLogarithmColumn *c, int64_t t) {
            return ds_column_commands::logarithmMatchesTag(c->base(), c->increment(), t);
        });
}

void DSColumnTakeLogarithmMenuDelegate::createComputeLogColumn(QAction *sender)
{
    double base = 0;
    bool increment = false;
    // No tag is set aside for a sheet here: 0 is a real choice, the natural logarithm. One tag
    // yields both the base and whether 1 is added first.
    ds_column_commands::logarithmForTag(ds_menu_item_tag(sender), &base, &increment);
    const auto list = toVector(clickedOrSelected(this));
    ds_perform_column_command(document(), "New Logarithm Column",
                              [=] { return ds_column_commands::logarithm(list, base, increment); });
}

void DSColumnRoundToIntegerMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // Here the tag is the stored method itself, so the two are compared directly, without a
    // matching function as for powers and logarithms.
    refreshChoiceStates<DSComputeRoundedColumn>(menu, clickedOrSelected(this),
                                                [](DSComputeRoundedColumn *c, int64_t t) { return c->method() == t; });
}

void DSColumnRoundToIntegerMenuDelegate::createComputeRoundedColumn(QAction *sender)
{
    // The tag goes on unchanged as the method: 0 nearest, -1 down, 1 up, -2 toward zero. Since
    // menuNeedsUpdate compares method() with the same numbers, changing a tag in the layout
    // changes both the command and the check mark.
    const int64_t method = ds_menu_item_tag(sender);
    const auto list = toVector(clickedOrSelected(this));
    ds_perform_column_command(document(), "New Rounded Column",
                              [=] { return ds_column_commands::rounded(list, method); });
}

void DSColumnComputeQuantilesMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // An item is on when every target is a quantile column with as many groups as its tag says.
    refreshChoiceStates<DSComputeQuantileColumn>(
        menu, clickedOrSelected(this), [](DSComputeQuantileColumn *c, int64_t t) { return c->quantile_count() == t; });
}

void DSColumnComputeQuantilesMenuDelegate::createComputeQuantileColumn(QAction *sender)
{
    // The tag is the number of groups, so Quartiles passes 4 and Deciles 10.
    const int64_t count = ds_menu_item_tag(sender);
    const auto list = toVector(clickedOrSelected(this));
    ds_perform_column_command(document(), "New Quantile Column",
                              [=] { return ds_column_commands::quantiles(list, count); });
}

// ---- The menu's layout

QMenu *ds_make_column_menu(QWidget *window)
{
    constexpr int64_t NumericGroup = DSColumnMenuDelegate::NumericGroup, TimeGroup = DSColumnMenuDelegate::TimeGroup,
                      TextGroup = DSColumnMenuDelegate::TextGroup;
    // The menu is created without a parent, so its lifetime is up to the caller.
    auto *menu = new QMenu(QStringLiteral("Column"));
    menu->setObjectName(QStringLiteral("column_menu"));
    auto *d = new DSColumnMenuDelegate(menu);
    d->setWindow(window);
    // Marks an item for modifyMenu, which shows it only when the targets are of that kind;
    // unmarked items stay visible for every selection. The item is returned so that the call can
    // wrap the one that creates it.
    auto group = [](QAction *item, int64_t tag) {
        item->setProperty("ds_column_group", QVariant::fromValue<qlonglong>(tag));
        return item;
    };
    // The submenu is a child of the menu, and submenu() makes the delegate a child of the submenu,
    // so the delegates created with a bare new below are destroyed along with the menu.
    auto add_submenu = [&](const QString &title, const char *name, DSStatDocumentMenuDelegate *delegate) {
        auto *sub = new QMenu(menu);
        delegate->setWindow(window);
        return submenu(d, menu, title, name, delegate, sub);
    };

    d->addItem(menu, QStringLiteral("Rename Column\u2026"), "renameColumn:", [d] { d->renameColumn(); });
    d->addItem(menu, QStringLiteral("Duplicate Column"), "duplicateColumn:", [d] { d->duplicateColumn(); });
    d->addItem(menu, QStringLiteral("Delete Column"), "deleteColumn:", [d] { d->deleteColumn(); });
    d->addItem(menu, QStringLiteral("Edit Column\u2026"), "editColumn:", [d] { d->editColumn(); });
    menu->addSeparator();
    d->addItem(menu, QStringLiteral("Missing Values\u2026"), "editMissingValues:", [d] { d->editMissingValues(); });
    add_submenu(QStringLiteral("Treat As"), "treat_as_menu", new DSColumnTreatAsMenuDelegate);
    add_submenu(QStringLiteral("Copy Category Labels"), "copy_category_labels_menu",
                new DSColumnCategoryLabelMenuDelegate);
    add_submenu(QStringLiteral("Copy Category Order"), "copy_category_order_menu",
                new DSColumnCategoryOrderMenuDelegate);
    add_submenu(QStringLiteral("Copy Missing Values"), "copy_missing_values_menu",
                new DSColumnMissingValuesMenuDelegate);
    menu->addSeparator();

    // The numeric group: two column-list submenus whose first item opens a
    // sheet, then four choice submenus whose items' tags are their choices.
    auto column_list = [&](const QString &title, const char *name, auto *delegate, const char *action,
                           auto create) {
        QMenu *sub = group(add_submenu(title, name, delegate), NumericGroup)->menu();
        // Other... has to be the first action, as fillColumnList keeps just that one and removes
        // everything after it.
        addChoice(delegate, sub, QStringLiteral("Other\u2026"), 0, action,
                  [delegate, create](QAction *a) { (delegate->*create)(a); });
        // Fills the list once straight away, so the submenu already has its separator and columns
        // before its first update.
        delegate->menuNeedsUpdate(sub);
    };
    column_list(QStringLiteral("Divide By"), "divide_by_menu", new DSColumnDivideByMenuDelegate,
                "createComputeDivisionColumn:", &DSColumnDivideByMenuDelegate::createComputeDivisionColumn);
    column_list(QStringLiteral("Multiply By"), "multiply_by_menu", new DSColumnMultiplyByMenuDelegate,
                "createComputeProductColumn:", &DSColumnMultiplyByMenuDelegate::createComputeProductColumn);
    auto choices = [&](const QString &title, const char *name, auto *delegate,
                       std::initializer_list<std::pair<const char *, int64_t>> items, const char *action,
                       auto create) {
        QMenu *sub = group(add_submenu(title, name, delegate), NumericGroup)->menu();
        // The titles contain characters outside Latin-1, such as the root sign, so they are read
        // as UTF-8.
        for (const auto &[item_title, tag] : items)
            addChoice(delegate, sub, QString::fromUtf8(item_title), tag, action,
                      [delegate, create](QAction *a) { (delegate->*create)(a); });
    };
    // Whole exponents are their own tags, while 50 and -50 are codes for the two roots. Other...
    // must keep tag 0, which createComputePowerColumn tests to open the sheet.
    choices(QStringLiteral("Raise to Power"), "raise_to_power_menu", new DSColumnRaiseToPowerMenuDelegate,
            {{"Square (x\u00b2)", 2},
             {"Cube (x\u00b3)", 3},
             {"Square Root (\u221ax)", 50},
             {"Reciprocal (1/x)", -1},
             {"Reciprocal Square Root", -50},
             {"Other\u2026", 0}},
            "createComputePowerColumn:", &DSColumnRaiseToPowerMenuDelegate::createComputePowerColumn);
    // The 1+x form of each logarithm has the tag of its plain form plus one: 0 and 1, 100 and 101,
    // 20 and 21. logarithmForTag and logarithmMatchesTag both work from these numbers, so a new
    // tag has to be known to both.
    choices(QStringLiteral("Take Logarithm"), "take_logarithm_menu", new DSColumnTakeLogarithmMenuDelegate,
            {{"Natural (ln x)", 0},
             {"Natural (ln 1+x)", 1},
             {"Base 10 (log10 x)", 100},
             {"Base 10 (log10 1+x)", 101},
             {"Base 2 (log2 x)", 20},
             {"Base 2 (log2 1+x)", 21}},
            "createComputeLogColumn:", &DSColumnTakeLogarithmMenuDelegate::createComputeLogColumn);
    choices(QStringLiteral("Round to Integer"), "round_to_integer_menu", new DSColumnRoundToIntegerMenuDelegate,
            {{"Nearest", 0}, {"Down (Floor)", -1}, {"Up (Ceiling)", 1}, {"Toward Zero", -2}},
            "createComputeRoundedColumn:", &DSColumnRoundToIntegerMenuDelegate::createComputeRoundedColumn);
    choices(QStringLiteral("Compute Quantiles"), "compute_quantiles_menu", new DSColumnComputeQuantilesMenuDelegate,
            {{"Halves", 2}, {"Terciles", 3}, {"Quartiles", 4}, {"Quintiles", 5}, {"Deciles", 10}},
            "createComputeQuantileColumn:", &DSColumnComputeQuantilesMenuDelegate::createComputeQuantileColumn);
    group(d->addItem(menu, QStringLiteral("Standardize"), "createComputeStandardizedColumn:",
                     [d] { d->createComputeStandardizedColumn(); }),
          NumericGroup);
    group(d->addItem(menu, QStringLiteral("Leading Digit"), "createComputeLeadingDigitsColumn:",
                     [d] { d->createComputeLeadingDigitsColumn(); }),
          NumericGroup);
    // The text group.
    group(d->addItem(menu, QStringLiteral("Count Words"), "createWordCountColumn:", [d] { d->createWordCountColumn(); }),
          TextGroup);
    group(d->addItem(menu, QStringLiteral("Count Characters"), "createCharacterCountColumn:",
                     [d] { d->createCharacterCountColumn(); }),
          TextGroup);
    // The time group.
    ds_add_component_menus(menu, window, TimeGroup);

    // For numbers and for one date.
    add_submenu(QStringLiteral("Subtract"), "subtract_menu", new DSColumnSubtractMenuDelegate);
    // Carries no group, so it stays visible and is merely greyed; what enables it is canBeSummed
    // on each column, not the column's kind.
    d->addItem(menu, QStringLiteral("Sum Columns"), "createComputeSumColumn:", [d] { d->createComputeSumColumn(); });
    menu->addSeparator();
    d->addItem(menu, QStringLiteral("New Indicator Column\u2026"), "createIndicatorColumn:",
               [d] { d->createIndicatorColumn(); });
    d->addItem(menu, QStringLiteral("Recode Column\u2026"), "createRecodeColumn:", [d] { d->createRecodeColumn(); });
    d->addItem(menu, QStringLiteral("New Tuple Column"), "createTupleColumn:", [d] { d->createTupleColumn(); });
    ds_add_concatenate_menu(menu, window);
    menu->addSeparator();
    d->addItem(menu, QStringLiteral("Convert to Numbers"), "convertToNumeric:", [d] { d->convertToNumeric(); });
    {
        auto *dates = new QMenu(QStringLiteral("Convert to Dates"), menu);
        dates->setObjectName(QStringLiteral("convertToDates:"));
        // These codes are read by convertToDates, so an order added here needs a branch there, or
        // it would be treated as Year-Month-Day.
        const std::pair<const char *, int64_t> orders[] = {{"Year-Month-Day", 0},   {"Year/Month/Day", 100},
                                                           {"Month/Day/Year", 101}, {"Day/Month/Year", 102},
                                                           {"Day.Month.Year", 202}, {"Day-Mon-Year", 1}};
        for (const auto &[title, code] : orders) {
            QAction *item = dates->addAction(QString::fromLatin1(title));
            ds_set_menu_item_tag(item, code);
            // The code is copied by an init capture, because a structured binding can't be
            // captured by its plain name before C++20.
            QObject::connect(item, &QAction::triggered, d, [d, code = code] { d->convertToDates(code); });
        }
        // menuNeedsUpdate looks at the opening action, so that is where the name counts; greying
        // it closes off all the orders at once.
        menu->addMenu(dates)->setObjectName(QStringLiteral("convertToDates:"));
    }
    ds_add_join_menu(menu, window);
    ds_add_include_in_model_menu(menu, window);
    // The delegate is attached once all the items are in place.
    d->attachToMenu(menu);
    // Closing tells the module, so a later opening from the menu bar acts
    // on the selection rather than on a column right-clicked before.
    QObject::connect(menu, &QMenu::aboutToHide, d, [d] {
        DSStatDocument *doc = d->document();
        if (DSStatDocumentModule *module = doc ? doc->active_module() : nullptr)
            module->didDisplayColumnMenu();
    });
    return menu;
}
