/*
 * Builds the sheets for time difference and elapsed time columns and the submenus that extract
 * date and time components. The sheets follow one cycle: the opener may preset the column fields,
 * willShowSheet() fills the controls from them or from the active column, willSaveSheet() passes
 * the choices to the column commands, didSaveSheet() selects the result and didEndSheet() clears
 * the presets. Combo boxes identify columns by index, stored as item data, with -1 for the entry
 * that is no column. The submenus skip the sheets and run their command directly with the item's
 * tag.
 */
#include "DSTimeColumnSheets.h"

#include "DSColumnMenuDelegate.h"
#include "DSDerivedSheets.h"
#include "DSTimeColumnCommands.h"
#include "DSTimeComponentColumns.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"

#include "DSColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTimeColumn.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace tc = ds_time_column_commands;

namespace {

// 1 January 2001 00:00 GMT, the origin of stored times.
const QDateTime &referenceDate()
{
    // Fixed to UTC, so that seconds counted from it do not depend on the time zone of the machine.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

std::vector<DSColumn *> chosenColumns(const DSStatDocumentMenuDelegate *delegate)
{
    DSStatDocument *doc = delegate->document();
    // Without a document the result is an empty list, so callers need no null test of their own.
    const QList<DSColumn *> list = doc ? doc->clickedOrSelectedColumns() : QList<DSColumn *>();
    return {list.begin(), list.end()};
}

QString columnTitle(DSColumn *column) { return ds_column_pop_up_title(column); }

DSColumn *columnOfButton(DSStatDocument *doc, QComboBox *button) { return ds_column_of_pop_up(doc, button); }

// Looks up the item data and not the position, because separators and left-out columns shift the
// positions. In a menu of Today (-1), a separator and columns 2 and 5, tag 5 selects position 3.
// Tag 4 is not found and falls back to the -1 entry, and a menu without that entry falls back to
// its first item.
void selectTag(QComboBox *button, int64_t tag)
{
    const int at = button->findData(qlonglong(tag));
    button->setCurrentIndex(at >= 0 ? at : std::max(0, button->findData(qlonglong(-1))));
}

QDialog *sheetWithButtons(DSStatDocumentSheetDelegate *c, const QString &name, const QString &title,
                          QFormLayout **form, QPushButton **ok)
{
    auto *sheet = new QDialog;
    sheet->setObjectName(name);
    sheet->setWindowTitle(title);
    auto *layout = new QVBoxLayout(sheet);
    *form = new QFormLayout;
    layout->addLayout(*form);
    QDialogButtonBox *buttons = ds_sheet_buttons(c, QStringLiteral("Create"));
    layout->addWidget(buttons);
    // Only a sheet that has to disable its Create button asks for the pointer; the others pass
    // null.
    if (ok)
        *ok = buttons->button(QDialogButtonBox::Ok);
    c->setSheet(sheet);
    return sheet;
}

bool ComputeTimeDifferenceColumnSheet_nib(QObject *owner, QObjectList &top)
{
    // An owner of another class is refused before any widget is made.
    auto *c = qobject_cast<DSComputeTimeDifferenceColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    QFormLayout *form = nullptr;
    QDialog *sheet = sheetWithButtons(c, QStringLiteral("ComputeTimeDifferenceColumnSheet"),
                                      QStringLiteral("New Date Difference Column"), &form, nullptr);
    c->start_time_button = new QComboBox;
    c->end_time_button = new QComboBox;
    c->time_units_button = new QComboBox;
    // These tags go to tc::timeDifference() and come back from tc::tagForDifferenceColumn() when a
    // column is edited, so both functions and this table must agree on them. They are not
    // consecutive. Duration has -1, which is also what selectTag() falls back to.
    const std::pair<const char *, int> units[] = {{"Duration", -1}, {"Seconds", 0},  {"Minutes", 4},
                                                  {"Hours", 8},     {"Days", 12},    {"Weeks", 13},
                                                  {"Months", 14},   {"Quarters", 15}, {"Years", 17}};
    for (const auto &[title, tag] : units)
        c->time_units_button->addItem(QString::fromLatin1(title), qlonglong(tag));
    form->addRow(QStringLiteral("From:"), c->start_time_button);
    form->addRow(QStringLiteral("To:"), c->end_time_button);
    form->addRow(QStringLiteral("In:"), c->time_units_button);
    top << sheet;
    return true;
}

bool ComputeTimeElapsedColumnSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSComputeTimeElapsedColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    QFormLayout *form = nullptr;
    // The button is kept because refreshView() enables it only while an input is chosen.
    QDialog *sheet = sheetWithButtons(c, QStringLiteral("ComputeTimeElapsedColumnSheet"),
                                      QStringLiteral("New Time Elapsed Column"), &form, &c->save_button);
    c->input_column_button = new QComboBox;
    c->date_picker = new QDateTimeEdit;
    c->date_picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    c->utc_radio_button = new QRadioButton(QStringLiteral("GMT"));
    c->localtime_radio_button = new QRadioButton(QStringLiteral("Local time"));
    // Checked before the handler below is connected, so building the sheet does not run it.
    c->utc_radio_button->setChecked(true);
    form->addRow(QStringLiteral("Seconds:"), c->input_column_button);
    form->addRow(QStringLiteral("Since:"), c->date_picker);
    form->addRow(QString(), c->utc_radio_button);
    form->addRow(QString(), c->localtime_radio_button);
    // The epoch is read in the zone chosen.
    QObject::connect(c->utc_radio_button, &QRadioButton::toggled, c, [c](bool utc) {
        // The reading is taken before setTimeSpec(), which can convert it to the other zone. Date
        // and clock time stay as shown and the moment changes: with local time two hours ahead of
        // GMT, 00:00 switched to local means 22:00 GMT of the day before.
        const QDateTime shown = c->date_picker->dateTime();
        c->date_picker->setTimeSpec(utc ? Qt::UTC : Qt::LocalTime);
        c->date_picker->setDateTime(QDateTime(shown.date(), shown.time(), utc ? Qt::UTC : Qt::LocalTime));
    });
    // Each new choice of input decides again whether the column can be created.
    QObject::connect(c->input_column_button, QOverload<int>::of(&QComboBox::currentIndexChanged), c,
                     [c] { c->refreshView(nullptr); });
    top << sheet;
    return true;
}

} // namespace

