#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/DSManagedObject.h"

class DSColumn;
class DSTable;
class DSTableFilter;
struct DSError;

// A named, ordered list of up to six filter slots of one table.
class DSTableFilterSet : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    // The user's name; empty when none is stored.
    std::string storedName() const { return stringForKey("name"); }
    void setName(const std::string &name) { setStringForKey("name", name); }
    // Number of slots shown, 3 to 6.
    int64_t filter_count() const { return int64ForKey("filter_count"); }
    void setFilter_count(int64_t count) { setInt64ForKey("filter_count", count); }
    DSTable *owner() const;
    void setOwner(DSTable *table);
    const DSObjectSet &filters() const { return objectsForKey("filters"); }

    DSTableFilter *tableFilterAtIndex(int64_t slot) const;
    DSColumn *tableFilterColumnAtIndex(int64_t slot) const;
    // Deletes the slot's filter, then inserts a new enabled filter on the
    // column (or none) at the slot; answers it.
    DSTableFilter *replaceTableFilterAtIndex(int64_t slot, DSColumn *column);
    // The slot's filter, with the filters after it moved down a slot; it is
    // neither removed nor deleted here. None and no change for an empty slot.
    DSTableFilter *removeTableFilterFromIndex(int64_t slot);
    std::vector<DSTableFilter *> sortedFilters() const;
    // The stored name, else the suggested one.
    std::string name() const;
    // The names of the columns of the enabled filters, in slot order, joined
    // by ", "; "(Empty Filter Set)" when there are none.
    std::string suggestedName() const;
    std::string conditionString() const;

    // Whether any filter would clear bits (excludedSlot -1 for none).
    bool willClearBits(int64_t excludedSlot, uint32_t flags) const;
    // Every filter in slot order clears the records it does not keep; false
    // with the error when one could not (the mask then keeps no record).
    [[nodiscard]] bool clearUnmatchingBitsFromMask(uint8_t *mask, int64_t length, int64_t excludedSlot, uint32_t flags,
                                     DSError *error = nullptr) const;

    // Itself, then the dependencies of each filter.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    // Leaves the numbering of the table's sets; when it was the active set,
    // the set now at its place (else the one before it) becomes active.
    void prepareForDeletion() override;
};
