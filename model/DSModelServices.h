#pragma once

#include "DSExpression.h"
#include "DSHook.h"
#include "DSPredicate.h"
#include "ds_time_units.h"

#include <cstdint>
#include <optional>
#include <vector>

class DSColumn;
class DSManagedObject;
class DSManagedObjectContext;

// What tables and columns ask of the layer above them: the partitions and
// conditions of derived/, whose entities columns refer to. One owner fills
// every hook, ds_install_derived_services() (derived/), and only
// ds_install_subsystems() (app/) calls it; a model test without derived/
// fills the hooks it needs itself. Qt-free, like the rest of model/.
struct DSModelServices {
    // ---- Partitions (owner: derived/DSDerivedServices.cpp)
    // The cut-offs of a text partition, as positions among the column's
    // distinct values; none for a partition of another kind.
    DSHook<std::optional<std::vector<double>>(const DSManagedObject *partition)> textPartitionCutoffs{
        "DSModelServices::textPartitionCutoffs"};
    // The bucket unit and the cut-offs a time partition chooses for the
    // statistics, and a new time partition's defaults. Without the partitions
    // layer a time column buckets by the unit its statistics suggest.
    DSHook<int32_t(const DSManagedObject *partition, const ds_time_stats_s &stats)> timeUnitForStats{
        "DSModelServices::timeUnitForStats"};
    DSHook<std::vector<double>(const DSManagedObject *partition, const ds_time_stats_s &stats)> timeCutoffsForStats{
        "DSModelServices::timeCutoffsForStats"};
    DSHook<void(DSManagedObject *partition)> setTimePartitionDefaults{"DSModelServices::setTimePartitionDefaults"};

    // ---- Right-censoring conditions (owner: derived/DSDerivedServices.cpp)
    // Sets the bits of the records the condition holds for; clears the bits
    // of those it does not hold for.
    DSHook<void(DSManagedObject *condition, uint8_t *mask)> setMatchingBits{"DSModelServices::setMatchingBits"};
    DSHook<void(DSManagedObject *condition, uint8_t *mask)> clearUnmatchingBits{
        "DSModelServices::clearUnmatchingBits"};
    DSHook<DSExpression(const DSManagedObject *condition)> conditionExpression{
        "DSModelServices::conditionExpression"};
    // A new condition on the column with the value, not yet attached.
    DSHook<DSManagedObject *(DSColumn *column, const DSPredicateValue &value, DSManagedObjectContext *context)>
        insertNewCondition{"DSModelServices::insertNewCondition"};

    // ---- Covariate groups (owner: summary/DSSummaryServices.cpp)
    // The groups of a numeric covariate not treated as categories: the
    // intervals of its covariate partition, records the row mask drops or
    // that are missing in the group count. Without the summary layer such a
    // covariate groups by its distinct values.
    DSHook<int64_t(DSColumn *column, const int32_t **values, int64_t *bins, const uint8_t *mask, int64_t length)>
        numericCovariateGroups{"DSModelServices::numericCovariateGroups"};

    // Forgets every hook (tests, between fixtures).
    void clear() { *this = DSModelServices(); }

    // The services of this process.
    static DSModelServices &shared();
};
