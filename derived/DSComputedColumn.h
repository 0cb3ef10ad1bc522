// Abstract base of the numeric columns computed from other columns of their
// table. Nothing is stored: each range of values is worked out on request
// into the column's value buffer (temp_values), refilled on every call.
// The missing mask is the column's own missing-value definition ORed with
// the masks of all its inputs; a computed NaN is missing only where a kind
// says so.
#pragma once

#include <cstdint>
#include <string>

#include "DSNumericColumn.h"

class DSComputedColumn : public DSNumericColumn {
public:
    // No input left.
    bool needsDeletion() const override;
    int64_t setupMissingMaskAtOffset(int64_t offset, int64_t limit) override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSNumericColumn::getMissingMask;
    // Every kind recomputes from its inputs; the whole column is the range
    // [0, numberOfRecords).
    int64_t getValues(const double **values) override;
    using DSNumericColumn::getValues;

protected:
    // min(limit, records - offset), 0 when the range starts past the end.
    int64_t clippedCount(int64_t offset, int64_t limit) const;
    // The value buffer grown to count and marked used; null when growing
    // failed (the buffer is then released).
    double *valueBuffer(int64_t count);
    // Hands out the buffer after a successful fill.
    int64_t handOut(const double **values, int64_t count);
    static int64_t fail(const double **values);
    // One count per text of the input over the range; NaN for a missing text.
    int64_t computeFromTexts(const double **values, int64_t offset, int64_t limit, int64_t (*count)(const char *));
    // The name of an input, wrapped "(...)" when it is a sum or difference.
    static std::string operandName(const DSColumn *column);
};
