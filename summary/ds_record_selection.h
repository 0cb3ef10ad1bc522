// Which records an operation visits and what each one weighs: the row mask
// (null keeps every record, a length of 0 keeps none), the column's missing
// mask (a set bit drops the record) and the frequency weights (1 beyond
// the weights array or without one).
#pragma once

#include <cstdint>

struct ds_record_selection {
    const uint8_t *mask = nullptr;
    int64_t mask_length = 0;
    const uint8_t *missing = nullptr;
    int64_t missing_length = 0;
    const int32_t *weights = nullptr;
    int64_t weight_count = 0;

    bool kept(int64_t i) const { return !mask || ((i >> 3) < mask_length && ((mask[i >> 3] >> (i & 7)) & 1)); }
    bool isMissing(int64_t i) const
    {
        return missing && (i >> 3) < missing_length && ((missing[i >> 3] >> (i & 7)) & 1);
    }
    int64_t weight(int64_t i) const { return weights && i < weight_count ? weights[i] : 1; }
};

// Whether bit i of a mask of len bytes is set (false beyond it).
inline bool ds_bit(const uint8_t *mask, int64_t len, int64_t i)
{
    return mask && (i >> 3) < len && ((mask[i >> 3] >> (i & 7)) & 1);
}
