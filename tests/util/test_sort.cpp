#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "ds_compare.h"
#include "ds_select.h"
#include "ds_sort.h"

namespace {

using SortFn = void (*)(double *, int32_t *, int64_t);

void parallel(double *v, int32_t *c, int64_t n)
{
    ds_parallel_sort(v, c, n);
}

void serial(double *v, int32_t *c, int64_t n)
{
    ds_sort_serial(v, c, n);
}

std::vector<int32_t> iota32(size_t n)
{
    std::vector<int32_t> c(n);
    std::iota(c.begin(), c.end(), 0);
    return c;
}

// Sorted ascending, NaN last, and each companion still names its value.
void expect_sorted_with_companions(const std::vector<double> &original, const std::vector<double> &v,
                                   const std::vector<int32_t> &c)
{
    ASSERT_EQ(v.size(), original.size());
    size_t numbers = 0;
    while (numbers < v.size() && !std::isnan(v[numbers]))
        ++numbers;
    for (size_t i = numbers; i < v.size(); ++i)
        ASSERT_TRUE(std::isnan(v[i])) << "number after NaN at " << i;
    for (size_t i = 0; i + 1 < numbers; ++i)
        ASSERT_LE(v[i], v[i + 1]) << i;
    std::vector<int32_t> seen(c);
    std::sort(seen.begin(), seen.end());
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], int32_t(i)) << "companion lost";
    for (size_t i = 0; i < v.size(); ++i) {
        double o = original[size_t(c[i])];
        ASSERT_TRUE(o == v[i] || (std::isnan(o) && std::isnan(v[i]))) << i;
    }
}

std::vector<double> random_values(size_t n, unsigned seed, double nan_share = 0)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unit;
    std::vector<double> v(n);
    for (auto &x : v)
        x = unit(rng) < nan_share ? NAN : normal(rng) * 1000;
    return v;
}

} // namespace

TEST(Sort, MatchesStdSortWithCompanions)
{
    struct Case {
        const char *what;
        SortFn sort;
        size_t n;
        double nan_share;
    } cases[] = {
        {"serial, empty", serial, 0, 0},
        {"serial, one", serial, 1, 0},
        {"serial, 1000", serial, 1000, 0},
        {"serial, NaN", serial, 1000, 0.1},
        {"parallel, 4,095 serially", parallel, 4095, 0},
        {"parallel, 4,096 in chunks", parallel, 4096, 0},
        {"parallel, 200,001", parallel, 200001, 0},
        {"parallel, NaN", parallel, 100000, 0.2},
        {"parallel, all NaN", parallel, 5000, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto original = random_values(c.n, unsigned(c.n), c.nan_share);
        auto v = original;
        auto comp = iota32(c.n);
        c.sort(v.data(), comp.data(), int64_t(v.size()));
        expect_sorted_with_companions(original, v, comp);
        // Without a companion the values come out the same.
        auto w = original;
        c.sort(w.data(), nullptr, int64_t(w.size()));
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_TRUE(v[i] == w[i] || (std::isnan(v[i]) && std::isnan(w[i])));
    }
}

TEST(Sort, OrdersOfInput)
{
    // Ascending, descending, few distinct values (which must not turn the
    // quicksort quadratic) and integer data sorted by counting.
    const size_t n = 300000;
    std::mt19937 rng(5);
    std::vector<std::vector<double>> inputs(5, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i) {
        inputs[0][i] = double(i) * 0.5;
        inputs[1][i] = -double(i) * 0.25;
        inputs[2][i] = (rng() % 3) * 0.1;
        inputs[3][i] = double(int(rng() % 8000) - 4000);
        inputs[4][i] = double(rng() % 1000000);
    }
    for (SortFn sort : {parallel, serial}) {
        for (const auto &original : inputs) {
            auto v = original;
            auto c = iota32(n);
            sort(v.data(), c.data(), int64_t(n));
            expect_sorted_with_companions(original, v, c);
        }
    }
}

TEST(Sort, ParallelSortIsStableAcrossChunks)
{
    // 4,096 values: 16 chunks of 256, each of one value, so every chunk is
    // already sorted and the merges alone order them; equal values of
    // different chunks keep the earlier chunk first.
    std::vector<double> v(4096);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (i / 256) % 2 ? 1.5 : 2.5;
    auto c = iota32(v.size());
    ds_parallel_sort(v.data(), c.data(), int64_t(v.size()));
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(v[i], 1.5);
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] == v[i - 1]) {
            ASSERT_LT(c[i - 1], c[i]) << i;
        }
}

