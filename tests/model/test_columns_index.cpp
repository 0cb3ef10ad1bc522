// Unique-value indexes, per-record indexes, display orders and counts over
// raw buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unicode/locid.h>

#include "ds_column_index.h"

namespace {

const double NaN = std::nan("");

// NaN-aware equality of two arrays of doubles.
void expect_same(const std::vector<double> &got, const std::vector<double> &want, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " at " << i;
        else
            EXPECT_EQ(got[i], want[i]) << what << " at " << i;
    }
}

struct NumericCase {
    const char *name;
    std::vector<double> values;
    int64_t records; // the table's record count
    std::vector<double> index;
    std::vector<int32_t> indexed;
};

TEST(ColumnsIndex, NumericIndexAndPerRecordIndex)
{
    std::vector<NumericCase> cases = {
        {"with missing", {3, 1, NaN, 3}, 4, {1, 3, NaN}, {1, 0, 2, 1}},
        {"no missing", {5, 5, 2}, 3, {2, 5}, {1, 1, 0}},
        {"fractions use the hash", {0.5, 2, 0.5}, 3, {0.5, 2}, {0, 1, 0}},
        {"narrow integer span", {0, 8190, 0}, 3, {0, 8190}, {0, 1, 0}},
        {"wide integer span", {8191, 0}, 2, {0, 8191}, {1, 0}},
        {"negative integers", {-3, -1, -3, NaN}, 4, {-3, -1, NaN}, {0, 1, 0, 2}},
        {"zero and minus zero are one", {-0.0, 0.0, 1}, 3, {0, 1}, {0, 0, 1}},
        {"no values", {}, 0, {NaN}, {}},
        {"only missing", {NaN, NaN}, 2, {NaN}, {0, 0}},
        {"fewer values than records", {4, 2}, 4, {2, 4, NaN}, {1, 0, 2, 2}},
        {"huge values", {1e300, -1e300, 1e300}, 3, {-1e300, 1e300}, {1, 0, 1}},
    };
    // Many distinct values take the sorting path.
    NumericCase many{"many distinct", {}, 200000, {}, {}};
    for (int i = 0; i < 200000; ++i) {
        const double v = (i * 7919 % 200000) + 0.25;
        many.values.push_back(v);
    }
    for (int i = 0; i < 200000; ++i)
        many.index.push_back(i + 0.25);
    for (int i = 0; i < 200000; ++i)
        many.indexed.push_back(i * 7919 % 200000);
    cases.push_back(many);

    for (const NumericCase &c : cases) {
        ds_index_buffer<double> index;
        const int64_t n = ds_num_build_index(c.values.data(), int64_t(c.values.size()), c.records, &index);
        expect_same(std::vector<double>(index.entries, index.entries + n), c.index, c.name);
        EXPECT_EQ(ds_num_unique_count(c.values.data(), int64_t(c.values.size()), c.records),
                  int64_t(c.index.size()))
            << c.name;
        std::vector<int32_t> indexed(size_t(c.records), -7);
        ds_num_indexed_values(c.values.data(), int64_t(c.values.size()), c.records, index.entries, n,
                              indexed.data());
        EXPECT_EQ(indexed, c.indexed) << c.name;
        std::free(index.entries);
    }
}

TEST(ColumnsIndex, IndexBufferStartsAt1024AndDoubles)
{
    std::vector<double> values(1500);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i) + 0.5;
    ds_index_buffer<double> index;
    ds_num_build_index(values.data(), 10, 10, &index);
    EXPECT_EQ(index.capacity, 1024);
    ds_num_build_index(values.data(), 1500, 1500, &index);
    EXPECT_EQ(index.capacity, 2048);
    EXPECT_EQ(index.used, 1500);
    std::free(index.entries);
}

