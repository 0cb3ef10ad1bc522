#include "DSColumnSurvival.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "DSColumn.h"
#include "DSColumnStatistics.h"
#include "DSComparisonPredicate.h"
#include "DSModelServices.h"
#include "DSCompoundPredicate.h"
#include "DSTable.h"
#include "ds_column_index.h"
#include "ds_sort.h"
#include "store/DSManagedObjectContext.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A kept record in value order.
struct Entry {
    double value;
    int64_t record;
    int32_t weight;
    bool event;
};

std::vector<Entry> kept_entries(DSColumn *column, const uint8_t *mask, int64_t length, const uint8_t *censored,
                                int64_t censoredLength)
{
    std::vector<Entry> kept;
    if (!column)
        return kept;
    const double *values = nullptr;
    const int64_t *index = nullptr;
    const int64_t n = column->getSortedValues(&values, &index);
    if (n <= 0 || !values || !index)
        return kept;
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    const bool censoring = censored && censoredLength > 0;
    kept.reserve(size_t(n));
    for (int64_t e = 0; e < n; ++e) {
        const int64_t r = index[e];
        if (!ds_row_mask_keeps(mask, length, r))
            continue;
        const int32_t w = weights && r < weight_count ? weights[r] : 1;
        kept.push_back({values[e], r, w, !(censoring && ds_mask_bit(censored, censoredLength, r))});
    }
    return kept;
}

// Calls run(first, end) for every run of equal values.
template <class Run>
void for_each_run(const std::vector<Entry> &kept, Run &&run)
{
    size_t i = 0;
    while (i < kept.size()) {
        size_t end = i + 1;
        while (end < kept.size() && kept[end].value == kept[i].value)
            ++end;
        run(i, end);
        i = end;
    }
}

bool censoring_applies(DSColumn *column)
{
    DSTable *table = column ? column->table() : nullptr;
    return column && column->apply_right_censoring() && !column->right_censoring_conditions().empty() && table &&
           table->numberOfRecords() > 0;
}

} // namespace

// --- Censoring conditions

std::vector<DSManagedObject *> DSColumnSurvival::sortedCensoringConditions(const DSColumn *column)
{
    std::vector<DSManagedObject *> conditions = column->right_censoring_conditions().toVector();
    std::stable_sort(conditions.begin(), conditions.end(), [](const DSManagedObject *a, const DSManagedObject *b) {
        return a->int64ForKey("index") < b->int64ForKey("index");
    });
    return conditions;
}

DSPredicateRef DSColumnSurvival::right_censoring_predicate(const DSColumn *column)
{
    std::vector<DSPredicateRef> subpredicates;
    const std::vector<DSManagedObject *> conditions = sortedCensoringConditions(column);
    for (DSManagedObject *condition : conditions) {
        auto *lhs = dynamic_cast<DSColumn *>(condition->objectForKey("lhs_column"));
        DSComparisonPredicate::OperatorType type = DSComparisonPredicate::OperatorType::EqualTo;
        DSComparisonPredicate::operatorTypeFromCode(condition->int64ForKey("operator"), &type);
        const DSExpression right = DSModelServices::shared().conditionExpression(condition);
        subpredicates.push_back(DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(lhs ? lhs->name() : std::string()), right,
            DSComparisonPredicate::Modifier::Direct, type));
    }
    if (conditions.empty()) {
        if (const std::optional<DSExpression> value = column->defaultValueExpression())
            subpredicates.push_back(DSComparisonPredicate::predicateWithLeftExpression(
                DSExpression::expressionForConstantValue(column->name()), *value,
                DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo));
    }
    if (column->right_censoring_predicate_type() == 1)
        return DSCompoundPredicate::andPredicateWithSubpredicates(std::move(subpredicates));
    return DSCompoundPredicate::orPredicateWithSubpredicates(std::move(subpredicates));
}

