// Times the export as PNG (1280 x 960 pixels: a 640 x 480 point view) of
// the histogram of x and of the survival curve of t (censored where s is 0)
// over N records (default ten million), from cold caches each time: the
// statistics, bins and survival function are computed anew. The data are
// those bench_pictures.R makes. Prints name, seconds (best of 3) and the
// PNG's size in bytes.
#include <QApplication>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DSAppDelegate.h"
#include "DSColumnSelection.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDocumentController.h"
#include "DSInstallSubsystems.h"
#include "DSNumericDataColumn.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSStatPictureView.h"
#include "DSTableState.h"
#include "store/DSManagedObjectContext.h"

namespace {

uint64_t mulmod(uint64_t i, uint64_t a, uint64_t m) { return ((i % m) * (a % m)) % m; }
double ux(int64_t i, uint64_t c)
{
    return double((mulmod(uint64_t(i), 2654435761ull, 1000003ull) + (c * 40503ull) % 1000003ull) % 1000003ull) /
           1000003.0;
}

DSNumericDataColumn *column(DSStatDocument *document, DSDataTable *t, const char *name, int64_t n,
                            double (*value)(int64_t))
{
    auto *c = document->managedObjectContext()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    c->setDefaultValues();
    c->setName(name);
    c->setIndex(int64_t(t->columns().size()));
    c->setTable(t);
    c->makeDependencies();
    for (int64_t i = 0; i < n; ++i)
        c->appendValue(value(i));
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
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(".");
    QApplication application(argc, argv);
    qputenv("KORVID_NO_ALERTS", "1");
    ds_install_subsystems(DSServices::shared());
    DSAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    DSError error;
    DSStatDocument *document = delegate.documentController()->openUntitledDocumentAndDisplay(false, &error);
    if (!document) {
        std::fprintf(stderr, "no document: %s\n", error.message.c_str());
        return 1;
    }
    DSTable *table = document->active_table();
    auto *t = dynamic_cast<DSDataTable *>(table);
    t->setNum_records(n);
    DSNumericDataColumn *x =
        column(document, t, "x", n, [](int64_t i) { return ux(i, 1) + ux(i, 2) + ux(i, 3); });
    DSNumericDataColumn *time = column(document, t, "t", n, [](int64_t i) {
        return std::ceil(-std::log(1 - ux(i, 4)) * 100);
    });
    column(document, t, "s", n, [](int64_t i) { return ux(i, 5) < 0.7 ? 1.0 : 0.0; });
    time->setTreat_as_survival_times(true);
    time->setApply_right_censoring(true);
    DSColumnSurvival::setRight_censoring_predicate(
        time, DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
                  DSExpression::expressionForConstantValue(std::string("s")),
                  DSExpression::expressionForConstantValue(0.0), DSComparisonPredicate::Modifier::Direct,
                  DSComparisonPredicate::OperatorType::EqualTo)}));
    document->processPendingChanges();

    DSStatDocumentViewController controller;
    controller.setDocument(document);
    DSStatPictureView view;
    view.setOwner(&controller);
    view.setPictureSize(QSizeF(640, 480));
    struct Run {
        const char *name;
        DSNumericDataColumn *column;
        const char *file;
    } runs[] = {{"histogram_png", x, "korvid_histogram.png"}, {"survival_curve_png", time, "korvid_survival.png"}};
    for (const Run &run : runs) {
        DSColumnSelection *selection = ds_table_state::column_selection(table);
        selection->removeAllColumns();
        selection->addColumn(run.column);
        double best = 1e300;
        qint64 bytes = 0;
        for (int r = 0; r < 3; ++r) {
            run.column->purgeStats();
            run.column->purgeIndex();
            const auto start = std::chrono::steady_clock::now();
            const QString path = folder + QLatin1Char('/') + QLatin1String(run.file);
            if (!view.writePNGToURL(path, false)) {
                std::fprintf(stderr, "could not write %s\n", run.file);
                return 1;
            }
            best = std::min(best, seconds_since(start));
            bytes = QFileInfo(path).size();
        }
        std::printf("%s %.4f %lld\n", run.name, best, static_cast<long long>(bytes));
    }
    return 0;
}
