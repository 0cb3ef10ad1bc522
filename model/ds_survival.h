// Steps of survival functions and the log-rank statistic over them.
#pragma once

#include <cstdint>

// One step of a survival function at one time of its grid.
struct ds_survival_s {
    double survival;        // exp(-hazard)
    double hazard;          // Nelson-Aalen cumulative hazard
    double variance;        // sum of events / at-risk squared
    int32_t events;         // weighted events at the time
    int32_t at_risk;        // weighted records at risk at the time
};

// Log-rank chi-square of G groups whose steps lie on one grid of T times,
// group after group (group g at steps[g * T ... g * T + T - 1]). Groups
// with nobody at risk at the first time take no part; fewer than two taking
// part, or a singular variance, give NaN with 0 degrees of freedom.
double ds_log_rank_statistic(const ds_survival_s *steps, int64_t times, int64_t groups, int64_t *df);
