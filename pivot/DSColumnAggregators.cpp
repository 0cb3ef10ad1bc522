/*
 * Computes the value of a pivot function for each row, with one class per family: extremes, order
 * statistics, counts, category counts and moments. The aggregator that accepts a function's tag
 * and column fills per-row arrays in computeValuesForAggregation, and doubleValueAtIndex and
 * stringValueAtIndex read them afterwards. Passes over the records leave out those that are not
 * kept or lie outside the rows and, where a column is read, its missing ones. Large passes run in
 * chunks that write to private arrays or separate ranges, so threads do not share an entry. An
 * object holds only its last computation, so it serves one function at a time.
 */
#include "DSColumnAggregators.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSColumnSummary.h"
#include "DSIndicatorColumn.h"
#include "DSNumberFormatter.h"
#include "DSNumericColumn.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "probdist.h"
#include "ds_parallel.h"
#include "ds_uncleared.h"
#include "ds_quantiles.h"
#include "ds_select.h"
#include "ds_sort.h"
#include "ds_thread_pool.h"

namespace {

// Numeric results that do not exist are reported as NaN, for a row out of range as well as for a
// row without enough records.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// What an aggregator reads of its column: values (numbers, or start times
// of a time column), the bits of an indicator column, the missing mask.
struct ColumnData {
    enum class Kind { None, Numeric, Indicator, Time, Text } kind = Kind::None;
    const double *values = nullptr;
    const uint8_t *bits = nullptr;
    const uint8_t *missing = nullptr;
    int64_t missing_length = 0;
    int64_t n = 0;

    explicit ColumnData(DSColumn *column)
    {
        // Without a column the kind stays None and n stays 0, so loops up to n do nothing.
        if (!column)
            return;
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            kind = Kind::Numeric;
            n = numeric->getValues(&values);
        } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
            kind = Kind::Indicator;
            const uint8_t *m = nullptr;
            // The count is in bytes of eight records each, so n can reach past the last record: 3
            // bytes give 24. Callers cap it with record_limit. The mask returned here is not used;
            // the missing mask is fetched below for all kinds alike.
            n = indicator->getBytes(&bits, &m) * 8;
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
            kind = Kind::Time;
            n = time->getTimeValues(&values, nullptr);
        } else if (dynamic_cast<DSTextColumn *>(column)) {
            kind = Kind::Text;
            const char *const *texts = nullptr;
            // Only the count is taken: texts are counted here, never read.
            n = static_cast<DSTextColumn *>(column)->getTextValues(&texts);
        }
        missing_length = column->getMissingMask(&missing);
        if (!missing)
            missing_length = 0;
        // A null pointer forces n to 0, so a loop bounded by n never reads through it.
        if (kind == Kind::Numeric || kind == Kind::Time)
            if (!values)
                n = 0;
        if (kind == Kind::Indicator && !bits)
            n = 0;
    }

    bool isMissing(int64_t i) const
    {
        // Bit i lies in byte i / 8, lowest bit first: record 10 is bit 2 of byte 1. Records past
        // the end of the mask count as present, which also covers a column without a mask.
        return (i >> 3) < missing_length && ((missing[i >> 3] >> (i & 7)) & 1);
    }
    bool bit(int64_t i) const { return (bits[i >> 3] >> (i & 7)) & 1; }
    // The value as a number: the bit of an indicator column.
    double number(int64_t i) const { return kind == Kind::Indicator ? (bit(i) ? 1.0 : 0.0) : values[i]; }
    // number() may be called only when this is true, since values is null for the other kinds.
    bool hasNumbers() const { return kind == Kind::Numeric || kind == Kind::Time || kind == Kind::Indicator; }
};

// Loops stop at the shorter of the two: 1000 records over a column of 900 values read 900.
int64_t record_limit(const DSAggregationRecords &r, int64_t n) { return std::min(r.count, n); }

// The value indexes of a column as far as the records reach; none (k and
// n zero) when the column has no indexes.
struct IndexedValues {
    const int32_t *indexed = nullptr;
    int64_t k = 0;
    int64_t n = 0;

    // The column must not be null; the aggregators that use this check it in
    // willComputeValuesForAggregation. Valid indexes run from 0 to k - 1.
    IndexedValues(DSColumn *column, const DSAggregationRecords &r)
    {
        n = record_limit(r, column->getIndexedValues(&indexed, &k));
        if (!indexed)
            k = n = 0;
    }
};

// Whether row is one of the last computation's rows with an entry in values.
template <class Values>
bool has_row(int64_t row, int64_t row_count, const Values &values)
{
    // The size test also covers an aggregator that has not computed yet, whose array is still
    // empty.
    return row >= 0 && row < row_count && size_t(row) < values.size();
}

bool valid_row(const DSAggregationRecords &r, int64_t i)
{
    // Per-row arrays are indexed by r.rows[i] directly, so each pass has to test this before it
    // uses the row.
    return r.rows[i] >= 0 && r.rows[i] < r.row_count;
}

// The number of parallel chunks for a pass over count records that keeps
// per-chunk arrays of row_entries entries.
unsigned chunks_for(int64_t count, int64_t row_entries)
{
    // Fewer than 65536 records are done in one chunk.
    if (count < (int64_t(1) << 16))
        return 1;
    unsigned chunks = unsigned(std::min<size_t>(ds_thread_pool_size(), 16));
    // Keeps the chunks' arrays to 2^24 entries together. A moment pass over 1,000,000 rows needs
    // 5,000,000 entries per chunk, so 16 chunks shrink to 3. One chunk always remains, however
    // large its array.
    while (chunks > 1 && row_entries * int64_t(chunks) > (int64_t(1) << 24))
        --chunks;
    return std::max(chunks, 1u);
}

// Time and indicator columns are never categories, whatever their flag.
bool is_categories(const DSColumnAggregation &a)
{
    DSColumn *c = a.column();
    return c && c->treat_as_categories() && c->canBeTreatedAsCategories();
}

bool has_value_indexes(const DSColumnAggregation &a)
{
    DSColumn *c = a.column();
    return c && !dynamic_cast<DSTimeColumn *>(c);
}

void set_number_style(DSColumnAggregation &a, int64_t style)
{
    if (DSNumberFormatter *f = a.number_formatter())
        f->setNumber_style(style);
}

