#include "DSColumnStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSIndicatorColumn.h"
#include "DSModelServices.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_column_index.h"
#include "ds_parallel.h"
#include "ds_quantiles.h"
#include "ds_sort.h"
#include "probdist.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned kChunks = 24;

int32_t weight_of(const int32_t *weights, int64_t count, int64_t i)
{
    return weights && i < count ? weights[i] : 1;
}

// Categories of an indicator column: false, true and, when a record is
// missing, the missing one; counted from its per-record index.
std::vector<std::shared_ptr<DSColumnCategory>> indicator_categories(DSIndicatorColumn *column, const uint8_t *mask,
                                                                    int64_t length)
{
    const int32_t *values = nullptr;
    int64_t bins = 0;
    const int64_t n = column->getIndexedValues(&values, &bins);
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    std::vector<int64_t> counts(static_cast<size_t>(std::max<int64_t>(bins, 0)), 0);
    for (int64_t i = 0; i < n && values; ++i)
        if (ds_row_mask_keeps(mask, length, i) && values[i] >= 0 && values[i] < bins)
            counts[size_t(values[i])] += weight_of(weights, weight_count, i);
    const DSValue labels_value = column->category_labels();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    std::vector<std::shared_ptr<DSColumnCategory>> categories;
    for (int64_t j = 0; j < bins; ++j) {
        auto category = std::make_shared<DSNumericColumnCategory>();
        category->index = j;
        category->count = counts[size_t(j)];
        category->is_missing = j == 2;
        category->numberValue = j == 2 ? kNaN : double(j);
        category->column = column;
        auto it = labels.find(j == 0 ? "0" : j == 1 ? "1" : "");
        if (it != labels.end() && it->second.kind() == DSValue::Kind::String)
            category->label = it->second.stringValue();
        categories.push_back(std::move(category));
    }
    return categories;
}

template <class T>
std::vector<std::shared_ptr<DSColumnCategory>> as_base(std::vector<std::shared_ptr<T>> typed)
{
    return std::vector<std::shared_ptr<DSColumnCategory>>(typed.begin(), typed.end());
}

} // namespace

DSColumnCaches *DSColumnStatistics::caches(DSColumn *column)
{
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
        return &numeric->caches();
    if (auto *text = dynamic_cast<DSTextColumn *>(column))
        return &text->caches();
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column))
        return &indicator->caches();
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        return &time->caches();
    return nullptr;
}

std::vector<std::shared_ptr<DSColumnCategory>> DSColumnStatistics::categoriesForMask(DSColumn *column,
                                                                                     const uint8_t *mask,
                                                                                     int64_t length)
{
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
        return as_base(numeric->categoriesForMask(mask, length));
    if (auto *text = dynamic_cast<DSTextColumn *>(column))
        return as_base(text->categoriesForMask(mask, length));
    if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column))
        return indicator_categories(indicator, mask, length);
    return {};
}

