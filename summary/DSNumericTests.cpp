/*
 * Computes test statistics on weighted numeric samples: analyses of variance, rank tests, a
 * k-sample Kolmogorov-Smirnov and tests of independence. The free ds_ functions do arithmetic on
 * plain vectors; the DSNumericTests methods gather records from columns and pass them on.
 * Independent samples travel as one ds_weighted_sample per column or covariate group, while
 * repeated measurements travel as complete rows, k values per record, stored one row after
 * another. An integer weight w stands for w equal records, so degrees of freedom come from total
 * weights rather than vector lengths. Where no statistic can be formed the result is NaN, and
 * degrees of freedom go out through pointers that may be null.
 */
#include "DSNumericTests.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "DSColumnStatistics.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSTable.h"
#include "ds_category_stats.h"
#include "probdist.h"

namespace {

// Marks a statistic that can't be formed. It compares unequal even to itself, so callers have to
// test with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Output pointers are optional, so callers that want only the statistic may pass null.
void set(int64_t *out, int64_t v)
{
    if (out)
        *out = v;
}

// Mid-ranks from 0 in the weighted scale: a run of equal values of total
// weight t after total weight s ranks s + (t - 1) / 2. tieCubes collects
// the sum of t^3 - t.
struct pooled_value {
    double x;
    int64_t w;
    // The sample's index in pools built by pool_of; ds_signed_rank stores the sign of the
    // difference here instead, 1 or -1.
    int32_t group;
};

// Sorts the pool in place, so ranks[e] belongs to pool[e] as it stands after the call, not to the
// caller's earlier order. With unit weights the values 3, 5, 5, 8 get ranks 0, 1.5, 1.5, 3, and
// tieCubes becomes 2^3 - 2 = 6.
std::vector<double> mid_ranks(std::vector<pooled_value> &pool, double *tieCubes)
{
    std::sort(pool.begin(), pool.end(), [](const pooled_value &a, const pooled_value &b) { return a.x < b.x; });
    std::vector<double> ranks(pool.size());
    double before = 0, cubes = 0;
    size_t e = 0;
    while (e < pool.size()) {
        size_t end = e;
        double t = 0;
        // Ties are exact equality. Values must not be NaN: a NaN differs even from itself, so the
        // run would stay empty and e would never advance. The gathering functions drop NaN before
        // it gets here.
        while (end < pool.size() && pool[end].x == pool[e].x)
            t += double(pool[end++].w);
        for (size_t j = e; j < end; ++j)
            ranks[j] = before + (t - 1) / 2;
        // A run of weight 1 adds 1 - 1 = 0, so a sum of 0 means there were no ties. One record of
        // weight 3 counts as three tied values and adds 24.
        cubes += t * t * t - t;
        before += t;
        e = end;
    }
    if (tieCubes)
        *tieCubes = cubes;
    return ranks;
}

// Merges the samples into one list that remembers where each value came from. Entries without
// positive weight are left out, so a sample may contribute nothing, yet the indexes of the others
// don't shift.
std::vector<pooled_value> pool_of(const std::vector<ds_weighted_sample> &groups)
{
    std::vector<pooled_value> pool;
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t i = 0; i < groups[g].values.size(); ++i)
            if (groups[g].weights[i] > 0)
                pool.push_back({groups[g].values[i], groups[g].weights[i], int32_t(g)});
    return pool;
}

// A column that is null or has no table counts as having 0 records.
int64_t records_of(DSColumn *column)
{
    return column && column->table() ? column->table()->numberOfRecords() : 0;
}

// The columns' kept, present values, one sample per column.
std::vector<ds_weighted_sample> column_samples(const DSNumericTests::Columns &columns, const uint8_t *mask,
                                               int64_t length)
{
    std::vector<ds_weighted_sample> samples(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        DSNumericColumn *column = columns[c];
        // A null column keeps its slot as an empty sample, so sample c still belongs to
        // columns[c].
        if (!column)
            continue;
        const double *v = nullptr;
        const int64_t n = column->getValues(&v);
        const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
        for (int64_t i = 0; i < n && v; ++i) {
            // NaN is tested besides the missing mask because the ranking code needs values that
            // can be ordered and compared.
            if (!sel.kept(i) || sel.isMissing(i) || std::isnan(v[i]))
                continue;
            samples[c].values.push_back(v[i]);
            samples[c].weights.push_back(sel.weight(i));
        }
    }
    return samples;
}

// The outcome's kept, present values in the covariate's groups.
std::vector<ds_weighted_sample> covariate_samples(DSNumericColumn *column, DSColumn *covariate,
                                                  const DSNumericTests::Categories &categories, const uint8_t *mask,
                                                  int64_t length)
{
    if (!column || !covariate)
        return {};
    const int32_t *groups = nullptr;
    int64_t bins = 0;
    // The returned groups are indexed by record, like the outcome's values, so one index i serves
    // both below.
    const int64_t records =
        DSNumericStatistics::getCovariateIndexedValues(covariate, &groups, &bins, categories, mask, length);
    if (records <= 0 || bins <= 0 || !groups)
        return {};
    const double *v = nullptr;
    // Taking the shorter of the two lengths keeps i inside both arrays. The call also fills v,
    // which the loop tests.
    const int64_t n = std::min(column->getValues(&v), records);
    // Row mask and weights are applied through the outcome column; the covariate adds only its
    // groups and its own missing mask.
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    const uint8_t *cov_missing = nullptr;
    const int64_t cov_missing_length = covariate->getMissingMask(&cov_missing);
    std::vector<ds_weighted_sample> samples(static_cast<size_t>(bins));
    for (int64_t i = 0; i < n && v; ++i) {
        const int32_t g = groups[i];
        // Records that the covariate's grouping left out may carry the group count itself as their
        // group, so g >= bins is an expected case and not only a bounds check.
        if (g < 0 || g >= bins || !sel.kept(i) || sel.isMissing(i) || std::isnan(v[i]) ||
            ds_bit(cov_missing, cov_missing_length, i))
            continue;
        samples[size_t(g)].values.push_back(v[i]);
        samples[size_t(g)].weights.push_back(sel.weight(i));
    }
    return samples;
}

