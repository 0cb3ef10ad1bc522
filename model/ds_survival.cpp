#include "ds_survival.h"

#include <cstddef>
#include <limits>
#include <vector>

#include "ds_category_stats.h"

using std::size_t;

double ds_log_rank_statistic(const ds_survival_s *steps, int64_t T, int64_t G, int64_t *df)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (df)
        *df = 0;
    if (!steps || T <= 0 || G <= 0)
        return kNaN;
    std::vector<int64_t> taking_part;
    for (int64_t g = 0; g < G; ++g)
        if (steps[g * T].at_risk != 0)
            taking_part.push_back(g);
    if (taking_part.size() < 2)
        return kNaN;
    const int64_t m = int64_t(taking_part.size()) - 1;
    std::vector<double> observed_less_expected(static_cast<size_t>(m), 0);
    std::vector<double> V(static_cast<size_t>(m * m), 0);
    for (int64_t t = 0; t < T; ++t) {
        double N = 0, D = 0;
        for (int64_t g = 0; g < G; ++g) {
            N += steps[g * T + t].at_risk;
            D += steps[g * T + t].events;
        }
        if (N <= 0)
            continue;
        const double f = D >= 2 ? (N - D) / (N - 1) : 1.0;
        for (int64_t j = 0; j < m; ++j) {
            const ds_survival_s &s = steps[taking_part[size_t(j)] * T + t];
            const double pj = s.at_risk / N;
            observed_less_expected[size_t(j)] += s.events - D * pj;
            for (int64_t l = 0; l < m; ++l) {
                const double pl = steps[taking_part[size_t(l)] * T + t].at_risk / N;
                V[size_t(j + l * m)] += (j == l ? pj * (1 - pj) : -pj * pl) * f * D;
            }
        }
    }
    std::vector<int32_t> pivots(static_cast<size_t>(m));
    const int64_t work_length = ds_inverse_workspace_size(m);
    std::vector<double> work(static_cast<size_t>(work_length));
    if (ds_invert_matrix(V.data(), m, m, pivots.data(), work.data(), work_length) != 0)
        return kNaN;
    double statistic = 0;
    for (int64_t j = 0; j < m; ++j)
        for (int64_t l = 0; l < m; ++l)
            statistic += observed_less_expected[size_t(j)] * V[size_t(j + l * m)] * observed_less_expected[size_t(l)];
    if (df)
        *df = m;
    return statistic;
}
