/*
 * Keeps the rows an outline of columns points to and finds them again in the model. The rows sit
 * in a deque, since appending to one leaves the addresses of its earlier elements valid, and these
 * addresses are the items the outline holds. After clearRows they dangle, so an Item or Row
 * pointer must not be kept across a reload.
 */
#include "DSColumnRowsOutlineDelegate.h"

#include <QItemSelectionModel>

#include <algorithm>

#include "DSColumnCategory.h"
#include "DSColumnSummary.h"

QModelIndex DSColumnRowsOutlineDelegate::indexOfColumn(DSColumn *column) const
{
    DSOutlineDelegateModel *m = model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex i = m->index(r, 0);
        if (rowOf(m->itemForIndex(i))->column == column)
            return i;
    }
    return {};
}

// Matches the category's own index, not its row number. A column without a row, or a category
// without one, gives an invalid index.
QModelIndex DSColumnRowsOutlineDelegate::indexOfCategory(DSColumn *column, int64_t categoryIndex) const
{
    const QModelIndex parent = indexOfColumn(column);
    if (!parent.isValid())
        return {};
    DSOutlineDelegateModel *m = model();
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        Row *row = rowOf(m->itemForIndex(i));
        if (row->category && row->category->index == categoryIndex)
            return i;
    }
    return {};
}

QList<DSColumnRowsOutlineDelegate::Row *> DSColumnRowsOutlineDelegate::selectedRowsOf(const QTreeView *view) const
{
    QList<Row *> rows;
    if (!view || !view->selectionModel())
        return rows;
    QModelIndexList indexes = view->selectionModel()->selectedRows(0);
    // The selection model promises no screen order, so the rows are sorted by the top edge at
    // which the view draws them.
    std::sort(indexes.begin(), indexes.end(), [view](const QModelIndex &a, const QModelIndex &b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    for (const QModelIndex &i : indexes)
        rows << rowOf(model()->itemForIndex(i));
    return rows;
}

DSColumnRowsOutlineDelegate::Item DSColumnRowsOutlineDelegate::makeRow(DSColumn *column,
                                                                       std::shared_ptr<DSColumnCategory> category)
{
    rows_.push_back(Row{column, std::move(category)});
    return &rows_.back();
}

std::shared_ptr<DSColumnCategory> DSColumnRowsOutlineDelegate::categoryAt(const DSColumnSummary *summary,
                                                                          int64_t index)
{
    if (!summary || index < 0 || index >= int64_t(summary->nonempty_categories.size()))
        return nullptr;
    return summary->nonempty_categories[size_t(index)];
}
