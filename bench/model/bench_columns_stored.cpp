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

// Saves the filled column, then times its index and counts made again from
// the stored values, as after a load.
template <class Counts, class Column> void time_counts(benchmark::State &state, Column *column)
{
    column->save();
    for (auto _ : state) {
        column->teardown();
        const Counts *counts = nullptr;
        const int64_t n = column->getCounts(&counts, nullptr, 0);
        benchmark::DoNotOptimize(counts);
        state.counters["distinct"] = double(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

template <class Label> void time_text_counts(benchmark::State &state, Label label_of_record)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    Table t;
    auto *column = t.column<DSTextDataColumn>("DSTextDataColumn");
    for (int64_t i = 0; i < kRecords; ++i)
        column->appendTextValue(label_of_record(i).c_str());
    time_counts<ds_txt_counts_s>(state, column);
}

void BM_StoredNumericIndexAndCounts(benchmark::State &state)
{
    Table t;
    auto *column = t.column<DSNumericDataColumn>("DSNumericDataColumn");
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal(50, 10);
    for (int64_t i = 0; i < kRecords; ++i)
        if (!(column->appendValue(std::round(normal(rng) * 1000) / 1000))) std::abort();
    time_counts<ds_num_counts_s>(state, column);
}

void BM_StoredTextIndexAndCounts_1000Distinct(benchmark::State &state)
{
    std::mt19937_64 rng(2);
    time_text_counts(state, [&](int64_t) { return "category " + std::to_string(rng() % 1000); });
}

// Short texts ("a0" to "a99"), as codes and short labels are: the index
// reads each as one word.
void BM_StoredTextIndexAndCounts_100Short(benchmark::State &state)
{
    time_text_counts(state, [](int64_t i) { return "a" + std::to_string((i * 7919) % 100); });
}

} // namespace

BENCHMARK(BM_StoredNumericIndexAndCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTextIndexAndCounts_1000Distinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredTextIndexAndCounts_100Short)->Unit(benchmark::kMillisecond);
