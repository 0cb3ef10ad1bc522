#include "DSTableView.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMetaObject>

#include <algorithm>

DSTableView::DSTableView(QWidget *parent) : QTableView(parent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
}

void DSTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    emit textDidEndEditing(editor, hint);
    QTableView::closeEditor(editor, hint);
}

DSViewBasedTableView::DSViewBasedTableView(QWidget *parent) : QTableView(parent) {}

void DSViewBasedTableView::reloadData()
{
    QList<int> rows;
    if (selectionModel()) {
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows.append(index.row());
    }
    QItemSelectionModel *selection = selectionModel();
    const bool blocked = selection ? selection->blockSignals(true) : false;
    if (model())
        QMetaObject::invokeMethod(model(), "reloadData", Qt::DirectConnection);
    if (selection && model()) {
        selection->clearSelection();
        for (int row : rows) {
            if (row < model()->rowCount())
                selection->select(model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        selection->blockSignals(blocked);
    }
    viewport()->update();
}

void DSViewBasedTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto *dialog = qobject_cast<QDialog *>(window());
        if (dialog && dialog->windowModality() == Qt::WindowModal) {
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

DSViewBasedOutlineView::DSViewBasedOutlineView(QWidget *parent) : QTreeView(parent) {}

QModelIndex DSViewBasedOutlineView::itemAtRow(int row) const
{
    if (!model() || row < 0)
        return QModelIndex();
    QModelIndex index = model()->index(0, 0, rootIndex());
    for (int i = 0; i < row && index.isValid(); ++i)
        index = indexBelow(index);
    return index;
}

int DSViewBasedOutlineView::rowForItem(const QModelIndex &item) const
{
    if (!model() || !item.isValid())
        return -1;
    int row = 0;
    for (QModelIndex index = model()->index(0, 0, rootIndex()); index.isValid(); index = indexBelow(index), ++row) {
        if (index == item.siblingAtColumn(0))
            return row;
    }
    return -1;
}

QList<int> DSViewBasedOutlineView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex &index : selectionModel()->selectedRows()) {
        const int row = rowForItem(index);
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void DSViewBasedOutlineView::enumerateRowIndexes(const QList<int> &rows, const ItemBlock &block) const
{
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    bool stop = false;
    for (int row : sorted) {
        block(itemAtRow(row), &stop);
        if (stop)
            break;
    }
}

void DSViewBasedOutlineView::enumerateClickedOrSelectedItems(const ItemBlock &block)
{
    viewport()->update();
    QList<int> rows = selectedRows();
    if (clicked_row >= 0 && !rows.contains(clicked_row))
        rows = {clicked_row};
    enumerateRowIndexes(rows, block);
}

void DSViewBasedOutlineView::enumerateSelectedItems(const ItemBlock &block)
{
    viewport()->update();
    enumerateRowIndexes(selectedRows(), block);
}

void DSViewBasedOutlineView::mousePressEvent(QMouseEvent *event)
{
    clicked_row = rowForItem(indexAt(event->position().toPoint()));
    QTreeView::mousePressEvent(event);
}

void DSViewBasedOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    clicked_row = rowForItem(indexAt(event->pos()));
    QTreeView::contextMenuEvent(event);
}

DSTableHeaderView::DSTableHeaderView(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
    setSectionResizeMode(QHeaderView::Interactive);
}

bool DSTableHeaderView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        event->ignore();
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

void DSTableHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    QHeaderView::mouseMoveEvent(event);
    // Resizing still works on wide tables; only the hover cursor is left out,
    // which keeps moving the mouse over a header of many columns cheap.
    if (!showsResizeCursors() && event->buttons() == Qt::NoButton)
        viewport()->unsetCursor();
}
