/*
 * Holds one regression's setup on top of the managed object store: its outcomes, explanatory
 * variables and predictions, ordered by index, and which of them is active. Structural inserts
 * follow one pattern: create the object, fill it from the column, attach it to the model, then
 * drop the data matrix and set needs_regression, so that the next fit starts from the new setup.
 * That flag, needs_panels_rebuilt, the active outcome and the active explanatory variable live in
 * memory only. The awake methods therefore set them afresh, and didTurnIntoFault() clears them
 * together with the design and the cached fits.
 */
#include "DSRegressionModel.h"

#include <algorithm>

#include "DSColumn.h"
#include "DSColumnCondition.h"
#include "DSColumnStatistics.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSIndexedObjects.h"
#include "DSIndicatorColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegressionDesign.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSUserDefaults.h"
#include "store/DSManagedObjectContext.h"

namespace {
// Sorts by index first and filters by type afterwards, so objects of another class are left out
// without disturbing the order of the rest.
template <class T> std::vector<T *> sorted_as(const DSObjectSet &set)
{
    std::vector<T *> list;
    for (DSManagedObject *o : sortedIndexedObjects(set))
        if (auto *t = dynamic_cast<T *>(o))
            list.push_back(t);
    return list;
}
} // namespace

DSRegressionModel::DSRegressionModel() = default;
DSRegressionModel::~DSRegressionModel() { unloadDataMatrix(); }

DSTable *DSRegressionModel::table() const { return objectForKeyAs<DSTable>("table"); }
DSColumn *DSRegressionModel::panel_column() const { return objectForKeyAs<DSColumn>("panel_column"); }
void DSRegressionModel::setPanel_column(DSColumn *column) { setObjectForKey("panel_column", column); }
DSPrediction *DSRegressionModel::active_prediction() const { return objectForKeyAs<DSPrediction>("active_prediction"); }
void DSRegressionModel::setActive_prediction(DSPrediction *p) { setObjectForKey("active_prediction", p); }

// The two flags are plain members and not attributes of the entity, so they are answered here
// before the base class looks the key up. Both accessors must know the same keys.
DSValue DSRegressionModel::valueForKey(const std::string &key) const
{
    if (key == "needs_regression")
        return DSValue::boolean(needs_regression);
    if (key == "needs_panels_rebuilt")
        return DSValue::boolean(needs_panels_rebuilt);
    return DSManagedObject::valueForKey(key);
}

bool DSRegressionModel::setValueForKey(const std::string &key, const DSValue &value)
{
    if (key == "needs_regression") {
        // Assigned directly, past the base class, so the stored object is not touched by a change
        // of the flag.
        needs_regression = value.toBool();
        return true;
    }
    if (key == "needs_panels_rebuilt") {
        needs_panels_rebuilt = value.toBool();
        return true;
    }
    return DSManagedObject::setValueForKey(key, value);
}

// The setting alone is not enough: without a panel column there are no groups, and the model
// behaves as if fixed effects were off.
bool DSRegressionModel::hasFixedEffects() const { return fixed_effects() && panel_column(); }
// Panel effects already absorb any constant, which would be collinear with them. The user's
// include_constant stays stored and counts again once the fixed effects are gone.
bool DSRegressionModel::hasConstantTerm() const { return include_constant() && !hasFixedEffects(); }
bool DSRegressionModel::hasClusters() const
{
    // Clustering refines robust errors, so all three must hold; the clustered flag by itself has
    // no effect.
    return robust_standard_errors() && clustered_standard_errors() && panel_column();
}

// Collects the columns the model refers to, in order of first use. It goes by reference and not by
// current use: variables that are not included, relations that are not applied and conditions of a
// switched-off censoring count too.
std::vector<DSColumn *> DSRegressionModel::columnsRead() const
{
    std::vector<DSColumn *> columns;
    // Drops null columns and repeats. A column that is both an outcome and an interaction input is
    // listed once, at its first place.
    auto add = [&columns](DSColumn *column) {
        if (column && std::find(columns.begin(), columns.end(), column) == columns.end())
            columns.push_back(column);
    };
    for (DSOutcomeVariable *outcome : sortedOutcomeVariables()) {
        add(outcome->column());
        for (DSManagedObject *relation : outcome->objectsForKey("column_relations"))
            add(relation->objectForKeyAs<DSColumn>("column"));
        for (DSColumnCondition *condition : outcome->sortedCensoringConditions())
            add(condition->lhs_column());
    }
    for (DSExplanatoryVariable *variable : sortedExplanatoryVariables()) {
        // An interaction has no column of its own; its columns are those of its inputs.
        if (auto *column = dynamic_cast<DSExplanatoryColumnVariable *>(variable))
            add(column->column());
        else if (auto *interaction = dynamic_cast<DSExplanatoryInteractionVariable *>(variable))
            for (DSExplanatoryColumnVariable *input : interaction->sortedInputs())
                add(input->column());
    }
    add(panel_column());
    add(objectForKeyAs<DSColumn>("plot_against_column"));
    // The weights belong to the table, not to the model, but the fits read them.
    if (DSTable *owner = table())
        add(owner->frequency_weights_column());
    return columns;
}

