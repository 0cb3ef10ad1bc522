// Compression of stored column buffers, with a seam for tests that need a
// compressor that fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "DSData.h"
#include "DSError.h"
#include "store/DSValue.h"

using DSColumnDeflate = std::optional<DSData> (*)(std::span<const uint8_t> bytes, DSError *error);

// The compressor of stored columns: zlibDeflate unless a test set another
// (null sets zlibDeflate back).
void ds_set_column_deflate(DSColumnDeflate deflate);
std::optional<DSData> ds_column_deflate(std::span<const uint8_t> bytes, DSError *error);

// The raw bytes of a stored attribute; an attribute that does not expand
// reads as empty.
DSData ds_column_inflate(const DSValue &stored);

// Bit i of a record mask.
inline void ds_mask_set(uint8_t *mask, int64_t i)
{
    mask[i >> 3] = static_cast<uint8_t>(mask[i >> 3] | (1u << (i & 7)));
}
