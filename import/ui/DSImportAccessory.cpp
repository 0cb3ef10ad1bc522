/*
 * Builds the option controls shown with an import's open panel and turns what the user leaves in
 * them into importer settings. The constructor makes the controls the kind calls for, connects
 * them and then fills them from the application's remembered choices. Each change of the date
 * switch or order runs refreshDateDetectionView, so the example and the enabled state follow.
 * transferDateLocaleOptionsToImporter sets the importer and writes the date choices back, while
 * the delimiter is only read out, through delimiterTag and typedDelimiter.
 */
#include "DSImportAccessory.h"

#include "DSDelimiterFormatter.h"

#include "DSDataImporter.h"
#include "DSDocumentServices.h"
#include "DSStatDocumentMenuDelegate.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The button group's id of "Other" (a group numbers -1 itself).
constexpr int kOther = 0;

} // namespace

DSImportAccessory::DSImportAccessory(Kind kind, QWidget *parent) : QWidget(parent), kind_(kind)
{
    setObjectName(QStringLiteral("import_accessory"));
    auto *layout = new QVBoxLayout(this);
    if (kind == General) {
        auto *instructions = new QLabel(
            QStringLiteral("Spreadsheets and plain-text files should have variable names on the first line.\n"
                           "To import data using custom delimiters%1, use the File menu.")
                .arg(QStringLiteral(" or a command file")),
            this);
        instructions->setObjectName(QStringLiteral("general_import_accessory_instructions"));
        instructions->setWordWrap(true);
        layout->addWidget(instructions);
        general_import_accessory_instructions = instructions;
        int n = 1;
        for (const char *feature : {"SAS binary/transport", "SPSS binary/portable", "Stata binary"}) {
            auto *line = new QLabel(QStringLiteral("• %1").arg(QString::fromLatin1(feature)), this);
            line->setObjectName(QStringLiteral("general_import_accessory_feature%1").arg(n++));
            line->setForegroundRole(QPalette::WindowText);
            layout->addWidget(line);
        }
    }

    // The date controls.
    auto *dates = new QWidget(this);
    dates->setObjectName(QStringLiteral("detect_dates_view"));
    auto *row = new QHBoxLayout(dates);
    row->setContentsMargins(0, 0, 0, 0);
    detect_dates_button = new QCheckBox(QStringLiteral("Detect dates"), dates);
    detect_dates_button->setObjectName(QStringLiteral("detect_dates_button"));
    detect_dates_format_button = new QComboBox(dates);
    detect_dates_format_button->setObjectName(QStringLiteral("detect_dates_format_button"));
    // Filled before the signals are connected, so adding the items does not yet run
    // refreshDateDetectionView.
    ds_fill_date_order_pop_up(detect_dates_format_button);
    date_example_field = new QLabel(dates);
    date_example_field->setObjectName(QStringLiteral("date_example_field"));
    date_example_field->setEnabled(false);
    row->addWidget(detect_dates_button);
    row->addWidget(detect_dates_format_button);
    row->addWidget(date_example_field);
    row->addStretch(1);
    layout->addWidget(dates);
    connect(detect_dates_button, &QCheckBox::toggled, this, [this] { refreshDateDetectionView(); });
    connect(detect_dates_format_button, &QComboBox::currentIndexChanged, this, [this] { refreshDateDetectionView(); });

    if (kind == Delimited) {
        auto *delimiters = new QWidget(this);
        delimiters->setObjectName(QStringLiteral("delimited_text_import_accessory"));
        auto *grid = new QHBoxLayout(delimiters);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Delimiter:"), delimiters));
        delimited_text_import_matrix = new QButtonGroup(delimiters);
        const std::pair<const char *, int> choices[] = {
            {"Comma", 44}, {"Tab", 9}, {"Semicolon", 59}, {"Space", 32}, {"Vertical bar", 124}, {"Other:", kOther}};
        for (const auto &[title, tag] : choices) {
            auto *button = new QRadioButton(QString::fromLatin1(title), delimiters);
            // The button's id is the character code of the delimiter, so delimiterTag can return
            // it unchanged: Semicolon gives 59.
            delimited_text_import_matrix->addButton(button, tag);
            grid->addWidget(button);
        }
        delimited_text_import_field = new QLineEdit(delimiters);
        delimited_text_import_field->setObjectName(QStringLiteral("delimited_text_import_field"));
        // One UTF-16 unit at most, so typedDelimiter yields an empty string or a single unit.
        delimited_text_import_field->setMaxLength(1);
        delimited_text_import_field->setValidator(new DSDelimiterFormatter(delimited_text_import_field));
        delimited_text_import_field->setFixedWidth(32);
        grid->addWidget(delimited_text_import_field);
        grid->addStretch(1);
        // Comma starts out checked, and the exclusive group then keeps one button checked, so
        // checkedId does not return -1 for none.
        delimited_text_import_matrix->button(44)->setChecked(true);
        // Typing a delimiter chooses "Other".
        connect(delimited_text_import_field, &QLineEdit::textEdited, this,
                [this] { delimited_text_import_matrix->button(kOther)->setChecked(true); });
        layout->addWidget(delimiters);
    }
    // Comes last because it uses the date controls without testing for null.
    configureImportAccessoryView();
}