// The label of a value index among the categories of the function's
// summary; none outside them.
std::optional<std::string> category_label(const DSColumnAggregation &a, int64_t index)
{
    // Rows without a result carry the index -1, which falls outside the categories and so gives no
    // label.
    const auto &summary = a.temp_summary();
    if (!summary || index < 0 || index >= int64_t(summary->categories.size()))
        return std::nullopt;
    return summary->categories[size_t(index)]->longValue();
}

// --- Moments

class MomentAggregator : public DSColumnAggregator {
public:
    // One object serves one tag, yet each computes the same counts, sums, means and squared
    // deviations; the tag only selects the formula in doubleValueAtIndex and the formatting.
    MomentAggregator(int64_t tag, const char *symbol) : tag_(tag), symbol_(symbol) {}
    std::string functionSymbolForAggregation(const DSColumnAggregation &) const override { return symbol_; }
    bool willComputeValuesForAggregation(const DSColumnAggregation &a) const override
    {
        return a.tag() == tag_ && a.column();
    }

    void computeValuesForAggregation(DSColumnAggregation &a, const DSAggregationRecords &r) override
    {
        const int64_t rows = r.row_count;
        row_count_ = rows;
        // A row that receives no records keeps these start values: its sum is 0, while its mean
        // and spread are NaN. The same holds for all rows when the column is neither numeric nor
        // an indicator.
        counts_.assign(size_t(rows), 0);
        sums_.assign(size_t(rows), 0);
        means_.assign(size_t(rows), nan_value);
        m2_.assign(size_t(rows), nan_value);
        const ColumnData data(a.column());
        // Indicator bits enter as 0 and 1, so their mean is the share of true records: 1, 0, 1, 1
        // gives 0.75.
        const bool numbers = data.kind == ColumnData::Kind::Numeric || data.kind == ColumnData::Kind::Indicator;
        if (!numbers || rows <= 0)
            return;
        const int64_t n = record_limit(r, data.n);
        // Each chunk sums per row around the first value it meets there, so
        // spread survives a large common offset; chunks merge in order. A
        // row's sums lie together: a record touches one cache line, not five.
        struct Sums {
            int64_t count = 0;
            double shift = 0, sum = 0, shifted = 0, shifted2 = 0;
        };
        const unsigned chunks = chunks_for(n, rows * 5);
        std::vector<std::vector<Sums>> partials(chunks);
        ds_parallel_for(chunks, uint64_t(n), [&](unsigned c, int64_t start, int64_t end) {
            std::vector<Sums> &sums = partials[c];
            // Each chunk sizes its own array inside the parallel body. The merge below indexes
            // every chunk's array, so the body has to run for every chunk, even one with an empty
            // range.
            sums.assign(size_t(rows), Sums());
            for (int64_t i = start; i < end; ++i) {
                if (!r.kept(i) || data.isMissing(i) || !valid_row(r, i))
                    continue;
                Sums &p = sums[size_t(r.rows[i])];
                const int64_t w = r.weight(i);
                const double x = data.number(i);
                // The shift may change only while nothing has been accumulated around it. Records
                // of weight 0 leave count and shifted at 0, so the next record can still replace
                // the shift without spoiling the sums.
                if (p.count == 0 && p.shifted == 0)
                    p.shift = x;
                const double d = x - p.shift;
                const double wd = double(w) * d;
                p.count += w;
                p.sum += double(w) * x;
                p.shifted += wd;
                p.shifted2 += wd * d;
            }
        });
        for (int64_t row = 0; row < rows; ++row) {
            int64_t nt = 0;
            double mean = 0, m2 = 0, sum = 0;
            for (const std::vector<Sums> &sums : partials) {
                const Sums &p = sums[size_t(row)];
                const int64_t nc = p.count;
                sum += p.sum;
                // A chunk without weight in this row has no mean, and skipping it avoids the
                // division by zero.
                if (nc <= 0)
                    continue;
                // Undoes the shift. For 1000001 and 1000003 the shift is 1000001, shifted is 2 and
                // shifted2 is 4, so the mean is 1000001 + 2/2 = 1000002 and the squared deviations
                // are 4 - 2*2/2 = 2.
                const double mc = p.shift + p.shifted / double(nc);
                const double m2c = p.shifted2 - p.shifted * p.shifted / double(nc);
                if (nt == 0) {
                    mean = mc;
                    m2 = m2c;
                } else {
                    // Joins two groups from their counts, means and squared deviations alone. The
                    // values 1 and 3 (count 2, mean 2, m2 2) joined with 5 (count 1, mean 5, m2 0)
                    // give delta 3, mean 2 + 3*1/3 = 3 and m2 2 + 9*2*1/3 = 8, the same as for 1,
                    // 3, 5 at once.
                    const double delta = mc - mean;
                    const double total = double(nt + nc);
                    mean += delta * double(nc) / total;
                    m2 += m2c + delta * delta * double(nt) * double(nc) / total;
                }
                // Added last, because the formulas above need the count from before this chunk.
                nt += nc;
            }
            counts_[size_t(row)] = nt;
            sums_[size_t(row)] = sum;
            if (nt > 0) {
                means_[size_t(row)] = mean;
                // Rounding in the subtraction can leave a value just below zero, whose square root
                // would be NaN. A NaN that came from the data passes through, as it does not
                // compare less than 0.
                m2_[size_t(row)] = std::max(m2, 0.0);
            }
        }
    }

    double doubleValueAtIndex(int64_t row, int64_t category) const override
    {
        if (!has_row(row, row_count_, counts_))
            return nan_value;
        const double n = double(counts_[size_t(row)]);
        const double mean = means_[size_t(row)];
        // The sample variance, where n is the total weight and not the number of records. Below 2
        // it is NaN, and so are the deviation, the standard error and the interval built on it.
        const double variance = n >= 2 ? m2_[size_t(row)] / (n - 1) : nan_value;
        switch (tag_) {
        case 0:
            return n > 0 ? mean : nan_value;
        case 1:
            return sums_[size_t(row)];
        case 30:
            return variance;
        case 31:
            return std::sqrt(variance);
        case 50:
            return std::sqrt(variance / n);
        case 95: {
            static const double z = ds_critical_value_z_score(0.05);
            // Half the interval is z standard errors: a variance of 4 over 16 records has the
            // standard error 0.5, so the bounds lie z * 0.5 from the mean. Category 0 is the lower
            // bound and any other the upper.
            const double half = z * std::sqrt(variance / n);
            return category == 0 ? mean - half : mean + half;
        }
        }
        return nan_value;
    }

