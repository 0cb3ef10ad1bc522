/*
 * Builds and runs the two dialogs that put a date or time column together from columns holding its
 * parts. Each dialog is made by a builder function that fills in the widget pointers of its
 * delegate. The delegate then loads the dialog in willShowSheet, keeps controls in step with the
 * radio buttons in refreshView, and turns the widgets back into a composition in willSaveSheet.
 * Whether a save edits or creates depends on time_composition_column, which is null for a new
 * column. That field and input_columns must be set before the sheet is shown, and didEndSheet
 * clears both.
 */
#include "DSCompositionSheets.h"

#include "DSDerivedSheets.h"
#include "DSTimeColumnCommands.h"
#include "DSTimeCompositionColumn.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"

#include "DSColumn.h"
#include "DSLocale.h"
#include "DSTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tc = ds_time_column_commands;

namespace {


// The empty item (tag -1), the chosen columns that fit, a separator, then
// the table's columns that fit.
void fillColumnPopUp(QComboBox *button, DSTable *table, const QList<DSColumn *> &chosen,
                     const std::function<bool(DSColumn *)> &fits)
{
    // The empty item always lands at index 0, also without a table or fitting columns, and
    // selectColumn falls back on it.
    button->clear();
    button->addItem(QString(), qlonglong(-1));
    bool any = false;
    for (DSColumn *column : chosen)
        if (column && fits(column)) {
            // The item data is the column's index as qlonglong, the same type that selectColumn
            // searches for. A chosen column that also stands in the table is listed twice, and the
            // search finds the upper entry first.
            button->addItem(ds_column_pop_up_title(column), qlonglong(column->index()));
            any = true;
        }
    // Without a fitting chosen column the separator is left out, so the table's columns follow the
    // empty item directly.
    if (any)
        button->insertSeparator(button->count());
    for (DSColumn *column : table ? table->sortedColumns() : std::vector<DSColumn *>())
        if (fits(column))
            button->addItem(ds_column_pop_up_title(column), qlonglong(column->index()));
}

// Shows the column in the pop-up by looking up its index among the item data, so the pop-up must
// be filled first. For a null column, or one that the filter kept out, the position is -1 and max
// turns it into 0, the empty item.
void selectColumn(QComboBox *button, DSColumn *column)
{
    const int at = column ? button->findData(qlonglong(column->index())) : -1;
    button->setCurrentIndex(std::max(0, at));
}

DSColumn *columnOf(DSStatDocument *doc, QComboBox *button) { return ds_column_of_pop_up(doc, button); }

// The id given here is more than a label: checkId uses it to show a stored type, and willSaveSheet
// writes checkedId back as the type. Changing an id changes what is stored. The group does not own
// the button; the layout that takes it gives it a parent.
QRadioButton *radio(QButtonGroup *group, const QString &title, int id)
{
    auto *button = new QRadioButton(title);
    group->addButton(button, id);
    return button;
}

// Answers false without building anything when the owner is not the date delegate. Otherwise the
// delegate's widget fields point into the new dialog, and the other methods of the delegate use
// them without a null check.
bool ComposeDateColumnSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSComposeDateColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("ComposeDateColumnSheet"));
    sheet->setWindowTitle(QStringLiteral("New Composed Date Column"));
    auto *layout = new QVBoxLayout(sheet);

    auto *years = new QGroupBox(QStringLiteral("Year"));
    auto *ygrid = new QGridLayout(years);
    // The year ids are 1, 2 and 4, and the ids within the year are 0, 4, 12, 52 and 365.
    // refreshView compares against these same numbers, so both places have to change together.
    c->year_matrix = new QButtonGroup(sheet);
    c->constant_year_field = new QLineEdit;
    c->constant_year_field->setPlaceholderText(QStringLiteral("e.g. 2024"));
    c->two_digit_year_button = new QComboBox;
    c->four_digit_year_button = new QComboBox;
    c->two_digit_year_start_field = new QSpinBox;
    c->two_digit_year_end_field = new QSpinBox;
    // A century of years within 1 to 9999: the end is 99 after the start.
    c->two_digit_year_start_field->setRange(1, 9900);
    // The two ranges are shifted by 99 against each other: start 1 goes with end 100, start 9900
    // with end 9999. A start within its range therefore never gives an end that the second box
    // would clamp.
    c->two_digit_year_end_field->setRange(100, 9999);
    // Keeps a year reading as 2024 rather than 2,024.
    for (QSpinBox *box : {c->two_digit_year_start_field, c->two_digit_year_end_field})
        box->setGroupSeparatorShown(false);
    ygrid->addWidget(radio(c->year_matrix, QStringLiteral("The same year:"), 1), 0, 0);
    ygrid->addWidget(c->constant_year_field, 0, 1, 1, 3);
    ygrid->addWidget(radio(c->year_matrix, QStringLiteral("Two-digit years from:"), 2), 1, 0);
    ygrid->addWidget(c->two_digit_year_button, 1, 1, 1, 3);
    ygrid->addWidget(new QLabel(QStringLiteral("Years from")), 2, 0, Qt::AlignRight);
    ygrid->addWidget(c->two_digit_year_start_field, 2, 1);
    ygrid->addWidget(new QLabel(QStringLiteral("to")), 2, 2);
    ygrid->addWidget(c->two_digit_year_end_field, 2, 3);
    ygrid->addWidget(radio(c->year_matrix, QStringLiteral("Four-digit years from:"), 4), 3, 0);
    ygrid->addWidget(c->four_digit_year_button, 3, 1, 1, 3);
    layout->addWidget(years);

    auto *within = new QGroupBox(QStringLiteral("Within the year"));
    auto *sgrid = new QGridLayout(within);
    c->subyear_matrix = new QButtonGroup(sheet);
    c->quarter_button = new QComboBox;
    c->month_button = new QComboBox;
    c->day_of_month_button = new QComboBox;
    c->week_button = new QComboBox;
    c->day_of_year_button = new QComboBox;
    c->day_of_month_checkbox = new QCheckBox(QStringLiteral("Day of month:"));
    sgrid->addWidget(radio(c->subyear_matrix, QStringLiteral("Year only"), 0), 0, 0);
    sgrid->addWidget(radio(c->subyear_matrix, QStringLiteral("Quarter:"), 4), 1, 0);
    sgrid->addWidget(c->quarter_button, 1, 1);
    sgrid->addWidget(radio(c->subyear_matrix, QStringLiteral("Month:"), 12), 2, 0);
    sgrid->addWidget(c->month_button, 2, 1);
    sgrid->addWidget(c->day_of_month_checkbox, 3, 0, Qt::AlignRight);
    sgrid->addWidget(c->day_of_month_button, 3, 1);
    sgrid->addWidget(radio(c->subyear_matrix, QStringLiteral("ISO week:"), 52), 4, 0);
    sgrid->addWidget(c->week_button, 4, 1);
    sgrid->addWidget(radio(c->subyear_matrix, QStringLiteral("Day of year:"), 365), 5, 0);
    sgrid->addWidget(c->day_of_year_button, 5, 1);
    layout->addWidget(within);
    layout->addWidget(ds_sheet_buttons(c, QStringLiteral("Save")));

    // idClicked fires only when the user clicks, not on setChecked, so willShowSheet has to call
    // refreshView itself after checking the radio buttons. The check box's toggled signal does
    // fire on setChecked.
    auto refresh = [c] { c->refreshView(nullptr); };
    QObject::connect(c->year_matrix, &QButtonGroup::idClicked, c, refresh);
    QObject::connect(c->subyear_matrix, &QButtonGroup::idClicked, c, refresh);
    QObject::connect(c->day_of_month_checkbox, &QCheckBox::toggled, c, refresh);
    // Both boxes edit the single value two_digit_year_start; the setters convert and then redraw
    // the pair.
    QObject::connect(c->two_digit_year_start_field, &QSpinBox::valueChanged, c,
                     [c](int year) { c->setTwoDigitYearStart(year); });
    QObject::connect(c->two_digit_year_end_field, &QSpinBox::valueChanged, c,
                     [c](int year) { c->setTwoDigitYearEnd(year); });
    c->setSheet(sheet);
    top << sheet;
    return true;
}

