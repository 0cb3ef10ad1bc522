/*
 * Builds a version 4 document from functions that take source objects, make their counterparts
 * through the context and return a map from source to new object. The base class's rebuildDocument
 * is given two callbacks: one makes a table's contents, starting with the columns, and the other
 * makes the objects that may link across tables. Most links are resolved by looking the source
 * target up in one of these maps, so a function has to run after those whose maps it is given.
 */
#include "DSDataMigrator004.h"

// A key already present in the target keeps its entry, since a range insert does not overwrite.
void ds_merge_migration_map(DSMigrationMap &into, const DSMigrationMap &from)
{
    into.insert(from.begin(), from.end());
}

namespace {

// Assignment replaces an earlier entry for the same source, unlike the merge above. A null
// counterpart is left out, so the maps built with this hold no null values.
void enter(DSMigrationMap &map, const DSManagedObject *source, DSManagedObject *made)
{
    if (made)
        map[source] = made;
}

} // namespace

bool DSDataMigrator004::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    // Columns go first because each later call resolves its column links from their map. Only that
    // map is returned; those of the filters, pivots, aggregations and models are dropped, so the
    // links callback cannot look such objects up.
    auto contents = [](const DSManagedObject *sourceTable, DSManagedObject *table, DSMigrationContext &context) {
        DSMigrationMap columns = createColumnsForSourceColumns(toMany(sourceTable, "columns"), table, context);
        createFiltersForSourceFilters(toMany(sourceTable, "filters"), columns, table, context);
        createPivotsAndInputsForSourcePivots(toMany(sourceTable, "pivots"), columns, table, context);
        createAggregationsForSourceAggregations(toMany(sourceTable, "aggregations"), columns, table, context);
        createRegressionModelsForSourceRegressionModels(toMany(sourceTable, "regression_models"), columns, table,
                                                        context);
        return columns;
    };
    // Unlike the contents callback, this one receives the tables map, which table inputs need to
    // find the table they refer to.
    auto links = [](const DSManagedObject *sourceTable, DSManagedObject *table, const DSMigrationMap &tables,
                    const DSMigrationMap &columns, DSMigrationContext &context) {
        linkAcrossTables(sourceTable, table, tables, columns, createIndicatorConditionsForSourceColumns, context);
    };
    return rebuildDocument(source, mapping, manager, 4, contents, links, error);
}

// The two maps must already hold whatever is linked to: a foreign column in another table resolves
// only if its entry is in columns. The indicator conditions come from the function passed in, so a
// step can replace that part and keep the rest. The returned maps are discarded.
void DSDataMigrator004::linkAcrossTables(const DSManagedObject *source, DSManagedObject *table,
                                         const DSMigrationMap &tables, const DSMigrationMap &columns,
                                         IndicatorConditions indicatorConditions, DSMigrationContext &context)
{
    const DSMigrationObjects sourceColumns = toMany(source, "columns");
    createTableInputsForSourceTableInputs(toMany(source, "inputs"), tables, table, context);
    createJoinConditionsForSourceColumns(sourceColumns, columns, context);
    indicatorConditions(sourceColumns, columns, context);
    createColumnInputsForSourceColumns(sourceColumns, columns, context);
}

// Copies the columns with their formatters and returns the map from which the other functions
// resolve column links. For numeric columns it also turns the resolutions into partition objects.
DSMigrationMap DSDataMigrator004::createColumnsForSourceColumns(const DSMigrationObjects &sources,
                                                                DSManagedObject *table, DSMigrationContext &context)
{
    // The three resolutions of a numeric column, each becoming a partition.
    static const struct {
        const char *resolution, *partition;
    } roles[] = {{"covariate_resolution", "covariate_partition"},
                 {"filter_resolution", "filter_partition"},
                 {"pivot_resolution", "pivot_partition"}};
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *column = context.copy(source);
        copyFormatters(source, column, context);
        // This is a prefix match, so it covers any entity whose name begins with DSNumeric, such
        // as DSNumericDataColumn, and not one exact entity.
        if (column && source->entity()->name().starts_with("DSNumeric")) {
            for (const auto &role : roles) {
                // A partition is made for each role even when the source has no resolution for it;
                // only quantile_count is then left unset. A column with just filter_resolution =
                // 10 gets three partitions, of which only the filter one has its count set, to 10.
                DSManagedObject *partition = context.insert("DSNumericPartition", source);
                if (DSValue count = value(source, role.resolution); !count.isNull())
                    context.set(partition, "quantile_count", count);
                // The link is made in both directions. The partition is given no role of its own
                // here, so the key on the column is what tells the three apart.
                context.link(partition, "column", column);
                context.link(column, role.partition, partition);
            }
        }
        context.link(column, "table", table);
        enter(map, source, column);
    }
    return map;
}