int64_t DSRegressionModel::numberOfOutcomeColumns() const { return int64_t(objectsForKey("outcome_variables").size()); }

// With all set, the count is an upper bound: the constant counts even when it is switched off, and
// so do variables outside the design. Without it, only what the present settings use is counted.
// With fixed effects in force the constant thus adds 1 to the first count and 0 to the second.
int64_t DSRegressionModel::numberOfRegressors(bool all)
{
    int64_t count = all ? 1 : (hasConstantTerm() ? 1 : 0);
    for (DSExplanatoryVariable *v : sortedExplanatoryVariables())
        if (all)
            count += v->numberOfRegressors(true);
        else if (v->isInDesign())
            count += v->numberOfRegressors(false);
    return count;
}

// The cheaper count for the present design, adding up what the variables have cached. Unlike
// numberOfRegressors(false), it leaves out variables with a negative index.
int64_t DSRegressionModel::cachedNumberOfRegressors()
{
    int64_t count = hasConstantTerm() ? 1 : 0;
    for (DSExplanatoryVariable *v : sortedIncludedExplanatoryVariables())
        count += v->cachedNumberOfRegressors();
    return count;
}

std::vector<DSOutcomeVariable *> DSRegressionModel::sortedOutcomeVariables() const
{
    return sorted_as<DSOutcomeVariable>(objectsForKey("outcome_variables"));
}

std::vector<DSExplanatoryVariable *> DSRegressionModel::sortedExplanatoryVariables() const
{
    return sorted_as<DSExplanatoryVariable>(objectsForKey("explanatory_variables"));
}

std::vector<DSExplanatoryVariable *> DSRegressionModel::sortedIncludedExplanatoryVariables() const
{
    std::vector<DSExplanatoryVariable *> list;
    for (DSExplanatoryVariable *v : sortedExplanatoryVariables())
        if (v->index() >= 0 && v->isInDesign())
            list.push_back(v);
    return list;
}

// Column variables come first and interactions after them, each group in index order. An
// interaction's inputs are column variables, so they precede it even when its index is lower.
// Variables that are not included stay in the list.
std::vector<DSExplanatoryVariable *> DSRegressionModel::explanatoryVariablesSortedForDataMatrix() const
{
    std::vector<DSExplanatoryVariable *> list, interactions;
    for (DSExplanatoryVariable *v : sortedExplanatoryVariables())
        (dynamic_cast<DSExplanatoryInteractionVariable *>(v) ? interactions : list).push_back(v);
    list.insert(list.end(), interactions.begin(), interactions.end());
    return list;
}

std::vector<DSPrediction *> DSRegressionModel::sortedPredictions() const
{
    return sorted_as<DSPrediction>(objectsForKey("predictions"));
}

DSOutcomeVariable *DSRegressionModel::outcomeVariableAtIndex(int64_t index) const
{
    auto list = sortedOutcomeVariables();
    // Counts positions in the sorted list, negative indexes included, unlike
    // explanatoryVariableAtIndex(). Out of range gives null.
    return index >= 0 && index < int64_t(list.size()) ? list[size_t(index)] : nullptr;
}

DSExplanatoryVariable *DSRegressionModel::explanatoryVariableAtIndex(int64_t index) const
{
    auto list = sortedExplanatoryVariables();
    int64_t removed = 0;
    // Relies on the ascending sort, which puts negative indexes at the front. With indexes -1, 0
    // and 1, removed becomes 1, and a request for index 0 reads list position 1.
    while (removed < int64_t(list.size()) && list[size_t(removed)]->index() < 0)
        removed++;
    const int64_t at = index + removed;
    return index >= 0 && at < int64_t(list.size()) ? list[size_t(at)] : nullptr;
}

DSPrediction *DSRegressionModel::predictionAtIndex(int64_t index) const
{
    return dynamic_cast<DSPrediction *>(indexedObjectInSet(objectsForKey("predictions"), index));
}

