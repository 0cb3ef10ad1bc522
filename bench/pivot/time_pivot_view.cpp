// Times the Pivot module over N records (default ten million; a second
// argument "unpacked" keeps the texts unpacked, as an import leaves them,
// instead of compressed, as a column saved in the session holds them): two text
// columns treated as categories, a (100 labels) and b (10 labels,
// independent of a: 1,000 rows), and a number x, the data that
// bench_pivot_view.R makes. Everything goes through the module's
// controller as the user's clicks do: two slots ticked and given a and b, x
// selected in the column list, mean, count and median ticked in its picker
// and added. Prints, each with a checksum (the sum of every row's mean,
// count and median) and the number of rows:
//   pivot_view_build    seconds from the first tick to the filled result table
//                       (pivot_view_build_unpacked with unpacked texts)
//   pivot_view_refresh  one refresh of the filled view (median of 3): the
//                       label index, the rows, the three functions and the table
// Run offscreen (QT_QPA_PLATFORM=offscreen); bench_pivot_view.sh does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "DSAggregation.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSInstallSubsystems.h"
#include "DSNumericDataColumn.h"
#include "DSPivot.h"
#include "DSPivotControls.h"
#include "DSPivotModule.h"
#include "DSPivotSelectViewController.h"
#include "DSPivotTableDelegate.h"
#include "DSPivotViewController.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTextDataColumn.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

namespace {

uint64_t mulmod(uint64_t i, uint64_t a, uint64_t m) { return ((i % m) * (a % m)) % m; }
double ux(int64_t i, uint64_t c)
{
    return double((mulmod(uint64_t(i), 2654435761ull, 1000003ull) + (c * 40503ull) % 1000003ull) % 1000003ull) /
           1000003.0;
}

template <class T> T *column(DSManagedObjectContext &context, DSDataTable *t, const char *entity, const char *name)
{
    auto *c = context.insertNewObject<T>(entity);
    c->setDefaultValues();
    c->setName(name);
    t->insertNewColumns({c}, int64_t(t->columns().size()));
    return c;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sum of every row's mean, count and median as the result table has them.
double checksum(DSPivotViewController *c)
{
    DSPivotTableDelegate *delegate = c->pivot_table_delegate();
    double sum = 0;
    for (const DSTableColumn &column : delegate->tableColumns()) {
        if (!column.identifier.startsWith(QLatin1String("aggregation")) || column.identifier == "aggregation0")
            continue;
        for (int64_t row = 0; row < delegate->numberOfRowsInTableView(); ++row)
            sum += delegate->valueForRow(row, column.identifier).toDouble();
    }
    return sum;
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const bool unpacked = argc > 2 && std::string(argv[2]) == "unpacked";
    QApplication application(argc, argv);
    ds_install_subsystems(DSServices::shared());
    DSStatDocument document;
    DSError error;
    if (!document.initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error)) {
        std::fprintf(stderr, "no document: %s\n", error.message.c_str());
        return 1;
    }
    document.makeWindowControllers();
    document.windowControllerDidLoadNib();
    DSManagedObjectContext &context = *document.managedObjectContext();
    document.undoManager()->disableUndoRegistration();
    auto *t = dynamic_cast<DSDataTable *>(document.active_table());
    t->setName("Bench");
    t->setNum_records(n);
    auto *a = column<DSTextDataColumn>(context, t, "DSTextDataColumn", "a");
    auto *b = column<DSTextDataColumn>(context, t, "DSTextDataColumn", "b");
    auto *x = column<DSNumericDataColumn>(context, t, "DSNumericDataColumn", "x");
    char label[16];
    for (int64_t i = 0; i < n; ++i) {
        std::snprintf(label, sizeof label, "a%llu", static_cast<unsigned long long>(mulmod(uint64_t(i), 7919, 100)));
        a->appendTextValue(label);
        std::snprintf(label, sizeof label, "b%llu", static_cast<unsigned long long>((uint64_t(i) / 100) % 10));
        b->appendTextValue(label);
        if (!(x->appendValue(ux(i, 1)))) std::abort();
    }
    if (!(unpacked ? a->saveUnpacked() && b->saveUnpacked() : a->save() && b->save()))
        std::abort();
    // Grouped by their labels, as the header's Treat as Categories does.
    a->setTreat_as_categories(true);
    b->setTreat_as_categories(true);
    x->saveUnpacked();
    document.processPendingChanges();
    document.undoManager()->enableUndoRegistration();
    t->setPivot_input_count(2);
    document.showModule(1);
    DSPivotViewController *c = nullptr;
    for (DSStatDocumentModule *each : document.loadedModules())
        if (auto *pivot = dynamic_cast<DSPivotModule *>(each))
            c = pivot->pivot_controller();
    if (!c) {
        std::fprintf(stderr, "no Pivot module\n");
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    DSColumn *inputs[2] = {a, b};
    for (int s = 0; s < 2; ++s) {
        DSPivotSelectViewController *slot = c->pivot_select_controllers()[s];
        slot->pivot_checkbox()->click();
        emit slot->pivot_button()->popUpMenu()->aboutToShow();
        slot->pivot_button()->itemWithTag(inputs[s]->index())->trigger();
    }
    c->column_search_table()->selectRows({int(x->index())}, false);
    c->setVisiblePivotFunctions({0, 20, 150});
    c->pivot_function_add_button()->click();
    const double build = seconds_since(start);
    const int64_t rows = c->pivot_table()->model()->rowCount();
    std::printf("%s %.4f %.6f %lld\n", unpacked ? "pivot_view_build_unpacked" : "pivot_view_build", build,
                checksum(c), static_cast<long long>(rows));

    double times[3];
    for (double &t : times) {
        const auto again = std::chrono::steady_clock::now();
        c->refreshView(nullptr);
        t = seconds_since(again);
    }
    std::sort(std::begin(times), std::end(times));
    if (!unpacked)
        std::printf("pivot_view_refresh %.4f %.6f %lld\n", times[1], checksum(c),
                    static_cast<long long>(c->pivot_table()->model()->rowCount()));
    document.close();
    return 0;
}