TEST(ColumnsIndex, DisplayOrder)
{
    const struct {
        const char *name;
        std::vector<int64_t> ordered; // positions of the ordered values, -1 absent
        int64_t index_count;
        std::vector<int32_t> order;
    } cases[] = {
        // ordered values [3, 7, 1] over the index [1, 3, NaN]: 7 is absent.
        {"listed first, absent skipped", {1, -1, 0}, 3, {1, 0, 2}},
        {"identity without a list", {}, 4, {0, 1, 2, 3}},
        {"each position once", {2, 2, 0, 2}, 3, {2, 0, 1}},
        {"out of range ignored", {5, 1}, 2, {1, 0}},
    };
    for (const auto &c : cases) {
        std::vector<int32_t> order(size_t(c.index_count), -1);
        ds_index_display_order(c.ordered.data(), int64_t(c.ordered.size()), c.index_count, order.data());
        EXPECT_EQ(order, c.order) << c.name;
    }
}

uint8_t bits(std::initializer_list<int> set)
{
    uint8_t b = 0;
    for (int i : set)
        b |= uint8_t(1 << i);
    return b;
}

TEST(ColumnsIndex, NumericCounts)
{
    const double index[] = {1, 3, NaN};
    const int32_t indexed[] = {1, 0, 2, 1};
    const uint8_t missing[] = {bits({2})};
    const struct {
        const char *name;
        std::vector<uint8_t> row_mask;
        bool use_mask;
        std::vector<int32_t> weights;
        std::vector<int64_t> counts;
        std::vector<int64_t> missing_flags;
    } cases[] = {
        {"all records", {}, false, {}, {1, 2, 1}, {0, 0, 1}},
        {"row mask", {bits({0, 2})}, true, {}, {0, 1, 1}, {0, 0, 1}},
        {"mask of length 0 keeps none", {}, true, {}, {0, 0, 0}, {0, 0, 1}},
        {"weights", {}, false, {2, 3, 4, 5}, {3, 7, 4}, {0, 0, 1}},
        {"weights shorter than records", {}, false, {2, 3}, {3, 3, 1}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        // A non-null mask of length 0 keeps nothing, whatever its bytes.
        static const uint8_t all_bits = 0xff;
        const uint8_t *mask = !c.use_mask ? nullptr : c.row_mask.empty() ? &all_bits : c.row_mask.data();
        ds_num_counts_s out[3];
        ds_num_counts(indexed, 4, index, 3, missing, 1, mask, int64_t(c.row_mask.size()),
                      c.weights.empty() ? nullptr : c.weights.data(), int64_t(c.weights.size()), out);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(out[j].count, c.counts[j]) << c.name << " entry " << j;
            EXPECT_EQ(out[j].is_missing, c.missing_flags[j]) << c.name << " entry " << j;
        }
    }
    // Frequency weights [2, 3] over values [5, 5] give one entry {5, 5, 0}.
    const double five[] = {5};
    const int32_t zeros[] = {0, 0};
    const int32_t w[] = {2, 3};
    ds_num_counts_s one;
    ds_num_counts(zeros, 2, five, 1, nullptr, 0, nullptr, 0, w, 2, &one);
    EXPECT_EQ(one.value, 5);
    EXPECT_EQ(one.count, 5);
    EXPECT_EQ(one.is_missing, 0);
}

class ColumnsTextIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

std::vector<std::string> as_strings(const char *const *entries, int64_t n)
{
    std::vector<std::string> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back(entries[i] ? entries[i] : "<null>");
    return out;
}

