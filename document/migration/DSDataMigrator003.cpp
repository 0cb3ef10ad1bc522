/*
 * Rebuilds a version 2 document as version 3 objects in two passes over its tables. The first pass
 * makes each table with its columns, filters, pivots, aggregations and regression models, and
 * records in one shared map which new object stands for which source object. The second pass reads
 * that map to make the objects whose links may lead into another table. Within the first pass, an
 * object has to be entered in the map before anything that looks it up is handled.
 */
#include "DSDataMigrator003.h"

#include "DSMigrationError.h"
#include "ds_compress.h"
#include "ds_thread_pool.h"

#include "store/DSManagedObjectContext.h"

#include <cstdlib>
#include <cstring>

// Wraps the base class overload, which returns false and fills in a text when the attributes
// cannot be carried over. That text goes into an error on the context. Nothing is returned, so the
// callers in this file go straight on to link the object.
void DSDataMigrator003::transferAttributesOfObject(const DSManagedObject *source, DSManagedObject *destination,
                                                   DSMigrationContext &context) const
{
    std::string problem;
    if (!DSDataMigrator::transferAttributesOfObject(source, destination, &problem))
        context.fail(ds_make_error(DSMigrationError::UnmappedObject,
                                   "The document cannot be converted to data model version 3: " + problem + "."));
}

// Inflates the buffer, widens it and deflates the result, so input and output are both compressed.
// A failure to inflate, allocate or deflate gives an empty data value and no error. It touches no
// shared state, which lets firstPassOfTable call it from several threads.
DSValue DSDataMigrator003::widenedValues(const DSValue &values)
{
    const std::optional<DSData> raw = zlibInflate(values.dataValue().span());
    // Fewer than 4 bytes hold no whole float. Leaving here also keeps n at 1 or more, so malloc is
    // not asked for zero bytes, for which it may return null.
    if (!raw || raw->size() < sizeof(float))
        return DSValue::data(DSData());
    // Integer division drops a trailing part: 10 bytes give n = 2, so 8 bytes are read and 16 are
    // written.
    const size_t n = raw->size() / sizeof(float);
    auto *wide = static_cast<double *>(std::malloc(n * sizeof(double)));
    if (!wide)
        return DSValue::data(DSData());
    for (size_t i = 0; i < n; ++i) {
        float f;
        // Copying the bytes out avoids reading through a float pointer, which would need the
        // buffer to be aligned for float.
        std::memcpy(&f, raw->data() + i * sizeof(float), sizeof f);
        wide[i] = double(f); // exact; a NaN stays NaN
    }
    const DSData widened = DSData::adopt(wide, n * sizeof(double));
    std::optional<DSData> packed = zlibDeflate(widened.span());
    return DSValue::data(packed ? std::move(*packed) : DSData());
}

// The first pass covers all tables before the second starts, because a link may lead to a table
// further down the list. If the first table joins on a column of the second, that column is in
// objects only once the second table has been through the first pass.
bool DSDataMigrator003::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    DSMigrationContext context(manager.destinationContext(), 3);
    DSManagedObject *root = context.insert("DSDataRoot", source);
    DSMigrationMap objects;
    const DSMigrationObjects sourceTables = toMany(source, "tables");
    for (DSManagedObject *sourceTable : sourceTables) {
        DSManagedObject *table = context.copy(sourceTable);
        // A table without a copy gets no entry in objects, and the second pass then skips it as
        // well.
        if (!table)
            continue;
        context.link(table, "data_root", root);
        objects[sourceTable] = table;
        firstPassOfTable(sourceTable, table, objects, context);
        context.checkpoint("first pass");
    }
    for (DSManagedObject *sourceTable : sourceTables) {
        secondPassOfTable(sourceTable, mapped(objects, sourceTable), objects, context);
        context.checkpoint("second pass");
    }
    return finish(source, root, mapping, manager, context, error);
}