std::shared_ptr<DSColumnSummary> DSColumnStatistics::summaryForMask(DSColumn *column, const uint8_t *mask,
                                                                    int64_t length, double significance)
{
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        return time->summaryForMask(mask, length, significance);
    auto summary = std::make_shared<DSColumnSummary>();
    summary->column = column;
    std::vector<std::shared_ptr<DSColumnCategory>> categories = categoriesForMask(column, mask, length);
    int64_t total = 0, missing = 0, k = 0;
    for (const auto &c : categories) {
        total += c->count;
        if (c->is_missing)
            missing += c->count;
        else if (c->count > 0)
            ++k;
    }
    const int64_t nonmissing = total - missing;

    // The walk follows the order the user sees.
    std::vector<std::shared_ptr<DSColumnCategory>> working;
    const int32_t *order = nullptr;
    const int64_t ordered = column ? column->getIndexedValueOrder(&order) : 0;
    if (ordered > 0 && order) {
        for (int64_t i = 0; i < ordered; ++i)
            if (order[i] >= 0 && size_t(order[i]) < categories.size())
                working.push_back(categories[size_t(order[i])]);
    } else {
        working = categories;
    }

    const bool with_limits = !std::isnan(significance);
    summary->proportion_lower_ci_total = with_limits ? 0 : kNaN;
    const double expected = double(nonmissing) / double(k);
    double equal_counts = 0;
    for (const auto &c : working) {
        const int64_t n = c->count;
        if (n > 0 && !c->is_missing)
            equal_counts += (double(n) - expected) * (double(n) - expected) / expected;
        c->proportion = double(n) / double(total);
        c->proportion_of_nonmissing = double(n) / double(nonmissing);
        if (with_limits && !c->is_missing) {
            double limits[2] = {kNaN, kNaN};
            ds_multinomial_confidence_interval(n, nonmissing, limits, significance);
            c->proportion_lower_ci = limits[0];
            c->proportion_upper_ci = limits[1];
            summary->proportion_lower_ci_total += limits[0];
        } else {
            c->proportion_lower_ci = kNaN;
            c->proportion_upper_ci = kNaN;
        }
        c->column = column;
        if (n != 0) {
            c->nonempty_index = int64_t(summary->nonempty_categories.size());
            summary->nonempty_categories.push_back(c);
        } else {
            c->nonempty_index = -1;
        }
    }

    int64_t before = 0;
    const double N = double(nonmissing);
    for (const auto &c : summary->nonempty_categories) {
        if (c->is_missing)
            continue;
        if (!summary->first_category)
            summary->first_category = c;
        summary->last_category = c;
        const double lo = double(before) / N, hi = double(before + c->count) / N;
        if (lo < 0.25 && hi >= 0.25)
            summary->q1_category = c;
        if (lo < 0.5 && hi >= 0.5)
            summary->median_category = c;
        if (lo < 0.75 && hi >= 0.75)
            summary->q3_category = c;
        before += c->count;
    }
    summary->equal_counts_chi_square_val = equal_counts;
    summary->equal_counts_chi_square_dof = k - 1;
    summary->categories = std::move(categories);
    summary->total_count = total;
    summary->nonmissing_count = nonmissing;
    return summary;
}

std::optional<std::vector<double>> DSColumnStatistics::calculateIndexedQuantiles(DSColumn *column, int64_t n,
                                                                                 bool *anyMissing)
{
    const int32_t *values = nullptr;
    int64_t bins = 0;
    const int64_t count = column ? column->getIndexedValues(&values, &bins) : 0;
    if (count <= 0 || !values || n < 1)
        return std::nullopt;
    const uint8_t *missing = nullptr;
    const int64_t missing_length = column->getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    std::vector<double> kept;
    std::vector<int32_t> kept_weights;
    kept.reserve(size_t(count));
    if (weights)
        kept_weights.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        if (ds_mask_bit(missing, missing_length, i) || values[i] < 0 || values[i] >= bins)
            continue;
        kept.push_back(double(values[i]));
        if (weights)
            kept_weights.push_back(weight_of(weights, weight_count, i));
    }
    std::vector<double> cuts(static_cast<size_t>(n + 1), 0);
    if (!kept.empty())
        ds_quantile_cutoffs(kept.data(), weights ? kept_weights.data() : nullptr, int64_t(kept.size()),
                            cuts.data(), n, false);
    std::vector<double> answer;
    if (n >= 2 && !kept.empty()) {
        if (cuts[1] > 0)
            answer.push_back(cuts[1]);
        for (int64_t i = 2; i <= n - 1; ++i)
            if (cuts[size_t(i)] > 0 && cuts[size_t(i)] != cuts[size_t(i - 1)])
                answer.push_back(cuts[size_t(i)]);
    }
    if (anyMissing)
        *anyMissing = int64_t(kept.size()) < count;
    return answer;
}

