// Time columns over a million records: statistics with quartiles, day
// buckets, calendar fields on expansion, and saving the two buffers.
#include <cstdlib>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "DSColumnEntities.h"
#include "DSDataTable.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "DSTimeColumn.h"
#include "DSTimeDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr int64_t kTimeRecords = 1000000;

const DSManagedObjectModel &time_bench_model()
{
    static DSManagedObjectModel *model = [] {
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        ds_add_time_column_entities(*m);
        if (!(m->finalize())) std::abort();
        return m;
    }();
    return *model;
}

struct TimeTable {
    DSManagedObjectContext context{&time_bench_model()};
    DSDataTable *table = nullptr;
    DSTimeDataColumn *column = nullptr;

    TimeTable()
    {
        table = context.insertNewObject<DSDataTable>("DSDataTable");
        table->setNum_records(kTimeRecords);
        column = context.insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
        column->setDefaultValues();
        column->setTable(table);
        fill();
        column->save();
    }
    void fill()
    {
        std::mt19937_64 random(7);
        // Ten years of date-times to the second, a few missing.
        std::uniform_real_distribution<double> when(5.0e8, 5.0e8 + 10 * 31536000.0);
        for (int64_t i = 0; i < kTimeRecords; ++i) {
            if (i % 101 == 0)
                column->appendEmptyValue();
            else
                if (!(column->appendTimeValue(std::floor(when(random)), 1))) std::abort();
        }
    }
};

TimeTable &time_table()
{
    static TimeTable t;
    return t;
}

void BM_TimeStatistics(benchmark::State &state)
{
    TimeTable &t = time_table();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.column->calculateStatsForMask(nullptr, 0, state.range(0)));
}
BENCHMARK(BM_TimeStatistics)->Arg(1)->Arg(255)->Unit(benchmark::kMillisecond);

void BM_TimeDayBuckets(benchmark::State &state)
{
    TimeTable &t = time_table();
    const ds_time_stats_s stats = t.column->calculateStatsForMask(nullptr, 0, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(t.column->binsForMask(nullptr, 0, stats, int32_t(state.range(0))));
}
BENCHMARK(BM_TimeDayBuckets)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond);

void BM_TimeExpansion(benchmark::State &state)
{
    TimeTable &t = time_table();
    for (auto _ : state) {
        t.column->teardown();
        const double *v = nullptr;
        benchmark::DoNotOptimize(t.column->getTimeValues(&v, nullptr));
    }
}
BENCHMARK(BM_TimeExpansion)->Unit(benchmark::kMillisecond);

void BM_TimeSave(benchmark::State &state)
{
    TimeTable &t = time_table();
    for (auto _ : state) {
        state.PauseTiming();
        t.fill();
        state.ResumeTiming();
        t.column->save();
    }
}
BENCHMARK(BM_TimeSave)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
