/*
 * Rebuilds a version 5 document as version 6, again with one lambda for the contents of a table
 * and one for links that reach across tables. Columns are copied first and their map is passed to
 * the builders that follow. Pivots and the basic column copy are taken over from the version 5
 * step, aggregations from the version 4 step. Filters, models, their variables and indicator
 * conditions have builders of their own here.
 */
#include "DSDataMigrator006.h"

#include "DSDataMigrator004.h"
#include "DSDataMigrator005.h"

namespace {

// Null copies are left out, so entries made through this helper point to real objects.
void enter(DSMigrationMap &map, const DSManagedObject *source, DSManagedObject *made)
{
    if (made)
        map[source] = made;
}

} // namespace

bool DSDataMigrator006::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    auto contents = [](const DSManagedObject *sourceTable, DSManagedObject *table, DSMigrationContext &context) {
        DSMigrationMap columns = createColumnsForSourceColumns(toMany(sourceTable, "columns"), table, context);
        const DSMigrationMap aggregations = DSDataMigrator004::createAggregationsForSourceAggregations(
            toMany(sourceTable, "aggregations"), columns, table, context);
        // The count is read from the source table, with 0 as the fallback, because it moves from
        // the table to the filter set.
        createFiltersForSourceFilters(toMany(sourceTable, "filters"), value(sourceTable, "filter_count").toInt64(0),
                                      columns, table, context);
        DSDataMigrator005::createPivotsAndInputsForSourcePivots(toMany(sourceTable, "pivots"), columns, aggregations,
                                                                table, context);
        createRegressionModelsForSourceRegressionModels(toMany(sourceTable, "regression_models"), columns, table,
                                                        context);
        return columns;
    };
    auto links = [](const DSManagedObject *sourceTable, DSManagedObject *table, const DSMigrationMap &tables,
                    const DSMigrationMap &columns, DSMigrationContext &context) {
        // The unqualified callback name means this class's own builder, which copies conditions
        // without renaming or renumbering them.
        DSDataMigrator004::linkAcrossTables(sourceTable, table, tables, columns,
                                            createIndicatorConditionsForSourceColumns, context);
    };
    return rebuildDocument(source, mapping, manager, 6, contents, links, error);
}

DSMigrationMap DSDataMigrator006::createColumnsForSourceColumns(const DSMigrationObjects &sources,
                                                                DSManagedObject *table, DSMigrationContext &context)
{
    // All columns are copied before any condition is. A condition on the first column may name the
    // third as its left-hand column, and that one must already be in the map.
    DSMigrationMap map = DSDataMigrator005::createColumnsForSourceColumns(sources, table, context);
    for (DSManagedObject *source : sources) {
        DSManagedObject *column = mapped(map, source);
        for (DSManagedObject *sourceCondition : toMany(source, "right_censoring_conditions")) {
            DSManagedObject *condition = context.copy(sourceCondition);
            context.link(condition, "lhs_column", mapped(map, toOne(sourceCondition, "lhs_column")));
            // The condition has two links to columns: this one to the column that owns it, and
            // lhs_column to the column it tests. They may differ.
            context.link(condition, "owner_column_right_censoring", column);
        }
    }
    return map;
}

// Places a filter set between the table and its filters. Nothing is returned, as the callers here
// need no lookup of filters.
void DSDataMigrator006::createFiltersForSourceFilters(const DSMigrationObjects &sources, int64_t count,
                                                      const DSMigrationMap &columns, DSManagedObject *table,
                                                      DSMigrationContext &context)
{
    // Every table gets its one set, also without filters.
    DSManagedObject *set = context.insert("DSTableFilterSet", table);
    // The count comes from the caller and is not derived from the number of sources, so the two
    // may differ.
    context.set(set, "filter_count", DSValue::integer(count));
    context.link(set, "owner", table);
    for (DSManagedObject *source : sources) {
        DSManagedObject *filter = context.copy(source);
        context.link(filter, "column", mapped(columns, toOne(source, "column")));
        // Filters now hang on the set; only the set is linked to the table.
        context.link(filter, "owner", set);
    }
}

