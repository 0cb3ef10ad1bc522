/*
 * Performs the last step to the current model, again by handing `rebuildDocument` one callback for
 * a table's contents and one for links across tables. Columns, aggregations and table links go
 * through this class's own functions; filter sets, pivots and regression models go through older
 * migrators unchanged. The column and aggregation functions let an older migrator create the
 * objects and then adjust the results, so the maps they return are those of the older step.
 */
#include "DSDataMigrator009.h"

#include "DSDataMigrator004.h"
#include "DSDataMigrator005.h"
#include "DSDataMigrator006.h"
#include "DSDataMigrator007.h"

namespace {

// Version 9 put three finer units below the old ladder of time units.
constexpr int64_t kTimeUnitsAddedBelow = 3;
// The partition type of a time partition in version 9, also its default.
constexpr int64_t kTimePartitionType = 5;

} // namespace

bool DSDataMigrator009::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    // The order matters: the column map feeds each step after it, and the pivots need the
    // aggregation map too. The column map is returned for use by the steps that follow the
    // contents.
    auto contents = [](const DSManagedObject *sourceTable, DSManagedObject *table, DSMigrationContext &context) {
        // This class's own version is meant here; with the one from `DSDataMigrator006` time units
        // would keep their old numbers.
        DSMigrationMap columns = createColumnsForSourceColumns(toMany(sourceTable, "columns"), table, context);
        const DSMigrationMap aggregations =
            createAggregationsAndInputsForSourceAggregations(toMany(sourceTable, "aggregations"), columns, table, context);
        DSDataMigrator007::createFilterSetsForSourceFilterSets(toMany(sourceTable, "filter_sets"), columns, table,
                                                               context);
        DSDataMigrator005::createPivotsAndInputsForSourcePivots(toMany(sourceTable, "pivots"), columns, aggregations,
                                                                table, context);
        DSDataMigrator006::createRegressionModelsForSourceRegressionModels(toMany(sourceTable, "regression_models"),
                                                                           columns, table, context);
        createTableLinkForSourceTableLink(toOne(sourceTable, "data_link"), columns, table, context);
        return columns;
    };
    // Runs with a map of tables as well as columns, because a reference may lead to a column or
    // table outside the one being rebuilt.
    auto links = [](const DSManagedObject *sourceTable, DSManagedObject *table, const DSMigrationMap &tables,
                    const DSMigrationMap &columns, DSMigrationContext &context) {
        DSDataMigrator004::linkAcrossTables(sourceTable, table, tables, columns,
                                            DSDataMigrator006::createIndicatorConditionsForSourceColumns, context);
    };
    return rebuildDocument(source, mapping, manager, 9, contents, links, error);
}

DSMigrationMap DSDataMigrator009::createColumnsForSourceColumns(const DSMigrationObjects &sources,
                                                                DSManagedObject *table, DSMigrationContext &context)
{
    // Creates the columns with their partitions; the loop then changes only what is numbered
    // differently in version 9.
    DSMigrationMap map = DSDataMigrator006::createColumnsForSourceColumns(sources, table, context);
    for (DSManagedObject *source : sources) {
        DSManagedObject *column = mapped(map, source);
        if (!column)
            continue;
        // Only time columns declare this attribute, so asking the source's entity keeps the other
        // kinds out. The sum starts from the source's value, not the copy's, so the shift is
        // applied once: unit 0 becomes 3 and unit 2 becomes 5.
        if (source->entity()->attributeNamed("fixed_time_unit"))
            context.set(column, "fixed_time_unit",
                        DSValue::integer(value(source, "fixed_time_unit").toInt64(0) + kTimeUnitsAddedBelow));
        // A column has up to three partitions, one for each role, and each is checked on its own.
        // Partitions of other kinds keep the type they were given.
        for (const char *role : {"covariate_partition", "filter_partition", "pivot_partition"})
            if (DSManagedObject *partition = toOne(column, role); entityIs(partition, "DSTimePartition"))
                context.set(partition, "partition_type", DSValue::integer(kTimePartitionType));
    }
    return map;
}

DSMigrationMap DSDataMigrator009::createAggregationsAndInputsForSourceAggregations(const DSMigrationObjects &sources,
                                                                                   const DSMigrationMap &columns,
                                                                                   DSManagedObject *table,
                                                                                   DSMigrationContext &context)
{
    DSMigrationMap map =
        DSDataMigrator007::createAggregationsAndInputsForSourceAggregations(sources, columns, table, context);
    // A width of 80 becomes a list holding just 80. An aggregation with no width is skipped, so no
    // list with a null in it is written.
    for (DSManagedObject *source : sources)
        if (DSValue width = value(source, "display_width"); !width.isNull())
            context.set(mapped(map, source), "display_widths", DSValue::array(DSValue::Array{width}));
    return map;
}

void DSDataMigrator009::createTableLinkForSourceTableLink(const DSManagedObject *source, const DSMigrationMap &columns,
                                                          DSManagedObject *table, DSMigrationContext &context)
{
    if (!source)
        return;
    // No entity name is passed to `copy`, unlike in the step to version 8, where the link entities
    // were renamed.
    DSManagedObject *link = context.copy(source);
    context.link(link, "owner", table);
    for (DSManagedObject *sourceColumnLink : toMany(source, "column_links")) {
        DSManagedObject *columnLink = context.copy(sourceColumnLink);
        context.link(columnLink, "table_link", link);
        // The old column link refers to an old column, so its new counterpart is looked up before
        // linking.
        context.link(columnLink, "column", mapped(columns, toOne(sourceColumnLink, "column")));
    }
    // The query is optional and belongs to the new link, not to the table.
    if (DSManagedObject *query = toOne(source, "database_query"))
        context.link(context.copy(query), "owner", link);
}