TEST_F(ColumnsTextIndex, IndexAndPerRecordIndex)
{
    const struct {
        const char *name;
        std::vector<const char *> strings;
        std::vector<std::string> index;
        std::vector<int32_t> indexed;
    } cases[] = {
        {"single bytes with missing", {"b", nullptr, "a", "b", ""}, {"a", "b", "<null>"}, {1, 2, 0, 1, 2}},
        {"one longer text switches to hashing", {"b", nullptr, "a", "b", "", "ab"},
         {"a", "ab", "b", "<null>"}, {2, 3, 0, 2, 3, 1}},
        {"collation, not bytes", {"b", "B", "a", "A", "\xc3\xa9", "e", "f"},
         {"a", "A", "b", "B", "e", "\xc3\xa9", "f"}, {2, 3, 0, 1, 5, 4, 6}},
        {"no missing", {"x", "y"}, {"x", "y"}, {0, 1}},
        {"all missing", {nullptr, ""}, {"<null>"}, {0, 0}},
    };
    for (const auto &c : cases) {
        ds_index_buffer<const char *> index;
        const int64_t n = ds_txt_build_index(c.strings.data(), int64_t(c.strings.size()), &index);
        EXPECT_EQ(as_strings(index.entries, n), c.index) << c.name;
        EXPECT_EQ(ds_txt_unique_count(c.strings.data(), int64_t(c.strings.size()), -1), n) << c.name;
        std::vector<int32_t> indexed(c.strings.size(), -1);
        ASSERT_TRUE(ds_txt_indexed_values(c.strings.data(), int64_t(c.strings.size()), index.entries, n,
                                          indexed.data()));
        EXPECT_EQ(indexed, c.indexed) << c.name;
        std::free(index.entries);
        // The index and the positions from one pass.
        ds_index_buffer<const char *> together;
        std::vector<int32_t> positions(c.strings.size(), -7);
        const int64_t m = ds_txt_build_index_with_values(c.strings.data(), int64_t(c.strings.size()), &together,
                                                         positions.data());
        EXPECT_EQ(as_strings(together.entries, m), c.index) << c.name;
        EXPECT_EQ(positions, c.indexed) << c.name;
        std::free(together.entries);
    }
}

TEST_F(ColumnsTextIndex, OnePassAgreesAcrossChunks)
{
    // Equal texts at different addresses, first met in different chunks,
    // some only at the end, with missing records scattered: the positions
    // of one pass are those of the index built on its own.
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back(i % 7 == 3 ? std::string() : "t" + std::to_string((i * 37) % (i < 4000 ? 40 : 300)));
    std::vector<const char *> strings;
    for (int i = 0; i < 5000; ++i)
        strings.push_back(i % 11 == 5 ? nullptr : texts[size_t(i)].c_str());
    for (const int64_t records : {int64_t(1), int64_t(23), int64_t(5000)}) {
        ds_index_buffer<const char *> index, together;
        const int64_t n = ds_txt_build_index(strings.data(), records, &index);
        std::vector<int32_t> expected(static_cast<size_t>(records)), positions(static_cast<size_t>(records));
        ASSERT_TRUE(ds_txt_indexed_values(strings.data(), records, index.entries, n, expected.data()));
        const int64_t m = ds_txt_build_index_with_values(strings.data(), records, &together, positions.data());
        EXPECT_EQ(as_strings(together.entries, m), as_strings(index.entries, n)) << records;
        EXPECT_EQ(positions, expected) << records;
        std::free(index.entries);
        std::free(together.entries);
    }
}

TEST_F(ColumnsTextIndex, OnePassOverOffsets)
{
    // "b\0a\0\0ab\0" then bytes after the last whole text.
    const char texts[] = {'b', 0, 'a', 0, 0, 'a', 'b', 0, 'z', 'z'};
    const int64_t text_end = 8;
    const struct {
        const char *name;
        std::vector<int64_t> offsets;
        int64_t records;
        std::vector<std::string> index;
        std::vector<int32_t> indexed;
    } cases[] = {
        {"texts, a missing and an empty one", {0, -1, 2, 0, 4}, 5, {"a", "b", "<null>"}, {1, 2, 0, 1, 2}},
        {"the second text of a longer one", {5, 6, 2}, 3, {"a", "ab", "b"}, {1, 2, 0}},
        {"past the whole texts", {0, 8, 9, 100}, 4, {"b", "<null>"}, {0, 1, 1, 1}},
        {"records past the offsets", {2}, 3, {"a", "<null>"}, {0, 1, 1}},
        {"no offsets", {}, 2, {"<null>"}, {0, 0}},
    };
    for (const auto &c : cases) {
        ds_index_buffer<const char *> index;
        std::vector<int32_t> positions(static_cast<size_t>(c.records), -7);
        const int64_t n = ds_txt_build_index_at_offsets(texts, text_end,
                                                        reinterpret_cast<const uint8_t *>(c.offsets.data()),
                                                        int64_t(c.offsets.size()), c.records, &index,
                                                        positions.data());
        EXPECT_EQ(as_strings(index.entries, n), c.index) << c.name;
        EXPECT_EQ(positions, c.indexed) << c.name;
        std::free(index.entries);
        // The distinct values the index holds are the ones counted there,
        // and a bound one below stops the count past it.
        const auto *offsets = reinterpret_cast<const uint8_t *>(c.offsets.data());
        const int64_t distinct = int64_t(c.index.size());
        EXPECT_EQ(ds_txt_unique_count_at_offsets(texts, text_end, offsets, int64_t(c.offsets.size()), c.records, -1),
                  distinct)
            << c.name;
        EXPECT_GT(ds_txt_unique_count_at_offsets(texts, text_end, offsets, int64_t(c.offsets.size()), c.records,
                                                 distinct - 1),
                  distinct - 1)
            << c.name;
    }
}

