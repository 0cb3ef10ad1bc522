#include "DSDerivedEntities.h"

#include "DSPartition.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "store/DSManagedObjectModel.h"

void ds_add_partition_entities(DSManagedObjectModel &model, const DSTableEntities &tables)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;
    auto integer = [](int64_t v) { return DSValue::integer(v); };

    // A column owns its partitions: deleting the column deletes them. The
    // partition's column has no inverse, as one column holds three.
    for (const char *role : {"pivot_partition", "filter_partition", "covariate_partition"})
        tables.column->addRelationship(role, "DSPartition", false, {}, R::Cascade);

    DSEntityDescription *partition = model.addEntity("DSPartition", "", true);
    partition->addAttribute("partition_type", T::Integer16, integer(0));
    partition->addAttribute("quantile_count", T::Integer16, integer(4));
    partition->addRelationship("column", "DSColumn", false, {}, R::Nullify);

    DSEntityDescription *numeric = model.addEntity("DSNumericPartition", "DSPartition");
    numeric->addAttribute("fixed_width_resolution_level", T::Integer16, integer(1));
    numeric->addAttribute("custom_interval_cutoffs", T::Transformable);

    DSEntityDescription *text = model.addEntity("DSTextPartition", "DSPartition");
    text->addAttribute("common_prefix_length", T::Integer16, integer(1));
    text->addAttribute("custom_text_cutoffs", T::Transformable);

    DSEntityDescription *time = model.addEntity("DSTimePartition", "DSPartition");
    // A day, for a fixed unit chosen before any is set.
    time->addAttribute("fixed_time_unit", T::Integer16, integer(12));
    time->addAttribute("time_resolution_level", T::Integer16, integer(0));

    ds_register_managed_object_class<DSPartition>("DSPartition");
    ds_register_managed_object_class<DSNumericPartition>("DSNumericPartition");
    ds_register_managed_object_class<DSTextPartition>("DSTextPartition");
    ds_register_managed_object_class<DSTimePartition>("DSTimePartition");
}

void ds_add_filter_entities(DSManagedObjectModel &model, const DSTableEntities &tables)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;

    tables.table->addRelationship("filter_sets", "DSTableFilterSet", true, "owner", R::Cascade);

    DSEntityDescription *set = model.addEntity("DSTableFilterSet");
    set->addAttribute("index", T::Integer32, DSValue::integer(0));
    set->addAttribute("name", T::String);
    set->addAttribute("filter_count", T::Integer16, DSValue::integer(3));
    set->addRelationship("owner", "DSTable", false, "filter_sets", R::Nullify);
    set->addRelationship("filters", "DSTableFilter", true, "owner", R::Cascade);

    DSEntityDescription *filter = model.addEntity("DSTableFilter");
    filter->addAttribute("index", T::Integer16, DSValue::integer(0));
    filter->addAttribute("is_enabled", T::Boolean, DSValue::boolean(true));
    for (const char *selection : {"categoryIndexSet", "yearIndexSet", "monthIndexSet", "dayOfMonthIndexSet",
                                  "dayOfWeekIndexSet", "hourOfDayIndexSet"})
        filter->addAttribute(selection, T::Transformable);
    // The deletion of a column deletes the filters on it (the column's
    // cascade walks its table's filter sets).
    filter->addRelationship("column", "DSColumn", false, {}, R::Nullify);
    filter->addRelationship("owner", "DSTableFilterSet", false, "filters", R::Nullify);

    ds_register_managed_object_class<DSTableFilterSet>("DSTableFilterSet");
    ds_register_managed_object_class<DSTableFilter>("DSTableFilter");
}
