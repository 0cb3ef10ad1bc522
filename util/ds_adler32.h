#pragma once

#include <cstddef>
#include <cstdint>

// Adler-32 (RFC 1950) of `length` bytes, continuing from `adler` (1 for a
// fresh sum): zlib's adler32 gives the same value. Uses AVX2 where the
// processor has it, zlib's own code otherwise.
uint32_t ds_adler32(uint32_t adler, const uint8_t *bytes, size_t length);

// Whether the processor runs AVX2 code (false off x86).
bool ds_has_avx2();
