#pragma once

#include "DSModelEntities.h"

class DSManagedObjectModel;

// Declares DSPivot, DSPivotInput, DSAggregation with its column and
// computed kinds, and DSAggregationInput, with the table's pivots and
// aggregations, and registers their classes. The format entities must be
// declared in the same model.
void ds_add_pivot_entities(DSManagedObjectModel &model, const DSTableEntities &tables);
