#pragma once

#include <QAbstractItemDelegate>
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class DSDateFormatterICU;
class DSNumberFormatterICU;
class DSStatDocumentViewController;
class DSStyle;
class DSTable;
class DSTableDelegateModel;

// A time value as a cell holds it: seconds since the reference date (or
// since midnight for a time of day) and the length of its period.
struct DSCellDate {
    double seconds = NAN;
    double duration = 0;
    bool time_of_day = false;
};
// Two ends of a range: numbers or texts.
struct DSCellRange {
    QVariant first;
    QVariant last;
};
Q_DECLARE_METATYPE(DSCellDate)
Q_DECLARE_METATYPE(DSCellRange)

// How a cell writes and reads a number: either a column's format (a write
// function without a reader) or a platform number formatter.
struct DSCellNumberFormat {
    std::function<std::optional<std::string>(double)> format;
    std::function<std::optional<double>(std::string_view)> parse;
    static DSCellNumberFormat fromFormatter(const DSNumberFormatterICU *formatter);
};

// Text movements with which an edit ends, as the platform numbers them.
enum DSTextMovement : uint32_t {
    DSOtherTextMovement = 0,
    DSReturnTextMovement = 16,
    DSTabTextMovement = 17,
    DSBacktabTextMovement = 18,
    DSCancelTextMovement = 23,
};

// The text movement with which an editor's end hint ends an edit: Tab,
// Backtab, Return, Escape (cancel) or another.
DSTextMovement ds_text_movement_for_end_hint(QAbstractItemDelegate::EndEditHint hint);

// One column of a table view served by a delegate.
struct DSTableColumn {
    QString identifier;
    QString title;
    bool editable = true;
};

// Base of the delegates of the document window's tables. It is the table's
// data source and delegate at once: the model adapter it owns turns the
// view's questions into per-cell hooks keyed by row and column identifier,
// formats values with the document's formatters, parses edited text back
// into numbers, reorders rows by drag and drop and forwards column moves
// and resizes.
//
// Values: an invalid QVariant is nil; doubles are numbers; QString texts;
// DSCellDate and DSCellRange the date and range values.
class DSStatDocumentTableDelegate : public QObject {
    Q_OBJECT
public:
    explicit DSStatDocumentTableDelegate(QObject *parent = nullptr);
    ~DSStatDocumentTableDelegate() override;

    // ---- Hooks
    virtual QVariant valueForRow(int64_t row, const QString &identifier);
    virtual bool setValue(const QVariant &value, int64_t row, const QString &identifier);
    // A typed text that the cell's format does not read; the base beeps.
    virtual void didRefuseText(const QString &text, int64_t row, const QString &identifier);
    virtual void didSetValueForRow(int64_t row, const QString &identifier, uint32_t movement);
    virtual bool shouldEditRow(int64_t row, const QString &identifier);
    virtual bool isRowEnabled(int64_t row, const QString &identifier);
    virtual QVariant placeholderValueForColumnIdentifier(const QString &identifier);
    virtual std::optional<DSCellNumberFormat> numberFormatterForRow(int64_t row, const QString &identifier,
                                                                    DSStyle *style);
    virtual const DSDateFormatterICU *dateFormatterForRow(int64_t row, const QString &identifier, DSStyle *style);
    // Formats a string shown in full; none keeps it as it is.
    virtual std::function<QString(const QString &)> textFormatterForRow(int64_t row, const QString &identifier,
                                                                         DSStyle *style);
    virtual bool shouldParenthesizeNumber(double number, int64_t row, const QString &identifier);
    virtual bool shouldParenthesizeString(const QString &string, int64_t row, const QString &identifier);
    virtual bool shouldFormatText(const QString &string, int64_t row, const QString &identifier);
    // Invalid: the default colour of an enabled or disabled table.
    virtual QColor textColorForRow(int64_t row, const QString &identifier, DSStyle *style);
    virtual QColor backgroundColorForRow(int64_t row, const QString &identifier, DSStyle *style);
    virtual bool shouldBoldfaceRow(int64_t row, const QString &identifier);
    virtual bool shouldItalicizeRow(int64_t row, const QString &identifier);
    virtual bool shouldRearrange();
    virtual QString pasteboardItemType();
    virtual QVariant removeItemAtIndex(int64_t index);
    virtual void insertItem(const QVariant &item, int64_t index);
    virtual void didMoveItems();
    virtual bool shouldBeginMovingTableColumnAtIndex(int64_t index);
    virtual bool shouldMoveTableColumnAtIndex(int64_t from, int64_t to);
    virtual void moveTableColumnAtIndex(int64_t from, int64_t to);
    virtual void didSetWidth(double width, const QString &identifier);
    // The row count, asked once per reload.
    virtual int64_t numberOfRowsInTableView();

