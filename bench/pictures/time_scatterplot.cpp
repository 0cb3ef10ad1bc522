// Times the export as PNG (1280 x 960 pixels: a 640 x 480 point view) of
// the Summary's covariate scatterplot of y against x over N records
// (default one million), from cold caches each time. The data are those
// bench_scatterplot.R makes. Prints name, seconds (best of 3) and the PNG's
// size in bytes; a second line draws the same picture as on screen (into
// bitmaps merged in parallel) when N is at most 64,000.
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DSAppDelegate.h"
#include "DSColumnSelection.h"
#include "DSCovariatePictureView.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDocumentController.h"
#include "DSInstallSubsystems.h"
#include "DSNumericDataColumn.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSTableWorkingState.h"
#include "store/DSManagedObjectContext.h"

namespace {

uint64_t mulmod(uint64_t i, uint64_t a, uint64_t m) { return ((i % m) * (a % m)) % m; }
// Stream c of uniform values: i times a multiplier of its own, modulo a
// prime (the same integers in R).
double ux(int64_t i, uint64_t c)
{
    return double(mulmod(uint64_t(i), 2654435761ull + c * 1234577ull, 1000003ull)) / 1000003.0;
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
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 1000000;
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
    auto *t = dynamic_cast<DSDataTable *>(document->active_table());
    t->setNum_records(n);
    DSNumericDataColumn *x = column(document, t, "x", n, [](int64_t i) { return ux(i, 1) + ux(i, 2) + ux(i, 3); });
    DSNumericDataColumn *y = column(document, t, "y", n, [](int64_t i) {
        return ux(i, 1) + ux(i, 2) + ux(i, 3) + 2 * (ux(i, 4) - 0.5);
    });
    t->setCovariate_graph_type(1);
    t->setShow_best_fit_line_mode(1);
    document->processPendingChanges();
    DSTableWorkingState *state = t->workingState();
    state->column_selection().removeAllColumns();
    state->column_selection().addColumn(y);
    state->covariate_selection().removeAllColumns();
    state->covariate_selection().addColumn(x);

    DSStatDocumentViewController controller;
    controller.setDocument(document);
    DSCovariatePictureView view;
    view.setOwner(&controller);
    view.setPictureSize(QSizeF(640, 480));
    double best = 1e300;
    qint64 bytes = 0;
    const QString path = folder + QStringLiteral("/korvid_scatterplot.png");
    for (int r = 0; r < 3; ++r) {
        x->purgeStats();
        y->purgeStats();
        const auto start = std::chrono::steady_clock::now();
        view.calculateMinimumFrame(controller.style());
        if (!view.writePNGToURL(path, false)) {
            std::fprintf(stderr, "could not write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
        best = std::min(best, seconds_since(start));
        bytes = QFileInfo(path).size();
    }
    std::printf("scatterplot_png %.4f %lld\n", best, static_cast<long long>(bytes));
    if (n <= 64000) {
        // On screen: discs drawn into parallel bitmaps, merged, then shown.
        best = 1e300;
        for (int r = 0; r < 3; ++r) {
            QImage image(1280, 960, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            const auto start = std::chrono::steady_clock::now();
            QPainter p(&image);
            p.scale(2, 2);
            p.translate(0, 480);
            p.scale(1, -1);
            view.drawRect(QRectF(0, 0, 640, 480), controller.style(), true, &p);
            p.end();
            best = std::min(best, seconds_since(start));
        }
        std::printf("scatterplot_screen %.4f 0\n", best);
    }
    return 0;
}
