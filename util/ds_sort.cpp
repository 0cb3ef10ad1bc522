#include "ds_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "ds_parallel.h"

namespace {

// Below this many values the parallel sort runs serially.
constexpr int64_t kSerialLimit = 4095;
// Chunks whose integers span fewer than this many values sort by counting.
constexpr int32_t kCountingLimit = 8192;
// Ranges this short are finished by insertion.
constexpr int64_t kInsertionLimit = 16;

bool is_integer32(double v)
{
    return v >= -2147483648.0 && v <= 2147483647.0 && v == double(int32_t(v));
}

// Moves the NaN values (with their companions) behind the numbers, keeping
// the numbers in their order; returns the number of numbers.
int64_t move_nan_last(double *v, int32_t *c, int64_t n)
{
    int64_t w = 0;
    while (w < n && !std::isnan(v[w]))
        ++w;
    for (int64_t i = w + 1; i < n; ++i) {
        if (!std::isnan(v[i])) {
            std::swap(v[w], v[i]);
            if (c)
                std::swap(c[w], c[i]);
            ++w;
        }
    }
    return w;
}

void insertion_sort(double *v, int32_t *c, int64_t first, int64_t end)
{
    for (int64_t i = first + 1; i < end; ++i) {
        double x = v[i];
        int32_t cx = c ? c[i] : 0;
        int64_t j = i;
        for (; j > first && v[j - 1] > x; --j) {
            v[j] = v[j - 1];
            if (c)
                c[j] = c[j - 1];
        }
        v[j] = x;
        if (c)
            c[j] = cx;
    }
}

// Quicksort of numbers without recursion. The pivot is the middle element,
// taken out to leave a hole that the partition moves between both ends.
// Both scans stop on values equal to the pivot, so runs of equal values split
// evenly instead of degrading to quadratic time.
void quicksort(double *v, int32_t *c, int64_t count)
{
    struct Range {
        int64_t first, end;
    };
    // Smaller part on top: the depth stays below log2(count) + 1.
    Range stack[130];
    int top = 0;
    stack[top++] = {0, count};
    while (top > 0) {
        Range r = stack[--top];
        if (r.end - r.first < 2)
            continue;
        if (r.end - r.first <= kInsertionLimit) {
            insertion_sort(v, c, r.first, r.end);
            continue;
        }
        int64_t m = (r.first + r.end - 1) / 2;
        std::swap(v[r.first], v[m]);
        if (c)
            std::swap(c[r.first], c[m]);
        double pivot = v[r.first];
        int32_t pivot_c = c ? c[r.first] : 0;
        int64_t l = r.first, h = r.end - 1;
        while (l < h) {
            while (l < h && v[h] > pivot)
                --h;
            if (l < h) {
                v[l] = v[h];
                if (c)
                    c[l] = c[h];
                ++l;
            }
            while (l < h && v[l] < pivot)
                ++l;
            if (l < h) {
                v[h] = v[l];
                if (c)
                    c[h] = c[l];
                --h;
            }
        }
        v[l] = pivot;
        if (c)
            c[l] = pivot_c;
        Range low{r.first, l}, high{l + 1, r.end};
        if (low.end - low.first < high.end - high.first)
            std::swap(low, high);
        stack[top++] = low;
        stack[top++] = high;
    }
}

bool is_ascending(const double *v, int64_t first, int64_t end)
{
    for (int64_t i = first; i + 1 < end; ++i)
        if (v[i] > v[i + 1])
            return false;
    return true;
}

// Counting sort of a chunk of integers from lo to hi; equal values keep the
// order of their companions.
void counting_sort(double *v, int32_t *c, int64_t first, int64_t end, int32_t lo, int32_t hi)
{
    int64_t range = int64_t(hi) - lo + 1;
    std::vector<int64_t> counts(static_cast<size_t>(range), 0);
    for (int64_t i = first; i < end; ++i)
        ++counts[size_t(int64_t(v[i]) - lo)];
    if (c) {
        std::vector<int32_t> saved(c + first, c + end);
        std::vector<int64_t> next(static_cast<size_t>(range));
        int64_t position = first;
        for (int64_t j = 0; j < range; ++j) {
            next[size_t(j)] = position;
            position += counts[size_t(j)];
        }
        for (int64_t i = first; i < end; ++i)
            c[next[size_t(int64_t(v[i]) - lo)]++] = saved[size_t(i - first)];
    }
    int64_t out = first;
    for (int64_t j = 0; j < range; ++j) {
        double x = double(lo + j);
        for (int64_t n = counts[size_t(j)]; n > 0; --n)
            v[out++] = x;
    }
}

// Sorts one chunk; answers whether it was already in order.
bool sort_chunk(double *v, int32_t *c, int64_t first, int64_t end)
{
    if (is_ascending(v, first, end))
        return true;
    int32_t lo, hi;
    if (ds_integer_range(v + first, end - first, kCountingLimit, &lo, &hi)) {
        counting_sort(v, c, first, end, lo, hi);
        return false;
    }
    quicksort(v + first, c ? c + first : nullptr, end - first);
    return false;
}

// Merges a[a0, a1) with a[b0, b1) into b from position out; on equal heads
// the first run's element goes first.
void merge_spans(const double *av, const int32_t *ac, double *bv, int32_t *bc, int64_t a0, int64_t a1,
                 int64_t b0, int64_t b1, int64_t out)
{
    int64_t i = a0, j = b0, o = out;
    // Runs already in order (sorted input) skip the loop: the copies below
    // write the first run, then the second.
    bool in_order = i < a1 && j < b1 && !(av[j] < av[a1 - 1]);
    // Branch-free steps: random data would mispredict every comparison.
    if (!in_order && ac) {
        while (i < a1 && j < b1) {
            bool second = av[j] < av[i];
            int64_t from = second ? j : i;
            bv[o] = av[from];
            bc[o] = ac[from];
            j += second;
            i += !second;
            ++o;
        }
    } else if (!in_order) {
        while (i < a1 && j < b1) {
            double x = av[i], y = av[j];
            bool second = y < x;
            bv[o++] = second ? y : x;
            j += second;
            i += !second;
        }
    }
    std::copy(av + i, av + a1, bv + o);
    if (ac)
        std::copy(ac + i, ac + a1, bc + o);
    o += a1 - i;
    std::copy(av + j, av + b1, bv + o);
    if (ac)
        std::copy(ac + j, ac + b1, bc + o);
}

// How many of the first k merged elements come from run a (length na; run b
// has length nb), under the rule that a's element goes first on ties.
int64_t co_rank(const double *a, int64_t na, const double *b, int64_t nb, int64_t k)
{
    int64_t lo = std::max<int64_t>(0, k - nb), hi = std::min(k, na);
    while (lo < hi) {
        int64_t i = lo + (hi - lo) / 2;   // candidate count from a
        int64_t j = k - i;
        // Too few from a when a[i] would be written before b[j - 1].
        if (j > 0 && i < na && a[i] <= b[j - 1])
            lo = i + 1;
        else
            hi = i;
    }
    return lo;
}

} // namespace