// ---- Component menus

void DSColumnExtractDateComponentMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // The columns are read once, so all items are judged against the same choice.
    const auto columns = chosenColumns(this);
    for (QAction *item : menu->actions())
        item->setEnabled(tc::dateComponentEnabled(ds_menu_item_tag(item), columns));
}

void DSColumnExtractDateComponentMenuDelegate::createComputeDateComponentColumn(QAction *sender)
{
    const auto columns = chosenColumns(this);
    const int64_t tag = ds_menu_item_tag(sender);
    // Columns and tag are captured by value, so the command does not depend on this function's
    // variables or on the menu item.
    ds_perform_column_command(document(), "New Date Component Column",
                              [columns, tag] { return tc::dateComponents(columns, tag); });
}

void DSColumnExtractTimeComponentMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    // Works as the date menu does, but with the tag rules of the time components.
    const auto columns = chosenColumns(this);
    for (QAction *item : menu->actions())
        item->setEnabled(tc::timeComponentEnabled(ds_menu_item_tag(item), columns));
}

void DSColumnExtractTimeComponentMenuDelegate::createComputeTimeComponentColumn(QAction *sender)
{
    const auto columns = chosenColumns(this);
    const int64_t tag = ds_menu_item_tag(sender);
    ds_perform_column_command(document(), "New Time Component Column",
                              [columns, tag] { return tc::timeComponents(columns, tag); });
}

void ds_add_component_menus(QMenu *menu, QWidget *window, int64_t group)
{
    auto add = [&](const QString &title, const char *name, DSStatDocumentMenuDelegate *delegate,
                   std::initializer_list<std::pair<const char *, int64_t>> items,
                   const std::function<void(QAction *)> &create) {
        auto *sub = new QMenu(title, menu);
        sub->setObjectName(QString::fromLatin1(name));
        // The submenu owns its delegate and is itself a child of the menu, so both go when the
        // menu is deleted.
        delegate->setParent(sub);
        delegate->setWindow(window);
        delegate->attachToMenu(sub);
        for (const auto &[item_title, tag] : items) {
            QAction *item = sub->addAction(QString::fromUtf8(item_title));
            // The tag is all that tells the items apart later, both for enabling them and for
            // creating the column.
            ds_set_menu_item_tag(item, tag);
            // The item and the create function are copied, since the parameters of this lambda are
            // gone by the time of a click. With the delegate as context the connection ends with
            // it.
            QObject::connect(item, &QAction::triggered, delegate, [item, create] { create(item); });
        }
        QAction *entry = menu->addMenu(sub);
        entry->setObjectName(QString::fromLatin1(name));
        entry->setProperty("ds_column_group", QVariant::fromValue<qlonglong>(group));
    };
    auto *dates = new DSColumnExtractDateComponentMenuDelegate;
    add(QStringLiteral("Extract Date Component"), "extract_date_component_menu", dates,
        {{"Year", 0}, {"ISO Week-Numbering Year", 1}, {"Quarter", 2}, {"Month", 3}, {"Day of Month", 4},
         {"Day of Year", 5}, {"Week of Year", 6}, {"Day of Week", 7}},
        [dates](QAction *a) { dates->createComputeDateComponentColumn(a); });
    auto *times = new DSColumnExtractTimeComponentMenuDelegate;
    // The sign separates two forms of one component: 3 is the whole minute of the hour and -3 the
    // minute with its fraction. Only some components have the second form.
    add(QStringLiteral("Extract Time Component"), "extract_time_component_menu", times,
        {{"Hour of Day", 1}, {"Hour of Day with Fraction", -1}, {"Hour of Week", 2}, {"Minute of Hour", 3},
         {"Minute of Hour with Fraction", -3}, {"Minute of Day", 4}, {"Second of Minute", 5}, {"Second of Day", 6},
         {"Time of Day", 7}},
        [times](QAction *a) { times->createComputeTimeComponentColumn(a); });
}

