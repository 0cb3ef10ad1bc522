// The indicator (0/1) column defined by conditions on columns of its own
// table: a record is 1 when it meets all conditions (predicate_type 1) or
// any of them (2), and missing wherever a compared column is missing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "DSIndicatorColumn.h"
#include "DSPredicate.h"

class DSColumnCondition;
class DSComparisonPredicate;

class DSIndicatorLocalColumn : public DSIndicatorColumn {
public:
    // 1: all conditions (AND); 2: any (OR).
    int64_t predicate_type() const { return int64ForKey("predicate_type"); }
    void setPredicate_type(int64_t type) { setInt64ForKey("predicate_type", type); }
    const DSObjectSet &conditions() const { return objectsForKey("conditions"); }
    std::vector<DSColumnCondition *> sortedConditions() const;

    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;
    // "[a = 1, b < 2]", or joined by " OR " for predicate type 2.
    std::string suggestedName() const override;
    bool dependsOnColumn(DSColumn *column, std::unordered_set<DSColumn *> &skip) override;
    using DSColumn::dependsOnColumn;
    // Nor among the columns its conditions compare.
    bool validateStoredValues(std::string *problem) const override;
    int64_t getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset, int64_t limit) override;
    using DSIndicatorColumn::getBytes;

    // The AND (or OR) of the conditions' comparisons, in index order.
    DSPredicateRef predicate() const;
    // Replaces every condition by those of the predicate's comparisons that
    // name a column of the table.
    void setPredicate(const DSPredicateRef &predicate);
    // A new condition (not yet added) for a comparison whose left constant is
    // the long name of a column of the table; null when none is, or when
    // the right side has no value.
    DSColumnCondition *conditionForComparisonPredicate(const DSComparisonPredicate &predicate);
};
