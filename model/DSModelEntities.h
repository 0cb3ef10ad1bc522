#pragma once

class DSEntityDescription;
class DSManagedObjectModel;

// The entities of tables and columns, declared while a model is built. The
// layers above add their entities afterwards and declare their
// relationships to tables and columns on these descriptions.
struct DSTableEntities {
    DSEntityDescription *data_root = nullptr;
    DSEntityDescription *table = nullptr;
    DSEntityDescription *data_table = nullptr;
    DSEntityDescription *table_input = nullptr;
    DSEntityDescription *column = nullptr;
    DSEntityDescription *column_input = nullptr;
};

// Declares DSDataRoot, DSTable, DSDataTable, DSTableInput, DSColumn and
// DSColumnInput in model and registers their classes. The format entities
// (ds_add_format_entities) must be declared in the same model.
DSTableEntities ds_add_table_entities(DSManagedObjectModel &model);