    void didChangeTagForAggregation(DSColumnAggregation &a) const override
    {
        // Only the variance sets a number style; the other moments leave the function's formatter
        // alone.
        if (tag_ == 30)
            set_number_style(a, 1);
    }
    bool shouldUseColumnFormatter() const override { return tag_ == 1; }
    bool hasMultipleHeadingsForAggregation(const DSColumnAggregation &) const override { return tag_ == 95; }

private:
    int64_t tag_;
    const char *symbol_;
    std::vector<int64_t> counts_;
    std::vector<double> sums_, means_, m2_;
};

// --- Counts

class CountAggregator : public DSColumnAggregator {
public:
    CountAggregator(int64_t tag, const char *symbol) : tag_(tag), symbol_(symbol) {}
    std::string functionSymbolForAggregation(const DSColumnAggregation &) const override { return symbol_; }
    void didChangeTagForAggregation(DSColumnAggregation &a) const override { set_number_style(a, 1); }
    bool willComputeValuesForAggregation(const DSColumnAggregation &a) const override
    {
        if (a.tag() != tag_)
            return false;
        // Counting records needs no column. The distinct count needs value indexes, which rules
        // time columns out, and the other counts need just some column.
        if (tag_ == 20)
            return true;
        if (tag_ == 22)
            return has_value_indexes(a);
        return a.column() != nullptr;
    }

    void computeValuesForAggregation(DSColumnAggregation &a, const DSAggregationRecords &r) override
    {
        const int64_t rows = r.row_count;
        row_count_ = rows;
        counts_.assign(size_t(std::max<int64_t>(rows, 0)), 0);
        // Only countDistinct clears this again, when the column has no value indexes; the rows
        // then read as NaN instead of as a count of 0.
        defined_ = true;
        if (rows <= 0)
            return;
        if (tag_ == 20) {
            countRecords(r);
            return;
        }
        if (tag_ == 22) {
            countDistinct(a, r);
            return;
        }
        const ColumnData data(a.column());
        const int64_t n = record_limit(r, data.n);
        if (data.kind == ColumnData::Kind::None)
            return;
        for (int64_t i = 0; i < n; ++i) {
            if (!r.kept(i) || data.isMissing(i) || !valid_row(r, i))
                continue;
            // Tag 21 counts present values of whatever kind. Tags 23, 24 and 25 ask for zero,
            // positive and negative: a NaN is none of these, a true bit is positive, a false one
            // is zero, and texts and times are not counted.
            bool counts = tag_ == 21;
            if (tag_ != 21) {
                if (data.kind == ColumnData::Kind::Numeric) {
                    const double x = data.values[i];
                    counts = tag_ == 23 ? x == 0 : tag_ == 24 ? x > 0 : x < 0;
                } else if (data.kind == ColumnData::Kind::Indicator) {
                    counts = tag_ == 23 ? !data.bit(i) : tag_ == 24 ? data.bit(i) : false;
                }
            }
            if (counts)
                counts_[size_t(r.rows[i])] += r.weight(i);
        }
    }

    double doubleValueAtIndex(int64_t row, int64_t) const override
    {
        if (!defined_ || !has_row(row, row_count_, counts_))
            return nan_value;
        return double(counts_[size_t(row)]);
    }

private:
    void countRecords(const DSAggregationRecords &r)
    {
        const int64_t rows = r.row_count;
        // Each chunk counts into an array of its own and the arrays are added afterwards. These
        // are integer sums, so the number of chunks cannot change the result. Missing values play
        // no part, since no column is read.
        const unsigned chunks = chunks_for(r.count, rows);
        std::vector<std::vector<int64_t>> partials(chunks);
        ds_parallel_for(chunks, uint64_t(r.count), [&](unsigned c, int64_t start, int64_t end) {
            std::vector<int64_t> &p = partials[c];
            p.assign(size_t(rows), 0);
            for (int64_t i = start; i < end; ++i)
                if (r.kept(i) && valid_row(r, i))
                    p[size_t(r.rows[i])] += r.weight(i);
        });
        for (const auto &p : partials)
            for (int64_t row = 0; row < rows; ++row)
                counts_[size_t(row)] += p[size_t(row)];
    }

    void countDistinct(DSColumnAggregation &a, const DSAggregationRecords &r)
    {
        DSColumn *column = a.column();
        const ColumnData data(column);
        const IndexedValues values(column, r);
        const int32_t *indexed = values.indexed;
        const int64_t k = values.k, n = values.n;
        if (k <= 0) {
            defined_ = false;
            return;
        }
        const int64_t rows = r.row_count;
        auto contributes = [&](int64_t i) {
            // The weight only decides whether a record takes part: one of weight 5 adds a single
            // distinct value, one of weight 0 adds none.
            return r.kept(i) && !data.isMissing(i) && valid_row(r, i) && r.weight(i) >= 1 && indexed[i] >= 0 &&
                   indexed[i] < k;
        };
        // Up to 2^28 row and value pairs are marked in a bitmap of at most 32 MiB. Beyond that the
        // pairs that occur are listed and sorted, so memory follows the number of records.
        if (rows * k <= (int64_t(1) << 28)) {
            std::vector<uint64_t> bits(size_t((rows * k + 63) / 64), 0);
            for (int64_t i = 0; i < n; ++i) {
                if (!contributes(i))
                    continue;
                // Each row owns k consecutive bits. With k = 10, row 7 and index 3 the bit is 73,
                // that is bit 9 of word 1. The row's count grows only when the bit was not set
                // before, so duplicates add nothing.
                const int64_t b = int64_t(r.rows[i]) * k + indexed[i];
                uint64_t &word = bits[size_t(b >> 6)];
                const uint64_t m = uint64_t(1) << (b & 63);
                if (!(word & m)) {
                    word |= m;
                    ++counts_[size_t(r.rows[i])];
                }
            }
            return;
        }
        std::vector<uint64_t> pairs;
        for (int64_t i = 0; i < n; ++i)
            if (contributes(i))
                pairs.push_back((uint64_t(uint32_t(r.rows[i])) << 32) | uint32_t(indexed[i]));
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (uint64_t p : pairs)
            ++counts_[size_t(p >> 32)];
    }

    int64_t tag_;
    const char *symbol_;
    bool defined_ = false;
    std::vector<int64_t> counts_;
};