TEST(Sort, SerialUpTo4095)
{
    // Equal fractions: the serial quicksort moves their companions, while
    // the chunked sort leaves an ascending chunk as it is and merges stably.
    for (size_t n : {4095u, 4096u}) {
        std::vector<double> v(n, 0.5);
        auto c = iota32(n);
        ds_parallel_sort(v.data(), c.data(), int64_t(n));
        EXPECT_EQ(c == iota32(n), n == 4096) << n;
    }
}

TEST(Sort, CountingChunksKeepCompanionOrder)
{
    // Integers from 0 to 8,191 in every chunk: counting sort, which keeps
    // the record numbers of equal values in their order.
    const size_t n = 16 * 10000;
    std::mt19937 rng(11);
    std::vector<double> original(n);
    for (size_t i = 0; i < n; ++i)
        original[i] = double(rng() % 8192);
    original[0] = 0;
    original[1] = 8191;
    auto v = original;
    auto c = iota32(n);
    ds_parallel_sort(v.data(), c.data(), int64_t(n));
    expect_sorted_with_companions(original, v, c);
    for (size_t i = 1; i < n; ++i)
        if (v[i] == v[i - 1]) {
            ASSERT_LT(c[i - 1], c[i]) << i;
        }
}

TEST(Sort, SixtyFourChunks)
{
    // 16,777,217 values take 64 chunks and six merge passes.
    const size_t n = (size_t(1) << 24) + 1;
    std::vector<double> v(n);
    std::mt19937_64 rng(3);
    for (auto &x : v)
        x = double(rng() >> 11);
    auto expected = v;
    std::sort(expected.begin(), expected.end());
    ds_parallel_sort(v.data(), nullptr, int64_t(n));
    EXPECT_TRUE(v == expected);
}

TEST(IntegerRange, Cases)
{
    struct Case {
        std::vector<double> values;
        int32_t limit;
        int result, minimum, maximum;
    } cases[] = {
        {{2.0, 7.0}, 8192, 1, 2, 7},
        {{2.5}, 8192, 0, 0, 0},
        {{0, 8192}, 8192, 0, 0, 0},
        {{0, 8191}, 8192, 1, 0, 8191},
        {{-3, NAN}, 8192, 0, 0, 0},
        {{3e9}, 8192, 0, 0, 0},
        {{-2147483648.0, -2147483647.0}, 8192, 1, INT32_MIN, INT32_MIN + 1},
        {{}, 8192, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t lo = -99, hi = -99;
        int r = ds_integer_range(c.values.data(), int64_t(c.values.size()), c.limit, &lo, &hi);
        EXPECT_EQ(r, c.result);
        if (r) {
            EXPECT_EQ(lo, c.minimum);
            EXPECT_EQ(hi, c.maximum);
        } else {
            EXPECT_EQ(lo, -99);
            EXPECT_EQ(hi, -99);
        }
    }
}

TEST(IntegerRange, ParallelCombinesChunks)
{
    std::vector<double> v(100000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = double(i % 5000) - 100;
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(ds_parallel_integer_range(v.data(), int64_t(v.size()), 8192, &lo, &hi), 1);
    EXPECT_EQ(lo, -100);
    EXPECT_EQ(hi, 4899);
    v[77777] = 0.5;
    EXPECT_EQ(ds_parallel_integer_range(v.data(), int64_t(v.size()), 8192, &lo, &hi), 0);
}

TEST(SelectKth, SmallCases)
{
    std::vector<double> a = {3, 1, 1};
    EXPECT_EQ(ds_select_kth(0, a.data(), 3), 1);
    EXPECT_EQ(a, (std::vector<double>{1, 3, 1}));
    std::vector<double> b = {3, 1, 1};
    EXPECT_EQ(ds_select_kth(2, b.data(), 3), 3);
    EXPECT_EQ(b, (std::vector<double>{1, 1, 3}));
}

TEST(SelectKth, PartitionsAroundK)
{
    std::mt19937 rng(9);
    for (size_t n : {2u, 3u, 10u, 1001u, 50000u}) {
        std::vector<double> original(n);
        for (auto &x : original)
            x = double(rng() % (n / 2 + 1));   // many ties
        auto sorted = original;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k : {size_t(0), n / 3, n / 2, n - 1}) {
            auto v = original;
            double x = ds_select_kth(int64_t(k), v.data(), int64_t(n));
            ASSERT_EQ(x, sorted[k]) << n << " " << k;
            ASSERT_EQ(v[k], x);
            for (size_t i = 0; i < k; ++i)
                ASSERT_LE(v[i], x);
            for (size_t i = k + 1; i < n; ++i)
                ASSERT_GE(v[i], x);
        }
    }
}

TEST(SelectKthWeighted, FixedCases)
{
    // Values 5 and 1 with weights 1 and 10: 1 occupies positions 0 to 9.
    for (int64_t k = 0; k <= 10; ++k) {
        std::vector<double> v = {5, 1};
        std::vector<int32_t> w = {1, 10};
        int64_t index = -1, c = -1;
        double x = ds_select_kth_weighted(k, v.data(), 2, w.data(), 11, &index, &c);
        EXPECT_EQ(x, k < 10 ? 1 : 5) << k;
        EXPECT_EQ(v[size_t(index)], x);
        EXPECT_EQ(c, k < 10 ? 0 : 10) << k;
    }
    // k = 0: the first minimum at index 0, cumulative weight 0.
    std::vector<double> v = {4, 2, 9, 2};
    std::vector<int32_t> w = {3, 5, 1, 7};
    int64_t index = -1, c = -1;
    EXPECT_EQ(ds_select_kth_weighted(0, v.data(), 4, w.data(), 16, &index, &c), 2);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(w[0], 5);   // the weight moved with its value

    // A minimum of weight 0 holds no position: position 0 is the next value's.
    std::vector<double> z = {1, 2};
    std::vector<int32_t> zw = {0, 4};
    EXPECT_EQ(ds_select_kth_weighted(0, z.data(), 2, zw.data(), 4, &index, &c), 2);
    EXPECT_EQ(z[size_t(index)], 2);
    EXPECT_EQ(c, 0);
}

TEST(SelectKthWeighted, AgreesWithExpandedPositions)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 40; ++round) {
        size_t n = 1 + rng() % 300;
        std::vector<double> values(n);
        std::vector<int32_t> weights(n);
        std::vector<double> expanded;
        for (size_t i = 0; i < n; ++i) {
            values[i] = double(rng() % 40);
            weights[i] = int32_t(rng() % 4);   // zero weights too
        }
        for (size_t i = 0; i < n; ++i)
            expanded.insert(expanded.end(), size_t(weights[i]), values[i]);
        std::sort(expanded.begin(), expanded.end());
        int64_t total = int64_t(expanded.size());
        for (int64_t k = 0; k < total; k += 1 + total / 7) {
            auto v = values;
            auto w = weights;
            int64_t index = -1, c = -1;
            double x = ds_select_kth_weighted(k, v.data(), int64_t(n), w.data(), total, &index, &c);
            ASSERT_EQ(x, expanded[size_t(k)]) << round << " k " << k;
            ASSERT_EQ(v[size_t(index)], x);
            int64_t before = 0;
            for (int64_t i = 0; i < index; ++i) {
                before += w[size_t(i)];
                ASSERT_LE(v[size_t(i)], x);
            }
            for (size_t i = size_t(index) + 1; i < n; ++i)
                ASSERT_GE(v[i], x);
            ASSERT_EQ(before, c);
            if (k > 0) {
                ASSERT_LE(c, k);
                ASSERT_LT(k, c + w[size_t(index)]);
            }
        }
    }
}

