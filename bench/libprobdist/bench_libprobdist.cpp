// The goodness-of-fit statistics over a million sorted values, and the
// series and root finders behind p-values and critical values.
#include "probdist.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<double> sorted_normal(size_t n)
{
    std::mt19937_64 engine(42);
    std::normal_distribution<double> normal;
    std::vector<double> values(n);
    for (double &v : values)
        v = normal(engine);
    std::sort(values.begin(), values.end());
    return values;
}

void BM_KolmogorovSmirnovNormal(benchmark::State &state)
{
    const std::vector<double> values = sorted_normal(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ds_kolmogorov_smirnov_normal(values.data(), nullptr,
                                                              static_cast<int64_t>(values.size()), 0, 1));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KolmogorovSmirnovNormal)->Arg(1'000'000);

void BM_KolmogorovSmirnovKSample(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const int64_t k = state.range(1);
    const std::vector<double> values = sorted_normal(n);
    std::vector<int32_t> groups(n);
    for (size_t i = 0; i < n; ++i)
        groups[i] = static_cast<int32_t>((i * 7919) % static_cast<size_t>(k));
    for (auto _ : state)
        benchmark::DoNotOptimize(ds_kolmogorov_smirnov_k_sample(values.data(), groups.data(), nullptr,
                                                                static_cast<int64_t>(n), k));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KolmogorovSmirnovKSample)->Args({1'000'000, 2})->Args({1'000'000, 10});

void BM_KolmogorovSmirnovTwoSample(benchmark::State &state)
{
    const std::vector<double> first = sorted_normal(500'000);
    std::vector<double> second = sorted_normal(500'001);
    for (double &v : second)
        v += 0.01;
    for (auto _ : state)
        benchmark::DoNotOptimize(ds_kolmogorov_smirnov_2_sample(first.data(), nullptr, 500'000,
                                                                second.data(), nullptr, 500'001));
    state.SetItemsProcessed(state.iterations() * 1'000'001);
}
BENCHMARK(BM_KolmogorovSmirnovTwoSample);

void BM_ShapiroWilk(benchmark::State &state)
{
    const std::vector<double> values = sorted_normal(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ds_shapiro_wilk(values.data(), nullptr, static_cast<int64_t>(values.size())));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShapiroWilk)->Arg(5'000)->Arg(1'000'000);

void BM_KSampleCriticalValue(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ds_critical_value_kolmogorov_smirnov_k_sample(0.05, state.range(0)));
}
BENCHMARK(BM_KSampleCriticalValue)->Arg(1)->Arg(2)->Arg(3)->Arg(9);

void BM_TCriticalValue(benchmark::State &state)
{
    int64_t df = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ds_critical_value_t(df, 0.05));
        df = df % 1000 + 1;
    }
}
BENCHMARK(BM_TCriticalValue);

} // namespace
