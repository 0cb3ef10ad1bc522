#pragma once

#include <cstdint>

#include "store/DSManagedObject.h"

class DSColumn;

// How the values of one column are grouped into intervals: abstract; a
// column holds its partitions as pivot_partition, filter_partition and
// covariate_partition.
class DSPartition : public DSManagedObject {
public:
    // 0 quantiles, 1 fixed width, 2 custom cut-offs, 3 common prefix,
    // 4 fixed time unit, 5 automatic time unit.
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
};

class DSTextPartition : public DSPartition {
public:
    // Leading bytes of the UTF-8 text that define a group.
    int64_t common_prefix_length() const { return int64ForKey("common_prefix_length"); }
    void setCommon_prefix_length(int64_t length) { setInt64ForKey("common_prefix_length", length); }
    // Strings, ascending.
    DSValue custom_text_cutoffs() const { return valueForKey("custom_text_cutoffs"); }
    void setCustom_text_cutoffs(const DSValue &cutoffs) { setValueForKey("custom_text_cutoffs", cutoffs); }

    // No custom cut-offs yet.
    void setDefaultValues() override;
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
};