// Works like the date builder, but the hour ids are 24 and 12 and the date ids are 0 for no date
// and 1 for a date.
bool ComposeTimeColumnSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSComposeTimeColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("ComposeTimeColumnSheet"));
    sheet->setWindowTitle(QStringLiteral("New Composed Time Column"));
    auto *layout = new QVBoxLayout(sheet);
    auto *grid = new QGridLayout;
    // Two groups are needed because all radio buttons here share one parent. Without them Qt would
    // treat the four as one exclusive set, and choosing a date option would uncheck the hour
    // option.
    c->hour_matrix = new QButtonGroup(sheet);
    c->date_matrix = new QButtonGroup(sheet);
    c->hour24_button = new QComboBox;
    c->hour12_button = new QComboBox;
    c->am_pm_button = new QComboBox;
    c->minute_button = new QComboBox;
    c->second_button = new QComboBox;
    c->date_button = new QComboBox;
    for (QComboBox *button : {c->hour24_button, c->hour12_button, c->am_pm_button, c->minute_button,
                              c->second_button, c->date_button})
        button->setMinimumWidth(180);
    grid->addWidget(radio(c->hour_matrix, QStringLiteral("Hours (0\u201323):"), 24), 0, 0);
    grid->addWidget(c->hour24_button, 0, 1);
    grid->addWidget(radio(c->hour_matrix, QStringLiteral("Hours (1\u201312):"), 12), 1, 0);
    grid->addWidget(c->hour12_button, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("AM/PM:")), 2, 0, Qt::AlignRight);
    grid->addWidget(c->am_pm_button, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Minutes:")), 3, 0, Qt::AlignRight);
    grid->addWidget(c->minute_button, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Seconds:")), 4, 0, Qt::AlignRight);
    grid->addWidget(c->second_button, 4, 1);
    grid->addWidget(radio(c->date_matrix, QStringLiteral("Time of day only"), 0), 5, 0);
    grid->addWidget(radio(c->date_matrix, QStringLiteral("On the date:"), 1), 6, 0);
    grid->addWidget(c->date_button, 6, 1);
    // The grid was made without a parent, so its widgets become children of the dialog only at
    // this point.
    layout->addLayout(grid);
    layout->addWidget(ds_sheet_buttons(c, QStringLiteral("Save")));
    auto refresh = [c] { c->refreshView(nullptr); };
    QObject::connect(c->hour_matrix, &QButtonGroup::idClicked, c, refresh);
    QObject::connect(c->date_matrix, &QButtonGroup::idClicked, c, refresh);
    c->setSheet(sheet);
    top << sheet;
    return true;
}

// An id that no button carries leaves the group's current check as it was.
void checkId(QButtonGroup *group, int id)
{
    if (QAbstractButton *button = group->button(id))
        button->setChecked(true);
}

} // namespace

