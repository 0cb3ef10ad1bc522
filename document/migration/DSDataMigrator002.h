#pragma once

#include "DSDataMigrator.h"

// Version 1 to 2: long tables become stacked tables with table inputs and
// two generated columns; an aggregate table becomes a pivot and
// aggregations of its input table; filter slots become filters; direct
// inputs of derived columns become column inputs; every column gets fresh
// formatters and every table a pivot and an aggregation.
class DSDataMigrator002 : public DSDataMigrator {
public:
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    void transferAttributesOfObject(const DSManagedObject *source, DSManagedObject *destination,
                                    DSMigrationContext &context) const;
    // Copies the table's attributes and makes a filter of each filter slot
    // in use, numbered by its slot (1 to 3).
    void setupNewTable(DSManagedObject *table, const DSManagedObject *oldTable, const DSMigrationMap &objects,
                       DSMigrationContext &context) const;

private:
    void firstPassOfTable(const DSManagedObject *source, DSManagedObject *table, DSMigrationMap &objects,
                          DSMigrationContext &context) const;
    void createRegressionModels(const DSManagedObject *source, DSManagedObject *table, DSMigrationMap &objects,
                                DSMigrationContext &context) const;
    void secondPassOfTable(const DSManagedObject *source, DSManagedObject *table, const DSMigrationMap &objects,
                           DSMigrationContext &context) const;
    void linkColumn(const DSManagedObject *source, DSManagedObject *column, const DSMigrationMap &objects,
                    DSMigrationContext &context) const;
    void makeAggregateTablePivot(const DSManagedObject *source, const DSMigrationMap &objects,
                                 DSMigrationContext &context) const;
    void makeTableDefaults(DSManagedObject *table, DSMigrationContext &context) const;
};