void DSColumnSurvival::setRight_censoring_predicate(DSColumn *column, const DSPredicateRef &predicate)
{
    DSManagedObjectContext *context = column->managedObjectContext();
    const std::vector<DSManagedObject *> old = column->right_censoring_conditions().toVector();
    for (DSManagedObject *condition : old) {
        column->removeObjectForKey("right_censoring_conditions", condition);
        if (context)
            context->deleteObject(condition);
    }
    auto add = [&](const DSComparisonPredicate &comparison) {
        if (DSManagedObject *condition = conditionForComparisonPredicate(column, comparison))
            column->addObjectForKey("right_censoring_conditions", condition);
    };
    if (predicate) {
        if (const DSCompoundPredicate *compound = predicate->asCompound()) {
            column->setRight_censoring_predicate_type(int64_t(compound->compoundPredicateType()));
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

DSManagedObject *DSColumnSurvival::conditionForComparisonPredicate(DSColumn *column,
                                                                   const DSComparisonPredicate &predicate)
{
    const std::string *name = predicate.leftExpression().constantValue().string();
    const DSPredicateValue &value = predicate.rightExpression().constantValue();
    DSTable *table = column->table();
    if (!name || !table || value.isNull())
        return nullptr;
    DSColumn *lhs = nullptr;
    for (DSColumn *c : table->sortedColumns())
        if (c->name() == *name) {
            lhs = c;
            break;
        }
    if (!lhs)
        return nullptr;
    DSManagedObject *condition =
        DSModelServices::shared().insertNewCondition(lhs, value, column->managedObjectContext());
    if (!condition)
        return nullptr;
    condition->setInt64ForKey("index", int64_t(column->right_censoring_conditions().size()));
    condition->setInt64ForKey("operator", int64_t(predicate.predicateOperatorType()));
    return condition;
}

void DSColumnSurvival::applyRightCensoringToBuffer(DSColumn *column, uint8_t *buffer, int64_t length)
{
    if (!buffer || length <= 0)
        return;
    const bool all = column->right_censoring_predicate_type() == 1;
    std::memset(buffer, all ? 0xFF : 0, size_t(length));
    const DSModelServices &services = DSModelServices::shared();
    const auto &apply = all ? services.clearUnmatchingBits : services.setMatchingBits;
    for (DSManagedObject *condition : sortedCensoringConditions(column))
        apply(condition, buffer);
    // The filled bytes reach past the last record; a record mask keeps
    // those bits clear.
    if (all && column->table()) {
        const int64_t records = column->table()->numberOfRecords();
        for (int64_t i = records; i < length * 8; ++i)
            buffer[i >> 3] = uint8_t(buffer[i >> 3] & ~(1u << (i & 7)));
    }
}

std::optional<std::vector<uint8_t>> DSColumnSurvival::censoredMask(DSColumn *column)
{
    if (!censoring_applies(column))
        return std::nullopt;
    std::vector<uint8_t> mask(size_t((column->table()->numberOfRecords() + 7) / 8), 0);
    applyRightCensoringToBuffer(column, mask.data(), int64_t(mask.size()));
    return mask;
}

int64_t DSColumnSurvival::numberOfCensoredObservationsForMask(DSColumn *column, const uint8_t *mask,
                                                              int64_t length)
{
    if (!column || !column->treat_as_survival_times())
        return 0;
    std::optional<std::vector<uint8_t>> censored = censoredMask(column);
    if (!censored)
        return 0;
    std::vector<uint8_t> &bits = *censored;
    const int64_t bytes = int64_t(bits.size());
    const uint8_t *missing = nullptr;
    const int64_t missing_length = column->getMissingMask(&missing);
    for (int64_t b = 0; b < std::min(bytes, missing_length) && missing; ++b)
        bits[size_t(b)] = uint8_t(bits[size_t(b)] & ~missing[b]);
    if (mask)
        for (int64_t b = 0; b < bytes; ++b)
            bits[size_t(b)] = uint8_t(b < length ? bits[size_t(b)] & mask[b] : 0);
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    int64_t total = 0;
    const int64_t records = column->table()->numberOfRecords();
    for (int64_t i = 0; i < records; ++i)
        if (ds_mask_bit(bits.data(), bytes, i))
            total += weights && i < weight_count ? weights[i] : 1;
    return total;
}

int64_t DSColumnSurvival::numberOfObservationsForMask(DSColumn *column, const uint8_t *mask, int64_t length)
{
    int64_t total = 0;
    for (const Entry &e : kept_entries(column, mask, length, nullptr, 0))
        total += e.weight;
    return total;
}

double DSColumnSurvival::fractionOfCensoredObservationsForMask(DSColumn *column, const uint8_t *mask,
                                                               int64_t length)
{
    const int64_t censored = numberOfCensoredObservationsForMask(column, mask, length);
    if (censored == 0)
        return 0;
    return double(censored) / double(numberOfObservationsForMask(column, mask, length));
}

// --- Survival functions

namespace {

// The risk set, the grid length and the event times of the kept entries.
void risk_set_of(const std::vector<Entry> &kept, int64_t *riskSet, int64_t *gridLength, int64_t *eventTimes)
{
    int64_t total = 0, event_groups = 0, grid = 1;
    for (const Entry &e : kept)
        total += e.weight;
    for_each_run(kept, [&](size_t first, size_t end) {
        bool event = false;
        for (size_t i = first; i < end; ++i)
            event = event || kept[i].event;
        if (event) {
            ++event_groups;
            if (end < kept.size())
                ++grid;
        }
    });
    if (riskSet)
        *riskSet = total;
    if (gridLength)
        *gridLength = grid;
    if (eventTimes)
        *eventTimes = event_groups;
}

int64_t survival_times_of(const std::vector<Entry> &kept, std::vector<double> &times)
{
    times.clear();
    if (kept.empty())
        return 0;
    for_each_run(kept, [&](size_t first, size_t end) {
        bool event = false;
        for (size_t i = first; i < end; ++i)
            event = event || kept[i].event;
        if (event && end < kept.size())
            times.push_back(kept[first].value);
    });
    times.push_back(kept.back().value);
    return int64_t(times.size());
}

int64_t survival_function_of(const std::vector<Entry> &kept, std::vector<ds_survival_s> &steps, const double *grid,
                             int64_t count, int64_t riskSet)
{
    steps.assign(size_t(std::max<int64_t>(count, 0)), ds_survival_s{1, 0, 0, 0, int32_t(riskSet)});
    size_t next = 0;
    int64_t below = 0;
    double H = 0, V = 0;
    for (int64_t k = 0; k < count; ++k) {
        const double t = grid[k];
        while (next < kept.size() && kept[next].value < t)
            below += kept[next++].weight;
        int64_t d = 0;
        for (size_t i = next; i < kept.size() && kept[i].value == t; ++i)
            if (kept[i].event)
                d += kept[i].weight;
        const int64_t n = riskSet - below;
        if (d > 0 && n > 0) {
            H += double(d) / double(n);
            V += double(d) / (double(n) * double(n));
        }
        steps[size_t(k)] = {std::exp(-H), H, V, int32_t(d), int32_t(n)};
    }
    return count;
}

} // namespace

bool DSColumnSurvival::getRiskSet(DSColumn *column, int64_t *riskSet, int64_t *gridLength, int64_t *eventTimes,
                                  const uint8_t *mask, int64_t length, const uint8_t *censored,
                                  int64_t censoredLength)
{
    const std::vector<Entry> kept = kept_entries(column, mask, length, censored, censoredLength);
    risk_set_of(kept, riskSet, gridLength, eventTimes);
    return !kept.empty();
}

int64_t DSColumnSurvival::getSurvivalTimes(DSColumn *column, std::vector<double> &times, const uint8_t *mask,
                                           int64_t length, const uint8_t *censored, int64_t censoredLength)
{
    return survival_times_of(kept_entries(column, mask, length, censored, censoredLength), times);
}

int64_t DSColumnSurvival::getSurvivalFunction(DSColumn *column, std::vector<ds_survival_s> &steps,
                                              const double *grid, int64_t count, int64_t riskSet,
                                              const uint8_t *mask, int64_t length, const uint8_t *censored,
                                              int64_t censoredLength)
{
    return survival_function_of(kept_entries(column, mask, length, censored, censoredLength), steps, grid, count,
                                riskSet);
}

int64_t DSColumnSurvival::getSurvivalFunction(DSColumn *column, std::vector<ds_survival_s> &steps,
                                              std::vector<double> &times, int64_t *eventTimes,
                                              const uint8_t *mask, int64_t length)
{
    steps.clear();
    times.clear();
    const std::optional<std::vector<uint8_t>> censored = censoredMask(column);
    const uint8_t *bits = censored ? censored->data() : nullptr;
    const int64_t bytes = censored ? int64_t(censored->size()) : 0;
    // The kept entries are built once for the risk set, the grid and the steps.
    const std::vector<Entry> kept = kept_entries(column, mask, length, bits, bytes);
    if (kept.empty()) {
        if (eventTimes)
            *eventTimes = 0;
        return 0;
    }
    int64_t risk = 0, events = 0;
    risk_set_of(kept, &risk, nullptr, &events);
    const int64_t T = survival_times_of(kept, times);
    survival_function_of(kept, steps, times.data(), T, risk);
    if (eventTimes)
        *eventTimes = events;
    return T;
}

int64_t DSColumnSurvival::getMultipleSurvivalFunctions(DSColumn *column, std::vector<ds_survival_s> &steps,
                                                       std::vector<double> &times, const int32_t *byIndex,
                                                       int64_t byIndexCount, int64_t G,
                                                       std::vector<int64_t> &censoredCounts,
                                                       std::vector<int64_t> &uncensoredCounts,
                                                       const uint8_t *mask, int64_t length)
{
    steps.clear();
    times.clear();
    censoredCounts.assign(size_t(std::max<int64_t>(G, 0)), 0);
    uncensoredCounts.assign(size_t(std::max<int64_t>(G, 0)), 0);
    if (G <= 0 || !byIndex)
        return 0;
    const std::optional<std::vector<uint8_t>> censored = censoredMask(column);
    std::vector<Entry> all = kept_entries(column, mask, length, censored ? censored->data() : nullptr,
                                          censored ? int64_t(censored->size()) : 0);
    // Only records of groups 0 ... G - 1 take part; any other number (an
    // unselected or missing record) is never an index.
    std::vector<Entry> kept;
    std::vector<int32_t> group;
    kept.reserve(all.size());
    for (const Entry &e : all)
        if (e.record < byIndexCount && byIndex[e.record] >= 0 && byIndex[e.record] < G) {
            kept.push_back(e);
            group.push_back(byIndex[e.record]);
        }
    std::vector<int64_t> at_risk(size_t(G), 0), remaining(size_t(G), 0);
    for (size_t i = 0; i < kept.size(); ++i) {
        at_risk[size_t(group[i])] += kept[i].weight;
        remaining[size_t(group[i])] += 1;
    }
    // First walk: the grid.
    {
        std::vector<int64_t> left = remaining;
        for_each_run(kept, [&](size_t first, size_t end) {
            bool joins = false;
            for (size_t i = first; i < end; ++i) {
                joins = joins || kept[i].event;
                if (--left[size_t(group[i])] == 0)
                    joins = true;
            }
            if (joins || end == kept.size())
                times.push_back(kept[first].value);
        });
    }
    const int64_t T = int64_t(times.size());
    if (T == 0)
        return 0;
    steps.assign(size_t(G * T), ds_survival_s{1, 0, 0, 0, 0});
    std::vector<double> H(size_t(G), 0), V(size_t(G), 0);
    std::vector<int64_t> d(static_cast<size_t>(G)), w(static_cast<size_t>(G));
    std::vector<bool> last(static_cast<size_t>(G));
    int64_t k = 0;
    std::vector<int64_t> left = remaining;
    for_each_run(kept, [&](size_t first, size_t end) {
        std::fill(d.begin(), d.end(), 0);
        std::fill(w.begin(), w.end(), 0);
        std::fill(last.begin(), last.end(), false);
        bool joins = end == kept.size();
        for (size_t i = first; i < end; ++i) {
            const size_t g = size_t(group[i]);
            w[g] += kept[i].weight;
            if (kept[i].event) {
                d[g] += kept[i].weight;
                joins = true;
            }
            if (--left[g] == 0) {
                last[g] = true;
                joins = true;
            }
        }
        if (joins && k < T) {
            for (int64_t g = 0; g < G; ++g) {
                const int64_t n = at_risk[size_t(g)];
                if (n > 0) {
                    H[size_t(g)] += double(d[size_t(g)]) / double(n);
                    V[size_t(g)] += double(d[size_t(g)]) / (double(n) * double(n));
                }
                steps[size_t(g * T + k)] = {std::exp(-H[size_t(g)]), H[size_t(g)], V[size_t(g)],
                                            int32_t(d[size_t(g)]), int32_t(n)};
                if (d[size_t(g)] != 0)
                    uncensoredCounts[size_t(g)] = k + 1;
                if (last[size_t(g)])
                    censoredCounts[size_t(g)] = k + 1;
            }
            ++k;
        }
        for (int64_t g = 0; g < G; ++g)
            at_risk[size_t(g)] -= w[size_t(g)];
    });
    return T;
}

// --- Log-rank tests

double DSColumnSurvival::calculateLogRank(const std::vector<DSColumn *> &columns, int64_t *df,
                                          const uint8_t *mask, int64_t length)
{
    const int64_t G = int64_t(columns.size());
    std::vector<std::optional<std::vector<uint8_t>>> censored(static_cast<size_t>(G));
    std::vector<int64_t> risk(size_t(G), 0);
    std::vector<bool> has_records(size_t(G), false);
    std::vector<double> grid;
    for (int64_t g = 0; g < G; ++g) {
        DSColumn *column = columns[size_t(g)];
        censored[size_t(g)] = censoredMask(column);
        const uint8_t *bits = censored[size_t(g)] ? censored[size_t(g)]->data() : nullptr;
        const int64_t bytes = censored[size_t(g)] ? int64_t(censored[size_t(g)]->size()) : 0;
        int64_t grid_length = 0;
        has_records[size_t(g)] = getRiskSet(column, &risk[size_t(g)], &grid_length, nullptr, mask, length, bits, bytes);
        if (has_records[size_t(g)]) {
            std::vector<double> times;
            getSurvivalTimes(column, times, mask, length, bits, bytes);
            grid.insert(grid.end(), times.begin(), times.end());
        }
    }
    if (grid.empty()) {
        if (df)
            *df = 0;
        return kNaN;
    }
    ds_parallel_sort(grid.data(), nullptr, int64_t(grid.size()));
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    const int64_t T = int64_t(grid.size());
    std::vector<ds_survival_s> all(size_t(G * T), ds_survival_s{0, 0, 0, 0, 0});
    std::vector<ds_survival_s> steps;
    for (int64_t g = 0; g < G; ++g) {
        if (!has_records[size_t(g)])
            continue;
        const uint8_t *bits = censored[size_t(g)] ? censored[size_t(g)]->data() : nullptr;
        const int64_t bytes = censored[size_t(g)] ? int64_t(censored[size_t(g)]->size()) : 0;
        getSurvivalFunction(columns[size_t(g)], steps, grid.data(), T, risk[size_t(g)], mask, length, bits, bytes);
        std::copy(steps.begin(), steps.end(), all.begin() + g * T);
    }
    return ds_log_rank_statistic(all.data(), T, G, df);
}

double DSColumnSurvival::calculateLogRank(DSColumn *column, DSColumn *covariate, const std::vector<int64_t> &chosen,
                                          int64_t *df, const uint8_t *mask, int64_t length)
{
    const int32_t *groups = nullptr;
    int64_t G = 0;
    const int64_t n = covariate ? DSColumnStatistics::getCovariateIndexedValues(covariate, &groups, &G, chosen,
                                                                                mask, length)
                                : 0;
    if (n <= 0 || !groups || G <= 0) {
        if (df)
            *df = 0;
        return kNaN;
    }
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    std::vector<int64_t> censored_counts, uncensored_counts;
    const int64_t T = getMultipleSurvivalFunctions(column, steps, times, groups, n, G, censored_counts,
                                                   uncensored_counts, mask, length);
    return ds_log_rank_statistic(steps.data(), T, G, df);
}
