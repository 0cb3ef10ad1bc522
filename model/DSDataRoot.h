#pragma once

#include <cstdint>
#include <vector>

#include "DSError.h"
#include "store/DSManagedObject.h"

class DSManagedObjectContext;
class DSTable;

// The root of a document: owns its tables, numbered by their "index", and
// knows the active one (a reference that is never stored and starts null on
// every load).
class DSDataRoot : public DSManagedObject {
public:
    // The first root of the context; null when there is none (error left
    // alone) or when the fetch fails (error filled).
    static DSDataRoot *fetchDataRootFromContext(const DSManagedObjectContext *context, DSError *error);

    const DSObjectSet &tables() const { return objectsForKey("tables"); }
    DSTable *tableAtIndex(int64_t index) const;
    std::vector<DSTable *> sortedTables() const;
    void insertTable(DSTable *table, int64_t index);
    void moveTableAtIndex(int64_t from, int64_t to);
    DSTable *removeTableFromIndex(int64_t index);

    DSTable *active_table() const { return active_table_; }
    void setActive_table(DSTable *table) { active_table_ = table; }

    // Itself, then the dependencies of each table.
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    void removeFaultedObjects() override;
    void didTurnIntoFault() override;

private:
    DSTable *active_table_ = nullptr;
};
