#include "DSTableFilterSet.h"

#include "DSColumn.h"
#include "DSIndexedObjects.h"
#include "DSTable.h"
#include "DSTableFilter.h"

DSTable *DSTableFilterSet::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSTableFilterSet::setOwner(DSTable *table) { setObjectForKey("owner", table); }

std::vector<DSManagedObject *> DSTableFilterSet::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list = DSManagedObject::managedObjectDependencies();
    for (DSManagedObject *filter : sortedIndexedObjects(filters()))
        appendDependencies(list, filter);
    return list;
}

void DSTableFilterSet::prepareForDeletion()
{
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

DSColumn *DSTableFilter::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSTableFilter::setColumn(DSColumn *column) { setObjectForKey("column", column); }
DSTableFilterSet *DSTableFilter::owner() const { return objectForKeyAs<DSTableFilterSet>("owner"); }
void DSTableFilter::setOwner(DSTableFilterSet *set) { setObjectForKey("owner", set); }