int64_t DSColumnStatistics::getCovariateIndexedValues(DSColumn *column, const int32_t **values, int64_t *bins,
                                                      const std::vector<int64_t> &chosen, const uint8_t *mask,
                                                      int64_t length)
{
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        return time->getCovariateIndexedValues(values, bins, nullptr, mask, length);
    if (!column)
        return 0;
    if (auto *text = dynamic_cast<DSTextColumn *>(column); text && !text->treat_as_categories())
        return text->getCovariateIndexedValues(values, bins, mask, length);
    // One grouping of numeric covariates everywhere: their partition's.
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column); numeric && !numeric->treat_as_categories())
        if (const auto &groups = DSModelServices::shared().numericCovariateGroups)
            return groups(column, values, bins, mask, length);
    if (chosen.empty())
        return column->getIndexedValues(values, bins);
    const int32_t *own = nullptr;
    int64_t own_bins = 0;
    const int64_t n = column->getIndexedValues(&own, &own_bins);
    DSColumnCaches *c = caches(column);
    if (n <= 0 || own_bins <= 0 || !own || !c)
        return 0;
    const int64_t k = int64_t(chosen.size());
    std::vector<int32_t> map(static_cast<size_t>(own_bins), int32_t(k));
    for (int64_t i = k - 1; i >= 0; --i)
        if (chosen[size_t(i)] >= 0 && chosen[size_t(i)] < own_bins)
            map[size_t(chosen[size_t(i)])] = int32_t(i);
    if (!c->temp_covariate_indexed_values.reserve(n))
        return 0;
    int32_t *out = c->temp_covariate_indexed_values.entries;
    ds_parallel_for(kChunks, uint64_t(n), [&](unsigned, int64_t start, int64_t end) {
        for (int64_t i = start; i < end; ++i)
            out[i] = own[i] >= 0 && own[i] < own_bins ? map[size_t(own[i])] : int32_t(k);
    });
    c->temp_covariate_indexed_values.used = n;
    c->temp_covariate_indexed_values_bins = k + 1;
    if (values)
        *values = out;
    if (bins)
        *bins = k + 1;
    return n;
}

int64_t DSColumnStatistics::getSortedIndexedValues(DSColumn *column, const int32_t **values, const int64_t **index)
{
    auto clear = [&] {
        if (values)
            *values = nullptr;
        if (index)
            *index = nullptr;
        return int64_t(0);
    };
    DSColumnCaches *c = caches(column);
    if (!c)
        return clear();
    ds_cache_buffer<int32_t> &sorted = c->temp_sorted_indexed_values;
    ds_cache_buffer<int64_t> &records = c->temp_sorted_indexed_values_index;
    if (!sorted.empty() && (!records.empty() || !index)) {
        if (values)
            *values = sorted.entries;
        if (index)
            *index = records.entries;
        return sorted.used;
    }
    const int32_t *own = nullptr;
    int64_t bins = 0;
    const int64_t n = column->getIndexedValues(&own, &bins);
    const uint8_t *missing = nullptr;
    const int64_t missing_length = column->getMissingMask(&missing);
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i)
        kept += !ds_mask_bit(missing, missing_length, i) && own[i] >= 0 && own[i] < bins;
    if (kept == 0 || !own) {
        sorted.release();
        records.release();
        return clear();
    }
    // Position of every category in the order the user sees, and back.
    std::vector<int32_t> position(static_cast<size_t>(bins)), category(static_cast<size_t>(bins));
    for (int64_t j = 0; j < bins; ++j)
        position[size_t(j)] = category[size_t(j)] = int32_t(j);
    const int32_t *order = nullptr;
    const int64_t ordered = column->getIndexedValueOrder(&order);
    if (order && ordered == bins) {
        for (int64_t p = 0; p < ordered; ++p)
            if (order[p] >= 0 && order[p] < bins) {
                position[size_t(order[p])] = int32_t(p);
                category[size_t(p)] = order[p];
            }
    }
    std::vector<double> keys(static_cast<size_t>(kept));
    std::vector<int32_t> record_numbers(static_cast<size_t>(kept));
    int64_t k = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (ds_mask_bit(missing, missing_length, i) || own[i] < 0 || own[i] >= bins)
            continue;
        keys[size_t(k)] = double(position[size_t(own[i])]);
        record_numbers[size_t(k)] = int32_t(i);
        ++k;
    }
    ds_parallel_sort(keys.data(), record_numbers.data(), kept);
    if (!sorted.reserve(kept) || !records.reserve(kept)) {
        sorted.release();
        records.release();
        return clear();
    }
    for (int64_t i = 0; i < kept; ++i) {
        sorted.entries[i] = category[size_t(int64_t(keys[size_t(i)]))];
        records.entries[i] = record_numbers[size_t(i)];
    }
    sorted.used = records.used = kept;
    if (values)
        *values = sorted.entries;
    if (index)
        *index = records.entries;
    return kept;
}

