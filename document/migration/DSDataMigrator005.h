/*
 * Declares the step as one override, which starts the migration, and a set of static builders that
 * it strings together. The builders exchange maps from source object to new copy: the column map
 * made first is an input to the others, and the aggregation map is needed for pivots. Being static
 * and public, they can also be called by later migrators, which do so where a part of the document
 * is treated the same way.
 */
#pragma once

#include "DSDataMigrator.h"

// Version 4 to 5: indicator and censoring conditions join one family of
// condition entities, explanatory variables become column variables,
// pivots may be sorted by an aggregation, partitions are copied, and
// instrumental variables are dropped.
class DSDataMigrator005 : public DSDataMigrator {
public:
    // The result must be checked, as the attribute demands; error is passed on to the shared
    // rebuild routine.
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    // The returned map is keyed by source column and must exist before any builder below is
    // called.
    static DSMigrationMap createColumnsForSourceColumns(const DSMigrationObjects &sources, DSManagedObject *table,
                                                        DSMigrationContext &context);
    static DSMigrationMap createFiltersForSourceFilters(const DSMigrationObjects &sources,
                                                        const DSMigrationMap &columns, DSManagedObject *table,
                                                        DSMigrationContext &context);
    // The aggregations argument serves only to resolve a pivot's sort aggregation.
    static DSMigrationMap createPivotsAndInputsForSourcePivots(const DSMigrationObjects &sources,
                                                               const DSMigrationMap &columns,
                                                               const DSMigrationMap &aggregations,
                                                               DSManagedObject *table, DSMigrationContext &context);
    static DSMigrationMap createRegressionModelsForSourceRegressionModels(const DSMigrationObjects &sources,
                                                                          const DSMigrationMap &columns,
                                                                          DSManagedObject *table,
                                                                          DSMigrationContext &context);
    // Expects the new model, since each copied outcome is linked to it.
    static DSMigrationMap createOutcomeVariablesForSourceOutcomeVariables(const DSMigrationObjects &sources,
                                                                          const DSMigrationMap &columns,
                                                                          DSManagedObject *model,
                                                                          DSMigrationContext &context);
    static DSMigrationMap createExplanatoryVariablesForSourceExplanatoryVariables(const DSMigrationObjects &sources,
                                                                                  const DSMigrationMap &columns,
                                                                                  DSManagedObject *model,
                                                                                  DSMigrationContext &context);
    // Has the signature that linkAcrossTables accepts as a callback, so a change to its parameters
    // affects that call too.
    static DSMigrationMap createIndicatorConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                                    const DSMigrationMap &columns,
                                                                    DSMigrationContext &context);

    // The version-5 condition entity of a version-4 condition; empty for an
    // entity that has none.
    static std::string conditionEntity(const DSManagedObject *condition);
};
