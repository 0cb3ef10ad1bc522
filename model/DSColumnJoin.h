// Join conditions of a joined column and its missing mask. A joined column
// shows for each record of its table a value looked up in another table
// (its input column's table); its conditions (DSJoinColumnCondition: owner,
// local_column, foreign_column, operator, index) say which local columns
// must equal which foreign ones. A local record is missing when no foreign
// record has its key, or the foreign record's input value is missing.
#pragma once

#include <cstdint>
#include <vector>

#include "DSComparisonPredicate.h"
#include "DSPredicate.h"
#include "ds_join_key.h"

class DSColumn;
class DSManagedObject;

class DSColumnJoin {
public:
    // The conditions by index, ascending.
    static std::vector<DSManagedObject *> sortedJoinConditions(const DSColumn *column);
    // The comparison of the condition's two columns' join names.
    static DSPredicateRef conditionPredicate(const DSManagedObject *condition);
    // The and-compound of the sorted conditions' predicates.
    static DSPredicateRef joinPredicate(const DSColumn *column);
    // Deletes every condition, then adds one per comparison of the predicate
    // (its members when it is a compound), numbered from 0.
    static void setJoinPredicate(DSColumn *column, const DSPredicateRef &predicate);
    // A new condition in the column's context: the local column is a column
    // of its table (not an indicator, not itself) whose join name is the
    // left constant, the foreign one a column of the input column's table
    // (not an indicator) whose join name is the right constant, the last
    // such in column order. Null when either is not found.
    static DSManagedObject *joinConditionForComparisonPredicate(DSColumn *column,
                                                                const DSComparisonPredicate &predicate);

    // Key arrays of the foreign columns over the foreign table; answers its
    // record count (0 without conditions).
    static int64_t populateForeignJoiningText(ds_join_key_arrays_s &arrays,
                                              const std::vector<DSManagedObject *> &conditions);
    // Key arrays of the local columns over [offset, offset + limit),
    // indexed from offset; a condition on the joined column itself gives
    // nothing. Answers the stretch's length.
    static int64_t populateLocalJoiningText(DSColumn *column, ds_join_key_arrays_s &arrays,
                                            const std::vector<DSManagedObject *> &conditions, int64_t offset,
                                            int64_t limit);

    // Sets the bits of the stretch's missing records in mask (the column's
    // missing mask, set up by the caller over at least offset + limit
    // records); answers whether any record of the stretch is missing. The
    // foreign keys are hashed on the first request for several records and
    // kept until the column's purgeIndex.
    static bool setupJoinedMissingMaskAtOffset(DSColumn *column, uint8_t *mask, int64_t offset, int64_t limit);
};
