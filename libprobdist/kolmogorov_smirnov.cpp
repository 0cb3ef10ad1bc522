// Kolmogorov-Smirnov statistics: one sample against a distribution function,
// k samples against their pooled sample, and two samples.
#include "probdist.h"
#include "probdist_policy.hpp"

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace probdist;

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

template <class T>
Buffer<T> zeroed(size_t count)
{
    return Buffer<T>(static_cast<T *>(std::calloc(count ? count : 1, sizeof(T))));
}

// Largest distance between the empirical distribution (a step at each value,
// of the value's weight) and F, measured on both sides of every step. A NaN
// distance leaves the maximum unchanged.
template <class Cdf>
double one_sample(const double *values, const int32_t *weights, int64_t n, Cdf cdf)
{
    if (n <= 0)
        return 0.0;
    double total = 0;
    if (weights) {
        for (int64_t i = 0; i < n; ++i)
            total += weights[i];
    } else {
        total = static_cast<double>(n);
    }
    double d = 0, cumulative = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double f = cdf(values[i]);
        const double before = std::fabs(cumulative / total - f);
        cumulative += weights ? weights[i] : 1;
        const double after = std::fabs(cumulative / total - f);
        if (before > d)
            d = before;
        if (after > d)
            d = after;
    }
    return d;
}

} // namespace

extern "C" {

double ds_kolmogorov_smirnov_normal(const double *values, const int32_t *weights, int64_t n,
                                    double mean, double sd)
{
    constexpr double root_half = 0.707106781186547524400844362104849039;
    return guarded([&] {
        return one_sample(values, weights, n, [=](double x) {
            return 0.5 * std::erfc(-((x - mean) / sd) * root_half);
        });
    });
}

double ds_kolmogorov_smirnov_uniform(const double *values, const int32_t *weights, int64_t n,
                                     double min, double max)
{
    // Not clamped: a value outside [min, max] shows as a distance above 1.
    const double width = max - min;
    return one_sample(values, weights, n, [=](double x) { return (x - min) / width; });
}

double ds_kolmogorov_smirnov_callback(const double *values, const int32_t *weights, int64_t n,
                                      void *context, ds_cdf_function cdf)
{
    return one_sample(values, weights, n, [=](double x) { return cdf(context, x); });
}

double ds_kolmogorov_smirnov_k_sample(const double *values, const int32_t *groups,
                                      const int32_t *weights, int64_t n, int64_t k)
{
    if (n <= 0)
        return 0.0;
    if (k <= 0)
        return not_a_number;
    const size_t groups_count = static_cast<size_t>(k);
    Buffer<double> size = zeroed<double>(groups_count);
    Buffer<double> inverse = zeroed<double>(groups_count);
    Buffer<double> count = zeroed<double>(groups_count);
    if (!size || !inverse || !count)
        return not_a_number;

    double total = 0;
    for (int64_t i = 0; i < n; ++i) {
        // A label outside 0 … k-1 would index past the work arrays.
        if (groups[i] < 0 || groups[i] >= k)
            return not_a_number;
        const double w = weights ? weights[i] : 1;
        size[groups[i]] += w;
        total += w;
    }
    for (size_t g = 0; g < groups_count; ++g)
        inverse[g] = size[g] != 0 ? 1 / size[g] : 0;

    // The statistic is taken only at the end of each run of equal values, so
    // tied values never split.
    double t = 0, cumulative = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double w = weights ? weights[i] : 1;
        count[groups[i]] += w;
        cumulative += w;
        if (i + 1 < n && values[i + 1] == values[i])
            continue;
        const double pooled = cumulative / total;
        double s = 0;
        for (size_t g = 0; g < groups_count; ++g) {
            const double diff = count[g] * inverse[g] - pooled;
            s += size[g] * diff * diff;
        }
        if (s > t)
            t = s;
    }
    return t;
}

double ds_kolmogorov_smirnov_2_sample(const double *first, const int32_t *first_weights,
                                      int64_t first_count, const double *second,
                                      const int32_t *second_weights, int64_t second_count)
{
    const size_t n1 = first_count > 0 ? static_cast<size_t>(first_count) : 0;
    const size_t n2 = second_count > 0 ? static_cast<size_t>(second_count) : 0;
    const size_t n = n1 + n2;
    if (n == 0)
        return 0.0;
    const bool weighted = first_weights || second_weights;
    Buffer<double> values(static_cast<double *>(std::malloc(n * sizeof(double))));
    Buffer<int32_t> groups(static_cast<int32_t *>(std::malloc(n * sizeof(int32_t))));
    Buffer<int32_t> weights(weighted ? static_cast<int32_t *>(std::malloc(n * sizeof(int32_t)))
                                     : nullptr);
    if (!values || !groups || (weighted && !weights))
        return not_a_number;

    // Merge; on equal values the first sample's value goes first.
    size_t i = 0, j = 0, out = 0;
    while (i < n1 || j < n2) {
        const bool take_first = j == n2 || (i < n1 && !(second[j] < first[i]));
        if (take_first) {
            values[out] = first[i];
            groups[out] = 0;
            if (weighted)
                weights[out] = first_weights ? first_weights[i] : 1;
            ++i;
        } else {
            values[out] = second[j];
            groups[out] = 1;
            if (weighted)
                weights[out] = second_weights ? second_weights[j] : 1;
            ++j;
        }
        ++out;
    }
    return ds_kolmogorov_smirnov_k_sample(values.get(), groups.get(), weights.get(),
                                          static_cast<int64_t>(n), 2);
}

} // extern "C"
