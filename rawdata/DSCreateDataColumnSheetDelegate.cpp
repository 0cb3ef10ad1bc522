/*
 * Builds the New Column sheet and, on saving, turns its choices into a stored column of the active
 * table. The registered builder makes the controls and hands them to the delegate; before showing,
 * the format menus get example titles. Saving reads the tags held as item data, creates a numeric,
 * time or text column, sets its format, fills it with rows and inserts it. The new column is kept
 * in created_, which the step after saving uses to refresh the records table and start editing.
 */
#include "DSCreateDataColumnSheetDelegate.h"
#include "DSTableState.h"

#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"

#include "DSAbsoluteTimeFormatter.h"
#include "DSDateFormatter.h"
#include "DSDurationFormatter.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSTimeOfDayFormatter.h"
#include "store/DSManagedObjectContext.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// 15:14 on 1 January 2001 (GMT): the time of the examples.
constexpr double kExampleTime = 54840;
// One day, two hours and three minutes.
constexpr double kExampleDuration = 93780;

// Each tag is stored as the item's data, so callers read a choice with currentData() and titles
// can change freely without affecting what is saved.
QComboBox *popUp(std::initializer_list<std::pair<const char *, int>> items)
{
    auto *button = new QComboBox;
    for (const auto &[title, tag] : items)
        button->addItem(QString::fromUtf8(title), tag);
    return button;
}

QWidget *options(const QString &label, QComboBox *button)
{
    auto *view = new QWidget;
    auto *layout = new QFormLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(label, button);
    return view;
}

// Returns false before creating anything when the owner is not this delegate. Otherwise it fills
// the delegate's control pointers, which the other methods use without null checks, so the sheet
// must be built before they run.
bool CreateDataColumnSheet_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSCreateDataColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    using D = DSCreateDataColumnSheetDelegate;
    auto *sheet = new QDialog;
    sheet->setWindowTitle(QStringLiteral("New Column"));
    sheet->setObjectName(QStringLiteral("CreateDataColumnSheet"));
    auto *layout = new QVBoxLayout(sheet);
    auto *form = new QFormLayout;
    c->name_field = new QLineEdit;
    c->type_button = popUp({{"Numbers", D::kNumber},
                            {"Durations", D::kDuration},
                            {"Dates", D::kDate},
                            {"Times of Day", D::kTimeOfDay},
                            {"Text", D::kText}});
    form->addRow(QStringLiteral("Name:"), c->name_field);
    form->addRow(QStringLiteral("Type:"), c->type_button);
    layout->addLayout(form);
    // Connected after popUp has added the items: the first addItem already changes the current
    // index, and refreshView would then reach option groups that do not exist yet.
    QObject::connect(c->type_button, QOverload<int>::of(&QComboBox::currentIndexChanged), c,
                     [c] { c->refreshView(c->type_button); });
    c->numeric_format_button = popUp({{"1.23", 1}, {"Currency", 2}, {"Percent", 3}, {"Scientific", 4}});
    // The empty titles are filled by the two refreshExample methods each time the sheet is about
    // to show; only the tags matter here.
    c->duration_style_button = popUp({{"", 0}, {"", 1}, {"", 2}});
    // The date styles whose templates the examples use, in order.
    c->date_format_button = popUp({{"", 3}, {"", 2}, {"", 100}, {"", 1}});
    c->time_of_day_format_button = popUp({{"", 0}, {"", 1}});
    c->numeric_options = options(QStringLiteral("Format:"), c->numeric_format_button);
    c->duration_options = options(QStringLiteral("Format:"), c->duration_style_button);
    c->date_options = options(QStringLiteral("Format:"), c->date_format_button);
    c->time_of_day_options = options(QStringLiteral("Format:"), c->time_of_day_format_button);
    // All four groups sit in the layout at once; refreshView shows at most one of them.
    for (QWidget *group : {c->numeric_options, c->duration_options, c->date_options, c->time_of_day_options})
        layout->addWidget(group);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Create"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, c, [c] { c->saveSheet(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, c, [c] { c->closeSheet(); });
    layout->addWidget(buttons);
    c->setSheet(sheet);
    top_level_objects << sheet;
    return true;
}

} // namespace

void ds_install_create_data_column_sheet()
{
    ds_register_nib(QStringLiteral("CreateDataColumnSheet"), CreateDataColumnSheet_nib);
}

// Only the name is reset; the type and format menus keep their current choices. The final
// refreshView makes the visible group agree with the type, even if the menu has sent no change.
void DSCreateDataColumnSheetDelegate::willShowSheet()
{
    name_field->clear();
    refreshExampleDateFormatControls();
    refreshExampleDurationFormatControls();
    refreshView(nullptr);
}