// Makes the parts of a table whose links can be resolved from what has been entered so far. The
// columns come first, since the sort and weights keys, filters, pivot inputs, aggregations and
// models all look their columns up in objects.
void DSDataMigrator003::firstPassOfTable(const DSManagedObject *source, DSManagedObject *table,
                                         DSMigrationMap &objects, DSMigrationContext &context) const
{
    auto enter = [&](const DSManagedObject *from, DSManagedObject *made) {
        if (made)
            objects[from] = made;
    };
    std::vector<std::pair<const DSManagedObject *, DSManagedObject *>> widened;
    for (DSManagedObject *sourceColumn : toMany(source, "columns")) {
        DSManagedObject *column = context.copy(sourceColumn);
        // Only this entity has its values widened; any other column keeps what copy gave it. The
        // pairs are collected so that the costly buffer work can be done together below.
        if (column && entityIs(sourceColumn, "DSNumericDataColumn"))
            widened.emplace_back(sourceColumn, column);
        copyFormatters(sourceColumn, column, context);
        context.link(column, "table", table);
        enter(sourceColumn, column);
    }
    // The columns of a table are widened in parallel, each worker holding
    // one column's buffers at a time; the values are set on this thread.
    std::vector<DSValue> values(widened.size());
    // The vector already has its full size and item i writes only element i, so no lock is needed
    // and nothing is reallocated. The next loop reads the results at once, which relies on this
    // call returning only when all items are done.
    ds_parallel_apply(widened.size(),
                      [&](size_t i) { values[i] = widenedValues(value(widened[i].first, "values")); });
    for (size_t i = 0; i < widened.size(); ++i)
        context.set(widened[i].second, "values", values[i]);
    // These links wait until the column loop is over, because the column named may be the last one
    // of the table.
    for (const char *key : {"sort_by_column", "frequency_weights_column"})
        context.link(table, key, mapped(objects, toOne(source, key)));
    for (DSManagedObject *sourceFilter : toMany(source, "filters")) {
        DSManagedObject *filter = context.copy(sourceFilter);
        context.link(filter, "column", mapped(objects, toOne(sourceFilter, "column")));
        context.link(filter, "owner", table);
        enter(sourceFilter, filter);
    }
    for (DSManagedObject *sourcePivot : toMany(source, "pivots")) {
        DSManagedObject *pivot = context.copy(sourcePivot);
        for (DSManagedObject *sourceInput : toMany(sourcePivot, "inputs")) {
            DSManagedObject *input = context.copy(sourceInput);
            context.link(input, "column", mapped(objects, toOne(sourceInput, "column")));
            context.link(input, "owner", pivot);
            enter(sourceInput, input);
        }
        context.link(pivot, "owner", table);
        enter(sourcePivot, pivot);
    }
    for (DSManagedObject *sourceAggregation : toMany(source, "aggregations")) {
        DSManagedObject *aggregation = context.copy(sourceAggregation);
        context.link(aggregation, "column", mapped(objects, toOne(sourceAggregation, "column")));
        context.link(aggregation, "table", table);
        context.link(aggregation, "number_formatter", context.copy(toOne(sourceAggregation, "number_formatter")));
        enter(sourceAggregation, aggregation);
    }
    createRegressionModels(source, table, objects, context);
}

