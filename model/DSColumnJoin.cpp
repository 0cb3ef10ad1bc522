#include "DSColumnJoin.h"

#include <algorithm>
#include <memory>
#include <string>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSCompoundPredicate.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ck_hash_table.h"
#include "ds_column_index.h"
#include "ds_column_storage.h"
#include "ds_parallel.h"
#include "store/DSManagedObjectContext.h"

namespace {

constexpr unsigned kChunks = 24;
constexpr uint64_t kMaskGranule = 512;

// Fills entry i from the whole column (limit < 0) or from a stretch.
int64_t fill_entry(ds_join_key_arrays_s &arrays, size_t i, DSColumn *column, int64_t offset, int64_t limit)
{
    const bool whole = limit < 0;
    if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
        const char *const *values = nullptr;
        const int64_t n = whole ? text->getTextValues(&values) : text->getTextValues(&values, offset, limit);
        arrays.texts[i] = values;
        return n;
    }
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        const double *values = nullptr;
        const int64_t n = whole ? numeric->getValues(&values) : numeric->getValues(&values, offset, limit);
        arrays.numbers[i] = values;
        return n;
    }
    if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        const double *values = nullptr;
        const int64_t n = whole ? time->getTimeValues(&values, nullptr)
                                : time->getTimeValues(&values, nullptr, offset, limit);
        arrays.times[i] = values;
        return n;
    }
    return 0;
}

DSColumn *last_column_named(DSTable *table, const std::string &joinName, const DSColumn *except)
{
    DSColumn *found = nullptr;
    if (!table)
        return nullptr;
    for (DSColumn *c : table->sortedColumns())
        if (c != except && !dynamic_cast<DSIndicatorColumn *>(c) && c->joinName() == joinName)
            found = c;
    return found;
}

} // namespace

std::vector<DSManagedObject *> DSColumnJoin::sortedJoinConditions(const DSColumn *column)
{
    std::vector<DSManagedObject *> conditions = column->join_conditions().toVector();
    std::stable_sort(conditions.begin(), conditions.end(), [](const DSManagedObject *a, const DSManagedObject *b) {
        return a->int64ForKey("index") < b->int64ForKey("index");
    });
    return conditions;
}

DSPredicateRef DSColumnJoin::conditionPredicate(const DSManagedObject *condition)
{
    auto *local = dynamic_cast<DSColumn *>(condition->objectForKey("local_column"));
    auto *foreign = dynamic_cast<DSColumn *>(condition->objectForKey("foreign_column"));
    DSComparisonPredicate::OperatorType type = DSComparisonPredicate::OperatorType::EqualTo;
    DSComparisonPredicate::operatorTypeFromCode(condition->int64ForKey("operator"), &type);
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(local ? local->joinName() : std::string()),
        DSExpression::expressionForConstantValue(foreign ? foreign->joinName() : std::string()),
        DSComparisonPredicate::Modifier::Direct, type);
}

DSPredicateRef DSColumnJoin::joinPredicate(const DSColumn *column)
{
    std::vector<DSPredicateRef> subpredicates;
    for (DSManagedObject *condition : sortedJoinConditions(column))
        subpredicates.push_back(conditionPredicate(condition));
    return DSCompoundPredicate::andPredicateWithSubpredicates(std::move(subpredicates));
}

void DSColumnJoin::setJoinPredicate(DSColumn *column, const DSPredicateRef &predicate)
{
    DSManagedObjectContext *context = column->managedObjectContext();
    const std::vector<DSManagedObject *> old = column->join_conditions().toVector();
    for (DSManagedObject *condition : old) {
        column->removeObjectForKey("join_conditions", condition);
        if (context)
            context->deleteObject(condition);
    }
    if (context)
        context->processPendingChanges();
    auto add = [&](const DSComparisonPredicate &comparison) {
        if (DSManagedObject *condition = joinConditionForComparisonPredicate(column, comparison)) {
            condition->setInt64ForKey("index", int64_t(column->join_conditions().size()));
            condition->setObjectForKey("owner", column);
        }
    };
    if (predicate) {
        if (const DSCompoundPredicate *compound = predicate->asCompound()) {
            for (const DSPredicateRef &sub : compound->subpredicates())
                if (const DSComparisonPredicate *comparison = sub ? sub->asComparison() : nullptr)
                    add(*comparison);
        } else if (const DSComparisonPredicate *comparison = predicate->asComparison()) {
            add(*comparison);
        }
    }
    if (context)
        context->processPendingChanges();
}