// --- Counts per category (40) and proportions per category (41)

class CategoryCountAggregator : public DSColumnAggregator {
public:
    explicit CategoryCountAggregator(bool proportion) : proportion_(proportion) {}
    std::string functionSymbolForAggregation(const DSColumnAggregation &) const override
    {
        return proportion_ ? "mean" : "count";
    }
    void didChangeTagForAggregation(DSColumnAggregation &a) const override { set_number_style(a, proportion_ ? 3 : 1); }
    bool hasMultipleHeadingsForAggregation(const DSColumnAggregation &) const override { return true; }
    bool willComputeValuesForAggregation(const DSColumnAggregation &a) const override
    {
        return a.tag() == (proportion_ ? 41 : 40) && has_value_indexes(a);
    }

    void computeValuesForAggregation(DSColumnAggregation &a, const DSAggregationRecords &r) override
    {
        row_count_ = r.row_count;
        DSColumn *column = a.column();
        const ColumnData data(column);
        const IndexedValues values(column, r);
        const int32_t *indexed = values.indexed;
        const int64_t n = values.n;
        k_ = values.k;
        // One block of k_ counts per row. Without value indexes k_ is 0, the table is empty and
        // the loop below does not run.
        counts_.assign(size_t(std::max<int64_t>(r.row_count, 0) * k_), 0);
        totals_.assign(size_t(std::max<int64_t>(r.row_count, 0)), 0);
        for (int64_t i = 0; i < n && k_ > 0; ++i) {
            if (!r.kept(i) || data.isMissing(i) || !valid_row(r, i) || indexed[i] < 0 || indexed[i] >= k_)
                continue;
            const int64_t w = r.weight(i);
            counts_[size_t(int64_t(r.rows[i]) * k_ + indexed[i])] += w;
            totals_[size_t(r.rows[i])] += w;
        }
    }

    double doubleValueAtIndex(int64_t row, int64_t category) const override
    {
        if (!has_row(row, row_count_, totals_) || category < 0 || category >= k_)
            return nan_value;
        // The table lies row by row: with k_ = 4, category 1 of row 2 is entry 2*4 + 1 = 9. The
        // row was checked against totals_, which has one entry per row, and the category against
        // k_.
        const double count = double(counts_[size_t(row * k_ + category)]);
        if (!proportion_)
            return count;
        const double total = double(totals_[size_t(row)]);
        // Weights of 3 and 1 in a row's two categories give 0.75 and 0.25. A row whose total is 0
        // has no proportions, though its counts still read as 0.
        return total > 0 ? count / total : nan_value;
    }

private:
    bool proportion_;
    int64_t k_ = 0;
    std::vector<int64_t> counts_, totals_;
};

// --- Minimum and maximum

class ExtremumAggregator : public DSColumnAggregator {
public:
    explicit ExtremumAggregator(bool categories) : categories_(categories) {}
    std::string functionSymbolForAggregation(const DSColumnAggregation &a) const override
    {
        return a.tag() == 10 ? "min" : "max";
    }
    bool shouldUseColumnFormatter() const override { return !categories_; }
    bool hasStringValueForAggregation(const DSColumnAggregation &) const override { return categories_; }
    bool willComputeValuesForAggregation(const DSColumnAggregation &a) const override
    {
        // Two objects share the tags 10 and 11, one for numbers and times and one for categories.
        // The comparison lets exactly one of them accept a given column.
        return (a.tag() == 10 || a.tag() == 11) && a.column() && is_categories(a) == categories_;
    }

    void computeValuesForAggregation(DSColumnAggregation &a, const DSAggregationRecords &r) override
    {
        row_count_ = r.row_count;
        const bool minimum = a.tag() == 10;
        // The start value marks a row as empty, and the loop below tests for it: -1 for
        // categories, whose indexes start at 0, and NaN for numbers.
        values_.assign(size_t(std::max<int64_t>(r.row_count, 0)), categories_ ? -1.0 : nan_value);
        DSColumn *column = a.column();
        const ColumnData data(column);
        const int32_t *indexed = nullptr;
        int64_t n = 0;
        if (categories_) {
            const IndexedValues values(column, r);
            indexed = values.indexed;
            n = values.n;
        } else {
            // Text that is not treated as categories has no numbers, so n is 0 and all rows stay
            // NaN.
            n = record_limit(r, data.hasNumbers() ? data.n : 0);
        }
        for (int64_t i = 0; i < n; ++i) {
            if (!r.kept(i) || data.isMissing(i) || !valid_row(r, i))
                continue;
            // Categories are compared by value index and not by label, so the minimum is the
            // category that comes first in the column's own order.
            const double x = categories_ ? double(indexed[i]) : data.number(i);
            double &v = values_[size_t(r.rows[i])];
            const bool empty = categories_ ? v < 0 : std::isnan(v);
            if (empty || (minimum ? x < v : x > v))
                v = x;
        }
    }

    double doubleValueAtIndex(int64_t row, int64_t) const override
    {
        // Categories have no numeric extreme; their result is the label given by
        // stringValueAtIndex.
        if (categories_ || !has_row(row, row_count_, values_))
            return nan_value;
        return values_[size_t(row)];
    }
    std::optional<std::string> stringValueAtIndex(int64_t row, const DSColumnAggregation &a) const override
    {
        if (!has_row(row, row_count_, values_))
            return std::nullopt;
        return category_label(a, int64_t(values_[size_t(row)]));
    }

private:
    bool categories_;
    std::vector<double> values_;
};

// --- Records grouped by row, for modes and percentiles

struct Grouped {
    std::vector<int64_t> start;   // row_count + 1 offsets
    // Values of the contributing records by row, and their weights when
    // weighted; every entry is written by the grouping.
    ds_uncleared_vector<double> values;
    ds_uncleared_vector<int32_t> weights;
    // Per row the total weight and the number of records. The two are equal without weights.
    std::vector<int64_t> weighted, unweighted;
    bool any = false;
};