ds_rank_s DSColumnStatistics::getRankedValues(DSColumn *column, const double **ranks, const uint8_t *mask,
                                              int64_t length, const uint8_t *excluded, int64_t excludedLength)
{
    ds_rank_s result{0, 0, 0, 0};
    DSColumnCaches *c = caches(column);
    const int64_t records = column && column->table() ? column->table()->numberOfRecords() : 0;
    if (ranks)
        *ranks = nullptr;
    if (!c || !c->temp_ranks.reserve(records))
        return result;
    c->temp_ranks.used = records;
    double *out = c->temp_ranks.entries;
    if (ranks)
        *ranks = out;

    const bool by_category = column->treat_as_categories() || dynamic_cast<DSTextColumn *>(column);
    std::vector<double> category_values;
    const double *sorted = nullptr;
    const int64_t *index = nullptr;
    int64_t n = 0;
    if (by_category) {
        const int32_t *categories = nullptr;
        n = getSortedIndexedValues(column, &categories, &index);
        category_values.assign(categories, categories + n);
        sorted = category_values.data();
    } else {
        n = column->getSortedValues(&sorted, &index);
    }
    if (n <= 0 || !sorted || !index)
        return result;
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    auto kept = [&](int64_t e) {
        const int64_t r = index[e];
        return r >= 0 && r < records && ds_row_mask_keeps(mask, length, r) && !ds_mask_bit(excluded, excludedLength, r);
    };
    int64_t before = 0;
    int64_t e = 0;
    while (e < n) {
        if (!kept(e)) {
            ++e;
            continue;
        }
        // A run of equal values among the kept entries.
        const double v = sorted[e];
        int64_t t = 0;
        int64_t end = e;
        while (end < n && sorted[end] == v) {
            if (kept(end))
                t += weight_of(weights, weight_count, index[end]);
            ++end;
        }
        const double rank = double(before) + double(t - 1) / 2.0;
        for (int64_t j = e; j < end; ++j)
            if (kept(j))
                out[index[j]] = rank;
        const double tt = double(t);
        result.ties_2t5 += tt * (tt - 1) * (2 * tt + 5);
        result.ties_t2 += tt * (tt - 1) * (tt - 2);
        result.ties_t1 += tt * (tt - 1);
        before += t;
        e = end;
    }
    result.weight = before;
    return result;
}

double DSColumnStatistics::calculateIndependence(DSColumn *column, DSColumn *covariate,
                                                 const std::vector<int64_t> &chosen, int64_t *df,
                                                 const uint8_t *mask, int64_t length)
{
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        return time->calculateIndependence(covariate, chosen, df, mask, length);
    if (!column) {
        if (df)
            *df = 0;
        return kNaN;
    }
    const uint8_t *missing = nullptr;
    const int64_t missing_length = column->getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weight_count = column->getFrequencyWeights(&weights);
    const int32_t *values = nullptr;
    int64_t bins = 0;
    const int64_t count = column->getIndexedValues(&values, &bins);
    return ds_category_independence(values, count, bins, missing, missing_length, weights, weight_count, covariate,
                                    chosen, mask, length, df);
}

