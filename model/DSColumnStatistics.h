// What every column computes over a row mask from its categories: the
// category summary with proportions and confidence limits, quantile
// cut-offs in category space, the regrouping of a covariate by chosen
// categories, the records sorted by category, ranks with tie sums, and the
// chi-square tests between categorical columns.
//
// The operations take the column as their first argument and reach the
// kind through it: a time column answers its own summary, covariate groups
// and independence test; the other kinds share the behaviour here.
//
// Row masks: null keeps every record, length 0 keeps none. Chosen
// categories are category indexes of the covariate; empty means all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "DSColumnCategory.h"
#include "DSColumnSummary.h"
#include "ds_category_stats.h"

class DSColumn;
class DSColumnCaches;

class DSColumnStatistics {
public:
    // The caches of the column's kind; null for a kind without any.
    static DSColumnCaches *caches(DSColumn *column);

    // One category per category of the column (the missing one included
    // when the kind has one) with count and is_missing set; empty for a
    // kind without categories.
    static std::vector<std::shared_ptr<DSColumnCategory>> categoriesForMask(DSColumn *column, const uint8_t *mask,
                                                                            int64_t length);
    // A new summary; significance NaN for no confidence limits.
    static std::shared_ptr<DSColumnSummary> summaryForMask(DSColumn *column, const uint8_t *mask, int64_t length,
                                                           double significance);
    static std::shared_ptr<DSColumnSummary> summaryWithSignificance(DSColumn *column, double significance)
    {
        return summaryForMask(column, nullptr, 0, significance);
    }

    // Cut-offs between n groups in category space; none when the column has
    // no indexed values. anyMissing (when given) tells whether a record was
    // left out as missing.
    static std::optional<std::vector<double>> calculateIndexedQuantiles(DSColumn *column, int64_t n,
                                                                        bool *anyMissing);

    // The group of every record as a covariate: chosen category i is group
    // i, every other category group k (k chosen). The row mask is not
    // applied here. Answers the record count.
    static int64_t getCovariateIndexedValues(DSColumn *column, const int32_t **values, int64_t *bins,
                                             const std::vector<int64_t> &chosen, const uint8_t *mask,
                                             int64_t length);

    // Category indexes of the non-missing records in display order, with
    // their record numbers when asked; cached by the column.
    static int64_t getSortedIndexedValues(DSColumn *column, const int32_t **values, const int64_t **index);

    // Ranks (from 0, ties at their mean) of the records the row mask keeps
    // and the excluded mask does not mark; the ranks stay the column's.
    static ds_rank_s getRankedValues(DSColumn *column, const double **ranks, const uint8_t *mask, int64_t length,
                                     const uint8_t *excluded, int64_t excludedLength);
    static ds_rank_s getRankedValues(DSColumn *column, const double **ranks, const uint8_t *mask, int64_t length)
    {
        return getRankedValues(column, ranks, mask, length, nullptr, 0);
    }

    // Chi-square of independence of the column and a covariate.
    static double calculateIndependence(DSColumn *column, DSColumn *covariate, const std::vector<int64_t> &chosen,
                                        int64_t *df, const uint8_t *mask, int64_t length);

    // --- Tests of several columns of one table
    // Homogeneity of the columns' category counts.
    static double calculateIndependence(const std::vector<DSColumn *> &columns, int64_t *df, const uint8_t *mask,
                                        int64_t length);
    // Stuart-Maxwell marginal homogeneity of exactly two columns.
    static double calculateMarginalHomogeneity(const std::vector<DSColumn *> &columns, int64_t *df,
                                               const uint8_t *mask, int64_t length);
    // Cochran's Q of binary columns (category 0 counts as success).
    static double calculateBinaryMarginalHomogeneity(const std::vector<DSColumn *> &columns, int64_t *df,
                                                     const uint8_t *mask, int64_t length);

    // A pair's table is at most this many categories square.
    static constexpr int64_t kMaxMarginalCategories = 200;
    // The per-record success count of Cochran's Q is one byte.
    static constexpr int64_t kMaxBinaryColumns = 255;
};
