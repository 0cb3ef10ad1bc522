#pragma once

#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentSheetDelegate.h"

#include "DSRecodeEditing.h"

#include <vector>

class DSColumn;
class DSNumericRecodeColumn;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

// The recode sheet: a row per distinct value of the input with its label,
// the code the user gives it and the code's label. Codes and labels are
// written as they are typed; Cancel undoes them with the new column.
class DSRecodeVariableSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    // Columns of the table view.
    enum {
        kInputValue = ds_recode_editing::InputValue,
        kInputLabel = ds_recode_editing::InputLabel,
        kOutputValue = ds_recode_editing::OutputValue,
        kOutputLabel = ds_recode_editing::OutputLabel
    };
    QTableWidget *table = nullptr;
    QPushButton *save_button = nullptr, *smart_recode_button = nullptr, *clear_button = nullptr;
    // The column edited, or none for a new recode of input_column.
    DSNumericRecodeColumn *recode_column = nullptr;
    DSColumn *input_column = nullptr;

    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;
    void refreshView(QObject *sender) override;
    void smartRecode();
    void clearValues();
    const std::vector<ds_recode_editing::Row> &index() const { return index_; }
    // A cell typed by the user.
    void setValue(int row, int column, const QString &text);

private:
    std::vector<ds_recode_editing::Row> index_;
    bool column_is_new_ = false;
    bool filling_ = false;
    DSNumericRecodeColumn *saved_ = nullptr;
};

// The separator of a new concatenation, or of the one concatenation chosen.
class DSConcatenateColumnsSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    QLineEdit *text_field = nullptr;
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;

private:
    std::vector<DSColumn *> saved_;
    bool saved_is_new_ = false;
};

// The Concatenate submenu: a separator per item, Other... opens the sheet.
class DSColumnConcatenateMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void createConcatenationColumn(QAction *sender);
};

// The recode sheet on a new recode of the input or on a recoded column.
bool ds_show_recode_sheet(DSStatDocument *document, DSColumn *recode, DSColumn *input);
// The Concatenate submenu of the Column menu.
void ds_add_concatenate_menu(QMenu *menu, QWidget *window);
void ds_install_recode_concatenate_sheets();