// Rows of the records kept and present in every column: k values each.
int64_t complete_rows(const DSNumericTests::Columns &columns, const uint8_t *mask, int64_t length,
                      std::vector<double> &x, std::vector<int64_t> &w)
{
    // Appends to x and w without clearing them. The columns must be non-empty and non-null, which
    // callers establish with same_lengths first.
    const int64_t k = int64_t(columns.size());
    std::vector<const double *> values(static_cast<size_t>(k));
    std::vector<ds_record_selection> sels(static_cast<size_t>(k));
    int64_t n = std::numeric_limits<int64_t>::max();
    for (int64_t j = 0; j < k; ++j) {
        n = std::min(n, columns[size_t(j)]->getValues(&values[size_t(j)]));
        sels[size_t(j)] = DSNumericStatistics::selectionOf(columns[size_t(j)], mask, length);
    }
    n = std::min(n, records_of(columns[0]));
    for (int64_t i = 0; i < n; ++i) {
        // The first column decides whether a record is kept and what it weighs; the other columns
        // contribute only their missing marks and values. One missing value drops the whole
        // record, so that the measurements stay paired.
        bool ok = sels[0].kept(i);
        for (int64_t j = 0; ok && j < k; ++j)
            ok = !sels[size_t(j)].isMissing(i) && !std::isnan(values[size_t(j)][i]);
        if (!ok || sels[0].weight(i) <= 0)
            continue;
        // Row r of the result occupies x[r * k] to x[r * k + k - 1], with its weight in w[r].
        for (int64_t j = 0; j < k; ++j)
            x.push_back(values[size_t(j)][i]);
        w.push_back(sels[0].weight(i));
    }
    return int64_t(w.size());
}

// Compares against the record count of the first column's table rather than the columns with each
// other. An empty list or a null column also fails, which lets complete_rows dereference the
// columns without checks.
bool same_lengths(const DSNumericTests::Columns &columns)
{
    if (columns.empty() || !columns[0])
        return false;
    const int64_t records = records_of(columns[0]);
    for (DSNumericColumn *c : columns) {
        const double *v = nullptr;
        if (!c || c->getValues(&v) != records)
            return false;
    }
    return true;
}

// Solves the symmetric positive definite system a x = b in place by
// Cholesky; false when a is singular.
bool solve_spd(std::vector<double> &a, std::vector<double> &b, int64_t p)
{
    // Factors a into L times its transpose, writing L over the lower triangle column by column.
    // The upper triangle is neither read nor changed, so a no longer holds the system afterwards.
    for (int64_t j = 0; j < p; ++j) {
        double d = a[size_t(j * p + j)];
        for (int64_t k = 0; k < j; ++k)
            d -= a[size_t(j * p + k)] * a[size_t(j * p + k)];
        // Written as a negated comparison so that a NaN pivot is rejected too. The limit is
        // absolute, not scaled to the size of the entries.
        if (!(d > 1e-12))
            return false;
        d = std::sqrt(d);
        a[size_t(j * p + j)] = d;
        for (int64_t i = j + 1; i < p; ++i) {
            double s = a[size_t(i * p + j)];
            for (int64_t k = 0; k < j; ++k)
                s -= a[size_t(i * p + k)] * a[size_t(j * p + k)];
            a[size_t(i * p + j)] = s / d;
        }
    }
    // Forward substitution with L; b then holds the intermediate vector.
    for (int64_t i = 0; i < p; ++i) {
        double s = b[size_t(i)];
        for (int64_t k = 0; k < i; ++k)
            s -= a[size_t(i * p + k)] * b[size_t(k)];
        b[size_t(i)] = s / a[size_t(i * p + i)];
    }
    // Back substitution with the transpose of L, read from the same lower triangle with its
    // indexes swapped. It runs from the last unknown up because b[i] needs the later ones solved.
    for (int64_t i = p - 1; i >= 0; --i) {
        double s = b[size_t(i)];
        for (int64_t k = i + 1; k < p; ++k)
            s -= a[size_t(k * p + i)] * b[size_t(k)];
        b[size_t(i)] = s / a[size_t(i * p + i)];
    }
    return true;
}

} // namespace

int64_t ds_weighted_sample::total() const
{
    // The type of the start value sets the type of the sum, so the addition is done in 64 bits.
    return std::accumulate(weights.begin(), weights.end(), int64_t(0));
}