DSManagedObject *DSColumnJoin::joinConditionForComparisonPredicate(DSColumn *column,
                                                                   const DSComparisonPredicate &predicate)
{
    const std::string *left = predicate.leftExpression().constantValue().string();
    const std::string *right = predicate.rightExpression().constantValue().string();
    DSColumn *input = column->input();
    DSManagedObjectContext *context = column->managedObjectContext();
    if (!left || !right || !input || !context)
        return nullptr;
    DSColumn *local = last_column_named(column->table(), *left, column);
    DSColumn *foreign = last_column_named(input->table(), *right, nullptr);
    if (!local || !foreign)
        return nullptr;
    DSManagedObject *condition = context->insertNewObject("DSJoinColumnCondition");
    if (!condition)
        return nullptr;
    condition->setObjectForKey("local_column", local);
    condition->setObjectForKey("foreign_column", foreign);
    condition->setInt64ForKey("operator", int64_t(predicate.predicateOperatorType()));
    return condition;
}

int64_t DSColumnJoin::populateForeignJoiningText(ds_join_key_arrays_s &arrays,
                                                 const std::vector<DSManagedObject *> &conditions)
{
    arrays = ds_join_key_arrays_s(conditions.size());
    if (conditions.empty())
        return 0;
    int64_t records = 0;
    for (size_t i = 0; i < conditions.size(); ++i)
        fill_entry(arrays, i, dynamic_cast<DSColumn *>(conditions[i]->objectForKey("foreign_column")), 0, -1);
    auto *first = dynamic_cast<DSColumn *>(conditions[0]->objectForKey("foreign_column"));
    if (first && first->table())
        records = first->table()->numberOfRecords();
    return records;
}

int64_t DSColumnJoin::populateLocalJoiningText(DSColumn *column, ds_join_key_arrays_s &arrays,
                                               const std::vector<DSManagedObject *> &conditions, int64_t offset,
                                               int64_t limit)
{
    arrays = ds_join_key_arrays_s(conditions.size());
    int64_t count = 0;
    for (size_t i = 0; i < conditions.size(); ++i) {
        auto *local = dynamic_cast<DSColumn *>(conditions[i]->objectForKey("local_column"));
        if (!local || local == column)
            continue;
        count = fill_entry(arrays, i, local, offset, limit);
    }
    return count;
}

bool DSColumnJoin::setupJoinedMissingMaskAtOffset(DSColumn *column, uint8_t *mask, int64_t offset, int64_t limit)
{
    const std::vector<DSManagedObject *> conditions = sortedJoinConditions(column);
    ds_join_key_arrays_s foreign, local;
    const int64_t F = populateForeignJoiningText(foreign, conditions);
    const int64_t L = std::min(populateLocalJoiningText(column, local, conditions, offset, limit), limit);
    DSColumn *input = column->input();
    const uint8_t *input_missing = nullptr;
    const int64_t input_missing_length = input ? input->getMissingMask(&input_missing) : 0;
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    if (L <= 0 || !mask)
        return false;
    auto foreign_marked = [&](int64_t r) { return ds_mask_bit(input_missing, input_missing_length, r); };

    if (L == 1 && (!caches || !caches->_foreign_missing_table)) {
        std::string key, other;
        ds_build_join_key(key, 0, local);
        for (int64_t r = 0; r < F; ++r) {
            ds_build_join_key(other, r, foreign);
            if (other == key) {
                if (!foreign_marked(r))
                    return false;
                break;
            }
        }
        ds_mask_set(mask, offset);
        return true;
    }

    // One rule on every path: a local record takes the first foreign record
    // with its key, and is missing when there is none or that record's
    // value is missing. The table maps each key to its first record + 1.
    ck_hash_table_s *table = caches ? caches->_foreign_missing_table : nullptr;
    std::unique_ptr<ck_hash_table_s, void (*)(ck_hash_table_s *)> owned(nullptr, ck_hash_table_destroy);
    if (!table) {
        table = ck_hash_table_create(uint64_t(std::max<int64_t>(2 * F, 1)), 32);
        if (!table)
            return false;
        std::string key;
        for (int64_t r = 0; r < F; ++r) {
            const int64_t n = ds_build_join_key(key, r, foreign);
            if (n > 0 && !ck_hash_lookup_bytes(key.data(), uint64_t(n), table))
                ck_hash_insert_bytes(key.data(), uint64_t(n), uint64_t(r + 1), table);
        }
        if (caches)
            caches->_foreign_missing_table = table;
        else
            owned.reset(table);
    }
    bool any[kChunks] = {};
    auto body = [&](unsigned chunk, int64_t start, int64_t end) {
        std::string key;
        for (int64_t i = start; i < end; ++i) {
            const int64_t n = ds_build_join_key(key, i, local);
            const uint64_t first = ck_hash_lookup_bytes(key.data(), uint64_t(n), table);
            if (!first || foreign_marked(int64_t(first) - 1)) {
                ds_mask_set(mask, offset + i);
                any[chunk] = true;
            }
        }
    };
    // Chunks own whole bytes of the mask only when the stretch starts on one.
    if (offset % 8 == 0)
        ds_parallel_for_aligned(kChunks, uint64_t(L), kMaskGranule, body);
    else
        body(0, 0, L);
    return std::any_of(std::begin(any), std::end(any), [](bool b) { return b; });
}
