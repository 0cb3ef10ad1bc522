// Model version 4: numeric columns keep their resolutions in partitions;
// tables count their pivot input columns; filters are numbered from 0;
// models name their residual scatterplot type; indicator columns may hold
// predicate conditions.
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"

namespace {
using T = DSAttributeType;
using R = DSDeleteRule;
DSValue integer(int64_t v) { return DSValue::integer(v); }
} // namespace

DSModelDeclaration ds_data_model_declaration_004()
{
    DSModelDeclaration m = ds_data_model_declaration_003();
    m.entity("DSNumericColumn").remove("covariate_resolution").remove("filter_resolution").remove("pivot_resolution");
    m.add("DSPartition", "", true)
        .attribute("partition_type", T::Integer16, integer(0))
        .attribute("quantile_count", T::Integer16, integer(4))
        .toOne("column", "DSColumn");
    m.add("DSNumericPartition", "DSPartition").attribute("fixed_width_resolution_level", T::Integer16, integer(1));
    for (const char *role : {"covariate_partition", "filter_partition", "pivot_partition"})
        m.entity("DSColumn").toOne(role, "DSPartition", {}, R::Cascade);
    m.entity("DSTable").attribute("pivot_input_count", T::Integer16, integer(3));
    m.entity("DSRegressionModel")
        .remove("residual_graph_type")
        .attribute("residual_scatterplot_type", T::Integer16, integer(0));
    m.add("DSIndicatorColumnConditionPredicate", "DSIndicatorColumnCondition").attribute("predicate_text", T::String);
    return m;
}

std::unique_ptr<DSManagedObjectModel> ds_make_data_model_004()
{
    return ds_data_model_declaration_004().build(4);
}
