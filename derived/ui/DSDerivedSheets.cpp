/*
 * Builds the dialogs for renaming a column, making a constant column and raising or scaling
 * columns by a number, and turns what the user enters into column commands. A layout function
 * creates the widgets and stores them in the delegate's fields. On opening, willShowSheet fills
 * those fields; on OK, willSaveSheet checks the input and makes the columns, and didSaveSheet
 * selects or announces them. The made columns wait in made_ between the last two steps. The
 * helpers for buttons, pop-ups and locale numbers are shared with other sheets, and
 * ds_install_derived_sheets has to run before the document can create these delegates by class
 * name.
 */
#include "DSDerivedSheets.h"

#include "DSColumnCommands.h"
#include "DSColumnMenuDelegate.h"
#include "DSFilterViewController.h"
#include "DSIndicatorVariableSheetDelegate.h"
#include "DSJoinStackSheets.h"
#include "DSPartitionPopovers.h"
#include "DSRecodeConcatenateSheets.h"
#include "DSCompositionSheets.h"
#include "DSTimeColumnSheets.h"

#include "DSArithmeticColumns.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"

#include "DSColumn.h"
#include "DSLocale.h"
#include "DSTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The reference date of stored times: 1 January 2001, 00:00 GMT.
const QDateTime &referenceDate()
{
    // The date is built once, on first use, and in UTC, so that the seconds counted from it do not
    // depend on the user's time zone.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Times before the reference date come out negative, and milliseconds stay as a fraction: 2
// January 2001, 00:00 GMT gives 86400.0.
double secondsSinceReference(const QDateTime &time) { return double(referenceDate().msecsTo(time)) / 1000.0; }


QDialog *newSheet(const QString &name, const QString &title)
{
    // The dialog has no parent; each layout function passes it on through setSheet and the list of
    // top objects.
    auto *sheet = new QDialog;
    sheet->setObjectName(name);
    sheet->setWindowTitle(title);
    return sheet;
}

bool RenameColumnSheet_nib(QObject *owner, QObjectList &top)
{
    // An owner of another class is turned down before anything is created, so a false result
    // leaves no widgets behind.
    auto *c = qobject_cast<DSRenameColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    QDialog *sheet = newSheet(QStringLiteral("RenameColumnSheet"), QStringLiteral("Rename Column"));
    auto *layout = new QVBoxLayout(sheet);
    auto *form = new QFormLayout;
    // The delegate keeps a plain pointer for reading the field later. The dialog owns the widget
    // once its layout is in place.
    c->text_field = new QLineEdit;
    form->addRow(QStringLiteral("Name:"), c->text_field);
    layout->addLayout(form);
    layout->addWidget(ds_sheet_buttons(c, QStringLiteral("Rename")));
    c->setSheet(sheet);
    top << sheet;
    return true;
}

bool ConstantColumnSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSConstantColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    QDialog *sheet = newSheet(QStringLiteral("ConstantColumnSheet"), QStringLiteral("New Constant Column"));
    auto *layout = new QVBoxLayout(sheet);
    auto *form = new QFormLayout;
    c->column_type_button = new QComboBox;
    // Each item carries its tag as data, and the code reads that tag instead of the row, so the
    // items can be reordered freely.
    c->column_type_button->addItem(QStringLiteral("Number"), DSConstantColumnSheetDelegate::kNumber);
    c->column_type_button->addItem(QStringLiteral("Text"), DSConstantColumnSheetDelegate::kText);
    c->column_type_button->addItem(QStringLiteral("Date"), DSConstantColumnSheetDelegate::kDate);
    c->column_type_button->addItem(QStringLiteral("Time of Day"), DSConstantColumnSheetDelegate::kTimeOfDay);
    form->addRow(QStringLiteral("Kind:"), c->column_type_button);
    layout->addLayout(form);
    // The three input views lie on top of each other; one shows.
    auto input = [layout](const QString &label, QWidget *field) {
        // Label and field share one wrapper widget, so that hiding the wrapper hides both.
        auto *view = new QWidget;
        auto *row = new QFormLayout(view);
        row->setContentsMargins(0, 0, 0, 0);
        row->addRow(label, field);
        layout->addWidget(view);
        return view;
    };
    c->text_field = new QLineEdit;
    c->text_input_view = input(QStringLiteral("Value:"), c->text_field);
    c->date_picker = new QDateTimeEdit;
    c->date_picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    c->date_picker->setCalendarPopup(true);
    c->date_input_view = input(QStringLiteral("Date:"), c->date_picker);
    c->time_picker = new QDateTimeEdit;
    c->time_picker->setDisplayFormat(QStringLiteral("HH:mm"));
    c->time_input_view = input(QStringLiteral("Time:"), c->time_picker);
    // Connected only after the items and the three views exist: adding the first item to an empty
    // combo box already changes its current index, and refreshView would then use views that are
    // still null.
    QObject::connect(c->column_type_button, QOverload<int>::of(&QComboBox::currentIndexChanged), c,
                     [c] { c->refreshView(c->column_type_button); });
    layout->addWidget(ds_sheet_buttons(c, QStringLiteral("Create")));
    c->setSheet(sheet);
    top << sheet;
    return true;
}

} // namespace

