// Typed cell edits in a stored numeric, time or text column of 10,000,000
// records, each its own undo step, then undone and redone one by one.
// Reported per edit: the
// mean and largest time of an edit, the mean time of an undo and of a redo,
// and the memory of the undo history: the bytes in use by malloc that
// emptying the history (after the redos, when it holds every edit again)
// gives back. Memory in use before and after the edits is no measure of it:
// the column's own buffers may shrink across the edits.
//
//   build/bin/bench_model --benchmark_filter=CellEdits
//   KORVID_BENCH_EDITS=5 build/bin/bench_model --benchmark_filter=CellEdits
//
// "imported" starts from the column as an import leaves it (its buffer
// unpacked), "compressed" from one read back from a saved document. The
// texts are the records' numbers written out (about 9 bytes each).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <mimalloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "DSColumnEntities.h"
#include "DSDataTable.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr int64_t kRecords = 10000000;

const DSManagedObjectModel &edit_model()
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

int64_t edit_count()
{
    const char *text = std::getenv("KORVID_BENCH_EDITS");
    const int64_t n = text ? std::atoll(text) : 100;
    return std::max<int64_t>(n, 1);
}

// The programs allocate with mimalloc (where it is linked: not in builds
// with the sanitizers), whose blocks the C library's counts never see.
#pragma weak mi_heap_get_default
#pragma weak mi_heap_visit_blocks