// F is the mean square between the groups over the mean square within them. For {1, 2, 3} and {3,
// 4, 5} with unit weights the means are 2 and 4 and the grand mean is 3, so between is 6 on 1
// degree of freedom, within is 4 on 4, and F is 6.
double ds_one_way_anova(const std::vector<ds_weighted_sample> &groups, int64_t *df1, int64_t *df2)
{
    set(df1, 0);
    set(df2, 0);
    // Sums about a shift (the first value), so that large values with a
    // small spread keep their digits.
    double shift = 0;
    for (const ds_weighted_sample &g : groups)
        if (!g.values.empty()) {
            // Any value near the data would serve: the shift is added back to the means, so it
            // affects rounding only.
            shift = g.values[0];
            break;
        }
    double n_total = 0, s_total = 0;
    int64_t m = 0;
    std::vector<double> means(groups.size(), 0.0), counts(groups.size(), 0.0);
    for (size_t g = 0; g < groups.size(); ++g) {
        double n = 0, s = 0;
        for (size_t i = 0; i < groups[g].values.size(); ++i) {
            n += double(groups[g].weights[i]);
            s += double(groups[g].weights[i]) * (groups[g].values[i] - shift);
        }
        counts[g] = n;
        // Groups without weight have no mean and don't count towards m, so an empty category costs
        // no degree of freedom.
        if (n > 0) {
            means[g] = shift + s / n;
            ++m;
        }
        n_total += n;
        s_total += s;
    }
    if (m < 1 || n_total <= 0)
        return kNaN;
    const double grand = shift + s_total / n_total;
    double between = 0, within = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (counts[g] <= 0)
            continue;
        between += counts[g] * (means[g] - grand) * (means[g] - grand);
        // A second pass is needed because the deviations require the finished group means.
        for (size_t i = 0; i < groups[g].values.size(); ++i) {
            const double d = groups[g].values[i] - means[g];
            within += double(groups[g].weights[i]) * d * d;
        }
    }
    set(df1, m - 1);
    set(df2, int64_t(n_total) - m);
    // With a single group holding weight, between and m - 1 are both 0 and the quotient is NaN.
    return (between / double(m - 1)) / (within / (n_total - double(m)));
}

// H is computed as (n - 1) times the share of the ranks' total spread that lies between the
// groups. As that spread comes from the actual mid-ranks, ties are already accounted for and need
// no separate correction. For {1, 2} and {3, 4} the ranks are 0 to 3, h is 4, d is 5, and H is 3 *
// 4 / 5 = 2.4.
double ds_kruskal_wallis(const std::vector<ds_weighted_sample> &groups, int64_t *df)
{
    set(df, 0);
    std::vector<pooled_value> pool = pool_of(groups);
    if (pool.empty())
        return kNaN;
    const std::vector<double> ranks = mid_ranks(pool, nullptr);
    double n = 0;
    for (const pooled_value &p : pool)
        n += double(p.w);
    // The ranks run from 0 to n - 1. Mid-ranks keep the sum of the ranks they replace, so this
    // mean holds with ties as well.
    const double mean_rank = (n - 1) / 2;
    std::vector<double> count(groups.size(), 0.0), sum(groups.size(), 0.0);
    double d = 0;
    for (size_t e = 0; e < pool.size(); ++e) {
        const double w = double(pool[e].w);
        count[size_t(pool[e].group)] += w;
        sum[size_t(pool[e].group)] += w * ranks[e];
        d += w * (ranks[e] - mean_rank) * (ranks[e] - mean_rank);
    }
    double h = 0;
    // Only groups that hold weight count towards the degrees of freedom.
    int64_t nonempty = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (count[g] <= 0)
            continue;
        ++nonempty;
        const double m = sum[g] / count[g] - mean_rank;
        h += count[g] * m * m;
    }
    set(df, nonempty - 1);
    return (n - 1) * h / d;
}

// Returns the smaller of the two U values, so swapping the samples doesn't change the result. For
// {1, 3} and {2, 4} the rank sums are 2 and 4, giving U values 1 and 3, which add up to n1 * n2 =
// 4; the result is 1.
double ds_mann_whitney(const ds_weighted_sample &first, const ds_weighted_sample &second, int64_t *n1,
                       int64_t *n2, double *tieAdjustment)
{
    set(n1, 0);
    set(n2, 0);
    if (tieAdjustment)
        *tieAdjustment = kNaN;
    std::vector<pooled_value> pool = pool_of({first, second});
    double cubes = 0;
    const std::vector<double> ranks = mid_ranks(pool, &cubes);
    // pool_of gets exactly two samples here, so the group is 0 or 1 and can index these arrays.
    double size[2] = {0, 0}, sum[2] = {0, 0};
    for (size_t e = 0; e < pool.size(); ++e) {
        size[pool[e].group] += double(pool[e].w);
        sum[pool[e].group] += double(pool[e].w) * ranks[e];
    }
    // Beyond this check both sizes are at least 1, so N is at least 2 and the division by N - 1 in
    // the tie adjustment is defined. On this return the counts stay 0 and the adjustment stays
    // NaN.
    if (size[0] <= 0 || size[1] <= 0)
        return kNaN;
    // Ranks from 0: U_i = R_i - n_i (n_i - 1) / 2.
    const double u1 = sum[0] - size[0] * (size[0] - 1) / 2;
    const double u2 = sum[1] - size[1] * (size[1] - 1) / 2;
    set(n1, int64_t(size[0]));
    set(n2, int64_t(size[1]));
    // The tie adjustment is a term to add to the variance without ties, n1 n2 (N + 1) / 12, and is
    // 0 or negative. For {1, 2} and {2, 3} it is -4 * 6 / (12 * 4 * 3) = -1/6, taking 5/3 down to
    // 3/2.
    const double n = size[0] + size[1];
    // The permutation variance under ties is n1 n2 / 12 (N + 1 - sum(t^3 - t) / (N (N - 1))).
    if (tieAdjustment)
        *tieAdjustment = cubes == 0 ? 0 : -size[0] * size[1] * cubes / (12 * n * (n - 1));
    return std::min(u1, u2);
}

