#include "DSModelEntities.h"

#include "DSColumn.h"
#include "DSColumnInput.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSTable.h"
#include "DSTableInput.h"
#include "store/DSManagedObjectModel.h"

DSTableEntities ds_add_table_entities(DSManagedObjectModel &model)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;
    auto integer = [](int64_t v) { return DSValue::integer(v); };
    auto boolean = [](bool v) { return DSValue::boolean(v); };
    DSTableEntities e;

    e.data_root = model.addEntity("DSDataRoot");
    e.data_root->addRelationship("tables", "DSTable", true, "data_root", R::Cascade);

    e.table = model.addEntity("DSTable", "", true);
    DSEntityDescription *t = e.table;
    t->addAttribute("index", T::Integer32, integer(0));
    t->addAttribute("name", T::String);
    t->addAttribute("label_colors", T::Transformable);
    t->addAttribute("confidence_level", T::Double, DSValue::real(0.95));
    t->addAttribute("multiple_tests_adjust_p", T::Boolean, boolean(false));
    t->addAttribute("multiple_tests_count", T::Integer64, integer(1));
    t->addAttribute("apply_frequency_weights", T::Boolean, boolean(false));
    for (const char *flag : {"pin_table_filters", "zoom_to_filtered_values", "show_category_labels",
                             "show_missing_values", "repeated_measures", "show_paired_differences",
                             "show_constant_hazard_line", "show_survival_medians", "sort_by_prevalence",
                             "sort_by_lower_ci"})
        t->addAttribute(flag, T::Boolean, boolean(false));
    t->addAttribute("sort_ascending", T::Boolean, boolean(true));
    for (const char *choice : {"paired_differences_relative_to", "paired_differences_graph_type",
                               "covariate_graph_type", "bar_chart_type", "proportion_bar_type",
                               "show_best_fit_line_mode"})
        t->addAttribute(choice, T::Integer16, integer(0));
    // The values registered for the user defaults that new tables copy.
    t->addAttribute("summary_table_column_mask", T::Integer64, integer(7));
    t->addAttribute("covariate_table_column_mask", T::Integer64, integer(1));
    t->addAttribute("pivot_input_count", T::Integer16, integer(3));
    t->addRelationship("data_root", "DSDataRoot", false, "tables", R::Nullify);
    t->addRelationship("columns", "DSColumn", true, "table", R::Cascade);
    t->addRelationship("inputs", "DSTableInput", true, "owner", R::Cascade);
    // One-sided: a copy of a column must not take these roles over from the
    // column it was copied from, as it would through an inverse. A deleted
    // column clears them itself.
    t->addRelationship("frequency_weights_column", "DSColumn", false);
    t->addRelationship("sort_by_column", "DSColumn", false);

    e.data_table = model.addEntity("DSDataTable", "DSTable");
    e.data_table->addAttribute("num_records", T::Integer64, integer(0));

    e.table_input = model.addEntity("DSTableInput");
    e.table_input->addRelationship("owner", "DSTable", false, "inputs", R::Nullify);
    e.table_input->addRelationship("table", "DSTable", false);

    e.column = model.addEntity("DSColumn", "", true);
    DSEntityDescription *c = e.column;
    c->addAttribute("index", T::Integer32, integer(0));
    c->addAttribute("name", T::String);
    c->addAttribute("title", T::String);
    c->addAttribute("is_edited", T::Boolean, boolean(false));
    c->addAttribute("treat_as_categories", T::Boolean, boolean(false));
    c->addAttribute("treat_as_survival_times", T::Boolean, boolean(false));
    c->addAttribute("category_labels", T::Transformable);
    c->addAttribute("ordered_values", T::Transformable);
    c->addAttribute("category_distribution", T::Integer16, integer(0));
    c->addAttribute("continuous_distribution", T::Integer16, integer(1));
    c->addAttribute("display_width", T::Double, DSValue::real(100));
    c->addAttribute("missing_values_predicate", T::Transformable);
    c->addAttribute("apply_missing_values_predicate", T::Boolean, boolean(false));
    c->addAttribute("apply_right_censoring", T::Boolean, boolean(false));
    c->addAttribute("right_censoring_predicate_type", T::Integer16, integer(0));
    c->addRelationship("table", "DSTable", false, "columns", R::Nullify);
    c->addRelationship("text_formatter", "DSTextFormatter", false, {}, R::Cascade);
    c->addRelationship("inputs", "DSColumnInput", true, "owner", R::Cascade);
    c->addRelationship("outputs", "DSColumnInput", true, "column", R::Nullify);

    e.column_input = model.addEntity("DSColumnInput");
    e.column_input->addAttribute("index", T::Integer32, integer(0));
    e.column_input->addRelationship("owner", "DSColumn", false, "inputs", R::Nullify);
    e.column_input->addRelationship("column", "DSColumn", false, "outputs", R::Nullify);

    // The abstract entities get their base classes too, so that a kind
    // without a class of its own still behaves as a table or a column.
    ds_register_managed_object_class<DSTable>("DSTable");
    ds_register_managed_object_class<DSColumn>("DSColumn");
    ds_register_managed_object_class<DSDataRoot>("DSDataRoot");
    ds_register_managed_object_class<DSDataTable>("DSDataTable");
    ds_register_managed_object_class<DSTableInput>("DSTableInput");
    ds_register_managed_object_class<DSColumnInput>("DSColumnInput");
    return e;
}
