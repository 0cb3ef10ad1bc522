// Pictures of the Summary module on a virtual display after importing R's
// data sets (reference/make_summary_fixtures.R wrote them with write.csv):
// one numeric column, the same column with a two-level covariate, and a
// column treated as survival times. The PNG files land in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>

#include "DSApplicationMenus.h"

#include <cstdio>

#include "DSBottomLineViewController.h"
#include "DSColumn.h"
#include "DSCovariateViewController.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryModule.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "summary_window_support.h"

namespace {

void save_shot(SummaryWindowWorld &world, const char *name)
{
    for (int i = 0; i < 30; ++i)
        world.settle();
    const QPixmap shot = world.document->document_window()->grab();
    const QString path = QDir(QString::fromUtf8(KORVID_TEST_BINARY_DIR)).filePath(QString::fromLatin1(name));
    ASSERT_TRUE(shot.save(path, "PNG"));
    std::printf("screenshot: %s\n", path.toUtf8().constData());
}

class SummaryScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void open(const char *csv)
    {
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path(csv)));
        world.document->document_window()->show();
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
        c = world.summary()->summary_controller();
        ASSERT_TRUE(c);
    }
    void select(const char *name)
    {
        const int row = row_of(c->stats_table, QString::fromLatin1(name), 0);
        ASSERT_GE(row, 0) << name;
        click_cell(c->stats_table, row, 0);
        world.settle();
    }
    void TearDown() override { world.close(); }
    SummaryWindowWorld world;
    DSSummaryViewController *c = nullptr;
};

TEST_F(SummaryScreenshots, OneNumericColumn)
{
    open("mtcars.csv");
    select("mpg");
    EXPECT_FALSE(c->the_bottom_line_controller->the_bottom_line_neutral_text->text().isEmpty());
    save_shot(world, "summary_one_column.png");
}

TEST_F(SummaryScreenshots, ColumnWithACovariate)
{
    open("mtcars.csv");
    select("mpg");
    DSCovariatesTableView *covariates = c->covariate_controller->covariates_table;
    const int row = row_of(covariates, QStringLiteral("am"), 1);
    ASSERT_GE(row, 0);
    click_cell(covariates, row, 1);
    world.settle();
    ASSERT_EQ(world.table->workingState()->covariate_selection().count(), 1u);
    save_shot(world, "summary_covariate.png");
}

TEST_F(SummaryScreenshots, SurvivalTime)
{
    open("lung.csv");
    select("time");
    QComboBox *popup = c->treat_as_popup_button;
    ASSERT_TRUE(popup && popup->isVisible());
    const int survival = popup->findText(QStringLiteral("Survival Times"));
    popup->setCurrentIndex(survival);
    emit popup->activated(survival);
    world.settle();
    EXPECT_TRUE(world.table->workingState()->active_column()->treat_as_survival_times());
    save_shot(world, "summary_survival.png");
}

} // namespace