double ds_k_sample_kolmogorov_smirnov(const std::vector<ds_weighted_sample> &groups, int64_t *df)
{
    set(df, 0);
    std::vector<pooled_value> pool = pool_of(groups);
    if (pool.empty() || groups.empty())
        return kNaN;
    // The three parallel arrays built below are handed over in ascending order of value; equal
    // values stay in the order of their samples.
    std::stable_sort(pool.begin(), pool.end(), [](const pooled_value &a, const pooled_value &b) { return a.x < b.x; });
    std::vector<double> values(pool.size());
    std::vector<int32_t> labels(pool.size()), weights(pool.size());
    for (size_t e = 0; e < pool.size(); ++e) {
        values[e] = pool[e].x;
        labels[e] = pool[e].group;
        weights[e] = int32_t(pool[e].w);
    }
    set(df, int64_t(groups.size()) - 1);
    // The group count passed on, like the degrees of freedom, includes samples that hold no
    // records, because the labels are indexes into the full list of groups.
    return ds_kolmogorov_smirnov_k_sample(values.data(), labels.data(), weights.data(), int64_t(pool.size()),
                                          int64_t(groups.size()));
}

// Gives the F statistic of the interaction alone, not of the main effects. The four vectors run in
// parallel, a and b hold level codes from 0, and weights must be positive so that no occupied cell
// has a zero total.
double ds_two_way_interaction(const std::vector<double> &y, const std::vector<int32_t> &a,
                              const std::vector<int32_t> &b, const std::vector<int64_t> &w, int64_t *df1,
                              int64_t *df2)
{
    set(df1, 0);
    set(df2, 0);
    // Needed before max_element is dereferenced, which on an empty range would yield the end
    // iterator.
    if (y.empty())
        return kNaN;
    const int32_t levels_a = *std::max_element(a.begin(), a.end()) + 1;
    const int32_t levels_b = *std::max_element(b.begin(), b.end()) + 1;
    // Cells, centred on the grand mean so the sums of squares keep digits.
    double n_total = 0, s_total = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        n_total += double(w[i]);
        s_total += double(w[i]) * y[i];
    }
    const double grand = s_total / n_total;
    std::vector<double> n(size_t(levels_a) * size_t(levels_b), 0.0), s(n.size(), 0.0);
    for (size_t i = 0; i < y.size(); ++i) {
        // Cells lie row by row, one row per level of a: with 3 levels of b, a = 2 and b = 1 is
        // cell 7.
        const size_t cell = size_t(a[i]) * size_t(levels_b) + size_t(b[i]);
        n[cell] += double(w[i]);
        s[cell] += double(w[i]) * (y[i] - grand);
    }
    // Levels that hold records, numbered densely.
    std::vector<int32_t> code_a(static_cast<size_t>(levels_a), -1), code_b(size_t(levels_b), -1);
    // Levels without records must not get a column in the model: it would be all zero and make the
    // normal equations singular.
    int32_t used_a = 0, used_b = 0;
    int64_t cells = 0;
    for (int32_t i = 0; i < levels_a; ++i)
        for (int32_t j = 0; j < levels_b; ++j)
            if (n[size_t(i) * size_t(levels_b) + size_t(j)] > 0) {
                if (code_a[size_t(i)] < 0)
                    code_a[size_t(i)] = used_a++;
                ++cells;
            }
    // The same numbering for b, with the loops swapped so that its codes follow the order of b's
    // levels.
    for (int32_t j = 0; j < levels_b; ++j)
        for (int32_t i = 0; i < levels_a; ++i)
            if (n[size_t(i) * size_t(levels_b) + size_t(j)] > 0 && code_b[size_t(j)] < 0)
                code_b[size_t(j)] = used_b++;
    // total_ss is the spread about the grand mean, within the spread about the cell means, which
    // is the residual of the full model with interaction.
    double total_ss = 0, within = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const size_t cell = size_t(a[i]) * size_t(levels_b) + size_t(b[i]);
        const double d = y[i] - grand;
        const double e = d - s[cell] / n[cell];
        total_ss += double(w[i]) * d * d;
        within += double(w[i]) * e * e;
    }
    // The additive model y ~ a + b by least squares over the cells; the
    // interaction's sequential sum of squares is what the cell means
    // explain beyond it.
    const int64_t p = 1 + (used_a - 1) + (used_b - 1);
    // The normal equations of the additive model: an intercept, then one column per used level of
    // a except the first, then the same for b. The first used levels serve as reference, since
    // columns for them would depend linearly on the intercept.
    std::vector<double> xtx(static_cast<size_t>(p * p), 0.0), xty(size_t(p), 0.0);
    std::vector<int64_t> columns;
    for (int32_t i = 0; i < levels_a; ++i)
        for (int32_t j = 0; j < levels_b; ++j) {
            const size_t cell = size_t(i) * size_t(levels_b) + size_t(j);
            if (n[cell] <= 0)
                continue;
            // Lists the model columns that equal 1 for this cell. With 3 used levels of a, the
            // cell with codes 2 and 1 has columns 0, 2 and 3; b's columns start at used_a because
            // its code 0 has none.
            columns.assign(1, 0);
            if (code_a[size_t(i)] > 0)
                columns.push_back(code_a[size_t(i)]);
            if (code_b[size_t(j)] > 0)
                columns.push_back(used_a - 1 + code_b[size_t(j)]);
            for (int64_t r : columns) {
                // The cell totals suffice: records of one cell share the same model row, so their
                // sums give the same equations as going record by record.
                xty[size_t(r)] += s[cell];
                for (int64_t c : columns)
                    xtx[size_t(r * p + c)] += n[cell];
            }
        }
    // solve_spd overwrites its right-hand side, and xty is still needed for the fitted sum of
    // squares.
    std::vector<double> beta = xty;
    // Fails when the occupied cells can't separate the two factors, for example when only cells
    // (0, 0) and (1, 1) hold records. The degrees of freedom then stay 0.
    if (!solve_spd(xtx, beta, p))
        return kNaN;
    double fitted = 0;
    // For a least squares fit, beta times xty is the sum of squares explained. As y was centred on
    // the grand mean, it is on the same footing as total_ss.
    for (int64_t r = 0; r < p; ++r)
        fitted += beta[size_t(r)] * xty[size_t(r)];
    const double additive_rss = total_ss - fitted;
    // The additive model can't fit better than the cell means, so a negative difference is
    // rounding and is cut to 0.
    const double interaction = std::max(0.0, additive_rss - within);
    // Occupied cells less the additive model's parameters. A full 3 by 2 layout gives 6 - 3 - 2 +
    // 1 = 2; empty cells lower it.
    const int64_t d1 = cells - used_a - used_b + 1;
    const int64_t d2 = int64_t(n_total) - cells;
    set(df1, d1);
    set(df2, d2);
    // Happens when the additive model already has as many parameters as there are cells, as in a 2
    // by 2 layout with one empty cell. The degrees of freedom are still reported.
    if (d1 <= 0)
        return kNaN;
    return (interaction / double(d1)) / (within / double(d2));
}

