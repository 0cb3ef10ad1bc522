// Survival times of a numeric or time column: its right-censoring
// conditions and the predicate they make, censored counts, the grid of
// event times, the Nelson-Aalen survival function, the functions of several
// groups on one grid and the log-rank test that compares them.
//
// Records are taken in the order of the column's sorted values; a run of
// equal values is one group; a record is an event unless a censored mask
// (given with a non-zero length) marks it. Kept records are those the row
// mask keeps that are not missing; frequency weights count.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "DSExpression.h"
#include "DSPredicate.h"
#include "ds_survival.h"

class DSColumn;
class DSManagedObject;
class DSManagedObjectContext;

class DSColumnSurvival {
public:
    // The conditions themselves (DSColumnCondition) are derived/'s: their
    // bits, expressions and new conditions come through DSModelServices.

    // --- Censoring conditions
    static std::vector<DSManagedObject *> sortedCensoringConditions(const DSColumn *column);
    // An and-compound (type 1) or or-compound of the conditions; with none,
    // the column's own name equal to its default value, when it has one.
    static DSPredicateRef right_censoring_predicate(const DSColumn *column);
    // Replaces every condition by those of the predicate.
    static void setRight_censoring_predicate(DSColumn *column, const DSPredicateRef &predicate);
    // A new condition for a comparison whose left constant names a column
    // of the table; null when none does or there is no value.
    static DSManagedObject *conditionForComparisonPredicate(DSColumn *column, const DSComparisonPredicate &predicate);
    // Marks the censored records in a mask of the given byte length.
    static void applyRightCensoringToBuffer(DSColumn *column, uint8_t *buffer, int64_t length);
    // The censored mask of the column when censoring applies to it: treated
    // as survival times, censoring on, conditions present and records.
    static std::optional<std::vector<uint8_t>> censoredMask(DSColumn *column);

    static int64_t numberOfCensoredObservationsForMask(DSColumn *column, const uint8_t *mask, int64_t length);
    static int64_t numberOfObservationsForMask(DSColumn *column, const uint8_t *mask, int64_t length);
    static double fractionOfCensoredObservationsForMask(DSColumn *column, const uint8_t *mask, int64_t length);

    // --- Survival functions
    // Total weight, grid length and event-time count; whether a record is
    // kept (none: 0, 1, 0 and false).
    static bool getRiskSet(DSColumn *column, int64_t *riskSet, int64_t *gridLength, int64_t *eventTimes,
                           const uint8_t *mask, int64_t length, const uint8_t *censored, int64_t censoredLength);
    // The event times and, last, the largest kept time; answers the count.
    static int64_t getSurvivalTimes(DSColumn *column, std::vector<double> &times, const uint8_t *mask,
                                    int64_t length, const uint8_t *censored, int64_t censoredLength);
    // The steps at every time of an ascending grid.
    static int64_t getSurvivalFunction(DSColumn *column, std::vector<ds_survival_s> &steps, const double *grid,
                                       int64_t count, int64_t riskSet, const uint8_t *mask, int64_t length,
                                       const uint8_t *censored, int64_t censoredLength);
    // The column's own function with its own censoring.
    static int64_t getSurvivalFunction(DSColumn *column, std::vector<ds_survival_s> &steps,
                                       std::vector<double> &times, int64_t *eventTimes, const uint8_t *mask,
                                       int64_t length);
    // Functions of the groups byIndex gives per record (groups 0 ... G - 1;
    // other numbers belong to no group) on one grid, group after group.
    // censoredCounts[g]: steps up to the group's last observation;
    // uncensoredCounts[g]: steps up to its last event.
    static int64_t getMultipleSurvivalFunctions(DSColumn *column, std::vector<ds_survival_s> &steps,
                                                std::vector<double> &times, const int32_t *byIndex,
                                                int64_t byIndexCount, int64_t groups,
                                                std::vector<int64_t> &censoredCounts,
                                                std::vector<int64_t> &uncensoredCounts, const uint8_t *mask,
                                                int64_t length);

    // --- Log-rank tests
    // Each column one group.
    static double calculateLogRank(const std::vector<DSColumn *> &columns, int64_t *df, const uint8_t *mask,
                                   int64_t length);
    // The groups of a covariate by its chosen category indexes.
    static double calculateLogRank(DSColumn *column, DSColumn *covariate, const std::vector<int64_t> &chosen,
                                   int64_t *df, const uint8_t *mask, int64_t length);
};