// Follows the same order as the version 5 builder but cannot be replaced by a call to it: static
// calls bind to their own class, so that one would use the version 5 builders for outcomes and
// variables.
DSMigrationMap DSDataMigrator006::createRegressionModelsForSourceRegressionModels(const DSMigrationObjects &sources,
                                                                                  const DSMigrationMap &columns,
                                                                                  DSManagedObject *table,
                                                                                  DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *model = context.copy(source, "DSRegressionModel");
        context.link(model, "table", table);
        const DSMigrationMap outcomes =
            createOutcomeVariablesForSourceOutcomeVariables(toMany(source, "outcome_variables"), columns, model, context);
        const DSMigrationMap variables = createExplanatoryVariablesForSourceExplanatoryVariables(
            toMany(source, "explanatory_variables"), columns, model, context);
        // Needs the outcomes and variables maps, the latter including interactions, so it comes
        // after both.
        const DSMigrationMap predictions = DSDataMigrator004::createPredictionsAndAssumptionsForSourcePredictions(
            toMany(source, "predictions"), outcomes, variables, model, context);
        for (const char *key : {"plot_against_column", "panel_column"})
            context.link(model, key, mapped(columns, toOne(source, key)));
        context.link(model, "active_prediction", mapped(predictions, toOne(source, "active_prediction")));
        // Merges the parts of every model into one result; the models are not entered themselves.
        for (const DSMigrationMap *part : {&outcomes, &variables, &predictions})
            ds_merge_migration_map(map, *part);
    }
    return map;
}

// Copies outcomes with their relations and right-censoring conditions. The conditions are already
// of the common family, so they keep their entity and no name has to be chosen.
DSMigrationMap DSDataMigrator006::createOutcomeVariablesForSourceOutcomeVariables(const DSMigrationObjects &sources,
                                                                                  const DSMigrationMap &columns,
                                                                                  DSManagedObject *model,
                                                                                  DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *outcome = context.copy(source, "DSOutcomeVariable");
        for (DSManagedObject *sourceRelation : toMany(source, "column_relations")) {
            DSManagedObject *relation = context.copy(sourceRelation);
            context.link(relation, "owner", outcome);
            context.link(relation, "column", mapped(columns, toOne(sourceRelation, "column")));
            enter(map, sourceRelation, relation);
        }
        for (DSManagedObject *sourceCondition : toMany(source, "right_censoring_conditions")) {
            DSManagedObject *condition = context.copy(sourceCondition);
            context.link(condition, "owner_outcome_right_censoring", outcome);
            context.link(condition, "lhs_column", mapped(columns, toOne(sourceCondition, "lhs_column")));
        }
        context.link(outcome, "column", mapped(columns, toOne(source, "column")));
        context.link(outcome, "model", model);
        enter(map, source, outcome);
    }
    return map;
}

// Works in two passes over the same sources. Given an interaction listed before the two column
// variables it multiplies, the first pass skips it and copies the variables, and the second finds
// both in the map. Variables of neither entity are not copied.
DSMigrationMap DSDataMigrator006::createExplanatoryVariablesForSourceExplanatoryVariables(
    const DSMigrationObjects &sources, const DSMigrationMap &columns, DSManagedObject *model,
    DSMigrationContext &context)
{
    // Column variables first, so that an interaction finds the new copies
    // of the variables it multiplies.
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        if (!entityIs(source, "DSExplanatoryColumnVariable"))
            continue;
        DSManagedObject *variable = context.copy(source);
        context.link(variable, "column", mapped(columns, toOne(source, "column")));
        context.link(variable, "model", model);
        enter(map, source, variable);
    }
    // Interactions are collected apart from the column variables, so during the second pass the
    // lookup of inputs sees column variables only.
    DSMigrationMap interactions;
    for (DSManagedObject *source : sources) {
        if (!entityIs(source, "DSExplanatoryInteractionVariable"))
            continue;
        DSManagedObject *variable = context.copy(source);
        // One link call is made for each input, in the order in which the source yields them.
        for (DSManagedObject *input : toMany(source, "inputs"))
            context.link(variable, "inputs", mapped(map, input));
        context.link(variable, "model", model);
        enter(interactions, source, variable);
    }
    // Merged only after the loop, so that predictions can later look up both kinds of variable in
    // one map.
    ds_merge_migration_map(map, interactions);
    return map;
}

DSMigrationMap DSDataMigrator006::createIndicatorConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                                            const DSMigrationMap &columns,
                                                                            DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *sourceColumn : sources) {
        // Only indicator columns are asked for conditions.
        if (!entityIs(sourceColumn, "DSIndicatorLocalColumn"))
            continue;
        DSManagedObject *column = mapped(columns, sourceColumn);
        for (DSManagedObject *source : toMany(sourceColumn, "conditions")) {
            // The copy keeps its entity and no new index is set, unlike in the version 5 step,
            // where conditions were renamed and numbered.
            DSManagedObject *condition = context.copy(source);
            context.link(condition, "owner_indicator", column);
            context.link(condition, "lhs_column", mapped(columns, toOne(source, "lhs_column")));
            enter(map, source, condition);
        }
    }
    return map;
}
