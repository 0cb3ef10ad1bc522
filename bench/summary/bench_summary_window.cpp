// Times the Summary module in its window (offscreen): a numeric column of N
// records (default ten million) with a two-level covariate already chosen
// is selected, and the clock stops when the statistics table's row shows
// count, mean, deviation, standard error, interval, extremes and quartiles
// and the bottom line has its test (the pooled t-test of the two groups).
// Statistics are purged before each of three runs; prints the best.
//   bench_summary_window [records] [data file for R]
#include <QAbstractItemModel>
#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "DSAppDelegate.h"
#include "DSBottomLineViewController.h"
#include "DSColumnSelection.h"
#include "DSDataTable.h"
#include "DSDocumentController.h"
#include "DSInstallSubsystems.h"
#include "DSNumericDataColumn.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSStatisticalTest.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryModule.h"
#include "DSSummaryTableValues.h"
#include "DSSummaryViewController.h"
#include "DSTableWorkingState.h"
#include "ds_main_queue.h"
#include "store/DSManagedObjectContext.h"

namespace {

DSNumericDataColumn *column(DSStatDocument *document, DSDataTable *t, const char *name, const std::vector<double> &v)
{
    auto *c = document->managedObjectContext()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    c->setDefaultValues();
    c->setName(name);
    // The count is read before setTable, so the new column does not count itself and takes the
    // next position.
    c->setIndex(int64_t(t->columns().size()));
    c->setTable(t);
    c->makeDependencies();
    for (double x : v)
        if (!(c->appendValue(x))) std::abort();
    c->save();
    return c;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 10000000;
    QApplication application(argc, argv);
    // Set before the subsystems and the application delegate start, so it is already in the
    // environment when they run.
    qputenv("KORVID_NO_ALERTS", "1");
    ds_install_subsystems(DSServices::shared());
    DSAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    DSError error;
    DSStatDocument *document = delegate.documentController()->openUntitledDocumentAndDisplay(true, &error);
    if (!document) {
        std::fprintf(stderr, "no document: %s\n", error.message.c_str());
        return 1;
    }
    document->document_window()->resize(1300, 820);
    auto *t = dynamic_cast<DSDataTable *>(document->active_table());
    t->setNum_records(n);
    // The fixed seed repeats the data from run to run, but the standard leaves the algorithm of
    // normal_distribution open, so another library may give other numbers. The optional file hands
    // R the very values used here.
    std::mt19937_64 random(39);
    std::normal_distribution<double> normal(50, 10);
    std::vector<double> x(static_cast<size_t>(n)), g(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        // The lowest random bit picks group 0 or 1, about half the records each.
        g[size_t(i)] = double(random() & 1);
        // Group 1 is shifted by 0.02 against a deviation of 10. With ten million records the
        // standard error of the difference is about 0.0063, so t should land near 3.2: small, but
        // detectable. Values are rounded to three decimals.
        x[size_t(i)] = std::round((normal(random) + 0.02 * g[size_t(i)]) * 1000) / 1000;
    }
    if (argc > 2) {
        FILE *f = std::fopen(argv[2], "wb");
        // Raw doubles in the machine's byte order with no header: all of x, then all of g. A
        // reader gets the record count from the file size divided by 16.
        std::fwrite(x.data(), sizeof(double), x.size(), f);
        std::fwrite(g.data(), sizeof(double), g.size(), f);
        std::fclose(f);
    }
    DSNumericDataColumn *cx = column(document, t, "x", x);
    DSNumericDataColumn *cg = column(document, t, "g", g);
    x = {};
    g = {};
    cg->setTreat_as_categories(true);
    t->setCovariate_graph_type(2);
    const char *shown[] = {"count", "mean", "stddev", "stderr", "confidence-interval",
                           "min", "lower-quartile", "median", "upper-quartile", "max"};
    // The identifiers are turned into bits and joined, so the mask holds the ten listed columns
    // whatever their order here.
    int64_t mask = 0;
    for (const char *id : shown)
        mask |= ds_summary_table_column_bit(id);
    t->setSummary_table_column_mask(mask);
    document->processPendingChanges();

    // The module is found by type, and its position in the loaded list is what showModule takes.
    // With several matches the last would win.
    DSSummaryModule *module = nullptr;
    int64_t index = 0;
    const QList<DSStatDocumentModule *> modules = document->loadedModules();
    for (int64_t i = 0; i < modules.size(); ++i)
        if (auto *s = dynamic_cast<DSSummaryModule *>(modules[i])) {
            module = s;
            index = i;
        }
    if (!module)
        return 1;
    document->showModule(index);
    // Work run in one round may post more, so several rounds of events and queue are run before
    // anything is timed.
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        ds_main_queue_drain();
    }
    DSSummaryViewController *c = module->summary_controller();
    DSTableWorkingState *state = t->workingState();
    // The covariate is chosen ahead of the clock, so the timed step is the selection of x alone.
    state->covariate_selection().addColumn(cg);

    double best = 1e300;
    QString mean;
    double p = NAN, statistic = NAN;
    for (int r = 0; r < 3; ++r) {
        // Without the purge the second and third runs could reuse what the first had computed.
        cx->purgeStats();
        cx->purgeIndex();
        // Clearing the selection first makes selecting x a real change in every run; the queue is
        // drained so that the clearing isn't timed.
        module->selectNewColumns({}, t);
        ds_main_queue_drain();
        const auto start = std::chrono::steady_clock::now();
        module->selectNewColumns({cx}, t);
        // The row's cells, as the table paints them; then the bottom line.
        QAbstractItemModel *cells = c->stats_table->model();
        // The row is looked up by the text of its first cell. If none reads "x", row stays -1 and
        // the cell loop below is skipped.
        int row = -1;
        for (int k = 0; k < cells->rowCount(); ++k)
            if (cells->index(k, 0).data().toString() == QStringLiteral("x"))
                row = k;
        bool filled = row >= 0;
        for (int k = 0; filled && k < cells->columnCount(); ++k) {
            if (c->stats_table->isColumnHidden(k))
                continue;
            // Every visible cell's text is fetched though only the mean is kept, because producing
            // the texts is part of what is timed.
            const QString text = cells->index(row, k).data().toString();
            if (cells->headerData(k, Qt::Horizontal).toString() == QStringLiteral("Mean"))
                mean = text;
        }
        // Waits for the bottom line's result, giving up at the limit of 60. On giving up, p and
        // statistic keep their earlier values: NaN at first, later those of the run before.
        ds_main_queue_run_until([&] { return c->the_bottom_line_controller->result() != nullptr; }, 60);
        QApplication::processEvents();
        best = std::min(best, seconds_since(start));
        if (auto result = c->the_bottom_line_controller->result()) {
            p = result->p_value();
            statistic = result->statisticValue();
        }
    }
    // The time is the fastest run's, while the mean, as displayed text, and the test come from the
    // latest run that delivered them.
    std::printf("korvid Summary table + bottom line: %.3f s  mean %s  |t| %.10g p %.6g  (%s)\n", best,
                mean.toUtf8().constData(), statistic, p,
                c->the_bottom_line_controller->outcome().short_text.c_str());
    document->close();
    return 0;
}
