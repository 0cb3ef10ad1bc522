#pragma once

// What the grouping editors show and change of a partition, without a
// window: the intervals with their bounds and record counts over a row mask
// (a bit per record, null for all records), adding and deleting custom
// cut-offs, and the words and pop-up rules of time units.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DSRange.h"

class DSNumericPartition;
class DSPartition;
class DSTextPartition;

namespace ds_partition_editing {

// The partition's column is gone (or the partition itself): an editor
// showing it must let go of it and of its mask.
bool isOrphaned(const DSPartition *partition);

struct NumericIntervals {
    double minimum = 0;
    double maximum = 0;
    double resolution = 0;        // the width for fixed width, NaN otherwise
    double from = 0, to = 0;      // the extremes the intervals were cut over
    std::vector<double> cutoffs;  // k inner cut-offs
    std::vector<int64_t> counts;  // k + 1 counts, lowest interval first
};

// Extremes over the mask, the cut-offs between them, widened to interval
// edges for fixed width, and the counts.
NumericIntervals numericIntervals(const DSNumericPartition *partition, const uint8_t *mask, int64_t length);
// Row r of the table (0 = the highest interval): lower bound, upper bound,
// count.
struct IntervalRow {
    double lower;
    double upper;
    int64_t count;
};
std::vector<IntervalRow> numericRows(const NumericIntervals &intervals);
// Adds a custom cut-off strictly inside the extremes (an equal one is kept
// once) and stores the cut-offs; false, nothing changed, for NaN or a value
// outside.
bool addNumericCutoff(DSNumericPartition *partition, const NumericIntervals &intervals, double value);
// The value suggested after adding `value` when the last one was `last`
// (NaN for none): 2 x value - last, when it lies strictly inside the extremes.
std::optional<double> nextNumericCutoff(const NumericIntervals &intervals, double value, double last);
// Keeps cut-off i of n unless table row n - 1 - i is selected.
void deleteNumericCutoffs(DSNumericPartition *partition, const NumericIntervals &intervals,
                          const std::vector<int> &selectedRows);
// Whether the delete button can act: rows selected, but not the bottom row
// alone.
bool canDeleteNumericRows(const NumericIntervals &intervals, const std::vector<int> &selectedRows);

struct TextIntervals {
    std::vector<double> cutoffs;
    std::vector<DSRange> ranges;  // first and last value of each, ascending
    std::vector<int64_t> counts;
};
TextIntervals textIntervals(const DSTextPartition *partition, const uint8_t *mask, int64_t length);
// The lower-bound text of row r: for custom cut-offs and r >= 1 the typed
// cut-off, else the range's first value.
std::string textLowerBound(const DSTextPartition *partition, const TextIntervals &intervals, size_t row);
std::string textUpperBound(const TextIntervals &intervals, size_t row);
// Adds a typed text cut-off: taken when it sorts between the first and last
// values, else its capitalized form when it sorts between their lower-case
// forms; false, nothing changed, otherwise.
bool addTextCutoff(DSTextPartition *partition, const TextIntervals &intervals, const std::string &text);
// Keeps custom cut-off i unless row i + 1 is selected.
void deleteTextCutoffs(DSTextPartition *partition, const std::vector<int> &selectedRows);
bool canDeleteTextRows(const std::vector<int> &selectedRows);
// First letter of each word upper-case, the rest lower-case (ASCII).
std::string capitalized(const std::string &text);

// "1 hour", "5 minutes", "7 days", "3 months".
std::string timeUnitLabel(int32_t unit);
// An item of the fixed-unit pop-up tagged `tag`: enabled and hidden, for a
// column whose finest unit is `minimumUnit`.
struct UnitItemState {
    bool enabled;
    bool hidden;
};
UnitItemState timeUnitItemState(int32_t tag, int32_t minimumUnit, bool timeOfDay);

}  // namespace ds_partition_editing
