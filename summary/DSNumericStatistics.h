// Summary statistics of numeric and indicator columns over the records a
// row mask keeps, weighted by the table's frequency weights: extremes,
// moments, quartiles and the median absolute deviation, per group of
// records, for the record-wise differences of two columns; the quantile
// cut points of quantile groups; and the per-record interval of a numeric
// covariate.
#pragma once

#include <cstdint>
#include <vector>

#include "DSColumnCaches.h"
#include "ds_record_selection.h"

class DSColumn;
class DSIndicatorColumn;
class DSNumericColumn;

// What a statistics request computes; the counts always.
enum : unsigned {
    kDSStatsMinMax = 1,
    kDSStatsMoments = 2,
    kDSStatsQuartiles = 0xF0,
    kDSStatsMAD = 0x20,
};

// Every statistic NaN, both counts 0.
ds_stats_s ds_nan_stats();

// The statistics of values[0 ... n - 1] over the selection. value(i) may be
// NaN only where the selection marks the record missing.
ds_stats_s ds_calculate_stats(const double *values, int64_t n, const ds_record_selection &selection,
                              unsigned options);
// The same for a[i] - b[i].
ds_stats_s ds_calculate_difference_stats(const double *a, const double *b, int64_t n,
                                         const ds_record_selection &selection, unsigned options);
// Quartiles (and the median absolute deviation with kDSStatsMAD) of the
// gathered values, which are reordered; weights may be null.
void ds_quartiles_of_values(std::vector<double> &values, std::vector<int32_t> *weights, ds_stats_s &stats,
                            unsigned options);

class DSNumericStatistics {
public:
    static ds_stats_s calculateStatsWithMask(DSNumericColumn *column, const uint8_t *mask, int64_t length,
                                             unsigned options);
    // One entry per group; byIndex gives each record's group (others are
    // ignored). The groups' missing counts stay 0.
    static void calculateMultipleStats(DSNumericColumn *column, ds_stats_s *out, int64_t count,
                                       const int32_t *byIndex, const uint8_t *mask, int64_t length,
                                       unsigned options);
    // Of this column's value minus the other's, record by record.
    static ds_stats_s calculateStatsForDifferencesOverColumn(DSNumericColumn *column, DSNumericColumn *other,
                                                             const uint8_t *mask, int64_t length,
                                                             unsigned options);
    // Of the 0/1 values of an indicator column.
    static ds_stats_s calculateStatsWithMask(DSIndicatorColumn *column, const uint8_t *mask, int64_t length);

    // The inner cut points of n weighted quantile groups over every present
    // value; equal cut points collapse. Cached on the column.
    static std::vector<double> calculateQuantiles(DSNumericColumn *column, int64_t n);

    // The cut-offs that group a numeric covariate: its covariate
    // partition's custom cut-offs or quantiles (four groups by default).
    static std::vector<double> covariateCutoffs(DSNumericColumn *column);

    // Each record's covariate group and the number of groups. A numeric
    // column not treated as categories is grouped by covariateCutoffs
    // (records not kept or missing get the group count); every other
    // column answers its categories regrouped by the chosen ones.
    static int64_t getCovariateIndexedValues(DSColumn *column, const int32_t **values, int64_t *bins,
                                             const std::vector<int64_t> &chosen, const uint8_t *mask,
                                             int64_t length);

    // The selection of a column: the row mask, its missing mask and its
    // frequency weights.
    static ds_record_selection selectionOf(DSColumn *column, const uint8_t *mask, int64_t length);
};
