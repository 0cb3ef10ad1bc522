// The records table's index without a window: which record each row shows
// and the row of each record, over every record or a mask, in record order
// or sorted by a column, up or down. Reference rows:
//   Rscript tests/model/reference/record_index_reference.R
// (order(..., method = "radix"), stable, missing values lowest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DSRecordIndex.h"
#include "stats_fixture.h"

namespace {

// The reference rows by key.
std::vector<int64_t> reference_rows(const std::string &key)
{
    static const std::map<std::string, std::vector<int64_t>> rows = [] {
        std::map<std::string, std::vector<int64_t>> out;
        std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/record_index_reference.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string k;
            words >> k;
            for (int64_t r; words >> r;)
                out[k].push_back(r);
        }
        return out;
    }();
    const auto found = rows.find(key);
    return found == rows.end() ? std::vector<int64_t>{} : found->second;
}

TEST(RecordIndex, RowsOfEveryRecordOrAMaskByRecordOrByAColumnAgreeWithR)
{
    StatsWorld world;
    StatsTable *table = world.table(12);
    DSNumericDataColumn *x = world.numeric(table, {3, NAN, 1, 3, 2, NAN, 5, 1, 2, 3, 0.5, NAN}, "x");
    // Records 0, 1, 3, 4, 5, 7, 8, 9 and 11.
    const uint8_t keep[] = {0xBB, 0x0B};
    for (bool masked : {false, true})
        for (DSColumn *by : {static_cast<DSColumn *>(nullptr), static_cast<DSColumn *>(x)})
            for (bool ascending : {true, false}) {
                const std::string key = std::string(masked ? "mask" : "all") + (by ? ".x" : ".record") +
                                        (ascending ? ".up" : ".down");
                SCOPED_TRACE(key);
                const std::vector<int64_t> expected = reference_rows(key);
                ASSERT_FALSE(expected.empty());
                DSRecordIndex index;
                ASSERT_EQ(index.rebuild(12, masked ? keep : nullptr, masked ? 2 : 0, by, ascending),
                          int64_t(expected.size()));
                std::vector<int64_t> shown;
                for (int64_t row = 0; row < int64_t(expected.size()); ++row)
                    shown.push_back(index.recordForRow(row));
                EXPECT_EQ(shown, expected);
                for (size_t row = 0; row < expected.size(); ++row)
                    EXPECT_EQ(index.rowForRecord(expected[row]), int64_t(row)) << "record " << expected[row];
                for (int64_t j = 0; j < 12; ++j) {
                    if (std::find(expected.begin(), expected.end(), j) == expected.end()) {
                        EXPECT_EQ(index.rowForRecord(j), -1) << "record " << j;
                    }
                }
                EXPECT_EQ(index.recordForRow(int64_t(expected.size())), -1);
                EXPECT_EQ(index.recordForRow(-1), -1);
                EXPECT_EQ(index.rowForRecord(12), -1);
            }
}

TEST(RecordIndex, FilterMaskMapsRowsAndRecords)
{
    DSRecordIndex index;
    EXPECT_EQ(index.recordForRow(0), -1) << "never built";
    EXPECT_EQ(index.rowForRecord(0), -1) << "never built";
    const uint8_t keep_1_and_3 = 0b01010;
    EXPECT_EQ(index.rebuild(5, &keep_1_and_3, 1, nullptr, true), 2);
    EXPECT_EQ(index.rowForRecord(0), -1);
    EXPECT_EQ(index.rowForRecord(1), 0);
    EXPECT_EQ(index.rowForRecord(2), -1);
    EXPECT_EQ(index.rowForRecord(3), 1);
    EXPECT_EQ(index.rowForRecord(4), -1);
    EXPECT_EQ(index.recordForRow(2), -1);
    const uint8_t none = 0;
    EXPECT_EQ(index.rebuild(5, &none, 1, nullptr, true), 0);
    EXPECT_EQ(index.rebuild(5, &none, 0, nullptr, true), 0);
    EXPECT_EQ(index.rebuild(0, nullptr, 0, nullptr, true), 0);
}

// Enough records for the index to be built in several chunks, masks that
// keep every, none, some or a short run of them, in record order or by a
// column with ties, both ways: each row and record maps as a plain walk of
// the mask and a stable sort of the kept records say.
TEST(RecordIndex, LargeIndexesMapRowsAndRecordsAsAPlainWalkDoes)
{
    const int64_t n = 300'007;
    std::vector<double> keys(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j)
        keys[size_t(j)] = j % 11 == 0 ? NAN : double((j * 7919) % 1000);
    StatsWorld world;
    StatsTable *table = world.table(n);
    DSColumn *by = world.numeric(table, keys, "k");
    std::vector<uint8_t> some(size_t((n + 7) / 8)), all(some.size(), 0xff), none(some.size(), 0);
    uint32_t state = 12345;
    for (uint8_t &byte : some) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    struct Mask {
        const char *name;
        const uint8_t *bits;
        uint64_t length;
    } masks[] = {
        {"no mask", nullptr, 0},
        {"all", all.data(), all.size()},
        {"none", none.data(), none.size()},
        {"some", some.data(), some.size()},
        {"short", some.data(), 5000},
    };
    for (const Mask &m : masks)
        for (DSColumn *sort : {static_cast<DSColumn *>(nullptr), by})
            for (bool ascending : {true, false}) {
                std::vector<int64_t> expected;
                for (int64_t j = 0; j < n; ++j)
                    if (!m.bits || (uint64_t(j >> 3) < m.length && (m.bits[j >> 3] >> (j & 7) & 1)))
                        expected.push_back(j);
                auto key = [&](int64_t j) { return std::isnan(keys[size_t(j)]) ? -INFINITY : keys[size_t(j)]; };
                if (sort)
                    std::stable_sort(expected.begin(), expected.end(), [&](int64_t a, int64_t b) {
                        return ascending ? key(a) < key(b) : key(a) > key(b);
                    });
                else if (!ascending)
                    std::reverse(expected.begin(), expected.end());
                const std::string what =
                    std::string(m.name) + (sort ? " by k" : " by record") + (ascending ? " up" : " down");
                DSRecordIndex index;
                ASSERT_EQ(index.rebuild(n, m.bits, m.length, sort, ascending), int64_t(expected.size())) << what;
                std::vector<int64_t> row_of(size_t(n), -1);
                for (size_t row = 0; row < expected.size(); ++row) {
                    row_of[size_t(expected[row])] = int64_t(row);
                    ASSERT_EQ(index.recordForRow(int64_t(row)), expected[row]) << what << " row " << row;
                }
                for (int64_t j = 0; j < n; ++j)
                    ASSERT_EQ(index.rowForRecord(j), row_of[size_t(j)]) << what << " record " << j;
                EXPECT_EQ(index.recordForRow(int64_t(expected.size())), -1) << what;
                EXPECT_EQ(index.rowForRecord(n), -1) << what;
            }
}

} // namespace
