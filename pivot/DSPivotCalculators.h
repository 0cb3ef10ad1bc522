#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSPivot.h"

class DSColumn;

// Turns one input column into the groups of a pivot: appends the labels of
// its groups with one value each and adds every record's group number as
// the next, least significant digit of its label index (L becomes
// g + n x L). Groups are fixed by the whole column, not by a filter; the
// label "Missing", when present, is last.
class DSPivotCalculator {
public:
    virtual ~DSPivotCalculator() = default;
    virtual bool willCalculatePivotIndexForColumn(DSColumn *column) const = 0;
    // count: entries of labelIndex (the table's records). Answers n, the
    // number of labels appended.
    virtual int64_t calculatePivotIndex(int64_t *labelIndex, int64_t count, DSColumn *column,
                                        std::vector<std::string> &labels, std::vector<DSPivotValue> &values) const = 0;
};

// Categories (columns treated as categories, indicator columns), numeric
// intervals, text ranges and time buckets, in the order they are asked.
std::vector<std::unique_ptr<DSPivotCalculator>> ds_make_pivot_calculators();
