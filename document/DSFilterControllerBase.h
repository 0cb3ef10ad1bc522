#pragma once

#include "DSStatDocumentIndexedViewController.h"

#include "DSError.h"

#include <cstdint>
#include <functional>

class QAbstractButton;
class DSManagedObject;

// One of the six filter slots of the filters pane. The filters subsystem's
// filter view controller builds on it. The base applies the filter at its
// slot of the active table's active filter set through the slot filter
// services the filters layer installs; without them it keeps every record.
class DSFilterControllerBase : public DSStatDocumentIndexedViewController {
    Q_OBJECT
public:
    using DSStatDocumentIndexedViewController::DSStatDocumentIndexedViewController;

    // The slot's part of the mask comes from the filters layer through
    // DSServices (filterSlotWillClearBits, filterSlotClearUnmatchingBits).
    // Clears the bits of the records that the slot's condition drops, leaving
    // out the filter whose button is given for the parts the flags name.
    virtual void clearUnmatchingBitsFromMask(uint8_t *mask, uint64_t length, QAbstractButton *exclude, uint32_t flags);
    // Whether clearUnmatchingBitsFromMask would clear any bit.
    virtual bool willClearBitsWhenExcludingButton(QAbstractButton *exclude, uint32_t flags) const;
    virtual void refreshFilterColumnList() {}
    virtual void updateSelection() {}
    // The slot's column pop-up, by which an exclusion names the slot; none
    // in the base.
    virtual QAbstractButton *filterButton() const { return nullptr; }

    // Whether the last clearUnmatchingBitsFromMask failed, and why.
    bool maskFailed() const { return mask_failed_; }
    const DSError &maskError() const { return mask_error_; }

protected:
    // The active table's active filter set, or none.
    DSManagedObject *activeFilterSet() const;

private:
    bool mask_failed_ = false;
    DSError mask_error_;
};
