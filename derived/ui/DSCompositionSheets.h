#pragma once

#include "DSStatDocumentSheetDelegate.h"

#include <QList>

class DSColumn;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// The composed-date sheet: a year (a constant, two-digit years in a window
// of 100 years, or four-digit years) and a part of the year, each from a
// numeric column.
class DSComposeDateColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    // Button ids: 1 constant year, 2 two-digit, 4 four-digit; 0 year only,
    // 4 quarter, 12 month, 52 week, 365 day of year.
    QButtonGroup *year_matrix = nullptr, *subyear_matrix = nullptr;
    QLineEdit *constant_year_field = nullptr;
    QComboBox *two_digit_year_button = nullptr, *four_digit_year_button = nullptr, *quarter_button = nullptr,
              *week_button = nullptr, *day_of_year_button = nullptr, *month_button = nullptr,
              *day_of_month_button = nullptr;
    QSpinBox *two_digit_year_start_field = nullptr, *two_digit_year_end_field = nullptr;
    QCheckBox *day_of_month_checkbox = nullptr;
    // Set by the opener: the chosen columns (offered first) or the column
    // edited.
    QList<DSColumn *> input_columns;
    DSColumn *time_composition_column = nullptr;
    int64_t two_digit_year_start = 1930;

    void updateMenu(QComboBox *button);
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;
    void refreshView(QObject *sender) override;
    void setTwoDigitYearStart(int64_t year);
    void setTwoDigitYearEnd(int64_t year);

private:
    DSColumn *saved_ = nullptr;
    bool saved_is_new_ = false;
    bool refreshing_ = false;
};

// The composed-time sheet: a 12-hour (with AM/PM) or 24-hour hour, minutes,
// seconds and an optional date.
class DSComposeTimeColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    // Button ids: 12 and 24; 0 without a date, 1 with one.
    QButtonGroup *hour_matrix = nullptr, *date_matrix = nullptr;
    QComboBox *hour24_button = nullptr, *hour12_button = nullptr, *am_pm_button = nullptr, *minute_button = nullptr,
              *second_button = nullptr, *date_button = nullptr;
    QList<DSColumn *> input_columns;
    DSColumn *time_composition_column = nullptr;

    bool canAddColumn(DSColumn *column, QComboBox *button) const;
    void populateColumnsForButton(QComboBox *button);
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;
    void refreshView(QObject *sender) override;

private:
    DSColumn *saved_ = nullptr;
    bool saved_is_new_ = false;
};

// The date sheet for a composed date, the time sheet for a composed time.
bool ds_show_composition_sheet(DSStatDocument *document, DSColumn *column);
void ds_install_composition_sheets();
