/*
 * Computes counts, extremes, moments, quartiles and the median absolute deviation of numeric
 * values, of differences and of indicator columns, and turns a numeric covariate into group
 * numbers. Whole-column statistics go through stats_of, which sums in parallel chunks, merges them
 * in chunk order, and gathers the kept values for quartiles only if asked. Grouped statistics make
 * serial passes over the records instead. For covariates, covariateCutoffs finds the cut-offs,
 * falling back on calculateQuantiles, and getCovariateIndexedValues bins each record by them.
 * Extremes, quantiles and bin numbers are kept on the column, so extremes are stored only from
 * runs without mask or weights.
 */
#include "DSNumericStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "DSColumnStatistics.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSPartition.h"
#include "DSTable.h"
#include "ds_bins.h"
#include "ds_huge_pages.h"
#include "ds_parallel.h"
#include "ds_quantiles.h"

namespace {

// Both passes of stats_of must split the records into this same number of chunks, because the
// second writes to places worked out from the first one's counts.
constexpr unsigned kChunks = 24;
// Fewer values than this are not worth a dispatch to the pool.
constexpr int64_t kParallelLimit = 65536;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Groups of a numeric covariate whose partition says nothing usable.
constexpr int64_t kDefaultCovariateGroups = 4;

// One chunk's sums. The moments are kept about a shift (the chunk's first
// value), so that a large mean with a small spread loses no digits; chunks
// are merged with the pairwise update of Chan, Golub and LeVeque.
struct chunk_sums {
    // Both are sums of frequency weights, not numbers of records; entries below is the number of
    // records.
    int64_t count = 0, missing = 0;
    int64_t entries = 0; // records counted, whatever their weights
    // While this is false, min, max and shift mean nothing and the chunk is left out of the merge.
    bool seen = false;
    double min = kNaN, max = kNaN;
    // s1 is the weighted sum of x - shift and s2 that of its square.
    double shift = 0, s1 = 0, s2 = 0;
};

// A block of count doubles, not cleared, backed by huge pages where it can.
std::unique_ptr<double[]> uncleared(int64_t count)
{
    // new double[] without parentheses leaves the contents indeterminate, so each element must be
    // written before it is read.
    std::unique_ptr<double[]> block(new double[size_t(count)]);
    ds_advise_huge_pages(block.get(), size_t(count) * sizeof(double));
    return block;
}

// |from[i] - centre| into to[i], for i < count.
void deviations(const double *from, double *to, int64_t count, double centre)
{
    // Each element depends only on its own index, so from and to may be the same array, as they
    // are in quartiles_of.
    auto body = [from, to, centre](unsigned, int64_t start, int64_t end) {
        for (int64_t i = start; i < end; ++i)
            to[i] = std::fabs(from[i] - centre);
    };
    if (count < kParallelLimit)
        body(0, 0, count);
    else
        ds_parallel_for(kChunks, uint64_t(count), body);
}

void set_quartiles(ds_stats_s &stats, const double *cut)
{
    // Four groups give five cut-offs, cut[0] to cut[4]; the three inner ones are the quartiles.
    stats.q1 = cut[1];
    stats.med = cut[2];
    stats.q3 = cut[3];
}

// Quartiles (and the median absolute deviation) of values[0 .. count - 1],
// which are reordered and, with the deviation, overwritten.
void quartiles_of(double *values, int32_t *weights, int64_t count, ds_stats_s &stats, unsigned options)
{
    // With nothing to order, stats keeps what the caller put there, normally NaN.
    if (count <= 0)
        return;
    double cut[5];
    ds_quantile_cutoffs(values, weights, count, cut, 4, true);
    set_quartiles(stats, cut);
    if (options & kDSStatsMAD) {
        // The deviations replace the values in place and keep their positions, so each weight
        // still belongs to its record. The median must be stored in stats before this step.
        deviations(values, values, count, stats.med);
        double half[3];
        ds_quantile_cutoffs(values, weights, count, half, 2, true);
        // Two groups give three cut-offs and the middle one is the median. Values 1, 2, 4 have
        // median 2 and deviations 1, 0, 2, so the result is 1.
        stats.mad = half[1];
    }
}

// The same for every value of a column that must stay as it is, without a
// copy where the quartiles come from one pass over it (and the deviation
// from another). False (nothing written) where a copy is needed.
bool quartiles_of_unchanged(const double *values, int64_t count, ds_stats_s &stats, unsigned options)
{
    double cut[5];
    // A refusal here comes before stats is touched, so the caller can go on to the copying method
    // with a clean start.
    if (count <= 0 || !ds_quantile_cutoffs_unchanged(values, count, cut, 4, true))
        return false;
    set_quartiles(stats, cut);
    if (options & kDSStatsMAD) {
        double half[3];
        // If only the deviation needs a copy, it is made here, of the deviations alone; the
        // quartiles already found stay valid and the function still returns true.
        if (!ds_deviation_cutoffs_unchanged(values, count, stats.med, half, 2, true)) {
            std::unique_ptr<double[]> spread = uncleared(count);
            deviations(values, spread.get(), count, stats.med);
            ds_quantile_cutoffs(spread.get(), nullptr, count, half, 2, true);
        }
        stats.mad = half[1];
    }
    return true;
}

// The statistics of value(i) over the selection; plain, where given, holds
// every value(i).
template <class Value>
ds_stats_s stats_of(int64_t n, const ds_record_selection &sel, unsigned options, Value value,
                    const double *plain = nullptr)
{
    // Whatever is not asked for, or cannot be computed, stays NaN in the result, with counts of 0.
    ds_stats_s result = ds_nan_stats();
    if (n <= 0)
        return result;
    chunk_sums chunks[kChunks];
    const bool extremes = options & kDSStatsMinMax;
    const bool moments = options & kDSStatsMoments;
    ds_parallel_for(kChunks, uint64_t(n), [&](unsigned c, int64_t start, int64_t end) {
        // Each chunk sums into its own local record and stores it once at the end, so the threads
        // share no running totals and need no lock.
        chunk_sums s;
        for (int64_t i = start; i < end; ++i) {
            // A record the mask drops counts nowhere, not even as missing.
            if (!sel.kept(i))
                continue;
            const int64_t w = sel.weight(i);
            // A set missing bit and a NaN value are treated alike. value(i) is not called for a
            // record marked missing.
            const double x = sel.isMissing(i) ? kNaN : value(i);
            if (std::isnan(x)) {
                s.missing += w;
                continue;
            }
            s.count += w;
            ++s.entries;
            if (!s.seen) {
                s.seen = true;
                // The first value sets the shift whatever the options are; x cannot then be both a
                // new minimum and a new maximum, hence the else below.
                s.min = s.max = s.shift = x;
            } else if (extremes) {
                if (x < s.min)
                    s.min = x;
                else if (x > s.max)
                    s.max = x;
            }
            if (moments) {
                const double d = x - s.shift;
                s.s1 += double(w) * d;
                s.s2 += double(w) * d * d;
            }
        }
        chunks[c] = s;
    });
    double total = 0, mean = 0, m2 = 0;
    bool any = false;
    for (const chunk_sums &s : chunks) {
        result.count += s.count;
        result.missing += s.missing;
        if (!s.seen)
            continue;
        if (extremes) {
            // result.min starts as NaN and any comparison with NaN is false, so the first chunk
            // with values must be taken without comparing.
            if (!any || s.min < result.min)
                result.min = s.min;
            if (!any || s.max > result.max)
                result.max = s.max;
        }
        any = true;
        // A chunk can have values whose weights are all 0; its count would then be a zero divisor.
        if (moments && s.count > 0) {
            const double w = double(s.count);
            const double m = s.shift + s.s1 / w;
            // Takes the sum of squares from the shift to the chunk's mean. For 1000001, 1000002,
            // 1000003 the shift is 1000001, s1 is 3 and s2 is 5, giving mean 1000002 and q = 5 -
            // 9/3 = 2. Rounding could make q slightly negative, hence the floor at 0.
            const double q = std::max(0.0, s.s2 - s.s1 * s.s1 / w);
            const double t = total + w;
            const double delta = m - mean;
            mean += delta * w / t;
            // Uses the total from before this chunk, so total is updated last. Merging {1, 3}
            // (mean 2, q 2) with {5}: delta is 3, the mean becomes 3 and m2 is 2 + 9 * 2 * 1 / 3 =
            // 8, the same as for 1, 3, 5 taken together.
            m2 += q + delta * delta * total * w / t;
            total = t;
        }
    }
    if (moments && result.count > 0) {
        result.avg = mean;
        result.var_biased = m2 / double(result.count);
        // With a weighted count of 1 the unbiased variance has no divisor and stays NaN.
        if (result.count > 1)
            result.var_unbiased = m2 / double(result.count - 1);
    }
    if ((options & kDSStatsQuartiles) && result.count > 0) {
        // Each chunk copies its records to its own place, so that the
        // gathered values keep the records' order.
        int64_t offset[kChunks + 1] = {0};
        // Places are counted in records, not weights: chunk c owns gathered[offset[c]] up to, but
        // not including, offset[c + 1].
        for (unsigned c = 0; c < kChunks; ++c)
            offset[c + 1] = offset[c] + chunks[c].entries;
        const int64_t total_entries = offset[kChunks];
        // Every record kept and present, unweighted: the values themselves.
        if (plain && total_entries == n && !sel.weights &&
            quartiles_of_unchanged(plain, n, result, options))
            return result;
        std::unique_ptr<double[]> gathered = uncleared(total_entries);
        std::unique_ptr<int32_t[]> weights(sel.weights ? new int32_t[size_t(total_entries)] : nullptr);
        // The filter must match that of the summing pass exactly; one record more would run into
        // the next chunk's place, and one fewer would leave an unwritten value.
        auto gather = [&](unsigned c, int64_t start, int64_t end) {
            double *out = gathered.get() + offset[c];
            int32_t *w = weights ? weights.get() + offset[c] : nullptr;
            for (int64_t i = start; i < end; ++i) {
                if (!sel.kept(i) || sel.isMissing(i))
                    continue;
                const double x = value(i);
                if (std::isnan(x))
                    continue;
                *out++ = x;
                if (w)
                    *w++ = int32_t(sel.weight(i));
            }
        };
        if (n < kParallelLimit) {
            for (unsigned c = 0; c < kChunks; ++c) {
                // Small inputs run on this thread but still use the pool's own chunk bounds, since
                // offset was built from those.
                const ds_chunk_bounds b = ds_parallel_for_bounds(kChunks, uint64_t(n), c);
                gather(c, b.start, b.end);
            }
        } else {
            ds_parallel_for(kChunks, uint64_t(n), gather);
        }
        quartiles_of(gathered.get(), weights.get(), total_entries, result, options);
    }
    return result;
}

int64_t records_of(DSColumn *column)
{
    // A column without a table has no records, and neither has a null column.
    return column && column->table() ? column->table()->numberOfRecords() : 0;
}

} // namespace

