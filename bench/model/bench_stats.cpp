// Category tests, the log-rank test and the joined missing mask on a
// million records; the survival curve on ten million.
#include <cstdlib>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "DSColumnEntities.h"
#include "DSColumnJoin.h"
#include "DSColumnStatistics.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSDataTable.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "DSNumericDataColumn.h"
#include "store/DSEntityDescription.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr int64_t kRecords = 1000000;

const DSManagedObjectModel &stats_bench_model()
{
    static DSManagedObjectModel *model = [] {
        using R = DSDeleteRule;
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        DSTableEntities tables = ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        DSEntityDescription *join = m->addEntity("DSJoinColumnCondition");
        join->addAttribute("index", DSAttributeType::Integer32, DSValue::integer(0));
        join->addAttribute("operator", DSAttributeType::Integer16, DSValue::integer(4));
        join->addRelationship("owner", "DSColumn", false, "join_conditions", R::Nullify);
        join->addRelationship("local_column", "DSColumn", false, "local_joins", R::Nullify);
        join->addRelationship("foreign_column", "DSColumn", false, "foreign_joins", R::Nullify);
        tables.column->addRelationship("join_conditions", "DSJoinColumnCondition", true, "owner", R::Cascade);
        tables.column->addRelationship("local_joins", "DSJoinColumnCondition", true, "local_column", R::Nullify);
        tables.column->addRelationship("foreign_joins", "DSJoinColumnCondition", true, "foreign_column",
                                       R::Nullify);
        if (!(m->finalize())) std::abort();
        return m;
    }();
    return *model;
}

struct World {
    DSManagedObjectContext context{&stats_bench_model()};
    World() { context.setUndoManager(nullptr); }

    DSDataTable *table(int64_t records, const char *name)
    {
        auto *t = context.insertNewObject<DSDataTable>("DSDataTable");
        t->setName(name);
        t->setNum_records(records);
        return t;
    }
    // Integers 0 ... levels - 1 at random.
    DSNumericDataColumn *column(DSDataTable *table, int levels, unsigned seed, const char *name)
    {
        auto *c = context.insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        c->setDefaultValues();
        c->setName(name);
        c->setTable(table);
        c->makeDependencies();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pick(0, levels - 1);
        for (int64_t i = 0; i < table->num_records(); ++i)
            if (!(c->appendValue(pick(random)))) std::abort();
        c->save();
        return c;
    }
};

void BM_Independence(benchmark::State &state)
{
    World w;
    DSDataTable *t = w.table(kRecords, "T");
    auto *x = w.column(t, 10, 1, "x");
    auto *y = w.column(t, 12, 2, "y");
    int64_t df = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DSColumnStatistics::calculateIndependence(x, y, {}, &df, nullptr, 0));
}
BENCHMARK(BM_Independence)->Unit(benchmark::kMillisecond);

void BM_StuartMaxwell(benchmark::State &state)
{
    World w;
    DSDataTable *t = w.table(kRecords, "T");
    auto *x = w.column(t, 20, 3, "x");
    auto *y = w.column(t, 20, 4, "y");
    int64_t df = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DSColumnStatistics::calculateMarginalHomogeneity({x, y}, &df, nullptr, 0));
}
BENCHMARK(BM_StuartMaxwell)->Unit(benchmark::kMillisecond);

void BM_LogRankAcrossGroups(benchmark::State &state)
{
    World w;
    DSDataTable *t = w.table(kRecords, "T");
    auto *time = w.column(t, 5000, 5, "time");
    auto *group = w.column(t, 3, 6, "group");
    time->setTreat_as_survival_times(true);
    int64_t df = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(DSColumnSurvival::calculateLogRank(time, group, {}, &df, nullptr, 0));
}
BENCHMARK(BM_LogRankAcrossGroups)->Unit(benchmark::kMillisecond);

// The survival curve of ten million records, each entry list built once,
// beside the three separate walks it replaced (the risk set, the grid and the
// steps, each building its own list).
void survival_column(benchmark::State &state, bool once)
{
    constexpr int64_t records = 10 * kRecords;
    World w;
    DSDataTable *t = w.table(records, "T");
    auto *time = w.column(t, 5000, 11, "time");
    time->setTreat_as_survival_times(true);
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    int64_t events = 0;
    for (auto _ : state) {
        if (once) {
            benchmark::DoNotOptimize(DSColumnSurvival::getSurvivalFunction(time, steps, times, &events, nullptr, 0));
        } else {
            int64_t risk = 0, grid = 0;
            DSColumnSurvival::getRiskSet(time, &risk, &grid, &events, nullptr, 0, nullptr, 0);
            const int64_t T = DSColumnSurvival::getSurvivalTimes(time, times, nullptr, 0, nullptr, 0);
            benchmark::DoNotOptimize(
                DSColumnSurvival::getSurvivalFunction(time, steps, times.data(), T, risk, nullptr, 0, nullptr, 0));
        }
    }
}
void BM_SurvivalCurve(benchmark::State &state) { survival_column(state, true); }
void BM_SurvivalCurveThreeWalks(benchmark::State &state) { survival_column(state, false); }
BENCHMARK(BM_SurvivalCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurvivalCurveThreeWalks)->Unit(benchmark::kMillisecond);

// Hashes the foreign keys once, then looks up every local record.
void BM_JoinedMissingMask(benchmark::State &state)
{
    World w;
    DSDataTable *local = w.table(kRecords, "L");
    DSDataTable *foreign = w.table(kRecords, "F");
    auto *key = w.column(local, 2000000, 7, "k");
    auto *foreign_key = w.column(foreign, 2000000, 8, "k");
    auto *value = w.column(foreign, 10, 9, "v");
    auto *joined = w.column(local, 1, 10, "joined");
    joined->setInput(value);
    DSColumnJoin::setJoinPredicate(joined, DSComparisonPredicate::predicateWithLeftExpression(
                                               DSExpression::expressionForConstantValue(key->joinName()),
                                               DSExpression::expressionForConstantValue(foreign_key->joinName()),
                                               DSComparisonPredicate::Modifier::Direct,
                                               DSComparisonPredicate::OperatorType::EqualTo));
    std::vector<uint8_t> mask(size_t((kRecords + 7) / 8));
    for (auto _ : state) {
        joined->purgeIndex();
        benchmark::DoNotOptimize(DSColumnJoin::setupJoinedMissingMaskAtOffset(joined, mask.data(), 0, kRecords));
    }
}
BENCHMARK(BM_JoinedMissingMask)->Unit(benchmark::kMillisecond);

} // namespace
