// Correlations with their tests between numeric and time values, ranks,
// true/false values of indicator columns and memberships of single
// categories (Pearson, Spearman, point-biserial and phi), and the category
// summary of an indicator column.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ds_corr.h"

class DSColumn;
class DSColumnCategory;
class DSColumnSummary;
class DSIndicatorColumn;
class DSNumericColumn;

// Weighted sums of pairs (x, y) and the correlation and test they give.
struct ds_corr_sums {
    double n = 0, sx = 0, sy = 0;
    // Sums of products of deviations, kept about the first pair.
    double kx = 0, ky = 0, sxx = 0, syy = 0, sxy = 0;
    bool started = false;
    void add(double x, double y, double w);
};
// covariance n/(n-1) form; correlation NaN when a variance is 0; clamped
// to [-1, 1] when clamp is set; its t statistic and two-sided p-value.
ds_corr_s ds_corr_from_sums(const ds_corr_sums &sums, bool clamp);

class DSCorrelations {
public:
    static ds_corr_s calculateCorrelation(DSNumericColumn *column, DSColumn *other, const uint8_t *mask,
                                          int64_t length);
    static ds_corr_s calculateRankCorrelation(DSColumn *column, DSColumn *other, const uint8_t *mask,
                                              int64_t length);
    static ds_corr_s calculateCategoryCorrelation(DSNumericColumn *column, const DSColumnCategory &category,
                                                  const uint8_t *mask, int64_t length);
    static ds_corr_s calculateCategoryRankCorrelation(DSNumericColumn *column, const DSColumnCategory &category,
                                                      const uint8_t *mask, int64_t length);
    // Rank point-biserial for every group; false for a null array or count < 1.
    static bool calculateMultipleCorrelations(DSNumericColumn *column, ds_corr_s *out, int64_t count,
                                              const int32_t *byIndexes, const uint8_t *mask, int64_t length);

    static ds_corr_s calculateCorrelation(DSIndicatorColumn *column, DSColumn *other, const uint8_t *mask,
                                          int64_t length);
    static ds_corr_s calculateCategoryCorrelation(DSIndicatorColumn *column, const DSColumnCategory &category,
                                                  const uint8_t *mask, int64_t length);
    // Phi of truth (or of membership in the category) and each group;
    // false for a null array or count < 1.
    static bool calculateMultipleCorrelations(DSIndicatorColumn *column, ds_corr_s *out, int64_t count,
                                              const int32_t *byIndexes, const uint8_t *mask, int64_t length);
    static bool calculateMultipleCorrelations(const DSColumnCategory &category, ds_corr_s *out, int64_t count,
                                              const int32_t *byIndexes, const uint8_t *mask, int64_t length);
    // Phi of the two memberships, weighted by the first category's column.
    static ds_corr_s calculateCategoryCorrelation(const DSColumnCategory &category, const DSColumnCategory &other,
                                                  const uint8_t *mask, int64_t length);
    // Any column with a category: numeric, indicator or the category's own.
    static ds_corr_s calculateCategoryCorrelation(DSColumn *column, const DSColumnCategory &category,
                                                  const uint8_t *mask, int64_t length);

    // The categories "0", "1" (and "Missing") of an indicator column with
    // counts, proportions, confidence limits at the significance (NaN for
    // none) and the equal-counts chi-square.
    // One hue per index value (0, 1, and NaN when values are missing): the
    // table's colour of the value's label, else the hue of the label's or
    // value's text.
    static std::vector<double> hueIndex(DSIndicatorColumn *column);

    static std::shared_ptr<DSColumnSummary> summaryForMask(DSIndicatorColumn *column, const uint8_t *mask,
                                                           int64_t length, double significance);
};
