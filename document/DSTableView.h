#pragma once

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>

#include <functional>

// A table view that never sizes its columns by itself and tells its owner
// when a text edit in a cell ends, before the platform's own handling.
class DSTableView : public QTableView {
    Q_OBJECT
public:
    explicit DSTableView(QWidget *parent = nullptr);

signals:
    void textDidEndEditing(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
};

// A table view whose reload keeps the selected rows without telling the
// selection's observers, and in which Return does not reach a sheet's default
// button.
class DSViewBasedTableView : public QTableView {
    Q_OBJECT
public:
    explicit DSViewBasedTableView(QWidget *parent = nullptr);

    // Reloads the model (its "reloadData" slot when it has one) and selects
    // the rows that were selected before, with the selection's signals held.
    void reloadData();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The outline view base of the sidebar and the statistics outlines, with the
// enumeration of clicked or selected items.
class DSViewBasedOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit DSViewBasedOutlineView(QWidget *parent = nullptr);

    using ItemBlock = std::function<void(const QModelIndex &item, bool *stop)>;

    // Calls the block with the item of each row in ascending order until it
    // sets its stop flag.
    void enumerateRowIndexes(const QList<int> &rows, const ItemBlock &block) const;
    // The clicked row alone when it was clicked and is not selected, else
    // the selected rows.
    void enumerateClickedOrSelectedItems(const ItemBlock &block);
    void enumerateSelectedItems(const ItemBlock &block);

    // The row of the last context click, -1 for none.
    int clickedRow() const { return clicked_row; }
    void setClickedRow(int row) { clicked_row = row; }

    // The visible rows of the outline in order, and the item at a row.
    QModelIndex itemAtRow(int row) const;
    int rowForItem(const QModelIndex &item) const;
    QList<int> selectedRows() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int clicked_row = -1;
};

// A header view without tool tips that shows the column-resize cursors only
// while the table has fewer than 20 columns.
class DSTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit DSTableHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

    bool showsResizeCursors() const { return count() < 20; }

protected:
    bool viewportEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};
