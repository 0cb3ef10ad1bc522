/*
 * Chooses the correlation that suits one pair of column or category and covariate or covariate
 * category, and a significance test where no correlation applies. correlationFor narrows the
 * choice in order: two categories, only the covariate's category, only the column's category, then
 * two whole columns. pValueFor chooses separately among independence, log-rank, time and variance
 * tests. rowPValue joins the two, taking a finished correlation record and running a test only
 * when that record has no r. The calculations themselves are done by the classes called here; the
 * state kept between calls is the time column's cached summary.
 */
#include "DSCovariateValues.h"

#include <cmath>
#include <vector>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSColumnSurvival.h"
#include "DSCorrelations.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericTests.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "probdist.h"

namespace {

ds_corr_s no_correlation()
{
    // The p-value in this record is 0, not NaN, so callers must look at r first; read alone it
    // would pass for a highly significant result.
    return ds_corr_s{NAN, NAN, 0, 0, NAN, 0};
}

bool is_categories(DSColumn *column)
{
    return column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column);
}

// Any column with a category acting as its 0/1 indicator.
ds_corr_s with_category(DSColumn *column, const DSColumnCategory &category, const uint8_t *mask, int64_t length)
{
    // Time columns have their own method for this and must be caught before the general call,
    // which serves numeric and indicator columns and the category's own.
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        return time->calculateCategoryCorrelation(category, mask, length);
    return DSCorrelations::calculateCategoryCorrelation(column, category, mask, length);
}

ds_corr_s pearson(DSColumn *column, DSColumn *covariate, const uint8_t *mask, int64_t length)
{
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
        return DSCorrelations::calculateCorrelation(numeric, covariate, mask, length);
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column))
        return DSCorrelations::calculateCorrelation(indicator, covariate, mask, length);
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        return time->calculateCorrelation(covariate, mask, length);
    return no_correlation();
}

} // namespace

ds_corr_s DSCovariateValues::correlationFor(DSColumn *column, const DSColumnCategory *a, DSColumn *covariate,
                                            const DSColumnCategory *c, const uint8_t *mask, int64_t length)
{
    if (!column || !covariate)
        return no_correlation();
    // A whole column of categories or survival times has no single number per record to correlate.
    // One category of it still has, as a 0/1 membership, so this flag is not consulted when a is
    // given.
    const bool column_is_categories = is_categories(column) || column->treat_as_survival_times();
    if (c) {
        if (a)
            return DSCorrelations::calculateCategoryCorrelation(*a, *c, mask, length);
        if (column_is_categories)
            return no_correlation();
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
            return DSCorrelations::calculateCategoryRankCorrelation(numeric, *c, mask, length);
        // Indicator and numeric columns have already returned by now, which leaves this call to
        // time columns.
        return with_category(column, *c, mask, length);
    }
    if (a) {
        // Only treat_as_categories is tested, so an indicator covariate that answers false still
        // gets its correlation with the category.
        if (covariate->treat_as_categories())
            return no_correlation();
        return with_category(covariate, *a, mask, length);
    }
    if (column_is_categories)
        return no_correlation();
    // Times rank as numbers do.
    if (covariate->treat_as_categories() || dynamic_cast<DSTextColumn *>(covariate)) {
        if (dynamic_cast<DSNumericColumn *>(column) || dynamic_cast<DSTimeColumn *>(column))
            return DSCorrelations::calculateRankCorrelation(column, covariate, mask, length);
        return no_correlation();
    }
    return pearson(column, covariate, mask, length);
}

double DSCovariateValues::pValueFor(DSColumn *column, const DSColumnCategory *a, DSColumn *covariate,
                                    const DSColumnCategory *c, const uint8_t *mask, int64_t length,
                                    double significance)
{
    // Two single categories are left to the phi correlation; where that is NaN, the row has no
    // p-value either.
    if (!column || !covariate || (a && c))
        return NAN;
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    // The time test below needs the time unit held in the summary, so the summary must exist
    // before that branch is reached.
    if (!a && !c && time) {
        if (DSColumnCaches *caches = DSColumnStatistics::caches(time); caches && !caches->temp_summary)
            caches->temp_summary = DSColumnStatistics::summaryForMask(time, mask, length, significance);
    }
    int64_t df = 0;
    double statistic = NAN;
    if (a) {
        // The roles are swapped here: the covariate is tested against the category's own column,
        // narrowed to that one category.
        statistic = DSColumnStatistics::calculateIndependence(covariate, column, {a->index}, &df, mask, length);
    } else {
        const std::vector<int64_t> chosen = c ? std::vector<int64_t>{c->index} : std::vector<int64_t>{};
        if (column->treat_as_survival_times()) {
            statistic = DSColumnSurvival::calculateLogRank(column, covariate, chosen, &df, mask, length);
        } else if (time) {
            DSColumnCaches *caches = DSColumnStatistics::caches(time);
            const int64_t unit = caches && caches->temp_summary ? caches->temp_summary->time_unit : -1;
            // The unit is -1 when there are no caches or no summary, and then the times cannot be
            // grouped for a test.
            if (unit < 0)
                return NAN;
            statistic = time->calculateTimeIndependence(covariate, chosen, &df, int32_t(unit), mask, length);
        } else if (is_categories(column)) {
            statistic = DSColumnStatistics::calculateIndependence(column, covariate, chosen, &df, mask, length);
        } else if (!c && covariate->treat_as_categories()) {
            auto *numeric = dynamic_cast<DSNumericColumn *>(column);
            if (!numeric)
                return NAN;
            // F has two degrees of freedom, so this branch returns its own p-value and must not
            // fall through to the chi-square below.
            int64_t df1 = 0, df2 = 0;
            const double f = DSNumericTests::calculateANOVA(numeric, covariate, {}, &df1, &df2, mask, length);
            return std::isnan(f) ? NAN : ds_p_value_f(df1, df2, f);
        } else {
            return NAN;
        }
    }
    return std::isnan(statistic) ? NAN : ds_p_value_chi_square(df, statistic);
}

double DSCovariateValues::rowPValue(const ds_corr_s &correlation, DSColumn *column, const DSColumnCategory *a,
                                    DSColumn *covariate, const DSColumnCategory *c, const uint8_t *mask,
                                    int64_t length, double significance)
{
    // Testing r rather than p_value is what tells an empty record from a real one.
    if (!std::isnan(correlation.r))
        return correlation.p_value;
    return pValueFor(column, a, covariate, c, mask, length, significance);
}
