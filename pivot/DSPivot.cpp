#include "DSPivot.h"

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSIndexedObjects.h"
#include "DSTable.h"

DSTable *DSPivot::owner() const { return objectForKeyAs<DSTable>("owner"); }
void DSPivot::setOwner(DSTable *table) { setObjectForKey("owner", table); }
DSAggregation *DSPivot::sort_by_aggregation() const { return objectForKeyAs<DSAggregation>("sort_by_aggregation"); }
void DSPivot::setSort_by_aggregation(DSAggregation *a) { setObjectForKey("sort_by_aggregation", a); }

std::vector<DSManagedObject *> DSPivot::managedObjectDependencies()
{
    std::vector<DSManagedObject *> list = DSManagedObject::managedObjectDependencies();
    for (DSManagedObject *input : sortedIndexedObjects(inputs()))
        appendDependencies(list, input);
    return list;
}

void DSPivot::prepareForDeletion()
{
    if (DSTable *table = owner()) {
        table->removePivotFromIndex(index());
        table->removeObjectForKey("pivots", this);
    }
    DSManagedObject::prepareForDeletion();
}

DSColumn *DSPivotInput::column() const { return objectForKeyAs<DSColumn>("column"); }
void DSPivotInput::setColumn(DSColumn *column) { setObjectForKey("column", column); }
DSPivot *DSPivotInput::owner() const { return objectForKeyAs<DSPivot>("owner"); }
void DSPivotInput::setOwner(DSPivot *pivot) { setObjectForKey("owner", pivot); }
