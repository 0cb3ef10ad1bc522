// Attribute values and their archived form.
#include <gtest/gtest.h>
#include "store/DSStoreError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "store/DSObjectSet.h"
#include "store/DSValueArchive.h"

namespace {

// A set's index of members is rebuilt as it grows and shifts its probe runs
// back on every removal: random insertions and removals over sizes from a
// few to thousands keep it in step with a plain list that removes the same
// way (the last member moves into the hole).
TEST(StoreValues, ObjectSetsKeepTheirMembersThroughInsertionsAndRemovals)
{
    // Addresses 16 bytes apart, as objects made one after another lie;
    // the set never reads through them.
    alignas(16) static char block[4096 * 16];
    auto object = [](size_t i) { return reinterpret_cast<DSManagedObject *>(block + 16 * i); };
    std::mt19937 random(7);
    DSObjectSet set;
    std::vector<DSManagedObject *> want;
    auto check = [&](const DSObjectSet &s) {
        ASSERT_EQ(s.toVector(), want);
        for (int probe = 0; probe < 8; ++probe) {
            DSManagedObject *o = object(random() % 4096);
            ASSERT_EQ(s.contains(o), std::find(want.begin(), want.end(), o) != want.end());
        }
    };
    // Grow to about 3,000 members, shrink to a handful, grow again.
    for (size_t target : {3000u, 5u, 1500u, 0u}) {
        for (int step = 0; step < 6000; ++step) {
            const bool grow = want.size() < target ? random() % 4 != 0 : random() % 4 == 0;
            DSManagedObject *o = object(random() % 4096);
            const bool member = std::find(want.begin(), want.end(), o) != want.end();
            if (grow) {
                ASSERT_EQ(set.insert(o), !member);
                if (!member)
                    want.push_back(o);
            } else {
                ASSERT_EQ(set.erase(o), member);
                if (member) {
                    auto at = std::find(want.begin(), want.end(), o);
                    *at = want.back();
                    want.pop_back();
                }
            }
            if (step % 97 == 0)
                check(set);
        }
        check(set);
        // A copy holds the same members and goes its own way.
        DSObjectSet copy(set);
        check(copy);
        if (!want.empty()) {
            ASSERT_TRUE(copy.erase(want.front()));
            EXPECT_TRUE(set.contains(want.front()));
        }
    }
}

TEST(StoreValues, IndexSetsAreNormalised)
{
    DSValue v = DSValue::indexSet({{10, 2}, {0, 3}, {3, 1}, {11, 5}, {20, 0}});
    DSValue::IndexRanges want = {{0, 4}, {10, 6}};
    EXPECT_EQ(v.indexRanges(), want);
    EXPECT_EQ(v.indexCount(), 10);
    EXPECT_TRUE(v.containsIndex(3));
    EXPECT_FALSE(v.containsIndex(4));
    EXPECT_TRUE(v.containsIndex(15));
    EXPECT_FALSE(v.containsIndex(16));
    EXPECT_EQ(DSValue::indexSetOf({5, 3, 4, 9}).indexRanges(), (DSValue::IndexRanges{{3, 3}, {9, 1}}));
}

TEST(StoreValues, NumbersConvertWithoutWrapping)
{
    EXPECT_EQ(DSValue::real(1e300).toInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(DSValue::real(-1e300).toInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(DSValue::real(std::nan("")).toInt64(7), 7);
    EXPECT_EQ(DSValue::real(-2.9).toInt64(), -2);
    EXPECT_EQ(DSValue::string("5").toInt64(-1), -1);
    EXPECT_TRUE(DSValue::integer(2).toBool());
    EXPECT_EQ(DSValue::real(std::nan("")), DSValue::real(std::nan("")));
    EXPECT_NE(DSValue::integer(1), DSValue::real(1));
    EXPECT_NE(DSValue::string("a"), DSValue::predicate("a"));
}

TEST(StoreValues, ArchiveRoundTrip)
{
    const DSValue values[] = {
        DSValue(),
        DSValue::integer(std::numeric_limits<int64_t>::min()),
        DSValue::real(-0.0),
        DSValue::real(std::numeric_limits<double>::infinity()),
        DSValue::boolean(true),
        DSValue::string(""),
        DSValue::string("\u00e9t\u00e9 \u6f22\u5b57"),
        DSValue::data("\0\1\2", 3),
        DSValue::date(-3.25e10),
        DSValue::array({DSValue::integer(1), DSValue::array({}), DSValue()}),
        DSValue::dictionary({{"", DSValue::string("empty key")}, {"k", DSValue::indexSetOf({1, 2, 7})}}),
        DSValue::indexSet({{0, 1}, {std::numeric_limits<int64_t>::max() - 5, 5}}),
        DSValue::predicate("label IN {\"a\", \"b\"}"),
    };
    for (const DSValue &v : values) {
        SCOPED_TRACE(DSValue::kindName(v.kind()));
        std::vector<uint8_t> bytes = ds_archive_value(v);
        DSValue back;
        DSError error;
        ASSERT_TRUE(ds_unarchive_value(bytes.data(), bytes.size(), &back, &error)) << error.message;
        EXPECT_EQ(back, v);
    }
}

// Hostile or damaged bytes: each gives an error, never a value.
TEST(StoreValues, DamagedArchivesAreRefused)
{
    auto u64 = [](uint64_t v) {
        std::vector<uint8_t> b;
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<uint8_t> deep;
    for (int i = 0; i < 1000; ++i) {
        auto a = cat({{7}, u64(1)});
        deep.insert(deep.end(), a.begin(), a.end());
    }
    deep.push_back(0);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"unknown tag", {42}},
        {"short integer", {1, 0, 0}},
        {"boolean 2", {3, 2}},
        {"string longer than data", cat({{4}, u64(100), {'a'}})},
        {"huge array count", cat({{7}, u64(1ULL << 60)})},
        {"huge dictionary count", cat({{8}, u64(1ULL << 60)})},
        {"invalid UTF-8", cat({{4}, u64(2), {0xC3, 0x28}})},
        {"overlong UTF-8", cat({{4}, u64(2), {0xC0, 0xAF}})},
        {"surrogate in UTF-8", cat({{4}, u64(3), {0xED, 0xA0, 0x80}})},
        {"duplicate key", cat({{8}, u64(2), u64(1), {'k', 0}, u64(1), {'k', 0}})},
        {"index set out of order", cat({{9}, u64(2), u64(5), u64(1), u64(2), u64(1)})},
        {"index set negative", cat({{9}, u64(1), u64(static_cast<uint64_t>(-3)), u64(1)})},
        {"index set overflow", cat({{9}, u64(1), u64(INT64_MAX), u64(2)})},
        {"trailing bytes", {0, 0}},
        {"nested too deeply", deep},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        DSValue v = DSValue::integer(5);
        DSError error;
        EXPECT_FALSE(ds_unarchive_value(k.bytes.data(), k.bytes.size(), &v, &error));
        EXPECT_TRUE(ds_error_is(error, DSStoreError::ValueDamaged));
        EXPECT_EQ(v, DSValue::integer(5));
    }
}

} // namespace