TEST_F(ColumnsTextIndex, OnePassOverOffsetsAgreesWithTwoPassesForTextsOfEveryLength)
{
    // Texts of one to nine bytes sharing prefixes, high bytes among them,
    // each stored many times; the last copies lie so near the end of the
    // texts that they are read by their bytes, the others as words. Index,
    // positions and counts are those of the two-pass functions over the
    // same texts as pointers; the flags those of ds_txt_counts.
    const std::vector<std::string> distinct = {"a",       "ab",        "abc",    "abcdefg", "abcdefgh",
                                               "abcdefghi", "b",       "\x01",   "\xc3\xa9", "\xff\xfe",
                                               "a b",     "abcdef\x80"};
    std::string texts;
    std::vector<std::vector<int64_t>> copies(distinct.size());
    for (int round = 0; round < 50; ++round)
        for (size_t k = 0; k < distinct.size(); ++k) {
            copies[k].push_back(int64_t(texts.size()));
            texts += distinct[k];
            texts.push_back('\0');
        }
    const int64_t text_end = int64_t(texts.size());
    const int64_t records = 20000;
    std::vector<int64_t> offsets;
    std::vector<const char *> strings;
    for (int64_t i = 0; i < records - 5; ++i) {
        const size_t k = size_t((i * 7) % int64_t(distinct.size()));
        const int64_t at = i % 13 == 4 ? -1 : copies[k][size_t((i / 3) % 50)];
        offsets.push_back(at);
        strings.push_back(at < 0 ? nullptr : texts.data() + at);
    }
    strings.resize(size_t(records), nullptr); // the last five are past the offsets
    std::vector<uint8_t> missing(size_t(records + 7) / 8, 0);
    for (int64_t i = 0; i < records; ++i)
        if (!strings[size_t(i)])
            missing[size_t(i >> 3)] |= uint8_t(1u << (i & 7));

    ds_index_buffer<const char *> index, together;
    const int64_t n = ds_txt_build_index(strings.data(), records, &index);
    std::vector<int32_t> expected(static_cast<size_t>(records)), positions(static_cast<size_t>(records), -7);
    ASSERT_TRUE(ds_txt_indexed_values(strings.data(), records, index.entries, n, expected.data()));
    std::vector<ds_txt_counts_s> counted(static_cast<size_t>(n)), flagged(static_cast<size_t>(n));
    ds_txt_counts(expected.data(), records, index.entries, n, missing.data(), int64_t(missing.size()), nullptr, 0,
                  nullptr, 0, counted.data());
    std::vector<int64_t> counts;
    const int64_t m = ds_txt_build_index_at_offsets(texts.data(), text_end,
                                                    reinterpret_cast<const uint8_t *>(offsets.data()),
                                                    int64_t(offsets.size()), records, &together, positions.data(),
                                                    &counts);
    ASSERT_EQ(as_strings(together.entries, m), as_strings(index.entries, n));
    EXPECT_EQ(m, int64_t(distinct.size()) + 1);
    EXPECT_EQ(positions, expected);
    ASSERT_EQ(int64_t(counts.size()), n);
    ds_txt_missing_flags(positions.data(), records, n, missing.data(), int64_t(missing.size()), flagged.data());
    for (int64_t j = 0; j < n; ++j) {
        EXPECT_EQ(counts[size_t(j)], counted[size_t(j)].count) << "entry " << j;
        EXPECT_EQ(flagged[size_t(j)].is_missing, counted[size_t(j)].is_missing) << "entry " << j;
    }
    // The pointers give the same counts.
    std::vector<int64_t> from_pointers;
    ds_index_buffer<const char *> again;
    ASSERT_EQ(ds_txt_build_index_with_values(strings.data(), records, &again, positions.data(), &from_pointers), n);
    EXPECT_EQ(from_pointers, counts);
    std::free(index.entries);
    std::free(together.entries);
    std::free(again.entries);
}