// Apart from instrumental variables, which are copied, and column relations, which are set key by
// key, the objects here are inserted by entity name and then filled through
// transferAttributesOfObject. The models themselves are not entered in objects.
void DSDataMigrator003::createRegressionModels(const DSManagedObject *source, DSManagedObject *table,
                                               DSMigrationMap &objects, DSMigrationContext &context) const
{
    auto enter = [&](const DSManagedObject *from, DSManagedObject *made) {
        if (made)
            objects[from] = made;
    };
    for (DSManagedObject *sourceModel : toMany(source, "regression_models")) {
        DSManagedObject *model = context.insert("DSRegressionModel", sourceModel);
        transferAttributesOfObject(sourceModel, model, context);
        context.link(model, "table", table);
        for (const char *key : {"plot_against_column", "panel_column"})
            context.link(model, key, mapped(objects, toOne(sourceModel, key)));

        for (DSManagedObject *sourceOutcome : toMany(sourceModel, "outcome_variables")) {
            DSManagedObject *outcome = context.insert("DSOutcomeVariable", sourceOutcome);
            transferAttributesOfObject(sourceOutcome, outcome, context);
            // The weights column is relation 0, the exposure column 1.
            const struct {
                const char *column, *applied;
            } relations[] = {{"weight_column", "apply_weights"}, {"exposure_column", "apply_expsoure"}};
            // The tag is both the index into relations and the value stored, so the order of the
            // two entries fixes what a stored tag means. An outcome with an exposure column but no
            // weights column gets a single relation, with tag 1.
            for (int64_t tag = 0; tag < 2; ++tag) {
                DSManagedObject *sourceColumn = toOne(sourceOutcome, relations[tag].column);
                if (!sourceColumn)
                    continue;
                DSManagedObject *relation = context.insert("DSOutcomeColumnRelation", sourceOutcome);
                context.set(relation, "is_applied", DSValue::boolean(value(sourceOutcome, relations[tag].applied).toBool()));
                context.set(relation, "tag", DSValue::integer(tag));
                context.link(relation, "column", mapped(objects, sourceColumn));
                context.link(relation, "owner", outcome);
            }
            context.link(outcome, "column", mapped(objects, toOne(sourceOutcome, "column")));
            context.link(outcome, "model", model);
            enter(sourceOutcome, outcome);
        }
        for (DSManagedObject *sourceVariable : toMany(sourceModel, "explanatory_variables")) {
            DSManagedObject *variable = context.insert("DSExplanatoryVariable", sourceVariable);
            transferAttributesOfObject(sourceVariable, variable, context);
            context.link(variable, "column", mapped(objects, toOne(sourceVariable, "column")));
            context.link(variable, "model", model);
            enter(sourceVariable, variable);
        }
        for (DSManagedObject *sourceVariable : toMany(sourceModel, "instrumental_variables")) {
            DSManagedObject *variable = context.copy(sourceVariable);
            context.link(variable, "column", mapped(objects, toOne(sourceVariable, "column")));
            context.link(variable, "model", model);
            enter(sourceVariable, variable);
        }
        // Predictions follow the variables because each looks up its outcome variable, and each
        // assumption its explanatory variable, among the entries made above.
        for (DSManagedObject *sourcePrediction : toMany(sourceModel, "predictions")) {
            DSManagedObject *prediction = context.insert("DSPrediction", sourcePrediction);
            transferAttributesOfObject(sourcePrediction, prediction, context);
            context.link(prediction, "outcome_variable", mapped(objects, toOne(sourcePrediction, "outcome_variable")));
            context.link(prediction, "model", model);
            for (DSManagedObject *sourceAssumption : toMany(sourcePrediction, "prediction_assumptions")) {
                DSManagedObject *assumption = context.insert("DSPredictionAssumption", sourceAssumption);
                transferAttributesOfObject(sourceAssumption, assumption, context);
                context.link(assumption, "explanatory_variable",
                             mapped(objects, toOne(sourceAssumption, "explanatory_variable")));
                context.link(assumption, "prediction", prediction);
                enter(sourceAssumption, assumption);
            }
            enter(sourcePrediction, prediction);
        }
    }
}

// Makes the objects whose links may cross tables. The map is complete and const by now: nothing
// made in this pass is entered in it, so nothing can be linked to these objects by lookup.
void DSDataMigrator003::secondPassOfTable(const DSManagedObject *source, DSManagedObject *table,
                                          const DSMigrationMap &objects, DSMigrationContext &context) const
{
    if (!table)
        return;
    for (DSManagedObject *sourceInput : toMany(source, "inputs")) {
        DSManagedObject *input = context.copy(sourceInput);
        context.link(input, "owner", table);
        context.link(input, "table", mapped(objects, toOne(sourceInput, "table")));
    }
    for (DSManagedObject *sourceColumn : toMany(source, "columns")) {
        DSManagedObject *column = mapped(objects, sourceColumn);
        // Without a counterpart there is no owner to link to, so the column's conditions and
        // inputs are left out too.
        if (!column)
            continue;
        for (DSManagedObject *sourceCondition : toMany(sourceColumn, "join_conditions")) {
            DSManagedObject *condition = context.insert("DSJoinColumnCondition", sourceCondition);
            transferAttributesOfObject(sourceCondition, condition, context);
            context.link(condition, "owner", column);
            for (const char *key : {"foreign_column", "local_column"})
                context.link(condition, key, mapped(objects, toOne(sourceCondition, key)));
        }
        if (entityIs(sourceColumn, "DSIndicatorLocalColumn"))
            for (DSManagedObject *sourceCondition : toMany(sourceColumn, "conditions")) {
                DSManagedObject *condition = context.copy(sourceCondition);
                context.link(condition, "column", column);
                context.link(condition, "lhs_column", mapped(objects, toOne(sourceCondition, "lhs_column")));
            }
        // An input may name a column that stands later in the same table or in another one, so it
        // needs the finished map as well.
        for (DSManagedObject *sourceInput : toMany(sourceColumn, "inputs")) {
            DSManagedObject *input = context.insert("DSColumnInput", sourceInput);
            transferAttributesOfObject(sourceInput, input, context);
            context.link(input, "column", mapped(objects, toOne(sourceInput, "column")));
            context.link(input, "owner", column);
        }
    }
}