// ---- Time difference

void DSComputeTimeDifferenceColumnSheetDelegate::updateMenu(QComboBox *button)
{
    // Filled anew at each opening, as the table's columns may have changed since the last one.
    button->clear();
    button->addItem(QStringLiteral("Today"), qlonglong(-1));
    button->insertSeparator(1);
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    // Time-of-day columns are left out of the choice. The tag is the column's index in the table,
    // not its place in this menu.
    for (DSColumn *column : table ? table->sortedColumns() : std::vector<DSColumn *>())
        if (auto *time = dynamic_cast<DSTimeColumn *>(column); time && !time->isTimeOfDay())
            button->addItem(columnTitle(column), qlonglong(column->index()));
}

void DSComputeTimeDifferenceColumnSheetDelegate::willShowSheet()
{
    // Forgets the result of an earlier save, so that a save that creates nothing has nothing to
    // select.
    saved_ = nullptr;
    // From the Table menu nothing is set: the active column is edited when
    // it is a difference column, else proposed as the end.
    if (!time_difference_column && !start_time_column && !end_time_column) {
        DSStatDocument *doc = document();
        DSTableWorkingState *state = doc && doc->session().activeTable() ? doc->session().activeTable()->workingState() : nullptr;
        DSColumn *active = state ? state->active_column() : nullptr;
        if (dynamic_cast<DSComputeTimeDifferenceColumn *>(active))
            time_difference_column = active;
        else if (auto *time = dynamic_cast<DSTimeColumn *>(active); time && !time->isTimeOfDay())
            end_time_column = active;
    }
    updateMenu(start_time_button);
    updateMenu(end_time_button);
    // An edited column shows its own inputs and unit, whatever the start and end presets hold. An
    // input that is null is shown as Today.
    if (auto *edited = dynamic_cast<DSComputeTimeDifferenceColumn *>(time_difference_column)) {
        selectTag(start_time_button, edited->start_time() ? edited->start_time()->index() : -1);
        selectTag(end_time_button, edited->end_time() ? edited->end_time()->index() : -1);
        selectTag(time_units_button, tc::tagForDifferenceColumn(edited));
    } else {
        // For a new column an unset side becomes Today. An active date column taken as the end
        // therefore gives a difference from Today to that column, as a duration.
        selectTag(start_time_button, start_time_column ? start_time_column->index() : -1);
        selectTag(end_time_button, end_time_column ? end_time_column->index() : -1);
        selectTag(time_units_button, -1);
    }
}

bool DSComputeTimeDifferenceColumnSheetDelegate::willSaveSheet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    // Without a table nothing is created and saved_ keeps the null set in willShowSheet().
    if (!table)
        return true;
    // No column to edit means that a new one is made; didSaveSheet() passes this on with the
    // column when selecting it.
    saved_is_new_ = time_difference_column == nullptr;
    saved_ = tc::timeDifference(table, time_difference_column, columnOfButton(doc, start_time_button),
                                columnOfButton(doc, end_time_button), time_units_button->currentData().toLongLong());
    return true;
}

void DSComputeTimeDifferenceColumnSheetDelegate::didSaveSheet()
{
    ds_select_saved_column(document(), saved_, saved_is_new_);
    saved_ = nullptr;
}

void DSComputeTimeDifferenceColumnSheetDelegate::didEndSheet()
{
    // The presets hold for one showing. If they stayed, the next opening from the Table menu would
    // take up the old columns instead of the active one.
    time_difference_column = start_time_column = end_time_column = nullptr;
    DSStatDocumentSheetDelegate::didEndSheet();
}

