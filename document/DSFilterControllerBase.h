#pragma once

#include "DSStatDocumentIndexedViewController.h"

#include <cstdint>

class QAbstractButton;

// One of the six filter slots of the filters pane. The filters subsystem's
// filter view controller builds on it; the base is an empty slot that keeps
// every record.
class DSFilterControllerBase : public DSStatDocumentIndexedViewController {
    Q_OBJECT
public:
    using DSStatDocumentIndexedViewController::DSStatDocumentIndexedViewController;

    // Clears the bits of the records that the slot's condition drops, leaving
    // out the filter whose button is given for the parts the flags name.
    virtual void clearUnmatchingBitsFromMask(uint8_t *mask, uint64_t length, QAbstractButton *exclude, uint32_t flags)
    {
        (void)mask;
        (void)length;
        (void)exclude;
        (void)flags;
    }
    // Whether clearUnmatchingBitsFromMask would clear any bit.
    virtual bool willClearBitsWhenExcludingButton(QAbstractButton *exclude, uint32_t flags) const
    {
        (void)exclude;
        (void)flags;
        return false;
    }
    virtual void refreshFilterColumnList() {}
    virtual void updateSelection() {}
};
