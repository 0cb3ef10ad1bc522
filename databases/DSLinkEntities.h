#pragma once

#include "DSModelEntities.h"

class DSManagedObjectModel;

// Declares the table links, column links and database queries with the
// data links of tables and columns, and registers their classes.
void ds_add_link_entities(DSManagedObjectModel &model, const DSTableEntities &tables);
