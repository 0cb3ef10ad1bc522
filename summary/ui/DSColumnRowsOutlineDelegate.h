// An outline of a table's columns, each expandable into the categories of
// its summary: the rows it hands to the outline and finds again. The
// statistics table and the covariates outline share it.
#pragma once

#include <QList>
#include <QModelIndex>
#include <QTreeView>

#include <deque>
#include <memory>

#include "DSStatDocumentOutlineDelegate.h"

class DSColumn;
class DSColumnCategory;
class DSColumnSummary;

class DSColumnRowsOutlineDelegate : public DSStatDocumentOutlineDelegate {
    Q_OBJECT
public:
    // A row: a column, or one of its categories.
    struct Row {
        DSColumn *column = nullptr;
        std::shared_ptr<DSColumnCategory> category;
    };
    static Row *rowOf(Item item) { return static_cast<Row *>(item); }

    using DSStatDocumentOutlineDelegate::DSStatDocumentOutlineDelegate;

    QModelIndex indexOfColumn(DSColumn *column) const;
    QModelIndex indexOfCategory(DSColumn *column, int64_t categoryIndex) const;
    // The rows selected in the view, top first.
    QList<Row *> selectedRowsOf(const QTreeView *view) const;

protected:
    // A new row, kept until clearRows (when the outline asks for its top
    // level again).
    Item makeRow(DSColumn *column, std::shared_ptr<DSColumnCategory> category = nullptr);
    void clearRows() { rows_.clear(); }
    // The non-empty category at index of the summary; none past the end.
    static std::shared_ptr<DSColumnCategory> categoryAt(const DSColumnSummary *summary, int64_t index);

private:
    std::deque<Row> rows_;
};