// The index is lowered by one on the copy: 1 becomes 0 and 4 becomes 3. A null index is not
// touched.
DSMigrationMap DSDataMigrator004::createFiltersForSourceFilters(const DSMigrationObjects &sources,
                                                                const DSMigrationMap &columns,
                                                                DSManagedObject *table, DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *filter = context.copy(source);
        // Filters were numbered from 1.
        if (DSValue index = value(source, "index"); !index.isNull())
            context.set(filter, "index", DSValue::integer(index.toInt64() - 1));
        context.link(filter, "column", mapped(columns, toOne(source, "column")));
        context.link(filter, "owner", table);
        enter(map, source, filter);
    }
    return map;
}

// Copies the pivots with their inputs and works out how many input slots the table needs. The
// count is shared by all pivots of the table, so it lives outside the loop and only grows.
DSMigrationMap DSDataMigrator004::createPivotsAndInputsForSourcePivots(const DSMigrationObjects &sources,
                                                                       const DSMigrationMap &columns,
                                                                       DSManagedObject *table,
                                                                       DSMigrationContext &context)
{
    // Three input slots at least, and one for every input carried over.
    int64_t slots = 3;
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *pivot = context.copy(source);
        for (DSManagedObject *sourceInput : toMany(source, "inputs")) {
            DSManagedObject *input = context.copy(sourceInput);
            context.link(input, "column", mapped(columns, toOne(sourceInput, "column")));
            context.link(input, "owner", pivot);
            // The count follows the highest index and not the number of inputs: indexes 0 and 4
            // give 5 slots, while 0, 1 and 2 leave it at 3. The index is read from the copy, so an
            // input that was not carried over has no effect.
            if (input && input->int64ForKey("index") >= slots)
                slots = input->int64ForKey("index") + 1;
            enter(map, sourceInput, input);
        }
        context.link(pivot, "owner", table);
        enter(map, source, pivot);
    }
    // Set once per table, also when it has no pivots; the count is then 3.
    context.set(table, "pivot_input_count", DSValue::integer(slots));
    return map;
}

DSMigrationMap DSDataMigrator004::createAggregationsForSourceAggregations(const DSMigrationObjects &sources,
                                                                          const DSMigrationMap &columns,
                                                                          DSManagedObject *table,
                                                                          DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *aggregation = context.copy(source);
        context.link(aggregation, "column", mapped(columns, toOne(source, "column")));
        context.link(aggregation, "table", table);
        // Every aggregation gets a formatter copy of its own, which is not entered in the returned
        // map.
        context.link(aggregation, "number_formatter", context.copy(toOne(source, "number_formatter")));
        enter(map, source, aggregation);
    }
    return map;
}

// Makes the parts of each model one kind at a time and keeps their maps apart until the end,
// because predictions need the outcomes and the explanatory variables separately. The returned map
// holds these parts but not the models themselves.
DSMigrationMap DSDataMigrator004::createRegressionModelsForSourceRegressionModels(const DSMigrationObjects &sources,
                                                                                  const DSMigrationMap &columns,
                                                                                  DSManagedObject *table,
                                                                                  DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *model = context.copy(source, "DSRegressionModel");
        context.link(model, "table", table);
        // The value moves to a key with another name, so it is set explicitly. A null type leaves
        // the new key alone.
        if (DSValue type = value(source, "residual_graph_type"); !type.isNull())
            context.set(model, "residual_scatterplot_type", type);
        const DSMigrationMap outcomes =
            createOutcomeVariablesForSourceOutcomeVariables(toMany(source, "outcome_variables"), columns, model, context);
        const DSMigrationMap variables = createExplanatoryVariablesForSourceExplanatoryVariables(
            toMany(source, "explanatory_variables"), columns, model, context);
        const DSMigrationMap instruments = createInstrumentalVariablesForSourceInstrumentalVariables(
            toMany(source, "instrumental_variables"), columns, model, context);
        // Has to follow the calls that make the outcomes and explanatory variables. Both maps hold
        // this model's objects only, so a prediction is not linked to a variable of another model.
        const DSMigrationMap predictions = createPredictionsAndAssumptionsForSourcePredictions(
            toMany(source, "predictions"), outcomes, variables, model, context);
        for (const char *key : {"plot_against_column", "panel_column"})
            context.link(model, key, mapped(columns, toOne(source, key)));
        // Only one of this model's own predictions can be its active one.
        context.link(model, "active_prediction", mapped(predictions, toOne(source, "active_prediction")));
        // Column relations and assumptions come along too, since they were entered in the outcome
        // and prediction maps.
        for (const DSMigrationMap *part : {&outcomes, &variables, &instruments, &predictions})
            ds_merge_migration_map(map, *part);
    }
    return map;
}

// Column relations are entered in the map next to their outcomes. Censoring conditions are linked
// to the outcome but not entered, so they cannot be looked up afterwards.
DSMigrationMap DSDataMigrator004::createOutcomeVariablesForSourceOutcomeVariables(const DSMigrationObjects &sources,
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
            DSManagedObject *condition = context.copy(sourceCondition);
            context.link(condition, "owner", outcome);
            context.link(condition, "lhs_column", mapped(columns, toOne(sourceCondition, "lhs_column")));
        }
        context.link(outcome, "column", mapped(columns, toOne(source, "column")));
        context.link(outcome, "model", model);
        enter(map, source, outcome);
    }
    return map;
}

