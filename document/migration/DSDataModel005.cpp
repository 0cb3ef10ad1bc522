// Model version 5: one family of conditions for indicator columns and
// censoring; explanatory variables of columns, interactions and lags;
// pivots sorted by an aggregation; text and time partitions; tables count
// their filters; instrumental variables are gone.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }
} // namespace

DSModelDeclaration ds_data_model_declaration_005()
{
    DSModelDeclaration m = ds_data_model_declaration_004();
    for (const char *gone :
         {"DSIndicatorColumnCondition", "DSIndicatorColumnConditionValue", "DSIndicatorColumnConditionString",
          "DSIndicatorColumnConditionInterval", "DSIndicatorColumnConditionPredicate", "DSOutcomeCensoringCondition",
          "DSOutcomeCensoringConditionValue", "DSOutcomeCensoringConditionString",
          "DSOutcomeCensoringConditionInterval", "DSOutcomeCensoringConditionBit", "DSInstrumentalVariable"})
        m.remove(gone);
    m.entity("DSRegressionModel").remove("instrumental_variables");

    m.add("DSColumnCondition", "", true)
        .attribute("index", T::Integer32, integer(0))
        .attribute("operator", T::Integer16, integer(4))
        .toOne("lhs_column", "DSColumn")
        .toOne("owner_indicator", "DSIndicatorLocalColumn", "conditions")
        .toOne("owner_outcome_right_censoring", "DSOutcomeVariable", "right_censoring_conditions")
        .toOne("owner_column_right_censoring", "DSColumn", "right_censoring_conditions");
    m.add("DSColumnConditionValue", "DSColumnCondition").attribute("rhs_value", T::Double);
    m.add("DSColumnConditionString", "DSColumnCondition").attribute("rhs_string", T::String);
    m.add("DSColumnConditionInterval", "DSColumnCondition")
        .attribute("rhs_date", T::Double)
        .attribute("rhs_interval", T::Double);
    m.add("DSColumnConditionBit", "DSColumnCondition").attribute("rhs_bit", T::Boolean, boolean(true));
    m.entity("DSIndicatorLocalColumn").remove("conditions").toMany("conditions", "DSColumnCondition", "owner_indicator");
    m.entity("DSColumn").toMany("right_censoring_conditions", "DSColumnCondition", "owner_column_right_censoring");
    m.entity("DSOutcomeVariable")
        .remove("censoring_conditions")
        .toMany("right_censoring_conditions", "DSColumnCondition", "owner_outcome_right_censoring");

    DSEntityDeclaration &variable = m.entity("DSExplanatoryVariable");
    variable.abstract = true;
    variable.remove("column");
    m.add("DSExplanatoryColumnVariable", "DSExplanatoryVariable")
        .attribute("treat_as_categories", T::Boolean, boolean(false))
        .toOne("column", "DSColumn")
        .toMany("outputs", "DSExplanatoryInteractionVariable", "inputs", DSDeleteRule::Nullify);
    m.add("DSExplanatoryInteractionVariable", "DSExplanatoryVariable")
        .toMany("inputs", "DSExplanatoryColumnVariable", "outputs", DSDeleteRule::Nullify);
    m.add("DSExplanatoryLaggedVariable", "DSExplanatoryVariable")
        .attribute("lag", T::Integer16, integer(1))
        .toOne("column", "DSColumn");
    m.entity("DSPredictionAssumption").retarget("explanatory_variable", "DSExplanatoryColumnVariable");

    m.entity("DSPivot").toOne("sort_by_aggregation", "DSColumnAggregation");
    m.entity("DSTable").attribute("filter_count", T::Integer16, integer(3));
    m.add("DSTextPartition", "DSPartition").attribute("common_prefix_length", T::Integer16, integer(1));
    m.add("DSTimePartition", "DSPartition").attribute("time_resolution_level", T::Integer16, integer(0));
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_005()
{
    return ds_data_model_declaration_005().build(5);
}
