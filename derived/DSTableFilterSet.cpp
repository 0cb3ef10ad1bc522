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

DSColumn *DSTableFilter::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSTableFilter::setColumn(DSColumn *column) { setObjectForKey("column", column); }
DSTableFilterSet *DSTableFilter::owner() const { return objectForKeyAs<DSTableFilterSet>("owner"); }
void DSTableFilter::setOwner(DSTableFilterSet *set) { setObjectForKey("owner", set); }