// One layout serves the power, multiply and divide sheets. The dialog's name, title and label come
// from the delegate, whose constructor has set them.
bool ds_arithmetic_sheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSArithmeticColumnSheetDelegate *>(owner);
    if (!c)
        return false;
    QDialog *sheet = newSheet(c->nibName(), c->title_);
    auto *layout = new QVBoxLayout(sheet);
    auto *form = new QFormLayout;
    c->text_field = new QLineEdit;
    form->addRow(c->label_, c->text_field);
    layout->addLayout(form);
    layout->addWidget(ds_sheet_buttons(c, QStringLiteral("Create")));
    c->setSheet(sheet);
    top << sheet;
    return true;
}

QDialogButtonBox *ds_sheet_buttons(DSStatDocumentSheetDelegate *c, const QString &ok)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(ok);
    // The buttons go through the delegate and not through the dialog's own accept and reject, so
    // that saving can be refused. With c as context, the connections end when the delegate is
    // destroyed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, c, [c] { c->saveSheet(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, c, [c] { c->closeSheet(); });
    return buttons;
}

void ds_select_saved_column(DSStatDocument *document, DSColumn *column, bool is_new)
{
    if (!document || !column)
        return;
    if (is_new)
        document->selectNewColumns({column});
    else
        document->session().selectExistingColumns({column});
    // The refresh comes after the selection, so that the view shows the new one.
    document->refreshView(nullptr);
}

QString ds_column_pop_up_title(DSColumn *column)
{
    QString title = QString::fromStdString(column->name());
    // Both texts are filled in by one call, so a \"%2\" inside a column name is not taken for a
    // placeholder. A column w with the title Weight gives \"w (Weight)\".
    if (!column->title().empty())
        title = QStringLiteral("%1 (%2)").arg(title, QString::fromStdString(column->title()));
    return title;
}

DSColumn *ds_column_of_pop_up(DSStatDocument *document, QComboBox *button)
{
    DSTable *table = document ? document->session().activeTable() : nullptr;
    const int64_t tag = button->currentData().toLongLong();
    return table && tag >= 0 ? table->columnAtIndex(tag) : nullptr;
}

// On failure the caller's value is left as it was.
bool ds_read_locale_number(const QString &text, double *value)
{
    const QLocale locale(QString::fromStdString(DSLocale::currentLocaleIdentifier()));
    bool ok = false;
    // Blanks around the number are allowed, other extra text is not: in a German locale \"1,5\"
    // gives 1.5 and \"1,5 kg\" fails. Qt also reads \"nan\" as a number, hence the separate test
    // below.
    const double read = locale.toDouble(text.trimmed(), &ok);
    if (!ok || std::isnan(read))
        return false;
    *value = read;
    return true;
}

// ---- Rename

void DSRenameColumnSheetDelegate::willShowSheet()
{
    // The opener has to set column beforehand; without one the field is empty and saving changes
    // nothing.
    text_field->setText(column ? QString::fromStdString(column->name()) : QString());
    text_field->selectAll();
    text_field->setFocus();
}

bool DSRenameColumnSheetDelegate::willSaveSheet()
{
    if (!column)
        return true;
    // The name is trimmed first, so one of blanks only counts as empty and clears the column's own
    // name. An unchanged name is not set again.
    const std::string name = text_field->text().trimmed().toStdString();
    if (name.empty())
        column->clearName();
    else if (name != column->name())
        column->setName(name);
    return true;
}

