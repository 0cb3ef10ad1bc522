#include "DSDataRoot.h"

#include "DSIndexedObjects.h"
#include "DSTable.h"
#include "store/DSManagedObjectContext.h"

DSDataRoot *DSDataRoot::fetchDataRootFromContext(const DSManagedObjectContext *context, DSError *error)
{
    if (!context)
        return nullptr;
    DSError fetchError;
    std::vector<DSManagedObject *> roots = context->fetchObjects("DSDataRoot", true, &fetchError);
    if (fetchError.code != 0) {
        if (error)
            *error = fetchError;
        return nullptr;
    }
    for (DSManagedObject *object : roots)
        if (auto *root = dynamic_cast<DSDataRoot *>(object))
            return root;
    return nullptr;
}

DSTable *DSDataRoot::tableAtIndex(int64_t index) const
{
    return dynamic_cast<DSTable *>(indexedObjectInSet(tables(), index));
}

std::vector<DSTable *> DSDataRoot::sortedTables() const
{
    std::vector<DSTable *> out;
    for (DSManagedObject *member : sortedIndexedObjects(tables()))
        if (auto *t = dynamic_cast<DSTable *>(member))
            out.push_back(t);
    return out;
}

void DSDataRoot::insertTable(DSTable *table, int64_t index) { insertIndexedObject(table, tables(), index); }
void DSDataRoot::moveTableAtIndex(int64_t from, int64_t to) { moveIndexedObjectInSet(tables(), from, to); }
DSTable *DSDataRoot::removeTableFromIndex(int64_t index)
{
    return dynamic_cast<DSTable *>(removeIndexedObjectInSet(tables(), index));
}

void DSDataRoot::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (DSManagedObject *table : sortedIndexedObjects(tables()))
        appendDependencies(list, table);
}

void DSDataRoot::removeFaultedObjects()
{
    DSManagedObject::removeFaultedObjects();
    if (active_table_ && active_table_->isFault())
        active_table_ = nullptr;
}

void DSDataRoot::didTurnIntoFault()
{
    active_table_ = nullptr;
    DSManagedObject::didTurnIntoFault();
}
