// Times a two-way pivot over N records (default ten million): inputs a
// (100 categories) and b (10 categories, independent of a: 1,000 rows),
// functions mean(x) and median(x), a full refresh (label index, rows, both
// functions) each time. The data are those bench_pivot.R makes. Prints name, seconds (best of 3) and a checksum
// (the sum of every row's mean and median).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "DSAggregation.h"
#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSPivot.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

// Both factors are reduced below m first, so the product stays under m squared: about 1e12 for m =
// 1000003, far inside 64 bits.
uint64_t mulmod(uint64_t i, uint64_t a, uint64_t m) { return ((i % m) * (a % m)) % m; }
double ux(int64_t i, uint64_t c)
{
    // Gives k / 1000003 with k from 0 to 1000002, so the result lies in [0, 1). Record 0 with c =
    // 1 gives 40503 / 1000003, about 0.0405. The modulus is prime, so values differ within a run
    // of 1000003 records and then repeat; ten million records therefore hold ties.
    return double((mulmod(uint64_t(i), 2654435761ull, 1000003ull) + (c * 40503ull) % 1000003ull) % 1000003ull) /
           1000003.0;
}

DSNumericDataColumn *column(DSManagedObjectContext &context, DSDataTable *t, const char *name, int64_t n,
                            double (*value)(int64_t))
{
    auto *c = context.insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    c->setDefaultValues();
    c->setName(name);
    t->insertNewColumns({c}, int64_t(t->columns().size()));
    for (int64_t i = 0; i < n; ++i)
        if (!(c->appendValue(value(i)))) std::abort();
    c->saveUnpacked();
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const std::unique_ptr<DSManagedObjectModel> model = ds_make_data_model();
    DSManagedObjectContext context(model.get());
    context.setUndoManager(nullptr);
    auto *root = context.insertNewObject<DSDataRoot>("DSDataRoot");
    auto *t = context.insertNewObject<DSDataTable>("DSDataTable");
    t->setDefaultValues();
    t->setName("Bench");
    t->setNum_records(n);
    t->setData_root(root);
    t->makeDependencies();
    t->setPivot_input_count(2);
    // 7919 leaves 19 modulo 100, which shares no factor with 100, so any 100 consecutive records
    // visit each category once: 0, 19, 38 and so on. b changes only every 100 records, so 1,000
    // records cover each pair once. Record 1234 gets a = 46 and b = 2.
    DSColumn *a = column(context, t, "a", n, [](int64_t i) { return double(mulmod(uint64_t(i), 7919, 100)); });
    DSColumn *b = column(context, t, "b", n, [](int64_t i) { return double((uint64_t(i) / 100) % 10); });
    DSColumn *x = column(context, t, "x", n, [](int64_t i) { return ux(i, 1); });
    a->setTreat_as_categories(true);
    b->setTreat_as_categories(true);
    auto *pivot = dynamic_cast<DSPivot *>(t->pivotAtIndex(0));
    for (int64_t slot = 0; slot < 2; ++slot) {
        auto *in = context.insertNewObject<DSPivotInput>("DSPivotInput");
        in->setIndex(slot);
        in->setColumn(slot == 0 ? a : b);
        in->setOwner(pivot);
    }
    DSColumnAggregation *functions[2];
    for (int k = 0; k < 2; ++k) {
        functions[k] = context.insertNewObject<DSColumnAggregation>("DSColumnAggregation");
        // The index is the number of functions counted before this one is given its table, so this
        // line must stay ahead of setTable.
        functions[k]->setIndex(int64_t(t->aggregations().size()));
        functions[k]->setTable(t);
        functions[k]->setColumn(x);
        functions[k]->setTag(k == 0 ? 0 : 150);
    }
    // Changes left from the building are processed here, ahead of the clock, so they don't fall
    // into the first run.
    context.processPendingChanges();
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
        const auto start = std::chrono::steady_clock::now();
        pivot->recomputePivot();
        // Rows come first, then the functions' values for them; both belong to the timed refresh.
        pivot->recomputeValuesWithMask(nullptr, 0);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, s);
    }
    // Summed after timing, from the last run's results. A single NaN in a row would turn the whole
    // checksum into NaN.
    double check = 0;
    for (int64_t row = 0; row < pivot->numberOfRows(); ++row)
        check += functions[0]->doubleValueAtIndex(row) + functions[1]->doubleValueAtIndex(row);
    std::printf("pivot_mean_median %.4f %.6f %lld\n", best, check, static_cast<long long>(pivot->numberOfRows()));
    return 0;
}
