#pragma once

#include "DSDataMigrator.h"

// Version 8 to 9, the current model: time columns' fixed units are
// renumbered, time partitions get their partition type, an aggregation's
// display width becomes a list of widths, and links keep their entities.
class DSDataMigrator009 : public DSDataMigrator {
public:
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    static DSMigrationMap createColumnsForSourceColumns(const DSMigrationObjects &sources, DSManagedObject *table,
                                                        DSMigrationContext &context);
    static DSMigrationMap createAggregationsAndInputsForSourceAggregations(const DSMigrationObjects &sources,
                                                                           const DSMigrationMap &columns,
                                                                           DSManagedObject *table,
                                                                           DSMigrationContext &context);
    static void createTableLinkForSourceTableLink(const DSManagedObject *source, const DSMigrationMap &columns,
                                                  DSManagedObject *table, DSMigrationContext &context);
};
