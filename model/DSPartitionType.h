// How a partition groups a column's values: its stored "partition_type".
#pragma once

#include <cstdint>

enum DSPartitionType : int64_t {
    ds_partition_quantiles = 0,
    ds_partition_fixed_width = 1,
    ds_partition_custom_cutoffs = 2,
    ds_partition_common_prefix = 3,
    ds_partition_fixed_time_unit = 4,
    ds_partition_automatic_time_unit = 5,
};
