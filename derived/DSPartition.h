#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DSRange.h"
#include "DSPartitionType.h"
#include "ds_step.h"
#include "ds_time_units.h"
#include "store/DSManagedObject.h"

class DSColumn;
class DSNumericColumn;
class DSTextColumn;

// How the values of one column are grouped into intervals: abstract; a
// column holds its partitions as pivot_partition, filter_partition and
// covariate_partition.
class DSPartition : public DSManagedObject {
public:
    // A DSPartitionType.
    int64_t partition_type() const { return int64ForKey("partition_type"); }
    void setPartition_type(int64_t type) { setInt64ForKey("partition_type", type); }
    int64_t quantile_count() const { return int64ForKey("quantile_count"); }
    void setQuantile_count(int64_t count) { setInt64ForKey("quantile_count", count); }
    DSColumn *column() const;
    void setColumn(DSColumn *column);

    // Called once right after the partition is inserted; nothing here.
    virtual void setDefaultValues() {}
};

class DSNumericPartition : public DSPartition {
public:
    int64_t fixed_width_resolution_level() const { return int64ForKey("fixed_width_resolution_level"); }
    void setFixed_width_resolution_level(int64_t level) { setInt64ForKey("fixed_width_resolution_level", level); }
    // Ascending doubles; null when none were set.
    DSValue custom_interval_cutoffs() const { return valueForKey("custom_interval_cutoffs"); }
    void setCustom_interval_cutoffs(const DSValue &cutoffs) { setValueForKey("custom_interval_cutoffs", cutoffs); }
    std::vector<double> customCutoffs() const;

    // The inner cut-offs for values from `from` to `to` (k cut-offs, k + 1
    // intervals, a boundary belonging to the interval above); none for an
    // unknown type. resolution (may be null) gets the width of a fixed-width
    // partition, NaN for the other types.
    std::optional<std::vector<double>> cutoffValuesFromValue(double from, double to, double *resolution) const;
    ds_exact_s fixedWidthResolutionFromValue(double from, double to) const;
    // Over the column's whole range.
    ds_exact_s fixedWidthResolution() const;
    // counts: k + 1 entries, filled. A null mask keeps every record, a mask of
    // length 0 none. anyMissing tells of a missing record anywhere; the
    // missing count covers the records the mask keeps.
    void populateCounts(std::vector<int64_t> &counts, const std::vector<double> &cutoffs, double resolution,
                        const uint8_t *mask, int64_t length, int64_t *numberMissing, bool *anyMissing) const;

private:
    DSNumericColumn *numericColumn() const;
};

class DSTextPartition : public DSPartition {
public:
    // Leading bytes of the UTF-8 text that define a group.
    int64_t common_prefix_length() const { return int64ForKey("common_prefix_length"); }
    void setCommon_prefix_length(int64_t length) { setInt64ForKey("common_prefix_length", length); }
    // Strings, ascending.
    DSValue custom_text_cutoffs() const { return valueForKey("custom_text_cutoffs"); }
    void setCustom_text_cutoffs(const DSValue &cutoffs) { setValueForKey("custom_text_cutoffs", cutoffs); }
    std::vector<std::string> customTexts() const;

    // No custom cut-offs yet.
    void setDefaultValues() override;

    // Cut-offs as positions in the column's distinct values (each the first
    // position of a range); none for an unknown type.
    std::optional<std::vector<double>> indexCutoffValues(bool *anyMissing) const;
    std::vector<double> customIndexCutoffValues(bool *anyMissing) const;
    std::vector<double> commonPrefixIndexCutoffValues(bool *anyMissing) const;
    // First and last value of each range.
    std::vector<DSRange> textRangesForIndexCutoffValues(const std::vector<double> &cutoffs) const;
    std::vector<DSRange> textRangesForIndexCutoffValues(const std::vector<double> &cutoffs, int64_t prefixLength) const;
    std::vector<DSRange> textRangesForIndexCutoffValues(const std::vector<double> &cutoffs,
                                                        const std::vector<std::string> &customTexts) const;
    // The ranges of the type, each end shortened to 24 characters and "…"
    // when longer than 25.
    std::vector<DSRange> displayableTextRangesForIndexCutoffValues(const std::vector<double> &cutoffs) const;
    void populateCounts(std::vector<int64_t> &counts, const std::vector<double> &cutoffs, const uint8_t *mask,
                        int64_t length, int64_t *numberMissing) const;

private:
    DSTextColumn *textColumn() const;
    // The distinct non-missing values, in collation order.
    std::vector<const char *> distinctValues(bool *anyMissing) const;
};

class DSTimePartition : public DSPartition {
public:
    // Index into the 27 time units.
    int64_t fixed_time_unit() const { return int64ForKey("fixed_time_unit"); }
    void setFixed_time_unit(int64_t unit) { setInt64ForKey("fixed_time_unit", unit); }
    int64_t time_resolution_level() const { return int64ForKey("time_resolution_level"); }
    void setTime_resolution_level(int64_t level) { setInt64ForKey("time_resolution_level", level); }

    // The automatic time unit.
    void setDefaultValues() override;

    // All n + 1 boundaries of the n buckets; empty without values.
    std::vector<double> cutoffsForStats(const ds_time_stats_s &stats) const;
    int32_t timeUnitForStats(const ds_time_stats_s &stats) const;
    static std::vector<double> calculateIntervalsForStats(const ds_time_stats_s &stats, int32_t unit);
};

// The smallest and largest present value of a numeric column (NaN, NaN
// without any).
std::pair<double, double> ds_column_min_max(DSNumericColumn *column);
// The distinct inner cut points of n quantile groups over the column's
// present values with its frequency weights; cached by n on the column.
std::vector<double> ds_column_quantiles(DSNumericColumn *column, int64_t n);