void ds_sort_serial(double *values, int32_t *companion, int64_t count)
{
    if (count < 2)
        return;
    int64_t numbers = move_nan_last(values, companion, count);
    quicksort(values, companion, numbers);
}

void ds_parallel_sort(double *values, int32_t *companion, int64_t count)
{
    if (count <= kSerialLimit) {
        ds_sort_serial(values, companion, count);
        return;
    }
    int64_t n = move_nan_last(values, companion, count);
    if (n <= kSerialLimit) {
        quicksort(values, companion, n);
        return;
    }

    // Powers of 4, so the number of merge passes is even and the last pass
    // writes into the caller's arrays.
    unsigned chunks = n <= (int64_t(1) << 24) ? 16 : n <= (int64_t(1) << 26) ? 64 : 256;
    int64_t size = (n + chunks - 1) / chunks;

    bool in_order[256];
    ds_parallel_apply(chunks, [&](size_t c) {
        ds_chunk_bounds b = ds_parallel_for_bounds(chunks, uint64_t(n), unsigned(c));
        in_order[c] = b.start >= b.end || sort_chunk(values, companion, b.start, b.end);
    });
    // An array that was ascending throughout needs no merging.
    bool ascending = true;
    for (unsigned c = 0; c < chunks && ascending; ++c) {
        ds_chunk_bounds b = ds_parallel_for_bounds(chunks, uint64_t(n), c);
        ascending = in_order[c] && (b.start == 0 || b.start >= b.end || !(values[b.start] < values[b.start - 1]));
    }
    if (ascending)
        return;

    std::unique_ptr<double[]> scratch_v(new (std::nothrow) double[size_t(n)]);
    std::unique_ptr<int32_t[]> scratch_c(companion ? new (std::nothrow) int32_t[size_t(n)] : nullptr);
    if (!scratch_v || (companion && !scratch_c)) {
        // No room to merge: finish on the calling thread in place.
        quicksort(values, companion, n);
        return;
    }

    double *src_v = values, *dst_v = scratch_v.get();
    int32_t *src_c = companion, *dst_c = scratch_c.get();
    // Late passes have few pairs; each pair's merge is split into pieces of
    // the output found by co-ranking, so every pass keeps the pool busy and
    // gives the same result as one merge per pair.
    const int64_t workers = int64_t(ds_thread_pool_size());
    for (int64_t w = 1; w < chunks; w *= 2) {
        int64_t pairs = chunks / (2 * w);
        int64_t pieces = std::max<int64_t>(1, (2 * workers + pairs - 1) / pairs);
        ds_parallel_apply(size_t(pairs * pieces), [&](size_t task) {
            int64_t p = int64_t(task) / pieces, piece = int64_t(task) % pieces;
            int64_t first = std::min(2 * p * w * size, n);
            int64_t middle = std::min(first + w * size, n);
            int64_t end = std::min(first + 2 * w * size, n);
            int64_t na = middle - first, nb = end - middle, total = na + nb;
            int64_t k0 = total * piece / pieces, k1 = total * (piece + 1) / pieces;
            if (k0 == k1)
                return;
            const double *a = src_v + first, *b = src_v + middle;
            int64_t i0 = co_rank(a, na, b, nb, k0), i1 = co_rank(a, na, b, nb, k1);
            merge_spans(src_v, src_c, dst_v, dst_c, first + i0, first + i1, middle + (k0 - i0),
                        middle + (k1 - i1), first + k0);
        });
        std::swap(src_v, dst_v);
        std::swap(src_c, dst_c);
    }
}

