#pragma once

#include "DSDataMigrator.h"

// Version 7 to 8: a table's link to its source becomes an external table
// link with external column links (of fixed width where the source was),
// and the mean and count of a column treated as categories become their
// per-category forms.
class DSDataMigrator008 : public DSDataMigrator {
public:
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    static DSMigrationMap createAggregationsAndInputsForSourceAggregations(const DSMigrationObjects &sources,
                                                                           const DSMigrationMap &columns,
                                                                           DSManagedObject *table,
                                                                           DSMigrationContext &context);
    static void createTableLinkForSourceTableLink(const DSManagedObject *source, const DSMigrationMap &columns,
                                                  DSManagedObject *table, DSMigrationContext &context);
};