ds_stats_s ds_nan_stats()
{
    // The values go in by position, nine doubles and then the two counts, so a change to the field
    // order of ds_stats_s must be matched here.
    return ds_stats_s{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 0, 0};
}

void ds_quartiles_of_values(std::vector<double> &values, std::vector<int32_t> *weights, ds_stats_s &stats,
                            unsigned options)
{
    // An empty weight vector means unweighted, the same as a null one. The values vector is
    // reordered, and overwritten if the deviation is asked for.
    int32_t *w = weights && !weights->empty() ? weights->data() : nullptr;
    quartiles_of(values.data(), w, int64_t(values.size()), stats, options);
}

ds_stats_s ds_calculate_stats(const double *values, int64_t n, const ds_record_selection &selection,
                              unsigned options)
{
    // Passing values a second time as plain lets the quartiles be found without a copy when no
    // record is left out.
    return stats_of(n, selection, options, [values](int64_t i) { return values[i]; }, values);
}

ds_stats_s ds_calculate_difference_stats(const double *a, const double *b, int64_t n,
                                         const ds_record_selection &selection, unsigned options)
{
    // The differences are worked out as they are read and no array of them exists, so quartiles
    // here go through the gathered copy. A NaN on either side makes the difference NaN, which
    // counts as missing.
    return stats_of(n, selection, options, [a, b](int64_t i) { return a[i] - b[i]; });
}