// The caller needs this map twice: to resolve the assumptions of the predictions, and to merge it
// into its own result.
DSMigrationMap DSDataMigrator004::createExplanatoryVariablesForSourceExplanatoryVariables(
    const DSMigrationObjects &sources, const DSMigrationMap &columns, DSManagedObject *model,
    DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *variable = context.copy(source, "DSExplanatoryVariable");
        context.link(variable, "column", mapped(columns, toOne(source, "column")));
        context.link(variable, "model", model);
        enter(map, source, variable);
    }
    return map;
}

// Works as for explanatory variables, but copies without naming an entity. No other function here
// resolves links against this map; it is only merged into the result for the models.
DSMigrationMap DSDataMigrator004::createInstrumentalVariablesForSourceInstrumentalVariables(
    const DSMigrationObjects &sources, const DSMigrationMap &columns, DSManagedObject *model,
    DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *variable = context.copy(source);
        context.link(variable, "column", mapped(columns, toOne(source, "column")));
        context.link(variable, "model", model);
        enter(map, source, variable);
    }
    return map;
}

// Predictions and assumptions share the returned map, from which the caller picks the active
// prediction. An assumption is linked to its prediction directly, so the prediction need not be in
// the map yet.
DSMigrationMap DSDataMigrator004::createPredictionsAndAssumptionsForSourcePredictions(
    const DSMigrationObjects &sources, const DSMigrationMap &outcomes, const DSMigrationMap &variables,
    DSManagedObject *model, DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *prediction = context.copy(source, "DSPrediction");
        context.link(prediction, "outcome_variable", mapped(outcomes, toOne(source, "outcome_variable")));
        context.link(prediction, "model", model);
        for (DSManagedObject *sourceAssumption : toMany(source, "prediction_assumptions")) {
            DSManagedObject *assumption = context.copy(sourceAssumption, "DSPredictionAssumption");
            context.link(assumption, "explanatory_variable",
                         mapped(variables, toOne(sourceAssumption, "explanatory_variable")));
            context.link(assumption, "prediction", prediction);
            enter(map, sourceAssumption, assumption);
        }
        enter(map, source, prediction);
    }
    return map;
}

// The new input is owned by the table passed in, while the table it refers to is looked up in the
// map, so that one must have been made before.
DSMigrationMap DSDataMigrator004::createTableInputsForSourceTableInputs(const DSMigrationObjects &sources,
                                                                        const DSMigrationMap &tables,
                                                                        DSManagedObject *table,
                                                                        DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *source : sources) {
        DSManagedObject *input = context.copy(source);
        context.link(input, "owner", table);
        context.link(input, "table", mapped(tables, toOne(source, "table")));
        enter(map, source, input);
    }
    return map;
}

// The sources are columns, and the conditions are read from each of them. The column map serves
// twice: it finds the owner of a condition and resolves both ends of the join.
DSMigrationMap DSDataMigrator004::createJoinConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                                       const DSMigrationMap &columns,
                                                                       DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *sourceColumn : sources) {
        DSManagedObject *column = mapped(columns, sourceColumn);
        for (DSManagedObject *source : toMany(sourceColumn, "join_conditions")) {
            DSManagedObject *condition = context.copy(source, "DSJoinColumnCondition");
            context.link(condition, "owner", column);
            for (const char *key : {"foreign_column", "local_column"})
                context.link(condition, key, mapped(columns, toOne(source, key)));
            enter(map, source, condition);
        }
    }
    return map;
}

// This step passes this function to linkAcrossTables, so its signature must stay that of
// IndicatorConditions. Columns of other entities are skipped before their conditions are read.
DSMigrationMap DSDataMigrator004::createIndicatorConditionsForSourceColumns(const DSMigrationObjects &sources,
                                                                            const DSMigrationMap &columns,
                                                                            DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *sourceColumn : sources) {
        if (!entityIs(sourceColumn, "DSIndicatorLocalColumn"))
            continue;
        DSManagedObject *column = mapped(columns, sourceColumn);
        for (DSManagedObject *source : toMany(sourceColumn, "conditions")) {
            DSManagedObject *condition = context.copy(source);
            context.link(condition, "column", column);
            context.link(condition, "lhs_column", mapped(columns, toOne(source, "lhs_column")));
            enter(map, source, condition);
        }
    }
    return map;
}

// An input is tied to two columns, the one it was found on as owner and the one its column key
// names. Both come from the same map, so the columns must all be made first.
DSMigrationMap DSDataMigrator004::createColumnInputsForSourceColumns(const DSMigrationObjects &sources,
                                                                     const DSMigrationMap &columns,
                                                                     DSMigrationContext &context)
{
    DSMigrationMap map;
    for (DSManagedObject *sourceColumn : sources) {
        DSManagedObject *column = mapped(columns, sourceColumn);
        for (DSManagedObject *source : toMany(sourceColumn, "inputs")) {
            DSManagedObject *input = context.copy(source, "DSColumnInput");
            context.link(input, "column", mapped(columns, toOne(source, "column")));
            context.link(input, "owner", column);
            enter(map, source, input);
        }
    }
    return map;
}
