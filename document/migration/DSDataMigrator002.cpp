/*
 * Rebuilds a version 1 document as version 2 in two passes that share one map from source objects
 * to new ones. The first pass makes the carried tables with their columns and regression models
 * and enters them in the map. The second copies table attributes, numbers the columns and links
 * everything that may refer to another table, which is possible because the map is complete for
 * all tables by then. Aggregate tables get no table of their own; they are folded into their input
 * table during the second pass. Defaults are added and the tables renumbered last, when it is
 * known what each table already has.
 */
#include "DSDataMigrator002.h"

#include "DSMigrationError.h"

#include "store/DSManagedObjectContext.h"

#include <algorithm>
#include <cstdio>

namespace {

// The stacked kind of each long column kind; any other column keeps its
// entity.
std::string destinationColumnEntity(const DSManagedObject *column)
{
    const std::string &name = column->entity()->name();
    if (name == "DSNumericLongColumn")
        return "DSNumericStackedColumn";
    if (name == "DSTextLongColumn")
        return "DSTextStackedColumn";
    if (name == "DSIndicatorLongColumn")
        return "DSIndicatorStackedColumn";
    return name;
}

// Tables of these two entities get a new table and a map entry. For any other kind mapped answers
// null, so references to such a table come out empty.
bool isCarriedTable(const DSManagedObject *table)
{
    return DSDataMigrator::entityIs(table, "DSDataTable") || DSDataMigrator::entityIs(table, "DSLongTable");
}

// The joined kinds have their conditions rebuilt under another entity in linkColumn.
bool isJoinedColumn(const DSManagedObject *column)
{
    for (const char *kind : {"DSNumericJoinedColumn", "DSTextJoinedColumn", "DSIndicatorJoinedColumn"})
        if (DSDataMigrator::entityIs(column, kind))
            return true;
    return false;
}

// In an aggregate table these columns name the grouping, so each becomes an input of the pivot.
bool isGroupByColumn(const DSManagedObject *column)
{
    for (const char *kind : {"DSNumericGroupByColumn", "DSIndicatorGroupByColumn", "DSTextGroupByColumn"})
        if (DSDataMigrator::entityIs(column, kind))
            return true;
    return false;
}

} // namespace

// This overload hides the static one of the base class, hence the qualified call inside. It turns
// a refused value into a noted failure and accepts null objects, so callers can pass the result of
// insert unchecked.
void DSDataMigrator002::transferAttributesOfObject(const DSManagedObject *source, DSManagedObject *destination,
                                                   DSMigrationContext &context) const
{
    std::string problem;
    if (!DSDataMigrator::transferAttributesOfObject(source, destination, &problem))
        context.fail(ds_make_error(DSMigrationError::UnmappedObject, "The document cannot be converted to data model version 2: " + problem + "."));
}

bool DSDataMigrator002::createDestinationInstancesForSourceInstance(DSManagedObject *source,
                                                                    const DSEntityMapping &mapping,
                                                                    DSMigrationManager &manager, DSError *error)
{
    DSMigrationContext context(manager.destinationContext(), 2);
    DSManagedObject *root = context.insert("DSDataRoot", source);
    DSMigrationMap objects;
    DSMigrationObjects tables;
    const DSMigrationObjects sourceTables = toMany(source, "tables");

    for (DSManagedObject *sourceTable : sourceTables) {
        if (!isCarriedTable(sourceTable))
            continue;
        // Just the entity is chosen here. The table's attributes, its index among them, are copied
        // by setupNewTable in the second pass.
        DSManagedObject *table =
            context.insert(entityIs(sourceTable, "DSLongTable") ? "DSStackedTable" : "DSDataTable", sourceTable);
        if (!table)
            continue;
        context.link(table, "data_root", root);
        objects[sourceTable] = table;
        // Needs the columns of this table alone; references to other tables wait for the second
        // pass, whatever the order of the source tables.
        firstPassOfTable(sourceTable, table, objects, context);
        tables.push_back(table);
        context.checkpoint("first pass");
    }

    // Every new table still has its default index here; the second pass
    // copies each source table's own.
    tables = sortedByIndex(tables);
    for (size_t i = 0; i < tables.size(); ++i)
        context.set(tables[i], "index", DSValue::integer(int64_t(i)));

    // Aggregate tables can be handled in the same loop, in any position, because they look up
    // tables and columns that the first pass has already entered.
    for (DSManagedObject *sourceTable : sourceTables) {
        if (isCarriedTable(sourceTable))
            secondPassOfTable(sourceTable, mapped(objects, sourceTable), objects, context);
        else if (entityIs(sourceTable, "DSAggregateTable"))
            makeAggregateTablePivot(sourceTable, objects, context);
        context.checkpoint("second pass");
    }
    // Must follow the whole second pass: an aggregate table may come after its input table and
    // still give it a pivot or aggregations, and defaults made earlier would stand beside them.
    for (DSManagedObject *table : tables)
        makeTableDefaults(table, context);

    // The tables dropped above (aggregate and other kinds) leave gaps in the
    // numbers copied from the source: the tables are numbered again from 0
    // in the order of those numbers, as an ordered relationship must be.
    tables = sortedByIndex(tables);
    // For example, carried tables with the source indexes 0, 2 and 5 are numbered 0, 1 and 2.
    for (size_t i = 0; i < tables.size(); ++i)
        context.set(tables[i], "index", DSValue::integer(int64_t(i)));
    return finish(source, root, mapping, manager, context, error);
}

