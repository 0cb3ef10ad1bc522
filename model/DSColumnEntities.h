#pragma once

class DSManagedObjectModel;

// Declares the numeric, text and indicator column kinds of this layer
// (DSNumericColumn, DSNumericDataColumn, DSTextColumn, DSTextDataColumn,
// DSIndicatorColumn) under DSColumn and registers their classes. The table
// entities (ds_add_table_entities) and the format entities must be declared
// in the same model first.
void ds_add_column_entities(DSManagedObjectModel &model);
