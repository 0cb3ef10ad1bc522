// Shows each column picture of R's data sets in the column pictures window
// on a real display (Xvfb) and writes a picture of the window for each,
// and the picture exported as PNG, to the build folder's output/.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScreen>

#include <cstdio>

#include "DSColumnPicturesWindow.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSStatDocument.h"
#include "DSStatPictureView.h"
#include "DSTextDataColumn.h"
#include "pictures_fixture.h"

namespace {

// Keeps Qt's event loop turning until the time has passed, so the window can lay out, repaint and
// answer the display server, which a plain sleep would prevent. The 20 caps one round of event
// handling in milliseconds, so the wait can overrun a little.
void wait_for_events(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Selects the row, gives the window 400 ms to show its picture, then saves two files: the window
// as name_window.png and the picture alone as name.png.
bool shoot(DSColumnPicturesWindow &window, int row, const std::string &name)
{
    window.columnList()->setCurrentRow(row);
    wait_for_events(400);
    QPixmap shot;
    if (QScreen *screen = window.screen())
        shot = screen->grabWindow(window.winId());
    // A screen grab can come back null or tiny when the platform does not deliver the window's
    // pixels; the widget is then rendered into a pixmap by Qt itself.
    if (shot.isNull() || shot.width() < 100)
        shot = window.grab();
    const std::string path = pictures_output_path(name + "_window.png");
    const std::string exported = pictures_output_path(name + ".png");
    // The export runs only if the window shot was saved, so one failed save leaves both counted as
    // failed.
    const bool ok = shot.save(QString::fromStdString(path), "PNG") &&
                    window.savePictureToPath(QString::fromStdString(exported));
    std::printf("%s: %dx%d%s\n", path.c_str(), shot.width(), shot.height(), ok ? "" : " (failed)");
    return ok;
}

} // namespace

int main()
{
    // Has to come first, because the QApplication it sets up must exist before a window or pixmap
    // is made.
    PicturesWorld &world = PicturesWorld::shared();
    bool ok = true;

    const CsvTable faithful = read_fixture_csv("faithful.csv");
    const CsvTable iris = read_fixture_csv("iris.csv");
    const CsvTable aq = read_fixture_csv("airquality.csv");
    const CsvTable lung = read_fixture_csv("lung.csv");

    // One table per data set, shown in turn.
    struct Shot {
        // Position in the window's column list; the calls below number a table's columns from 0 in
        // the order they were added.
        int row;
        const char *name;
    };
    // The table is made active before the window is built on the document. Each call has its own
    // window, which is destroyed on return, so no selection carries over to the next data set.
    auto show = [&](DSDataTable *table, std::initializer_list<Shot> shots) {
        world.document->setActive_table(table);
        DSColumnPicturesWindow window(world.document);
        window.resize(1100, 640);
        window.show();
        window.raise();
        wait_for_events(600);
        // shoot stands to the left of && so that it still runs after an earlier failure; the other
        // order would skip the remaining pictures.
        for (const Shot &s : shots)
            ok = shoot(window, s.row, s.name) && ok;
    };

    DSDataTable *f = world.newTable(int64_t(faithful.column("waiting").size()), "faithful");
    world.numeric(f, faithful.numbers("eruptions"), "eruptions");
    world.numeric(f, faithful.numbers("waiting"), "waiting");
    show(f, {{0, "histogram_eruptions"}, {1, "histogram_waiting"}});

    DSDataTable *i = world.newTable(int64_t(iris.column("Species").size()), "iris");
    // Species is added twice: treated as categories it gives the pie at row 0, left as plain text
    // the value counts at row 2.
    world.text(i, iris.column("Species"), "Species")->setTreat_as_categories(true);
    world.numeric(i, iris.numbers("Petal.Width"), "Petal.Width")->setTreat_as_categories(true);
    world.text(i, iris.column("Species"), "Species as text");
    show(i, {{0, "pie_species"}, {1, "pie_petal_width"}, {2, "value_count_species"}});

    DSDataTable *a = world.newTable(int64_t(aq.column("Date").size()), "airquality");
    std::vector<double> days;
    for (const std::string &text : aq.column("Date"))
        days.push_back(fixture_date(text));
    world.dates(a, days, "Date");
    world.numeric(a, aq.numbers("Ozone"), "Ozone");
    show(a, {{0, "timeline_dates"}});

    DSDataTable *l = world.newTable(int64_t(lung.column("time").size()), "lung");
    DSNumericDataColumn *time = world.numeric(l, lung.numbers("time"), "time");
    // Not photographed itself; it is there for the censoring predicate below, which refers to it
    // by name.
    world.numeric(l, lung.numbers("status"), "status");
    time->setTreat_as_survival_times(true);
    time->setApply_right_censoring(true);
    // An OR holding a single comparison: a record whose status equals 1 counts as right-censored,
    // any other status does not.
    DSColumnSurvival::setRight_censoring_predicate(
        time, DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
                  DSExpression::expressionForConstantValue(std::string("status")),
                  DSExpression::expressionForConstantValue(1.0), DSComparisonPredicate::Modifier::Direct,
                  DSComparisonPredicate::OperatorType::EqualTo)}));
    show(l, {{0, "survival_lung_time"}});
    // One failed save in any shot makes the exit status 1, though the later shots were still
    // attempted.
    return ok ? 0 : 1;
}