// ---- Composed date

void DSComposeDateColumnSheetDelegate::updateMenu(QComboBox *button)
{
    // All seven date pop-ups share one filter, with neither of the two flags that the time sheet
    // sets for its AM/PM and date pop-ups.
    DSStatDocument *doc = document();
    fillColumnPopUp(button, doc ? doc->session().activeTable() : nullptr, input_columns,
                    [](DSColumn *column) { return tc::offersForComposition(column, false, false); });
}

void DSComposeDateColumnSheetDelegate::willShowSheet()
{
    // Drops the result of an earlier save, so that a save that stores nothing cannot hand on an
    // old column.
    saved_ = nullptr;
    DSStatDocument *doc = document();
    // From the Table menu: the selection is offered first.
    if (!time_composition_column && input_columns.isEmpty() && doc)
        input_columns = doc->selectedColumns();
    // Must come after input_columns is settled, since those columns head each list, and before the
    // selectColumn calls, which search the items.
    for (QComboBox *button : {two_digit_year_button, four_digit_year_button, quarter_button, week_button,
                              month_button, day_of_month_button, day_of_year_button})
        updateMenu(button);
    // Also called with null for a new column; the answer then supplies the sheet's starting
    // values.
    const tc::DateComposition parts = tc::dateCompositionOf(time_composition_column);
    selectColumn(two_digit_year_button, parts.two_digit_year);
    selectColumn(four_digit_year_button, parts.four_digit_year);
    selectColumn(quarter_button, parts.quarter);
    selectColumn(week_button, parts.week);
    selectColumn(month_button, parts.month);
    selectColumn(day_of_month_button, parts.day_of_month_column);
    selectColumn(day_of_year_button, parts.day_of_year);
    checkId(year_matrix, int(parts.year_type));
    checkId(subyear_matrix, int(parts.subyear_type));
    // If this changes the box, toggled runs refreshView at once, still with the previous
    // two_digit_year_start. The call at the end of this method puts the right years in place.
    day_of_month_checkbox->setChecked(parts.day_of_month);
    constant_year_field->setText(parts.constant_year ? QString::number(*parts.constant_year) : QString());
    two_digit_year_start = parts.two_digit_year_start;
    sheet()->setWindowTitle(time_composition_column ? QStringLiteral("Edit Composed Date Column")
                                                    : QStringLiteral("New Composed Date Column"));
    refreshView(nullptr);
}