ds_record_selection DSNumericStatistics::selectionOf(DSColumn *column, const uint8_t *mask, int64_t length)
{
    // The selection holds pointers and copies no data, so the mask must outlive it.
    ds_record_selection s;
    s.mask = mask;
    s.mask_length = length;
    if (column) {
        s.missing_length = column->getMissingMask(&s.missing);
        s.weight_count = column->getFrequencyWeights(&s.weights);
        // Other code takes a non-null weights pointer alone as the sign of a weighted column, so a
        // pointer without entries must not remain.
        if (s.weight_count <= 0)
            s.weights = nullptr;
    }
    return s;
}

ds_stats_s DSNumericStatistics::calculateStatsWithMask(DSNumericColumn *column, const uint8_t *mask,
                                                       int64_t length, unsigned options)
{
    if (!column)
        return ds_nan_stats();
    // Without a mask the column may answer from pooled statistics; the function passed in computes
    // the figures of a single input by calling this method again.
    if (!mask)
        if (auto pooled = column->pooledStatistics(
                options, [options](DSNumericColumn *input) { return calculateStatsWithMask(input, nullptr, 0, options); }))
            return *pooled;
    const double *values = nullptr;
    const int64_t n = column->getValues(&values);
    ds_record_selection sel = selectionOf(column, mask, length);
    const DSNumericColumn::Extremes *kept = column->keptExtremes();
    // Kept extremes answer only a request for exactly the minimum and maximum. They were stored
    // without mask or weights, so their counts hold only for such a call.
    if (options == kDSStatsMinMax && !mask && !sel.weights && kept) {
        ds_stats_s fast = ds_nan_stats();
        fast.min = kept->min;
        fast.max = kept->max;
        fast.count = kept->total;
        fast.missing = kept->missing;
        return fast;
    }
    // This comes after the shortcut, so kept extremes can answer even when the values are not
    // available.
    if (!values)
        return ds_nan_stats();
    ds_stats_s result = ds_calculate_stats(values, n, sel, options);
    // The same conditions as for reading them: a result under a mask or with weights would be
    // wrong for later calls.
    if (!mask && !sel.weights && (options & kDSStatsMinMax)) {
        column->keepExtremes({result.min, result.max, result.missing, result.count});
    }
    return result;
}

