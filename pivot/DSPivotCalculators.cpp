/*
 * Turns pivot input columns into group numbers, one calculator class per kind of column. Each
 * calculator settles its groups from the column's statistics, cutoffs or time limits, appends a
 * label and a value per group in step, and then gives add_digit a function from record number to
 * group. The position of a label among those appended is its group number, so the order of the
 * push_backs and the group function must agree. The calculators hold no state: what passes from
 * one column to the next is the DSPivotLabelIndex, so the order in which columns are processed
 * decides the significance of their digits.
 */
#include "DSPivotCalculators.h"

#include <cmath>
#include <limits>

#include "DSColumnStatistics.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSPartition.h"
#include "DSTextColumn.h"
#include "DSTextFormatter.h"
#include "DSTimeColumn.h"
#include "ds_bins.h"
#include "ds_pivot_bin_label.h"
#include "ds_parallel.h"
#include "ds_thread_pool.h"
#include "ds_time_units.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Reads a column's missing bits, one per record with the lowest bit of a byte first: record 10 is
// bit 2 of byte 1. The length is in bytes, and a record past the end of the mask counts as not
// missing, so a column without a mask has no missing records here.
struct MissingMask {
    const uint8_t *bytes = nullptr;
    int64_t length = 0;
    explicit MissingMask(DSColumn *column)
    {
        length = column->getMissingMask(&bytes);
        if (!bytes)
            length = 0;
    }
    bool operator()(int64_t i) const { return (i >> 3) < length && ((bytes[i >> 3] >> (i & 7)) & 1); }
    int64_t count(int64_t records) const
    {
        int64_t n = 0;
        for (int64_t i = 0; i < records; ++i)
            n += (*this)(i);
        return n;
    }
};

// L = g + n x L for the first `count` records, g from group(i) (below n).
template <class Group>
void add_digit(DSPivotLabelIndex &labelIndex, int64_t count, int64_t n, Group group)
{
    // Example: a first column puts a record in group 2, so L is 2. A second column with n = 4 and
    // group 1 gives 1 + 4 x 2 = 9, from which 9 % 4 = 1 and 9 / 4 = 2 recover both groups.
    int64_t *L = labelIndex.labels;
    // Copied before the flag is cleared below, since the chunks still need the old state. While it
    // is set the array is unwritten, so the pass must cover all entries and not just the first
    // count.
    const bool zero = labelIndex.zero;
    const int64_t records = zero ? labelIndex.count : std::min(count, labelIndex.count);
    count = std::min(count, labelIndex.count);
    labelIndex.zero = false;
    // Below 65536 records the work stays in a single chunk; above that it is split by the pool
    // size, up to 24 chunks.
    const unsigned chunks = records < (int64_t(1) << 16) ? 1u : unsigned(std::min<size_t>(ds_thread_pool_size(), 24));
    ds_parallel_for(chunks, uint64_t(records), [&](unsigned, int64_t s, int64_t e) {
        // A chunk can straddle count or lie wholly past it. With count 100000, a chunk from 90000
        // to 150000 writes groups up to 99999 and zeros from 100000; for a chunk starting after
        // count the first loop is empty and the max below starts the zeros at s.
        const int64_t digits = std::min(e, count);
        if (zero) {
            for (int64_t i = s; i < digits; ++i)
                L[i] = int64_t(uint64_t(group(i)));
            for (int64_t i = std::max(s, digits); i < e; ++i)
                L[i] = 0;
            return;
        }
        for (int64_t i = s; i < digits; ++i)
            // Unsigned: a label space past the exact range wraps harmlessly
            // (the pivot then has no rows) instead of overflowing.
            L[i] = int64_t(uint64_t(group(i)) + uint64_t(n) * uint64_t(L[i]));
    });
}

// Text stays text even in a numeric column. Other values of a numeric column become a double, NaN
// when they have no number, and the remaining kinds fall back to their string form.
DSPivotValue pivot_value(const DSValue &v, bool numeric)
{
    if (v.kind() == DSValue::Kind::String)
        return v.stringValue();
    if (v.isNumber() || numeric)
        return v.toDouble(nan_value);
    return v.stringValue();
}

