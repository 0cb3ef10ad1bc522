#include "DSFilterControllerBase.h"

#include "DSStatDocument.h"
#include "DSTable.h"

namespace {

DSFilterControllerBase::SlotFilterServices &slot_services()
{
    static DSFilterControllerBase::SlotFilterServices services;
    return services;
}

} // namespace

void DSFilterControllerBase::setSlotFilterServices(SlotFilterServices services)
{
    slot_services() = std::move(services);
}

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
    if (!set || !slot_services().clearUnmatchingBits)
        return;
    const bool excluded = exclude && exclude == filterButton();
    mask_error_ = DSError();
    mask_failed_ = !slot_services().clearUnmatchingBits(set, index(), mask, length, excluded, flags, &mask_error_);
}

bool DSFilterControllerBase::willClearBitsWhenExcludingButton(QAbstractButton *exclude, uint32_t flags) const
{
    DSManagedObject *set = activeFilterSet();
    if (!set || !slot_services().willClearBits)
        return false;
    return slot_services().willClearBits(set, index(), exclude && exclude == filterButton(), flags);
}
