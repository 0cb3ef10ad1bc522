#include "ds_select.h"

#include <cmath>
#include <utility>

namespace {

int64_t first_minimum(const double *v, int64_t count)
{
    int64_t m = 0;
    for (int64_t i = 1; i < count; ++i)
        if (v[i] < v[m])
            m = i;
    return m;
}

int64_t first_maximum(const double *v, int64_t count)
{
    int64_t m = 0;
    for (int64_t i = 1; i < count; ++i)
        if (v[i] > v[m])
            m = i;
    return m;
}

void swap_entries(double *v, int32_t *w, int64_t a, int64_t b)
{
    std::swap(v[a], v[b]);
    if (w)
        std::swap(w[a], w[b]);
}

int64_t weight_of(const int32_t *w, int64_t i)
{
    return w ? int64_t(w[i]) : 1;
}

} // namespace

double ds_select_kth(int64_t k, double *v, int64_t count)
{
    if (count <= 0 || k < 0 || k >= count)
        return NAN;
    if (k == 0) {
        std::swap(v[0], v[first_minimum(v, count)]);
        return v[0];
    }
    if (k == count - 1) {
        std::swap(v[count - 1], v[first_maximum(v, count)]);
        return v[count - 1];
    }
    int64_t l = 0, r = count - 1;
    while (r > l + 1) {
        int64_t mid = (l + r) / 2;
        std::swap(v[mid], v[l + 1]);
        if (v[l] > v[r])
            std::swap(v[l], v[r]);
        if (v[l + 1] > v[r])
            std::swap(v[l + 1], v[r]);
        if (v[l] > v[l + 1])
            std::swap(v[l], v[l + 1]);
        double pivot = v[l + 1];
        int64_t i = l + 1, j = r;
        for (;;) {
            do
                ++i;
            while (v[i] < pivot);
            do
                --j;
            while (v[j] > pivot);
            if (j < i)
                break;
            std::swap(v[i], v[j]);
        }
        v[l + 1] = v[j];
        v[j] = pivot;
        if (j >= k)
            r = j - 1;
        if (j <= k)
            l = i;
    }
    if (r == l + 1 && v[r] < v[l])
        std::swap(v[l], v[r]);
    return v[k];
}

double ds_select_kth_weighted(int64_t k, double *v, int64_t count, int32_t *w,
                              int64_t total_weight, int64_t *out_index, int64_t *out_cumulative)
{
    auto answer = [&](int64_t index, int64_t cumulative) {
        if (out_index)
            *out_index = index;
        if (out_cumulative)
            *out_cumulative = cumulative;
        return v[index];
    };
    if (count <= 0) {
        if (out_index)
            *out_index = 0;
        if (out_cumulative)
            *out_cumulative = 0;
        return NAN;
    }
    if (k <= 0) {
        int64_t m = first_minimum(v, count);
        // A minimum of weight 0 holds no position; the general search below
        // finds the first value that does.
        if (weight_of(w, m) > 0 || k < 0) {
            swap_entries(v, w, 0, m);
            return answer(0, 0);
        }
    }
    auto last_entry = [&] {
        swap_entries(v, w, count - 1, first_maximum(v, count));
        return answer(count - 1, total_weight - weight_of(w, count - 1));
    };
    if (k >= total_weight)
        return last_entry();

    // Three-way quickselect over [l, r]; `before` is the weight of the
    // entries left of l, all of them not larger than any entry in [l, r].
    int64_t l = 0, r = count - 1, before = 0;
    while (l <= r) {
        int64_t mid = l + (r - l) / 2;
        // Median of three as the pivot.
        double a = v[l], b = v[mid], c = v[r];
        double pivot = a < b ? (b < c ? b : (a < c ? c : a)) : (a < c ? a : (b < c ? c : b));

        // [l, lt) below, [lt, i) equal, (gt, r] above the pivot.
        int64_t lt = l, i = l, gt = r;
        int64_t below = 0, equal = 0;
        while (i <= gt) {
            if (v[i] < pivot) {
                below += weight_of(w, i);
                swap_entries(v, w, lt++, i++);
            } else if (v[i] > pivot) {
                swap_entries(v, w, i, gt--);
            } else {
                equal += weight_of(w, i);
                ++i;
            }
        }
        if (k < before + below) {
            r = lt - 1;
        } else if (k < before + below + equal) {
            // The equal run holds position k: find the entry whose
            // positions contain it.
            int64_t cumulative = before + below;
            int64_t j = lt;
            while (j < gt && k >= cumulative + weight_of(w, j)) {
                cumulative += weight_of(w, j);
                ++j;
            }
            return answer(j, cumulative);
        } else {
            before += below + equal;
            l = gt + 1;
        }
    }
    // Weights that do not add up to the total given: no entry holds k.
    return last_entry();
}
