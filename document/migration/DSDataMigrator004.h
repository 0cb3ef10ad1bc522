/*
 * Declares the step from version 3 to 4 as static functions, most of which turn a list of source
 * objects into counterparts and return a map between the two. The maps chain the functions
 * together: the one of the columns feeds filters, pivots, aggregations and models, and those of
 * the outcomes and explanatory variables feed the predictions. A second group, run by
 * linkAcrossTables, needs the tables and columns to exist already. Being static, these functions
 * use no migrator state and can be called without an instance.
 */
#pragma once

#include "DSDataMigrator.h"

// Version 3 to 4, the first step built from per-entity operations that the
// later steps reuse: numeric columns get three partitions from their
// resolutions, filters are numbered from 0, tables count their pivot input
// columns, a model's residual graph type and active prediction move over,
// and outcomes keep their censoring conditions.
class DSDataMigrator004 : public DSDataMigrator {
public:
    // Hands the functions below to rebuildDocument as callbacks and returns its result.
    [[nodiscard]] bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                     DSMigrationManager &manager, DSError *error) override;

    // Has to run before the other functions, as the map it returns is the columns argument they
    // take.
    static DSMigrationMap createColumnsForSourceColumns(const DSMigrationObjects &sources, DSManagedObject *table,
                                                        DSMigrationContext &context);
    static DSMigrationMap createFiltersForSourceFilters(const DSMigrationObjects &sources,
                                                        const DSMigrationMap &columns, DSManagedObject *table,
                                                        DSMigrationContext &context);
    // Also sets the table's pivot_input_count.
    static DSMigrationMap createPivotsAndInputsForSourcePivots(const DSMigrationObjects &sources,
                                                               const DSMigrationMap &columns, DSManagedObject *table,
                                                               DSMigrationContext &context);
    // Also copies each aggregation's number formatter, which does not appear in the returned map.
    static DSMigrationMap createAggregationsForSourceAggregations(const DSMigrationObjects &sources,
                                                                  const DSMigrationMap &columns,
                                                                  DSManagedObject *table, DSMigrationContext &context);
    // Calls the four functions declared next for the parts of each model and merges their maps.
    // The models are made but not entered in the result.
    static DSMigrationMap createRegressionModelsForSourceRegressionModels(const DSMigrationObjects &sources,
                                                                          const DSMigrationMap &columns,
                                                                          DSManagedObject *table,
                                                                          DSMigrationContext &context);
    // The result mixes outcomes and their column relations, both keyed by source object.
    static DSMigrationMap createOutcomeVariablesForSourceOutcomeVariables(const DSMigrationObjects &sources,
                                                                          const DSMigrationMap &columns,
                                                                          DSManagedObject *model,
                                                                          DSMigrationContext &context);
    static DSMigrationMap createExplanatoryVariablesForSourceExplanatoryVariables(const DSMigrationObjects &sources,
                                                                                  const DSMigrationMap &columns,
                                                                                  DSManagedObject *model,
                                                                                  DSMigrationContext &context);
    static DSMigrationMap createInstrumentalVariablesForSourceInstrumentalVariables(
        const DSMigrationObjects &sources, const DSMigrationMap &columns, DSManagedObject *model,
        DSMigrationContext &context);
    // The two maps are those of the same model, so they must be built before this is called.
    static DSMigrationMap createPredictionsAndAssumptionsForSourcePredictions(const DSMigrationObjects &sources,
                                                                              const DSMigrationMap &outcomes,
                                                                              const DSMigrationMap &variables,
                                                                              DSManagedObject *model,
                                                                              DSMigrationContext &context);
    // The tables map must hold every table that an input refers to, not just the owner.
    static DSMigrationMap createTableInputsForSourceTableInputs(const DSMigrationObjects &sources,
                                                                const DSMigrationMap &tables, DSManagedObject *table,
                                                                DSMigrationContext &context);
    // For this function and the two after it, the sources are columns; the objects to copy are
    // found through them.
    static DSMigrationMap createJoinConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                               const DSMigrationMap &columns,
                                                               DSMigrationContext &context);
    // Has to stay static to be passed as the plain function pointer that IndicatorConditions is.
    static DSMigrationMap createIndicatorConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                                    const DSMigrationMap &columns,
                                                                    DSMigrationContext &context);
    static DSMigrationMap createColumnInputsForSourceColumns(const DSMigrationObjects &sources,
                                                             const DSMigrationMap &columns,
                                                             DSMigrationContext &context);

    // The second pass of steps 4 to 9: table inputs, join conditions, the
    // indicator conditions of the step's choice, column inputs.
    using IndicatorConditions = DSMigrationMap (*)(const DSMigrationObjects &, const DSMigrationMap &,
                                                   DSMigrationContext &);
    // Call it once the maps are filled for every table that can be linked to. The function pointer
    // is called without a null check, so it must point to a function.
    static void linkAcrossTables(const DSManagedObject *source, DSManagedObject *table, const DSMigrationMap &tables,
                                 const DSMigrationMap &columns, IndicatorConditions indicatorConditions,
                                 DSMigrationContext &context);
};

// Merges the entries of `from` into `into`.
void ds_merge_migration_map(DSMigrationMap &into, const DSMigrationMap &from);