    // ---- Formatting and parsing
    QString formatNumber(double number, int64_t row, const QString &identifier, DSStyle *style);
    QVariant formatValue(const QVariant &value, int64_t row, const QString &identifier, DSStyle *style);
    // A number for a numeric column (NaN for the empty text), the text for
    // a column without a number format, invalid for text that is no number.
    QVariant unformatStringValue(const QString &string, int64_t row, const QString &identifier, DSStyle *style);
    // The text a cell's editor opens with: the shown text when it reads
    // back as exactly the stored number, else every digit the number needs
    // to read back the same (in the locale's decimal form when that reads
    // back); the shown text of anything else.
    QString editTextForRow(int64_t row, const QString &identifier);

    // ---- Platform callbacks
    QVariant objectValueForTableColumn(const QString &identifier, int64_t row);
    // Parses, stores and, after a stored edit, remembers it until the edit
    // ends (textDidEndEditing), which reports it with its movement.
    bool setObjectValue(const QVariant &value, const QString &identifier, int64_t row);
    void textDidEndEditing(QAbstractItemDelegate::EndEditHint hint);
    // Rows dragged to just above row `to`, in ascending order.
    bool acceptDropOfRows(const QList<int64_t> &rows, int64_t to);

    // ---- The served table and its owner
    DSTable *active_table() const;
    QTableView *table() const { return table_; }
    // Connects the view to the adapter, and column moves and resizes.
    void setTable(QTableView *table);
    DSStatDocumentViewController *owner() const { return owner_; }
    void setOwner(DSStatDocumentViewController *owner) { owner_ = owner; }
    DSStyle *style() const;
    uint32_t text_movement() const { return text_movement_; }

    // The table columns, left to right as the model numbers them.
    DSTableDelegateModel *model() const { return model_.get(); }
    QList<DSTableColumn> &tableColumns();
    // Reloads the rows (one row count) and every cell.
    void reloadData();
    // Whether the last finished edit's movement was handled by the hook, so
    // that the view leaves the editor where the hook put it.
    bool takeMovementHandled();
    // Set by a view around the commit of its cell editor, whose closing then
    // reports the edit with its movement.
    void setEditorCommit(bool flag) { editor_commit_ = flag; }
    void setMovementHandled() { movement_handled_ = true; }

    // The document's formatter of plain counts and values: decimal, with
    // grouping and up to three fraction digits.
    static const DSNumberFormatterICU *decimalFormatter();
    // The text of a number by a formatter; a negative zero writes as zero.
    static QString stringFromNumber(const DSCellNumberFormat &format, double number);
    // The leading number of a text, read without the process locale.
    static double scanDouble(std::string_view text);
    // The system beep; tests count them.
    static void beep();
    static int64_t beepCount();

private:
    void columnMoved(int logical, int old_visual, int new_visual);

    QPointer<QTableView> table_;
    DSStatDocumentViewController *owner_ = nullptr;
    std::unique_ptr<DSTableDelegateModel> model_;
    uint32_t text_movement_ = 0;
    bool movement_handled_ = false;
    bool moving_back_ = false;
    bool editor_commit_ = false;
    struct PendingEdit {
        int64_t row;
        QString identifier;
    };
    std::optional<PendingEdit> pending_edit_;
};

// The model adapter: rows and columns of the view, cells from the hooks.
class DSTableDelegateModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DSTableDelegateModel(DSStatDocumentTableDelegate *delegate) : delegate_(delegate) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    QList<DSTableColumn> columns;
    // Rebuilds the row count and resets the view.
    Q_INVOKABLE void reloadData();
    // Tells the view that the columns changed (count, titles).
    void columnsChanged();
    // Replaces the columns inside one reset: a view (or the accessibility
    // tree) never meets a column count that changed unannounced.
    void setColumns(QList<DSTableColumn> replacement);
    int64_t cachedRowCount() const { return rows_; }

private:
    DSStatDocumentTableDelegate *delegate_;
    int64_t rows_ = 0;
};
