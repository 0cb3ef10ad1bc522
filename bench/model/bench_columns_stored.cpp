// The same work through the stored columns of a table: expansion of the
// stored buffers on first read, the unique-value index and the counts.
#include <cstdlib>
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <unicode/locid.h>

#include "DSColumnEntities.h"
#include "DSDataTable.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr int64_t kRecords = 10000000;

const DSManagedObjectModel &bench_model()
{
    static DSManagedObjectModel *model = [] {
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        if (!(m->finalize())) std::abort();
        return m;
    }();
    return *model;
}

struct Table {
    DSManagedObjectContext context{&bench_model()};
    DSDataTable *table;

    Table()
    {
        context.setUndoManager(nullptr);
        table = context.insertNewObject<DSDataTable>("DSDataTable");
        table->setNum_records(kRecords);
    }
    template <class T>
    T *column(const char *entity)
    {
        T *c = context.insertNewObject<T>(entity);
        c->setDefaultValues();
        c->setTable(table);
        c->makeDependencies();
        return c;
    }
};

void BM_StoredNumericIndexAndCounts(benchmark::State &state)
{
    Table t;
    auto *column = t.column<DSNumericDataColumn>("DSNumericDataColumn");
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal(50, 10);
    for (int64_t i = 0; i < kRecords; ++i)
        if (!(column->appendValue(std::round(normal(rng) * 1000) / 1000))) std::abort();
    column->save();
    for (auto _ : state) {
        column->teardown(); // expand again, as after a load
        const ds_num_counts_s *counts = nullptr;
        const int64_t n = column->getCounts(&counts, nullptr, 0);
        benchmark::DoNotOptimize(counts);
        state.counters["distinct"] = double(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_StoredTextIndexAndCounts_1000Distinct(benchmark::State &state)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    Table t;
    auto *column = t.column<DSTextDataColumn>("DSTextDataColumn");
    std::mt19937_64 rng(2);
    for (int64_t i = 0; i < kRecords; ++i)
        column->appendTextValue(("category " + std::to_string(rng() % 1000)).c_str());
    column->save();
    for (auto _ : state) {
        column->teardown();
        const ds_txt_counts_s *counts = nullptr;
        const int64_t n = column->getCounts(&counts, nullptr, 0);
        benchmark::DoNotOptimize(counts);
        state.counters["distinct"] = double(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Short texts ("a0" to "a99"), as codes and short labels are: the index
// reads each as one word.
void BM_StoredTextIndexAndCounts_100Short(benchmark::State &state)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    Table t;
    auto *column = t.column<DSTextDataColumn>("DSTextDataColumn");
    for (int64_t i = 0; i < kRecords; ++i)
        column->appendTextValue(("a" + std::to_string((i * 7919) % 100)).c_str());
    column->save();
    for (auto _ : state) {
        column->teardown();
        const ds_txt_counts_s *counts = nullptr;
        const int64_t n = column->getCounts(&counts, nullptr, 0);
        benchmark::DoNotOptimize(counts);
        state.counters["distinct"] = double(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(BM_StoredNumericIndexAndCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTextIndexAndCounts_1000Distinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTextIndexAndCounts_100Short)->Unit(benchmark::kMillisecond);