// Turns each chunk's count of records per row into where the chunk writes
// them (the rows in order, each row's chunks in order), start[row] into
// where the row begins (start holds rows + 1), and gives each count to
// each(row, chunk, count) on the way; returns the total.
template <class Each>
int64_t counts_to_positions(std::vector<std::vector<int64_t>> &counts, int64_t rows, std::vector<int64_t> &start,
                            Each each)
{
    // With two chunks holding 2 and 1 records of row 0 and 0 and 3 of row 1, the chunks write row
    // 0 from 0 and 2 and row 1 from 3 and 3; start becomes 0, 3, 6 and the total is 6. The chunks'
    // ranges do not overlap, so they can write at the same time without locks.
    int64_t total = 0;
    for (int64_t row = 0; row < rows; ++row) {
        start[size_t(row)] = total;
        for (unsigned c = 0; c < counts.size(); ++c) {
            const int64_t k = counts[c][size_t(row)];
            counts[c][size_t(row)] = total; // becomes the chunk's write position
            total += k;
            each(row, c, k);
        }
    }
    start[size_t(rows)] = total;
    return total;
}

// Groups the contributing records' values by row with a counting sort
// whose passes run in parallel chunks; g's buffers are reused.
template <class Value, class Contributes>
void group_by_row(Grouped &g, const DSAggregationRecords &r, int64_t n, Contributes contributes, Value value)
{
    const int64_t rows = std::max<int64_t>(r.row_count, 0);
    g.start.assign(size_t(rows + 1), 0);
    g.weighted.assign(size_t(rows), 0);
    g.unweighted.assign(size_t(rows), 0);
    // Two entries per row and chunk: the count and, with weights, the weight.
    const unsigned chunks = chunks_for(n, rows * 2);
    // Without weights a row's weighted count is its count.
    const bool weighted = r.weights != nullptr;
    std::vector<std::vector<int64_t>> counts(chunks), weights(weighted ? chunks : 0);
    ds_parallel_for(chunks, uint64_t(n), [&](unsigned c, int64_t s, int64_t e) {
        std::vector<int64_t> &count = counts[c];
        count.assign(size_t(rows), 0);
        if (!weighted) {
            for (int64_t i = s; i < e; ++i)
                if (contributes(i))
                    ++count[size_t(r.rows[i])];
            return;
        }
        std::vector<int64_t> &weight = weights[c];
        weight.assign(size_t(rows), 0);
        for (int64_t i = s; i < e; ++i)
            if (contributes(i)) {
                ++count[size_t(r.rows[i])];
                weight[size_t(r.rows[i])] += r.weight(i);
            }
    });
    // The weights have to be added here by row and chunk, while counts turns into positions; k is
    // passed along because the count itself has been overwritten by then.
    const int64_t total = counts_to_positions(counts, rows, g.start, [&](int64_t row, unsigned c, int64_t k) {
        g.unweighted[size_t(row)] += k;
        g.weighted[size_t(row)] += weighted ? weights[c][size_t(row)] : k;
    });
    g.any = total > 0;
    g.values.resize(size_t(total));
    g.weights.resize(r.weights ? size_t(total) : 0);
    // This pass has to split the records as the first did and contributes has to answer the same,
    // because the write positions of chunk c were laid out for exactly the records that chunk
    // counted.
    ds_parallel_for(chunks, uint64_t(n), [&](unsigned c, int64_t s, int64_t e) {
        std::vector<int64_t> &at = counts[c];
        for (int64_t i = s; i < e; ++i)
            if (contributes(i)) {
                // Taking the position and moving it on keeps a row's records in their order within
                // the chunk.
                const int64_t p = at[size_t(r.rows[i])]++;
                g.values[size_t(p)] = value(i);
                if (r.weights)
                    g.weights[size_t(p)] = int32_t(r.weight(i));
            }
    });
}

// Runs body(row) for every row in parallel chunks small enough to balance.
template <class Body>
void for_rows(int64_t rows, Body body)
{
    // At least one chunk even for no rows, and at most 256. The body may write only to entries of
    // its own row.
    const unsigned chunks = unsigned(std::clamp<int64_t>(rows, 1, 256));
    ds_parallel_for(chunks, uint64_t(rows), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t row = s; row < e; ++row)
            body(row);
    });
}

// The value at weighted position k of a row's values.
double select_position(Grouped &g, int64_t row, int64_t k)
{
    const int64_t s = g.start[size_t(row)];
    const int64_t count = g.start[size_t(row) + 1] - s;
    // Without weights the weighted position is simply the record's position, so a plain selection
    // does. The minimum keeps k on the row's last value.
    if (g.weights.empty())
        return ds_select_kth(std::min(k, count - 1), g.values.data() + s, count);
    return ds_select_kth_weighted(k, g.values.data() + s, count, g.weights.data() + s, g.weighted[size_t(row)],
                                  nullptr, nullptr);
}

// The unweighted percentile p of every row (the median averaging its two
// middle values, as ds_quantile_cutoffs does) without gathering all values
// by row: values fall into kBuckets ascending buckets between the extremes
// of a sample (values beyond them into the end buckets), one pass counts
// each row's records per bucket, and a second gathers only the buckets that
// hold a row's targets, which are then selected among those. The buckets
// only narrow where to look, so the values are those a selection over all
// of the row's values gives. False, out all NaN as the caller filled it,
// where it does not apply (weights, few records, many rows, no spread in
// the sample, a zero found beside a -0).
// bucket_of is a buffer the calls reuse.
constexpr int64_t kBuckets = 64;
static_assert(kBuckets <= 64, "a row's wanted buckets are the bits of one word");