// Gives each nonempty category a group of its own, in the order the summary lists them.
class CategoryCalculator : public DSPivotCalculator {
public:
    bool willCalculatePivotIndexForColumn(DSColumn *column) const override
    {
        return column && ((column->treat_as_categories() && column->canBeTreatedAsCategories()) ||
                          dynamic_cast<DSIndicatorColumn *>(column));
    }
    int64_t calculatePivotIndex(DSPivotLabelIndex &labelIndex, DSColumn *column, std::vector<std::string> &labels,
                                std::vector<DSPivotValue> &values) const override
    {
        const int64_t count = labelIndex.count;
        const auto summary = DSColumnStatistics::summaryWithSignificance(column, nan_value);
        const bool numeric = dynamic_cast<DSNumericColumn *>(column) != nullptr;
        // Maps a category index to its group number, with -1 for missing. Example: index 0 is "A",
        // 1 is empty, 2 is missing and 3 is "B". The table becomes 0, 0, -1, 1, the labels are A,
        // B, Missing, and n is 3.
        std::vector<int64_t> group(summary ? summary->categories.size() : 0, 0);
        int64_t n = 0;
        bool missing = false;
        if (summary)
            for (const auto &category : summary->nonempty_categories) {
                if (category->index < 0 || category->index >= int64_t(group.size()))
                    continue;
                // The missing category takes no number yet, because its label has to follow the
                // others wherever it stands in the list.
                if (category->is_missing) {
                    group[size_t(category->index)] = -1;
                    missing = true;
                    continue;
                }
                group[size_t(category->index)] = n++;
                labels.push_back(category->longValue().value_or(""));
                values.push_back(pivot_value(category->nonNullValue(), numeric));
            }
        if (missing) {
            labels.push_back("Missing");
            values.push_back(numeric ? DSPivotValue(nan_value) : DSPivotValue(std::string()));
            ++n;
        }
        const int32_t *indexed = nullptr;
        int64_t bins = 0;
        const int64_t k = std::min(count, column->getIndexedValues(&indexed, &bins));
        // With no labels there is no digit to add, and the label index keeps its state, including
        // the zero flag.
        if (n == 0 || !indexed)
            return n;
        add_digit(labelIndex, k, n, [&](int64_t i) {
            const int32_t v = indexed[i];
            // An index outside the table is handled like the missing marker and goes to the last
            // group.
            const int64_t g = v >= 0 && v < int64_t(group.size()) ? group[size_t(v)] : -1;
            return g < 0 ? n - 1 : g;
        });
        return n;
    }
};