bool DSImportAccessory::detectDates() const
{
    return detect_dates_button && detect_dates_button->isChecked();
}

// With no item selected currentData is an invalid variant and toUInt gives 0, the same answer as
// without the pop-up.
uint32_t DSImportAccessory::dateFormatCode() const
{
    return detect_dates_format_button ? detect_dates_format_button->currentData().toUInt() : 0;
}

int64_t DSImportAccessory::delimiterTag() const
{
    if (!delimited_text_import_matrix)
        return 44;
    // Other has the id 0 in the group and leaves here as -1, the value that sends the caller to
    // typedDelimiter.
    const int id = delimited_text_import_matrix->checkedId();
    return id == kOther ? -1 : id;
}

// Returns the field's text whichever button is checked; it counts only when delimiterTag is -1.
std::u16string DSImportAccessory::typedDelimiter() const
{
    return delimited_text_import_field ? delimited_text_import_field->text().toStdU16String() : std::u16string();
}

void DSImportAccessory::configureImportAccessoryView()
{
    DSApplicationServices *app = DSApplicationServices::shared();
    detect_dates_button->setChecked(app ? app->detectDates() : true);
    const uint32_t code = app ? app->dateFormatCodeForImporting() : 0;
    // A remembered code that the pop-up does not list gives -1; the first item is taken then,
    // since index -1 would leave nothing selected.
    const int index = detect_dates_format_button->findData(code);
    detect_dates_format_button->setCurrentIndex(index >= 0 ? index : 0);
    // Called even though the controls' signals run it too: a switch that stays unchecked and an
    // index that stays 0 emit nothing, and the example and the enabled state would be left unset.
    refreshDateDetectionView();
}

void DSImportAccessory::refreshDateDetectionView()
{
    DSApplicationServices *app = DSApplicationServices::shared();
    if (date_example_field)
        date_example_field->setText(app ? QString::fromStdString(app->exampleForDateFormatCode(dateFormatCode()))
                                        : QString());
    detect_dates_format_button->setEnabled(detectDates());
}

void DSImportAccessory::transferDateLocaleOptionsToImporter(DSDataImporter *importer) const
{
    DSApplicationServices *app = DSApplicationServices::shared();
    const bool detect = detectDates();
    importer->setDetectDates(detect);
    // The code is stored first because the format string is then read back from the application,
    // not from the pop-up. With detection off the remembered order is left alone and only the
    // switch is saved below.
    if (detect && app) {
        app->setDateFormatCodeForImporting(dateFormatCode());
        importer->setDetectDatesFormat(app->dateFormatStringForImporting());
    }
    if (app)
        app->setDetectDates(detect);
}