template <class Contributes>
bool percentiles_by_buckets(const DSAggregationRecords &r, int64_t n, const double *values, int64_t p,
                            Contributes contributes, ds_uncleared_vector<uint8_t> &bucket_of, std::vector<double> &out)
{
    const int64_t rows = std::max<int64_t>(r.row_count, 0);
    // In numbers: at least 65536 records and at most 4096 rows, which is 2^18 counters at 64
    // buckets per row.
    if (r.weights || n < (int64_t(1) << 16) || rows == 0 || rows * kBuckets > (int64_t(1) << 18))
        return false;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    constexpr int64_t kSample = 4096;
    for (int64_t j = 0; j < kSample; ++j) {
        // Takes 4096 evenly spaced records, from the first (j = 0) to the last (j = 4095).
        // Filtered or missing records may be among them; that only shifts the bucket limits, not
        // the result.
        const double v = values[j * (n - 1) / (kSample - 1)];
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    const double scale = double(kBuckets) / (hi - lo);
    // Catches a sample without finite values (lo stays above hi), one with a single value, a
    // spread so small that the scale overflows and one so large that the scale becomes 0.
    if (!(hi > lo) || !std::isfinite(scale) || !(scale > 0))
        return false;
    // Monotone in v, so a bucket's values all follow the earlier buckets'.
    auto bucket = [lo, scale](double v) -> int64_t {
        // With lo = 0 and hi = 128 the scale is 0.5: 50 falls into bucket 25, 500 into the last
        // one, 63, and -3 into bucket 0. Comparing before converting keeps infinities and far
        // values out of the integer conversion.
        const double x = (v - lo) * scale;
        return x >= double(kBuckets - 1) ? kBuckets - 1 : x > 0 ? int64_t(x) : 0;
    };
    const unsigned chunks = chunks_for(n, rows * kBuckets);
    std::vector<std::vector<int32_t>> counts(chunks);
    // Each record's bucket, kNone where it does not contribute, for the
    // second pass.
    constexpr uint8_t kNone = 0xff;
    bucket_of.resize(size_t(n));
    ds_parallel_for(chunks, uint64_t(n), [&](unsigned c, int64_t s, int64_t e) {
        counts[c].assign(size_t(rows * kBuckets), 0);
        // Held here: the byte stores could otherwise change them.
        int32_t *count = counts[c].data();
        uint8_t *bytes = bucket_of.data();
        const int32_t *row_at = r.rows;
        for (int64_t i = s; i < e; ++i) {
            if (!contributes(i)) {
                bytes[i] = kNone;
                continue;
            }
            const int64_t b = bucket(values[i]);
            bytes[i] = uint8_t(b);
            ++count[row_at[i] * kBuckets + b];
        }
    });
    // Per row: its targets, the buckets [first, last] that hold them and the
    // records before the first; each chunk's records in those buckets.
    struct Row {
        int64_t total = 0, before = 0, targets[2] = {0, 0};
        // first = 0 with last = -1 is an empty range, so the loops from first to last skip a row
        // without records.
        int32_t first = 0, last = -1;
        int target_count = 0;
    };
    std::vector<Row> row_of(static_cast<size_t>(rows));
    std::vector<std::vector<int64_t>> at(chunks, std::vector<int64_t>(size_t(rows), 0));
    for_rows(rows, [&](int64_t row) {
        Row &w = row_of[size_t(row)];
        int64_t in_bucket[kBuckets] = {};
        for (unsigned c = 0; c < chunks; ++c)
            for (int64_t b = 0; b < kBuckets; ++b)
                in_bucket[b] += counts[c][size_t(row * kBuckets + b)];
        for (int64_t b = 0; b < kBuckets; ++b)
            w.total += in_bucket[b];
        if (w.total <= 0)
            return;
        // Positions count from 0 in sorted order, lower target first: 10 records have the middle
        // positions 4 and 5, and 7 records only position 3. For other percentiles there is one
        // target, such as position 2 for 25 percent of 10.
        if (p == 50) {
            const int64_t t = w.total / 2;
            if (w.total % 2 == 0 && t > 0)
                w.targets[w.target_count++] = t - 1;
            w.targets[w.target_count++] = t;
        } else {
            w.targets[w.target_count++] = std::min(ds_percentile_position(w.total, p), w.total - 1);
        }
        int64_t cumulative = 0;
        bool found_first = false;
        // For bucket counts 3, 4, 5 the median's targets are 5 and 6. Bucket 1 covers the
        // positions 3 to 6, so first and last are both 1, before is 3, and only 4 of the 12 values
        // have to be gathered.
        for (int32_t b = 0; b < kBuckets; ++b) {
            if (!found_first && w.targets[0] < cumulative + in_bucket[b]) {
                w.first = b;
                w.before = cumulative;
                found_first = true;
            }
            cumulative += in_bucket[b];
            if (w.targets[w.target_count - 1] < cumulative) {
                w.last = b;
                break;
            }
        }
        for (unsigned c = 0; c < chunks; ++c)
            for (int32_t b = w.first; b <= w.last; ++b)
                at[c][size_t(row)] += counts[c][size_t(row * kBuckets + b)];
    });
    // Where each row's gathered values start, and where each chunk writes.
    std::vector<int64_t> start(size_t(rows) + 1, 0);
    const int64_t gathered = counts_to_positions(at, rows, start, [](int64_t, unsigned, int64_t) {});
    counts.clear();
    std::vector<double> held(static_cast<size_t>(gathered));
    std::vector<uint64_t> wanted(size_t(rows), 0); // the buckets [first, last] of each row
    for (int64_t row = 0; row < rows; ++row)
        for (int32_t b = row_of[size_t(row)].first; b <= row_of[size_t(row)].last; ++b)
            wanted[size_t(row)] |= uint64_t(1) << b;
    // Uses the buckets noted in the first pass instead of testing contributes again. Chunk c has
    // to cover the same records as there, since at[c] was laid out from its counts.
    ds_parallel_for(chunks, uint64_t(n), [&](unsigned c, int64_t s, int64_t e) {
        int64_t *next = at[c].data();
        const uint8_t *bytes = bucket_of.data();
        const uint64_t *want = wanted.data();
        const int32_t *row_at = r.rows;
        double *into = held.data();
        for (int64_t i = s; i < e; ++i) {
            const uint8_t b = bytes[i];
            if (b == kNone)
                continue;
            const int32_t row = row_at[i];
            if ((want[row] >> b) & 1)
                into[next[row]++] = values[i];
        }
    });
    out.assign(size_t(rows), nan_value);
    // Which of 0 and -0 a selection finds depends on the order it met them
    // in: a zero among whose row's values a -0 lies is left to the grouping,
    // whose answer it has always been. All of a row's zeros lie in one
    // bucket, gathered where a zero is found.
    std::atomic<bool> signed_zero{false};
    for_rows(rows, [&](int64_t row) {
        const Row &w = row_of[size_t(row)];
        if (w.total <= 0)
            return;
        double *v = held.data() + start[size_t(row)];
        const int64_t count = start[size_t(row) + 1] - start[size_t(row)];
        // The gathered values start after the w.before smaller ones, so the target is reduced by
        // that number: position 6 after 3 earlier records is position 3 here.
        const double high = ds_select_kth(w.targets[w.target_count - 1] - w.before, v, count);
        double &result = out[size_t(row)];
        if (w.target_count == 1) {
            result = high;
        } else {
            const double low = ds_select_kth(w.targets[0] - w.before, v, count);
            // Halving before adding keeps the mean of two very large values from overflowing to
            // infinity; equal values are returned unchanged.
            result = low == high ? low : 0.5 * low + 0.5 * high;
        }
        if (result == 0 && std::any_of(v, v + count, [](double x) { return x == 0 && std::signbit(x); }))
            signed_zero.store(true, std::memory_order_relaxed);
    });
    if (signed_zero.load()) {
        // Rows already filled are reset, so the caller can go on to the grouping with the NaN
        // start values it had.
        out.assign(size_t(rows), nan_value);
        return false;
    }
    return true;
}

std::string percentile_symbol(int64_t tag)
{
    if (tag == 125)
        return "q1";
    if (tag == 150)
        return "median";
    if (tag == 175)
        return "q3";
    char text[24];
    // The percent is the tag less 100, padded to two digits: tag 105 gives "p05" and tag 190
    // "p90".
    std::snprintf(text, sizeof text, "p%02lld", static_cast<long long>(tag - 100));
    return text;
}

bool is_percentile_tag(int64_t tag) { return tag >= 101 && tag <= 199; }

// --- Mode (15) and percentiles (101 to 199) of numbers and times

class OrderAggregator : public DSColumnAggregator {
public:
    explicit OrderAggregator(bool mode) : mode_(mode) {}
    std::string functionSymbolForAggregation(const DSColumnAggregation &a) const override
    {
        return mode_ ? "mode" : percentile_symbol(a.tag());
    }
    bool shouldUseColumnFormatter() const override { return true; }
    bool willComputeValuesForAggregation(const DSColumnAggregation &a) const override
    {
        const bool tag = mode_ ? a.tag() == 15 : is_percentile_tag(a.tag());
        // Columns treated as categories are left to CategoryOrderAggregator, which accepts the
        // same tags.
        return tag && a.column() && !is_categories(a);
    }

    void computeValuesForAggregation(DSColumnAggregation &a, const DSAggregationRecords &r) override
    {
        row_count_ = r.row_count;
        const int64_t rows = std::max<int64_t>(r.row_count, 0);
        values_.assign(size_t(rows), nan_value);
        const ColumnData data(a.column());
        if (!data.hasNumbers())
            return;
        const int64_t n = record_limit(r, data.n);
        auto contributes = [&](int64_t i) { return r.kept(i) && !data.isMissing(i) && valid_row(r, i); };
        // The percent from 1 to 99. In mode the tag is 15 and p is negative, but it is not read
        // there.
        const int64_t p = a.tag() - 100;
        if (data.kind == ColumnData::Kind::Indicator) {
            // Weighted counts of true records against the row's total.
            std::vector<int64_t> total(size_t(rows), 0), trues(size_t(rows), 0);
            for (int64_t i = 0; i < n; ++i)
                if (contributes(i)) {
                    total[size_t(r.rows[i])] += r.weight(i);
                    if (data.bit(i))
                        trues[size_t(r.rows[i])] += r.weight(i);
                }
            for (int64_t row = 0; row < rows; ++row) {
                const int64_t W = total[size_t(row)], T = trues[size_t(row)];
                if (W == 0)
                    continue;
                if (mode_) {
                    // True has to outweigh false; with 3 of 6 the mode is 0.
                    values_[size_t(row)] = 2 * T > W ? 1 : 0;
                } else {
                    // False values sort before true ones, so the percentile is true once the true
                    // share exceeds 100 - p percent. Whole numbers make the tie exact: with 2 true
                    // of 4 the median compares 200 with 200 and gives 0.5, while 75 percent
                    // compares 200 with 100 and gives 1.
                    const int64_t left = 100 * T, right = W * (100 - p);
                    values_[size_t(row)] = left > right ? 1 : left == right ? 0.5 : 0;
                }
            }
            return;
        }
        // Tries the cheaper way first, which writes straight into values_. When it returns false,
        // values_ is all NaN again and the full grouping takes over.
        if (!mode_ && percentiles_by_buckets(r, n, data.values, p, contributes, buckets_, values_))
            return;
        Grouped &g = grouped_;
        group_by_row(g, r, n, contributes, [&](int64_t i) { return data.values[i]; });
        if (!g.any)
            return;
        for_rows(rows, [&](int64_t row) {
            const int64_t W = g.weighted[size_t(row)];
            const int64_t s = g.start[size_t(row)];
            const int64_t count = g.start[size_t(row) + 1] - s;
            if (W <= 0 || count <= 0)
                return;
            double *v = g.values.data() + s;
            int32_t *w = g.weights.empty() ? nullptr : g.weights.data() + s;
            if (mode_) {
                // Sorting brings equal values together and moves the weights with them, so each
                // distinct value is one run.
                ds_sort_serial(v, w, count);
                double best = nan_value;
                int64_t best_weight = 0;
                for (int64_t i = 0; i < count;) {
                    int64_t j = i, run = 0;
                    // Both branches move j on by one; the run grows by the record's weight, or by
                    // 1 when there are no weights.
                    while (j < count && v[j] == v[i])
                        run += w ? w[j++] : (++j, 1);
                    // Only a strictly heavier run replaces the best, so on a tie the value that
                    // sorts first wins: 2, 2, 5, 5, 7 gives 2.
                    if (run > best_weight) {
                        best_weight = run;
                        best = v[i];
                    }
                    i = j;
                }
                values_[size_t(row)] = best;
            } else if (p == 50) {
                double cut[3];
                ds_quantile_cutoffs(v, w, count, cut, 2, true);
                // Two groups have three cutoffs, and the middle one is the median.
                values_[size_t(row)] = cut[1];
            } else {
                values_[size_t(row)] = select_position(g, row, ds_percentile_position(W, p));
            }
        });
    }

    double doubleValueAtIndex(int64_t row, int64_t) const override
    {
        if (!has_row(row, row_count_, values_))
            return nan_value;
        return values_[size_t(row)];
    }

private:
    bool mode_;
    std::vector<double> values_;
    // Both buffers stay with the object so that the next computation can use their memory again.
    Grouped grouped_;
    ds_uncleared_vector<uint8_t> buckets_;
};

// --- Mode and percentiles of categories: value indexes

class CategoryOrderAggregator : public DSColumnAggregator {
public:
    explicit CategoryOrderAggregator(bool mode) : mode_(mode) {}
    std::string functionSymbolForAggregation(const DSColumnAggregation &a) const override
    {
        return mode_ ? "mode" : percentile_symbol(a.tag());
    }
    bool shouldUseColumnFormatter() const override { return !mode_; }
    bool hasStringValueForAggregation(const DSColumnAggregation &) const override { return true; }
    bool willComputeValuesForAggregation(const DSColumnAggregation &a) const override
    {
        const bool tag = mode_ ? a.tag() == 15 : is_percentile_tag(a.tag());
        // The counterpart of OrderAggregator: the same tags, but only for columns treated as
        // categories. Results are value indexes, which stringValueAtIndex turns into labels.
        return tag && a.column() && is_categories(a) && has_value_indexes(a);
    }

    void computeValuesForAggregation(DSColumnAggregation &a, const DSAggregationRecords &r) override
    {
        row_count_ = r.row_count;
        const int64_t rows = std::max<int64_t>(r.row_count, 0);
        // -1 marks a row without a result and finds no label in category_label.
        indexes_.assign(size_t(rows), -1);
        DSColumn *column = a.column();
        const ColumnData data(column);
        const IndexedValues values(column, r);
        const int32_t *indexed = values.indexed;
        const int64_t k = values.k, n = values.n;
        if (k <= 0)
            return;
        auto contributes = [&](int64_t i) {
            return r.kept(i) && !data.isMissing(i) && valid_row(r, i) && indexed[i] >= 0 && indexed[i] < k;
        };
        if (mode_) {
            // A table of rows times k weighted counts, k per row, so its size grows with both.
            std::vector<int64_t> counts(size_t(rows * k), 0);
            for (int64_t i = 0; i < n; ++i)
                if (contributes(i))
                    counts[size_t(int64_t(r.rows[i]) * k + indexed[i])] += r.weight(i);
            for (int64_t row = 0; row < rows; ++row) {
                int64_t best = 0;
                // Starting from 0 with a strict comparison, a tie goes to the lower value index,
                // and a row whose weights are all 0 keeps -1.
                for (int64_t v = 0; v < k; ++v)
                    if (counts[size_t(row * k + v)] > best) {
                        best = counts[size_t(row * k + v)];
                        indexes_[size_t(row)] = int32_t(v);
                    }
            }
            return;
        }
        Grouped &g = grouped_;
        // Indexes are grouped as doubles to share the numeric code. A double holds a 32-bit
        // integer exactly, so the conversion back below loses nothing.
        group_by_row(g, r, n, contributes, [&](int64_t i) { return double(indexed[i]); });
        if (!g.any)
            return;
        const int64_t p = a.tag() - 100;
        for_rows(rows, [&](int64_t row) {
            const int64_t W = g.weighted[size_t(row)];
            if (W <= 0 || g.start[size_t(row) + 1] == g.start[size_t(row)])
                return;
            // Selects one existing index and never averages: at 50 percent with four records it
            // takes position 2, the upper of the two middle ones, because a point between two
            // categories has no label.
            indexes_[size_t(row)] = int32_t(select_position(g, row, ds_percentile_position(W, p)));
        });
    }

    double doubleValueAtIndex(int64_t row, int64_t) const override
    {
        // The mode is given only as text, while a percentile can also be read as its value index.
        if (mode_ || !has_row(row, row_count_, indexes_))
            return nan_value;
        return double(indexes_[size_t(row)]);
    }
    std::optional<std::string> stringValueAtIndex(int64_t row, const DSColumnAggregation &a) const override
    {
        if (!has_row(row, row_count_, indexes_))
            return std::nullopt;
        return category_label(a, indexes_[size_t(row)]);
    }

private:
    bool mode_;
    std::vector<int32_t> indexes_;
    Grouped grouped_;
};

} // namespace

