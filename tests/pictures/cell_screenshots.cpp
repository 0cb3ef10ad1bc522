// Shows the covariate picture of every cell kind on R's data sets in a
// window on a real display (Xvfb) and writes a picture of each to the
// build folder's output/: ozone by month (histograms, dot plots, t
// intervals, box plots), the dates by month (timelines), the performance
// score by sex (proportion bars) and survival by that score (survival curves).
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include <cstdio>

#include "DSCovariatePictureView.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSTableWorkingState.h"
#include "DSTimeDataColumn.h"
#include "pictures_fixture.h"

namespace {

void wait_for_events(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main()
{
    PicturesWorld &world = PicturesWorld::shared();
    bool ok = true;
    DSStatDocumentViewController controller;
    controller.setDocument(world.document);

    // One column by one covariate of a table, the table active, shown in a
    // window as tall as the picture asks.
    auto shoot = [&](DSDataTable *table, DSColumn *column, DSColumn *covariate, const char *name) {
        world.document->setActive_table(table);
        DSTableWorkingState *state = table->workingState();
        state->column_selection().removeAllColumns();
        state->covariate_selection().removeAllColumns();
        state->column_selection().addColumn(column);
        state->covariate_selection().addColumn(covariate);
        DSCovariatePictureView view;
        view.setOwner(&controller);
        view.calculateMinimumFrame(controller.style());
        view.resize(640, std::max(view.minimumHeight(), 300));
        view.show();
        wait_for_events(400);
        const std::string path = pictures_output_path(std::string("cells_") + name + ".png");
        const bool saved = view.grab().save(QString::fromStdString(path), "PNG");
        std::printf("%s: %dx%d%s\n", path.c_str(), view.width(), view.height(), saved ? "" : " (failed)");
        ok = saved && ok;
    };

    const CsvTable aq = read_fixture_csv("airquality_cells.csv");
    DSDataTable *a = world.newTable(int64_t(aq.column("Date").size()), "airquality");
    std::vector<double> days;
    for (const std::string &text : aq.column("Date"))
        days.push_back(fixture_date(text));
    auto *date = world.dates(a, days, "Date");
    auto *ozone = world.numeric(a, aq.numbers("Ozone"), "Ozone");
    auto *month = world.numeric(a, aq.numbers("Month"), "Month");
    month->setTreat_as_categories(true);
    const char *kinds[] = {"histogram", "dot_plot", "t_interval", "box_plot"};
    for (int type = 0; type < 4; ++type) {
        a->setCovariate_graph_type(type);
        shoot(a, ozone, month, kinds[type]);
    }
    shoot(a, date, month, "timeline");

    const CsvTable lung = read_fixture_csv("lung_cells.csv");
    DSDataTable *l = world.newTable(int64_t(lung.column("time").size()), "lung");
    auto *time = world.numeric(l, lung.numbers("time"), "time");
    world.numeric(l, lung.numbers("status"), "status");
    auto *sex = world.numeric(l, lung.numbers("sex"), "sex");
    auto *ecog = world.numeric(l, lung.numbers("ph.ecog"), "ph.ecog");
    sex->setTreat_as_categories(true);
    ecog->setTreat_as_categories(true);
    shoot(l, ecog, sex, "proportion_bars");
    l->setProportion_bar_type(1);
    shoot(l, ecog, sex, "proportion_bars_intervals");
    ds_censor_where(time, "status", 1);
    l->setShow_survival_medians(true);
    shoot(l, time, ecog, "survival");   // two groups would be one picture of two curves
    return ok ? 0 : 1;
}