// Splits the spread about the measurement means into a part between subjects and a remainder, and
// tests the measurements against the remainder. For the rows (1, 2), (2, 4), (3, 3), treatment is
// 1.5, within 4 and subjects 3, so F is (1.5 / 1) / (1 / 2) = 3, the square of the paired t
// statistic.
double ds_repeated_measures_anova(const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w,
                                  int64_t *df1, int64_t *df2)
{
    set(df1, 0);
    set(df2, 0);
    // Also makes sure that x has a first element to use as the shift.
    if (k < 2 || w.empty())
        return kNaN;
    const size_t rows = w.size();
    double n = 0;
    // Sums about the first measurement keep the digits of large values.
    const double shift = x[0];
    std::vector<double> t(static_cast<size_t>(k), 0.0);
    for (size_t i = 0; i < rows; ++i) {
        n += double(w[i]);
        for (int64_t j = 0; j < k; ++j)
            t[size_t(j)] += double(w[i]) * (x[i * size_t(k) + size_t(j)] - shift);
    }
    if (n <= 0)
        return kNaN;
    double grand = 0;
    for (double v : t)
        grand += v;
    // Still in the shifted scale, as are the means t[j] / n it is compared with.
    grand /= double(k) * n;
    double treatment = 0, within = 0, subjects = 0;
    for (int64_t j = 0; j < k; ++j)
        treatment += n * (t[size_t(j)] / n - grand) * (t[size_t(j)] / n - grand);
    for (size_t i = 0; i < rows; ++i) {
        double r = 0;
        for (int64_t j = 0; j < k; ++j) {
            // Shifted like the sums; F depends only on deviations.
            const double v = x[i * size_t(k) + size_t(j)] - shift;
            const double d = v - t[size_t(j)] / n;
            within += double(w[i]) * d * d;
            r += v;
        }
        // The squared deviation of the subject's own mean; the factor k for its k measurements
        // follows after the loop.
        subjects += double(w[i]) * (r / double(k) - grand) * (r / double(k) - grand);
    }
    subjects *= double(k);
    const int64_t d1 = k - 1;
    // A row of weight w counts as w subjects, so this uses the total weight and not the number of
    // rows.
    const int64_t d2 = (k - 1) * (int64_t(n) - 1);
    set(df1, d1);
    set(df2, d2);
    return (treatment / double(d1)) / ((within - subjects) / double(d2));
}

namespace {

// Friedman's sums over blocks of mid-ranks: A = sum of squared ranks,
// B = sum of squared rank totals / n, C = n k (k + 1)^2 / 4, n the total
// weight (a block of weight w is w equal blocks).
struct friedman_sums {
    double a = 0, b = 0, c = 0, n = 0;
};

// Ranks the k values inside each block separately. Ranks start at 1 here, unlike in mid_ranks, and
// the formula for C relies on that.
friedman_sums friedman_rank_sums(const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w)
{
    friedman_sums s;
    std::vector<double> r(static_cast<size_t>(k), 0.0), rank(static_cast<size_t>(k));
    std::vector<int64_t> order(static_cast<size_t>(k));
    for (size_t i = 0; i < w.size(); ++i) {
        const double *row = &x[i * size_t(k)];
        // Sorts positions instead of values, so a rank can be stored at the measurement it belongs
        // to.
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [row](int64_t p, int64_t q) { return row[p] < row[q]; });
        for (int64_t st = 0; st < k;) {
            int64_t e = st;
            while (e < k && row[order[size_t(e)]] == row[order[size_t(st)]])
                ++e;
            // The mean of the positions st + 1 to e. The row 7, 4, 7 sorts to 4, 7, 7: the 4 gets
            // (0 + 1 + 1) / 2 = 1 and both 7s get (1 + 3 + 1) / 2 = 2.5.
            const double mid = double(st + e + 1) / 2;
            for (int64_t j = st; j < e; ++j)
                rank[size_t(order[size_t(j)])] = mid;
            st = e;
        }
        const double bw = double(w[i]);
        for (int64_t j = 0; j < k; ++j) {
            r[size_t(j)] += bw * rank[size_t(j)];
            s.a += bw * rank[size_t(j)] * rank[size_t(j)];
        }
        s.n += bw;
    }
    for (double v : r)
        s.b += v * v;
    s.b /= s.n;
    const double kk = double(k);
    // This is the value B takes when all rank totals are equal, n (k + 1) / 2 each, so B - C
    // measures how far the measurements differ.
    s.c = s.n * kk * (kk + 1) * (kk + 1) / 4;
    return s;
}

} // namespace

