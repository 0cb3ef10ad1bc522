#pragma once

#include <cstdint>
#include <vector>

#include "store/DSManagedObject.h"
#include "store/DSObjectSet.h"

// Ordered to-many relationships. The store keeps to-many relationships as
// sets; where order matters every member carries an integer attribute
// "index", 0 to n - 1 in a consistent relationship. These operations only
// renumber: the caller adds an object to, or removes it from, the
// relationship itself. A member taken out of the numbering carries -1 until
// the caller removes or deletes it. Members whose entity has no "index"
// attribute are skipped. Positions are not clamped: inserting past the end
// leaves a gap.

// The member whose index equals index (any one of several), else null.
DSManagedObject *indexedObjectInSet(const DSObjectSet &set, int64_t index);

// Pushes every other member at or after index up by one, then gives object
// the index. object need not be a member yet.
void insertIndexedObject(DSManagedObject *object, const DSObjectSet &set, int64_t index);

// The member at from gets to; the members between close up behind it.
void moveIndexedObjectInSet(const DSObjectSet &set, int64_t from, int64_t to);

// Takes the member at index out of the numbering (it gets -1, the later
// members move down by one) and returns it; null, changing nothing, when no
// member has that index.
DSManagedObject *removeIndexedObjectInSet(const DSObjectSet &set, int64_t index);

// The members in ascending index order (unstable for equal indexes).
std::vector<DSManagedObject *> sortedIndexedObjects(const DSObjectSet &set);

// Removes from a transient set every member that has turned into a fault
// (its insertion undone or its deletion processed). The faults are
// collected first, so the set is not changed while it is walked.
template <class Set> void removeFaultedObjectsFromSet(Set &set)
{
    std::vector<typename Set::value_type> faults;
    for (const auto &member : set)
        if (member && member->isFault())
            faults.push_back(member);
    for (const auto &member : faults)
        set.erase(member);
}

// Whether object takes part in the numbering.
bool ds_has_index_attribute(const DSManagedObject *object);
