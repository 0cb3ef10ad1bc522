#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include <zlib.h>

#include "ds_adler32.h"

namespace {

// zlib's adler32 is the reference: the sums must agree bit for bit.
uint32_t zlib_sum(uint32_t start, const uint8_t *p, size_t n)
{
    return uint32_t(adler32(start, p, uInt(n)));
}

TEST(Adler32, AgreesWithZlibOverLengthsOffsetsAndStartingSums)
{
    std::mt19937 rng(7);
    const std::vector<uint8_t> random = [&] {
        std::vector<uint8_t> v(300000);
        for (uint8_t &b : v)
            b = uint8_t(rng());
        return v;
    }();
    // All 0xff is the case where the sums grow fastest between reductions.
    const std::vector<uint8_t> ones(300000, 0xff);
    struct Case {
        size_t offset, length;
    };
    // Tails under a block, exactly a block, runs past 5552 bytes (zlib's
    // reduction span), a whole run of blocks and more, and odd offsets.
    const Case cases[] = {{0, 0},        {0, 1},       {3, 31},     {0, 32},     {1, 33},     {5, 64},
                          {7, 5551},     {0, 5552},    {2, 5553},   {0, 32768},  {31, 32769}, {13, 65536 + 17},
                          {1, 200003},   {0, 299999},  {17, 100000}};
    const uint32_t starts[] = {1, 0, 0xfff0fff0u, 0x12345678u, 0xffffffffu};
    for (const std::vector<uint8_t> *data : {&random, &ones})
        for (const Case &c : cases)
            for (uint32_t start : starts) {
                if (c.offset + c.length > data->size())
                    continue;
                // zlib reduces out-of-range starting halves as it goes; only
                // valid sums (each half below 65521) are compared.
                const uint32_t valid = ((start >> 16) % 65521) << 16 | ((start & 0xffff) % 65521);
                const uint8_t *p = data->data() + c.offset;
                EXPECT_EQ(ds_adler32(valid, p, c.length), zlib_sum(valid, p, c.length))
                    << "offset " << c.offset << " length " << c.length << " start " << valid
                    << (data == &ones ? " all 0xff" : " random");
            }
}

TEST(Adler32, RandomPiecesChainLikeOneSum)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> data(1 << 20);
    for (uint8_t &b : data)
        b = uint8_t(rng() >> 24);
    uint32_t sum = 1;
    for (size_t at = 0; at < data.size();) {
        const size_t n = std::min<size_t>(data.size() - at, rng() % 70000);
        sum = ds_adler32(sum, data.data() + at, n);
        at += n;
    }
    EXPECT_EQ(sum, zlib_sum(1, data.data(), data.size()));
}

} // namespace