TEST_F(ColumnsTextIndex, OnePassOverManyOffsetsAgreesWithTwoPassesWhateverTheFirstRecordsHold)
{
    // Columns long enough that the pass knows the texts of its first and
    // some spread records before it starts: texts that all appear there,
    // rare texts elsewhere (which then take their places among the others),
    // missing first records, runs of one text, and texts that hardly repeat.
    // Index, positions and counts are those of the two-pass functions over
    // pointers.
    const int64_t records = 100000;
    const struct {
        const char *name;
        std::function<std::string(int64_t)> text; // empty: missing
    } cases[] = {
        {"every text among the first", [](int64_t i) { return "c" + std::to_string((i * 7) % 30); }},
        {"rare texts past them",
         [](int64_t i) {
             return i % 997 == 500 ? "a rare text " + std::to_string(i) : i % 13 == 4 ? std::string()
                                                                               : "c" + std::to_string((i * 7) % 30);
         }},
        {"missing first records", [](int64_t i) { return i < 60000 ? std::string() : "m" + std::to_string(i % 5); }},
        {"runs of one text, short and long, broken by missing ones",
         [](int64_t i) {
             return i % 101 == 7 ? std::string()
                    : (i / 300) % 3 == 2 ? "a text longer than a word " + std::to_string((i / 100) % 4)
                                          : "r" + std::to_string((i / 100) % 10);
         }},
        {"texts that hardly repeat", [](int64_t i) { return "u" + std::to_string(i / 2); }},
    };
    for (const auto &c : cases) {
        std::string texts;
        std::vector<int64_t> offsets;
        for (int64_t i = 0; i < records; ++i) {
            const std::string t = c.text(i);
            offsets.push_back(t.empty() ? -1 : int64_t(texts.size()));
            texts += t;
            if (!t.empty())
                texts.push_back('\0');
        }
        std::vector<const char *> strings;
        for (int64_t at : offsets)
            strings.push_back(at < 0 ? nullptr : texts.data() + at);
        ds_index_buffer<const char *> index, together;
        const int64_t n = ds_txt_build_index(strings.data(), records, &index);
        std::vector<int32_t> expected(static_cast<size_t>(records)), positions(static_cast<size_t>(records), -7);
        ASSERT_TRUE(ds_txt_indexed_values(strings.data(), records, index.entries, n, expected.data())) << c.name;
        std::vector<int64_t> expected_counts(static_cast<size_t>(n), 0), counts;
        for (int32_t p : expected)
            ++expected_counts[size_t(p)];
        const int64_t m = ds_txt_build_index_at_offsets(texts.data(), int64_t(texts.size()),
                                                        reinterpret_cast<const uint8_t *>(offsets.data()), records,
                                                        records, &together, positions.data(), &counts);
        EXPECT_EQ(as_strings(together.entries, m), as_strings(index.entries, n)) << c.name;
        EXPECT_EQ(positions, expected) << c.name;
        EXPECT_EQ(counts, expected_counts) << c.name;
        std::free(index.entries);
        std::free(together.entries);
    }
}

TEST_F(ColumnsTextIndex, LocaleDecidesTheOrder)
{
    // Swedish sorts a-ring after z; English puts it with a.
    const std::vector<const char *> strings = {"z", "\xc3\xa5", "a"};
    const struct {
        const char *locale;
        std::vector<std::string> index;
    } cases[] = {{"en_US", {"a", "\xc3\xa5", "z"}}, {"sv_SE", {"a", "z", "\xc3\xa5"}}};
    for (const auto &c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        ds_index_buffer<const char *> index;
        const int64_t n = ds_txt_build_index(strings.data(), 3, &index);
        EXPECT_EQ(as_strings(index.entries, n), c.index) << c.locale;
        std::free(index.entries);
        EXPECT_EQ(ds_collate_strings("\xc3\xa5", "z") > 0, std::string(c.locale) == "sv_SE");
    }
    EXPECT_EQ(ds_collate_strings(nullptr, "a"), 1);
    EXPECT_EQ(ds_collate_strings("a", nullptr), -1);
    EXPECT_EQ(ds_collate_strings(nullptr, nullptr), 0);
}

