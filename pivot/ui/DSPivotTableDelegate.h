#pragma once

#include <QHeaderView>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "DSStatDocumentTableDelegate.h"

class DSAggregation;
class DSNumberFormatterICU;
class DSPivot;
class DSStatDocumentViewController;

// What a result-table column shows, read from its identifier: "pivot<k>"
// the labels of input slot k, "aggregation<i>" the values of the function
// whose index is i, "aggregation<i>-<c>" those of its heading c.
struct DSPivotColumnIdentifier {
    enum class Kind { None, Label, Function, Heading } kind = Kind::None;
    int64_t slot = -1;
    int64_t function = -1;
    int64_t category = -1;
    static DSPivotColumnIdentifier parse(const QString &identifier);
};

// The ditto mark a label cell shows when it repeats the row above.
inline constexpr const char *ds_ditto_mark = "\u3003";

// The delegate of the Pivot view's result table: one line per pivot row,
// first a label column per input slot, then a column per function or per
// heading of a function with several headings. Everything comes from the
// document's active table and its active pivot; the owner (the Pivot view's
// controller) rebuilds the columns and recomputes the pivot in refreshView.
class DSPivotTableDelegate : public DSStatDocumentTableDelegate {
    Q_OBJECT
public:
    explicit DSPivotTableDelegate(QObject *parent = nullptr);
    ~DSPivotTableDelegate() override;

    DSPivot *active_pivot() const;
    // Sent after a column move, with the owner's refresh; none by default.
    void setRebuildInputButtons(std::function<void()> rebuild) { rebuild_input_buttons_ = std::move(rebuild); }

    int64_t numberOfRowsInTableView() override;
    QVariant valueForRow(int64_t row, const QString &identifier) override;
    bool shouldEditRow(int64_t, const QString &) override { return false; }
    QColor textColorForRow(int64_t row, const QString &identifier, DSStyle *style) override;
    bool shouldBoldfaceRow(int64_t row, const QString &identifier) override;
    QVariant placeholderValueForColumnIdentifier(const QString &identifier) override;
    std::optional<DSCellNumberFormat> numberFormatterForRow(int64_t row, const QString &identifier,
                                                            DSStyle *style) override;
    const DSDateFormatterICU *dateFormatterForRow(int64_t row, const QString &identifier, DSStyle *style) override;
    void didSetWidth(double width, const QString &identifier) override;
    bool shouldBeginMovingTableColumnAtIndex(int64_t index) override;
    bool shouldMoveTableColumnAtIndex(int64_t from, int64_t to) override;
    void moveTableColumnAtIndex(int64_t from, int64_t to) override;

    // The label of slot in a label index, through the input column's text
    // format; none when the slot has no labels.
    std::optional<QString> stringValueForInput(int64_t slot, DSPivot *pivot, int64_t labelIndex, int64_t row) const;
    // Whether the label cell shows the ditto mark.
    bool showsDittoMark(int64_t row, int64_t slot) const;
    // A click on a label column's header ends the ranking.
    void tableViewDidClickTableColumn(int column);
    // The sort indicator moved to a column (-1: none) in a direction.
    void sortDescriptorsDidChange(int column, Qt::SortOrder order);

private:
    QString identifierAt(int64_t position);
    DSAggregation *functionAt(int64_t index) const;
    bool isSelectedRow(int64_t row) const;
    std::function<void()> rebuild_input_buttons_;
    std::map<int64_t, std::shared_ptr<DSNumberFormatterICU>> formatters_;
};

// The context menu of the result table's header.
class DSPivotTableHeaderMenuDelegate : public QObject {
    Q_OBJECT
public:
    explicit DSPivotTableHeaderMenuDelegate(DSPivotTableDelegate *table, QObject *parent = nullptr);
    int clickedColumn() const { return clicked_column_; }
    void setClickedColumn(int column) { clicked_column_ = column; }
    // Fills the menu of function columns; the function list's menus do it.
    using FunctionMenuFiller = std::function<void(QMenu *, DSAggregation *, int64_t category)>;
    void setFunctionMenuFiller(FunctionMenuFiller filler) { fill_function_menu_ = std::move(filler); }

    // Rebuilds the menu for the clicked column.
    void menuNeedsUpdate(QMenu *menu);
    // "Treat as Categories": flips the column and refreshes.
    void treatPivotColumnAsCategories(QAction *item);

private:
    DSPivotTableDelegate *table_;
    int clicked_column_ = -1;
    FunctionMenuFiller fill_function_menu_;
};

// The header: its context menu for the column under the pointer, no tool
// tips.
class DSPivotTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    DSPivotTableHeaderView(DSPivotTableHeaderMenuDelegate *menuDelegate, QWidget *parent = nullptr);
    QMenu *headerMenu() const { return menu_; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    DSPivotTableHeaderMenuDelegate *menu_delegate_;
    QMenu *menu_;
};
