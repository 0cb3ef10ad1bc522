#include "DSFilterControllerBase.h"

#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTable.h"

DSManagedObject *DSFilterControllerBase::activeFilterSet() const
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    return table ? table->active_filter_set() : nullptr;
}

void DSFilterControllerBase::clearUnmatchingBitsFromMask(uint8_t *mask, uint64_t length, QAbstractButton *exclude,
                                                         uint32_t flags)
{
    mask_failed_ = false;
    DSManagedObject *set = activeFilterSet();
    if (!set)
        return;
    const bool excluded = exclude && exclude == filterButton();
    mask_error_ = DSError();
    mask_failed_ = !DSServices::shared().filterSlotClearUnmatchingBits(set, index(), mask, length, excluded, flags,
                                                                       &mask_error_);
}

bool DSFilterControllerBase::willClearBitsWhenExcludingButton(QAbstractButton *exclude, uint32_t flags) const
{
    DSManagedObject *set = activeFilterSet();
    if (!set)
        return false;
    return DSServices::shared().filterSlotWillClearBits(set, index(), exclude && exclude == filterButton(), flags);
}
