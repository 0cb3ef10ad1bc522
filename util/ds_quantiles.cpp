#include "ds_quantiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ds_select.h"
#include "ds_sort.h"
#include "ds_thread_pool.h"

namespace {

constexpr int32_t kCountingLimit = 8192;

int64_t total_of(const int32_t *weights, int64_t count)
{
    if (!weights)
        return count;
    int64_t total = 0;
    for (int64_t i = 0; i < count; ++i)
        total += weights[i];
    return total;
}

void frame(double *out, int64_t k)
{
    out[0] = -std::numeric_limits<double>::infinity();
    for (int64_t i = 1; i < k; ++i)
        out[i] = NAN;
    out[k] = std::numeric_limits<double>::infinity();
}

} // namespace

void ds_weighted_cutoffs(const double *values, const int32_t *weights, int64_t count, double *out,
                         int64_t k)
{
    if (k <= 0)
        return;
    frame(out, k);
    if (count <= 0)
        return;
    int64_t total = total_of(weights, count);
    int64_t j = 0;             // scan position, kept from one cut point to the next
    int64_t cumulative = weights ? weights[0] : 0;   // weight of values[0 .. j]
    for (int64_t i = 1; i < k; ++i) {
        int64_t t = i * total / k;
        if (!weights) {
            out[i] = values[std::min(t, count - 1)];
            continue;
        }
        while (cumulative <= t && j + 1 < count) {
            ++j;
            cumulative += weights[j];
        }
        out[i] = values[j];
    }
}

void ds_select_quantiles(double *values, int64_t count, int32_t *weights, int64_t total_weight,
                         double *out_values, const int64_t *targets, int64_t target_count,
                         int64_t base, bool parallel)
{
    if (count <= 0 || target_count <= 0)
        return;
    int64_t m = target_count / 2;
    int64_t position = std::clamp<int64_t>(targets[m] - base, 0, weights ? total_weight : count - 1);
    int64_t index, before, end;
    double v;
    if (weights) {
        v = ds_select_kth_weighted(position, values, count, weights, total_weight, &index, &before);
        end = before + weights[index];
    } else {
        v = ds_select_kth(position, values, count);
        index = position;
        before = position;
        end = position + 1;
    }
    out_values[m] = v;
    // Neighbouring targets that fall into the same value's positions.
    int64_t lo = m, hi = m;
    while (lo > 0 && targets[lo - 1] - base >= before && targets[lo - 1] - base < end)
        out_values[--lo] = v;
    while (hi + 1 < target_count && targets[hi + 1] - base >= before && targets[hi + 1] - base < end)
        out_values[++hi] = v;

    auto below = [&] {
        ds_select_quantiles(values, index, weights, before, out_values, targets, lo, base, false);
    };
    auto above = [&] {
        ds_select_quantiles(values + index + 1, count - index - 1, weights ? weights + index + 1 : nullptr,
                            total_weight - end, out_values + hi + 1, targets + hi + 1,
                            target_count - hi - 1, base + end, false);
    };
    if (parallel) {
        ds_parallel_apply(2, [&](size_t half) { half == 0 ? below() : above(); });
    } else {
        below();
        above();
    }
}

void ds_quantile_cutoffs(double *values, int32_t *weights, int64_t count, double *out, int64_t k,
                         bool average_middle)
{
    if (k <= 0)
        return;
    frame(out, k);
    if (count <= 0 || k == 1)
        return;
    int64_t total = total_of(weights, count);

    // Targets in ascending order; the middle one may be preceded by its
    // predecessor position for averaging.
    std::vector<int64_t> targets;
    targets.reserve(size_t(k));
    int64_t middle = (k - 1) / 2;   // zero-based number of the middle target
    bool averaging = false;
    for (int64_t i = 1; i < k; ++i) {
        int64_t t = i * total / k;
        if (average_middle && total % 2 == 0 && k % 2 == 0 && i - 1 == middle && t > 0) {
            targets.push_back(t - 1);
            averaging = true;
        }
        targets.push_back(t);
    }
    std::vector<double> found(targets.size(), NAN);

    int32_t lo = 0, hi = 0;
    if (ds_parallel_integer_range(values, count, kCountingLimit, &lo, &hi) &&
        int64_t(hi) - lo <= kCountingLimit - 1) {
        std::vector<int64_t> counts(size_t(int64_t(hi) - lo + 1), 0);
        for (int64_t i = 0; i < count; ++i)
            counts[size_t(int64_t(values[i]) - lo)] += weights ? weights[i] : 1;
        size_t t = 0;
        int64_t cumulative = 0;
        for (size_t j = 0; j < counts.size() && t < targets.size(); ++j) {
            cumulative += counts[j];
            while (t < targets.size() && targets[t] < cumulative)
                found[t++] = double(lo + int64_t(j));
        }
        // Targets beyond the total weight take the maximum.
        while (t < targets.size())
            found[t++] = double(hi);
    } else {
        ds_select_quantiles(values, count, weights, total, found.data(), targets.data(),
                            int64_t(targets.size()), 0, true);
    }

    size_t f = 0;
    for (int64_t i = 1; i < k; ++i) {
        if (averaging && i - 1 == middle) {
            double a = found[f], b = found[f + 1];
            out[i] = a == b ? a : 0.5 * a + 0.5 * b;
            f += 2;
        } else {
            out[i] = found[f++];
        }
    }
}