// Derives every enabled state from the checked ids, and both year boxes from two_digit_year_start:
// a start of 1950 shows 1950 and 2049. Disabled controls keep their contents, so switching back to
// an option restores its choice.
void DSComposeDateColumnSheetDelegate::refreshView(QObject *)
{
    const int year = year_matrix->checkedId();
    const int within = subyear_matrix->checkedId();
    constant_year_field->setEnabled(year == 1);
    for (QWidget *w : std::initializer_list<QWidget *>{two_digit_year_button, two_digit_year_start_field,
                                                        two_digit_year_end_field})
        w->setEnabled(year == 2);
    four_digit_year_button->setEnabled(year == 4);
    quarter_button->setEnabled(within == 4);
    week_button->setEnabled(within == 52);
    day_of_year_button->setEnabled(within == 365);
    month_button->setEnabled(within == 12);
    day_of_month_checkbox->setEnabled(within == 12);
    day_of_month_button->setEnabled(within == 12 && day_of_month_checkbox->isChecked());
    // setValue emits valueChanged before it returns. The flag makes both setters ignore that echo,
    // which would otherwise enter refreshView again while it is still half done.
    refreshing_ = true;
    two_digit_year_start_field->setValue(int(two_digit_year_start));
    two_digit_year_end_field->setValue(int(two_digit_year_start + 99));
    refreshing_ = false;
}

void DSComposeDateColumnSheetDelegate::setTwoDigitYearStart(int64_t year)
{
    if (refreshing_)
        return;
    two_digit_year_start = year;
    refreshView(nullptr);
}

// Moves the whole century by its end: 2049 gives the start 1950, and refreshView then updates the
// first box.
void DSComposeDateColumnSheetDelegate::setTwoDigitYearEnd(int64_t year)
{
    if (refreshing_)
        return;
    two_digit_year_start = year - 99;
    refreshView(nullptr);
}

