#pragma once

#include <utility>

#include "store/DSValue.h"

// An immutable pair of values: a range of records, numbers or texts.
class DSRange {
public:
    static DSRange rangeFromValue(DSValue first, DSValue last) { return DSRange(std::move(first), std::move(last)); }
    DSRange(DSValue first, DSValue last) : first_(std::move(first)), last_(std::move(last)) {}

    const DSValue &firstValue() const { return first_; }
    const DSValue &lastValue() const { return last_; }

private:
    DSValue first_, last_;
};
