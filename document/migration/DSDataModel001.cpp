// Model version 1: tables of three kinds (data, long, aggregate) keep their
// filters in three slots and their inputs directly; derived columns refer
// to their input columns directly; no formatters, pivots or time columns.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
using R = DSDeleteRule;
// Short forms for the default values below. An attribute declared without one has no default, so
// readers must expect it to be null.
DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }
DSValue real(double v) { return DSValue::real(v); }
} // namespace

// Returns the declaration by value and unbuilt, so that version 2 can take it, remove and add
// parts, and build its own model. An edit here therefore also reaches the later versions that
// start from this one.
DSModelDeclaration ds_data_model_declaration_001()
{
    DSModelDeclaration m;
    // The third argument names the inverse: `tables` here and `data_root` on the table name each
    // other, and the two must be kept in step.
    m.add("DSDataRoot").toMany("tables", "DSTable", "data_root");

    // Base of the table kinds below, which inherit these properties. The three filter slots name
    // no inverse, so a column does not know that it is used as a filter.
    m.add("DSTable", "", true)
        .attribute("index", T::Integer32, integer(0))
        .attribute("name", T::String)
        .attribute("confidence_level", T::Double, real(0.95))
        .attribute("show_missing_values", T::Boolean, boolean(false))
        .attribute("sort_ascending", T::Boolean, boolean(true))
        .toOne("data_root", "DSDataRoot", "tables")
        .toMany("columns", "DSColumn", "table")
        .toMany("regression_models", "DSRegressionModel", "table")
        .toOne("filter1_column", "DSColumn")
        .toOne("filter2_column", "DSColumn")
        .toOne("filter3_column", "DSColumn");
    m.add("DSDataTable", "DSTable").attribute("num_records", T::Integer64, integer(0));
    // The input tables stacked one above the other.
    m.add("DSLongTable", "DSTable").toMany("inputs", "DSTable", {}, R::Nullify);
    // Groups of the input table: group-by columns and aggregate columns.
    m.add("DSAggregateTable", "DSTable").toOne("input", "DSTable");
    // Has a single input like the aggregate table, but no columns of special kinds are declared
    // for it.
    m.add("DSTransposedTable", "DSTable").toOne("input", "DSTable");

    // Base of all column kinds. `index` gives the place within the table, and `category_labels`
    // has no default.
    m.add("DSColumn", "", true)
        .attribute("index", T::Integer32, integer(0))
        .attribute("name", T::String)
        .attribute("title", T::String)
        .attribute("treat_as_categories", T::Boolean, boolean(false))
        .attribute("display_width", T::Double, real(100))
        .attribute("category_labels", T::Transformable)
        .toOne("table", "DSTable", "columns");
    // Version 4 removes the three resolutions by these names and puts partitions in their place,
    // so the names must match there.
    m.add("DSNumericColumn", "DSColumn", true)
        .attribute("histogram_resolution_level", T::Double, real(0))
        .attribute("covariate_resolution", T::Integer16, integer(4))
        .attribute("filter_resolution", T::Integer16, integer(4))
        .attribute("pivot_resolution", T::Integer16, integer(4));
    // One 32-bit float a record, as one zlib stream.
    m.add("DSNumericDataColumn", "DSNumericColumn").attribute("values", T::Binary);
    // Adds nothing of its own, but gives the stored, joined and grouped text columns a common
    // parent.
    m.add("DSTextColumn", "DSColumn", true);
    m.add("DSTextDataColumn", "DSTextColumn")
        .attribute("text_values", T::Binary)
        .attribute("text_offsets", T::Binary);
    m.add("DSIndicatorColumn", "DSColumn", true);

    // The three long kinds have no properties beyond their parent's; the entity name alone tells
    // them from other columns.
    m.add("DSNumericLongColumn", "DSNumericColumn");
    m.add("DSTextLongColumn", "DSTextColumn");
    m.add("DSIndicatorLongColumn", "DSIndicatorColumn");

    // Pairs a column of the joining table with one of the other table. It has no reference back to
    // the joined column that uses it; that link runs one way, from `conditions` below.
    m.add("DSJoinCondition")
        .attribute("index", T::Integer32, integer(0))
        .attribute("operator", T::Integer16, integer(4))
        .attribute("is_case_sensitive", T::Boolean, boolean(true))
        .toOne("local_column", "DSColumn")
        .toOne("foreign_column", "DSColumn");
    // The parent follows from the start of the name: `DSTextJoinedColumn` begins with `DSText` and
    // so goes under `DSTextColumn`. A name that matches neither prefix falls through to the
    // indicator parent, so a new kind added to this list needs a branch of its own.
    for (const char *kind : {"DSNumericJoinedColumn", "DSTextJoinedColumn", "DSIndicatorJoinedColumn"}) {
        const std::string name = kind;
        const std::string base = name.starts_with("DSNumeric") ? "DSNumericColumn"
                                 : name.starts_with("DSText")  ? "DSTextColumn"
                                                               : "DSIndicatorColumn";
        m.add(name, base).toMany("conditions", "DSJoinCondition");
    }

    // The columns of an aggregate table, each over a column of its input.
    m.add("DSNumericGroupByColumn", "DSNumericColumn").toOne("input", "DSColumn");
    m.add("DSTextGroupByColumn", "DSTextColumn").toOne("input", "DSColumn");
    m.add("DSIndicatorGroupByColumn", "DSIndicatorColumn").toOne("input", "DSColumn");
    // The input may be a column of any kind although the result is numeric, so an aggregate can
    // also be taken over text.
    m.add("DSNumericAggregateColumn", "DSNumericColumn").toOne("input", "DSColumn");

    // Common parent of the arithmetic columns; being under `DSNumericColumn`, they also get its
    // resolutions.
    m.add("DSComputedColumn", "DSNumericColumn", true);
    m.add("DSComputeLogarithmColumn", "DSComputedColumn")
        .attribute("base", T::Double, real(0))
        .toOne("input", "DSColumn");
    // The inputs are columns in their own right. `Nullify` means that deleting the sum only drops
    // the references and leaves those columns alone.
    m.add("DSComputeSumColumn", "DSComputedColumn").toMany("inputs", "DSColumn", {}, R::Nullify);
    // Two named relations instead of a list, since swapping the operands changes the result.
    m.add("DSComputeDivisionColumn", "DSComputedColumn")
        .toOne("dividend", "DSColumn")
        .toOne("divisor", "DSColumn");
    m.add("DSTextConcatenationColumn", "DSTextColumn")
        .attribute("separator", T::String)
        .toMany("inputs", "DSColumn", {}, R::Nullify);

    // Conditions and their column name each other as inverses, unlike the join conditions above.
    m.add("DSIndicatorLocalColumn", "DSIndicatorColumn")
        .attribute("predicate_type", T::Integer16, integer(1))
        .toMany("conditions", "DSIndicatorColumnCondition", "column");
    // Holds what all conditions share: the operator and the left-hand column. The entities below
    // differ only in what stands on the right.
    m.add("DSIndicatorColumnCondition", "", true)
        .attribute("index", T::Integer32, integer(0))
        .attribute("operator", T::Integer16, integer(4))
        .toOne("column", "DSIndicatorLocalColumn", "conditions")
        .toOne("lhs_column", "DSColumn");
    m.add("DSIndicatorColumnConditionValue", "DSIndicatorColumnCondition").attribute("rhs_value", T::Double);
    m.add("DSIndicatorColumnConditionString", "DSIndicatorColumnCondition").attribute("rhs_string", T::String);
    // The right-hand side takes two numbers here, so both must be copied together.
    m.add("DSIndicatorColumnConditionInterval", "DSIndicatorColumnCondition")
        .attribute("rhs_date", T::Double)
        .attribute("rhs_interval", T::Double);

    // Outcomes, explanatory variables and predictions each point back through `model`. The panel
    // column belongs to the table and is only referred to.
    m.add("DSRegressionModel")
        .attribute("name", T::String)
        .attribute("index", T::Integer32, integer(0))
        .attribute("include_constant", T::Boolean, boolean(true))
        .attribute("residual_graph_type", T::Integer16, integer(0))
        .toOne("table", "DSTable", "regression_models")
        .toMany("outcome_variables", "DSOutcomeVariable", "model")
        .toMany("explanatory_variables", "DSExplanatoryVariable", "model")
        .toMany("predictions", "DSPrediction", "model")
        .toOne("panel_column", "DSColumn");
    // Version 3 removes `apply_expsoure` under exactly this spelling, so the key has to stay the
    // same in both places.
    m.add("DSOutcomeVariable")
        .attribute("index", T::Integer32, integer(0))
        .attribute("treat_as_categories", T::Boolean, boolean(false))
        .attribute("treat_as_counts", T::Boolean, boolean(false))
        .attribute("count_model", T::Integer16, integer(0))
        .attribute("apply_weights", T::Boolean, boolean(false))
        .attribute("apply_expsoure", T::Boolean, boolean(false))
        .toOne("model", "DSRegressionModel", "outcome_variables")
        .toOne("column", "DSColumn")
        .toOne("weight_column", "DSColumn")
        .toOne("count_exposure_column", "DSColumn");
    m.add("DSExplanatoryVariable")
        .attribute("index", T::Integer32, integer(0))
        .attribute("is_included", T::Boolean, boolean(true))
        .toOne("model", "DSRegressionModel", "explanatory_variables")
        .toOne("column", "DSColumn");
    // Refers to one outcome variable of the model, and holds its assumptions through an inverse
    // pair.
    m.add("DSPrediction")
        .attribute("index", T::Integer32, integer(0))
        .attribute("prediction_type", T::Integer16, integer(0))
        .attribute("confidence_level", T::Double, real(0.95))
        .toOne("model", "DSRegressionModel", "predictions")
        .toOne("outcome_variable", "DSOutcomeVariable")
        .toMany("prediction_assumptions", "DSPredictionAssumption", "prediction");
    // One assumed value for one explanatory variable. `numeric_value` has no default, so it may be
    // unset.
    m.add("DSPredictionAssumption")
        .attribute("numeric_value", T::Double)
        .toOne("prediction", "DSPrediction", "prediction_assumptions")
        .toOne("explanatory_variable", "DSExplanatoryVariable");
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_001()
{
    // The number becomes part of the built model and must agree with the version that the function
    // name carries.
    return ds_data_model_declaration_001().build(1);
}

// Gives back a function, not a model, so nothing is built until the caller invokes it.
DSOlderModelBuilder ds_older_data_model_builder(int version)
{
    // The order is the lookup: the entry for a version sits at that version minus one, so entries
    // may not be reordered or left out.
    static const DSOlderModelBuilder builders[] = {ds_make_data_model_001, ds_make_data_model_002,
                                                   ds_make_data_model_003, ds_make_data_model_004,
                                                   ds_make_data_model_005, ds_make_data_model_006,
                                                   ds_make_data_model_007, ds_make_data_model_008};
    // Version 1 reads entry 0 and version 8 entry 7. Version 0 or 9 yields null, which the caller
    // has to check before calling; 9 is the current model and not an older one.
    return version >= 1 && version <= 8 ? builders[version - 1] : nullptr;
}
