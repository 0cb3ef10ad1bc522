#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSPivot.h"

class DSColumn;

// Every record's label index while the inputs add their digits. Until the
// first digit is added its entries are all 0 but not written (zero is set):
// that digit is then written instead of added, and the records it does not
// reach are written 0, which saves a pass over the records.
struct DSPivotLabelIndex {
    int64_t *labels = nullptr;
    int64_t count = 0; // entries of labels: the table's records
    bool zero = true;
};

// Turns one input column into the groups of a pivot: appends the labels of
// its groups with one value each and adds every record's group number as
// the next, least significant digit of its label index (L becomes
// g + n x L). Groups are fixed by the whole column, not by a filter; the
// label "Missing", when present, is last.
class DSPivotCalculator {
public:
    virtual ~DSPivotCalculator() = default;
    virtual bool willCalculatePivotIndexForColumn(DSColumn *column) const = 0;
    // Answers n, the number of labels appended.
    virtual int64_t calculatePivotIndex(DSPivotLabelIndex &labelIndex, DSColumn *column,
                                        std::vector<std::string> &labels, std::vector<DSPivotValue> &values) const = 0;
};

// Categories (columns treated as categories, indicator columns), numeric
// intervals, text ranges and time buckets, in the order they are asked.
std::vector<std::unique_ptr<DSPivotCalculator>> ds_make_pivot_calculators();
