// Model version 3: numeric data columns hold 64-bit floats; the weights and
// exposure columns of an outcome are column relations; models have an
// active prediction, outcomes censoring conditions.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }
} // namespace

DSModelDeclaration ds_data_model_declaration_003()
{
    // The wider floats do not show in the declaration: `values` stays a plain binary, so only the
    // model version tells a reader how wide each number is.
    DSModelDeclaration m = ds_data_model_declaration_002();
    // Each pair of a column and its apply flag becomes one relation object with a `tag` and
    // `is_applied`.
    m.entity("DSOutcomeVariable")
        .remove("weight_column")
        .remove("exposure_column")
        .remove("apply_weights")
        .remove("apply_expsoure")
        .toMany("column_relations", "DSOutcomeColumnRelation", "owner")
        .toMany("censoring_conditions", "DSOutcomeCensoringCondition", "owner");
    m.add("DSOutcomeColumnRelation")
        .attribute("tag", T::Integer16, integer(0))
        .attribute("is_applied", T::Boolean, boolean(false))
        .toOne("owner", "DSOutcomeVariable", "column_relations")
        .toOne("column", "DSColumn");
    // Built like the indicator conditions, with operator and left side in the parent, but without
    // an `index`.
    m.add("DSOutcomeCensoringCondition", "", true)
        .attribute("operator", T::Integer16, integer(4))
        .toOne("owner", "DSOutcomeVariable", "censoring_conditions")
        .toOne("lhs_column", "DSColumn");
    m.add("DSOutcomeCensoringConditionValue", "DSOutcomeCensoringCondition").attribute("rhs_value", T::Double);
    m.add("DSOutcomeCensoringConditionString", "DSOutcomeCensoringCondition").attribute("rhs_string", T::String);
    m.add("DSOutcomeCensoringConditionInterval", "DSOutcomeCensoringCondition")
        .attribute("rhs_date", T::Double)
        .attribute("rhs_interval", T::Double);
    // A kind with no counterpart among the indicator conditions; it compares with a bit that is
    // true by default.
    m.add("DSOutcomeCensoringConditionBit", "DSOutcomeCensoringCondition")
        .attribute("rhs_bit", T::Boolean, boolean(true));
    // A separate reference beside `predictions`, without an inverse, so the declaration itself
    // does not tie it to the model's own predictions.
    m.entity("DSRegressionModel").toOne("active_prediction", "DSPrediction");
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_003()
{
    return ds_data_model_declaration_003().build(3);
}
