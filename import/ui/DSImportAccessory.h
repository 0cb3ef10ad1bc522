#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

class DSDataImporter;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The accessory of an import's open panel: the date-detection switch with
// the date order and an example date, and for the delimiter-separated
// import the delimiter (a character code; -1 takes the typed character).
// It starts from the application's remembered choices, and what the user
// leaves in it becomes the importer's options and the next default.
class DSImportAccessory : public QWidget {
    Q_OBJECT
public:
    enum Kind {
        DatesOnly,   // the date controls alone
        Delimited,   // the date controls and the delimiter
        General,     // the instructions, the formats read, the date controls
    };
    explicit DSImportAccessory(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return kind_; }
    bool detectDates() const;
    uint32_t dateFormatCode() const;
    int64_t delimiterTag() const;
    std::u16string typedDelimiter() const;

    // Sets the controls from the application's remembered choices.
    void configureImportAccessoryView();
    // The example follows the chosen order; the order is enabled only
    // while dates are detected.
    void refreshDateDetectionView();
    // The importer detects dates as the switch says, in the chosen order;
    // the choices become the application's defaults.
    void transferDateLocaleOptionsToImporter(DSDataImporter *importer) const;

    QPointer<QCheckBox> detect_dates_button;
    QPointer<QComboBox> detect_dates_format_button;
    QPointer<QLabel> date_example_field;
    QPointer<QButtonGroup> delimited_text_import_matrix;
    QPointer<QLineEdit> delimited_text_import_field;
    QPointer<QLabel> general_import_accessory_instructions;

private:
    Kind kind_;
};
