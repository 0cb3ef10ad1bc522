#pragma once

#include "DSModelEntities.h"

class DSManagedObjectModel;

// Declares the derived column kinds (computed, arithmetic and constant
// columns) under the column entities of the model and registers their
// classes. The column and time-column entities must be declared first.
void ds_add_derived_column_entities(DSManagedObjectModel &model, const DSTableEntities &tables);
