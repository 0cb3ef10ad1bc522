// Model version 6: filters live in filter sets, several to a table;
// aggregations are of two kinds, column aggregations and computed ones
// whose inputs are other aggregations; lagged variables are gone.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
using R = DSDeleteRule;
DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }
} // namespace

DSModelDeclaration ds_data_model_declaration_006()
{
    DSModelDeclaration m = ds_data_model_declaration_005();
    m.remove("DSExplanatoryLaggedVariable");

    m.entity("DSTable").remove("filters").remove("filter_count").toMany("filter_sets", "DSTableFilterSet", "owner");
    m.add("DSTableFilterSet")
        .attribute("index", T::Integer32, integer(0))
        .attribute("name", T::String)
        .attribute("filter_count", T::Integer16, integer(3))
        .toOne("owner", "DSTable", "filter_sets")
        .toMany("filters", "DSTableFilter", "owner");
    m.entity("DSTableFilter").remove("owner").toOne("owner", "DSTableFilterSet", "filters");

    m.remove("DSColumnAggregation");
    m.add("DSAggregation", "", true)
        .attribute("index", T::Integer32, integer(0))
        .attribute("is_enabled", T::Boolean, boolean(true))
        .attribute("display_width", T::Double)
        .toOne("table", "DSTable", "aggregations")
        .toOne("number_formatter", "DSNumberFormatter", {}, R::Cascade)
        .toMany("inputs", "DSAggregationInput", "owner")
        .toMany("outputs", "DSAggregationInput", "aggregation");
    m.add("DSColumnAggregation", "DSAggregation")
        .attribute("tag", T::Integer16, integer(20))
        .toOne("column", "DSColumn");
    m.add("DSComputedAggregation", "DSAggregation", true);
    m.add("DSComputeSumAggregation", "DSComputedAggregation");
    m.add("DSComputeDivisionAggregation", "DSComputedAggregation");
    m.add("DSAggregationInput")
        .attribute("index", T::Integer16, integer(0))
        .toOne("owner", "DSAggregation", "inputs")
        .toOne("aggregation", "DSAggregation", "outputs");
    m.entity("DSTable").retarget("aggregations", "DSAggregation");
    m.entity("DSPivot").retarget("sort_by_aggregation", "DSAggregation");
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_006()
{
    return ds_data_model_declaration_006().build(6);
}
