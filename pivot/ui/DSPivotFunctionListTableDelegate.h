#pragma once

#include "DSStatDocumentTableDelegate.h"

#include <vector>

class DSAggregation;
class DSManagedObject;
class DSPivotViewController;

// The function list of the Pivot view: row r is the table's function of
// index r, with its check box ("enabled"), its kind ("function") and its
// column's name ("name"). Rows are reordered by dragging; while one
// computed function is selected its operands are highlighted.
class DSPivotFunctionListTableDelegate : public DSStatDocumentTableDelegate {
    Q_OBJECT
public:
    static constexpr const char *PasteboardType = "org.quillfen.korvid.aggregation-index";
    using DSStatDocumentTableDelegate::DSStatDocumentTableDelegate;

    DSPivotViewController *pivot_controller() const;
    DSAggregation *functionAtRow(int64_t row) const;

    int64_t numberOfRowsInTableView() override;
    QVariant valueForRow(int64_t row, const QString &identifier) override;
    bool shouldEditRow(int64_t row, const QString &identifier) override;
    bool setValue(const QVariant &value, int64_t row, const QString &identifier) override;
    void didSetValueForRow(int64_t row, const QString &identifier, uint32_t movement) override;
    QColor backgroundColorForRow(int64_t row, const QString &identifier, DSStyle *style) override;
    bool shouldRearrange() override { return true; }
    QString pasteboardItemType() override { return QString::fromLatin1(PasteboardType); }
    QVariant removeItemAtIndex(int64_t index) override;
    void insertItem(const QVariant &item, int64_t index) override;
    void didMoveItems() override;
    // The rows the user selected become the table's selected functions.
    void tableViewSelectionDidChange();
    // The kind a function shows in the "function" column.
    QString functionTitle(DSAggregation *function) const;

private:
    std::vector<DSManagedObject *> moved_;
};
