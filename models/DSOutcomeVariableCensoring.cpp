// The outcome's censoring conditions as one predicate, for the predicate
// editor, and back.
#include <map>

#include "DSColumn.h"
#include "DSColumnCondition.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSOutcomeVariable.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "store/DSManagedObjectContext.h"

// Turns the outcome's list of censoring conditions into one compound predicate and rebuilds the
// list from an edited one. Reading makes one comparison per condition, with the column's name as a
// constant on the left, and the stored type picks how they are joined. Writing deletes the old
// conditions first, then looks each name up in the model's table and appends a condition for it,
// so a comparison whose name finds no column is dropped. The default-value comparison given for an
// empty list is built for the caller alone; it is stored once that predicate is set back.
DSPredicateRef DSOutcomeVariable::right_censoring_predicate() const
{
    using Comparison = DSComparisonPredicate;
    std::vector<DSPredicateRef> subpredicates;
    const std::vector<DSColumnCondition *> conditions = sortedCensoringConditions();
    for (DSColumnCondition *condition : conditions) {
        const DSColumn *lhs = condition->lhs_column();
        Comparison::OperatorType type = Comparison::OperatorType::EqualTo;
        Comparison::operatorTypeFromCode(condition->conditionOperator(), &type);
        subpredicates.push_back(Comparison::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(lhs ? lhs->name() : std::string()),
            condition->expressionForValue().value_or(DSExpression::expressionForConstantValue(DSPredicateValue())),
            Comparison::Modifier::Direct, type));
    }
    if (conditions.empty())
        if (const DSColumn *outcome = column())
            if (std::optional<DSExpression> value = outcome->defaultValueExpression())
                subpredicates.push_back(Comparison::predicateWithLeftExpression(
                    DSExpression::expressionForConstantValue(outcome->name()), *value, Comparison::Modifier::Direct,
                    Comparison::OperatorType::EqualTo));
    if (right_censoring_predicate_type() == 1)
        return DSCompoundPredicate::andPredicateWithSubpredicates(std::move(subpredicates));
    return DSCompoundPredicate::orPredicateWithSubpredicates(std::move(subpredicates));
}

// A null predicate clears the list and leaves the stored type as it was.
void DSOutcomeVariable::setRight_censoring_predicate(const DSPredicateRef &predicate)
{
    DSManagedObjectContext *context = managedObjectContext();
    for (DSManagedObject *condition : objectsForKey("right_censoring_conditions").toVector()) {
        removeObjectForKey("right_censoring_conditions", condition);
        if (context)
            context->deleteObject(condition);
    }
    auto add = [this](const DSComparisonPredicate &comparison) {
        if (DSColumnCondition *condition = conditionForComparisonPredicate(comparison))
            addObjectForKey("right_censoring_conditions", condition);
    };
    if (const DSCompoundPredicate *compound = predicate ? predicate->asCompound() : nullptr) {
        for (const DSPredicateRef &sub : compound->subpredicates())
            if (const DSComparisonPredicate *comparison = sub ? sub->asComparison() : nullptr)
                add(*comparison);
        // The type is kept as a plain number. The getter reads 1 as "and" and any other number as
        // "or".
        setRight_censoring_predicate_type(int64_t(compound->compoundPredicateType()));
    } else if (const DSComparisonPredicate *comparison = predicate ? predicate->asComparison() : nullptr) {
        add(*comparison);
        // With a single condition "and" and "or" give the same result, so a lone comparison is
        // stored as an "and" of one.
        setRight_censoring_predicate_type(1);
    }
    if (context)
        context->processPendingChanges();
}

DSColumnCondition *DSOutcomeVariable::conditionForComparisonPredicate(const DSComparisonPredicate &predicate)
{
    const std::string *name = predicate.leftExpression().constantValue().string();
    const DSPredicateValue &value = predicate.rightExpression().constantValue();
    DSTable *table = model() ? model()->table() : nullptr;
    if (!name || !table || value.isNull())
        return nullptr;
    // Of several columns with the name, any one.
    const std::map<std::string, std::vector<DSColumn *>> byName = table->columnsByName();
    const auto found = byName.find(*name);
    if (found == byName.end() || found->second.empty())
        return nullptr;
    DSColumnCondition *condition =
        DSColumnCondition::insertNewConditionForColumn(found->second.front(), value, managedObjectContext());
    if (!condition)
        return nullptr;
    // The condition is not in the relation yet, so the present size is its place at the end: the
    // first gets 0, the second 1. The caller has to add it before asking for the next, or two
    // would share an index.
    condition->setIndex(int64_t(objectsForKey("right_censoring_conditions").size()));
    condition->setOperator(int64_t(predicate.predicateOperatorType()));
    return condition;
}
