/*
 * Rebuilds a version 4 document as version 5 by copying its objects table by table and relinking
 * the copies. The override hands two lambdas to rebuildDocument: one fills a single table, the
 * other makes the links that need the columns of other tables. Each builder takes source objects
 * plus maps from old object to new copy, and most return such a map for the next builder. Columns
 * therefore come first, since nearly everything else refers to them. No state is kept between
 * calls; all of it travels in the maps and the context.
 */
#include "DSDataMigrator005.h"

#include "DSDataMigrator004.h"

namespace {

// Records a copy under its source object. A null copy leaves no entry, so a key added here has a
// real object behind it.
void enter(DSMigrationMap &map, const DSManagedObject *source, DSManagedObject *made)
{
    if (made)
        map[source] = made;
}

} // namespace

// Supplies the version 5 steps and leaves the walk over the document to rebuildDocument, whose
// result is returned unchanged. Both lambdas capture nothing; what they need arrives as arguments.
bool DSDataMigrator005::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    auto contents = [](const DSManagedObject *sourceTable, DSManagedObject *table, DSMigrationContext &context) {
        // The order of these calls matters: each later builder looks up new columns in this map,
        // and a column missing from it could not be linked.
        DSMigrationMap columns = createColumnsForSourceColumns(toMany(sourceTable, "columns"), table, context);
        // Kept in a map because the pivots below resolve their sort aggregation through it.
        const DSMigrationMap aggregations = DSDataMigrator004::createAggregationsForSourceAggregations(
            toMany(sourceTable, "aggregations"), columns, table, context);
        createFiltersForSourceFilters(toMany(sourceTable, "filters"), columns, table, context);
        createPivotsAndInputsForSourcePivots(toMany(sourceTable, "pivots"), columns, aggregations, table, context);
        createRegressionModelsForSourceRegressionModels(toMany(sourceTable, "regression_models"), columns, table,
                                                        context);
        // The column map goes back to the caller, as links between tables also need to turn old
        // columns into new ones.
        return columns;
    };
    auto links = [](const DSManagedObject *sourceTable, DSManagedObject *table, const DSMigrationMap &tables,
                    const DSMigrationMap &columns, DSMigrationContext &context) {
        // Indicator conditions are built by the callback passed here and not in the contents step,
        // because their left-hand columns are looked up in the column map given to this second
        // step.
        DSDataMigrator004::linkAcrossTables(sourceTable, table, tables, columns,
                                            createIndicatorConditionsForSourceColumns, context);
    };
    return rebuildDocument(source, mapping, manager, 5, contents, links, error);
}

// Copies each column with its formatters and partitions, and returns the old-to-new column map on
// which the other builders depend.
DSMigrationMap DSDataMigrator005::createColumnsForSourceColumns(const DSMigrationObjects &sources,
                                                                DSManagedObject *table, DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *column = context.copy(source);
        copyFormatters(source, column, context);
        // The three partition roles are optional; a role without a partition in the source is
        // skipped. A present one is copied and tied to its column from both sides, under "column"
        // on the partition and under the role name on the column.
        for (const char *role : {"covariate_partition", "filter_partition", "pivot_partition"})
            if (DSManagedObject *sourcePartition = toOne(source, role)) {
                DSManagedObject *partition = context.copy(sourcePartition);
                context.link(partition, "column", column);
                context.link(column, role, partition);
            }
        context.link(column, "table", table);
        enter(map, source, column);
    }
    return map;
}

// Copies filters straight under the table. The column is found by taking the source filter's old
// column and looking up its new copy, so the column map must be complete before this runs.
DSMigrationMap DSDataMigrator005::createFiltersForSourceFilters(const DSMigrationObjects &sources,
                                                                const DSMigrationMap &columns,
                                                                DSManagedObject *table, DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *filter = context.copy(source);
        context.link(filter, "column", mapped(columns, toOne(source, "column")));
        context.link(filter, "owner", table);
        enter(map, source, filter);
    }
    return map;
}

