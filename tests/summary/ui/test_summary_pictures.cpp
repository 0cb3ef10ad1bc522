// The Summary's pictures as a user meets them: the statistics table's
// category rows show their thumbnail (the column's proportion bar with the
// row's category drawn dark); the export submenus write a PNG with a
// transparent background.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>

#include "DSCachedImage.h"
#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnSummary.h"
#include "DSStatDocument.h"
#include "DSSummaryMenus.h"
#include "DSSummaryModule.h"
#include "DSSummaryTableValues.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "summary_window_support.h"

namespace {

QColor rgb(const DSCategoryColor &c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

TEST(SummaryCategoryThumbnails, EveryCategoryRowShowsItsBar)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("mtcars.csv")));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    DSSummaryViewController *c = world.summary()->summary_controller();
    QTreeView *stats = c->stats_table;
    const int row = row_of(stats, QStringLiteral("cyl"), 0);
    ASSERT_GE(row, 0);
    click_cell(stats, row, 0);
    world.settle();
    // Summary Table > Treat As Categories acts on the clicked column.
    world.document->toggleTreatAsCategoriesForColumns(c->clickedOrSelectedColumns());
    world.settle();
    DSColumn *cyl = c->clickedOrSelectedColumns().front();
    ASSERT_TRUE(cyl->treat_as_categories());
    const QModelIndex parent = stats->model()->index(row_of(stats, QStringLiteral("cyl"), 0), 0);
    stats->expand(parent);
    world.settle();
    ASSERT_EQ(stats->model()->rowCount(parent), 3) << "4, 6 and 8 cylinders";
    stats->viewport()->grab();   // paints every row, its preview cell too

    const std::shared_ptr<DSColumnSummary> summary = DSSummaryTableValues::summaryOfColumn(cyl, {});
    ASSERT_TRUE(summary);
    int shown = 0;
    for (const auto &category : summary->nonempty_categories) {
        if (category->is_missing)
            continue;
        ASSERT_TRUE(category->temp_image) << category->formattedValue();
        const QImage &image = category->temp_image->image();
        // Somewhere along the bar, this category's dark colour.
        bool dark = false;
        for (int x = 0; x < image.width() && !dark; ++x) {
            const QColor at = image.pixelColor(x, image.height() / 2);
            const QColor want = rgb(category->darkColor());
            dark = std::abs(at.red() - want.red()) + std::abs(at.green() - want.green()) + std::abs(at.blue() - want.blue()) <= 6;
        }
        EXPECT_TRUE(dark) << category->formattedValue();
        ++shown;
    }
    EXPECT_EQ(shown, 3);
    world.close();
}

TEST(SummaryPictureExport, TheExportSubmenusOfferATransparentPNG)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("mtcars.csv")));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    QTreeView *stats = world.summary()->summary_controller()->stats_table;
    click_cell(stats, row_of(stats, QStringLiteral("mpg"), 0), 0);
    world.settle();
    QTemporaryDir dir;
    struct Case {
        const char *item, *file;
        int alpha;   // behind the picture
    } cases[] = {{"PNG\u2026", "opaque.png", 255}, {"PNG with Transparent Background\u2026", "clear.png", 0}};
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        DSSummaryMenuDelegate::savePathChooser() = [path](const QString &, const QString &, const QString &) {
            return path;
        };
        QMenu *summary = world.menu(QStringLiteral("Summary"));
        QMenu *pictures = world.menu(QStringLiteral("Export Summary Picture"), summary);
        ASSERT_TRUE(pictures);
        ASSERT_TRUE(world.choose(pictures, QString::fromUtf8(c.item))) << c.item;
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << c.file;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), c.alpha) << c.file;
    }
    DSSummaryMenuDelegate::savePathChooser() = nullptr;
    world.close();
}

} // namespace
