// The column pictures window as a user works it: choosing a column, a click
// on a pie wedge, the Picture menu's commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include <cmath>

#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnPicturesWindow.h"
#include "DSDataTable.h"
#include "DSStatDocument.h"
#include "DSStatPictureView.h"
#include "DSStatPieChartPainter.h"
#include "DSTableState.h"
#include "DSTextDataColumn.h"
#include "pictures_fixture.h"

TEST(ColumnPicturesWindow, ClickOnAWedgeSelectsItsCategory)
{
    PicturesWorld &world = PicturesWorld::shared();
    DSDataTable *table = world.newTable(4, "trees");
    auto *kind = world.text(table, {"oak", "oak", "oak", "elm"}, "kind");
    kind->setTreat_as_categories(true);
    DSColumnPicturesWindow window(world.document);
    window.resize(1000, 600);
    window.show();
    window.columnList()->setCurrentRow(0);
    DSStatPictureView *view = window.pictureView();
    view->repaint();
    QCoreApplication::processEvents();
    DSColumnCaches *caches = DSColumnStatistics::caches(kind);
    ASSERT_TRUE(caches->temp_summary) << "drawing the pie made the summary";

    // The oak wedge holds three quarters from straight up, counter-clockwise
    // (y upward): its middle points to the lower left.
    auto *pie = dynamic_cast<DSStatPieChartPainter *>(view->painterForColumn(kind));
    ASSERT_TRUE(pie);
    ASSERT_GT(pie->temp_pie_radius, 10);
    const QSizeF size = view->pictureSize();
    const QPointF centre = QRectF(0, 0, 0.55 * size.width(), size.height()).center();
    const double angle = 5 * M_PI / 2 + 0.75 * M_PI;
    const QPointF at = centre + QPointF(0.5 * pie->temp_pie_radius * std::cos(angle),
                                        0.5 * pie->temp_pie_radius * std::sin(angle));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(at.x()), int(size.height() - at.y())));
    DSColumnSelection *selection = ds_table_state::column_selection(table);
    ASSERT_EQ(selection->numberOfCategoriesAtIndex(0), 1u);
    EXPECT_EQ(selection->categoriesAtIndex(0).front()->longValue(), "oak");

    // A click beside the pies clears the selection.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(selection->numberOfCategoriesAtIndex(0), 0u);
}

TEST(ColumnPicturesWindow, PictureMenuCopiesThePicture)
{
    PicturesWorld &world = PicturesWorld::shared();
    DSDataTable *table = world.newTable(3, "copy");
    world.numeric(table, {1, 2, 3}, "x");
    DSColumnPicturesWindow window(world.document);
    window.resize(800, 500);
    QAction *copy = ds_menu_action(window, QStringLiteral("Picture"), QStringLiteral("Copy Picture"));
    QAction *save = ds_menu_action(window, QStringLiteral("Picture"), QStringLiteral("Save Picture..."));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(save);
    window.columnList()->setCurrentRow(-1);
    EXPECT_FALSE(copy->isEnabled()) << "nothing to copy without a column";
    window.columnList()->setCurrentRow(0);
    ASSERT_TRUE(copy->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    QApplication::clipboard()->clear();
    copy->trigger();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("application/pdf")));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    // The thumbnails in the list come from the document's generators.
    EXPECT_FALSE(window.columnList()->item(0)->icon().isNull());
}
