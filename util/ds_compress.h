#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "DSData.h"
#include "DSError.h"

// Failures of the zlib helpers.
enum class DSCompressError : int64_t {
    CompressFailed = 1, // zlib refused to compress
    ExpandFailed,       // the stream could not be inflated
    NotOneZlibStream,   // the data is not one whole, sound zlib stream
};

constexpr const char *ds_error_domain(DSCompressError) { return "KorvidCompressErrorDomain"; }

// The compressed-buffer container of stored column values: either zero bytes
// (an empty raw buffer) or exactly one zlib stream (RFC 1950) with nothing
// around it. The raw length is known only after expansion.

// The zlib stream of `bytes` at the default level; an empty buffer for an
// empty input. No value (and *error filled) when compression fails: a failure
// must never be taken for an empty buffer.
std::optional<DSData> zlibDeflate(std::span<const uint8_t> bytes, DSError *error = nullptr);

// The bytes of the one zlib stream at the start of `bytes` (anything after
// the stream is ignored); an empty buffer for an empty input. No value when
// the input is not one complete zlib stream (corrupt, truncated, gzip or raw
// deflate).
std::optional<DSData> zlibInflate(std::span<const uint8_t> bytes, DSError *error = nullptr);

// CRC-32 as zlib computes it, from 0 or continuing from `crc`.
uint32_t crc32(std::span<const uint8_t> bytes);
uint32_t crc32withInitialCrc32(std::span<const uint8_t> bytes, uint32_t crc);
