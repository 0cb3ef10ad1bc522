// The parallel sort against std::sort, and zlib compression and expansion of
// a column's values, on 10 million doubles. The parallel sorts report the
// CPU time of all threads, so their work can be set against std::sort's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>
#include "ds_adler32.h"
#include "ds_compress.h"
#include "ds_sort.h"

namespace {

constexpr size_t kCount = 10'000'000;

// The numbers serve both as benchmark arguments and as indexes into the array in values(), so they
// must stay 0 to 2 and in step with the DenseRange calls at the end.
enum Data { kNormal = 0, kIntegers = 1, kSorted = 2 };

// Fills a set when it is first asked for and keeps it for the whole program, 80 MB each. Callers
// fetch it before their timing loop, so the filling isn't measured, and must not change it, since
// later benchmarks read the same numbers.
const std::vector<double> &values(int kind)
{
    static std::vector<double> data[3];
    std::vector<double> &v = data[kind];
    if (v.empty()) {
        // Each set starts its own generator from the same seed, so its contents don't depend on
        // which benchmarks ran before.
        std::mt19937_64 rng(42);
        std::normal_distribution<double> normal(100, 15);
        v.resize(kCount);
        for (size_t i = 0; i < kCount; ++i) {
            switch (kind) {
            case kNormal: v[i] = normal(rng); break;
            // Ten million draws from 5,000 integers give about 2,000 copies of each, a test of
            // heavy ties.
            case kIntegers: v[i] = double(rng() % 5000); break;
            default: v[i] = double(i) * 0.5; break;
            }
        }
    }
    return v;
}

// Any kind other than 0 or 1 counts as ascending, matching the default case in values().
const char *name_of(int kind)
{
    return kind == kNormal ? "normal" : kind == kIntegers ? "integers below 5000" : "ascending";
}

void BM_ParallelSort(benchmark::State &state)
{
    const auto &source = values(int(state.range(0)));
    std::vector<double> v(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so the unsorted data are put back before each iteration;
        // otherwise the second would sort sorted input. The copy is made with the clock paused.
        std::copy(source.begin(), source.end(), v.begin());
        state.ResumeTiming();
        ds_parallel_sort(v.data(), nullptr, int64_t(v.size()));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetLabel(name_of(int(state.range(0))));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}

void BM_ParallelSortWithCompanion(benchmark::State &state)
{
    const auto &source = values(int(state.range(0)));
    std::vector<double> v(source.size());
    std::vector<int32_t> c(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.begin(), source.end(), v.begin());
        // The companion starts as the positions 0, 1, 2 and so on, and is reset along with the
        // values. Ten million fits easily in 32 bits.
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = int32_t(i);
        state.ResumeTiming();
        ds_parallel_sort(v.data(), c.data(), int64_t(v.size()));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetLabel(name_of(int(state.range(0))));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}

// Follows the same steps as BM_ParallelSort on the same data, so the two can be compared directly.
void BM_StdSort(benchmark::State &state)
{
    const auto &source = values(int(state.range(0)));
    std::vector<double> v(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.begin(), source.end(), v.begin());
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetLabel(name_of(int(state.range(0))));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}

// The serial core on one chunk's worth (625,000 values, a sixteenth).
void BM_SortSerialChunk(benchmark::State &state)
{
    const auto &source = values(kNormal);
    std::vector<double> v(kCount / 16);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.begin(), source.begin() + std::ptrdiff_t(v.size()), v.begin());
        state.ResumeTiming();
        // Argument 1 runs std::sort and 0 the serial core; the label below must follow the same
        // choice.
        if (state.range(0))
            std::sort(v.begin(), v.end());
        else
            ds_sort_serial(v.data(), nullptr, int64_t(v.size()));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetLabel(state.range(0) ? "std::sort" : "ds_sort_serial");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}

// A view of the vector's memory, not a copy, so it holds only while the vector lives and isn't
// resized. The sets from values() satisfy that.
std::span<const uint8_t> bytes_of(const std::vector<double> &v)
{
    return {reinterpret_cast<const uint8_t *>(v.data()), v.size() * sizeof(double)};
}

void BM_Deflate(benchmark::State &state)
{
    auto raw = bytes_of(values(int(state.range(0))));
    size_t packed = 0;
    for (auto _ : state) {
        auto out = zlibDeflate(raw);
        // A failed compression counts as size 0, so a ratio of 0.000000 in the label means there
        // was no output. Otherwise the ratio is packed size over raw size, and smaller is tighter.
        packed = out ? out->size() : 0;
        benchmark::DoNotOptimize(packed);
    }
    state.SetLabel(std::string(name_of(int(state.range(0)))) + ", ratio " +
                   std::to_string(double(packed) / double(raw.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}

void BM_Inflate(benchmark::State &state)
{
    auto raw = bytes_of(values(int(state.range(0))));
    // Packed once, outside the loop, so only expansion is timed. The rate below counts expanded
    // bytes, not packed ones.
    auto packed = zlibDeflate(raw);
    for (auto _ : state) {
        auto out = zlibInflate(*packed);
        benchmark::DoNotOptimize(out->data());
    }
    state.SetLabel(name_of(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}

// Adler-32 of 1 MiB (a piece of an expanded stream): zlib's (0) or ours (1).
void BM_Adler32(benchmark::State &state)
{
    std::vector<uint8_t> bytes(size_t(1) << 20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 2654435761u >> 13);
    for (auto _ : state) {
        // Both calls start from 1, the initial value Adler-32 defines; starting from another would
        // give a different sum.
        uint32_t sum = state.range(0) ? ds_adler32(1, bytes.data(), bytes.size())
                                      : uint32_t(adler32(1, bytes.data(), uInt(bytes.size())));
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(state.range(0) ? "ds_adler32" : "zlib adler32");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_Adler32)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
// The work is spread over threads, so CPU time is taken for the whole process and the rates are
// based on elapsed time. Counting the calling thread alone would understate the work.
BENCHMARK(BM_ParallelSort)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// Stops at 1, so the ascending set is not sorted with a companion.
BENCHMARK(BM_ParallelSortWithCompanion)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_StdSort)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortSerialChunk)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
// Fixed at a single pass per data set, so each figure is one measurement and not an average over
// iterations.
BENCHMARK(BM_Deflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Inflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
