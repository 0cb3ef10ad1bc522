#pragma once

#include "DSStatDocumentIndexedViewController.h"

#include <cstdint>

class QAbstractButton;
class DSManagedObject;

// The view of one of the six filter slots of the filters pane. The filters
// subsystem's filter view controller builds on it. The slot's part of the
// record mask is the document session's, read from the filter at the slot's
// index; a mask that leaves this slot out is asked by its button.
class DSFilterControllerBase : public DSStatDocumentIndexedViewController {
    Q_OBJECT
public:
    using DSStatDocumentIndexedViewController::DSStatDocumentIndexedViewController;

    virtual void refreshFilterColumnList() {}
    virtual void updateSelection() {}
    // The slot's column pop-up, by which an exclusion names the slot; none
    // in the base.
    virtual QAbstractButton *filterButton() const { return nullptr; }

protected:
    // The active table's active filter set, or none.
    DSManagedObject *activeFilterSet() const;
};
