#include "DSDerivedColumnEntities.h"

#include "DSArithmeticColumns.h"
#include "DSColumnCondition.h"
#include "DSConstantColumns.h"
#include "DSIndicatorLocalColumn.h"
#include "store/DSManagedObjectModel.h"

void ds_add_derived_column_entities(DSManagedObjectModel &model, const DSTableEntities &tables)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;

    model.addEntity("DSComputedColumn", "DSNumericColumn", true);
    for (const char *kind : {"DSComputeDivisionColumn", "DSComputeDifferenceColumn", "DSComputeSumColumn",
                             "DSComputeProductColumn", "DSComputeStandardizedColumn"})
        model.addEntity(kind, "DSComputedColumn");
    DSEntityDescription *scaled = model.addEntity("DSComputeScaledColumn", "DSComputedColumn");
    scaled->addAttribute("scalar", T::Double, DSValue::real(1));
    scaled->addAttribute("invert", T::Boolean, DSValue::boolean(false));
    model.addEntity("DSComputePowerColumn", "DSComputedColumn")->addAttribute("exponent", T::Double, DSValue::real(2));
    DSEntityDescription *log = model.addEntity("DSComputeLogarithmColumn", "DSComputedColumn");
    log->addAttribute("base", T::Double, DSValue::real(0));
    log->addAttribute("increment", T::Boolean, DSValue::boolean(false));
    model.addEntity("DSComputeRoundedColumn", "DSComputedColumn")->addAttribute("method", T::Integer16,
                                                                               DSValue::integer(0));
    DSEntityDescription *digits = model.addEntity("DSComputeLeadingDigitsColumn", "DSComputedColumn");
    digits->addAttribute("digit_count", T::Integer16, DSValue::integer(1));
    digits->addAttribute("radix", T::Integer16, DSValue::integer(10));

    model.addEntity("DSNumericConstantColumn", "DSNumericColumn")->addAttribute("value", T::Double, DSValue::real(0));
    model.addEntity("DSTextConstantColumn", "DSTextColumn")->addAttribute("value", T::String);
    DSEntityDescription *time = model.addEntity("DSTimeConstantColumn", "DSTimeColumn");
    time->addAttribute("value", T::Double, DSValue::real(0));
    time->addAttribute("interval", T::Double, DSValue::real(86400));

    // Conditions: a condition goes with its compared column.
    tables.column->addRelationship("output_conditions", "DSColumnCondition", true, "lhs_column", R::Cascade);
    tables.column->addRelationship("right_censoring_conditions", "DSColumnCondition", true,
                                   "owner_column_right_censoring", R::Cascade);
    DSEntityDescription *condition = model.addEntity("DSColumnCondition", "", true);
    condition->addAttribute("index", T::Integer32, DSValue::integer(0));
    condition->addAttribute("operator", T::Integer16, DSValue::integer(4));
    condition->addRelationship("lhs_column", "DSColumn", false, "output_conditions", R::Nullify);
    condition->addRelationship("owner_indicator", "DSIndicatorLocalColumn", false, "conditions", R::Nullify);
    condition->addRelationship("owner_column_right_censoring", "DSColumn", false, "right_censoring_conditions",
                               R::Nullify);
    model.addEntity("DSColumnConditionValue", "DSColumnCondition")->addAttribute("rhs_value", T::Double);
    model.addEntity("DSColumnConditionString", "DSColumnCondition")->addAttribute("rhs_string", T::String);
    DSEntityDescription *interval = model.addEntity("DSColumnConditionInterval", "DSColumnCondition");
    interval->addAttribute("rhs_date", T::Double);
    interval->addAttribute("rhs_interval", T::Double);
    model.addEntity("DSColumnConditionBit", "DSColumnCondition")
        ->addAttribute("rhs_bit", T::Boolean, DSValue::boolean(true));

    DSEntityDescription *indicator = model.addEntity("DSIndicatorLocalColumn", "DSIndicatorColumn");
    indicator->addAttribute("predicate_type", T::Integer16, DSValue::integer(1));
    indicator->addRelationship("conditions", "DSColumnCondition", true, "owner_indicator", R::Cascade);

    ds_register_managed_object_class<DSColumnCondition>("DSColumnCondition");
    ds_register_managed_object_class<DSColumnConditionValue>("DSColumnConditionValue");
    ds_register_managed_object_class<DSColumnConditionString>("DSColumnConditionString");
    ds_register_managed_object_class<DSColumnConditionInterval>("DSColumnConditionInterval");
    ds_register_managed_object_class<DSColumnConditionBit>("DSColumnConditionBit");
    ds_register_managed_object_class<DSIndicatorLocalColumn>("DSIndicatorLocalColumn");
    ds_register_managed_object_class<DSComputedColumn>("DSComputedColumn");
    ds_register_managed_object_class<DSComputeDivisionColumn>("DSComputeDivisionColumn");
    ds_register_managed_object_class<DSComputeDifferenceColumn>("DSComputeDifferenceColumn");
    ds_register_managed_object_class<DSComputeSumColumn>("DSComputeSumColumn");
    ds_register_managed_object_class<DSComputeProductColumn>("DSComputeProductColumn");
    ds_register_managed_object_class<DSComputeScaledColumn>("DSComputeScaledColumn");
    ds_register_managed_object_class<DSComputePowerColumn>("DSComputePowerColumn");
    ds_register_managed_object_class<DSComputeLogarithmColumn>("DSComputeLogarithmColumn");
    ds_register_managed_object_class<DSComputeRoundedColumn>("DSComputeRoundedColumn");
    ds_register_managed_object_class<DSComputeStandardizedColumn>("DSComputeStandardizedColumn");
    ds_register_managed_object_class<DSComputeLeadingDigitsColumn>("DSComputeLeadingDigitsColumn");
    ds_register_managed_object_class<DSNumericConstantColumn>("DSNumericConstantColumn");
    ds_register_managed_object_class<DSTextConstantColumn>("DSTextConstantColumn");
    ds_register_managed_object_class<DSTimeConstantColumn>("DSTimeConstantColumn");
}
