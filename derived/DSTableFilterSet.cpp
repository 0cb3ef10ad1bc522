/*
 * Keeps a table's filter slots in order and combines them into a name, a condition text and a
 * record mask. Slot order comes from each filter's stored index, so lookups scan for that index
 * and ordered work goes through sortedFilters. One mask passes from filter to filter, each
 * clearing bits, so a record survives when all of them keep it.
 */
#include "DSTableFilterSet.h"

#include "DSColumn.h"
#include "DSIndexedObjects.h"
#include "DSTable.h"
#include "DSTableFilter.h"
#include "store/DSManagedObjectContext.h"

DSTable *DSTableFilterSet::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSTableFilterSet::setOwner(DSTable *table) { setObjectForKey("owner", table); }

void DSTableFilterSet::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (DSManagedObject *filter : sortedIndexedObjects(filters()))
        appendDependencies(list, filter);
}

void DSTableFilterSet::prepareForDeletion()
{
    // Activity and index are read before the set leaves the table, as both are needed afterwards.
    // Of sets 0, 1 and 2, deleting an active 1 activates the old 2, now numbered 1; deleting an
    // active 2 finds nothing at 2 and falls back to 1.
    if (DSTable *table = owner()) {
        bool wasActive = table->active_filter_set() == this;
        int64_t i = index();
        table->removeFilterSetFromIndex(i);
        table->removeObjectForKey("filter_sets", this);
        if (wasActive) {
            DSManagedObject *next = table->filterSetAtIndex(i);
            table->setActive_filter_set(next ? next : table->filterSetAtIndex(i - 1));
        }
    }
    DSManagedObject::prepareForDeletion();
}

DSTableFilter *DSTableFilterSet::tableFilterAtIndex(int64_t slot) const
{
    for (DSManagedObject *f : filters())
        if (f->int64ForKey("index") == slot)
            return dynamic_cast<DSTableFilter *>(f);
    return nullptr;
}

DSColumn *DSTableFilterSet::tableFilterColumnAtIndex(int64_t slot) const
{
    DSTableFilter *f = tableFilterAtIndex(slot);
    return f ? f->column() : nullptr;
}

DSTableFilter *DSTableFilterSet::replaceTableFilterAtIndex(int64_t slot, DSColumn *column)
{
    // Without a context nothing changes and the answer is null. The old filter goes first, so the
    // slot does not hold two filters once the new one gets its index.
    DSManagedObjectContext *context = managedObjectContext();
    if (!context)
        return nullptr;
    if (DSTableFilter *old = tableFilterAtIndex(slot)) {
        removeObjectForKey("filters", old);
        context->deleteObject(old);
    }
    auto *filter = context->insertNewObject<DSTableFilter>("DSTableFilter");
    filter->setColumn(column);
    filter->setIndex(slot);
    filter->setOwner(const_cast<DSTableFilterSet *>(this));
    return filter;
}

DSTableFilter *DSTableFilterSet::removeTableFilterFromIndex(int64_t slot)
{
    DSTableFilter *filter = tableFilterAtIndex(slot);
    if (!filter)
        return nullptr;
    // Taking slot 1 out of 0 to 3 turns 2 into 1 and 3 into 2. The answered filter keeps index 1,
    // sharing it with its successor until the caller takes it out.
    for (DSManagedObject *f : filters())
        if (f != filter && f->int64ForKey("index") > slot)
            f->setInt64ForKey("index", f->int64ForKey("index") - 1);
    return filter;
}

std::vector<DSTableFilter *> DSTableFilterSet::sortedFilters() const
{
    std::vector<DSTableFilter *> out = filters().as<DSTableFilter>();
    std::stable_sort(out.begin(), out.end(),
                     [](const DSTableFilter *a, const DSTableFilter *b) { return a->index() < b->index(); });
    return out;
}

std::string DSTableFilterSet::name() const
{
    // A stored name wins even when it is empty.
    return hasValueForKey("name") ? storedName() : suggestedName();
}

std::string DSTableFilterSet::suggestedName() const
{
    std::string out;
    for (DSTableFilter *f : sortedFilters())
        if (f->is_enabled() && f->column())
            out += (out.empty() ? "" : ", ") + f->column()->name();
    return out.empty() ? "(Empty Filter Set)" : out;
}

std::string DSTableFilterSet::conditionString() const
{
    std::string out;
    for (DSTableFilter *f : sortedFilters())
        if (f->is_enabled() && f->column())
            for (const std::string &text : f->stringConditionsArray())
                out += (out.empty() ? "" : ", ") + text;
    return out;
}

bool DSTableFilterSet::willClearBits(int64_t excludedSlot, uint32_t flags) const
{
    for (DSTableFilter *f : sortedFilters())
        if (f->willClearBits(f->index() == excludedSlot, flags))
            return true;
    return false;
}

bool DSTableFilterSet::clearUnmatchingBitsFromMask(uint8_t *mask, int64_t length, int64_t excludedSlot,
                                                   uint32_t flags, DSError *error) const
{
    // A filter that fails has already cleared the mask, so the rest are skipped.
    for (DSTableFilter *f : sortedFilters()) {
        if (!f->clearUnmatchingBitsFromMask(mask, length, f->index() == excludedSlot, flags, error))
            return false;
    }
    return true;
}