void DSRegressionModel::insertOutcomeVariable(DSOutcomeVariable *o, int64_t index)
{
    insertIndexedObject(o, objectsForKey("outcome_variables"), index);
}
void DSRegressionModel::insertExplanatoryVariable(DSExplanatoryVariable *v, int64_t index)
{
    insertIndexedObject(v, objectsForKey("explanatory_variables"), index);
}
void DSRegressionModel::insertPrediction(DSPrediction *p, int64_t index)
{
    insertIndexedObject(p, objectsForKey("predictions"), index);
}
DSOutcomeVariable *DSRegressionModel::removeOutcomeVariableFromIndex(int64_t index)
{
    return dynamic_cast<DSOutcomeVariable *>(removeIndexedObjectInSet(objectsForKey("outcome_variables"), index));
}
DSExplanatoryVariable *DSRegressionModel::removeExplanatoryVariableFromIndex(int64_t index)
{
    return dynamic_cast<DSExplanatoryVariable *>(
        removeIndexedObjectInSet(objectsForKey("explanatory_variables"), index));
}
DSPrediction *DSRegressionModel::removePredictionFromIndex(int64_t index)
{
    return dynamic_cast<DSPrediction *>(removeIndexedObjectInSet(objectsForKey("predictions"), index));
}

DSOutcomeVariable *DSRegressionModel::insertNewOutcomeVariableWithColumn(DSColumn *column)
{
    auto *outcome = managedObjectContext()->insertNewObject<DSOutcomeVariable>("DSOutcomeVariable");
    // Counted before setModel() attaches the outcome, so that n is the position after the existing
    // ones and does not include the new one.
    const int64_t n = numberOfOutcomeColumns();
    outcome->setColumn(column);
    outcome->setIs_expanded(true);
    outcome->setOrdered_values(column->ordered_values());
    const bool indicator = dynamic_cast<DSIndicatorColumn *>(column) != nullptr;
    // An indicator is never split into categories and a text column always is, having no numeric
    // reading; other columns follow their own setting.
    outcome->setTreat_as_categories(!indicator && (column->treat_as_categories() || dynamic_cast<DSTextColumn *>(column)));
    // From five bins on, the starting choice is ordered probit in place of the entity's default,
    // multinomial logit. With four bins the default stays.
    if (outcome->treat_as_categories() && column->numberOfBins() >= 5)
        outcome->setCategory_model(DSCategoryOrderedProbit);
    // Survival times start as a Cox model and take over the column's censoring settings, so the
    // outcome can later be changed without altering the column.
    if (column->treat_as_survival_times()) {
        outcome->setCardinal_model(DSCardinalCox);
        outcome->setApply_right_censoring(column->apply_right_censoring());
        outcome->setRight_censoring_predicate_type(column->right_censoring_predicate_type());
    }
    outcome->setModel(this);
    insertOutcomeVariable(outcome, n);
    unloadDataMatrix();
    needs_regression = true;
    // An existing selection is kept; only the first outcome becomes active by itself.
    if (!active_outcome)
        active_outcome = outcome;
    return outcome;
}

DSExplanatoryColumnVariable *DSRegressionModel::insertNewExplanatoryVariableWithColumn(DSColumn *column)
{
    const int64_t n = int64_t(objectsForKey("explanatory_variables").size());
    auto *v = managedObjectContext()->insertNewObject<DSExplanatoryColumnVariable>("DSExplanatoryColumnVariable");
    v->setColumn(column);
    v->setIs_included(true);
    v->setIs_expanded(true);
    if (dynamic_cast<DSTextColumn *>(column))
        v->setTreat_as_categories(true);
    else if (dynamic_cast<DSIndicatorColumn *>(column))
        v->setTreat_as_categories(false);
    else
        v->setTreat_as_categories(column->treat_as_categories());
    // One category has to be left out as the reference: indicators for all of them would add up to
    // the constant column. The first one that is not missing is taken.
    if (v->treat_as_categories()) {
        auto summary = DSColumnStatistics::summaryForMask(column, nullptr, 0, std::nan(""));
        // Without a summary the loop runs over an empty list, and omitted_category stays unset, as
        // it does when all categories are missing.
        for (const auto &category : summary ? summary->categories : decltype(summary->categories){})
            if (!category->is_missing) {
                v->setOmitted_category(category->index);
                break;
            }
    }
    insertExplanatoryVariable(v, n);
    v->setModel(this);
    unloadDataMatrix();
    needs_regression = true;
    if (!active_explanatory)
        active_explanatory = v;
    return v;
}

// Both inputs should already be column variables of this model, since the design order places only
// the model's own variables ahead of the interaction. The active explanatory variable is left as
// it was.
DSExplanatoryInteractionVariable *DSRegressionModel::insertNewInteractionVariableWithInputs(
    DSExplanatoryColumnVariable *a, DSExplanatoryColumnVariable *b)
{
    auto *v = managedObjectContext()->insertNewObject<DSExplanatoryInteractionVariable>(
        "DSExplanatoryInteractionVariable");
    v->setObjectsForKey("inputs", {a, b});
    v->setIs_included(true);
    v->setIs_expanded(true);
    // The set's size is read before setModel() adds the interaction to it, which makes the index
    // the next one at the end.
    v->setIndex(int64_t(objectsForKey("explanatory_variables").size()));
    v->setModel(this);
    unloadDataMatrix();
    needs_regression = true;
    return v;
}