// The defaults for aggregators that do not override them: an empty symbol, no reaction to a new
// tag, no text and NaN.
std::string DSColumnAggregator::functionSymbolForAggregation(const DSColumnAggregation &) const { return {}; }
void DSColumnAggregator::didChangeTagForAggregation(DSColumnAggregation &) const {}
std::optional<std::string> DSColumnAggregator::stringValueAtIndex(int64_t, const DSColumnAggregation &) const
{
    return std::nullopt;
}
double DSColumnAggregator::doubleValueAtIndex(int64_t, int64_t) const { return nan_value; }

int64_t ds_percentile_position(int64_t total_weight, int64_t percent)
{
    const double fraction = double(percent) / 100.0;
    // A position counted from 0 and cut down to a whole number: 25 percent of a weight of 10 is
    // 2.5 and gives 2, the third value. For percents below 100 it stays below a positive total
    // weight.
    return int64_t(double(total_weight) * fraction);
}

std::vector<std::unique_ptr<DSColumnAggregator>> ds_make_column_aggregators()
{
    // Each call makes new objects, because they hold the results of one function. At most one of
    // them accepts a given tag and column, so their order does not affect the choice; a new entry
    // that overlaps another would lose to whichever comes first.
    std::vector<std::unique_ptr<DSColumnAggregator>> out;
    out.push_back(std::make_unique<ExtremumAggregator>(false));
    out.push_back(std::make_unique<ExtremumAggregator>(true));
    out.push_back(std::make_unique<OrderAggregator>(true));
    out.push_back(std::make_unique<CategoryOrderAggregator>(true));
    out.push_back(std::make_unique<CategoryCountAggregator>(false));
    out.push_back(std::make_unique<CategoryCountAggregator>(true));
    out.push_back(std::make_unique<CountAggregator>(20, "count"));
    out.push_back(std::make_unique<CountAggregator>(21, "count"));
    out.push_back(std::make_unique<CountAggregator>(22, "distinct"));
    out.push_back(std::make_unique<CountAggregator>(23, "count0"));
    out.push_back(std::make_unique<CountAggregator>(24, "count+"));
    out.push_back(std::make_unique<CountAggregator>(25, "count-"));
    out.push_back(std::make_unique<MomentAggregator>(1, "sum"));
    out.push_back(std::make_unique<MomentAggregator>(0, "mean"));
    out.push_back(std::make_unique<MomentAggregator>(30, "var"));
    out.push_back(std::make_unique<MomentAggregator>(31, "stdev"));
    out.push_back(std::make_unique<MomentAggregator>(50, "sem"));
    out.push_back(std::make_unique<MomentAggregator>(95, "ci"));
    out.push_back(std::make_unique<OrderAggregator>(false));
    out.push_back(std::make_unique<CategoryOrderAggregator>(false));
    return out;
}
