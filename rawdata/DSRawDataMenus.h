#pragma once

#include "DSStatDocumentMenuDelegate.h"

#include "store/DSValue.h"

class DSRawDataModule;

// The Raw Data module's own menu: a new column, rows, and the column commands that act on
// the clicked or selected columns (missing values, treat as, row multiplier).
class DSRawDataMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    DSRawDataModule *raw_data_module = nullptr;

    void menuNeedsUpdate(QMenu *menu) override;
    void createColumn();
    void addRow();
    void dropSelectedRows();
    void editMissingValues();
    // A new stored table after the active one, "<name> (raw)", holding the
    // records the filters keep, every column stored and without its
    // missing-values rule (time columns keep theirs).
    void duplicateTableData();
};

// The module's items of the View menu: the edit lock and category labels.
class DSRawDataViewMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void menuNeedsUpdate(QMenu *menu) override;
    void toggleEditing();
    void toggleCategoryLabels();
};

// The treat-as submenu of the column commands: categories, survival times,
// the plain kind of data, or the row multiplier of an imported table.
class DSColumnTreatAsMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void menuNeedsUpdate(QMenu *menu) override;
    void treatAsCategories();
    void treatAsSurvivalTimes();
    void treatAsOther();
    void treatAsRowCounts();
};

// The row-multiplier submenu: none, or one of the active table's numeric
// and indicator columns as its frequency weights.
class DSTableRowMultiplierMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void menuNeedsUpdate(QMenu *menu) override;
    void chooseRowMultiplier(int64_t tag);
};

// Copy Category Labels: the categorical columns of the active table, and of
// each other table in a submenu; an item gives its labels to the clicked or
// selected columns.
class DSColumnCategoryLabelMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void menuNeedsUpdate(QMenu *menu) override;
    void transferCategoryLabels(const DSValue &labels);
};

// Copy Missing Values: the columns that apply a missing-values rule, by
// table as above; an item gives its rule to the clicked or selected columns.
class DSColumnMissingValuesMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void menuNeedsUpdate(QMenu *menu) override;
    void transferMissingValues(const DSValue &predicate);
};

// Copy Category Order: the categorical columns with an order of their
// categories, by table as above; an item gives its order to the clicked or
// selected columns.
class DSColumnCategoryOrderMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void menuNeedsUpdate(QMenu *menu) override;
    void transferCategoryOrder(const DSValue &order);
};

// Registers the module's menu layout ("RawDataMenus").
void ds_install_raw_data_menus();
