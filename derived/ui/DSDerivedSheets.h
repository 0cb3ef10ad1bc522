#pragma once

#include "DSStatDocumentSheetDelegate.h"

#include <QList>

class DSColumn;
class DSStatDocument;
class DSServices;
class QComboBox;
class QDialogButtonBox;
class QDateTimeEdit;
class QLineEdit;
class QMenu;
class QWidget;

// Renames one column; an empty name gives the column back its suggested
// name.
class DSRenameColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    DSColumn *column = nullptr;
    QLineEdit *text_field = nullptr;
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
};

// A new constant column: a number, a text, a date or a time of day, after
// the active column.
class DSConstantColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    // Tags of column_type_button.
    static constexpr int kNumber = 0, kText = 1, kDate = 2, kTimeOfDay = 3;
    QComboBox *column_type_button = nullptr;
    QWidget *text_input_view = nullptr, *date_input_view = nullptr, *time_input_view = nullptr;
    QLineEdit *text_field = nullptr;
    QDateTimeEdit *date_picker = nullptr, *time_picker = nullptr;
    void refreshView(QObject *sender) override;
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;

private:
    DSColumn *made_ = nullptr;
};

// The sheets of the power, multiply-by and divide-by items: one number.
class DSArithmeticColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    QLineEdit *text_field = nullptr;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    // The number shown when the sheet opens.
    virtual double initialValue(const QList<DSColumn *> &columns) const = 0;
    virtual std::vector<DSColumn *> apply(const std::vector<DSColumn *> &columns, double value) const = 0;
    void willShowSheet() override;

protected:
    QString title_;
    QString label_;
    friend bool ds_arithmetic_sheet_nib(QObject *, QObjectList &);

private:
    std::vector<DSColumn *> made_;
};

class DSPowerColumnSheetDelegate : public DSArithmeticColumnSheetDelegate {
    Q_OBJECT
public:
    DSPowerColumnSheetDelegate();
    double initialValue(const QList<DSColumn *> &columns) const override;
    std::vector<DSColumn *> apply(const std::vector<DSColumn *> &columns, double value) const override;
};

class DSScaleUpColumnSheetDelegate : public DSArithmeticColumnSheetDelegate {
    Q_OBJECT
public:
    DSScaleUpColumnSheetDelegate();
    double initialValue(const QList<DSColumn *> &columns) const override;
    std::vector<DSColumn *> apply(const std::vector<DSColumn *> &columns, double value) const override;
};

class DSScaleDownColumnSheetDelegate : public DSScaleUpColumnSheetDelegate {
    Q_OBJECT
public:
    DSScaleDownColumnSheetDelegate();
    double initialValue(const QList<DSColumn *> &columns) const override;
    std::vector<DSColumn *> apply(const std::vector<DSColumn *> &columns, double value) const override;
};

// A number typed in the user's locale: the whole text must be one number.
bool ds_read_locale_number(const QString &text, double *value);

// The sheets that open on a derived column, by its kind; false for a kind
// without a sheet.
bool ds_show_edit_sheet_for_column(DSStatDocument *document, DSColumn *column);
// The indicator sheet: a new indicator (input given) or an edited one.
bool ds_show_indicator_sheet(DSStatDocument *document, DSColumn *indicator, DSColumn *input);
// The time-difference sheet on an existing column or for start and end.
bool ds_show_time_difference_sheet(DSStatDocument *document, DSColumn *column, DSColumn *start, DSColumn *end);
// The date and time component submenus, as items of the group tag.
void ds_add_component_menus(QMenu *menu, QWidget *window, int64_t group);
// The Join To Table submenu.
void ds_add_join_menu(QMenu *menu, QWidget *window);

// ---- Shared by the sheets
// OK (titled ok) and Cancel, saving or closing the sheet.
QDialogButtonBox *ds_sheet_buttons(DSStatDocumentSheetDelegate *sheet, const QString &ok);
// After a save: a new column is selected as new, an edited one again
// (purging its caches); then the view refreshes.
void ds_select_saved_column(DSStatDocument *document, DSColumn *column, bool is_new);
// A column pop-up's item title: the name, with the title in brackets.
QString ds_column_pop_up_title(DSColumn *column);
// The active table's column whose index a pop-up's chosen item holds (none
// for -1).
DSColumn *ds_column_of_pop_up(DSStatDocument *document, QComboBox *button);

// Registers the sheets' classes and layouts.
void ds_install_derived_sheets();
