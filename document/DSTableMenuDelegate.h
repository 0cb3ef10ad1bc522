#pragma once

#include "DSStatDocumentMenuDelegate.h"

#include <QList>
#include <QVariantMap>

class DSManagedObject;
class DSTable;
class QTableView;

// Tables made elsewhere join the document: inserted at an index, the
// sidebar reloaded, the new table (or model) made active.
namespace ds_document_tables {
void activateNewTable(DSStatDocument *document, DSTable *table, int64_t index);
void activateModel(DSStatDocument *document, DSManagedObject *model, int64_t index);
// A new empty editable table, last, named "New Table", shown in Raw Data.
DSTable *createEmptyTable(DSStatDocument *document);
// A copy of the table placed right after it and made active.
DSTable *duplicateTable(DSStatDocument *document, DSTable *table);
} // namespace ds_document_tables

// The Table menu of the menu bar.
class DSTableMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void populateMenu(QMenu *menu);
    void menuNeedsUpdate(QMenu *menu) override;

    void createEmptyTable();
    void deleteTable();
    void duplicateTable();
    void createTableLink();
    void removeTableLink();
    void refreshTableData();
    void createStackedTable();
    void editStackedTable();
    void createConstantColumn();
    void performDateCalculation();
    void createTimeCompositionColumn();
    void createDateCompositionColumn();
    void createTimeElapsedColumn();

    // Makes and shows a new document when there is none; set by the
    // application.
    std::function<void()> makeDocument;

private:
    // Shows the document's sheet of that key; false when the sheet is not
    // part of this build.
    bool showSheet(const char *key);
};

// The context menu of the tables sidebar, acting on the clicked row.
class DSTablesTableMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    // The document of the sidebar that opened the menu.
    DSStatDocument *document() const;
    void menuNeedsUpdate(QMenu *menu) override;
    void duplicateSelectedItem();
    void deleteSelectedItem();

    // The object of the row the menu was opened on, null for empty space.
    DSManagedObject *clickedObject() const;
};

// The menus that show and hide the columns of a result table; subclasses
// say where the display mask lives and which items exist.
class DSTableColumnMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    // Empty map: a separator; else "identifier", "title" and, for a
    // visibility item, "mask".
    virtual QList<QVariantMap> menuItemInfo() const { return {}; }
    virtual QTableView *tableView() const { return nullptr; }
    virtual uint64_t columnDisplayMask() const { return 0; }
    virtual void setColumnDisplayMask(uint64_t) {}
    virtual void saveToDefaults() {}

    uint64_t maskForIdentifier(const QString &identifier) const;
    void setColumnVisibility(QAction *item);
    void showFormattingOptions();
    void menuNeedsUpdate(QMenu *menu) override;
};

// The Export submenu of the column menu; the export writers are not part
// of this program, so its items do nothing.
class DSColumnExportRawDataMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    QAction *addMenuItemWithTitle(const QString &title, const char *action, QMenu *menu);
};