// The session hears of the new name before the filters, the column list and the view are rebuilt,
// because these show column names. The column is then forgotten, so the next opener has to set it
// again.
void DSRenameColumnSheetDelegate::didSaveSheet()
{
    if (DSStatDocument *doc = document(); doc && column) {
        doc->session().didChangeNameOfColumn(column);
        doc->refreshFiltersAndUpdateColumnList(nullptr);
        doc->refreshView(nullptr);
    }
    column = nullptr;
}

// ---- Constant

void DSConstantColumnSheetDelegate::refreshView(QObject *)
{
    // Numbers and texts share the text field, so three views are enough for four kinds.
    const int tag = column_type_button->currentData().toInt();
    text_input_view->setVisible(tag == kNumber || tag == kText);
    date_input_view->setVisible(tag == kDate);
    time_input_view->setVisible(tag == kTimeOfDay);
}

void DSConstantColumnSheetDelegate::willShowSheet()
{
    made_ = nullptr;
    date_picker->setDateTime(QDateTime::currentDateTime());
    // The picker has to be in UTC before it gets the reference date. In local time it would show
    // that moment shifted, for example as 01:00 at UTC+1 and not as 00:00.
    time_picker->setTimeSpec(Qt::UTC);
    time_picker->setDateTime(referenceDate());
    refreshView(nullptr);
}

// True only if a column was made. An unreadable number or an empty text beeps and returns false,
// and so does a missing table, without the beep.
bool DSConstantColumnSheetDelegate::willSaveSheet()
{
    made_ = nullptr;
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table)
        return false;
    switch (column_type_button->currentData().toInt()) {
    case kNumber: {
        double value = 0;
        if (!ds_read_locale_number(text_field->text(), &value)) {
            QApplication::beep();
            return false;
        }
        made_ = ds_column_commands::numericConstant(table, value);
        break;
    }
    case kText:
        // The text is not trimmed, so a value of blanks only is accepted and kept as typed.
        if (text_field->text().isEmpty()) {
            QApplication::beep();
            return false;
        }
        made_ = ds_column_commands::textConstant(table, text_field->text().toStdString());
        break;
    case kDate: {
        // Adding the zone's offset keeps the day the user saw. At UTC+2, midnight on 2 January
        // 2001 is 79200 seconds after the reference date; with the offset of 7200 it becomes
        // 86400, which is 2 January again.
        const QDateTime t = date_picker->dateTime();
        // The local calendar day of the picked moment.
        const double local = secondsSinceReference(t) + double(t.offsetFromUtc());
        made_ = ds_column_commands::dateConstant(table, local);
        break;
    }
    case kTimeOfDay: {
        // The picker already runs in UTC, so the time is taken as shown: 07:30 gives 27000
        // seconds.
        const QDateTime t = time_picker->dateTime().toUTC();
        made_ = ds_column_commands::timeOfDayConstant(table, double(t.time().msecsSinceStartOfDay()) / 1000.0);
        break;
    }
    default:
        return false;
    }
    return made_ != nullptr;
}

void DSConstantColumnSheetDelegate::didSaveSheet()
{
    if (DSStatDocument *doc = document(); doc && made_)
        doc->selectNewColumns({made_});
    made_ = nullptr;
}

// ---- Power and scale sheets

void DSArithmeticColumnSheetDelegate::willShowSheet()
{
    made_.clear();
    DSStatDocument *doc = document();
    // The subclass picks the starting number from the columns the sheet would act on.
    const double value = initialValue(doc ? doc->clickedOrSelectedColumns() : QList<DSColumn *>());
    const QLocale locale(QString::fromStdString(DSLocale::currentLocaleIdentifier()));
    // Written in the same locale that ds_read_locale_number reads, so a number left untouched can
    // be read back. Fifteen significant digits show 0.1 as 0.1, without binary rounding digits.
    text_field->setText(locale.toString(value, 'g', 15));
    text_field->selectAll();
}

bool DSArithmeticColumnSheetDelegate::willSaveSheet()
{
    double value = 0;
    if (!ds_read_locale_number(text_field->text(), &value)) {
        QApplication::beep();
        return false;
    }
    DSStatDocument *doc = document();
    // The columns are looked up again at save time and not remembered from the opening, so the
    // command acts on those clicked or selected now.
    const QList<DSColumn *> columns = doc ? doc->clickedOrSelectedColumns() : QList<DSColumn *>();
    made_ = apply(std::vector<DSColumn *>(columns.begin(), columns.end()), value);
    return true;
}