// Groups numbers into intervals between the partition's cutoffs, with the highest interval first.
class NumericCalculator : public DSPivotCalculator {
public:
    bool willCalculatePivotIndexForColumn(DSColumn *column) const override
    {
        return dynamic_cast<DSNumericColumn *>(column) && !column->treat_as_categories();
    }
    int64_t calculatePivotIndex(DSPivotLabelIndex &labelIndex, DSColumn *column, std::vector<std::string> &labels,
                                std::vector<DSPivotValue> &values) const override
    {
        const int64_t count = labelIndex.count;
        // The cast is unchecked and relies on willCalculatePivotIndexForColumn having accepted the
        // column.
        auto *numeric = static_cast<DSNumericColumn *>(column);
        const double *v = nullptr;
        const int64_t records = std::min(count, numeric->getValues(&v));
        const MissingMask missing(column);
        const int64_t missing_count = missing.count(records);
        const auto [minimum, maximum] = ds_column_min_max(numeric);
        // A NaN minimum means the column has no value at all; there are then no intervals, and its
        // records all go to Missing.
        const bool any_value = !std::isnan(minimum);
        std::vector<double> cutoffs;
        double resolution = nan_value;
        auto *partition = dynamic_cast<DSNumericPartition *>(column->pivot_partition());
        // Equal minimum and maximum leave nothing to divide, so the partition is not asked and the
        // column gets a single interval.
        if (partition && any_value && minimum != maximum)
            cutoffs = partition->cutoffValuesFromValue(minimum, maximum, &resolution).value_or(std::vector<double>());
        const int64_t C = int64_t(cutoffs.size());
        const int64_t bins = any_value ? (minimum == maximum ? 1 : C + 1) : 0;
        const auto formatter = numeric->NSNumberFormatter();
        // Labels run from the highest interval down, which the group function below must mirror.
        // With cutoffs 10 and 20 there are three bins: bin 2 gets label 0 and bin 0 gets label 2.
        for (int64_t b = bins - 1; b >= 0; --b) {
            std::string label = ds_pivot_bin_label(int32_t(b), cutoffs, column->name(), formatter, minimum, maximum, resolution);
            labels.push_back(label);
            values.push_back(label);
        }
        int64_t n = bins;
        if (missing_count > 0 || (records > 0 && !any_value)) {
            labels.push_back("Missing");
            values.push_back(std::string("Missing"));
            ++n;
        }
        if (n == 0 || !v)
            return n;
        std::vector<int32_t> bin;
        // A single interval needs no assignment pass; bin then stays empty and the group function
        // must not read it.
        if (bins > 1) {
            bin.resize(size_t(records));
            ds_assign_cutoff_bins(v, bin.data(), records, nullptr, 0, cutoffs, resolution);
        }
        add_digit(labelIndex, records, n, [&](int64_t i) -> int64_t {
            if (missing(i) || std::isnan(v[i]) || bins == 0)
                return n - 1;
            const int64_t j = bins > 1 ? std::min<int64_t>(bin[size_t(i)], C) : 0;
            // Reverses the bin number to match the descending labels: of three bins, the lowest, j
            // = 0, becomes group 2.
            return bins - 1 - j;
        });
        return n;
    }
};

// Groups texts into ranges of their indexed values, cut by the partition's index cutoffs. Without
// a partition there are no cutoffs, and the non-missing records share one group with an empty
// label.
class TextCalculator : public DSPivotCalculator {
public:
    bool willCalculatePivotIndexForColumn(DSColumn *column) const override
    {
        return dynamic_cast<DSTextColumn *>(column) && !column->treat_as_categories();
    }
    int64_t calculatePivotIndex(DSPivotLabelIndex &labelIndex, DSColumn *column, std::vector<std::string> &labels,
                                std::vector<DSPivotValue> &values) const override
    {
        const int64_t count = labelIndex.count;
        auto *partition = dynamic_cast<DSTextPartition *>(column->pivot_partition());
        bool any_missing = false;
        std::vector<double> cutoffs;
        std::vector<DSRange> ranges;
        if (partition) {
            // With a partition, the partition itself reports whether anything is missing; the mask
            // is counted only when there is none.
            cutoffs = partition->indexCutoffValues(&any_missing).value_or(std::vector<double>());
            ranges = partition->displayableTextRangesForIndexCutoffValues(cutoffs);
        }
        const MissingMask missing(column);
        const int32_t *indexed = nullptr;
        int64_t bins = 0;
        const int64_t records = std::min(count, column->getIndexedValues(&indexed, &bins));
        if (!partition)
            any_missing = missing.count(records) > 0;
        const int64_t C = int64_t(cutoffs.size());
        DSTextFormatter *format = column->text_formatter();
        // C cutoffs make C + 1 groups. A group without a displayable range still gets an empty
        // label, which keeps label positions equal to group numbers.
        for (int64_t j = 0; j <= C; ++j) {
            std::string label;
            if (j < int64_t(ranges.size())) {
                const DSRange &range = ranges[size_t(j)];
                label = format ? format->formatAndTruncateRange(range.firstValue(), range.lastValue())
                               : range.firstValue().stringValue() +
                                     (range.lastValue() == range.firstValue() ? "" : " – " + range.lastValue().stringValue());
            }
            labels.push_back(label);
            values.push_back(label);
        }
        int64_t n = C + 1;
        if (any_missing) {
            labels.push_back("Missing");
            values.push_back(std::string("Missing"));
            ++n;
        }
        if (!indexed)
            return n;
        std::vector<int32_t> range(static_cast<size_t>(records));
        ds_assign_int_cutoff_bins(indexed, range.data(), records, nullptr, 0, cutoffs);
        add_digit(labelIndex, records, n, [&](int64_t i) -> int64_t {
            if (missing(i))
                return n - 1;
            return std::min<int64_t>(range[size_t(i)], C);
        });
        return n;
    }
};