TEST(Unique, CompactsRuns)
{
    std::vector<double> v = {1, 1, 2, 2, 2, 3};
    EXPECT_EQ(ds_unique(v.data(), 6, sizeof(double), ds_compare_double), 3);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(ds_unique(v.data(), 0, sizeof(double), ds_compare_double), 0);
    std::vector<double> nan = {NAN, NAN, 4};
    EXPECT_EQ(ds_unique(nan.data(), 3, sizeof(double), ds_compare_double), 2);
}

TEST(Compare, NanAndNullLast)
{
    std::vector<double> v = {NAN, 2, 1, NAN, -INFINITY};
    std::qsort(v.data(), v.size(), sizeof(double), ds_compare_double);
    EXPECT_EQ(v[0], -INFINITY);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 2);
    EXPECT_TRUE(std::isnan(v[3]) && std::isnan(v[4]));
    double nan = NAN;
    EXPECT_EQ(ds_compare_double(&nan, &nan), 0);

    struct Record {
        double key;
        int payload;
    } records[] = {{NAN, 0}, {3, 1}, {-1, 2}};
    std::qsort(records, 3, sizeof(Record), ds_compare_record_double);
    EXPECT_EQ(records[0].payload, 2);
    EXPECT_EQ(records[1].payload, 1);
    EXPECT_EQ(records[2].payload, 0);

    std::setlocale(LC_COLLATE, "C");
    const char *texts[] = {nullptr, "pear", "apple", nullptr};
    std::qsort(texts, 4, sizeof(const char *), ds_compare_cstring);
    EXPECT_STREQ(texts[0], "apple");
    EXPECT_STREQ(texts[1], "pear");
    EXPECT_EQ(texts[2], nullptr);
    EXPECT_EQ(texts[3], nullptr);
}