// The F form of Friedman's test, (n - 1)(B - C) / (A - B). When two or more blocks all rank the
// measurements in the same way without being fully tied, A equals B and the quotient is infinite;
// ds_friedman_chi_square stays finite there.
double ds_friedman(const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w, int64_t *df1,
                   int64_t *df2)
{
    set(df1, 0);
    set(df2, 0);
    if (k < 2 || w.empty())
        return kNaN;
    const friedman_sums s = friedman_rank_sums(x, k, w);
    set(df1, k - 1);
    set(df2, (k - 1) * (int64_t(s.n) - 1));
    return (s.b - s.c) * (s.n - 1) / (s.a - s.b);
}

double ds_friedman_chi_square(const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w, int64_t *df)
{
    set(df, 0);
    if (k < 2 || w.empty())
        return kNaN;
    // Three blocks that all rank 1, 2, 3 give A = 42, B = 42 and C = 36, so the statistic is 2 * 3
    // * 6 / 6 = 6.
    const friedman_sums s = friedman_rank_sums(x, k, w);
    // A equals C when every block is one single tie, which leaves nothing to test. The negated
    // form also turns away NaN sums.
    if (!(s.n > 0) || !(s.a > s.c))
        return kNaN;
    set(df, k - 1);
    // The rank totals' spread over what ties leave to spread; equal ranks in
    // every block give (k - 1) n, a finite statistic.
    return double(k - 1) * s.n * (s.b - s.c) / (s.a - s.c);
}

// Ranks the absolute differences and answers the absolute value of the signed rank sum. The
// differences 1, -2, 2, 3 get ranks 1, 2.5, 2.5, 4, so w is |1 - 2.5 + 2.5 + 4| = 5, with count 4
// and ties 6.
ds_signed_rank_s ds_signed_rank(const std::vector<double> &d, const std::vector<int64_t> &w)
{
    ds_signed_rank_s result;
    std::vector<pooled_value> pool;
    for (size_t i = 0; i < d.size(); ++i) {
        if (w[i] <= 0)
            continue;
        if (d[i] == 0) {
            // Zero differences have no sign and take no part in the ranking, but the flag lets the
            // caller know that some were dropped.
            result.zeros = true;
            continue;
        }
        pool.push_back({std::fabs(d[i]), w[i], d[i] > 0 ? 1 : -1});
    }
    // No non-zero difference is left; zeros may still be true in this result.
    if (pool.empty()) {
        result.w = kNaN;
        return result;
    }
    double cubes = 0;
    const std::vector<double> ranks = mid_ranks(pool, &cubes);
    double s = 0;
    int64_t count = 0;
    for (size_t e = 0; e < pool.size(); ++e) {
        // Positions from 1: the mid-rank from 0 plus one.
        s += double(pool[e].group) * double(pool[e].w) * (ranks[e] + 1);
        // The total weight of the ranked differences, zeros excluded.
        count += pool[e].w;
    }
    result.w = std::fabs(s);
    result.count = count;
    result.ties = cubes;
    return result;
}

// --- Column forms

int64_t DSNumericTests::getRemainingMask(std::vector<uint8_t> &out, const Columns &columns, const uint8_t *mask,
                                         int64_t length)
{
    // Combines the row mask with the columns' missing masks, byte by byte on packed bits. Without
    // a row mask or any missing mask, out stays empty and the result is 0.
    out.clear();
    if (mask)
        out.assign(mask, mask + length);
    for (DSNumericColumn *column : columns) {
        if (!column)
            continue;
        const uint8_t *missing = nullptr;
        const int64_t missing_length = column->getMissingMask(&missing);
        if (!missing)
            continue;
        // Without a row mask, the first missing mask found sets the size, and all bits start as
        // kept.
        if (!mask && out.empty())
            out.assign(size_t(missing_length), 0xFF);
        // Clears the bits marked missing: 0xFF with missing 0x05 leaves 0xFA. Bytes beyond the end
        // of the missing mask keep their value.
        for (int64_t k = 0; k < std::min<int64_t>(int64_t(out.size()), missing_length); ++k)
            out[size_t(k)] = uint8_t(out[size_t(k)] & ~missing[k]);
    }
    return int64_t(out.size());
}

double DSNumericTests::calculateKolmogorovSmirnov(const Columns &columns, int64_t *df, const uint8_t *mask,
                                                  int64_t length)
{
    set(df, 0);
    if (columns.empty())
        return kNaN;
    return ds_k_sample_kolmogorov_smirnov(column_samples(columns, mask, length), df);
}

double DSNumericTests::calculateKolmogorovSmirnov(DSNumericColumn *column, DSColumn *covariate,
                                                  const Categories &categories, int64_t *df, const uint8_t *mask,
                                                  int64_t length)
{
    set(df, 0);
    std::vector<ds_weighted_sample> samples = covariate_samples(column, covariate, categories, mask, length);
    // The size counts the covariate's groups whether or not they hold records. A null column or
    // covariate gives no groups and ends here as well.
    if (samples.size() < 2 || int64_t(samples.size()) > kMaxKolmogorovSmirnovGroups)
        return kNaN;
    return ds_k_sample_kolmogorov_smirnov(samples, df);
}

