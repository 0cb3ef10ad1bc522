#pragma once

#include "DSStatDocumentTableDelegate.h"
#include "DSRawDataValueReporter.h"

#include <QLabel>
#include <QPointer>

#include <memory>
#include <vector>

class DSColumn;
class DSRawDataViewController;

// Data source and delegate of the records table: row count and the label
// under the table, cells through the value reporters, edits, the moves of
// the editor after Return, Tab and Backtab, sorting, column moves and
// widths, and the drag of records onto regression models.
class DSRecordsTableDelegate : public DSStatDocumentTableDelegate {
    Q_OBJECT
public:
    explicit DSRecordsTableDelegate(QObject *parent = nullptr);

    static constexpr const char *RecordsIndexType = "org.quillfen.korvid.records-index";

    const DSRawDataValueReporter *valueReporterForColumn(DSColumn *column) const;
    // The data column of a "column%d" identifier, from the cached columns.
    DSColumn *columnForIdentifier(const QString &identifier) const;

    // A plain click on a header sorts by it; with Shift or Control the
    // column is selected instead (answered true).
    bool mouseDownInHeaderOfTableColumn(int table_column, Qt::KeyboardModifiers modifiers);
    // The sort key ("index" or "column%ld") and direction chosen.
    void sortDescriptorsDidChange(const QString &key, bool ascending);

    int64_t numberOfRowsInTableView() override;
    bool shouldFormatText(const QString &string, int64_t row, const QString &identifier) override;
    std::function<QString(const QString &)> textFormatterForRow(int64_t row, const QString &identifier,
                                                                 DSStyle *style) override;
    QVariant valueForRow(int64_t row, const QString &identifier) override;
    QVariant placeholderValueForColumnIdentifier(const QString &identifier) override;
    std::optional<DSCellNumberFormat> numberFormatterForRow(int64_t row, const QString &identifier,
                                                            DSStyle *style) override;
    const DSDateFormatterICU *dateFormatterForRow(int64_t row, const QString &identifier, DSStyle *style) override;
    // The cells of the chosen columns are tinted with the selection colour.
    QColor backgroundColorForRow(int64_t row, const QString &identifier, DSStyle *style) override;
    bool shouldBeginMovingTableColumnAtIndex(int64_t index) override;
    bool shouldMoveTableColumnAtIndex(int64_t from, int64_t to) override;
    void moveTableColumnAtIndex(int64_t from, int64_t to) override;
    // A text the column cannot read, or a store that fails, leaves the cell
    // as it was and tells the user why.
    bool setValue(const QVariant &value, int64_t row, const QString &identifier) override;
    void didRefuseText(const QString &text, int64_t row, const QString &identifier) override;
    void didSetValueForRow(int64_t row, const QString &identifier, uint32_t movement) override;
    QColor textColorForRow(int64_t row, const QString &identifier, DSStyle *style) override;
    bool shouldBoldfaceRow(int64_t row, const QString &identifier) override;
    bool shouldEditRow(int64_t row, const QString &identifier) override;
    void didSetWidth(double width, const QString &identifier) override;

    // The drag payload of rows: their record numbers joined by "-"; none
    // when the active table has no regression models.
    QMimeData *writeRowsWithIndexes(const QList<int> &rows);
    void tableViewSelectionDidChange();
    void updateFilter(const QString &text);

    DSRawDataViewController *raw_data_controller() const { return controller_; }
    void setRaw_data_controller(DSRawDataViewController *controller) { controller_ = controller; }
    QLabel *number_of_records_label() const { return label_; }
    void setNumber_of_records_label(QLabel *label) { label_ = label; }
    bool is_rebuilding() const { return is_rebuilding_; }
    void setIs_rebuilding(bool flag) { is_rebuilding_ = flag; }
    const std::vector<DSColumn *> &sortedColumns() const { return sorted_columns_; }

    // Calls of valueForRow since the last reset (tests read it).
    int64_t valueRequests() const { return value_requests_; }
    void resetValueRequests() { value_requests_ = 0; }

    // The label text for a row count and a selection count.
    static QString recordCountLabel(int64_t rows, int64_t selected);

    // Edits the cell, once the event in progress is done.
    void startEditing(int64_t row, int64_t table_column);

private:
    int64_t recordForRow(int64_t row) const;

    std::vector<DSColumn *> sorted_columns_;
    std::vector<std::unique_ptr<DSRawDataValueReporter>> reporters_;
    bool is_rebuilding_ = false;
    DSRawDataViewController *controller_ = nullptr;
    QPointer<QLabel> label_;
    int64_t value_requests_ = 0;
};