// Groups times into the buckets between consecutive limits, from the column's partition or,
// without one, from limits calculated from its statistics.
class TimeCalculator : public DSPivotCalculator {
public:
    bool willCalculatePivotIndexForColumn(DSColumn *column) const override
    {
        return dynamic_cast<DSTimeColumn *>(column) != nullptr;
    }
    int64_t calculatePivotIndex(DSPivotLabelIndex &labelIndex, DSColumn *column, std::vector<std::string> &labels,
                                std::vector<DSPivotValue> &values) const override
    {
        const int64_t count = labelIndex.count;
        auto *time = static_cast<DSTimeColumn *>(column);
        const ds_time_stats_s stats = time->calculateStatsForMask(nullptr, 0, 1);
        auto *partition = dynamic_cast<DSTimePartition *>(column->pivot_partition());
        std::vector<double> limits =
            partition ? partition->cutoffsForStats(stats)
                      : DSTimePartition::calculateIntervalsForStats(stats, ds_time_unit_for_stats_max20(stats));
        const double *t = nullptr;
        const int64_t records = std::min(count, time->getTimeValues(&t, nullptr));
        const MissingMask missing(column);
        // B limits bound B - 1 buckets: 0, 10 and 20 give 0 to 10 and 10 to 20. Each bucket's
        // value is its start together with its length.
        const int64_t B = int64_t(limits.size());
        for (int64_t b = 0; b + 1 < B; ++b) {
            labels.push_back(time->stringFromTime(limits[size_t(b)], limits[size_t(b) + 1]).value_or(std::string()));
            values.push_back(time->dateForTimeValue(limits[size_t(b)], limits[size_t(b) + 1] - limits[size_t(b)]));
        }
        // The max keeps n at 0 when there are no limits, where B - 1 would be -1.
        int64_t n = std::max<int64_t>(B - 1, 0);
        // Without buckets every record counts as missing.
        if (stats.missing_count > 0 || (n == 0 && records > 0)) {
            labels.push_back("Missing");
            // A date at NaN stands for Missing, so the values of a time column are all dates.
            values.push_back(DSDate::dateWithTimeIntervalSinceReferenceDate(nan_value, 0));
            ++n;
        }
        if (n == 0 || !t)
            return n;
        std::vector<int32_t> bucket(size_t(records), 0);
        if (B >= 2)
            ds_assign_time_buckets(t, bucket.data(), records, nullptr, 0, limits.data(), B);
        add_digit(labelIndex, records, n, [&](int64_t i) -> int64_t {
            // A bucket number of B - 1 or more lies outside the limits and joins the last group,
            // as do missing records.
            if (missing(i) || B < 2 || bucket[size_t(i)] >= B - 1)
                return n - 1;
            return bucket[size_t(i)];
        });
        return n;
    }
};

} // namespace

// Categories come first because a time column treated as categories is accepted by both the
// category and the time calculator, so the order decides which one gets it. The numeric and text
// calculators refuse such columns themselves.
std::vector<std::unique_ptr<DSPivotCalculator>> ds_make_pivot_calculators()
{
    std::vector<std::unique_ptr<DSPivotCalculator>> out;
    out.push_back(std::make_unique<CategoryCalculator>());
    out.push_back(std::make_unique<NumericCalculator>());
    out.push_back(std::make_unique<TextCalculator>());
    out.push_back(std::make_unique<TimeCalculator>());
    return out;
}