double DSNumericTests::calculateKruskalWallis(const Columns &columns, int64_t *df, const uint8_t *mask,
                                              int64_t length)
{
    set(df, 0);
    if (columns.empty())
        return kNaN;
    return ds_kruskal_wallis(column_samples(columns, mask, length), df);
}

double DSNumericTests::calculateKruskalWallis(DSNumericColumn *column, DSColumn *covariate,
                                              const Categories &categories, int64_t *df, const uint8_t *mask,
                                              int64_t length)
{
    set(df, 0);
    // If the covariate yields no groups, the sample list is empty and the test answers NaN with df
    // 0.
    return ds_kruskal_wallis(covariate_samples(column, covariate, categories, mask, length), df);
}

double DSNumericTests::calculateMannWhitneyU(const Columns &columns, int64_t *n1, int64_t *n2,
                                             double *tieAdjustment, const uint8_t *mask, int64_t length)
{
    set(n1, 0);
    set(n2, 0);
    // samples[0] and samples[1] are read below, so exactly two columns are required. A null column
    // passes this check but gives an empty sample, which ds_mann_whitney answers with NaN.
    if (columns.size() != 2)
        return kNaN;
    const std::vector<ds_weighted_sample> samples = column_samples(columns, mask, length);
    return ds_mann_whitney(samples[0], samples[1], n1, n2, tieAdjustment);
}

double DSNumericTests::calculateMannWhitneyU(DSNumericColumn *column, DSColumn *covariate,
                                             const Categories &categories, int64_t *n1, int64_t *n2,
                                             double *tieAdjustment, const uint8_t *mask, int64_t length)
{
    set(n1, 0);
    set(n2, 0);
    std::vector<ds_weighted_sample> samples = covariate_samples(column, covariate, categories, mask, length);
    // Points into samples, which must therefore stay unchanged until the test has run. Covariates
    // with more than two groups are accepted as long as exactly two of them hold weight.
    std::vector<const ds_weighted_sample *> nonempty;
    for (const ds_weighted_sample &s : samples)
        if (s.total() > 0)
            nonempty.push_back(&s);
    if (nonempty.size() != 2)
        return kNaN;
    return ds_mann_whitney(*nonempty[0], *nonempty[1], n1, n2, tieAdjustment);
}

ds_signed_rank_s DSNumericTests::signedRanks(const Columns &columns, const uint8_t *mask, int64_t length)
{
    ds_signed_rank_s none;
    none.w = kNaN;
    // same_lengths has to come before complete_rows, which uses the columns unchecked.
    if (columns.size() != 2 || !same_lengths(columns))
        return none;
    std::vector<double> x;
    std::vector<int64_t> w;
    complete_rows(columns, mask, length, x, w);
    std::vector<double> d(w.size());
    // Second column minus first; with two columns, record i's pair sits at 2i and 2i + 1.
    for (size_t i = 0; i < w.size(); ++i)
        d[i] = x[2 * i + 1] - x[2 * i];
    return ds_signed_rank(d, w);
}

double DSNumericTests::calculateWilcoxonSignedRank(const Columns &columns, int64_t *count, const uint8_t *mask,
                                                   int64_t length)
{
    // Ties and dropped zeros aren't passed on here; a caller that needs them uses signedRanks.
    const ds_signed_rank_s s = signedRanks(columns, mask, length);
    set(count, s.count);
    return s.w;
}

namespace {

// A statistic of repeated measurements over the complete rows of at least
// two columns of the table's length.
template <class Statistic>
double over_complete_rows(const DSNumericTests::Columns &columns, int64_t *df1, int64_t *df2, const uint8_t *mask,
                          int64_t length, Statistic statistic)
{
    set(df1, 0);
    set(df2, 0);
    if (columns.size() < 2 || !same_lengths(columns))
        return kNaN;
    std::vector<double> x;
    std::vector<int64_t> w;
    // If no record is complete, w stays empty and the statistics passed in by the methods below
    // answer NaN.
    complete_rows(columns, mask, length, x, w);
    return statistic(x, int64_t(columns.size()), w, df1, df2);
}

} // namespace

double DSNumericTests::calculateFriedmanTest(const Columns &columns, int64_t *df1, int64_t *df2,
                                             const uint8_t *mask, int64_t length)
{
    return over_complete_rows(columns, df1, df2, mask, length, ds_friedman);
}

double DSNumericTests::calculateFriedmanChiSquare(const Columns &columns, int64_t *df, const uint8_t *mask,
                                                  int64_t length)
{
    // The chi-square form has a single degrees of freedom value, so the lambda adapts it to the
    // shared signature and ignores the second pointer.
    return over_complete_rows(columns, df, nullptr, mask, length,
                              [](const std::vector<double> &x, int64_t k, const std::vector<int64_t> &w, int64_t *d1,
                                 int64_t *) { return ds_friedman_chi_square(x, k, w, d1); });
}

double DSNumericTests::calculateRepeatedMeasuresANOVA(const Columns &columns, int64_t *df1, int64_t *df2,
                                                      const uint8_t *mask, int64_t length)
{
    return over_complete_rows(columns, df1, df2, mask, length, ds_repeated_measures_anova);
}

double DSNumericTests::calculateNonRepeatedMeasuresANOVA(const Columns &columns, int64_t *df1, int64_t *df2,
                                                         const uint8_t *mask, int64_t length)
{
    set(df1, 0);
    set(df2, 0);
    if (columns.size() < 2)
        return kNaN;
    // Treats the columns as independent samples: a missing value drops out of its own column only,
    // and the columns may differ in length, unlike in the repeated measures form.
    return ds_one_way_anova(column_samples(columns, mask, length), df1, df2);
}

