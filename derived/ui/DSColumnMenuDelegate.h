#pragma once

#include "DSStatDocumentMenuDelegate.h"

#include <QList>

class DSColumn;
class QMenu;
class QWidget;

// The shared Column menu: it acts on the document's clicked or selected
// columns, shows only the kind-specific group of items that fits them
// (numeric tag 1, time tag 2, text tag 4) and enables each item by the
// kinds of those columns.
class DSColumnMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    static constexpr int64_t NumericGroup = 1, TimeGroup = 2, TextGroup = 4;

    // 1 all numeric, 2 all time, 4 all text, else 0 (also for none).
    static int64_t specificMenuItemMaskForColumns(const QList<DSColumn *> &columns);
    void modifyMenu(QMenu *menu, const QList<DSColumn *> &columns);
    void menuNeedsUpdate(QMenu *menu) override;

    void renameColumn();
    void duplicateColumn();
    void deleteColumn();
    void createIndicatorColumn();
    void createRecodeColumn();
    void editColumn();
    void editMissingValues();
    void createTupleColumn();
    void createComputeSumColumn();
    void createComputeStandardizedColumn();
    void createComputeLeadingDigitsColumn();
    void createWordCountColumn();
    void createCharacterCountColumn();
    void convertToNumeric();
    void convertToDates(int64_t code);

private:
    void convertColumns(const char *name,
                        const std::function<std::vector<DSColumn *>(const std::vector<DSColumn *> &, int64_t *)> &command);
    QList<DSColumn *> columns() const;
    // Runs the command on the clicked or selected columns as one undo step
    // and selects what it answers.
    void perform(const char *name, std::vector<DSColumn *> (*command)(const std::vector<DSColumn *> &));
};

// The choice and column-list submenus of the arithmetic items.
class DSColumnDivideByMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeDivisionColumn(QAction *sender);
};

class DSColumnMultiplyByMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeProductColumn(QAction *sender);
};

class DSColumnSubtractMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeDifferenceColumn(QAction *sender);
    void performDateCalculation(QAction *sender);
};

class DSColumnRaiseToPowerMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputePowerColumn(QAction *sender);
};

class DSColumnTakeLogarithmMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeLogColumn(QAction *sender);
};

class DSColumnRoundToIntegerMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeRoundedColumn(QAction *sender);
};

class DSColumnComputeQuantilesMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createComputeQuantileColumn(QAction *sender);
};

// Builds the Column menu with its submenus; its delegates act on the
// document of the window given.
QMenu *ds_make_column_menu(QWidget *window);

// Runs a column command as one undo step of the document and selects the
// columns it answers.
void ds_perform_column_command(DSStatDocument *document, const char *name,
                               const std::function<std::vector<DSColumn *>()> &command);