// Brings a variable for the column back in when there is one, keeping its settings, and creates
// one only when none exists. The relationship is read again for each column, since an insert in
// the previous round may have changed it.
void DSRegressionModel::ensureColumnsAreIncluded(const std::vector<DSColumn *> &columns)
{
    for (DSColumn *column : columns) {
        DSExplanatoryColumnVariable *found = nullptr;
        for (DSManagedObject *o : objectsForKey("explanatory_variables"))
            if (auto *v = dynamic_cast<DSExplanatoryColumnVariable *>(o); v && v->column() == column) {
                found = v;
                break;
            }
        if (found)
            found->setIs_included(true);
        else
            insertNewExplanatoryVariableWithColumn(column);
    }
}

// Replaces the entity's default of 0 in both column masks with the user's preferences.
void DSRegressionModel::setDefaultValues()
{
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    setInt64ForKey("outcome_table_column_mask", defaults.integerForKey("outcome_table_column_mask"));
    setInt64ForKey("explanatory_table_column_mask", defaults.integerForKey("explanatory_table_column_mask"));
}

void DSRegressionModel::awakeFromInsert()
{
    DSManagedObject::awakeFromInsert();
    // Nothing has been fitted or ordered yet, so both steps are due.
    needs_regression = needs_panels_rebuilt = true;
}

void DSRegressionModel::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    // The flags are not stored, so after a fetch there is no knowing whether earlier results still
    // hold; everything is taken as due.
    needs_regression = needs_panels_rebuilt = true;
    // The selection is not stored either and falls back to the first entry, or to null in a model
    // without any.
    if (!active_outcome)
        active_outcome = outcomeVariableAtIndex(0);
    if (!active_explanatory)
        active_explanatory = explanatoryVariableAtIndex(0);
}

void DSRegressionModel::didTurnIntoFault()
{
    DSManagedObject::didTurnIntoFault();
    // The record order, matrix and vectors go with the design, the fits
    // kept over it too.
    design_.reset();
    fit_cache_.clear();
    fitted_key_.reset();
    // Plain pointers that own nothing: the objects may become faults as well, so none is kept
    // across this point. awakeFromFetch() picks new ones.
    active_outcome = nullptr;
    active_explanatory = nullptr;
    needs_regression = needs_panels_rebuilt = true;
}

void DSRegressionModel::prepareForDeletion()
{
    DSManagedObject::prepareForDeletion();
    // Done while the link to the table still exists, as both the index and the active model are
    // reached through it. A model without a table has only its matrix to release.
    if (DSTable *t = table()) {
        t->removeRegressionModelFromIndex(index());
        if (t->active_model() == this)
            t->setActive_model(nullptr);
    }
    unloadDataMatrix();
}

void DSRegressionModel::removeFaultedObjects()
{
    // Each active object first drops its own faulted references, then goes
    // itself when it is a fault.
    if (active_explanatory) {
        active_explanatory->removeFaultedObjects();
        if (active_explanatory->isFault())
            active_explanatory = nullptr;
    }
    if (active_outcome) {
        active_outcome->removeFaultedObjects();
        if (active_outcome->isFault())
            active_outcome = nullptr;
    }
    // The active prediction is a stored relationship and not a member, so it is cleared through
    // its setter.
    if (DSPrediction *prediction = active_prediction()) {
        prediction->removeFaultedObjects();
        if (prediction->isFault())
            setActive_prediction(nullptr);
    }
}

// Adds the children after whatever the base class lists. Going through the sorted lists rather
// than the sets gives the same order on each call.
void DSRegressionModel::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (DSExplanatoryVariable *v : sortedExplanatoryVariables())
        appendDependencies(list, v);
    for (DSOutcomeVariable *o : sortedOutcomeVariables())
        appendDependencies(list, o);
    for (DSPrediction *p : sortedPredictions())
        appendDependencies(list, p);
}

// The source's active objects belong to the source, so they are matched by index and not copied as
// pointers: index 2 there selects the variable with index 2 here. The children of this model must
// therefore be in place first. A selection that the source lacks leaves this model's own
// unchanged.
void DSRegressionModel::transferTransientRelationshipsFromObject(DSManagedObject *source)
{
    if (auto *from = dynamic_cast<DSRegressionModel *>(source)) {
        if (from->active_explanatory)
            active_explanatory = explanatoryVariableAtIndex(from->active_explanatory->index());
        if (from->active_outcome)
            active_outcome = outcomeVariableAtIndex(from->active_outcome->index());
        if (DSPrediction *prediction = from->active_prediction())
            setActive_prediction(predictionAtIndex(prediction->index()));
    }
    DSManagedObject::transferTransientRelationshipsFromObject(source);
}