void DSNumericStatistics::calculateMultipleStats(DSNumericColumn *column, ds_stats_s *out, int64_t count,
                                                 const int32_t *byIndex, const uint8_t *mask, int64_t length,
                                                 unsigned options)
{
    if (!out || count <= 0)
        return;
    // Cleared before the other arguments are checked, so out is well defined on each return below.
    for (int64_t g = 0; g < count; ++g)
        out[g] = ds_nan_stats();
    if (!byIndex || !column)
        return;
    const double *values = nullptr;
    const int64_t n = column->getValues(&values);
    if (!values)
        return;
    const ds_record_selection sel = selectionOf(column, mask, length);
    // Two passes per group, like the whole-column form: extremes and
    // means first, then the squared deviations from the group mean.
    std::vector<double> sums(static_cast<size_t>(count), 0.0);
    std::vector<char> seen(static_cast<size_t>(count), 0);
    for (int64_t i = 0; i < n; ++i) {
        const int32_t g = byIndex[i];
        // An index below 0 or from count upward belongs to no group. Missing records are skipped
        // without being counted, so the missing field of a group stays 0.
        if (g < 0 || g >= count || !sel.kept(i) || sel.isMissing(i) || std::isnan(values[i]))
            continue;
        const double x = values[i];
        const int64_t w = sel.weight(i);
        ds_stats_s &s = out[g];
        s.count += w;
        if (options & kDSStatsMinMax) {
            // The extremes start as NaN, which no comparison would replace, so a flag marks each
            // group's first value.
            if (!seen[size_t(g)]) {
                s.min = s.max = x;
            } else if (x < s.min) {
                s.min = x;
            } else if (x > s.max) {
                s.max = x;
            }
        }
        seen[size_t(g)] = 1;
        sums[size_t(g)] += double(w) * x;
    }
    if (options & kDSStatsMoments) {
        // The means must be complete before the deviations are taken. A group of 2, 4, 9 has mean
        // 5 and squared deviations 9 + 1 + 16 = 26, giving variances of 26/3 and 13.
        std::vector<double> m2(static_cast<size_t>(count), 0.0);
        for (int64_t g = 0; g < count; ++g)
            if (out[g].count > 0)
                out[g].avg = sums[size_t(g)] / double(out[g].count);
        for (int64_t i = 0; i < n; ++i) {
            const int32_t g = byIndex[i];
            if (g < 0 || g >= count || !sel.kept(i) || sel.isMissing(i) || std::isnan(values[i]))
                continue;
            const double d = values[i] - out[g].avg;
            m2[size_t(g)] += double(sel.weight(i)) * d * d;
        }
        for (int64_t g = 0; g < count; ++g) {
            ds_stats_s &s = out[g];
            // Skips empty groups and those whose weights are all 0; their mean and variances stay
            // NaN.
            if (s.count <= 0)
                continue;
            s.var_biased = m2[size_t(g)] / double(s.count);
            if (s.count > 1)
                s.var_unbiased = m2[size_t(g)] / double(s.count - 1);
        }
    } else {
        for (int64_t g = 0; g < count; ++g)
            out[g].avg = kNaN;
    }
    if (options & kDSStatsQuartiles) {
        // Each group gets its own copy because finding quartiles reorders the values, and the
        // column's own array must not change. A group's weights are appended in step with its
        // values.
        std::vector<std::vector<double>> values_of(static_cast<size_t>(count));
        std::vector<std::vector<int32_t>> weights_of(static_cast<size_t>(count));
        for (int64_t i = 0; i < n; ++i) {
            const int32_t g = byIndex[i];
            if (g < 0 || g >= count || !sel.kept(i) || sel.isMissing(i) || std::isnan(values[i]))
                continue;
            values_of[size_t(g)].push_back(values[i]);
            if (sel.weights)
                weights_of[size_t(g)].push_back(int32_t(sel.weight(i)));
        }
        for (int64_t g = 0; g < count; ++g)
            if (out[g].count > 0)
                ds_quartiles_of_values(values_of[size_t(g)], sel.weights ? &weights_of[size_t(g)] : nullptr,
                                       out[g], options);
    }
}

