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

#include "bench_document.h"

#include "DSColumnSelection.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataTable.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSStatPictureView.h"
#include "DSTableState.h"

namespace {

double ux(int64_t i, uint64_t c)
{
    return double((bench::mulmod(uint64_t(i), 2654435761ull, 1000003ull) + (c * 40503ull) % 1000003ull) % 1000003ull) /
           1000003.0;
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(".");
    QApplication application(argc, argv);
    DSAppDelegate delegate;
    DSStatDocument *document = bench::open_document(delegate, n);
    if (!document)
        return 1;
    DSTable *table = document->active_table();
    DSNumericDataColumn *x =
        bench::column(document, "x", n, [](int64_t i) { return ux(i, 1) + ux(i, 2) + ux(i, 3); });
    DSNumericDataColumn *time = bench::column(document, "t", n, [](int64_t i) {
        return std::ceil(-std::log(1 - ux(i, 4)) * 100);
    });
    bench::column(document, "s", n, [](int64_t i) { return ux(i, 5) < 0.7 ? 1.0 : 0.0; });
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
            best = std::min(best, bench::seconds_since(start));
            bytes = QFileInfo(path).size();
        }
        std::printf("%s %.4f %lld\n", run.name, best, static_cast<long long>(bytes));
    }
    return 0;
}
