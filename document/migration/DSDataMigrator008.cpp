/*
 * Moves a document one model version forward by rebuilding each table inside `rebuildDocument`,
 * which is handed two callbacks. The first makes a table's contents and returns a map from old
 * columns to new ones; the second takes that map and a map of tables to join up what crosses
 * tables. Steps that did not change since earlier versions are borrowed from the older migrators.
 * Only aggregations and table links get treatment of their own here.
 */
#include "DSDataMigrator008.h"

#include "DSDataMigrator004.h"
#include "DSDataMigrator005.h"
#include "DSDataMigrator006.h"
#include "DSDataMigrator007.h"

namespace {

// Aggregation functions (tags) of a column: the mean and the count of
// values, and their forms for a column treated as categories.
constexpr int64_t kMeanTag = 0;
constexpr int64_t kCountOfValuesTag = 21;
constexpr int64_t kCountPerCategoryTag = 40;
constexpr int64_t kProportionPerCategoryTag = 41;

} // namespace

bool DSDataMigrator008::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    // Columns come first because each later step looks its columns up in this map. Aggregations
    // must precede pivots, which also need the aggregation map.
    auto contents = [](const DSManagedObject *sourceTable, DSManagedObject *table, DSMigrationContext &context) {
        DSMigrationMap columns =
            DSDataMigrator006::createColumnsForSourceColumns(toMany(sourceTable, "columns"), table, context);
        // The unqualified name picks this class's version, which wraps the one in
        // `DSDataMigrator007`; calling that one directly would leave the old tags in place.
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
    auto links = [](const DSManagedObject *sourceTable, DSManagedObject *table, const DSMigrationMap &tables,
                    const DSMigrationMap &columns, DSMigrationContext &context) {
        DSDataMigrator004::linkAcrossTables(sourceTable, table, tables, columns,
                                            DSDataMigrator006::createIndicatorConditionsForSourceColumns, context);
    };
    return rebuildDocument(source, mapping, manager, 8, contents, links, error);
}

DSMigrationMap DSDataMigrator008::createAggregationsAndInputsForSourceAggregations(const DSMigrationObjects &sources,
                                                                                   const DSMigrationMap &columns,
                                                                                   DSManagedObject *table,
                                                                                   DSMigrationContext &context)
{
    // The older step creates the aggregations and links them to their columns, so the pass below
    // only has to correct tags on finished objects.
    DSMigrationMap map =
        DSDataMigrator007::createAggregationsAndInputsForSourceAggregations(sources, columns, table, context);
    for (DSManagedObject *source : sources) {
        DSManagedObject *aggregation = mapped(map, source);
        const DSManagedObject *column = toOne(aggregation, "column");
        // The kind is tested on the source object, but the category flag is read from the new
        // column, so this relies on the column link having been set already.
        if (!aggregation || !entityIs(source, "DSColumnAggregation") || !column ||
            !value(column, "treat_as_categories").toBool())
            continue;
        // Tag 0 becomes 41 and tag 21 becomes 40; another tag, say 20, stays as copied.
        const int64_t tag = aggregation->int64ForKey("tag");
        if (tag == kMeanTag)
            context.set(aggregation, "tag", DSValue::integer(kProportionPerCategoryTag));
        else if (tag == kCountOfValuesTag)
            context.set(aggregation, "tag", DSValue::integer(kCountPerCategoryTag));
    }
    return map;
}

void DSDataMigrator008::createTableLinkForSourceTableLink(const DSManagedObject *source, const DSMigrationMap &columns,
                                                          DSManagedObject *table, DSMigrationContext &context)
{
    // A table without a link to a source simply gets none.
    if (!source)
        return;
    DSManagedObject *link = context.copy(source, "DSExternalTableLink");
    context.link(link, "owner", table);
    for (DSManagedObject *sourceColumnLink : toMany(source, "column_links")) {
        // The entity is renamed during the copy, and the fixed-width kind has to be told apart
        // here, since the other branch would turn it into a plain column link.
        DSManagedObject *columnLink = context.copy(
            sourceColumnLink, entityIs(sourceColumnLink, "DSColumnFixedWidthDataLink") ? "DSExternalFixedWidthColumnLink"
                                                                                        : "DSExternalColumnLink");
        context.link(columnLink, "table_link", link);
        // Goes through the map so that the link points at the rebuilt column and not at the one in
        // the old document.
        context.link(columnLink, "column", mapped(columns, toOne(sourceColumnLink, "column")));
    }
    if (DSManagedObject *query = toOne(source, "database_query"))
        context.link(context.copy(query), "owner", link);
}
