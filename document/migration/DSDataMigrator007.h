#pragma once

#include "DSDataMigrator.h"

// Version 6 to 7: every filter set of a table with its filters, and every
// aggregation with its inputs, which may refer to any aggregation of the
// same table.
class DSDataMigrator007 : public DSDataMigrator {
public:
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    static DSMigrationMap createAggregationsAndInputsForSourceAggregations(const DSMigrationObjects &sources,
                                                                           const DSMigrationMap &columns,
                                                                           DSManagedObject *table,
                                                                           DSMigrationContext &context);
    static void createFilterSetsForSourceFilterSets(const DSMigrationObjects &sources, const DSMigrationMap &columns,
                                                    DSManagedObject *table, DSMigrationContext &context);
};
