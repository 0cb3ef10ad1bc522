#pragma once

#include "DSStatDocumentTableDelegate.h"

#include <vector>

class DSManagedObject;
class DSPivotViewController;

// The pivots pane's list: row r is the table's pivot of index r, with the
// column of each input slot ("input<k>", k from 1) or "-". Selecting a row
// makes its pivot active; rows are reordered by dragging.
class DSPivotListTableDelegate : public DSStatDocumentTableDelegate {
    Q_OBJECT
public:
    static constexpr const char *PasteboardType = "org.quillfen.korvid.pivot-index";
    using DSStatDocumentTableDelegate::DSStatDocumentTableDelegate;

    DSPivotViewController *pivot_controller() const;

    int64_t numberOfRowsInTableView() override;
    QVariant valueForRow(int64_t row, const QString &identifier) override;
    bool shouldEditRow(int64_t, const QString &) override { return false; }
    bool shouldRearrange() override { return true; }
    QString pasteboardItemType() override { return QString::fromLatin1(PasteboardType); }
    QVariant removeItemAtIndex(int64_t index) override;
    void insertItem(const QVariant &item, int64_t index) override;
    void didMoveItems() override;
    void tableViewSelectionDidChange();
};
