// What the covariates outline shows for one column or category against the
// Summary's active column or category: the correlation record, and the
// p-value of a test where no correlation applies. No Qt.
#pragma once

#include <cstdint>
#include <memory>

#include "ds_corr.h"

class DSColumn;
class DSColumnCategory;

class DSCovariateValues {
public:
    // Correlation, covariance and r squared NaN, the rest 0, when none
    // applies; category may be null (the whole column).
    static ds_corr_s correlationFor(DSColumn *column, const DSColumnCategory *category, DSColumn *covariate,
                                    const DSColumnCategory *covariateCategory, const uint8_t *mask, int64_t length);
    // NaN when no test applies.
    static double pValueFor(DSColumn *column, const DSColumnCategory *category, DSColumn *covariate,
                            const DSColumnCategory *covariateCategory, const uint8_t *mask, int64_t length,
                            double significance);
    // The p-value of the row: the correlation's when it has one, else the
    // test's.
    static double rowPValue(const ds_corr_s &correlation, DSColumn *column, const DSColumnCategory *category,
                            DSColumn *covariate, const DSColumnCategory *covariateCategory, const uint8_t *mask,
                            int64_t length, double significance);
};