double DSNumericTests::calculateANOVA(DSNumericColumn *column, DSColumn *covariate, const Categories &categories,
                                      int64_t *df1, int64_t *df2, const uint8_t *mask, int64_t length)
{
    set(df1, 0);
    set(df2, 0);
    return ds_one_way_anova(covariate_samples(column, covariate, categories, mask, length), df1, df2);
}

// Collects the records that have an outcome and a group in both covariates, then answers the F
// statistic of their interaction from ds_two_way_interaction.
double DSNumericTests::calculateTwoWayANOVA(DSNumericColumn *column, DSColumn *covariateA,
                                            const Categories &categoriesA, DSColumn *covariateB,
                                            const Categories &categoriesB, int64_t *df1, int64_t *df2,
                                            const uint8_t *mask, int64_t length)
{
    set(df1, 0);
    set(df2, 0);
    if (!column || !covariateA || !covariateB)
        return kNaN;
    const int32_t *ga = nullptr;
    int64_t bins_a = 0;
    const int64_t na =
        DSNumericStatistics::getCovariateIndexedValues(covariateA, &ga, &bins_a, categoriesA, mask, length);
    // The first covariate's groups live in its cache; copy them before the
    // second covariate (which may be the same column) fills its own.
    std::vector<int32_t> groups_a(ga, ga + (ga ? na : 0));
    const int32_t *gb = nullptr;
    int64_t bins_b = 0;
    const int64_t nb =
        DSNumericStatistics::getCovariateIndexedValues(covariateB, &gb, &bins_b, categoriesB, mask, length);
    if (na <= 0 || nb <= 0 || !gb)
        return kNaN;
    const double *v = nullptr;
    // Evaluating the list also fills v. The smallest length keeps i inside all three arrays.
    const int64_t n = std::min({column->getValues(&v), na, nb});
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    const uint8_t *ma = nullptr, *mb = nullptr;
    const int64_t la = covariateA->getMissingMask(&ma), lb = covariateB->getMissingMask(&mb);
    std::vector<double> y;
    std::vector<int32_t> a, b;
    std::vector<int64_t> w;
    for (int64_t i = 0; i < n && v; ++i) {
        if (!sel.kept(i) || sel.isMissing(i) || std::isnan(v[i]) || ds_bit(ma, la, i) || ds_bit(mb, lb, i))
            continue;
        // Groups outside the range mark records the covariate left out. Weights of 0 must go too:
        // a cell holding only such records would have n = 0, and its mean would be 0 / 0.
        if (groups_a[size_t(i)] < 0 || groups_a[size_t(i)] >= bins_a || gb[i] < 0 || gb[i] >= bins_b ||
            sel.weight(i) <= 0)
            continue;
        y.push_back(v[i]);
        a.push_back(groups_a[size_t(i)]);
        b.push_back(gb[i]);
        w.push_back(sel.weight(i));
    }
    return ds_two_way_interaction(y, a, b, w, df1, df2);
}

double DSNumericTests::calculateIndependence(DSNumericColumn *column, DSColumn *covariate,
                                             const Categories &categories, int64_t *df, const uint8_t *mask,
                                             int64_t length)
{
    set(df, 0);
    // Only a numeric column treated as categories has the groups this test needs.
    if (!column || !column->treat_as_categories())
        return kNaN;
    return DSColumnStatistics::calculateIndependence(column, covariate, categories, df, mask, length);
}

// Cross-tabulates the column's own categories against the covariate's groups, adding up weights,
// and passes the table to the Pearson chi-square.
double DSNumericTests::calculateIndependenceOfGroups(DSColumn *column, DSColumn *covariate,
                                                    const Categories &categories, int64_t *df, const uint8_t *mask,
                                                    int64_t length)
{
    set(df, 0);
    if (!column || !covariate)
        return kNaN;
    const int32_t *own = nullptr;
    int64_t rows = 0;
    const int64_t n = column->getIndexedValues(&own, &rows);
    if (n <= 0 || rows <= 0 || !own)
        return kNaN;
    // The column's indexes live in its cache; copy them before the
    // covariate (perhaps the same column) fills its own.
    std::vector<int32_t> values(own, own + n);
    const int32_t *groups = nullptr;
    int64_t columns = 0;
    const int64_t m = DSNumericStatistics::getCovariateIndexedValues(covariate, &groups, &columns, categories, mask,
                                                                    length);
    if (m <= 0 || columns <= 0 || !groups)
        return kNaN;
    const ds_record_selection sel = DSNumericStatistics::selectionOf(column, mask, length);
    const uint8_t *cov_missing = nullptr;
    const int64_t cov_length = covariate->getMissingMask(&cov_missing);
    // Row by row, one row per category of the column: with 3 groups, row 1 and group 2 is entry 5.
    std::vector<int64_t> table(static_cast<size_t>(rows * columns), 0);
    for (int64_t i = 0; i < std::min(n, m); ++i) {
        const int32_t r = values[size_t(i)], c = groups[i];
        // The range checks on r and c keep the table index valid and drop records without a
        // category or group.
        if (!sel.kept(i) || sel.isMissing(i) || ds_bit(cov_missing, cov_length, i) || r < 0 || r >= rows || c < 0 ||
            c >= columns)
            continue;
        table[size_t(r * columns + c)] += sel.weight(i);
    }
    return ds_pearson_chi_square(table.data(), rows, columns, df);
}