ds_stats_s DSNumericStatistics::calculateStatsForDifferencesOverColumn(DSNumericColumn *column,
                                                                       DSNumericColumn *other,
                                                                       const uint8_t *mask, int64_t length,
                                                                       unsigned options)
{
    if (!column || !other)
        return ds_nan_stats();
    const double *a = nullptr, *b = nullptr;
    const int64_t n = column->getValues(&a);
    // The columns are paired by record number, so both must have the same number of values.
    if (other->getValues(&b) != n || !a || !b)
        return ds_nan_stats();
    // Mask and frequency weights come from the first column; the other column adds only its
    // missing records.
    ds_record_selection sel = selectionOf(column, mask, length);
    const uint8_t *other_missing = nullptr;
    const int64_t other_length = other->getMissingMask(&other_missing);
    // Either missing mask drops the record; merge them into one.
    std::vector<uint8_t> merged;
    if (other_missing) {
        // One bit per record, rounded up to whole bytes: 10 records need 2. Where either mask is
        // shorter than this, its absent bytes count as 0, not missing.
        const int64_t bytes = (n + 7) / 8;
        merged.assign(size_t(bytes), 0);
        for (int64_t k = 0; k < bytes; ++k)
            merged[size_t(k)] = uint8_t((k < sel.missing_length && sel.missing ? sel.missing[k] : 0) |
                                        (k < other_length ? other_missing[k] : 0));
        // sel now points into merged, which is declared outside this block so that it lives until
        // the calculation is done.
        sel.missing = merged.data();
        sel.missing_length = bytes;
    }
    return ds_calculate_difference_stats(a, b, n, sel, options);
}

