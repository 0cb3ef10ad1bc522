#pragma once

#include "DSRecordIndex.h"
#include "DSActionResponder.h"
#include "DSStatDocumentViewController.h"
#include "DSTableView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class DSColumn;
class DSRawDataViewController;
class DSRecordsTableDelegate;
class DSTable;

// The header of the records table: gives the header the Column menu and
// remembers the column right-clicked.
class DSRecordsTableHeaderView : public DSTableHeaderView {
    Q_OBJECT
public:
    explicit DSRecordsTableHeaderView(QWidget *parent = nullptr);
    DSRawDataViewController *raw_data_controller() const { return controller_; }
    void setRaw_data_controller(DSRawDataViewController *controller) { controller_ = controller; }
    // Records the column at the point and answers the header's menu.
    QMenu *menuForEvent(const QPoint &position);
    void setMenu(QMenu *menu) { menu_ = menu; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // A chosen column's section is drawn pressed.
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private slots:
    void sectionWasClicked(int column);

private:
    DSRawDataViewController *controller_ = nullptr;
    QPointer<QMenu> menu_;
};

// The shared Column menu of the view's window (its menu-bar item titled
// "Column"), else the fallback.
QMenu *ds_shared_column_menu(QWidget *view, QMenu *fallback);

// The records table: deletes the selected columns on Delete, and leaves the
// editor where the delegate moved it after an edit.
class DSRecordsTableView : public DSTableView, public DSActionResponder {
    Q_OBJECT
public:
    explicit DSRecordsTableView(QWidget *parent = nullptr);
    DSRawDataViewController *raw_data_controller() const { return controller_; }
    void setRaw_data_controller(DSRawDataViewController *controller) { controller_ = controller; }
    bool canDelete() const;
    void deleteSelectedColumns();

    // Edit > Copy and Select All. Copy puts the selected records (all shown
    // records when only columns are chosen) of the shown columns (the
    // chosen ones, when there are) on the clipboard as tab-separated text
    // with a header line, beside the records' own type when the table has
    // models.
    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action) const override;
    void performAction(const QString &action) override;
    void copySelection();

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget *editor) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions actions) override;

private:
    DSRawDataViewController *controller_ = nullptr;
};

// The main controller of the Raw Data module: the records view, the table
// columns in step with the active table's columns, the editing controls of
// the padlock, and the commands on rows and columns.
class DSRawDataViewController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    explicit DSRawDataViewController(QObject *parent = nullptr);
    ~DSRawDataViewController() override;

    QString nibName() const override { return QStringLiteral("DSStatDocumentRecords"); }
    void didLoadNib() override;
    void teardown() override;

    void rebuildRecordsTable();
    // Widens the record number column to fit the table's largest record number.
    void fitRecordNumberColumn();
    // The header's sort indicator shows the active table's sort.
    void showSortIndicator();
    void refreshView(QObject *sender) override;
    DSColumn *columnForTableColumnIndex(uint64_t index) const;
    QList<DSColumn *> selectedColumns() const;
    QList<DSColumn *> clickedOrSelectedColumns() const;
    std::vector<DSColumn *> filteredColumns() const;

    void toggleEditingTable(QAbstractButton *sender);
    void toggleShowCategoryLabels(QAbstractButton *sender);
    void toggleTreatAsCategoriesForSelectedColumns(QObject *sender);
    void showHideFormattingOptions(QObject *sender);
    void addRow(QObject *sender);
    void dropSelectedRows(QObject *sender);
    void addColumn(QObject *sender);

    // ---- Record index
    int64_t rebuildRecordIndex();
    int64_t convertRowToIndex(int64_t row) const;
    int64_t numberOfSelectedRecords() const;
    std::set<int64_t> selectedRecords() const;
    void selectRecords(const std::set<int64_t> &records);
    void populateSelectionMask(uint8_t *mask, uint64_t length) const;
    const DSRecordIndex &recordIndex() const { return index_; }
    const uint8_t *temp_include_mask() const { return temp_include_mask_; }
    uint64_t temp_include_mask_len() const { return temp_include_mask_len_; }

    // ---- Selected table columns (chosen from the header)
    QList<int> selectedTableColumns() const;
    // The table columns the window shows as chosen and the Column menu acts
    // on: those chosen in the header, else the column of the clicked cell of
    // a selected row.
    QList<int> chosenTableColumns() const;
    void selectTableColumns(const QList<int> &columns, bool extend);

    // ---- Outlets
    QWidget *records_view() const { return records_view_; }
    DSRecordsTableView *records_table() const { return records_table_; }
    DSRecordsTableDelegate *table_delegate() const { return delegate_; }
    QLineEdit *record_column_filter_field() const { return record_column_filter_field_; }
    QWidget *search_columns_view() const { return search_columns_view_; }
    QWidget *add_drop_rows_view() const { return add_drop_rows_view_; }
    QWidget *show_category_labels_view() const { return show_category_labels_view_; }
    QCheckBox *show_category_labels_button() const { return show_category_labels_button_; }
    QWidget *add_column_view() const { return add_column_view_; }
    QAbstractButton *add_rows_button() const { return add_rows_button_; }
    QAbstractButton *drop_rows_button() const { return drop_rows_button_; }
    QAbstractButton *edit_table_button() const { return edit_table_button_; }
    QWidget *add_rows_instruction_text() const { return add_rows_instruction_text_; }
    QWidget *add_columns_instruction_text() const { return add_columns_instruction_text_; }
    QLabel *number_of_records_label() const { return number_of_records_label_; }
    int64_t clickedColumn() const { return clicked_column_; }
    void setClickedColumn(int64_t column) { clicked_column_ = column; }
    bool clickedColumnNeedsReset() const { return clicked_column_needs_reset_; }
    void setClickedColumnNeedsReset(bool flag) { clicked_column_needs_reset_ = flag; }

    // The column search text of a table (kept while the table is loaded).
    static std::string column_filter_records(const DSTable *table);
    static void setColumn_filter_records(const DSTable *table, const std::string &text);


private:
    friend bool DSStatDocumentRecords_nib(QObject *owner, QObjectList &top_level_objects);

    DSRecordIndex index_;
    const uint8_t *temp_include_mask_ = nullptr;
    uint64_t temp_include_mask_len_ = 0;
    bool clicked_column_needs_reset_ = false;
    int64_t clicked_column_ = -1;
    QList<int> selected_table_columns_;

    QPointer<QWidget> records_view_;
    QPointer<DSRecordsTableView> records_table_;
    DSRecordsTableDelegate *delegate_ = nullptr;
    QPointer<QLineEdit> record_column_filter_field_;
    QPointer<QWidget> search_columns_view_;
    QPointer<QWidget> add_drop_rows_view_;
    QPointer<QWidget> show_category_labels_view_;
    QPointer<QCheckBox> show_category_labels_button_;
    QPointer<QWidget> add_column_view_;
    // The new-column sheet, made on first use; a child of this controller.
    QPointer<class DSCreateDataColumnSheetDelegate> create_column_sheet_;
    QPointer<QAbstractButton> add_rows_button_;
    QPointer<QAbstractButton> drop_rows_button_;
    QPointer<QAbstractButton> edit_table_button_;
    QPointer<QWidget> add_rows_instruction_text_;
    QPointer<QWidget> add_columns_instruction_text_;
    QPointer<QLabel> number_of_records_label_;
};

// Builds the records view with the controller as owner.
bool DSStatDocumentRecords_nib(QObject *owner, QObjectList &top_level_objects);
