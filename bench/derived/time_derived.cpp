// Times three derived operations over a table of N records (default ten
// million): a sum column (x + y), a condition filter (x > 0.5 into a record
// mask) and a numeric joined column looking up 1,000,000 foreign keys. The
// data are those bench_derived.R makes with the same seeds of a simple
// generator, so both sides do the same work. Prints one line per
// operation: name, seconds (best of 3), and a checksum.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DSArithmeticColumns.h"
#include "DSColumnCondition.h"
#include "DSColumnEntities.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDerivedColumnEntities.h"
#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSJoinedColumns.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSNumericDataColumn.h"
#include "DSPivotEntities.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

namespace {

const DSManagedObjectModel &bench_model()
{
    static DSManagedObjectModel *model = [] {
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        DSTableEntities tables = ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        ds_add_time_column_entities(*m);
        ds_add_partition_entities(*m, tables);
        ds_add_filter_entities(*m, tables);
        ds_add_derived_column_entities(*m, tables);
        ds_add_pivot_entities(*m, tables);
        ds_add_link_entities(*m, tables);
        DSError error;
        if (!m->finalize(&error)) {
            std::fprintf(stderr, "%s\n", error.message.c_str());
            std::exit(1);
        }
        return m;
    }();
    return *model;
}

// The values bench_derived.R computes: record i (from 0) of column c is
// ((i * 2654435761 + c * 40503) mod 1000003) / 1000003.
double u(int64_t i, int64_t c)
{
    return double((uint64_t(i) * 2654435761ull + uint64_t(c) * 40503ull) % 1000003ull) / 1000003.0;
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
    c->save();
    return c;
}

template <class F>
double best_of_3(F &&f)
{
    double best = 1e300;
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 10000000;
    constexpr int64_t kForeign = 1000000;
    DSManagedObjectContext context(&bench_model());
    context.setUndoManager(nullptr);
    auto *root = context.insertNewObject<DSDataRoot>("DSDataRoot");
    auto *t = context.insertNewObject<DSDataTable>("DSDataTable");
    t->setName("local");
    t->setNum_records(n);
    t->setData_root(root);
    auto *x = column(context, t, "x", n, [](int64_t i) { return u(i, 1); });
    auto *y = column(context, t, "y", n, [](int64_t i) { return u(i, 2); });
    auto *k = column(context, t, "k", n, [](int64_t i) { return double((uint64_t(i) * 7919ull) % 1000000ull); });
    auto *f = context.insertNewObject<DSDataTable>("DSDataTable");
    f->setName("foreign");
    f->setNum_records(kForeign);
    f->setData_root(root);
    auto *fk = column(context, f, "k", kForeign, [](int64_t i) { return double(i); });
    auto *fv = column(context, f, "v", kForeign, [](int64_t i) { return u(i, 3); });
    // First reads expand the stored buffers; not timed.
    const double *v = nullptr;
    x->getValues(&v);
    y->getValues(&v);
    k->getValues(&v);
    fk->getValues(&v);
    fv->getValues(&v);

    auto *sum = context.insertNewObject<DSComputeSumColumn>("DSComputeSumColumn");
    sum->addInputColumn(x);
    sum->addInputColumn(y);
    t->insertNewColumns({sum}, int64_t(t->columns().size()));
    double checksum = 0;
    const double sum_time = best_of_3([&] {
        const double *s = nullptr;
        const uint8_t *m = nullptr;
        sum->getMissingMask(&m);
        const int64_t got = sum->getValues(&s);
        checksum = 0;
        for (int64_t i = 0; i < got; i += 1000)
            checksum += s[i];
    });
    std::printf("sum_column %.4f %.6f\n", sum_time, checksum);

    DSColumnCondition *condition = DSColumnCondition::insertNewConditionForColumn(x, DSPredicateValue(0.5), &context);
    condition->setOperator(ds_condition_greater);
    std::vector<uint8_t> mask(size_t((n + 7) / 8));
    int64_t kept = 0;
    const double filter_time = best_of_3([&] {
        std::fill(mask.begin(), mask.end(), 0);
        condition->setMatchingBits(mask.data());
        kept = 0;
        for (uint8_t b : mask)
            kept += __builtin_popcount(b);
    });
    std::printf("condition_filter %.4f %" PRId64 "\n", filter_time, kept);

    auto *joined = context.insertNewObject<DSNumericJoinedColumn>("DSNumericJoinedColumn");
    joined->addInputColumn(fv);
    t->insertNewColumns({joined}, int64_t(t->columns().size()));
    DSManagedObject *join = context.insertNewObject("DSJoinColumnCondition");
    join->setObjectForKey("owner", joined);
    join->setObjectForKey("local_column", k);
    join->setObjectForKey("foreign_column", fk);
    const double join_time = best_of_3([&] {
        joined->purgeIndex(); // each run hashes the foreign keys afresh
        const double *j = nullptr;
        const int64_t got = joined->getValues(&j);
        checksum = 0;
        for (int64_t i = 0; i < got; i += 1000)
            checksum += j[i];
    });
    std::printf("join %.4f %.6f\n", join_time, checksum);
    return 0;
}
