// Unique-value index, per-record index and counts of 10,000,000 records:
// numeric values, and texts with 1,000 distinct values; counts over a mask.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unicode/locid.h>

#include "ds_bins.h"
#include "ds_column_index.h"

namespace {

constexpr int64_t kRecords = 10000000;

// Values with many distinct doubles (and a few missing), as a measured
// column would hold them.
const std::vector<double> &real_values()
{
    static std::vector<double> v = [] {
        std::vector<double> out(kRecords);
        std::mt19937_64 rng(7);
        std::normal_distribution<double> normal(50, 10);
        for (auto &x : out)
            x = std::round(normal(rng) * 1000) / 1000;
        for (int64_t i = 0; i < kRecords; i += 997)
            out[i] = std::nan("");
        return out;
    }();
    return v;
}

// Codes of a narrow integer range, the common categorical case.
const std::vector<double> &code_values()
{
    static std::vector<double> v = [] {
        std::vector<double> out(kRecords);
        std::mt19937_64 rng(11);
        for (auto &x : out)
            x = double(rng() % 100);
        return out;
    }();
    return v;
}

// Every value distinct.
const std::vector<double> &distinct_values()
{
    static std::vector<double> v = [] {
        std::vector<double> out(kRecords);
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> uniform(0, 1);
        for (auto &x : out)
            x = uniform(rng);
        return out;
    }();
    return v;
}

void run_numeric(benchmark::State &state, const std::vector<double> &values)
{
    ds_index_buffer<double> index;
    std::vector<int32_t> indexed(kRecords);
    std::vector<ds_num_counts_s> counts;
    for (auto _ : state) {
        const int64_t n = ds_num_build_index(values.data(), kRecords, kRecords, &index);
        ds_num_indexed_values(values.data(), kRecords, kRecords, index.entries, n, indexed.data());
        counts.resize(size_t(n));
        ds_num_counts(indexed.data(), kRecords, index.entries, n, nullptr, 0, nullptr, 0, nullptr, 0,
                      counts.data());
        benchmark::DoNotOptimize(counts.data());
        state.counters["distinct"] = double(n);
    }
    std::free(index.entries);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_NumericIndexAndCounts_Reals(benchmark::State &state) { run_numeric(state, real_values()); }
void BM_NumericIndexAndCounts_AllDistinct(benchmark::State &state) { run_numeric(state, distinct_values()); }
void BM_NumericIndexAndCounts_Codes(benchmark::State &state) { run_numeric(state, code_values()); }

void BM_TextIndexAndCounts_1000Distinct(benchmark::State &state)
{
    const bool one_pass = state.range(0) != 0;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    std::string block;
    std::vector<size_t> offsets;
    std::mt19937_64 rng(3);
    for (int64_t i = 0; i < kRecords; ++i) {
        offsets.push_back(block.size());
        block += "category " + std::to_string(rng() % 1000);
        block.push_back('\0');
    }
    std::vector<const char *> strings(kRecords);
    for (int64_t i = 0; i < kRecords; ++i)
        strings[i] = block.data() + offsets[i];
    ds_index_buffer<const char *> index;
    std::vector<int32_t> indexed(kRecords);
    std::vector<ds_txt_counts_s> counts;
    for (auto _ : state) {
        // The index and the positions in one pass, or one after the other.
        int64_t n = 0;
        if (one_pass) {
            n = ds_txt_build_index_with_values(strings.data(), kRecords, &index, indexed.data());
        } else {
            n = ds_txt_build_index(strings.data(), kRecords, &index);
            ds_txt_indexed_values(strings.data(), kRecords, index.entries, n, indexed.data());
        }
        counts.resize(size_t(n));
        ds_txt_counts(indexed.data(), kRecords, index.entries, n, nullptr, 0, nullptr, 0, nullptr, 0,
                      counts.data());
        benchmark::DoNotOptimize(counts.data());
        state.counters["distinct"] = double(n);
    }
    std::free(index.entries);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// What a column list's picture counts once a filter changes the mask: the
// records of each of a column's few values (a 0/1 column), and a
// histogram's ten bins, over a mask keeping about two records in three.
void BM_CountsOverMask(benchmark::State &state)
{
    const bool histogram = state.range(0) != 0;
    const std::vector<double> &values = code_values();
    std::vector<int32_t> indexed(kRecords);
    for (int64_t i = 0; i < kRecords; ++i)
        indexed[size_t(i)] = int32_t(values[size_t(i)]) % 2;
    std::vector<uint8_t> mask(size_t((kRecords + 7) / 8));
    std::mt19937_64 rng(13);
    for (auto &byte : mask)
        byte = uint8_t(rng() | rng());
    const double index[2] = {0, 1};
    std::vector<ds_num_counts_s> counts(2);
    std::vector<int64_t> bins(10);
    for (auto _ : state) {
        if (histogram)
            ds_count_bins(values.data(), nullptr, kRecords, mask.data(), int64_t(mask.size()), bins.data(), 0, 100,
                          10, 10);
        else
            ds_num_counts(indexed.data(), kRecords, index, 2, nullptr, 0, mask.data(), int64_t(mask.size()), nullptr,
                          0, counts.data());
        benchmark::DoNotOptimize(counts.data());
        benchmark::DoNotOptimize(bins.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(BM_NumericIndexAndCounts_Reals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericIndexAndCounts_AllDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericIndexAndCounts_Codes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextIndexAndCounts_1000Distinct)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountsOverMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
