// Compression of stored column buffers, with a seam for tests that need a
// compressor that fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "DSColumnCaches.h"
#include "DSData.h"
#include "ds_compress.h"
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

// The raw bytes of a stored attribute as a column reads them: the
// attribute's own block when it holds them unpacked (no copy), else an
// unpacked buffer expanded from its zlib stream.
class DSColumnBytes {
public:
    DSColumnBytes() = default;
    // Takes over a block of raw bytes.
    explicit DSColumnBytes(DSData block);
    const uint8_t *data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<const uint8_t> span() const { return bytes_; }
    // The unpacked buffer (ds_unpacked_buffer) the bytes lie in, or null
    // when they lie in a raw block: what an attribute held as a zlib stream
    // can take as its unpacked form without a copy.
    std::shared_ptr<const DSData> unpackedBlock() const;

private:
    friend DSColumnBytes ds_column_expand(const DSValue &stored);
    std::shared_ptr<const DSData> owner_;
    std::span<const uint8_t> bytes_;
};
DSColumnBytes ds_column_expand(const DSValue &stored);

// ds_column_examine keeps what it expands while a DSKeptExpansions lives
// (ds_compress.h), and ds_column_expand takes what is kept for its block.

// What a look at a stored buffer found, without keeping its bytes: its raw
// length as a column reads it (0 for one that does not expand, which reads
// as empty), its last byte, and whether every whole 8-byte little-endian
// entry passed the entry check. The look stops once the raw length passes
// `most` (too_long), so a small stream of zeros never expands in full.
struct DSStoredBufferFacts {
    uint64_t length = 0;
    uint8_t last = 0;
    bool entries_ok = true;
    bool too_long = false;
};
DSStoredBufferFacts ds_column_examine(const DSValue &stored, bool (*entry_ok)(int64_t) = nullptr,
                                      uint64_t most = UINT64_MAX);
// The most raw bytes a buffer of `per_record` bytes a record may hold for a
// column of `records` records (saturating); no bound for a column outside
// any table (records < 0).
inline uint64_t ds_column_buffer_bound(int64_t records, uint64_t per_record)
{
    if (records < 0)
        return UINT64_MAX;
    const uint64_t n = static_cast<uint64_t>(records);
    return per_record != 0 && n > UINT64_MAX / per_record ? UINT64_MAX : n * per_record;
}

// The attribute value of a buffer that an import or edit leaves unpacked:
// the store writes it compressed when the document is saved.
DSValue ds_column_unpacked_value(std::span<const uint8_t> bytes);
// The same taking over a write buffer, which is left empty; a buffer with
// room for the mark in front (kDSUnpackedMarkLength) keeps its bytes where
// they are.
template <class T> DSValue ds_column_unpacked_value(ds_cache_buffer<T> &buffer)
{
    const size_t length = buffer.entries ? size_t(std::max<int64_t>(buffer.used, 0)) * sizeof(T) : 0;
    DSData block;
    if (buffer.front == kDSUnpackedMarkLength) {
        void *whole = buffer.block();
        // Room past the used entries goes back; a failure keeps it.
        if (length > 0 && buffer.used < buffer.capacity)
            if (void *shrunk = std::realloc(whole, kDSUnpackedMarkLength + length))
                whole = shrunk;
        block = ds_unpacked_buffer_behind_room(whole, length);
    } else {
        block = ds_unpacked_buffer_adopting(buffer.block(), length);
    }
    buffer.entries = nullptr;
    buffer.capacity = 0;
    buffer.used = 0;
    return DSValue::data(std::move(block));
}

// Bits [from, to) of a record mask, whole bytes at once.
void ds_mask_set_range(uint8_t *mask, int64_t from, int64_t to);

// Bit i of a record mask.
inline void ds_mask_set(uint8_t *mask, int64_t i)
{
    mask[i >> 3] = static_cast<uint8_t>(mask[i >> 3] | (1u << (i & 7)));
}
