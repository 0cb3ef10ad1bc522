// The picture views as a user meets them: the tutorial's fading of a view,
// the save panel's transparent PNG choice, and the covariate view's height.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "DSColumnPicturesWindow.h"
#include "DSColumnSelection.h"
#include "DSCovariatePictureView.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSTableWorkingState.h"
#include "DSTutorialHooks.h"
#include "pictures_fixture.h"

namespace {

// A tutorial that fades every view it is asked about.
struct FadingTutorial : DSTutorialHooks {
    void willRefreshViewForTable(DSTable *, DSStatDocumentModule *) override {}
    void didRefreshViewForTable(DSTable *, DSStatDocumentModule *) override {}
    void didActivateModule(DSStatDocumentModule *) override {}
    void didShowFilters() override {}
    void didHideFilters() override {}
    bool shouldFadeView(QWidget *) override { return fade; }
    QWidget *window() override { return nullptr; }
    void setDocument(DSStatDocument *) override {}
    bool fade = true;
};

// Two black squares that overlap in the middle.
struct OverlapView : DSStatDocumentSubview {
    void drawRect(const QRectF &, DSStyle *, bool, QPainter *context) override
    {
        context->fillRect(QRectF(10, 10, 40, 40), Qt::black);
        context->fillRect(QRectF(30, 10, 40, 40), Qt::black);
    }
};

// Answers the next save panel with the file and the name filter, as a
// user picks them.
void answer_save_panel(const QString &path, const QString &filter)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, path, filter] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *panel = qobject_cast<QFileDialog *>(w); panel && panel->isVisible()) {
                timer->stop();
                timer->deleteLater();
                panel->selectNameFilter(filter);
                // The name typed into the panel's name field.
                if (auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(path);
                static_cast<QDialog *>(panel)->accept();   // the panel's own accept, as its button
                return;
            }
    });
    timer->start(20);
}

class PictureViews : public ::testing::Test {
protected:
    PicturesWorld &world = PicturesWorld::shared();
    DSStatDocumentViewController controller;
    void SetUp() override { controller.setDocument(world.document); }
    void TearDown() override { world.document->setTutorial_controller(nullptr); }
};

TEST_F(PictureViews, TheTutorialFadesAViewAsOneLayer)
{
    FadingTutorial tutorial;
    world.document->setTutorial_controller(&tutorial);
    OverlapView view;
    view.setOwner(&controller);
    view.resize(80, 60);
    view.setPictureSize(QSizeF(80, 60));
    struct Case {
        bool fade;
        int grey;   // 0 black; faded to a fifth: 255 x 0.8
    } cases[] = {{false, 0}, {true, 204}};
    for (const Case &c : cases) {
        tutorial.fade = c.fade;
        const QImage image = view.grab().toImage();
        // y upward: the squares span rows 10 to 50 from the bottom.
        const QColor alone = image.pixelColor(20, 60 - 30), both = image.pixelColor(40, 60 - 30);
        EXPECT_NEAR(alone.red(), c.grey, 1) << "fade " << c.fade;
        EXPECT_EQ(both, alone) << "the overlap fades as evenly as the rest";
        EXPECT_EQ(image.pixelColor(75, 60 - 55), QColor(Qt::white));
    }
    // Exports draw at full strength.
    const QImage exported = view.bitmap(false);
    EXPECT_EQ(exported.pixelColor(80, 120 - 60), QColor(Qt::black));
}

TEST_F(PictureViews, TheSavePanelOffersATransparentPNG)
{
    DSDataTable *table = world.newTable(5, "saved");
    world.numeric(table, {1, 2, 2, 3, 7}, "x");
    DSColumnPicturesWindow window(world.document);
    window.resize(800, 500);
    window.show();
    window.columnList()->setCurrentRow(0);
    QAction *save = ds_menu_action(window, QStringLiteral("Picture"), QStringLiteral("Save Picture..."));
    ASSERT_TRUE(save);
    ASSERT_TRUE(save->isEnabled());
    QTemporaryDir folder;
    struct Case {
        const char *file;
        QString filter;
        int alpha;   // of the corner, behind the picture
    } cases[] = {{"clear.png", DSStatDocumentSubview::kTransparentPNGFilter, 0},
                 {"opaque.png", QStringLiteral("PNG (*.png)"), 255}};
    for (const Case &c : cases) {
        const QString path = folder.filePath(QString::fromLatin1(c.file));
        answer_save_panel(path, c.filter);
        save->trigger();
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << c.file << " " << QDir(folder.path()).entryList().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), c.alpha) << c.file;
        EXPECT_EQ(image.size(), (window.pictureView()->pictureSize() * 2).toSize());
    }
}

TEST_F(PictureViews, TheCovariateViewIsAsTallAsItsPainterAsks)
{
    // Box plots of mpg by the three cylinder counts: three 60-point cells
    // and the 60 points of the scale and the titles.
    const CsvTable cars = read_fixture_csv("mtcars.csv");
    DSDataTable *table = world.newTable(32, "tall");
    auto *mpg = world.numeric(table, cars.numbers("mpg"), "mpg");
    auto *cyl = world.numeric(table, cars.numbers("cyl"), "cyl");
    cyl->setTreat_as_categories(true);
    table->setCovariate_graph_type(3);
    world.document->setActive_table(table);
    DSTableWorkingState *state = table->workingState();
    state->column_selection().removeAllColumns();
    state->covariate_selection().removeAllColumns();
    state->column_selection().addColumn(mpg);
    state->covariate_selection().addColumn(cyl);
    DSCovariatePictureView view;
    view.setOwner(&controller);
    view.calculateMinimumFrame(controller.style());
    EXPECT_EQ(view.minimumHeight(), 3 * 60 + 60);
    state->covariate_selection().removeAllColumns();
    state->column_selection().removeAllColumns();
}

} // namespace
