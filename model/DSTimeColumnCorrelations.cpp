// Linear correlations of a time column's values (as seconds) with another
// column, with one category of another column, and with several groups.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "ds_parallel.h"
#include "probdist.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline bool bit_set(const uint8_t *mask, int64_t length, int64_t i)
{
    return mask && (i >> 3) < length && (mask[i >> 3] & (1u << (i & 7)));
}

inline bool passes(const uint8_t *row_mask, int64_t length, int64_t i)
{
    return !row_mask || bit_set(row_mask, length, i);
}

ds_corr_s no_correlation()
{
    return ds_corr_s{kNaN, 0, 0, kNaN, kNaN, kNaN};
}

// p-value, r squared and t of r over W records.
void finish(ds_corr_s &result)
{
    if (std::isnan(result.r)) {
        result.p_value = result.r_squared = result.t_stat = kNaN;
        return;
    }
    result.t_stat = ds_correlation_t_stat(result.count, result.r);
    result.p_value = ds_p_value_t(result.count - 2, 0, result.t_stat); // two-sided
    result.r_squared = result.r * result.r;
}

struct PairSums {
    double w = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
};

} // namespace

ds_corr_s DSTimeColumn::calculateCorrelation(DSColumn *other, const uint8_t *mask, int64_t length)
{
    if (!other)
        return ds_corr_s{0, 0, 0, 0, 0, 0};
    // The partner's values as numbers.
    std::vector<double> partner;
    const double *y = nullptr;
    int64_t m = 0;
    if (auto *time = dynamic_cast<DSTimeColumn *>(other)) {
        m = time->getTimeValues(&y, nullptr);
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(other)) {
        m = numeric->getValues(&y);
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(other)) {
        const uint8_t *bits = nullptr;
        const int64_t bytes = indicator->getBytes(&bits, nullptr);
        const DSTable *t = table();
        m = std::min<int64_t>(bytes * 8, t ? t->numberOfRecords() : 0);
        partner.resize(size_t(m));
        for (int64_t i = 0; i < m; ++i)
            partner[size_t(i)] = bit_set(bits, bytes, i) ? 1.0 : 0.0;
        y = partner.data();
    } else {
        return no_correlation();
    }
    const uint8_t *other_missing = nullptr;
    const int64_t other_missing_len = other->getMissingMask(&other_missing);

    const double *x = nullptr;
    const int64_t n = getTimeValues(&x, nullptr);
    const int64_t count = std::min(n, m);
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    PairSums chunks[24];
    if (count > 0 && x && y) {
        ds_parallel_for(24, uint64_t(count), [&](unsigned chunk, int64_t s, int64_t e) {
            PairSums &p = chunks[chunk];
            for (int64_t i = s; i < e; ++i) {
                if (!passes(mask, length, i) || bit_set(missing, missing_len, i) ||
                    bit_set(other_missing, other_missing_len, i) || std::isnan(x[i]) || std::isnan(y[i]))
                    continue;
                const double w = weights && i < weight_count ? weights[i] : 1;
                p.w += w;
                p.x += w * x[i];
                p.y += w * y[i];
                p.xx += w * x[i] * x[i];
                p.yy += w * y[i] * y[i];
                p.xy += w * x[i] * y[i];
            }
        });
    }
    PairSums t;
    for (const PairSums &p : chunks) {
        t.w += p.w;
        t.x += p.x;
        t.y += p.y;
        t.xx += p.xx;
        t.yy += p.yy;
        t.xy += p.xy;
    }
    ds_corr_s result = no_correlation();
    result.count = int64_t(t.w);
    if (t.w <= 0)
        return result;
    const double mx = t.x / t.w, my = t.y / t.w;
    const double vx = t.xx / t.w - mx * mx, vy = t.yy / t.w - my * my;
    const double c = t.xy / t.w - mx * my;
    result.r = vx == 0 || vy == 0 ? kNaN : c / (std::sqrt(vx) * std::sqrt(vy));
    result.covariance = t.w * c / (t.w - 1);
    finish(result);
    return result;
}

