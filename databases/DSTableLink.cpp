#include "DSTableLink.h"

#include "DSTable.h"

DSTable *DSTableLink::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSTableLink::setOwner(DSTable *table) { setObjectForKey("owner", table); }

std::vector<DSManagedObject *> DSTableLink::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list = DSManagedObject::managedObjectDependencies();
    for (DSManagedObject *link : column_links().toVector())
        appendDependencies(list, link);
    return list;
}

void DSTableLink::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    unlimited_count_ = 0;
}

std::vector<DSManagedObject *> DSExternalTableLink::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list = DSTableLink::managedObjectDependencies();
    appendDependencies(list, database_query());
    return list;
}

void DSExternalTableLink::willSave()
{
    DSTableLink::willSave();
    if (!hasValueForKey("path_within_source"))
        setPath_within_source("");
}

void DSExternalTableLink::awakeFromFetch()
{
    DSTableLink::awakeFromFetch();
    relative_size_ = 1;
}
