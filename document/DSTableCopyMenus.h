#pragma once

#include "DSStatDocumentMenuDelegate.h"

#include <cstdint>

// The Table menu's submenus that carry metadata of another table over to the
// active one. Each item is tagged with the source table's index; choosing it
// is one undo step.

// Category labels: one item per table with labelled categorical columns; the
// labels go to the active table's columns of the same names.
class DSTableCopyCategoryLabelsMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void copyCategoryLabels(int64_t tag);
};

// Missing values: one item per table with stored columns that apply a rule;
// each rule goes to the active table's stored column of the same name and kind.
class DSTableCopyMissingValuesMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void copyMissingValues(int64_t tag);
};

// Label colours: one item per other table; its colours replace the active
// table's. A table without colours has an item that does nothing.
class DSTableCopyLabelColorsMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void copyLabelColors(int64_t tag);
};