// Copies pivots together with their inputs. Both kinds of object share the returned map, each
// keyed by its own source.
DSMigrationMap DSDataMigrator005::createPivotsAndInputsForSourcePivots(const DSMigrationObjects &sources,
                                                                       const DSMigrationMap &columns,
                                                                       const DSMigrationMap &aggregations,
                                                                       DSManagedObject *table,
                                                                       DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *pivot = context.copy(source);
        // The aggregation map must already be filled here, which is why aggregations are built
        // before pivots.
        context.link(pivot, "sort_by_aggregation", mapped(aggregations, toOne(source, "sort_by_aggregation")));
        for (DSManagedObject *sourceInput : toMany(source, "inputs")) {
            DSManagedObject *input = context.copy(sourceInput);
            context.link(input, "column", mapped(columns, toOne(sourceInput, "column")));
            // An input belongs to its pivot, whereas the pivot belongs to the table.
            context.link(input, "owner", pivot);
            enter(map, sourceInput, input);
        }
        context.link(pivot, "owner", table);
        enter(map, source, pivot);
    }
    return map;
}

// Builds each model from its parts upwards: outcomes and variables, then the predictions that
// refer to them, then the model's own links to columns and the active prediction.
DSMigrationMap DSDataMigrator005::createRegressionModelsForSourceRegressionModels(const DSMigrationObjects &sources,
                                                                                  const DSMigrationMap &columns,
                                                                                  DSManagedObject *table,
                                                                                  DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        // The target entity is named explicitly, so the copy is a DSRegressionModel whatever the
        // source entity is called.
        DSManagedObject *model = context.copy(source, "DSRegressionModel");
        context.link(model, "table", table);
        const DSMigrationMap outcomes =
            createOutcomeVariablesForSourceOutcomeVariables(toMany(source, "outcome_variables"), columns, model, context);
        const DSMigrationMap variables = createExplanatoryVariablesForSourceExplanatoryVariables(
            toMany(source, "explanatory_variables"), columns, model, context);
        // Predictions receive both maps made just above, so neither of those calls may be moved
        // below this one.
        const DSMigrationMap predictions = DSDataMigrator004::createPredictionsAndAssumptionsForSourcePredictions(
            toMany(source, "predictions"), outcomes, variables, model, context);
        // Both keys have the same name in source and copy, so one string serves for reading the
        // old link and setting the new one.
        for (const char *key : {"plot_against_column", "panel_column"})
            context.link(model, key, mapped(columns, toOne(source, key)));
        // This link can only be resolved once the predictions of this model have been copied.
        context.link(model, "active_prediction", mapped(predictions, toOne(source, "active_prediction")));
        // The returned map gathers the parts of all models; the models themselves are not entered
        // in it.
        for (const DSMigrationMap *part : {&outcomes, &variables, &predictions})
            ds_merge_migration_map(map, *part);
    }
    return map;
}

// Chooses by entity name. Only the indicator value condition needs a look at its left-hand column;
// the other names go through a fixed table.
std::string DSDataMigrator005::conditionEntity(const DSManagedObject *condition)
{
    const std::string &name = condition->entity()->name();
    if (name == "DSIndicatorColumnConditionValue") {
        // A value compared with an indicator column is a bit.
        const DSManagedObject *lhs = toOne(condition, "lhs_column");
        // The test is on the name's prefix: a left-hand column of entity DSIndicatorLocalColumn
        // gives DSColumnConditionBit, while another kind of column, or none, gives
        // DSColumnConditionValue.
        return lhs && lhs->entity()->name().starts_with("DSIndicator") ? "DSColumnConditionBit"
                                                                        : "DSColumnConditionValue";
    }
    // Censoring conditions have a bit entity of their own in the source, so their value form maps
    // directly, without the column test above.
    static const std::pair<const char *, const char *> renamed[] = {
        {"DSIndicatorColumnConditionString", "DSColumnConditionString"},
        {"DSIndicatorColumnConditionInterval", "DSColumnConditionInterval"},
        {"DSOutcomeCensoringConditionValue", "DSColumnConditionValue"},
        {"DSOutcomeCensoringConditionString", "DSColumnConditionString"},
        {"DSOutcomeCensoringConditionInterval", "DSColumnConditionInterval"},
        {"DSOutcomeCensoringConditionBit", "DSColumnConditionBit"},
    };
    for (const auto &[from, to] : renamed)
        if (name == from)
            return to;
    // The callers take an empty name as a sign to skip the condition, so it must not be replaced
    // by a default entity.
    return {};
}

