#include "DSIndicatorLocalColumn.h"

#include <algorithm>
#include <cstring>

#include "DSColumnCondition.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSTable.h"
#include "store/DSManagedObjectContext.h"

std::vector<DSColumnCondition *> DSIndicatorLocalColumn::sortedConditions() const
{
    std::vector<DSColumnCondition *> out = conditions().as<DSColumnCondition>();
    std::stable_sort(out.begin(), out.end(),
                     [](const DSColumnCondition *a, const DSColumnCondition *b) { return a->index() < b->index(); });
    return out;
}

void DSIndicatorLocalColumn::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    // Each object once among those of this column.
    const size_t start = list.size();
    DSIndicatorColumn::appendManagedObjectDependencies(list);
    for (DSColumnCondition *condition : sortedConditions())
        for (DSManagedObject *o : condition->managedObjectDependencies())
            if (std::find(list.begin() + std::ptrdiff_t(start), list.end(), o) == list.end())
                list.push_back(o);
}

std::string DSIndicatorLocalColumn::suggestedName() const
{
    const char *separator = predicate_type() == 2 ? " OR " : ", ";
    std::string out = "[";
    bool first = true;
    for (DSColumnCondition *condition : sortedConditions()) {
        if (!first)
            out += separator;
        out += condition->stringValue();
        first = false;
    }
    return out + "]";
}

bool DSIndicatorLocalColumn::dependsOnColumn(DSColumn *column, std::unordered_set<DSColumn *> &skip)
{
    // The base marks this column visited; a column seen before was already
    // answered for.
    const bool visited = skip.count(this) != 0;
    if (DSIndicatorColumn::dependsOnColumn(column, skip))
        return true;
    if (visited)
        return false;
    for (DSColumnCondition *condition : sortedConditions())
        if (DSColumn *lhs = condition->lhs_column(); lhs && lhs->dependsOnColumn(column, skip))
            return true;
    return false;
}

bool DSIndicatorLocalColumn::validateStoredValues(std::string *problem) const
{
    if (!DSIndicatorColumn::validateStoredValues(problem))
        return false;
    auto *self = const_cast<DSIndicatorLocalColumn *>(this);
    for (DSColumnCondition *condition : sortedConditions())
        if (DSColumn *lhs = condition->lhs_column(); lhs && lhs->dependsOnColumn(self)) {
            *problem = ds_column_cycle_problem(this);
            return false;
        }
    return true;
}

int64_t DSIndicatorLocalColumn::getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset,
                                         int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *own_missing = missingMaskBytes();
    if (length <= 0 || !temp_bytes.reserve(length) || !own_missing) {
        if (bytes)
            *bytes = nullptr;
        if (missing)
            *missing = nullptr;
        return 0;
    }
    const bool all = predicate_type() == 1;
    std::memset(temp_bytes.entries, all ? 0xFF : 0x00, size_t(length));
    temp_bytes.used = length;
    const int64_t first = std::max<int64_t>(offset, 0) / 8;
    const int64_t end = limit > length * 8 - offset ? length * 8 : offset + limit;
    for (DSColumnCondition *condition : sortedConditions()) {
        if (all)
            condition->clearUnmatchingBits(temp_bytes.entries, offset, limit);
        else
            condition->setMatchingBits(temp_bytes.entries, offset, limit);
        DSColumn *lhs = condition->lhs_column();
        if (!lhs)
            continue;
        const uint8_t *theirs = nullptr;
        const int64_t valid = lhs->getMissingMask(&theirs, offset, limit);
        if (!theirs)
            continue;
        const int64_t stop = std::min({end / 8, length - 1, valid - 1});
        for (int64_t b = first; b <= stop; ++b)
            own_missing[b] |= theirs[b];
    }
    if (bytes)
        *bytes = temp_bytes.entries;
    if (missing)
        *missing = own_missing;
    return length;
}

DSPredicateRef DSIndicatorLocalColumn::predicate() const
{
    std::vector<DSPredicateRef> comparisons;
    for (DSColumnCondition *condition : sortedConditions())
        comparisons.push_back(condition->comparisonPredicate());
    if (predicate_type() == 2)
        return DSCompoundPredicate::orPredicateWithSubpredicates(std::move(comparisons));
    return DSCompoundPredicate::andPredicateWithSubpredicates(std::move(comparisons));
}

DSColumnCondition *DSIndicatorLocalColumn::conditionForComparisonPredicate(const DSComparisonPredicate &predicate)
{
    const std::string *name = predicate.leftExpression().constantValue().string();
    const DSPredicateValue &value = predicate.rightExpression().constantValue();
    DSTable *t = table();
    if (!name || !t || value.isNull())
        return nullptr;
    DSColumn *lhs = nullptr;
    for (DSColumn *c : t->sortedColumns())
        if (c != this && c->longName() == *name) {
            lhs = c;
            break;
        }
    if (!lhs)
        return nullptr;
    DSColumnCondition *condition = DSColumnCondition::insertNewConditionForColumn(lhs, value, managedObjectContext());
    if (!condition)
        return nullptr;
    condition->setIndex(int64_t(conditions().size()));
    condition->setOperator(int64_t(predicate.predicateOperatorType()));
    return condition;
}

void DSIndicatorLocalColumn::setPredicate(const DSPredicateRef &predicate)
{
    DSManagedObjectContext *context = managedObjectContext();
    for (DSManagedObject *condition : conditions().toVector()) {
        removeObjectForKey("conditions", condition);
        if (context)
            context->deleteObject(condition);
    }
    auto add = [&](const DSComparisonPredicate &comparison) {
        if (DSColumnCondition *condition = conditionForComparisonPredicate(comparison))
            addObjectForKey("conditions", condition);
    };
    if (predicate) {
        if (const DSCompoundPredicate *compound = predicate->asCompound()) {
            for (const DSPredicateRef &sub : compound->subpredicates())
                if (const DSComparisonPredicate *comparison = sub ? sub->asComparison() : nullptr)
                    add(*comparison);
            setPredicate_type(int64_t(compound->compoundPredicateType()));
        } else if (const DSComparisonPredicate *comparison = predicate->asComparison()) {
            add(*comparison);
            setPredicate_type(1);
        }
    }
    if (context)
        context->processPendingChanges();
    purgeIndex();
    purgeStats();
}
