// The category summary of a column for a mask: its categories (buckets or
// calendar categories of a time column), counts and goodness-of-fit
// statistics. A value made by the column kinds; never stored.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "DSColumnCategory.h"
#include "ds_time_units.h"

class DSColumn;

class DSColumnSummary {
public:
    DSColumn *column = nullptr;
    std::vector<std::shared_ptr<DSColumnCategory>> categories;
    // The categories that hold records, with their positions here as
    // nonempty_index.
    std::vector<std::shared_ptr<DSColumnCategory>> nonempty_categories;
    std::shared_ptr<DSColumnCategory> first_category, last_category;
    std::shared_ptr<DSColumnCategory> q1_category, median_category, q3_category;

    ds_time_stats_s time_stats = ds_empty_time_stats();
    int64_t time_unit = -1;
    int64_t total_count = 0;
    int64_t nonmissing_count = 0;

    // Counts against the share of the span each bucket covers.
    double proportional_counts_chi_square = std::numeric_limits<double>::quiet_NaN();
    // Counts against equal counts, or against the test proportions.
    double equal_counts_chi_square_val = std::numeric_limits<double>::quiet_NaN();
    int64_t equal_counts_chi_square_dof = 0;
    double proportion_lower_ci_total = std::numeric_limits<double>::quiet_NaN();
};