ds_corr_s DSTimeColumn::calculateCategoryCorrelation(const DSColumnCategory &category, const uint8_t *mask,
                                                     int64_t length)
{
    ds_corr_s result = no_correlation();
    DSColumn *other = category.column;
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    const int64_t m = other ? other->getIndexedValues(&groups, &bins) : 0;
    const double *x = nullptr;
    const int64_t n = getTimeValues(&x, nullptr);
    const int64_t count = std::min(n, m);
    if (count <= 0 || !x || !groups)
        return result;
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    const int64_t index = category.index;
    struct Sums {
        double w = 0, x = 0, xx = 0, g = 0, xg = 0;
    } chunks[24];
    ds_parallel_for(24, uint64_t(count), [&](unsigned chunk, int64_t s, int64_t e) {
        Sums &p = chunks[chunk];
        for (int64_t i = s; i < e; ++i) {
            if (!passes(mask, length, i) || bit_set(missing, missing_len, i) || std::isnan(x[i]))
                continue;
            const double w = weights && i < weight_count ? weights[i] : 1;
            const double g = groups[i] == index ? 1 : 0;
            p.w += w;
            p.x += w * x[i];
            p.xx += w * x[i] * x[i];
            p.g += w * g;
            p.xg += w * x[i] * g;
        }
    });
    Sums t;
    for (const Sums &p : chunks) {
        t.w += p.w;
        t.x += p.x;
        t.xx += p.xx;
        t.g += p.g;
        t.xg += p.xg;
    }
    result.count = int64_t(t.w);
    if (t.w <= 0)
        return result;
    const double mean = t.x / t.w;
    const double p_hat = t.g / t.w;
    const double c = t.xg / t.w - p_hat * mean;
    result.covariance = c;
    const double vg = (1 - p_hat) * p_hat;
    const double vx = t.xx / t.w - mean * mean;
    if (vg != 0 && vx != 0)
        result.r = c / (std::sqrt(vg) * std::sqrt(vx));
    finish(result);
    return result;
}

bool DSTimeColumn::calculateMultipleCorrelations(ds_corr_s *out, int64_t count, const int32_t *byIndexes,
                                                 const uint8_t *mask, int64_t length)
{
    if (!out || count < 1)
        return false;
    for (int64_t j = 0; j < count; ++j)
        out[j] = no_correlation();
    const double *x = nullptr;
    const int64_t n = getTimeValues(&x, nullptr);
    if (n <= 0 || !x || !byIndexes)
        return true;
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = getFrequencyWeights(&weights);
    const size_t groups = size_t(count);
    // Per chunk: total weight, sum and sum of squares, then weight and sum
    // per group.
    std::vector<double> sums(24 * (3 + 2 * groups), 0);
    ds_parallel_for(24, uint64_t(n), [&](unsigned chunk, int64_t s, int64_t e) {
        double *p = sums.data() + size_t(chunk) * (3 + 2 * groups);
        for (int64_t i = s; i < e; ++i) {
            const int32_t g = byIndexes[i];
            // Missing and unselected records carry numbers outside the
            // groups; they never index the sums.
            if (g < 0 || g >= count)
                continue;
            if (!passes(mask, length, i) || bit_set(missing, missing_len, i) || std::isnan(x[i]))
                continue;
            const double w = weights && i < weight_count ? weights[i] : 1;
            p[0] += w;
            p[1] += w * x[i];
            p[2] += w * x[i] * x[i];
            p[3 + 2 * size_t(g)] += w;
            p[4 + 2 * size_t(g)] += w * x[i];
        }
    });
    std::vector<double> total(3 + 2 * groups, 0);
    for (int chunk = 0; chunk < 24; ++chunk)
        for (size_t k = 0; k < total.size(); ++k)
            total[k] += sums[size_t(chunk) * (3 + 2 * groups) + k];
    const double W = total[0];
    if (W <= 0)
        return true;
    const double mean = total[1] / W;
    const double vx = total[2] / W - mean * mean;
    for (size_t j = 0; j < groups; ++j) {
        ds_corr_s &r = out[j];
        const double wj = total[3 + 2 * j], sj = total[4 + 2 * j];
        r.count = int64_t(W);
        const double c = sj / W - mean * (wj / W);
        r.covariance = W * c / (W - 1);
        const double vg = (1 - wj / W) * (wj / W);
        r.r = vx != 0 && vg != 0 ? c / (std::sqrt(vg) * std::sqrt(vx)) : kNaN;
        finish(r);
    }
    return true;
}
