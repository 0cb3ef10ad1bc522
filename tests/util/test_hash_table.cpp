#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ck_hash_table.h"

namespace {

struct Table {
    explicit Table(uint64_t slots, uint64_t mean = 8) : t(ck_hash_table_create(slots, mean)) {}
    ~Table() { ck_hash_table_destroy(t); }
    ck_hash_table_s *t;
};

} // namespace

TEST(SipHash, ReferenceValues)
{
    // reference/siphash24.sh (OpenSSL), its output in reference/siphash24.out;
    // OpenSSL prints the bytes least significant first.
    const unsigned char zero[16] = {};
    unsigned char counting[16];
    for (int i = 0; i < 16; ++i)
        counting[i] = (unsigned char)i;
    unsigned char m15[15];
    for (int i = 0; i < 15; ++i)
        m15[i] = (unsigned char)i;
    double one = 1.0;
    EXPECT_EQ(ck_siphash24("", 0, zero), 0x1e924b9d737700d7ull);
    EXPECT_EQ(ck_siphash24("abc", 3, zero), 0x3fc884964770eedeull);
    EXPECT_EQ(ck_siphash24(&one, 8, zero), 0x2c1701016c613507ull);
    EXPECT_EQ(ck_siphash24(m15, 15, counting), 0xa129ca6149be45e5ull);
}

TEST(HashTable, InsertReplaceLookup)
{
    Table h(16);
    ASSERT_NE(h.t, nullptr);
    EXPECT_EQ(ck_hash_lookup_string("key", h.t), 0u);
    EXPECT_EQ(ck_hash_insert_string("key", 5, h.t), 1);
    EXPECT_EQ(ck_hash_lookup_string("key", h.t), 5u);
    EXPECT_EQ(ck_hash_insert_string("key", 7, h.t), 1);
    EXPECT_EQ(ck_hash_lookup_string("key", h.t), 7u);
    EXPECT_EQ(h.t->count, 1u);

    // Different lengths are different keys; explicit bytes equal the string.
    EXPECT_EQ(ck_hash_insert_string("ab", 1, h.t), 1);
    EXPECT_EQ(ck_hash_insert_string("abc", 2, h.t), 1);
    EXPECT_EQ(ck_hash_lookup_string("ab", h.t), 1u);
    EXPECT_EQ(ck_hash_lookup_bytes("abcdef", 3, h.t), 2u);
    EXPECT_EQ(h.t->count, 3u);
}

TEST(HashTable, DoubleKeysAreTheirBytes)
{
    Table h(16);
    EXPECT_EQ(ck_hash_insert_double(0.0, 1, h.t), 1);
    EXPECT_EQ(ck_hash_lookup_double(-0.0, h.t), 0u);
    EXPECT_EQ(ck_hash_insert_double(-0.0, 2, h.t), 1);
    EXPECT_EQ(ck_hash_lookup_double(0.0, h.t), 1u);
    EXPECT_EQ(ck_hash_lookup_double(-0.0, h.t), 2u);
    // Two NaNs with the same bytes are one key.
    double nan = std::nan("");
    EXPECT_EQ(ck_hash_insert_double(nan, 3, h.t), 1);
    EXPECT_EQ(ck_hash_insert_double(nan, 4, h.t), 1);
    EXPECT_EQ(ck_hash_lookup_double(nan, h.t), 4u);
    EXPECT_EQ(h.t->count, 3u);
}

TEST(HashTable, EmptyKeysAreRefused)
{
    Table h(4);
    EXPECT_EQ(ck_hash_insert_string("", 9, h.t), 0);
    EXPECT_EQ(ck_hash_insert_bytes("x", 0, 9, h.t), 0);
    EXPECT_EQ(ck_hash_lookup_string("", h.t), 0u);
    EXPECT_EQ(h.t->count, 0u);
    EXPECT_EQ(h.t->keys_used, 0u);

    Table none(0);
    ASSERT_NE(none.t, nullptr);
    EXPECT_EQ(ck_hash_insert_string("a", 1, none.t), 0);
    EXPECT_EQ(ck_hash_lookup_string("a", none.t), 0u);
}

TEST(HashTable, Growth)
{
    // 4 slots grow to 8 on the insertion that finds count 3.
    Table h(4, 2);
    for (const char *k : {"a", "b", "c"})
        ASSERT_EQ(ck_hash_insert_string(k, 1, h.t), 1);
    EXPECT_EQ(h.t->slots, 4u);
    ASSERT_EQ(ck_hash_insert_string("d", 1, h.t), 1);
    EXPECT_EQ(h.t->slots, 8u);
    for (const char *k : {"a", "b", "c", "d"})
        EXPECT_EQ(ck_hash_lookup_string(k, h.t), 1u) << k;

    // The 8-byte key buffer doubles to 16 for a 10-byte first key.
    Table k(4, 2);
    EXPECT_EQ(k.t->keys_capacity, 8u);
    ASSERT_EQ(ck_hash_insert_string("0123456789", 1, k.t), 1);
    EXPECT_EQ(k.t->keys_capacity, 16u);

    // Many keys: offsets survive the reallocations of both arrays.
    Table many(4, 1);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(ck_hash_insert_string(std::to_string(i).c_str(), uint64_t(i) + 1, many.t), 1);
    EXPECT_EQ(many.t->count, 20000u);
    EXPECT_LE(many.t->count * 4, many.t->slots * 3);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(ck_hash_lookup_string(std::to_string(i).c_str(), many.t), uint64_t(i) + 1);
    EXPECT_EQ(ck_hash_lookup_string("20000", many.t), 0u);
}

TEST(HashTable, KeyBufferWithoutMeanLength)
{
    // A mean key length of 0 leaves no key buffer; the first key makes one.
    Table h(8, 0);
    ASSERT_EQ(ck_hash_insert_string("abc", 1, h.t), 1);
    ASSERT_EQ(ck_hash_insert_string("defgh", 2, h.t), 1);
    EXPECT_EQ(ck_hash_lookup_string("abc", h.t), 1u);
    EXPECT_EQ(ck_hash_lookup_string("defgh", h.t), 2u);
}
