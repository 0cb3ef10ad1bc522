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

#include "bench_document.h"

#include "DSColumnSelection.h"
#include "DSCovariatePictureView.h"
#include "DSDataTable.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSTableWorkingState.h"

namespace {

// Stream c of uniform values: i times a multiplier of its own, modulo a
// prime (the same integers in R).
double ux(int64_t i, uint64_t c)
{
    return double(bench::mulmod(uint64_t(i), 2654435761ull + c * 1234577ull, 1000003ull)) / 1000003.0;
}

} // namespace

int main(int argc, char **argv)
{
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(".");
    QApplication application(argc, argv);
    DSAppDelegate delegate;
    DSStatDocument *document = bench::open_document(delegate, n);
    if (!document)
        return 1;
    DSDataTable *t = bench::data_table(document);
    DSNumericDataColumn *x = bench::column(document, "x", n, [](int64_t i) { return ux(i, 1) + ux(i, 2) + ux(i, 3); });
    DSNumericDataColumn *y = bench::column(document, "y", n, [](int64_t i) {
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
        best = std::min(best, bench::seconds_since(start));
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
            best = std::min(best, bench::seconds_since(start));
        }
        std::printf("scatterplot_screen %.4f 0\n", best);
    }
    return 0;
}
