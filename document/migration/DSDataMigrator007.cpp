/*
 * Rebuilds a version 6 document as version 7. Most of a table is copied by the builders of the two
 * steps before it; only aggregations and filter sets are handled here. The column map comes first,
 * then the aggregation map, which the pivots need. Links across tables follow in a second lambda,
 * with the version 6 builder for indicator conditions.
 */
#include "DSDataMigrator007.h"

#include "DSDataMigrator004.h"
#include "DSDataMigrator005.h"
#include "DSDataMigrator006.h"

bool DSDataMigrator007::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    auto contents = [](const DSManagedObject *sourceTable, DSManagedObject *table, DSMigrationContext &context) {
        DSMigrationMap columns =
            DSDataMigrator006::createColumnsForSourceColumns(toMany(sourceTable, "columns"), table, context);
        const DSMigrationMap aggregations =
            createAggregationsAndInputsForSourceAggregations(toMany(sourceTable, "aggregations"), columns, table, context);
        createFilterSetsForSourceFilterSets(toMany(sourceTable, "filter_sets"), columns, table, context);
        DSDataMigrator005::createPivotsAndInputsForSourcePivots(toMany(sourceTable, "pivots"), columns, aggregations,
                                                                table, context);
        // The version 6 builder is used whole, so outcomes and variables, interactions among them,
        // are copied by that class's rules.
        DSDataMigrator006::createRegressionModelsForSourceRegressionModels(toMany(sourceTable, "regression_models"),
                                                                           columns, table, context);
        return columns;
    };
    auto links = [](const DSManagedObject *sourceTable, DSManagedObject *table, const DSMigrationMap &tables,
                    const DSMigrationMap &columns, DSMigrationContext &context) {
        DSDataMigrator004::linkAcrossTables(sourceTable, table, tables, columns,
                                            DSDataMigrator006::createIndicatorConditionsForSourceColumns, context);
    };
    return rebuildDocument(source, mapping, manager, 7, contents, links, error);
}

// Needs two passes because inputs link aggregations to one another. If the first aggregation has
// an input that refers to the second, the link can be made only after both have been copied.
DSMigrationMap DSDataMigrator007::createAggregationsAndInputsForSourceAggregations(const DSMigrationObjects &sources,
                                                                                   const DSMigrationMap &columns,
                                                                                   DSManagedObject *table,
                                                                                   DSMigrationContext &context)
{
    // All aggregations first, so that an input may refer to any of them.
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *aggregation = context.copy(source);
        context.link(aggregation, "table", table);
        // Other kinds of aggregation get no column link.
        if (entityIs(source, "DSColumnAggregation"))
            context.link(aggregation, "column", mapped(columns, toOne(source, "column")));
        context.link(aggregation, "number_formatter", context.copy(toOne(source, "number_formatter")));
        // Without a copy there is no entry, so the second pass cannot pick up a null from the map
        // as if it were an aggregation.
        if (aggregation)
            map[source] = aggregation;
    }
    for (DSManagedObject *source : sources) {
        DSManagedObject *aggregation = mapped(map, source);
        for (DSManagedObject *sourceInput : toMany(source, "inputs")) {
            DSManagedObject *input = context.copy(sourceInput);
            context.link(input, "owner", aggregation);
            // An input has two ends: owner is the aggregation it feeds, and this link names the
            // one it refers to.
            context.link(input, "aggregation", mapped(map, toOne(sourceInput, "aggregation")));
        }
    }
    return map;
}

// The sets already exist in the source, so they are copied one for one and none is inserted; a
// table without sets gets none here.
void DSDataMigrator007::createFilterSetsForSourceFilterSets(const DSMigrationObjects &sources,
                                                            const DSMigrationMap &columns, DSManagedObject *table,
                                                            DSMigrationContext &context)
{
    for (DSManagedObject *source : sources) {
        DSManagedObject *set = context.copy(source);
        context.link(set, "owner", table);
        for (DSManagedObject *sourceFilter : toMany(source, "filters")) {
            DSManagedObject *filter = context.copy(sourceFilter);
            context.link(filter, "column", mapped(columns, toOne(sourceFilter, "column")));
            // The owner is the new set, which must therefore be copied before its filters.
            context.link(filter, "owner", set);
        }
    }
}