// Bytes in blocks in use: the undo history is made on this thread, so in
// its heap under mimalloc.
size_t bytes_in_use()
{
    if (mi_heap_visit_blocks && mi_heap_get_default) {
        size_t bytes = 0;
        mi_heap_visit_blocks(
            mi_heap_get_default(), false,
            [](const mi_heap_t *, const mi_heap_area_t *area, void *, size_t, void *total) {
                *static_cast<size_t *>(total) += area->used * area->block_size;
                return true;
            },
            &bytes);
        return bytes;
    }
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

enum class EditedKind { Numeric, Time, Text };

// The column of the kind, filled and stored; the view has read it.
DSDataColumn *make_column(DSManagedObjectContext &context, DSDataTable *table, EditedKind kind, bool compressed)
{
    const char *entity = kind == EditedKind::Numeric ? "DSNumericDataColumn"
                         : kind == EditedKind::Time  ? "DSTimeDataColumn"
                                                     : "DSTextDataColumn";
    DSManagedObject *object = context.insertNewObject(entity);
    auto *column = dynamic_cast<DSColumn *>(object);
    column->setDefaultValues();
    column->setTable(table);
    column->makeDependencies();
    std::mt19937_64 rng(1);
    std::normal_distribution<double> normal(50, 10);
    bool ok = true;
    if (auto *numeric = dynamic_cast<DSNumericDataColumn *>(column)) {
        ok = numeric->reserveValues(kRecords);
        for (int64_t i = 0; i < kRecords && ok; ++i)
            ok = numeric->appendValue(normal(rng));
    } else if (auto *time = dynamic_cast<DSTimeDataColumn *>(column)) {
        ok = time->reserveValues(kRecords);
        for (int64_t i = 0; i < kRecords && ok; ++i)
            ok = time->appendTimeValue(double(i) * 60, 60);
    } else if (auto *text = dynamic_cast<DSTextDataColumn *>(column)) {
        ok = text->reserveValues(kRecords, kRecords * 9);
        for (int64_t i = 0; i < kRecords && ok; ++i)
            ok = text->appendTextValue(std::to_string(i).c_str());
    }
    auto *stored = dynamic_cast<DSDataColumn *>(column);
    if (!ok || !(compressed ? stored->save() : stored->saveUnpacked()))
        return nullptr;
    // The window has read the column before the first edit.
    if (auto *numeric = dynamic_cast<DSNumericDataColumn *>(column)) {
        const double *values = nullptr;
        benchmark::DoNotOptimize(numeric->getValues(&values));
    } else if (auto *time = dynamic_cast<DSTimeDataColumn *>(column)) {
        const double *values = nullptr;
        benchmark::DoNotOptimize(time->getTimeValues(&values, nullptr));
    } else if (auto *text = dynamic_cast<DSTextDataColumn *>(column)) {
        const char *const *texts = nullptr;
        benchmark::DoNotOptimize(text->getTextValues(&texts));
    }
    return stored;
}

bool edit_cell(DSDataColumn *stored, int64_t record, int64_t k)
{
    if (auto *numeric = dynamic_cast<DSNumericDataColumn *>(stored))
        return numeric->replaceNumericValueAtIndex(record, double(k) + 0.5);
    if (auto *time = dynamic_cast<DSTimeDataColumn *>(stored))
        return time->replaceTimeValueAtIndex(record, double(k) * 86400, 86400);
    if (auto *text = dynamic_cast<DSTextDataColumn *>(stored))
        return text->replaceTextValueAtIndex(record, ("edit " + std::to_string(k)).c_str());
    return false;
}

// What the view reads again after an undo or a redo.
void read_column(DSDataColumn *stored)
{
    if (auto *numeric = dynamic_cast<DSNumericDataColumn *>(stored)) {
        const double *values = nullptr;
        benchmark::DoNotOptimize(numeric->getValues(&values));
    } else if (auto *time = dynamic_cast<DSTimeDataColumn *>(stored)) {
        const double *values = nullptr;
        benchmark::DoNotOptimize(time->getTimeValues(&values, nullptr));
    } else if (auto *text = dynamic_cast<DSTextDataColumn *>(stored)) {
        const char *const *texts = nullptr;
        benchmark::DoNotOptimize(text->getTextValues(&texts, 0, 40));
    }
}

void BM_CellEdits(benchmark::State &state)
{
    const bool compressed = state.range(0) == 1;
    const auto kind = EditedKind(state.range(1));
    const int64_t edits = edit_count();
    for (auto _ : state) {
        state.PauseTiming();
        DSManagedObjectContext context(&edit_model());
        DSUndoManager *undo = context.undoManager();
        undo->setGroupsByEvent(false);
        auto *table = context.insertNewObject<DSDataTable>("DSDataTable");
        table->setNum_records(kRecords);
        DSDataColumn *column = make_column(context, table, kind, compressed);
        if (!column) {
            state.SkipWithError("the column could not be stored");
            break;
        }
        undo->removeAllActions();
        std::mt19937_64 rng(1);
        std::uniform_int_distribution<int64_t> record(0, kRecords - 1);
        state.ResumeTiming();

        double total = 0, largest = 0;
        for (int64_t k = 0; k < edits; ++k) {
            const int64_t at = record(rng);
            const auto start = std::chrono::steady_clock::now();
            undo->beginUndoGrouping();
            const bool ok = edit_cell(column, at, k);
            undo->endUndoGrouping();
            const double ms = ms_since(start);
            if (!ok)
                state.SkipWithError("an edit failed");
            total += ms;
            largest = std::max(largest, ms);
        }
        double undo_total = 0, redo_total = 0;
        for (int64_t k = 0; k < edits; ++k) {
            const auto start = std::chrono::steady_clock::now();
            undo->undo();
            read_column(column);
            undo_total += ms_since(start);
        }
        for (int64_t k = 0; k < edits; ++k) {
            const auto start = std::chrono::steady_clock::now();
            undo->redo();
            read_column(column);
            redo_total += ms_since(start);
        }
        state.PauseTiming();
        const size_t held = bytes_in_use();
        undo->removeAllActions();
        const size_t released = bytes_in_use();
        const double added = held > released ? double(held - released) : 0;
        state.counters["edits"] = double(edits);
        state.counters["edit_ms"] = total / double(edits);
        state.counters["largest_edit_ms"] = largest;
        state.counters["undo_ms"] = undo_total / double(edits);
        state.counters["redo_ms"] = redo_total / double(edits);
        state.counters["undo_history_MB"] = added / 1e6;
        state.counters["undo_KB_per_edit"] = added / 1e3 / double(edits);
        state.ResumeTiming();
    }
}

} // namespace

// kind: 0 numeric, 1 time, 2 text.
BENCHMARK(BM_CellEdits)
    ->ArgNames({"compressed", "kind"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