// Titles are set by position, so both template arrays must keep the order of the menu items. For
// example, dates[2], "yMd", titles the third date item, whose tag is 100.
void DSCreateDataColumnSheetDelegate::refreshExampleDateFormatControls()
{
    DSAbsoluteTimeFormatter formatter;
    const char *dates[] = {"yMMMMd", "yMMMd", "yMd", "yyMd"};
    for (int i = 0; i < 4; ++i)
        date_format_button->setItemText(i, QString::fromStdString(formatter.formattedStringForTemplate(kExampleTime, dates[i])));
    const char *times[] = {"jmm", "jmmss"};
    for (int i = 0; i < 2; ++i)
        time_of_day_format_button->setItemText(
            i, QString::fromStdString(formatter.formattedStringForTemplate(kExampleTime, times[i])));
}

void DSCreateDataColumnSheetDelegate::refreshExampleDurationFormatControls()
{
    DSDurationFormatter formatter;
    for (int style : {2, 1, 0}) {
        // Looked up by tag rather than position, so the duration items can be reordered; a style
        // without an item is skipped.
        const int item = duration_style_button->findData(style);
        if (item < 0)
            continue;
        formatter.setUnitsStyle(style);
        duration_style_button->setItemText(
            item, QString::fromStdString(formatter.stringFromNumber(kExampleDuration).value_or(std::string())));
    }
}

// The sender is ignored, so null is fine. Text matches none of the four tests and hides every
// group.
void DSCreateDataColumnSheetDelegate::refreshView(QObject *)
{
    const int type = type_button->currentData().toInt();
    numeric_options->setVisible(type == kNumber);
    duration_options->setVisible(type == kDuration);
    date_options->setVisible(type == kDate);
    time_of_day_options->setVisible(type == kTimeOfDay);
}

// Returns false only when adding rows fails. Without a table or context it returns true with
// nothing created.
bool DSCreateDataColumnSheetDelegate::willSaveSheet()
{
    // Cleared first, so an early return or a failure cannot leave the column of an earlier save
    // for didSaveSheet to act on.
    created_ = nullptr;
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    DSManagedObjectContext *context = doc ? doc->session().context() : nullptr;
    if (!table || !context)
        return true;
    const std::string name = name_field->text().toStdString();
    const int type = type_button->currentData().toInt();
    DSColumn *column = nullptr;
    // A duration is stored as a numeric column too; only its formatter's number style and units
    // style set it apart.
    if (type == kNumber || type == kDuration) {
        auto *numeric = context->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        numeric->setDefaultValues();
        numeric->makeDependencies();
        // The formatter is fetched after makeDependencies, and the column keeps its default format
        // if it is not a DSNumberFormatter.
        if (auto *format = dynamic_cast<DSNumberFormatter *>(numeric->number_formatter())) {
            if (type == kDuration) {
                format->setNumber_style(DSNumberFormatter::kDurationStyle);
                format->setDuration_units_style(duration_style_button->currentData().toInt());
            } else {
                format->setNumber_style(numeric_format_button->currentData().toInt());
            }
        }
        column = numeric;
    } else if (type == kDate || type == kTimeOfDay) {
        auto *time = context->insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
        time->setDefaultValues();
        // A time of day before its dependencies, so they are made for one.
        if (type == kTimeOfDay)
            time->setRelative_time_unit(1);
        time->makeDependencies();
        if (type == kDate) {
            if (DSDateFormatter *date = time->date_formatter())
                date->setDate_style(date_format_button->currentData().toInt());
        } else if (DSTimeOfDayFormatter *clock = time->time_of_day_formatter()) {
            clock->setShow_seconds(time_of_day_format_button->currentData().toInt() != 0);
        }
        column = time;
    } else {
        auto *text = context->insertNewObject<DSTextDataColumn>("DSTextDataColumn");
        text->setDefaultValues();
        column = text;
    }
    if (!column)
        return true;
    DSError error;
    // Rows are added before the column joins the table, one per record. If that fails, deleting
    // the column from the context is enough to undo the save, as the table has not been changed.
    if (!column->addRows(table->numberOfRecords(), &error)) {
        context->deleteObject(column);
        doc->presentError(error);
        return false;
    }
    column->setName(name);
    // The current column count as the index puts the new column last: with 3 columns it goes in at
    // index 3.
    table->insertNewColumns({column}, int64_t(table->columns().size()));
    DSRawDataViewController::setColumn_filter_records(table, std::string());
    created_ = column;
    return true;
}

// Does nothing unless a column was made. The records table is rebuilt before editing starts, so
// that the new column is there to edit; editing begins in the first record.
void DSCreateDataColumnSheetDelegate::didSaveSheet()
{
    if (!raw_data_controller || !created_)
        return;
    raw_data_controller->rebuildRecordsTable();
    raw_data_controller->refreshView(nullptr);
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    DSRecordsTableDelegate *delegate = raw_data_controller->table_delegate();
    // Only an unlocked table's cells can be edited.
    if (table && delegate && table->numberOfRecords() > 0 && ds_table_state::edit_data_unlocked(table) &&
        !table->is_stacked())
        delegate->startEditing(0, created_->index() + 1);
}