// Without an active table it still answers true, but nothing is composed and saved_ stays null.
bool DSComposeDateColumnSheetDelegate::willSaveSheet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table)
        return true;
    tc::DateComposition parts;
    parts.year_type = year_matrix->checkedId();
    parts.subyear_type = subyear_matrix->checkedId();
    parts.day_of_month = day_of_month_checkbox->isChecked();
    parts.two_digit_year_start = two_digit_year_start;
    // The text is read by the rules of the current locale, so in an English one "2,024" also
    // counts as 2024. On empty or unreadable text toLongLong answers 0, and testing ok keeps that
    // 0 from being stored as a year.
    bool ok = false;
    const qlonglong year = QLocale(QString::fromStdString(DSLocale::currentLocaleIdentifier()))
                               .toLongLong(constant_year_field->text().trimmed(), &ok);
    if (ok)
        parts.constant_year = year;
    // Every pop-up is read, including the disabled ones; year_type and subyear_type tell which of
    // them were chosen.
    parts.two_digit_year = columnOf(doc, two_digit_year_button);
    parts.four_digit_year = columnOf(doc, four_digit_year_button);
    parts.quarter = columnOf(doc, quarter_button);
    parts.month = columnOf(doc, month_button);
    parts.day_of_month_column = columnOf(doc, day_of_month_button);
    parts.day_of_year = columnOf(doc, day_of_year_button);
    parts.week = columnOf(doc, week_button);
    // Noted before composing, so didSaveSheet can tell a created column from an edited one. The
    // insertion position is worked out from the input columns, a list that is empty when
    // ds_show_composition_sheet opened the sheet.
    saved_is_new_ = time_composition_column == nullptr;
    const std::vector<DSColumn *> chosen(input_columns.begin(), input_columns.end());
    saved_ = tc::composeDate(table, time_composition_column, parts, tc::compositionInsertionIndex(table, chosen));
    return true;
}

void DSComposeDateColumnSheetDelegate::didSaveSheet()
{
    ds_select_saved_column(document(), saved_, saved_is_new_);
    saved_ = nullptr;
}

// Both fields must be emptied here: willShowSheet takes up the current selection only when there
// is no column to edit and no input column. A leftover column would turn the next new composition
// into an edit.
void DSComposeDateColumnSheetDelegate::didEndSheet()
{
    time_composition_column = nullptr;
    input_columns.clear();
    DSStatDocumentSheetDelegate::didEndSheet();
}

// ---- Composed time

bool DSComposeTimeColumnSheetDelegate::canAddColumn(DSColumn *column, QComboBox *button) const
{
    // The date and AM/PM pop-ups each set a flag of their own, while hours, minutes and seconds
    // pass neither. For a button that is none of the six, no column fits and the list holds just
    // the empty item.
    if (button == date_button)
        return tc::offersForComposition(column, false, true);
    if (button == am_pm_button)
        return tc::offersForComposition(column, true, false);
    if (button == hour12_button || button == hour24_button || button == minute_button || button == second_button)
        return tc::offersForComposition(column, false, false);
    return false;
}

void DSComposeTimeColumnSheetDelegate::populateColumnsForButton(QComboBox *button)
{
    DSStatDocument *doc = document();
    fillColumnPopUp(button, doc ? doc->session().activeTable() : nullptr, input_columns,
                    [this, button](DSColumn *column) { return canAddColumn(column, button); });
}

// Follows the same order as the date sheet: settle the input columns, fill the pop-ups, select the
// stored parts, check the radio buttons, then refresh.
void DSComposeTimeColumnSheetDelegate::willShowSheet()
{
    saved_ = nullptr;
    DSStatDocument *doc = document();
    if (!time_composition_column && input_columns.isEmpty() && doc)
        input_columns = doc->selectedColumns();
    for (QComboBox *button : {hour12_button, hour24_button, am_pm_button, minute_button, second_button, date_button})
        populateColumnsForButton(button);
    const tc::TimeComposition parts = tc::timeCompositionOf(time_composition_column);
    selectColumn(hour12_button, parts.hour12);
    selectColumn(hour24_button, parts.hour24);
    selectColumn(am_pm_button, parts.am_pm);
    selectColumn(minute_button, parts.minute);
    selectColumn(second_button, parts.second);
    selectColumn(date_button, parts.date);
    checkId(hour_matrix, int(parts.hour_type));
    checkId(date_matrix, parts.has_date ? 1 : 0);
    sheet()->setWindowTitle(time_composition_column ? QStringLiteral("Edit Composed Time Column")
                                                    : QStringLiteral("New Composed Time Column"));
    refreshView(nullptr);
}

