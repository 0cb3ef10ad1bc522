#include "ds_bins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ds_parallel.h"

namespace {

constexpr unsigned kChunks = 24;
constexpr double kBinTolerance = 1e-10;

inline bool selected(const uint8_t *mask, int64_t mask_length, int64_t i)
{
    if (!mask)
        return true;
    int64_t byte = i >> 3;
    return byte < mask_length && (mask[byte] >> (i & 7)) & 1;
}

inline int64_t bin_of(double v, double minimum, double width, int64_t bin_count, double tolerance)
{
    double q = (v - minimum) / width + tolerance;
    if (q < 0 || std::isnan(q))
        return 0;
    if (q >= double(bin_count))
        return bin_count - 1;
    return int64_t(q);
}

inline int64_t weight_at(const int32_t *weights, int64_t i)
{
    return weights ? weights[i] : 1;
}

// Number of cut-offs at or below v: the interval of v.
template <class T>
int32_t interval_of(const std::vector<T> &cutoffs, T v)
{
    return int32_t(std::upper_bound(cutoffs.begin(), cutoffs.end(), v) - cutoffs.begin());
}

} // namespace

int ds_count_bins(const double *values, const int32_t *weights, int64_t count,
                  const uint8_t *row_mask, int64_t mask_length, int64_t *out, double minimum,
                  double /*maximum*/, double width, int64_t bin_count)
{
    if (!out || bin_count <= 0)
        return 0;
    std::fill(out, out + bin_count, 0);
    std::vector<int64_t> partial(size_t(kChunks) * size_t(bin_count), 0);
    ds_parallel_for(kChunks, uint64_t(std::max<int64_t>(count, 0)), [&](unsigned c, int64_t s, int64_t e) {
        // Counted in the chunk's own array, copied out at the end: the
        // chunks' slices of `partial` share cache lines when there are few
        // bins, and adding there makes the cores take turns with each line.
        std::vector<int64_t> mine(size_t(bin_count), 0);
        for (int64_t i = s; i < e; ++i) {
            double v = values[i];
            if (std::isnan(v) || !selected(row_mask, mask_length, i))
                continue;
            mine[size_t(bin_of(v, minimum, width, bin_count, kBinTolerance))] += weight_at(weights, i);
        }
        std::copy(mine.begin(), mine.end(), partial.begin() + ptrdiff_t(size_t(c) * size_t(bin_count)));
    });
    for (unsigned c = 0; c < kChunks; ++c) {
        const int64_t *mine = partial.data() + size_t(c) * size_t(bin_count);
        for (int64_t j = 0; j < bin_count; ++j)
            out[j] += mine[j];
    }
    return 1;
}

int ds_count_bins_by_group(const double *values, const int32_t *weights, int64_t count,
                           const uint8_t *row_mask, int64_t mask_length, int64_t *out,
                           double minimum, double /*maximum*/, double width, int64_t bin_count,
                           const int32_t *groups, int64_t group_count)
{
    if (!out || bin_count <= 0 || !groups || group_count <= 0)
        return 0;
    std::fill(out, out + group_count * bin_count, 0);
    for (int64_t i = 0; i < count; ++i) {
        double v = values[i];
        int64_t g = groups[i];
        if (g < 0 || g >= group_count || std::isnan(v) || !selected(row_mask, mask_length, i))
            continue;
        out[g * bin_count + bin_of(v, minimum, width, bin_count, 0)] += weight_at(weights, i);
    }
    return 1;
}

int ds_count_difference_bins(const double *a, const double *b, const int32_t *weights,
                             int64_t count, const uint8_t *row_mask, int64_t mask_length,
                             double minimum, double /*maximum*/, double width, int64_t *out,
                             int64_t bin_count)
{
    if (!out || bin_count <= 0)
        return 0;
    std::fill(out, out + bin_count, 0);
    for (int64_t i = 0; i < count; ++i) {
        double v = a[i] - b[i];
        if (std::isnan(v) || !selected(row_mask, mask_length, i))
            continue;
        out[bin_of(v, minimum, width, bin_count, kBinTolerance)] += weight_at(weights, i);
    }
    return 1;
}

void ds_assign_int_cutoff_bins(const int32_t *values, int32_t *out, int64_t count,
                               const uint8_t *row_mask, int64_t mask_length,
                               std::span<const double> cutoffs)
{
    std::vector<int64_t> bounds;
    bounds.reserve(cutoffs.size());
    for (double c : cutoffs)
        bounds.push_back(int64_t(int32_t(std::clamp(c, -2147483648.0, 2147483647.0))));
    int32_t none = int32_t(cutoffs.size()) + 1;
    ds_parallel_for(kChunks, uint64_t(std::max<int64_t>(count, 0)), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i)
            out[i] = selected(row_mask, mask_length, i) ? interval_of(bounds, int64_t(values[i])) : none;
    });
}

void ds_assign_cutoff_bins(const double *values, int32_t *out, int64_t count,
                           const uint8_t *row_mask, int64_t mask_length,
                           std::span<const double> cutoffs, double tolerance_scale)
{
    std::vector<double> bounds(cutoffs.begin(), cutoffs.end());
    double raise = std::isnan(tolerance_scale) ? 0.0 : 1e-10 * tolerance_scale;
    int32_t none = int32_t(cutoffs.size()) + 1;
    ds_parallel_for(kChunks, uint64_t(std::max<int64_t>(count, 0)), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            double v = values[i];
            out[i] = std::isnan(v) || !selected(row_mask, mask_length, i)
                         ? none
                         : interval_of(bounds, v + raise);
        }
    });
}