double DSColumnStatistics::calculateIndependence(const std::vector<DSColumn *> &columns, int64_t *df,
                                                 const uint8_t *mask, int64_t length)
{
    int64_t width = 0;
    for (DSColumn *c : columns)
        width = std::max(width, c->numberOfBins());
    if (columns.empty() || width == 0) {
        if (df)
            *df = 0;
        return kNaN;
    }
    const int64_t rows = int64_t(columns.size());
    std::vector<int64_t> table(static_cast<size_t>(rows * width), 0);
    for (int64_t r = 0; r < rows; ++r) {
        const auto summary = summaryForMask(columns[size_t(r)], mask, length, kNaN);
        const int64_t n = std::min<int64_t>(width, int64_t(summary->categories.size()));
        for (int64_t j = 0; j < n; ++j) {
            const auto &category = summary->categories[size_t(j)];
            if (!category->is_missing)
                table[size_t(r * width + j)] = category->count;
        }
    }
    return ds_pearson_chi_square(table.data(), rows, width, df);
}

double DSColumnStatistics::calculateMarginalHomogeneity(const std::vector<DSColumn *> &columns, int64_t *df,
                                                        const uint8_t *mask, int64_t length)
{
    if (columns.size() != 2)
        return kNaN;
    DSColumn *a = columns[0], *b = columns[1];
    const int32_t *va = nullptr, *vb = nullptr;
    int64_t ba = 0, bb = 0;
    const int64_t na = a->getIndexedValues(&va, &ba);
    const int64_t nb = b->getIndexedValues(&vb, &bb);
    const int64_t m = std::min(na, nb);
    const int64_t K = std::max(ba, bb);
    if (m <= 0 || K <= 0 || K > kMaxMarginalCategories || !va || !vb)
        return kNaN;
    const uint8_t *ma = nullptr, *mb = nullptr;
    const int64_t la = a->getMissingMask(&ma);
    const int64_t lb = b->getMissingMask(&mb);
    const int32_t *weights = nullptr;
    const int64_t weight_count = a->getFrequencyWeights(&weights);
    const int64_t cells = K * K;
    std::vector<int64_t> tables(static_cast<size_t>(kChunks * cells), 0);
    ds_parallel_for(kChunks, uint64_t(m), [&](unsigned chunk, int64_t start, int64_t end) {
        int64_t *table = tables.data() + chunk * cells;
        for (int64_t i = start; i < end; ++i) {
            if (!ds_row_mask_keeps(mask, length, i) || ds_mask_bit(ma, la, i) || ds_mask_bit(mb, lb, i))
                continue;
            const int32_t x = va[i], y = vb[i];
            if (x < 0 || x >= K || y < 0 || y >= K)
                continue;
            table[x * K + y] += weight_of(weights, weight_count, i);
        }
    });
    for (unsigned chunk = 1; chunk < kChunks; ++chunk)
        for (int64_t c = 0; c < cells; ++c)
            tables[size_t(c)] += tables[size_t(chunk * cells + c)];
    const int64_t *n = tables.data();
    std::vector<double> r(static_cast<size_t>(K), 0), c(size_t(K), 0);
    double N = 0;
    for (int64_t i = 0; i < K; ++i)
        for (int64_t j = 0; j < K; ++j) {
            r[size_t(i)] += double(n[i * K + j]);
            c[size_t(j)] += double(n[i * K + j]);
            N += double(n[i * K + j]);
        }
    std::vector<int64_t> kept;
    for (int64_t i = 0; i < K; ++i)
        if (r[size_t(i)] > 0 && c[size_t(i)] > 0)
            kept.push_back(i);
    const int64_t k = int64_t(kept.size());
    if (k < 2)
        return kNaN;
    const int64_t q = k - 1;
    std::vector<double> d(static_cast<size_t>(q)), S(size_t(q * q));
    for (int64_t j = 0; j < q; ++j) {
        const int64_t x = kept[size_t(j)];
        d[size_t(j)] = (r[size_t(x)] - c[size_t(x)]) / N;
        for (int64_t l = 0; l < q; ++l) {
            const int64_t y = kept[size_t(l)];
            S[size_t(j + l * q)] = j == l ? (r[size_t(x)] + c[size_t(x)] - 2 * double(n[x * K + x])) / N
                                          : -(double(n[x * K + y]) + double(n[y * K + x])) / N;
        }
    }
    std::vector<int32_t> pivots(static_cast<size_t>(q));
    const int64_t work_length = ds_inverse_workspace_size(q);
    std::vector<double> work(static_cast<size_t>(work_length));
    if (ds_invert_matrix(S.data(), q, q, pivots.data(), work.data(), work_length) != 0) {
        if (df)
            *df = 0;
        return kNaN;
    }
    double quadratic = 0;
    for (int64_t j = 0; j < q; ++j)
        for (int64_t l = 0; l < q; ++l)
            quadratic += d[size_t(j)] * S[size_t(j + l * q)] * d[size_t(l)];
    if (df)
        *df = q;
    return N * quadratic;
}

