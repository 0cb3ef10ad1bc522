#pragma once

#include "store/DSManagedObject.h"

class DSTable;

// Links a table built from other tables (owner, a stacked table) to one of
// its input tables.
class DSTableInput : public DSManagedObject {
public:
    DSTable *owner() const;
    void setOwner(DSTable *table);
    DSTable *table() const;
    void setTable(DSTable *table);
};
