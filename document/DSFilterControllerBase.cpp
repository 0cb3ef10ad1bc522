#include "DSFilterControllerBase.h"

#include "DSStatDocument.h"
#include "DSTable.h"

DSManagedObject *DSFilterControllerBase::activeFilterSet() const
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    return table ? table->active_filter_set() : nullptr;
}
