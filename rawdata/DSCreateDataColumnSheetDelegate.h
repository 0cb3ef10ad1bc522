#pragma once

#include "DSStatDocumentSheetDelegate.h"

class DSColumn;
class DSRawDataViewController;
class QComboBox;
class QLineEdit;
class QWidget;

// The sheet that adds an empty stored column to the active table: a name, a
// type (number, duration, date, time of day or text) and a first format
// chosen from examples. The column comes last, missing in every record.
class DSCreateDataColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;

    // Type tags of type_button; any other tag is text.
    static constexpr int kNumber = 1, kDate = 2, kTimeOfDay = 3, kDuration = 4, kText = 5;

    DSRawDataViewController *raw_data_controller = nullptr;
    QLineEdit *name_field = nullptr;
    QComboBox *type_button = nullptr;
    QWidget *duration_options = nullptr, *numeric_options = nullptr, *date_options = nullptr,
            *time_of_day_options = nullptr;
    QComboBox *duration_style_button = nullptr, *numeric_format_button = nullptr, *date_format_button = nullptr,
              *time_of_day_format_button = nullptr;

    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void refreshView(QObject *sender) override;
    void refreshExampleDateFormatControls();
    void refreshExampleDurationFormatControls();

    // The column the last save made, or null.
    DSColumn *created_column() const { return created_; }

private:
    DSColumn *created_ = nullptr;
};

// Registers the sheet's layout ("CreateDataColumnSheet").
void ds_install_create_data_column_sheet();