TEST_F(ColumnsTextIndex, UniqueCountStopsAtTheBound)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 151; ++i)
        texts.push_back("t" + std::to_string(i));
    std::vector<const char *> strings;
    for (const auto &t : texts)
        strings.push_back(t.c_str());
    EXPECT_EQ(ds_txt_unique_count(strings.data(), 151, 150), 151);
    EXPECT_EQ(ds_txt_unique_count(strings.data(), 150, 150), 150);
    strings[149] = nullptr; // 149 texts and missing values: 150
    EXPECT_EQ(ds_txt_unique_count(strings.data(), 150, 150), 150);

    // Tall columns are counted in chunks side by side: the same answers
    // when the texts repeat throughout, or when the 151st comes last, with
    // the missing values in one place.
    struct Tall {
        int distinct;        // texts t0, t1, ... in turn
        bool missing;        // record 1000 is missing
        bool one_more_last;  // the last record holds a text of its own
        int64_t bound, want;
    };
    const Tall cases[] = {
        {150, false, false, 150, 150}, {150, true, false, 150, 151}, {149, true, false, 150, 150},
        {150, false, true, 150, 151},  {5, false, false, 150, 5},    {5, true, true, 150, 7},
        {150, false, false, -1, 150},  {3, false, false, 0, 1},
    };
    const int64_t records = 3000000;
    for (const Tall &c : cases) {
        std::vector<const char *> tall(static_cast<size_t>(records));
        for (int64_t i = 0; i < records; ++i)
            tall[size_t(i)] = texts[size_t(i % c.distinct)].c_str();
        if (c.missing)
            tall[1000] = "";
        if (c.one_more_last)
            tall.back() = "one more";
        EXPECT_EQ(ds_txt_unique_count(tall.data(), records, c.bound), c.want)
            << c.distinct << " texts, missing " << c.missing << ", one more last " << c.one_more_last << ", bound "
            << c.bound;
    }
}

TEST_F(ColumnsTextIndex, CountsChunksAndFlags)
{
    EXPECT_EQ(ds_txt_counts_chunks(100, 7), 8u);
    EXPECT_EQ(ds_txt_counts_chunks(10, 7), 1u);
    EXPECT_EQ(ds_txt_counts_chunks(1000, 7), 16u);

    const char *index[] = {"a", "b", nullptr};
    const int32_t indexed[] = {1, 2, 0, 1, 2};
    const uint8_t missing[] = {bits({1, 4})};
    const uint8_t row_mask[] = {bits({0, 1, 2})};
    const int32_t weights[] = {1, 1, 4, 2, 1};
    ds_txt_counts_s out[3];
    ds_txt_counts(indexed, 5, index, 3, missing, 1, row_mask, 1, weights, 5, out);
    EXPECT_STREQ(out[0].text, "a");
    EXPECT_EQ(out[0].count, 4);
    EXPECT_EQ(out[1].count, 1);
    EXPECT_EQ(out[2].count, 1);
    EXPECT_EQ(out[2].text, nullptr);
    EXPECT_EQ(out[0].is_missing, 0);
    EXPECT_EQ(out[1].is_missing, 0);
    EXPECT_EQ(out[2].is_missing, 1);

    // Many records over few values run in 16 chunks and add up the same.
    std::vector<int32_t> many(100000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = int32_t(i % 3);
    ds_txt_counts(many.data(), int64_t(many.size()), index, 3, nullptr, 0, nullptr, 0, nullptr, 0, out);
    EXPECT_EQ(out[0].count, 33334);
    EXPECT_EQ(out[1].count, 33333);
    EXPECT_EQ(out[2].count, 33333);
}

} // namespace