void DSArithmeticColumnSheetDelegate::didSaveSheet()
{
    if (DSStatDocument *doc = document())
        doc->selectNewColumns(QList<DSColumn *>(made_.begin(), made_.end()));
    made_.clear();
}

DSPowerColumnSheetDelegate::DSPowerColumnSheetDelegate()
{
    title_ = QStringLiteral("Raise to Power");
    label_ = QStringLiteral("Exponent:");
}

double DSPowerColumnSheetDelegate::initialValue(const QList<DSColumn *> &columns) const
{
    // A single power column offers its own exponent; anything else, including several columns,
    // starts at 2.
    auto *power = columns.size() == 1 ? dynamic_cast<DSComputePowerColumn *>(columns.first()) : nullptr;
    return power ? power->exponent() : 2;
}

std::vector<DSColumn *> DSPowerColumnSheetDelegate::apply(const std::vector<DSColumn *> &columns, double value) const
{
    return ds_column_commands::power(columns, value);
}

DSScaleUpColumnSheetDelegate::DSScaleUpColumnSheetDelegate()
{
    title_ = QStringLiteral("Multiply By");
    label_ = QStringLiteral("Multiply by:");
}

double DSScaleUpColumnSheetDelegate::initialValue(const QList<DSColumn *> &columns) const
{
    auto *scaled = columns.size() == 1 ? dynamic_cast<DSComputeScaledColumn *>(columns.first()) : nullptr;
    // Only a column that multiplies offers its factor here. One that divides by 50 has invert()
    // set and starts at 100, like any other column.
    return scaled && !scaled->invert() ? scaled->scalar() : 100;
}

std::vector<DSColumn *> DSScaleUpColumnSheetDelegate::apply(const std::vector<DSColumn *> &columns, double value) const
{
    // The third argument is the only difference from the divide sheet, which passes true.
    return ds_column_commands::scale(columns, value, false, true);
}

DSScaleDownColumnSheetDelegate::DSScaleDownColumnSheetDelegate()
{
    // The base class constructor has already set the multiply texts; these replace them.
    title_ = QStringLiteral("Divide By");
    label_ = QStringLiteral("Divide by:");
}

double DSScaleDownColumnSheetDelegate::initialValue(const QList<DSColumn *> &columns) const
{
    auto *scaled = columns.size() == 1 ? dynamic_cast<DSComputeScaledColumn *>(columns.first()) : nullptr;
    // The mirror image of the multiply sheet: only an inverted scale offers its number, so a
    // column divided by 50 shows 50 here.
    return scaled && scaled->invert() ? scaled->scalar() : 100;
}

std::vector<DSColumn *> DSScaleDownColumnSheetDelegate::apply(const std::vector<DSColumn *> &columns,
                                                              double value) const
{
    return ds_column_commands::scale(columns, value, true, true);
}

// A sheet needs two entries: its layout under the nib name and a factory under the class name. The
// installers of the other sheet families are called from here too, so one call sets up all of
// them.
void ds_install_derived_sheets()
{
    ds_install_indicator_sheet();
    ds_install_filter_views();
    ds_install_partition_popovers();
    ds_install_time_column_sheets();
    ds_install_join_stack_sheets();
    ds_install_recode_concatenate_sheets();
    ds_install_composition_sheets();
    ds_register_nib(QStringLiteral("RenameColumnSheet"), RenameColumnSheet_nib);
    ds_register_nib(QStringLiteral("ConstantColumnSheet"), ConstantColumnSheet_nib);
    // The three names share one layout function, which reads the differences from its owner.
    for (const char *name : {"PowerColumnSheet", "ScaleUpColumnSheet", "ScaleDownColumnSheet"})
        ds_register_nib(QString::fromLatin1(name), ds_arithmetic_sheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSRenameColumnSheetDelegate"),
                                       [] { return new DSRenameColumnSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSConstantColumnSheetDelegate"),
                                       [] { return new DSConstantColumnSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSPowerColumnSheetDelegate"),
                                       [] { return new DSPowerColumnSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSScaleUpColumnSheetDelegate"),
                                       [] { return new DSScaleUpColumnSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSScaleDownColumnSheetDelegate"),
                                       [] { return new DSScaleDownColumnSheetDelegate; });
}
