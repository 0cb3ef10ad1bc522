#pragma once

#include "DSModelEntities.h"

class DSManagedObjectModel;

// Declares the partition entities (DSPartition and its numeric, text and
// time kinds) and the column's pivot, filter and covariate partitions, and
// registers their classes.
void ds_add_partition_entities(DSManagedObjectModel &model, const DSTableEntities &tables);

// Declares DSTableFilterSet and DSTableFilter and the table's filter sets,
// and registers their classes.
void ds_add_filter_entities(DSManagedObjectModel &model, const DSTableEntities &tables);
