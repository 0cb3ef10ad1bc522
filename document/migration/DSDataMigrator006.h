/*
 * Declares the step as one override and the static builders it calls. The column builder comes
 * first and its map feeds the rest; outcome and variable builders are called from within the model
 * builder, once per model. The indicator builder is used differently, as a callback while tables
 * are being linked. Several of these builders also serve the next migrator, so a change to them
 * alters that step as well.
 */
#pragma once

#include "DSDataMigrator.h"

// Version 5 to 6: a table's filters go into one filter set holding its
// filter count; right-censoring conditions of columns and outcomes and
// interaction variables are carried; indicator conditions keep their
// numbers.
class DSDataMigrator006 : public DSDataMigrator {
public:
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    // Includes the right-censoring conditions of the columns, which need the complete column map.
    static DSMigrationMap createColumnsForSourceColumns(const DSMigrationObjects &sources, DSManagedObject *table,
                                                        DSMigrationContext &context);
    // Takes the count separately from the sources and returns nothing, since no later builder
    // refers to filters.
    static void createFiltersForSourceFilters(const DSMigrationObjects &sources, int64_t count,
                                              const DSMigrationMap &columns, DSManagedObject *table,
                                              DSMigrationContext &context);
    static DSMigrationMap createRegressionModelsForSourceRegressionModels(const DSMigrationObjects &sources,
                                                                          const DSMigrationMap &columns,
                                                                          DSManagedObject *table,
                                                                          DSMigrationContext &context);
    static DSMigrationMap createOutcomeVariablesForSourceOutcomeVariables(const DSMigrationObjects &sources,
                                                                          const DSMigrationMap &columns,
                                                                          DSManagedObject *model,
                                                                          DSMigrationContext &context);
    // The returned map holds column variables and interactions together, ready for the
    // predictions.
    static DSMigrationMap createExplanatoryVariablesForSourceExplanatoryVariables(const DSMigrationObjects &sources,
                                                                                  const DSMigrationMap &columns,
                                                                                  DSManagedObject *model,
                                                                                  DSMigrationContext &context);
    // Expects source columns, not conditions, and picks out the indicator columns itself.
    static DSMigrationMap createIndicatorConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                                    const DSMigrationMap &columns,
                                                                    DSMigrationContext &context);
};
