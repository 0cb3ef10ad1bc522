#pragma once

#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentSheetDelegate.h"

#include <vector>

class DSColumn;
class DSPredicateEditor;
class DSStatDocument;
class DSTable;
class DSStackedTable;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

// The Join To Table submenu: one item per other table of the document.
class DSColumnJoinToTableMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void createJoinedColumn(QAction *sender);
};

// Joined columns: new ones that bring foreign columns into the local
// table, or the conditions of existing ones.
class DSJoinedColumnSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    bool columns_are_new = false;
    std::vector<DSColumn *> columns;
    DSTable *local_table = nullptr;
    DSTable *foreign_table = nullptr;
    DSPredicateEditor *predicate_editor = nullptr;
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;

private:
    std::vector<DSColumn *> made_;
    DSTable *made_in_ = nullptr;
};

// A new stacked table (of the active table first) or the active stacked
// table: a row per table that is not stacked, checked when it is an input,
// and per stacked column a pop-up of the row's columns. Every change is
// made at once; Cancel undoes them all.
class DSStackedTableSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;
    // Columns of tables_table before the stacked columns.
    static constexpr int kEnabledColumn = 0, kNameColumn = 1, kFirstStackedColumn = 2;
    QTableWidget *tables_table = nullptr;
    QPushButton *select_all_button = nullptr, *deselect_all_button = nullptr;
    DSStackedTable *stacked_table = nullptr;
    bool table_is_new = false;
    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;
    // The stacked columns shown, as the table's columns from
    // kFirstStackedColumn on, and the rows again.
    void rebuildColumnsTable();
    void addInputTable(DSTable *table);
    void selectAll();
    void deselectAll();

    // The row's table: the row-th table of the document that is not
    // stacked; null past the end.
    DSTable *inputTableAtIndex(int row) const;
    // The stacked column of an identifier "column<index>"; null when it
    // does not read so.
    DSColumn *longColumnForIdentifier(const QString &identifier) const;
    // Checks or unchecks the row's table as an input.
    void setTableEnabled(int row, bool enabled);
    // The pop-up choice of a row and a stacked column: the input from that
    // table is replaced (none removes it) and the tables without an input
    // for the stacked column take their first acceptable column of the
    // same name.
    void setInputColumn(DSColumn *input, DSTable *table, DSColumn *long_column);

private:
    std::vector<DSTable *> rowTables() const;
    void reloadRows();
    std::vector<DSColumn *> shownColumns() const;
    bool saved_new_ = false;
};

// Opens the join sheet for new joined columns of foreign columns in local.
bool ds_show_join_sheet(DSStatDocument *document, DSTable *local, DSTable *foreign,
                        const std::vector<DSColumn *> &columns);
// Opens the join sheet on an existing joined column.
bool ds_show_join_sheet_for_column(DSStatDocument *document, DSColumn *joined);

void ds_install_join_stack_sheets();