// Minutes and seconds are left out because they apply to both hour types; AM/PM goes with the
// 12-hour choice alone.
void DSComposeTimeColumnSheetDelegate::refreshView(QObject *)
{
    const int hours = hour_matrix->checkedId();
    hour12_button->setEnabled(hours == 12);
    am_pm_button->setEnabled(hours == 12);
    hour24_button->setEnabled(hours == 24);
    date_button->setEnabled(date_matrix->checkedId() != 0);
}

// Stores hour_type as 12 or 24 straight from the button id. Both hour pop-ups are read whichever
// is enabled, and as in the date sheet a missing table means true with nothing composed.
bool DSComposeTimeColumnSheetDelegate::willSaveSheet()
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table)
        return true;
    tc::TimeComposition parts;
    parts.hour_type = hour_matrix->checkedId();
    parts.has_date = date_matrix->checkedId() == 1;
    parts.hour12 = columnOf(doc, hour12_button);
    parts.hour24 = columnOf(doc, hour24_button);
    parts.am_pm = columnOf(doc, am_pm_button);
    parts.minute = columnOf(doc, minute_button);
    parts.second = columnOf(doc, second_button);
    parts.date = columnOf(doc, date_button);
    saved_is_new_ = time_composition_column == nullptr;
    const std::vector<DSColumn *> chosen(input_columns.begin(), input_columns.end());
    saved_ = tc::composeTime(table, time_composition_column, parts, tc::compositionInsertionIndex(table, chosen));
    return true;
}

void DSComposeTimeColumnSheetDelegate::didSaveSheet()
{
    ds_select_saved_column(document(), saved_, saved_is_new_);
    saved_ = nullptr;
}

void DSComposeTimeColumnSheetDelegate::didEndSheet()
{
    time_composition_column = nullptr;
    input_columns.clear();
    DSStatDocumentSheetDelegate::didEndSheet();
}

// Opens the fitting sheet to edit an existing composed column. Answers false if the document is
// null, the column is null or of another class, or the delegate cannot be had. A year_input_type
// other than 0 means a date, matching the year ids 1, 2 and 4; 0 leads to the time sheet.
bool ds_show_composition_sheet(DSStatDocument *document, DSColumn *column)
{
    auto *composed = dynamic_cast<DSTimeCompositionColumn *>(column);
    if (!document || !composed)
        return false;
    DSStatDocumentSheetDelegate *sheet = nullptr;
    if (composed->year_input_type() != 0) {
        auto *date = qobject_cast<DSComposeDateColumnSheetDelegate *>(
            document->sheetDelegate(QStringLiteral("compose_date_column_sheet_delegate")));
        if (date) {
            // Set before showSheet so that the sheet loads this column. Clearing the input columns
            // keeps an earlier list from heading the pop-ups or steering the insertion position.
            date->time_composition_column = composed;
            date->input_columns.clear();
        }
        sheet = date;
    } else {
        auto *time = qobject_cast<DSComposeTimeColumnSheetDelegate *>(
            document->sheetDelegate(QStringLiteral("compose_time_column_sheet_delegate")));
        if (time) {
            time->time_composition_column = composed;
            time->input_columns.clear();
        }
        sheet = time;
    }
    if (!sheet)
        return false;
    sheet->showSheet(document->document_window());
    return true;
}

// Registers, for each sheet, its builder and a factory for its delegate. The two belong together,
// as a builder refuses any other delegate class, and both have to be registered before the sheet
// is first requested.
void ds_install_composition_sheets()
{
    ds_register_nib(QStringLiteral("ComposeDateColumnSheet"), ComposeDateColumnSheet_nib);
    ds_register_nib(QStringLiteral("ComposeTimeColumnSheet"), ComposeTimeColumnSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSComposeDateColumnSheetDelegate"),
                                       [] { return new DSComposeDateColumnSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSComposeTimeColumnSheetDelegate"),
                                       [] { return new DSComposeTimeColumnSheetDelegate; });
}
