#include "DSPivotEntities.h"

#include "DSAggregation.h"
#include "DSPivot.h"
#include "store/DSManagedObjectModel.h"

void ds_add_pivot_entities(DSManagedObjectModel &model, const DSTableEntities &tables)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;
    auto integer = [](int64_t v) { return DSValue::integer(v); };
    auto boolean = [](bool v) { return DSValue::boolean(v); };

    tables.table->addRelationship("pivots", "DSPivot", true, "owner", R::Cascade);
    tables.table->addRelationship("aggregations", "DSAggregation", true, "table", R::Cascade);

    DSEntityDescription *pivot = model.addEntity("DSPivot");
    pivot->addAttribute("index", T::Integer32, integer(0));
    pivot->addAttribute("sort_aggregation_ascending", T::Boolean, boolean(false));
    pivot->addAttribute("sort_aggregation_category", T::Integer64, integer(-1));
    pivot->addAttribute("fixed_input_count", T::Integer16, integer(0));
    pivot->addRelationship("owner", "DSTable", false, "pivots", R::Nullify);
    pivot->addRelationship("inputs", "DSPivotInput", true, "owner", R::Cascade);
    pivot->addRelationship("sort_by_aggregation", "DSAggregation", false, "sorted_pivots", R::Nullify);

    DSEntityDescription *input = model.addEntity("DSPivotInput");
    input->addAttribute("index", T::Integer16, integer(0));
    input->addAttribute("is_enabled", T::Boolean, boolean(true));
    input->addAttribute("display_width", T::Double, DSValue::real(100));
    // One-sided, so that a copy of a column leaves the inputs with the
    // original; a deleted column empties the inputs on it itself.
    input->addRelationship("column", "DSColumn", false);
    input->addRelationship("owner", "DSPivot", false, "inputs", R::Nullify);

    DSEntityDescription *aggregation = model.addEntity("DSAggregation", "", true);
    aggregation->addAttribute("index", T::Integer32, integer(0));
    aggregation->addAttribute("is_enabled", T::Boolean, boolean(true));
    aggregation->addAttribute("display_widths", T::Transformable);
    aggregation->addRelationship("number_formatter", "DSNumberFormatter", false, {}, R::Cascade);
    aggregation->addRelationship("table", "DSTable", false, "aggregations", R::Nullify);
    aggregation->addRelationship("inputs", "DSAggregationInput", true, "owner", R::Cascade);
    // An operand whose function is deleted goes with it.
    aggregation->addRelationship("outputs", "DSAggregationInput", true, "aggregation", R::Cascade);
    // The pivots ranked by this function go back to label order when it goes.
    aggregation->addRelationship("sorted_pivots", "DSPivot", true, "sort_by_aggregation", R::Nullify);

    DSEntityDescription *columnAggregation = model.addEntity("DSColumnAggregation", "DSAggregation");
    columnAggregation->addAttribute("tag", T::Integer16, integer(20));
    // One-sided like the pivot input's column; a deleted column deletes the
    // functions computed from it.
    columnAggregation->addRelationship("column", "DSColumn", false);

    model.addEntity("DSComputedAggregation", "DSAggregation", true);
    for (const char *kind : {"DSComputeSumAggregation", "DSComputeDifferenceAggregation",
                             "DSComputeDivisionAggregation", "DSComputeProductAggregation"})
        model.addEntity(kind, "DSComputedAggregation");

    DSEntityDescription *operand = model.addEntity("DSAggregationInput");
    operand->addAttribute("index", T::Integer16, integer(0));
    operand->addAttribute("category_value", T::Transformable);
    operand->addRelationship("aggregation", "DSAggregation", false, "outputs", R::Nullify);
    operand->addRelationship("owner", "DSAggregation", false, "inputs", R::Nullify);

    ds_register_managed_object_class<DSPivot>("DSPivot");
    ds_register_managed_object_class<DSPivotInput>("DSPivotInput");
    ds_register_managed_object_class<DSAggregation>("DSAggregation");
    ds_register_managed_object_class<DSColumnAggregation>("DSColumnAggregation");
    ds_register_managed_object_class<DSComputedAggregation>("DSComputedAggregation");
    ds_register_managed_object_class<DSComputeSumAggregation>("DSComputeSumAggregation");
    ds_register_managed_object_class<DSComputeDifferenceAggregation>("DSComputeDifferenceAggregation");
    ds_register_managed_object_class<DSComputeDivisionAggregation>("DSComputeDivisionAggregation");
    ds_register_managed_object_class<DSComputeProductAggregation>("DSComputeProductAggregation");
    ds_register_managed_object_class<DSAggregationInput>("DSAggregationInput");
}