// Copies the outcomes of one model with their column relations and censoring conditions. Outcomes
// and relations enter the returned map; conditions do not, since they are linked on the spot.
DSMigrationMap DSDataMigrator005::createOutcomeVariablesForSourceOutcomeVariables(const DSMigrationObjects &sources,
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
        for (DSManagedObject *sourceCondition : toMany(source, "censoring_conditions")) {
            // The prefix test keeps other condition entities out before a name is chosen, so an
            // indicator condition is not taken for a censoring one.
            if (!sourceCondition->entity()->name().starts_with("DSOutcomeCensoringCondition"))
                continue;
            const std::string entity = conditionEntity(sourceCondition);
            // A name may carry the prefix and still not be among the four known forms; such a
            // condition is left out.
            if (entity.empty())
                continue;
            DSManagedObject *condition = context.copy(sourceCondition, entity);
            context.link(condition, "owner_outcome_right_censoring", outcome);
            context.link(condition, "lhs_column", mapped(columns, toOne(sourceCondition, "lhs_column")));
        }
        context.link(outcome, "column", mapped(columns, toOne(source, "column")));
        context.link(outcome, "model", model);
        enter(map, source, outcome);
    }
    return map;
}

DSMigrationMap DSDataMigrator005::createExplanatoryVariablesForSourceExplanatoryVariables(
    const DSMigrationObjects &sources, const DSMigrationMap &columns, DSManagedObject *model,
    DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        // Every source variable becomes a column variable here, whatever its old entity was.
        DSManagedObject *variable = context.copy(source, "DSExplanatoryColumnVariable");
        context.link(variable, "column", mapped(columns, toOne(source, "column")));
        context.link(variable, "model", model);
        enter(map, source, variable);
    }
    return map;
}

// Runs as the callback of linkAcrossTables. Columns other than indicator columns are passed over,
// and each condition ends up linked to the new indicator column and to the new column it tests.
DSMigrationMap DSDataMigrator005::createIndicatorConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                                            const DSMigrationMap &columns,
                                                                            DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *sourceColumn : sources) {
        if (!entityIs(sourceColumn, "DSIndicatorLocalColumn"))
            continue;
        DSManagedObject *column = mapped(columns, sourceColumn);
        // Numbered in visiting order; a dropped condition takes no number.
        int64_t counter = 0;
        for (DSManagedObject *source : toMany(sourceColumn, "conditions")) {
            if (!source->entity()->name().starts_with("DSIndicatorColumnCondition"))
                continue;
            const std::string entity = conditionEntity(source);
            if (entity.empty())
                continue;
            DSManagedObject *condition = context.copy(source, entity);
            // The number on the right-hand side turns into a truth value: 0 gives false, while 1
            // or 2.5 gives true. Only the bit entity receives this attribute.
            if (entity == "DSColumnConditionBit")
                context.set(condition, "rhs_bit", DSValue::boolean(value(source, "rhs_value").toDouble() != 0));
            // The counter moves only when a condition is kept. With three conditions of which the
            // second is dropped, the others get 0 and 1, without a gap. It starts again at 0 for
            // the next column.
            context.set(condition, "index", DSValue::integer(counter++));
            context.link(condition, "owner_indicator", column);
            context.link(condition, "lhs_column", mapped(columns, toOne(source, "lhs_column")));
            enter(map, source, condition);
        }
    }
    return map;
}
