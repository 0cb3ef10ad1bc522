// Model version 2: stacked tables with table inputs in place of long
// tables; filters, pivots and aggregations as objects of their own; column
// inputs and join conditions; formatters; time columns; instrumental
// variables; a sort column and a weights column. Aggregate and
// transposed tables are gone.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
using R = DSDeleteRule;
DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }
} // namespace

// Works on its own copy of the version 1 declaration, so these edits do not touch the model built
// for version 1.
DSModelDeclaration ds_data_model_declaration_002()
{
    DSModelDeclaration m = ds_data_model_declaration_001();
    // Whatever still refers to these entities must go too before the model is built. The
    // `conditions` of the joined columns, which name `DSJoinCondition`, are removed further down
    // for that reason.
    for (const char *gone : {"DSLongTable", "DSAggregateTable", "DSTransposedTable", "DSNumericLongColumn",
                             "DSTextLongColumn", "DSIndicatorLongColumn", "DSJoinCondition", "DSNumericGroupByColumn",
                             "DSTextGroupByColumn", "DSIndicatorGroupByColumn", "DSNumericAggregateColumn"})
        m.remove(gone);

    m.add("DSNumberFormatter")
        .attribute("number_style", T::Integer16, integer(1))
        .attribute("maximum_fractional_digits", T::Integer16, integer(2));
    m.add("DSTextFormatter")
        .attribute("apply_word_limit", T::Boolean, boolean(false))
        .attribute("word_limit", T::Integer32, integer(5));

    // `entity` edits a declaration that already exists, where `add` makes a new one. The three
    // fixed slots give way to any number of filter objects, each with its own position and switch.
    m.entity("DSTable")
        .remove("filter1_column")
        .remove("filter2_column")
        .remove("filter3_column")
        .toMany("filters", "DSTableFilter", "owner")
        .toMany("inputs", "DSTableInput", "owner")
        .toMany("pivots", "DSPivot", "owner")
        .toMany("aggregations", "DSColumnAggregation", "table")
        .toOne("sort_by_column", "DSColumn")
        .toOne("frequency_weights_column", "DSColumn");
    // Needs no relation of its own, because `inputs` is now declared on the parent.
    m.add("DSStackedTable", "DSTable");
    // Mind the two table references: `owner` is the table that reads, `table` the one being read.
    // Only the first has an inverse.
    m.add("DSTableInput")
        .attribute("index", T::Integer32, integer(0))
        .toOne("owner", "DSTable", "inputs")
        .toOne("table", "DSTable");
    m.add("DSTableFilter")
        .attribute("index", T::Integer16, integer(0))
        .attribute("is_enabled", T::Boolean, boolean(true))
        .toOne("owner", "DSTable", "filters")
        .toOne("column", "DSColumn");
    // A pivot keeps its columns through input objects, which can be ordered and switched off one
    // by one, as table filters can.
    m.add("DSPivot")
        .attribute("index", T::Integer32, integer(0))
        .toOne("owner", "DSTable", "pivots")
        .toMany("inputs", "DSPivotInput", "owner");
    m.add("DSPivotInput")
        .attribute("index", T::Integer16, integer(0))
        .attribute("is_enabled", T::Boolean, boolean(true))
        .toOne("owner", "DSPivot", "inputs")
        .toOne("column", "DSColumn");
    // `display_width` has no default, and a null width is told apart from a set one when migrating
    // to version 9. The formatter is deleted along with its aggregation, so two aggregations
    // should not share one.
    m.add("DSColumnAggregation")
        .attribute("index", T::Integer32, integer(0))
        .attribute("is_enabled", T::Boolean, boolean(true))
        .attribute("tag", T::Integer16, integer(20))
        .attribute("display_width", T::Double)
        .toOne("table", "DSTable", "aggregations")
        .toOne("column", "DSColumn")
        .toOne("number_formatter", "DSNumberFormatter", {}, R::Cascade);

    // Inputs and join conditions sit on the base column, so derived columns of all kinds use the
    // same two relations.
    m.entity("DSColumn")
        .toOne("text_formatter", "DSTextFormatter", {}, R::Cascade)
        .toMany("inputs", "DSColumnInput", "owner")
        .toMany("join_conditions", "DSJoinColumnCondition", "owner");
    // Only numeric columns carry a number formatter, while the text formatter above is open to all
    // columns. Both are deleted with their column.
    m.entity("DSNumericColumn").toOne("number_formatter", "DSNumberFormatter", {}, R::Cascade);
    // `owner` is the derived column and `column` the one it is computed from. For a division,
    // `index` is now what can tell the dividend from the divisor.
    m.add("DSColumnInput")
        .attribute("index", T::Integer32, integer(0))
        .toOne("owner", "DSColumn", "inputs")
        .toOne("column", "DSColumn");
    // Takes the place of `DSJoinCondition`, now with a reference back to its column and without
    // the case-sensitivity flag.
    m.add("DSJoinColumnCondition")
        .attribute("index", T::Integer32, integer(0))
        .attribute("operator", T::Integer16, integer(4))
        .toOne("owner", "DSColumn", "join_conditions")
        .toOne("local_column", "DSColumn")
        .toOne("foreign_column", "DSColumn");
    // Drops the last references to the removed join entity.
    for (const char *kind : {"DSNumericJoinedColumn", "DSTextJoinedColumn", "DSIndicatorJoinedColumn"})
        m.entity(kind).remove("conditions");
    // These relations are replaced by the shared `inputs`; the other settings, such as the
    // logarithm's base and the separator, stay.
    m.entity("DSComputeLogarithmColumn").remove("input");
    m.entity("DSComputeSumColumn").remove("inputs");
    m.entity("DSComputeDivisionColumn").remove("dividend").remove("divisor");
    m.entity("DSTextConcatenationColumn").remove("inputs");

    m.add("DSNumericStackedColumn", "DSNumericColumn");
    m.add("DSTextStackedColumn", "DSTextColumn");
    m.add("DSIndicatorStackedColumn", "DSIndicatorColumn");
    m.add("DSNumericSourceIndexColumn", "DSNumericColumn");
    m.add("DSTextSourceNameColumn", "DSTextColumn");

    // `fixed_time_unit` may be null, as it has no default, while the flag beside it starts as
    // false.
    m.add("DSTimeColumn", "DSColumn", true)
        .attribute("do_fix_time_unit", T::Boolean, boolean(false))
        .attribute("fixed_time_unit", T::Integer16);
    m.add("DSTimeDataColumn", "DSTimeColumn")
        .attribute("time_values", T::Binary)
        .attribute("time_intervals", T::Binary);
    m.add("DSTimeStackedColumn", "DSTimeColumn");
    m.add("DSTimeJoinedColumn", "DSTimeColumn");

    // The weight column and both apply flags stay for now; version 3 turns them into relation
    // objects.
    m.entity("DSOutcomeVariable")
        .remove("treat_as_counts")
        .remove("count_model")
        .remove("count_exposure_column")
        .attribute("cardinal_model", T::Integer16, integer(0))
        .toOne("exposure_column", "DSColumn");
    // Adds to the version 1 entity, whose outcomes, explanatory variables and predictions remain
    // as they were.
    m.entity("DSRegressionModel")
        .toOne("plot_against_column", "DSColumn")
        .toMany("instrumental_variables", "DSInstrumentalVariable", "model");
    m.add("DSInstrumentalVariable")
        .attribute("index", T::Integer32, integer(0))
        .toOne("model", "DSRegressionModel", "instrumental_variables")
        .toOne("column", "DSColumn");
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_002()
{
    // Builds from a fresh declaration on each call and stamps it as version 2.
    return ds_data_model_declaration_002().build(2);
}
