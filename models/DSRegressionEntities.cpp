/*
 * Builds the schema under which regression objects are stored: attributes with their defaults,
 * relationships with their inverses and delete rules, and last the binding of entity names to C++
 * classes. Deletion runs downwards, from the table to its models and from a model to its outcomes,
 * explanatory variables and predictions, while the links back up only nullify. Two-way
 * relationships are declared from both ends, so the two names have to be changed together. The
 * same strings serve as keys at run time: DSRegressionModel reads its children through
 * "outcome_variables", "explanatory_variables" and "predictions".
 */
#include "DSRegressionEntities.h"

#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "store/DSManagedObjectModel.h"

void ds_add_regression_entities(DSManagedObjectModel &model, const DSTableEntities &tables)
{
    using T = DSAttributeType;
    using R = DSDeleteRule;
    auto integer = [](int64_t v) { return DSValue::integer(v); };
    auto boolean = [](bool v) { return DSValue::boolean(v); };

    // The table's half of the pair; the model's "table" below is the other. Deleting a table takes
    // its models along, whereas deleting a model leaves the table in place.
    tables.table->addRelationship("regression_models", "DSRegressionModel", true, "table", R::Cascade);

    DSEntityDescription *m = model.addEntity("DSRegressionModel");
    m->addAttribute("name", T::String);
    m->addAttribute("index", T::Integer32, integer(0));
    m->addAttribute("include_constant", T::Boolean, boolean(true));
    m->addAttribute("fixed_effects", T::Boolean, boolean(false));
    m->addAttribute("robust_standard_errors", T::Boolean, boolean(false));
    m->addAttribute("clustered_standard_errors", T::Boolean, boolean(false));
    m->addAttribute("report_odds_ratios", T::Boolean, boolean(false));
    // Enumerated choices are stored as small integers, so renumbering an enum changes the meaning
    // of stored models.
    m->addAttribute("null_hypothesis", T::Integer16, integer(0));
    m->addAttribute("residual_scatterplot_type", T::Integer16, integer(0));
    m->addAttribute("residual_binary_graph_type", T::Integer16, integer(0));
    m->addAttribute("outcome_table_column_mask", T::Integer64, integer(0));
    m->addAttribute("explanatory_table_column_mask", T::Integer64, integer(0));
    m->addRelationship("table", "DSTable", false, "regression_models", R::Nullify);
    m->addRelationship("outcome_variables", "DSOutcomeVariable", true, "model", R::Cascade);
    m->addRelationship("explanatory_variables", "DSExplanatoryVariable", true, "model", R::Cascade);
    m->addRelationship("predictions", "DSPrediction", true, "model", R::Cascade);
    // One-sided: columns and predictions that a model points at; the
    // column's deletion clears them.
    m->addRelationship("active_prediction", "DSPrediction", false);
    // With no inverse named, the column does not list the models that use it as panel column. Code
    // that needs to know has to ask the model, as columnsRead() does.
    m->addRelationship("panel_column", "DSColumn", false);
    m->addRelationship("plot_against_column", "DSColumn", false);

    DSEntityDescription *o = model.addEntity("DSOutcomeVariable");
    o->addAttribute("index", T::Integer32, integer(0));
    o->addAttribute("is_expanded", T::Boolean, boolean(true));
    o->addAttribute("treat_as_categories", T::Boolean, boolean(false));
    // Declared without a default, unlike its neighbours, so a new outcome has no stored base
    // category until one is set.
    o->addAttribute("base_category", T::Integer64);
    // One model choice is kept for each way of reading the outcome. Switching treat_as_categories
    // therefore does not overwrite the choice made for the other readings.
    o->addAttribute("binary_model", T::Integer16, integer(DSBinaryLogit));
    o->addAttribute("category_model", T::Integer16, integer(DSCategoryMultinomialLogit));
    o->addAttribute("cardinal_model", T::Integer16, integer(DSCardinalLinear));
    o->addAttribute("ordered_values", T::Transformable);
    o->addAttribute("default_is_censored", T::Boolean, boolean(false));
    // The flag is stored apart from the predicate type and the conditions, so censoring can be
    // switched off without losing its setup.
    o->addAttribute("apply_right_censoring", T::Boolean, boolean(false));
    o->addAttribute("right_censoring_predicate_type", T::Integer16, integer(2));
    o->addRelationship("column", "DSColumn", false);
    o->addRelationship("model", "DSRegressionModel", false, "outcome_variables", R::Nullify);
    o->addRelationship("column_relations", "DSOutcomeColumnRelation", true, "owner", R::Cascade);
    o->addRelationship("right_censoring_conditions", "DSColumnCondition", true, "owner_outcome_right_censoring",
                       R::Cascade);
    // The condition entity is declared elsewhere and gains its back link to the outcome here. When
    // it is not found the back link is skipped, although the outcome's side above already names it
    // as inverse; hence the order of declaration.
    if (DSEntityDescription *condition = model.entityNamedForDeclaring("DSColumnCondition"))
        condition->addRelationship("owner_outcome_right_censoring", "DSOutcomeVariable", false,
                                   "right_censoring_conditions", R::Nullify);

    // Ties an outcome to a further column: tag tells the relations of one outcome apart and
    // is_applied switches one on or off. The relation dies with its outcome, but the column it
    // points at does not.
    DSEntityDescription *relation = model.addEntity("DSOutcomeColumnRelation");
    relation->addAttribute("tag", T::Integer16, integer(0));
    relation->addAttribute("is_applied", T::Boolean, boolean(false));
    relation->addRelationship("column", "DSColumn", false);
    relation->addRelationship("owner", "DSOutcomeVariable", false, "column_relations", R::Nullify);

    // Holds what column variables and interactions share. A model's "explanatory_variables" is
    // typed to this entity, so one ordered set holds both kinds and readers tell them apart with
    // dynamic_cast.
    DSEntityDescription *v = model.addEntity("DSExplanatoryVariable", "", true);
    v->addAttribute("index", T::Integer32, integer(0));
    v->addAttribute("is_included", T::Boolean, boolean(true));
    v->addAttribute("is_expanded", T::Boolean, boolean(true));
    v->addAttribute("null_hypothesis", T::Integer16, integer(0));
    v->addRelationship("model", "DSRegressionModel", false, "explanatory_variables", R::Nullify);

    DSEntityDescription *cv = model.addEntity("DSExplanatoryColumnVariable", "DSExplanatoryVariable");
    cv->addAttribute("treat_as_categories", T::Boolean, boolean(false));
    // No default here either: insertNewExplanatoryVariableWithColumn() fills it with the first
    // category that is not missing, and only for a variable treated as categories.
    cv->addAttribute("omitted_category", T::Integer64);
    cv->addAttribute("higher_order_terms", T::Integer16, integer(0));
    cv->addRelationship("column", "DSColumn", false);
    // An interaction cannot live without its inputs.
    cv->addRelationship("outputs", "DSExplanatoryInteractionVariable", true, "inputs", R::Cascade);
    cv->addRelationship("prediction_assumptions", "DSPredictionAssumption", true, "explanatory_variable",
                        R::Cascade);

    DSEntityDescription *iv = model.addEntity("DSExplanatoryInteractionVariable", "DSExplanatoryVariable");
    // Nullify in this direction, against the cascade of "outputs": deleting an interaction leaves
    // its column variables in the model, but deleting one input removes the interaction.
    iv->addRelationship("inputs", "DSExplanatoryColumnVariable", true, "outputs", R::Nullify);

    DSEntityDescription *p = model.addEntity("DSPrediction");
    p->addAttribute("index", T::Integer32, integer(0));
    p->addAttribute("outcome_category", T::Integer32, integer(0));
    p->addAttribute("outcome_stratum", T::Integer32, integer(0));
    p->addAttribute("prediction_type", T::Integer16, integer(0));
    // A fraction, not a percentage: 0.95 means 95 percent.
    p->addAttribute("confidence_level", T::Double, DSValue::real(0.95));
    p->addRelationship("model", "DSRegressionModel", false, "predictions", R::Nullify);
    p->addRelationship("outcome_variable", "DSOutcomeVariable", false);
    // An assumption has two owners, its prediction and its explanatory variable. Both cascade to
    // it, so it goes as soon as either is deleted.
    p->addRelationship("prediction_assumptions", "DSPredictionAssumption", true, "prediction", R::Cascade);

    DSEntityDescription *a = model.addEntity("DSPredictionAssumption");
    // Numeric and categorical assumptions use separate fields; the numeric one starts unset, the
    // category at 0.
    a->addAttribute("numeric_value", T::Double);
    a->addAttribute("category_value", T::Integer32, integer(0));
    a->addRelationship("prediction", "DSPrediction", false, "prediction_assumptions", R::Nullify);
    a->addRelationship("explanatory_variable", "DSExplanatoryColumnVariable", false, "prediction_assumptions",
                       R::Nullify);

    // Registration ties the entity name to the class that the dynamic_casts and typed inserts of
    // DSRegressionModel expect. DSOutcomeColumnRelation gets no class here, and columnsRead()
    // accordingly reads its column by key from a plain DSManagedObject.
    ds_register_managed_object_class<DSRegressionModel>("DSRegressionModel");
    ds_register_managed_object_class<DSOutcomeVariable>("DSOutcomeVariable");
    ds_register_managed_object_class<DSExplanatoryVariable>("DSExplanatoryVariable");
    ds_register_managed_object_class<DSExplanatoryColumnVariable>("DSExplanatoryColumnVariable");
    ds_register_managed_object_class<DSExplanatoryInteractionVariable>("DSExplanatoryInteractionVariable");
    ds_register_managed_object_class<DSPrediction>("DSPrediction");
    ds_register_managed_object_class<DSPredictionAssumption>("DSPredictionAssumption");
}