int ds_integer_range(const double *values, int64_t count, int32_t limit, int32_t *out_minimum,
                     int32_t *out_maximum)
{
    if (count <= 0)
        return 0;
    if (!is_integer32(values[0]))
        return 0;
    int64_t lo = int64_t(values[0]), hi = lo;
    for (int64_t i = 1; i < count; ++i) {
        double v = values[i];
        if (!is_integer32(v))
            return 0;
        int64_t x = int64_t(v);
        if (x < lo)
            lo = x;
        else if (x > hi)
            hi = x;
        if (hi - lo >= limit)
            return 0;
    }
    if (hi - lo >= limit)
        return 0;
    if (out_minimum)
        *out_minimum = int32_t(lo);
    if (out_maximum)
        *out_maximum = int32_t(hi);
    return 1;
}

int ds_parallel_integer_range(const double *values, int64_t count, int32_t limit,
                              int32_t *out_minimum, int32_t *out_maximum)
{
    // Below this many values one pass costs less than handing out the
    // chunks; callers run it inside loops that are parallel already (a
    // pivot's median per row).
    constexpr int64_t kParallelValues = int64_t(1) << 16;
    if (count < std::max<int64_t>(limit, kParallelValues))
        return ds_integer_range(values, count, limit, out_minimum, out_maximum);
    constexpr unsigned kChunks = 24;
    int ok[kChunks];
    int32_t lo[kChunks], hi[kChunks];
    int32_t seed = is_integer32(values[0]) ? int32_t(values[0]) : 0;
    for (unsigned c = 0; c < kChunks; ++c) {
        ok[c] = 1;
        lo[c] = hi[c] = seed;
    }
    ds_parallel_for(kChunks, uint64_t(count), [&](unsigned c, int64_t s, int64_t e) {
        if (s < e)
            ok[c] = ds_integer_range(values + s, e - s, limit, &lo[c], &hi[c]);
    });
    int32_t minimum = lo[0], maximum = hi[0];
    for (unsigned c = 0; c < kChunks; ++c) {
        if (!ok[c])
            return 0;
        minimum = std::min(minimum, lo[c]);
        maximum = std::max(maximum, hi[c]);
    }
    if (out_minimum)
        *out_minimum = minimum;
    if (out_maximum)
        *out_maximum = maximum;
    return 1;
}
