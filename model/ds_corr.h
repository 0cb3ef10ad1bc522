#pragma once

#include <cstdint>

// A linear correlation: r, the covariance, the weighted number of records
// used, the two-sided p-value of r, r squared and the t statistic of r.
struct ds_corr_s {
    double r;
    double covariance;
    int64_t count;
    double p_value;
    double r_squared;
    double t_stat;
};
