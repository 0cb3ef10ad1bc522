/*
 * Computes the interval tables of a numeric or text partition and writes edited cut-offs back to
 * it. numericIntervals and textIntervals take a snapshot of cut-offs and counts; the numeric
 * functions, the text bounds and addTextCutoff work from it, so it has to be taken again after a
 * change. Each edit builds a complete new list and stores it with one setter call. Numeric rows
 * run from highest to lowest while text rows ascend, which is why the two delete functions map
 * rows to cut-offs differently.
 */
#include "DSPartitionEditing.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "DSColumn.h"
#include "DSNumericColumn.h"
#include "DSPartition.h"
#include "ds_time_units.h"

namespace ds_partition_editing {

namespace {

const double kNaN = std::nan("");

// The length counts mask bytes, not records, and bits run from the lowest up: record 10 is bit 2
// of byte 1. A record past the end of the mask is left out, whereas a null mask keeps them all.
bool kept(const uint8_t *mask, int64_t length, int64_t i)
{
    if (!mask)
        return true;
    return (i >> 3) < length && ((mask[i >> 3] >> (i & 7)) & 1);
}

std::string lowered(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

namespace {
// Deleted, or gone from its context once the deletion was processed.
bool gone(const DSManagedObject *object)
{
    return !object || object->isDeleted() || object->isFault();
}
}  // namespace

bool isOrphaned(const DSPartition *partition)
{
    // The partition is tested first because column() is called on it; the short circuit keeps a
    // null partition from being dereferenced.
    return gone(partition) || gone(partition->column());
}

NumericIntervals numericIntervals(const DSNumericPartition *partition, const uint8_t *mask, int64_t length)
{
    NumericIntervals out;
    // NaN stands for "no value yet", and is what the caller gets when the column is absent or not
    // numeric.
    out.minimum = out.maximum = out.resolution = out.from = out.to = kNaN;
    auto *column = partition ? dynamic_cast<DSNumericColumn *>(partition->column()) : nullptr;
    if (!column)
        return out;
    const uint8_t *missing = nullptr;
    const int64_t missing_length = column->getMissingMask(&missing);
    const double *values = nullptr;
    const int64_t n = column->getValues(&values);
    for (int64_t i = 0; values && i < n; ++i) {
        // This mask reads the opposite way from the row mask: a set bit drops the record, and a
        // record past its end counts as present.
        const bool is_missing = missing && (i >> 3) < missing_length && ((missing[i >> 3] >> (i & 7)) & 1);
        if (is_missing || std::isnan(values[i]) || !kept(mask, length, i))
            continue;
        if (std::isnan(out.minimum) || values[i] < out.minimum)
            out.minimum = values[i];
        if (std::isnan(out.maximum) || values[i] > out.maximum)
            out.maximum = values[i];
    }
    // The extremes are saved here because minimum and maximum may be widened below.
    out.from = out.minimum;
    out.to = out.maximum;
    out.cutoffs = partition->cutoffValuesFromValue(out.minimum, out.maximum, &out.resolution)
                      .value_or(std::vector<double>());
    // With cut-offs 10, 20 and 30 and a width of 10, the outer bounds become 0 and 40, so the end
    // intervals are as wide as the others.
    if (partition->partition_type() == ds_partition_fixed_width && !out.cutoffs.empty() && !std::isnan(out.resolution)) {
        out.minimum = out.cutoffs.front() - out.resolution;
        out.maximum = out.cutoffs.back() + out.resolution;
    }
    partition->populateCounts(out.counts, out.cutoffs, out.resolution, mask, length, nullptr, nullptr);
    return out;
}

std::vector<IntervalRow> numericRows(const NumericIntervals &intervals)
{
    const size_t n = intervals.cutoffs.size();
    std::vector<IntervalRow> rows;
    // For cut-offs {10, 20}, row 0 is 20 to the maximum with counts[2], row 1 is 10 to 20 with
    // counts[1], and row 2 is the minimum to 10 with counts[0]. Without cut-offs a single row
    // spans both extremes.
    for (size_t r = 0; r <= n; ++r) {
        const size_t bin = n - r;
        IntervalRow row;
        row.lower = r == n ? intervals.minimum : intervals.cutoffs[n - r - 1];
        row.upper = r == 0 ? intervals.maximum : intervals.cutoffs[n - r];
        row.count = bin < intervals.counts.size() ? intervals.counts[bin] : 0;
        rows.push_back(row);
    }
    return rows;
}

bool addNumericCutoff(DSNumericPartition *partition, const NumericIntervals &intervals, double value)
{
    // The comparisons are negated so that a NaN bound, as in an empty snapshot, also refuses the
    // value.
    if (!partition || std::isnan(value) || !(value > intervals.minimum) || !(value < intervals.maximum))
        return false;
    DSValue::Array cutoffs;
    bool placed = false;
    // Merges the value into cut-offs that must already ascend. Adding 20 to {10, 20, 30} skips the
    // old 20 and places the new one before 30, so it is stored once.
    for (double cutoff : intervals.cutoffs) {
        if (cutoff == value)
            continue;
        if (!placed && cutoff > value) {
            cutoffs.push_back(DSValue::real(value));
            placed = true;
        }
        cutoffs.push_back(DSValue::real(cutoff));
    }
    if (!placed)
        cutoffs.push_back(DSValue::real(value));
    partition->setCustom_interval_cutoffs(DSValue::array(std::move(cutoffs)));
    return true;
}

std::optional<double> nextNumericCutoff(const NumericIntervals &intervals, double value, double last)
{
    if (std::isnan(last) || last == value)
        return std::nullopt;
    // Continues the last step: after 10 and then 20 it suggests 30. A NaN value gives a NaN
    // result, which fails both comparisons below.
    const double next = 2 * value - last;
    if (next > intervals.minimum && next < intervals.maximum)
        return next;
    return std::nullopt;
}

void deleteNumericCutoffs(DSNumericPartition *partition, const NumericIntervals &intervals,
                          const std::vector<int> &selectedRows)
{
    if (!partition)
        return;
    const int n = int(intervals.cutoffs.size());
    DSValue::Array kept_cutoffs;
    // Cut-off i is the lower bound of row n - 1 - i, so deleting a row joins it to the one below.
    // With three cut-offs, row 0 removes cut-off 2; the bottom row, 3, matches none.
    for (int i = 0; i < n; ++i)
        if (std::find(selectedRows.begin(), selectedRows.end(), n - 1 - i) == selectedRows.end())
            kept_cutoffs.push_back(DSValue::real(intervals.cutoffs[size_t(i)]));
    partition->setCustom_interval_cutoffs(DSValue::array(std::move(kept_cutoffs)));
}

bool canDeleteNumericRows(const NumericIntervals &intervals, const std::vector<int> &selectedRows)
{
    if (selectedRows.empty())
        return false;
    // The bottom row's index equals the number of cut-offs, and its lower bound is the minimum,
    // which is not a cut-off. Selected together with other rows it does no harm.
    return !(selectedRows.size() == 1 && selectedRows.front() == int(intervals.cutoffs.size()));
}

TextIntervals textIntervals(const DSTextPartition *partition, const uint8_t *mask, int64_t length)
{
    TextIntervals out;
    if (!partition || !partition->column())
        return out;
    bool any_missing = false;
    out.cutoffs = partition->indexCutoffValues(&any_missing).value_or(std::vector<double>());
    out.ranges = partition->textRangesForIndexCutoffValues(out.cutoffs);
    partition->populateCounts(out.counts, out.cutoffs, mask, length, nullptr);
    // Gives counts the same length as ranges, so one row index serves both.
    out.counts.resize(out.ranges.size(), 0);
    return out;
}

std::string textLowerBound(const DSTextPartition *partition, const TextIntervals &intervals, size_t row)
{
    // Row 0 starts at the first value and has no cut-off of its own; row r starts at custom text r
    // - 1. The typed text is shown because it need not occur among the column's values.
    if (partition && partition->partition_type() == ds_partition_custom_cutoffs && row >= 1) {
        const std::vector<std::string> texts = partition->customTexts();
        if (row - 1 < texts.size())
            return texts[row - 1];
    }
    return row < intervals.ranges.size() ? intervals.ranges[row].firstValue().stringValue() : std::string();
}

std::string textUpperBound(const TextIntervals &intervals, size_t row)
{
    return row < intervals.ranges.size() ? intervals.ranges[row].lastValue().stringValue() : std::string();
}

// Only white space starts a new word: "new YORK" becomes "New York", but "jean-paul" becomes
// "Jean-paul".
std::string capitalized(const std::string &text)
{
    std::string out = text;
    bool start = true;
    for (char &c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            start = true;
            continue;
        }
        c = char(start ? std::toupper(u) : std::tolower(u));
        start = false;
    }
    return out;
}

bool addTextCutoff(DSTextPartition *partition, const TextIntervals &intervals, const std::string &text)
{
    if (!partition || text.empty())
        return false;
    std::string taken = text;
    // Without ranges there is nothing to compare with, and any non-empty text is taken as typed.
    if (!intervals.ranges.empty()) {
        const std::string first = intervals.ranges.front().firstValue().stringValue();
        const std::string last = intervals.ranges.back().lastValue().stringValue();
        if (text > first && text < last) {
            taken = text;
        } else if (text > lowered(first) && text < lowered(last)) {
            // Comparison is by bytes, where capitals sort before small letters. Between "Apple"
            // and "Pear", "banana" fails the first test because 'b' sorts after 'P', passes in
            // lower case, and is stored as "Banana".
            taken = capitalized(text);
        } else {
            return false;
        }
    }
    std::vector<std::string> texts = partition->customTexts();
    if (std::find(texts.begin(), texts.end(), taken) == texts.end())
        texts.push_back(taken);
    // The stored order matters: textLowerBound and deleteTextCutoffs pair text i with row i + 1.
    std::sort(texts.begin(), texts.end());
    DSValue::Array stored;
    for (const std::string &t : texts)
        stored.push_back(DSValue::string(t));
    partition->setCustom_text_cutoffs(DSValue::array(std::move(stored)));
    return true;
}

void deleteTextCutoffs(DSTextPartition *partition, const std::vector<int> &selectedRows)
{
    if (!partition)
        return;
    const std::vector<std::string> texts = partition->customTexts();
    DSValue::Array stored;
    for (size_t i = 0; i < texts.size(); ++i)
        if (std::find(selectedRows.begin(), selectedRows.end(), int(i) + 1) == selectedRows.end())
            stored.push_back(DSValue::string(texts[i]));
    partition->setCustom_text_cutoffs(DSValue::array(std::move(stored)));
}

bool canDeleteTextRows(const std::vector<int> &selectedRows)
{
    if (selectedRows.empty())
        return false;
    // Row 0 has no cut-off to remove, so selecting it alone leaves nothing to delete.
    return !(selectedRows.size() == 1 && selectedRows.front() == 0);
}

std::string timeUnitLabel(int32_t unit)
{
    // The unit indexes ds_time_units directly, so it must be within the table.
    if (unit < 0 || unit >= ds_time_unit_count)
        return std::string();
    const ds_time_unit_s &u = ds_time_units[unit];
    if (u.multiple == 1)
        return "1 " + ds_time_unit_singular(int32_t(u.base));
    return std::to_string(u.multiple) + " " + ds_time_unit_plural(int32_t(u.base));
}

UnitItemState timeUnitItemState(int32_t t, int32_t m, bool timeOfDay)
{
    UnitItemState state;
    state.enabled = t == -1 || t >= m;
    // With m at 12, tags 1 to 11 are hidden, as are -8 and -12, while tag 0 stays visible but
    // disabled. Time of day also hides -12, -17 and every tag above 11, whatever m is.
    state.hidden = (m >= 8 && (t == -8 || (t > 0 && t < 8))) || (m >= 12 && (t == -12 || (t > 0 && t < 12))) ||
                   (m >= 17 && (t == -17 || (t > 0 && t < 17))) || (timeOfDay && (t == -12 || t == -17 || t > 11));
    return state;
}

}  // namespace ds_partition_editing