ds_stats_s DSNumericStatistics::calculateStatsWithMask(DSIndicatorColumn *column, const uint8_t *mask,
                                                       int64_t length)
{
    ds_stats_s result = ds_nan_stats();
    const int64_t records = records_of(column);
    if (!column || records == 0)
        return result;
    const uint8_t *bits = nullptr, *missing = nullptr;
    const int64_t bytes = column->getBytes(&bits, &missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    // c is the weight of the true records and d that of all present ones; the statistics below
    // follow from these two sums.
    int64_t c = 0, d = 0;
    for (int64_t i = 0; i < records; ++i) {
        if (!ds_bit(mask, length, i) && mask)
            continue;
        // A mask of length 0 keeps no record, unlike a null mask, which keeps them all.
        if (mask && length == 0)
            continue;
        // Records beyond the end of the weights count once.
        const int64_t w = weights && i < weight_count ? weights[i] : 1;
        if (ds_bit(missing, bytes, i)) {
            result.missing += w;
            continue;
        }
        d += w;
        if (ds_bit(bits, bytes, i))
            c += w;
    }
    // Nothing present: only the missing count is set and the rest stays NaN.
    if (d == 0)
        return result;
    result.min = c == d ? 1 : 0;
    result.max = c > 0 ? 1 : 0;
    const double p = double(c) / double(d);
    result.avg = p;
    result.var_biased = p * (1 - p);
    // Rescales p(1 - p) by d / (d - 1). With 3 true of 4, p is 0.75, the biased variance 0.1875
    // and the unbiased one 0.25.
    if (d > 1)
        result.var_unbiased = result.var_biased * double(d) / double(d - 1);
    result.count = d;
    // With only 0 and 1 as values, the quartiles follow from the shares, and 0.5 marks a cut
    // falling exactly between the two. For 3 true of 4 the median and q3 are 1, while q1 is 0.5
    // because exactly a quarter is false.
    result.med = 2 * c == d ? 0.5 : (2 * c > d ? 1 : 0);
    result.q3 = 4 * c == d ? 0.5 : (4 * c > d ? 1 : 0);
    result.q1 = 4 * (d - c) == d ? 0.5 : (4 * (d - c) > d ? 0 : 1);
    return result;
}

std::vector<double> DSNumericStatistics::calculateQuantiles(DSNumericColumn *column, int64_t n)
{
    if (!column || n < 2)
        return {};
    // Kept lists are looked up by the number of groups, so each n has its own.
    if (const std::vector<double> *kept = column->keptQuantiles(n))
        return *kept;
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    const double *sorted = nullptr;
    const int64_t *index = nullptr;
    const int64_t count = column->getSortedValues(&sorted, &index);
    std::vector<double> cut(static_cast<size_t>(n + 1));
    std::vector<double> result;
    if (count > 0 && sorted) {
        std::vector<int32_t> w;
        if (weights && weight_count > 0 && index) {
            w.resize(size_t(count));
            for (int64_t j = 0; j < count; ++j)
                w[size_t(j)] = index[j] < weight_count ? weights[index[j]] : 1;
        }
        ds_weighted_cutoffs(sorted, w.empty() ? nullptr : w.data(), count, cut.data(), n);
        // Only the inner cut-offs are returned, at most n - 1, and repeats are dropped. With n = 4
        // and inner cut-offs 1, 1, 3 the result is 1, 3, which makes three groups instead of four.
        for (int64_t i = 1; i < n; ++i)
            if (result.empty() || cut[size_t(i)] != result.back())
                result.push_back(cut[size_t(i)]);
    }
    // An empty result is kept as well.
    column->keepQuantiles(n, result);
    return result;
}

namespace {

// The partition's own cut-offs between the column's extremes, once the
// partitions answer them; none before.
template <class Partition>
std::optional<std::vector<double>> partition_cutoffs(const Partition *partition, double from, double to)
{
    // The test works only because Partition is a template parameter: a type without the method
    // then selects the other branch instead of failing to compile.
    if constexpr (requires { partition->cutoffValuesFromValue(from, to, static_cast<double *>(nullptr)); })
        return partition->cutoffValuesFromValue(from, to, nullptr);
    else
        return std::nullopt;
}

} // namespace

std::vector<double> DSNumericStatistics::covariateCutoffs(DSNumericColumn *column)
{
    if (!column)
        return {};
    // Null for a column without a partition or with one of another kind; the default number of
    // quantile groups then applies.
    auto *partition = dynamic_cast<DSNumericPartition *>(column->covariate_partition());
    if (partition) {
        // A partition can place its cut-offs only between known extremes, so a column without
        // values skips this step.
        const ds_stats_s extremes = calculateStatsWithMask(column, nullptr, 0, kDSStatsMinMax);
        if (extremes.count > 0) {
            auto own = partition_cutoffs(partition, extremes.min, extremes.max);
            if (own && !own->empty())
                return *own;
        }
    }
    if (partition && partition->partition_type() == ds_partition_custom_cutoffs) {
        const DSValue stored = partition->custom_interval_cutoffs();
        std::vector<double> cutoffs;
        if (stored.kind() == DSValue::Kind::Array)
            for (const DSValue &v : stored.arrayValue())
                cutoffs.push_back(v.toDouble(std::nan("")));
        // Sorting must come first, since unique removes only neighbouring repeats; 5, 2, 5 becomes
        // 2, 5.
        std::sort(cutoffs.begin(), cutoffs.end());
        cutoffs.erase(std::unique(cutoffs.begin(), cutoffs.end()), cutoffs.end());
        if (!cutoffs.empty())
            return cutoffs;
    }
    int64_t groups = kDefaultCovariateGroups;
    // A count below 2 would make calculateQuantiles return no cut-offs at all, so the default is
    // used instead.
    if (partition && partition->partition_type() == ds_partition_quantiles && partition->quantile_count() >= 2)
        groups = partition->quantile_count();
    return calculateQuantiles(column, groups);
}

int64_t DSNumericStatistics::getCovariateIndexedValues(DSColumn *column, const int32_t **values, int64_t *bins,
                                                       const std::vector<int64_t> &chosen, const uint8_t *mask,
                                                       int64_t length)
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    // Only this delegated path uses chosen; a column binned by cut-offs ignores it.
    if (!numeric || numeric->treat_as_categories())
        return DSColumnStatistics::getCovariateIndexedValues(column, values, bins, chosen, mask, length);
    // The outputs are cleared first, so each early return of 0 leaves a null array and no bins.
    if (values)
        *values = nullptr;
    if (bins)
        *bins = 0;
    const double *v = nullptr;
    const int64_t n = numeric->getValues(&v);
    if (n <= 0 || !v)
        return 0;
    const std::vector<double> cutoffs = covariateCutoffs(numeric);
    DSColumnCaches &c = numeric->caches();
    if (!c.temp_covariate_indexed_values.reserve(n))
        return 0;
    // The bins are written into the column's own cache, so the caller does not own the array, and
    // the next call for this column overwrites it.
    int32_t *out = c.temp_covariate_indexed_values.entries;
    ds_assign_cutoff_bins(v, out, n, mask, length, std::span<const double>(cutoffs), kNaN);
    // Three cut-offs make four groups, numbered 0 to 3; the number 4 then marks a record that
    // belongs to none.
    const int64_t groups = int64_t(cutoffs.size()) + 1;
    // Records the mask drops or that are missing get the group count.
    const uint8_t *missing = nullptr;
    const int64_t missing_length = numeric->getMissingMask(&missing);
    for (int64_t i = 0; i < n; ++i)
        if (out[i] > groups || ds_bit(missing, missing_length, i) || (mask && !ds_bit(mask, length, i)))
            out[i] = int32_t(groups);
    c.temp_covariate_indexed_values.used = n;
    c.temp_covariate_indexed_values_bins = groups;
    if (values)
        *values = out;
    if (bins)
        *bins = groups;
    // Returns the number of records, including those marked as outside every group; bins does not
    // count that extra number.
    return n;
}
