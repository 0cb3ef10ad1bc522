#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/DSManagedObject.h"

class DSTable;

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

    // Itself, then the dependencies of each filter.
    std::vector<DSManagedObject *> managedObjectDependencies() override;
    // Leaves the numbering of the table's sets; when it was the active set,
    // the set now at its place (else the one before it) becomes active.
    void prepareForDeletion() override;
};
