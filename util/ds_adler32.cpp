#include "ds_adler32.h"

#include <climits>
#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DS_ADLER32_AVX2 1
#endif

namespace {

constexpr uint32_t kBase = 65521;

uint32_t zlib_adler32(uint32_t adler, const uint8_t *bytes, size_t length)
{
    uLong sum = adler;
    while (length > 0) {
        const uInt n = uInt(length < UINT_MAX ? length : UINT_MAX);
        sum = ::adler32(sum, bytes, n);
        bytes += n;
        length -= n;
    }
    return uint32_t(sum);
}

#ifdef DS_ADLER32_AVX2

// Blocks of 32 bytes. Over a run of k blocks each 32-bit lane of `before`
// (the byte sums of the earlier blocks, added once per block) reaches at
// most 2040 k(k-1)/2, under 2^32 for k up to 2048; runs are 1024 blocks.
constexpr size_t kBlock = 32, kRunBlocks = 1024;

__attribute__((target("avx2"))) uint64_t sum_lanes(__m256i v)
{
    alignas(32) uint32_t lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lane), v);
    uint64_t total = 0;
    for (uint32_t x : lane)
        total += x;
    return total;
}

__attribute__((target("avx2"))) uint32_t avx2_adler32(uint32_t adler, const uint8_t *p, size_t length)
{
    uint64_t a = adler & 0xffff, b = adler >> 16;
    // Byte i of a block weighs 32 - i in the second sum.
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    while (length >= kBlock) {
        const size_t blocks = length / kBlock < kRunBlocks ? length / kBlock : kRunBlocks;
        __m256i bytes_sum = zero, before = zero, weighted = zero;
        for (size_t k = 0; k < blocks; ++k) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k * kBlock));
            before = _mm256_add_epi32(before, bytes_sum);
            bytes_sum = _mm256_add_epi32(bytes_sum, _mm256_sad_epu8(d, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
        }
        // Over n bytes from (a, b): b gains n a plus each byte times the
        // number of bytes from it to the end, a gains the bytes.
        b += uint64_t(blocks * kBlock) * a + kBlock * sum_lanes(before) + sum_lanes(weighted);
        a += sum_lanes(bytes_sum);
        a %= kBase;
        b %= kBase;
        p += blocks * kBlock;
        length -= blocks * kBlock;
    }
    for (; length > 0; --length) {
        a += *p++;
        b += a;
    }
    return uint32_t((b % kBase) << 16 | (a % kBase));
}

#endif

} // namespace

bool ds_has_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

uint32_t ds_adler32(uint32_t adler, const uint8_t *bytes, size_t length)
{
#ifdef DS_ADLER32_AVX2
    if (ds_has_avx2())
        return avx2_adler32(adler, bytes, length);
#endif
    return zlib_adler32(adler, bytes, length);
}