// ---- Elapsed time

void DSComputeTimeElapsedColumnSheetDelegate::updateMenu(QComboBox *button)
{
    button->clear();
    // The blank entry stands for no choice; refreshView() keeps Create disabled while it is
    // selected.
    button->addItem(QString(), qlonglong(-1));
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    // Only numeric columns that are not treated as categories can be the count of seconds.
    for (DSColumn *column : table ? table->sortedColumns() : std::vector<DSColumn *>())
        if (dynamic_cast<DSNumericColumn *>(column) && !column->treat_as_categories())
            button->addItem(columnTitle(column), qlonglong(column->index()));
}

void DSComputeTimeElapsedColumnSheetDelegate::willShowSheet()
{
    saved_ = nullptr;
    // From the Table menu: the active column is the proposed input.
    if (!timestamp_column && !input_column) {
        DSStatDocument *doc = document();
        DSTableWorkingState *state = doc && doc->session().activeTable() ? doc->session().activeTable()->workingState() : nullptr;
        input_column = state ? state->active_column() : nullptr;
    }
    updateMenu(input_column_button);
    // A preset input wins over the input of the edited column. If the proposed column is not in
    // the menu, as with an active text column, selectTag() falls back to the blank entry.
    DSColumn *proposed = input_column ? input_column : timestamp_column ? timestamp_column->input() : nullptr;
    selectTag(input_column_button, proposed ? proposed->index() : -1);
    // The zone is set before the date, because the toggled handler writes to the date picker. The
    // picker's zone is set on its own as well, since a button that is already checked emits no
    // signal.
    utc_radio_button->setChecked(true);
    date_picker->setTimeSpec(Qt::UTC);
    // The stored epoch is in seconds from the start of 2001 and the picker needs a date:
    // -978307200 is shown as 1970-01-01 00:00 GMT. A new column proposes that same date.
    if (auto *edited = dynamic_cast<DSTimeElapsedColumn *>(timestamp_column))
        date_picker->setDateTime(referenceDate().addMSecs(qint64(edited->epoch_date() * 1000)));
    else
        date_picker->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

// Sets the state of the Create button for the proposed input, even if filling the menu raised no
// change of index.
void DSComputeTimeElapsedColumnSheetDelegate::didShowSheet() { refreshView(nullptr); }

void DSComputeTimeElapsedColumnSheetDelegate::refreshView(QObject *)
{
    if (save_button)
        save_button->setEnabled(input_column_button->currentData().toLongLong() != -1);
}

bool DSComputeTimeElapsedColumnSheetDelegate::willSaveSheet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    DSColumn *input = columnOfButton(doc, input_column_button);
    // Refuses the save when there is no table or no input column, before saved_ or the table is
    // touched.
    if (!table || !input)
        return false;
    // The reverse of the conversion in willShowSheet(). msecsTo() compares moments, so the chosen
    // zone counts: 2001-01-02 00:00 gives 86400 in GMT, but 79200 as local time two hours ahead of
    // it.
    const double epoch = double(referenceDate().msecsTo(date_picker->dateTime())) / 1000.0;
    // Taken from the preset, which is still there at this point; didEndSheet() clears it.
    saved_is_new_ = timestamp_column == nullptr;
    saved_ = tc::timeElapsed(table, timestamp_column, input, epoch);
    return true;
}

void DSComputeTimeElapsedColumnSheetDelegate::didSaveSheet()
{
    ds_select_saved_column(document(), saved_, saved_is_new_);
    saved_ = nullptr;
}

void DSComputeTimeElapsedColumnSheetDelegate::didEndSheet()
{
    // Cleared for the same reason as in the difference sheet: a column left here would be edited
    // again at the next opening.
    timestamp_column = input_column = nullptr;
    DSStatDocumentSheetDelegate::didEndSheet();
}

// Each sheet is registered twice, by nib name for the function that builds its widgets and by
// class name for the one that makes its delegate. The class factories return a new delegate at
// each call.
void ds_install_time_column_sheets()
{
    ds_register_nib(QStringLiteral("ComputeTimeDifferenceColumnSheet"), ComputeTimeDifferenceColumnSheet_nib);
    ds_register_nib(QStringLiteral("ComputeTimeElapsedColumnSheet"), ComputeTimeElapsedColumnSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSComputeTimeDifferenceColumnSheetDelegate"),
                                       [] { return new DSComputeTimeDifferenceColumnSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSComputeTimeElapsedColumnSheetDelegate"),
                                       [] { return new DSComputeTimeElapsedColumnSheetDelegate; });
}
