#pragma once

#include "DSStatDocumentTableDelegate.h"

#include <QImage>

class DSColumn;
class DSPivotViewController;

// The Pivot view's searchable column list: one row per column that the
// search text matches, with its name and thumbnail. It borrows the
// document's masks between reloads for the thumbnails.
class DSPivotSearchTableDelegate : public DSStatDocumentTableDelegate {
    Q_OBJECT
public:
    using DSStatDocumentTableDelegate::DSStatDocumentTableDelegate;

    DSPivotViewController *pivot_controller() const;
    DSColumn *columnAtRow(int64_t row) const;

    int64_t numberOfRowsInTableView() override;
    QVariant valueForRow(int64_t row, const QString &identifier) override;
    bool shouldEditRow(int64_t, const QString &) override { return false; }
    bool shouldBoldfaceRow(int64_t row, const QString &identifier) override;
    bool shouldItalicizeRow(int64_t row, const QString &identifier) override;
    // The column's thumbnail, asking the document to make it first; a
    // deferred one reloads the row when it is ready.
    QImage imageForRow(int64_t row);
    void reloadTableForColumn(DSColumn *column);

    const uint8_t *temp_include_mask() const { return temp_include_mask_; }
    uint64_t temp_include_mask_len() const { return temp_include_mask_len_; }

private:
    const uint8_t *temp_include_mask_ = nullptr;
    uint64_t temp_include_mask_len_ = 0;
    const uint8_t *temp_zoom_mask_ = nullptr;
    uint64_t temp_zoom_mask_len_ = 0;
};
