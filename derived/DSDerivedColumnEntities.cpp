/*
 * Describes the derived columns, their joins and their conditions to the object model, then ties
 * entity names to C++ classes. Each entity gets a parent, its stored attributes with their
 * defaults, and relationships whose delete rules decide what goes when a column is deleted. The
 * attribute names are the keys that the classes' accessors read and write, so the two must stay
 * the same. A new kind of derived column needs an entity in the first part and a matching
 * registration in the second.
 */
#include "DSDerivedColumnEntities.h"

#include "DSArithmeticColumns.h"
#include "DSColumnCondition.h"
#include "DSConstantColumns.h"
#include "DSIndicatorLocalColumn.h"
#include "DSJoinedColumns.h"
#include "DSStackedTable.h"
#include "DSTimeCompositionColumn.h"
#include "DSNumericRecodeColumn.h"
#include "DSQuantileColumns.h"
#include "DSTextCombinationColumns.h"
#include "DSTimeComponentColumns.h"
#include "store/DSManagedObjectModel.h"

// The entity behind tables.column must already exist, because joins and conditions add
// relationships to it. Relationships name their destination and inverse as text, so they can
// mention entities that are only added further down, as output_conditions does with
// DSColumnCondition.
void ds_add_derived_column_entities(DSManagedObjectModel &model, const DSTableEntities &tables)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;

    // Parent of the computed numeric kinds. It is added before its children, an order kept for the
    // other parents added here as well.
    model.addEntity("DSComputedColumn", "DSNumericColumn", true);
    // These five kinds store no attributes of their own, so a plain loop is enough. Kinds with
    // settings are added one by one, because their attributes go on the returned description.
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
    // The defaults describe one leading digit in base 10.
    digits->addAttribute("digit_count", T::Integer16, DSValue::integer(1));
    digits->addAttribute("radix", T::Integer16, DSValue::integer(10));

    // The default of 4 divides the values into quartiles.
    model.addEntity("DSComputeQuantileColumn", "DSComputedColumn")
        ->addAttribute("quantile_count", T::Integer16, DSValue::integer(4));
    model.addEntity("DSComputeWordCountColumn", "DSComputedColumn");
    model.addEntity("DSComputeCharacterCountColumn", "DSComputedColumn");

    // Common parent of the fourteen calendar and clock components below. The include_fraction
    // attribute is declared once here and inherited, so the loop adds no attributes.
    DSEntityDescription *component = model.addEntity("DSComputeTimeComponentColumn", "DSComputedColumn", true);
    component->addAttribute("include_fraction", T::Boolean, DSValue::boolean(false));
    for (const char *kind : {"DSComputeGregorianYearColumn", "DSComputeISOWeekNumberingYearColumn",
                             "DSComputeQuarterOfYearColumn", "DSComputeMonthOfYearColumn", "DSComputeWeekOfYearColumn",
                             "DSComputeDayOfYearColumn", "DSComputeDayOfMonthColumn", "DSComputeDayOfWeekColumn",
                             "DSComputeHourOfDayColumn", "DSComputeHourOfWeekColumn", "DSComputeMinuteOfHourColumn",
                             "DSComputeMinuteOfDayColumn", "DSComputeSecondOfMinuteColumn",
                             "DSComputeSecondOfDayColumn"})
        model.addEntity(kind, "DSComputeTimeComponentColumn");
    // The parent follows the kind of result: this column yields times, so it goes under
    // DSTimeColumn and not under DSComputedColumn. The same holds for DSTimeElapsedColumn, whereas
    // a time difference is a number.
    model.addEntity("DSTimeOfDayColumn", "DSTimeColumn");
    DSEntityDescription *difference = model.addEntity("DSComputeTimeDifferenceColumn", "DSComputedColumn");
    difference->addAttribute("gregorian_unit", T::Integer16, DSValue::integer(2));
    difference->addAttribute("gregorian_unit_count", T::Integer16, DSValue::integer(1));
    // Declared again because this entity comes directly from DSComputedColumn and so does not
    // inherit the attribute of the time components.
    difference->addAttribute("include_fraction", T::Boolean, DSValue::boolean(false));
    model.addEntity("DSTimeElapsedColumn", "DSTimeColumn")->addAttribute("epoch_date", T::Double, DSValue::real(0));

    // Joins: a condition goes with its joined column; the joined columns of
    // a deleted key column are deleted by the column itself.
    tables.column->addRelationship("join_conditions", "DSJoinColumnCondition", true, "owner", R::Cascade);
    // A key column's deletion only empties the condition's link to it. Cascade is kept for the
    // owner, so the condition itself is not deleted through its key columns.
    tables.column->addRelationship("local_joins", "DSJoinColumnCondition", true, "local_column", R::Nullify);
    tables.column->addRelationship("foreign_joins", "DSJoinColumnCondition", true, "foreign_column", R::Nullify);
    // Each of the three links below is the inverse of one relationship added to the column entity
    // above. The names must agree on both sides: owner pairs with join_conditions, local_column
    // with local_joins and foreign_column with foreign_joins.
    DSEntityDescription *join = model.addEntity("DSJoinColumnCondition");
    join->addAttribute("index", T::Integer32, DSValue::integer(0));
    join->addAttribute("operator", T::Integer16, DSValue::integer(4));
    join->addRelationship("owner", "DSColumn", false, "join_conditions", R::Nullify);
    join->addRelationship("local_column", "DSColumn", false, "local_joins", R::Nullify);
    join->addRelationship("foreign_column", "DSColumn", false, "foreign_joins", R::Nullify);
    // One joined entity per kind of column, so that the result can be used like any column of its
    // kind. They declare nothing themselves, because join_conditions sits on the general column
    // entity.
    model.addEntity("DSNumericJoinedColumn", "DSNumericColumn");
    model.addEntity("DSTextJoinedColumn", "DSTextColumn");
    model.addEntity("DSTimeJoinedColumn", "DSTimeColumn");
    model.addEntity("DSIndicatorJoinedColumn", "DSIndicatorColumn");

    DSEntityDescription *composed = model.addEntity("DSTimeCompositionColumn", "DSTimeColumn");
    for (const char *type : {"year_input_type", "subyear_input_type", "hour_input_type"})
        composed->addAttribute(type, T::Integer16, DSValue::integer(0));
    // Has no default, unlike the attributes around it, so a year is present only once one has been
    // stored.
    composed->addAttribute("constant_year", T::Integer32);
    composed->addAttribute("two_digit_year_start", T::Integer32, DSValue::integer(1930));
    for (const char *flag : {"has_minute_input", "has_second_input", "has_date_input"})
        composed->addAttribute(flag, T::Boolean, DSValue::boolean(false));

    // A stacked table is itself a table, and its columns again come in one entity per kind. The
    // last two entities are a numeric source index and a textual source name.
    model.addEntity("DSStackedTable", "DSTable");
    model.addEntity("DSNumericStackedColumn", "DSNumericColumn");
    model.addEntity("DSTextStackedColumn", "DSTextColumn");
    model.addEntity("DSTimeStackedColumn", "DSTimeColumn");
    model.addEntity("DSIndicatorStackedColumn", "DSIndicatorColumn");
    model.addEntity("DSNumericSourceIndexColumn", "DSNumericColumn");
    model.addEntity("DSTextSourceNameColumn", "DSTextColumn");

    DSEntityDescription *recode = model.addEntity("DSNumericRecodeColumn", "DSNumericColumn");
    // Neither mapping has a default, so a new recode column starts without stored mappings.
    recode->addAttribute("value_mapping", T::Transformable);
    recode->addAttribute("range_mapping", T::Transformable);
    model.addEntity("DSTextConcatenationColumn", "DSTextColumn")->addAttribute("separator", T::String);
    model.addEntity("DSTextTupleColumn", "DSTextColumn");

    model.addEntity("DSNumericConstantColumn", "DSNumericColumn")->addAttribute("value", T::Double, DSValue::real(0));
    model.addEntity("DSTextConstantColumn", "DSTextColumn")->addAttribute("value", T::String);
    // With both defaults the column stands for one whole day, 1 January 2001 GMT: value 0 is the
    // reference date and 86400 seconds make a day.
    DSEntityDescription *time = model.addEntity("DSTimeConstantColumn", "DSTimeColumn");
    time->addAttribute("value", T::Double, DSValue::real(0));
    time->addAttribute("interval", T::Double, DSValue::real(86400));

    // Conditions: a condition goes with its compared column.
    tables.column->addRelationship("output_conditions", "DSColumnCondition", true, "lhs_column", R::Cascade);
    // Second route from a column to conditions. Here the column owns the condition as part of its
    // censoring settings, while output_conditions lists the conditions that compare the column's
    // values.
    tables.column->addRelationship("right_censoring_conditions", "DSColumnCondition", true,
                                   "owner_column_right_censoring", R::Cascade);
    // A condition can be reached from three sides: the compared column, an indicator and a
    // right-censored column. All three cascade, so deleting any of them deletes the condition. The
    // links back are nullified, so deleting a condition leaves the columns in place. For example,
    // if an indicator has one condition on column A and one on column B, deleting A removes the
    // first and leaves the second.
    DSEntityDescription *condition = model.addEntity("DSColumnCondition", "", true);
    condition->addAttribute("index", T::Integer32, DSValue::integer(0));
    // The default 4 is ds_condition_equal. The codes go up to 99 for ds_condition_contains, well
    // within 16 bits.
    condition->addAttribute("operator", T::Integer16, DSValue::integer(4));
    condition->addRelationship("lhs_column", "DSColumn", false, "output_conditions", R::Nullify);
    // Points to DSIndicatorLocalColumn and not to DSColumn, because the inverse, conditions, is
    // declared on that entity alone.
    condition->addRelationship("owner_indicator", "DSIndicatorLocalColumn", false, "conditions", R::Nullify);
    condition->addRelationship("owner_column_right_censoring", "DSColumn", false, "right_censoring_conditions",
                               R::Nullify);
    // No default is given: the accessor rhs_value() supplies NaN as its fallback, so an unset
    // value is not taken for a real 0. The same goes for rhs_date below.
    model.addEntity("DSColumnConditionValue", "DSColumnCondition")->addAttribute("rhs_value", T::Double);
    model.addEntity("DSColumnConditionString", "DSColumnCondition")->addAttribute("rhs_string", T::String);
    DSEntityDescription *interval = model.addEntity("DSColumnConditionInterval", "DSColumnCondition");
    interval->addAttribute("rhs_date", T::Double);
    interval->addAttribute("rhs_interval", T::Double);
    // Unless set otherwise, a new condition of this kind compares the indicator with 1.
    model.addEntity("DSColumnConditionBit", "DSColumnCondition")
        ->addAttribute("rhs_bit", T::Boolean, DSValue::boolean(true));

    DSEntityDescription *indicator = model.addEntity("DSIndicatorLocalColumn", "DSIndicatorColumn");
    indicator->addAttribute("predicate_type", T::Integer16, DSValue::integer(1));
    // The indicator's own side of owner_indicator. Cascade makes its conditions go with it, even
    // though the columns they compare remain.
    indicator->addRelationship("conditions", "DSColumnCondition", true, "owner_indicator", R::Cascade);

    // From here on, entity names are bound to the C++ classes that stand for them. The compiler
    // does not check the string against the type or the model, so each must repeat exactly the
    // name given to addEntity. The calls take no model, only the name and the class.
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
    ds_register_managed_object_class<DSComputeQuantileColumn>("DSComputeQuantileColumn");
    ds_register_managed_object_class<DSComputeWordCountColumn>("DSComputeWordCountColumn");
    ds_register_managed_object_class<DSComputeCharacterCountColumn>("DSComputeCharacterCountColumn");
    // The fourteen time components are registered one by one, since each has a class of its own.
    // Their shared parent entity gets no entry here.
    ds_register_managed_object_class<DSComputeGregorianYearColumn>("DSComputeGregorianYearColumn");
    ds_register_managed_object_class<DSComputeISOWeekNumberingYearColumn>("DSComputeISOWeekNumberingYearColumn");
    ds_register_managed_object_class<DSComputeQuarterOfYearColumn>("DSComputeQuarterOfYearColumn");
    ds_register_managed_object_class<DSComputeMonthOfYearColumn>("DSComputeMonthOfYearColumn");
    ds_register_managed_object_class<DSComputeWeekOfYearColumn>("DSComputeWeekOfYearColumn");
    ds_register_managed_object_class<DSComputeDayOfYearColumn>("DSComputeDayOfYearColumn");
    ds_register_managed_object_class<DSComputeDayOfMonthColumn>("DSComputeDayOfMonthColumn");
    ds_register_managed_object_class<DSComputeDayOfWeekColumn>("DSComputeDayOfWeekColumn");
    ds_register_managed_object_class<DSComputeHourOfDayColumn>("DSComputeHourOfDayColumn");
    ds_register_managed_object_class<DSComputeHourOfWeekColumn>("DSComputeHourOfWeekColumn");
    ds_register_managed_object_class<DSComputeMinuteOfHourColumn>("DSComputeMinuteOfHourColumn");
    ds_register_managed_object_class<DSComputeMinuteOfDayColumn>("DSComputeMinuteOfDayColumn");
    ds_register_managed_object_class<DSComputeSecondOfMinuteColumn>("DSComputeSecondOfMinuteColumn");
    ds_register_managed_object_class<DSComputeSecondOfDayColumn>("DSComputeSecondOfDayColumn");
    ds_register_managed_object_class<DSTimeOfDayColumn>("DSTimeOfDayColumn");
    ds_register_managed_object_class<DSComputeTimeDifferenceColumn>("DSComputeTimeDifferenceColumn");
    ds_register_managed_object_class<DSTimeElapsedColumn>("DSTimeElapsedColumn");
    ds_register_managed_object_class<DSNumericJoinedColumn>("DSNumericJoinedColumn");
    ds_register_managed_object_class<DSTextJoinedColumn>("DSTextJoinedColumn");
    ds_register_managed_object_class<DSTimeJoinedColumn>("DSTimeJoinedColumn");
    ds_register_managed_object_class<DSIndicatorJoinedColumn>("DSIndicatorJoinedColumn");
    ds_register_managed_object_class<DSTimeCompositionColumn>("DSTimeCompositionColumn");
    // The one table class among these registrations; its column kinds follow.
    ds_register_managed_object_class<DSStackedTable>("DSStackedTable");
    ds_register_managed_object_class<DSNumericStackedColumn>("DSNumericStackedColumn");
    ds_register_managed_object_class<DSTextStackedColumn>("DSTextStackedColumn");
    ds_register_managed_object_class<DSTimeStackedColumn>("DSTimeStackedColumn");
    ds_register_managed_object_class<DSIndicatorStackedColumn>("DSIndicatorStackedColumn");
    ds_register_managed_object_class<DSNumericSourceIndexColumn>("DSNumericSourceIndexColumn");
    ds_register_managed_object_class<DSTextSourceNameColumn>("DSTextSourceNameColumn");
    ds_register_managed_object_class<DSNumericRecodeColumn>("DSNumericRecodeColumn");
    ds_register_managed_object_class<DSTextConcatenationColumn>("DSTextConcatenationColumn");
    ds_register_managed_object_class<DSTextTupleColumn>("DSTextTupleColumn");
    ds_register_managed_object_class<DSNumericConstantColumn>("DSNumericConstantColumn");
    ds_register_managed_object_class<DSTextConstantColumn>("DSTextConstantColumn");
    ds_register_managed_object_class<DSTimeConstantColumn>("DSTimeConstantColumn");
}
