#include "DSIndexedObjects.h"

#include <algorithm>
#include <string>

bool ds_has_index_attribute(const DSManagedObject *object)
{
    return object && object->entity() && object->entity()->attributeNamed("index") != nullptr;
}

static int64_t index_of(const DSManagedObject *object)
{
    return ds_has_index_attribute(object) ? object->int64ForKey("index", -1) : -1;
}

DSManagedObject *indexedObjectInSet(const DSObjectSet &set, int64_t index)
{
    for (DSManagedObject *member : set)
        if (ds_has_index_attribute(member) && member->hasValueForKey("index") && index_of(member) == index)
            return member;
    return nullptr;
}

void insertIndexedObject(DSManagedObject *object, const DSObjectSet &set, int64_t index)
{
    // Copied: renumbering never changes membership, but the caller's set may
    // be the live relationship.
    std::vector<DSManagedObject *> members = set.toVector();
    for (DSManagedObject *member : members) {
        if (member == object || !ds_has_index_attribute(member))
            continue;
        int64_t j = index_of(member);
        if (j >= index)
            member->setInt64ForKey("index", j + 1);
    }
    if (ds_has_index_attribute(object))
        object->setInt64ForKey("index", index);
}

void moveIndexedObjectInSet(const DSObjectSet &set, int64_t from, int64_t to)
{
    if (from == to)
        return;
    std::vector<DSManagedObject *> members = set.toVector();
    for (DSManagedObject *member : members) {
        if (!ds_has_index_attribute(member))
            continue;
        int64_t j = index_of(member);
        if (j == from)
            member->setInt64ForKey("index", to);
        else if (from < to && from < j && j <= to)
            member->setInt64ForKey("index", j - 1);
        else if (to < from && to <= j && j < from)
            member->setInt64ForKey("index", j + 1);
    }
}

DSManagedObject *removeIndexedObjectInSet(const DSObjectSet &set, int64_t index)
{
    DSManagedObject *removed = indexedObjectInSet(set, index);
    if (!removed)
        return nullptr;
    std::vector<DSManagedObject *> members = set.toVector();
    for (DSManagedObject *member : members) {
        if (member == removed || !ds_has_index_attribute(member))
            continue;
        int64_t j = index_of(member);
        if (j > index)
            member->setInt64ForKey("index", j - 1);
    }
    removed->setInt64ForKey("index", -1);
    return removed;
}

std::vector<DSManagedObject *> sortedIndexedObjects(const DSObjectSet &set)
{
    static const DSKey kIndex("index");
    std::vector<std::pair<int64_t, DSManagedObject *>> pairs;
    pairs.reserve(set.size());
    // A set's members are mostly of one entity (a table's columns): whether
    // it has an index is asked once per run of them.
    const DSEntityDescription *entity = nullptr;
    bool indexed = false;
    for (DSManagedObject *member : set) {
        if (!member || member->entity() != entity || !entity) {
            entity = member ? member->entity() : nullptr;
            indexed = ds_has_index_attribute(member);
        }
        pairs.emplace_back(indexed ? member->int64ForKey(kIndex, -1) : -1, member);
    }
    // Members kept in their order (a table's columns, as a rule) need no
    // sort; only indexes that rise strictly give the order a sort gives.
    const auto before = [](const auto &a, const auto &b) { return a.first < b.first; };
    const auto not_rising = [](const auto &a, const auto &b) { return a.first >= b.first; };
    if (std::adjacent_find(pairs.begin(), pairs.end(), not_rising) != pairs.end())
        std::sort(pairs.begin(), pairs.end(), before);
    std::vector<DSManagedObject *> out;
    out.reserve(pairs.size());
    for (auto &p : pairs)
        out.push_back(p.second);
    return out;
}
