#pragma once

#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentSheetDelegate.h"

class DSColumn;
class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QRadioButton;

// The date-component and time-component submenus of the Column menu: one
// component column per chosen time column, enabled by their resolution.
class DSColumnExtractDateComponentMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeDateComponentColumn(QAction *sender);
};

class DSColumnExtractTimeComponentMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeTimeComponentColumn(QAction *sender);
};

// A start and an end (a date column or Today) and a unit.
class DSComputeTimeDifferenceColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    QComboBox *start_time_button = nullptr, *end_time_button = nullptr, *time_units_button = nullptr;
    DSColumn *time_difference_column = nullptr, *start_time_column = nullptr, *end_time_column = nullptr;
    void updateMenu(QComboBox *button);
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;

private:
    DSColumn *saved_ = nullptr;
    bool saved_is_new_ = false;
};

// A numeric column of seconds and the epoch they count from.
class DSComputeTimeElapsedColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    QComboBox *input_column_button = nullptr;
    QDateTimeEdit *date_picker = nullptr;
    QRadioButton *utc_radio_button = nullptr, *localtime_radio_button = nullptr;
    QPushButton *save_button = nullptr;
    DSColumn *timestamp_column = nullptr, *input_column = nullptr;
    void updateMenu(QComboBox *button);
    void willShowSheet() override;
    void didShowSheet() override;
    void refreshView(QObject *sender) override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;

private:
    DSColumn *saved_ = nullptr;
    bool saved_is_new_ = false;
};

void ds_install_time_column_sheets();
