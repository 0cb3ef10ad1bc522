#include "DSFilterWiring.h"

#include "DSDerivedServices.h"
#include "DSFilterControllerBase.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"

void ds_install_filter_wiring(DSServices &services)
{
    ds_install_derived_services();

    services.filterSlotWillClearBits = [](DSManagedObject *set, int64_t slot, bool excluded, uint32_t flags) {
        auto *s = dynamic_cast<DSTableFilterSet *>(set);
        DSTableFilter *filter = s ? s->tableFilterAtIndex(slot) : nullptr;
        return filter && filter->willClearBits(excluded, flags);
    };
    services.filterSlotClearUnmatchingBits = [](DSManagedObject *set, int64_t slot, uint8_t *mask, uint64_t length,
                                                bool excluded, uint32_t flags, DSError *error) {
        auto *s = dynamic_cast<DSTableFilterSet *>(set);
        DSTableFilter *filter = s ? s->tableFilterAtIndex(slot) : nullptr;
        return !filter || filter->clearUnmatchingBitsFromMask(mask, int64_t(length), excluded, flags, error);
    };

    services.conditionString = [](DSManagedObject *set) {
        auto *s = dynamic_cast<DSTableFilterSet *>(set);
        return s ? s->conditionString() : std::string();
    };
}