double DSColumnStatistics::calculateBinaryMarginalHomogeneity(const std::vector<DSColumn *> &columns, int64_t *df,
                                                              const uint8_t *mask, int64_t length)
{
    const int64_t k = int64_t(columns.size());
    if (k > kMaxBinaryColumns || k == 0)
        return kNaN;
    DSTable *table = columns[0]->table();
    const int64_t records = table ? table->numberOfRecords() : 0;
    const int32_t *weights = nullptr;
    const int64_t weight_count = columns[0]->getFrequencyWeights(&weights);
    // Records the row mask keeps and no column is missing in.
    const int64_t bytes = (records + 7) / 8;
    std::vector<uint8_t> kept(static_cast<size_t>(bytes), 0);
    for (int64_t i = 0; i < records; ++i)
        if (ds_row_mask_keeps(mask, length, i))
            kept[size_t(i >> 3)] = uint8_t(kept[size_t(i >> 3)] | (1u << (i & 7)));
    for (DSColumn *column : columns) {
        const uint8_t *missing = nullptr;
        const int64_t missing_length = column->getMissingMask(&missing);
        for (int64_t b = 0; b < std::min(bytes, missing_length) && missing; ++b)
            kept[size_t(b)] = uint8_t(kept[size_t(b)] & ~missing[b]);
    }
    std::vector<uint8_t> successes(static_cast<size_t>(records), 0);
    std::vector<double> totals(static_cast<size_t>(k), 0);
    for (int64_t j = 0; j < k; ++j) {
        const int32_t *values = nullptr;
        int64_t bins = 0;
        const int64_t n = std::min(columns[size_t(j)]->getIndexedValues(&values, &bins), records);
        if (!values || n <= 0)
            continue;
        double partial[kChunks] = {};
        ds_parallel_for_aligned(kChunks, uint64_t(n), 64, [&](unsigned chunk, int64_t start, int64_t end) {
            double sum = 0;
            for (int64_t i = start; i < end; ++i)
                if (ds_mask_bit(kept.data(), bytes, i) && values[i] == 0) {
                    sum += weight_of(weights, weight_count, i);
                    ++successes[size_t(i)];
                }
            partial[chunk] = sum;
        });
        for (double s : partial)
            totals[size_t(j)] += s;
    }
    double T = 0;
    for (double t : totals)
        T += t;
    double numerator = 0;
    for (double t : totals)
        numerator += (t - T / double(k)) * (t - T / double(k));
    double partial[kChunks] = {};
    ds_parallel_for(kChunks, uint64_t(records), [&](unsigned chunk, int64_t start, int64_t end) {
        double sum = 0;
        for (int64_t i = start; i < end; ++i)
            if (ds_mask_bit(kept.data(), bytes, i)) {
                const double R = successes[size_t(i)];
                sum += weight_of(weights, weight_count, i) * R * (double(k) - R);
            }
        partial[chunk] = sum;
    });
    double denominator = 0;
    for (double s : partial)
        denominator += s;
    if (df)
        *df = k - 1;
    return numerator * double(k) * double(k - 1) / denominator;
}