void DSDataMigrator002::firstPassOfTable(const DSManagedObject *source, DSManagedObject *table,
                                         DSMigrationMap &objects, DSMigrationContext &context) const
{
    for (DSManagedObject *sourceColumn : sortedByIndex(toMany(source, "columns"))) {
        // The index copied with the attributes is provisional; secondPassOfTable numbers the
        // columns again.
        DSManagedObject *column = context.insert(destinationColumnEntity(sourceColumn), sourceColumn);
        transferAttributesOfObject(sourceColumn, column, context);
        context.link(column, "table", table);
        if (column)
            objects[sourceColumn] = column;
    }
    // Comes after the loop because the models look up their columns in the map that the loop
    // fills.
    createRegressionModels(source, table, objects, context);
}

void DSDataMigrator002::createRegressionModels(const DSManagedObject *source, DSManagedObject *table,
                                               DSMigrationMap &objects, DSMigrationContext &context) const
{
    // A failed insert is not entered, so the map holds no null objects and a later lookup simply
    // finds nothing.
    auto enter = [&](const DSManagedObject *from, DSManagedObject *made) {
        if (made)
            objects[from] = made;
    };
    for (DSManagedObject *sourceModel : toMany(source, "regression_models")) {
        DSManagedObject *model = context.insert("DSRegressionModel", sourceModel);
        transferAttributesOfObject(sourceModel, model, context);
        context.link(model, "table", table);
        context.link(model, "panel_column", mapped(objects, toOne(sourceModel, "panel_column")));

        // Outcomes and explanatory variables are made before the predictions, which look both up
        // in the map.
        for (DSManagedObject *sourceOutcome : toMany(sourceModel, "outcome_variables")) {
            DSManagedObject *outcome = context.insert("DSOutcomeVariable", sourceOutcome);
            transferAttributesOfObject(sourceOutcome, outcome, context);
            context.link(outcome, "weight_column", mapped(objects, toOne(sourceOutcome, "weight_column")));
            // The relationship changes its name in this step, from count_exposure_column to
            // exposure_column, so it has to be linked by hand.
            context.link(outcome, "exposure_column", mapped(objects, toOne(sourceOutcome, "count_exposure_column")));
            // Two source attributes are folded into one: with treat_as_counts true and a
            // count_model of 3 the outcome gets cardinal_model 3; with treat_as_counts false it
            // gets 0, whatever count_model holds.
            const bool counts = value(sourceOutcome, "treat_as_counts").toBool();
            context.set(outcome, "cardinal_model",
                        counts ? DSValue::integer(value(sourceOutcome, "count_model").toInt64()) : DSValue::integer(0));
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
        for (DSManagedObject *sourcePrediction : toMany(sourceModel, "predictions")) {
            DSManagedObject *prediction = context.insert("DSPrediction", sourcePrediction);
            transferAttributesOfObject(sourcePrediction, prediction, context);
            context.link(prediction, "outcome_variable", mapped(objects, toOne(sourcePrediction, "outcome_variable")));
            context.link(prediction, "model", model);
            for (DSManagedObject *sourceAssumption : toMany(sourcePrediction, "prediction_assumptions")) {
                DSManagedObject *assumption = context.insert("DSPredictionAssumption", sourceAssumption);
                transferAttributesOfObject(sourceAssumption, assumption, context);
                // The assumption refers to the new variable, found through the map entry made in
                // the loop above; without that entry the link would stay empty.
                context.link(assumption, "explanatory_variable",
                             mapped(objects, toOne(sourceAssumption, "explanatory_variable")));
                context.link(assumption, "prediction", prediction);
                enter(sourceAssumption, assumption);
            }
            enter(sourcePrediction, prediction);
        }
    }
}

void DSDataMigrator002::setupNewTable(DSManagedObject *table, const DSManagedObject *oldTable,
                                      const DSMigrationMap &objects, DSMigrationContext &context) const
{
    transferAttributesOfObject(oldTable, table, context);
    // Reads filter1_column to filter3_column. The slot number is kept as the index, gaps included:
    // if slots 1 and 3 are in use, the filters get the indexes 1 and 3.
    for (int slot = 1; slot <= 3; ++slot) {
        char key[32];
        std::snprintf(key, sizeof key, "filter%d_column", slot);
        DSManagedObject *column = toOne(oldTable, key);
        if (!column)
            continue;
        // The filter is made even when its column belongs to a table that was not carried over;
        // its column is then left empty.
        DSManagedObject *filter = context.insert("DSTableFilter", oldTable);
        context.set(filter, "index", DSValue::integer(slot));
        context.link(filter, "column", mapped(objects, column));
        context.link(filter, "owner", table);
    }
}

void DSDataMigrator002::secondPassOfTable(const DSManagedObject *source, DSManagedObject *table,
                                          const DSMigrationMap &objects, DSMigrationContext &context) const
{
    // The table could not be made in the first pass, and that failure is already noted.
    if (!table)
        return;
    setupNewTable(table, source, objects, context);
    DSMigrationObjects columns;
    int64_t counter = 0;
    // For a long table whose entity declares inputs, the table inputs and two generated columns
    // come first; other tables start with no columns and a counter of 0.
    if (entityIs(source, "DSLongTable") && source->entity()->relationshipNamed("inputs")) {
        int64_t position = 0;
        for (DSManagedObject *inputTable : sortedByIndex(toMany(source, "inputs"))) {
            DSManagedObject *input = context.insert("DSTableInput", source);
            // Inputs are numbered from 0 in source order. An input that was not carried over still
            // takes its position, with no table linked.
            context.set(input, "index", DSValue::integer(position++));
            context.link(input, "owner", table);
            context.link(input, "table", mapped(objects, inputTable));
        }
        DSManagedObject *name = context.insert("DSTextSourceNameColumn", source);
        context.set(name, "index", DSValue::integer(0));
        DSManagedObject *index = context.insert("DSNumericSourceIndexColumn", source);
        context.set(index, "index", DSValue::integer(1));
        columns = {name, index};
        // The generated columns hold the indexes 0 and 1, so source columns with the indexes 0 and
        // 1 become 2 and 3.
        counter = 2;
    }
    for (DSManagedObject *sourceColumn : sortedByIndex(toMany(source, "columns"))) {
        DSManagedObject *column = mapped(objects, sourceColumn);
        // A column that could not be made does not advance the counter, so the numbers stay
        // consecutive.
        if (!column)
            continue;
        context.link(column, "table", table);
        context.set(column, "index", DSValue::integer(counter++));
        linkColumn(sourceColumn, column, objects, context);
        columns.push_back(column);
    }
    // Covers the generated columns as well, which have no entry in the map and get their table and
    // formatters here.
    for (DSManagedObject *column : columns) {
        if (!column)
            continue;
        context.link(column, "text_formatter", context.insert("DSTextFormatter", column));
        // The relationship is tested first because link treats a key the entity lacks as a
        // failure, and that would stop the whole step.
        if (column->entity()->relationshipNamed("number_formatter"))
            context.link(column, "number_formatter", context.insert("DSNumberFormatter", column));
        context.link(column, "table", table);
    }
}

// Rebuilds what a column refers to: its conditions, then its inputs. It runs in the second pass
// because the referenced columns may belong to any carried table.
void DSDataMigrator002::linkColumn(const DSManagedObject *source, DSManagedObject *column,
                                   const DSMigrationMap &objects, DSMigrationContext &context) const
{
    if (isJoinedColumn(source)) {
        for (DSManagedObject *sourceCondition : toMany(source, "conditions")) {
            // The entity of the condition is fixed here, so it is built by hand: two column links
            // and the index and operator, each written just when the source has a value.
            DSManagedObject *condition = context.insert("DSJoinColumnCondition", sourceCondition);
            context.link(condition, "owner", column);
            context.link(condition, "foreign_column", mapped(objects, toOne(sourceCondition, "foreign_column")));
            context.link(condition, "local_column", mapped(objects, toOne(sourceCondition, "local_column")));
            for (const char *key : {"index", "operator"})
                if (DSValue v = value(sourceCondition, key); !v.isNull())
                    context.set(condition, key, v);
        }
    } else if (entityIs(source, "DSIndicatorLocalColumn")) {
        for (DSManagedObject *sourceCondition : toMany(source, "conditions")) {
            // These conditions keep their entity, so a plain copy carries the attributes and just
            // the two links remain.
            DSManagedObject *condition = context.copy(sourceCondition);
            context.link(condition, "column", column);
            context.link(condition, "lhs_column", mapped(objects, toOne(sourceCondition, "lhs_column")));
        }
    }

    // Wraps one direct reference in a DSColumnInput object that holds the position. A source
    // column without a map entry still yields an input, with its column left empty.
    auto addInput = [&](DSManagedObject *inputColumn, int64_t index) {
        DSManagedObject *input = context.insert("DSColumnInput", source);
        context.set(input, "index", DSValue::integer(index));
        context.link(input, "column", mapped(objects, inputColumn));
        context.link(input, "owner", column);
    };
    // The first form found is used: a single input, then a non-empty set of inputs, then a
    // dividend and divisor pair. Columns with none of these get no inputs.
    if (DSManagedObject *input = toOne(source, "input")) {
        addInput(input, 0);
    } else if (source->entity()->relationshipNamed("inputs") && !toMany(source, "inputs").empty()) {
        int64_t made = 0;
        // Source indexes may have gaps, so the inputs are numbered again: 1 and 4 become 0 and 1.
        for (DSManagedObject *inputColumn : sortedByIndex(toMany(source, "inputs")))
            addInput(inputColumn, made++);
    } else if (toOne(source, "dividend") && toOne(source, "divisor")) {
        // The order carries the meaning once the two names are gone: index 0 is the dividend and
        // index 1 the divisor. Swapping them would turn the ratio over.
        addInput(toOne(source, "dividend"), 0);
        addInput(toOne(source, "divisor"), 1);
    }
}

void DSDataMigrator002::makeAggregateTablePivot(const DSManagedObject *source, const DSMigrationMap &objects,
                                                DSMigrationContext &context) const
{
    // The pivot and the aggregations belong to the new input table. If that table was not carried
    // over, as when the input is itself an aggregate table, nothing is made.
    DSManagedObject *inputTable = mapped(objects, toOne(source, "input"));
    if (!inputTable)
        return;
    DSManagedObject *pivot = context.insert("DSPivot", source);
    int64_t pivotInputs = 0;
    // Grouping columns become pivot inputs and numeric aggregate columns become sums; a column of
    // any other kind is dropped.
    for (DSManagedObject *sourceColumn : toMany(source, "columns")) {
        if (isGroupByColumn(sourceColumn)) {
            DSManagedObject *input = context.insert("DSPivotInput", sourceColumn);
            context.set(input, "index", DSValue::integer(pivotInputs++));
            context.link(input, "column", mapped(objects, toOne(sourceColumn, "input")));
            context.link(input, "owner", pivot);
        } else if (entityIs(sourceColumn, "DSNumericAggregateColumn")) {
            DSManagedObject *aggregation = context.insert("DSColumnAggregation", sourceColumn);
            context.set(aggregation, "tag", DSValue::integer(1)); // the sum
            // The index is the number of aggregations the table has before this one is linked, so
            // the first gets 0 and the next 1, even when they come from different aggregate
            // tables. This relies on link filling the inverse relationship, so the table link must
            // stay after this line.
            context.set(aggregation, "index", DSValue::integer(int64_t(toMany(inputTable, "aggregations").size())));
            context.link(aggregation, "column", mapped(objects, toOne(sourceColumn, "input")));
            context.link(aggregation, "table", inputTable);
        }
    }
    context.link(pivot, "owner", inputTable);
}

void DSDataMigrator002::makeTableDefaults(DSManagedObject *table, DSMigrationContext &context) const
{
    // Tests the new table, so a pivot taken over from an aggregate table prevents the default one.
    if (toMany(table, "pivots").empty()) {
        DSManagedObject *pivot = context.insert("DSPivot", table);
        context.set(pivot, "index", DSValue::integer(0));
        context.link(pivot, "owner", table);
    }
    // A table that received sums from an aggregate table gets no default count.
    if (toMany(table, "aggregations").empty()) {
        DSManagedObject *count = context.insert("DSColumnAggregation", table);
        context.set(count, "is_enabled", DSValue::boolean(true));
        context.set(count, "tag", DSValue::integer(20)); // the count
        context.link(count, "table", table);
    }
    // Runs after the default count is added, so that one gets a number formatter too.
    for (DSManagedObject *aggregation : toMany(table, "aggregations"))
        context.link(aggregation, "number_formatter", context.insert("DSNumberFormatter", aggregation));
}
