// The Summary module as a user works it, offscreen: columns and covariates
// chosen by clicks, items of the menu bar found by their titles, cells read
// as shown and their numbers compared with R's (reference/
// make_summary_fixtures.R wrote the CSV files and the reference values).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>

#include "DSBottomLineViewController.h"
#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSCovariateBarChartPainter.h"
#include "DSCovariatePairedDifferencesPainter.h"
#include "DSCovariatePictureView.h"
#include "DSCovariateQQPlotPainter.h"
#include "DSCovariateScatterplotPainter.h"
#include "DSCovariateViewController.h"
#include "DSDesktopOpen.h"
#include "DSDataImporterCSV.h"
#include "DSFilterViewController.h"
#include "DSNumericColumn.h"
#include "DSPairedDifferencesOptionsViewController.h"
#include "DSPartition.h"
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentWindow.h"
#include "DSStatisticalTest.h"
#include "DSStatisticalTestKinds.h"
#include "DSStatisticalTestView.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryBuildModelControls.h"
#include "DSSummaryMenus.h"
#include "DSSummaryModule.h"
#include "DSSummaryViewController.h"
#include "DSPopover.h"
#include "DSTutorialHooks.h"
#include "DSTable.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSTableState.h"
#include "DSTableWorkingState.h"
#include "DSUndoManager.h"
#include "ds_main_queue.h"
#include "store/DSValue.h"
#include "summary_window_support.h"

namespace {

// A displayed number equals the reference to within half a unit of its
// last shown digit.
void expect_shown(const QString &text, double reference, const char *what)
{
    int decimals = 0;
    const double shown = parse_cell_number(text, &decimals);
    ASSERT_FALSE(std::isnan(shown)) << what << ": " << text.toStdString();
    EXPECT_NEAR(shown, reference, 0.5 * std::pow(10.0, -decimals) + 1e-12) << what << ": " << text.toStdString();
}

class SummaryWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void SetUp() override
    {
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path("mtcars.csv")));
        ASSERT_EQ(world.table->numberOfRecords(), 32);
        // View > Summary, as a user switches modules.
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
        module = world.summary();
        ASSERT_TRUE(module);
        ASSERT_EQ(world.document->active_module(), module);
        c = module->summary_controller();
        ASSERT_TRUE(c && c->stats_table && c->stats_table->isVisible());
        stats = c->stats_table;
        covariates = c->covariate_controller->covariates_table;
        bottom = c->the_bottom_line_controller;
    }
    void TearDown() override { world.close(); }

    int statsRow(const char *name) { return row_of(stats, QString::fromLatin1(name), 0); }
    int covariateRow(const char *name) { return row_of(covariates, QString::fromLatin1(name), 1); }
    void selectColumn(const char *name)
    {
        const int row = statsRow(name);
        ASSERT_GE(row, 0) << name;
        click_cell(stats, row, 0);
        world.settle();
    }
    void selectCovariate(const char *name)
    {
        const int row = covariateRow(name);
        ASSERT_GE(row, 0) << name;
        click_cell(covariates, row, 1);
        world.settle();
    }
    // Turns a statistics column on through View > Summary Table Columns.
    void showStatistic(const QString &title)
    {
        QMenu *view = world.menu(QStringLiteral("View"));
        QMenu *columns = world.menu(QStringLiteral("Summary Table Columns"), view);
        ASSERT_TRUE(columns);
        ASSERT_TRUE(world.choose(columns, title)) << title.toStdString();
    }
    QString statCell(const char *name, const char *title)
    {
        return cell_text(stats, statsRow(name), QString::fromUtf8(title));
    }
    // Opens the diagnostics popover with the information button, lets the
    // queue answer, and closes it again.
    void openDiagnostics()
    {
        ASSERT_TRUE(bottom->the_bottom_line_info_button->isVisible());
        QTest::mouseClick(bottom->the_bottom_line_info_button, Qt::LeftButton);
        ASSERT_TRUE(ds_main_queue_run_until([this] { return !bottom->critical_value_field->text().isEmpty(); }, 10));
    }

    SummaryWindowWorld world;
    DSSummaryModule *module = nullptr;
    DSSummaryViewController *c = nullptr;
    DSStatsOutlineView *stats = nullptr;
    DSCovariatesTableView *covariates = nullptr;
    DSBottomLineViewController *bottom = nullptr;
};

TEST_F(SummaryWindow, ClickedColumnShowsItsStatisticsAsRComputesThem)
{
    EXPECT_EQ(c->number_of_columns_label->text(), QStringLiteral("12 columns"));
    selectColumn("mpg");
    DSTableWorkingState *state = world.table->workingState();
    ASSERT_EQ(state->column_selection().count(), 1u);
    EXPECT_EQ(state->active_column()->name(), "mpg");

    for (const char *title : {"Count", "Mean", "Standard Deviation", "Standard Error of the Mean",
                              "Confidence Interval", "Minimum", "Lower Quartile", "Median", "Upper Quartile",
                              "Maximum"})
        showStatistic(QString::fromUtf8(title));
    EXPECT_EQ(statCell("mpg", "Count"), QStringLiteral("32"));
    expect_shown(statCell("mpg", "Mean"), summary_reference("mpg.mean"), "mean");
    const QString sd = statCell("mpg", "Standard Deviation");
    EXPECT_TRUE(sd.startsWith(QLatin1Char('('))) << "the deviation is written in parentheses";
    expect_shown(sd, summary_reference("mpg.sd"), "sd");
    expect_shown(statCell("mpg", "Standard Error of the Mean"), summary_reference("mpg.stderr"), "stderr");
    const auto ci = parse_cell_interval(statCell("mpg", "Confidence Interval"));
    EXPECT_NEAR(ci.first, summary_reference("mpg.ci95.lo"), 0.005);
    EXPECT_NEAR(ci.second, summary_reference("mpg.ci95.hi"), 0.005);
    expect_shown(statCell("mpg", "Minimum"), summary_reference("mpg.min"), "min");
    expect_shown(statCell("mpg", "Lower Quartile"), summary_reference("mpg.q1"), "q1");
    expect_shown(statCell("mpg", "Median"), summary_reference("mpg.median"), "median");
    expect_shown(statCell("mpg", "Upper Quartile"), summary_reference("mpg.q3"), "q3");
    expect_shown(statCell("mpg", "Maximum"), summary_reference("mpg.max"), "max");

    // A text column has no numbers: its cells show the dash.
    const std::string names = world.table->columnAtIndex(0)->name();
    const int text_row = statsRow(names.c_str());
    ASSERT_GE(text_row, 0) << names;
    EXPECT_EQ(cell_text(stats, text_row, QStringLiteral("Mean")), QStringLiteral("-"));

    // Picture on again through the same menu clears its bit.
    const int64_t before = world.table->summary_table_column_mask();
    showStatistic(QStringLiteral("Picture"));
    EXPECT_EQ(world.table->summary_table_column_mask(), before & ~int64_t(4));
}

TEST_F(SummaryWindow, BottomLineOfOneColumnAgainstTheNormalDistribution)
{
    selectColumn("mpg");
    // "Test against: Normal distribution" in the covariate pane.
    QComboBox *distribution = c->covariate_controller->continuous_distribution_button;
    ASSERT_TRUE(distribution->isVisibleTo(c->summary_view));
    const int normal = distribution->findText(QStringLiteral("Normal distribution"));
    distribution->setCurrentIndex(normal);
    emit distribution->activated(normal);
    world.settle();
    ASSERT_TRUE(bottom->result());
    // W as R's shapiro.test gives it; the statistic shown is Royston's
    // normal score of W, R's qnorm of the same p-value.
    auto *shapiro = dynamic_cast<const DSStatisticalTestShapiroWilk *>(bottom->result().get());
    ASSERT_TRUE(shapiro);
    EXPECT_NEAR(shapiro->w(), summary_reference("mpg.shapiro.W"), 1e-6);
    EXPECT_NEAR(bottom->result()->statisticValue(), summary_reference("mpg.shapiro.z"), 1e-4);
    EXPECT_NEAR(bottom->result()->p_value(), summary_reference("mpg.shapiro.p"), 1e-4);
    // p = 0.12 is not significant at 5%: no light bulb.
    EXPECT_FALSE(bottom->the_bottom_line_neutral_text->text().startsWith(QStringLiteral("\U0001F4A1")));
    const QString info = bottom->the_bottom_line_info->text();
    ASSERT_TRUE(info.contains(QStringLiteral(", p = "))) << info.toStdString();
    expect_shown(info.section(QStringLiteral("p = "), 1).chopped(1), summary_reference("mpg.shapiro.p"), "p");
    openDiagnostics();
    EXPECT_TRUE(bottom->conclusion_text->text().contains(QStringLiteral("<i>mpg</i>")));
    expect_shown(bottom->statistic_value_field->text().section(QStringLiteral(" = "), 1),
                 summary_reference("mpg.shapiro.z"), "z");
}

TEST_F(SummaryWindow, CovariateClickedInTheOutlineGivesTheANOVAOfR)
{
    selectColumn("mpg");
    selectCovariate("am");
    DSTableWorkingState *state = world.table->workingState();
    ASSERT_EQ(state->covariate_selection().count(), 1u);
    EXPECT_EQ(state->covariate_selection()[0]->name(), "am");
    // The outline's context menu treats am as two categories, R's factor(am).
    QMenu *menu = covariates->context_menu;
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    DSColumn *am = state->covariate_selection()[0];
    const bool before = am->treat_as_categories();
    ASSERT_TRUE(world.choose(menu, QStringLiteral("Treat As Categories")));
    EXPECT_NE(am->treat_as_categories(), before) << "the item toggles";
    if (!am->treat_as_categories()) {
        emit menu->aboutToShow();
        ASSERT_TRUE(world.choose(menu, QStringLiteral("Treat As Categories")));
    }
    ASSERT_TRUE(am->treat_as_categories());
    // Compare: Means (the one-way analysis of variance).
    QComboBox *graph = c->covariate_controller->covariate_graph_type_button;
    ASSERT_TRUE(graph->isVisibleTo(c->summary_view));
    const int means = graph->findText(QStringLiteral("Means"));
    graph->setCurrentIndex(means);
    emit graph->activated(means);
    world.settle();
    EXPECT_EQ(world.table->covariate_graph_type(), 2);
    ASSERT_TRUE(bottom->result());
    // Two groups: the analysis of variance reads as the pooled t-test,
    // t = sqrt(F) on 1 and 30 degrees of freedom.
    auto *anova = dynamic_cast<const DSStatisticalTestANOVA *>(bottom->result().get());
    ASSERT_TRUE(anova);
    EXPECT_EQ(anova->df1(), int64_t(summary_reference("mpg_am.df1")));
    EXPECT_EQ(anova->df2(), int64_t(summary_reference("mpg_am.df2")));
    EXPECT_NEAR(std::pow(anova->statisticValue(), 2), summary_reference("mpg_am.F"), 1e-9);
    EXPECT_NEAR(anova->statisticValue(), std::fabs(summary_reference("mpg_am.t")), 1e-9);
    EXPECT_NEAR(bottom->result()->p_value(), summary_reference("mpg_am.p"), 1e-12);
    // Significant, and the covariate is not the column: the light bulb.
    EXPECT_TRUE(bottom->the_bottom_line_neutral_text->text().startsWith(QStringLiteral("\U0001F4A1 ")))
        << bottom->the_bottom_line_neutral_text->text().toStdString();
    EXPECT_NE(bottom->outcome().sentenceText().find("*mpg*"), std::string::npos) << bottom->outcome().sentenceText();
    EXPECT_NE(bottom->outcome().sentenceText().find("*am*"), std::string::npos) << bottom->outcome().sentenceText();
    openDiagnostics();
    expect_shown(bottom->statistic_value_field->text().section(QStringLiteral(" = "), 1),
                 std::fabs(summary_reference("mpg_am.t")), "t");
    EXPECT_EQ(bottom->is_significant_field->text(), QStringLiteral("yes"));
    EXPECT_TRUE(bottom->critical_value_field->text().startsWith(QStringLiteral("C = ")));
    expect_shown(bottom->critical_value_field->text().section(QStringLiteral(" = "), 1),
                 summary_reference("mpg_am.critical95"), "C");
    // The estimation command of the shown test, in R.
    EXPECT_TRUE(module->estimationCommandForTable(world.table, 1).contains(QStringLiteral("aov")))
        << module->estimationCommandForTable(world.table, 1).toStdString();
    EXPECT_TRUE(module->estimationCommandForTable(world.table, 5).isEmpty());

    // Deselect Covariates from the outline's context menu.
    emit menu->aboutToShow();
    ASSERT_TRUE(world.choose(menu, QStringLiteral("Deselect Covariates")));
    EXPECT_EQ(state->covariate_selection().count(), 0u);
}

TEST_F(SummaryWindow, ColumnDraggedOntoTheCovariatesOutlineBecomesTheCovariate)
{
    selectColumn("mpg");
    // The drag the statistics table writes for the wt row.
    click_cell(stats, statsRow("wt"), 0);
    QMimeData *payload = c->stats_delegate->writeRows(stats->selectedRows());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->data(QLatin1String(ds_summary_types::ColumnsIndex)), QByteArray("6"));
    // Back to mpg, then the drop lands on the covariates outline.
    click_cell(stats, statsRow("mpg"), 0);
    world.settle();
    const QPoint at = covariates->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(covariates->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(covariates->viewport(), &drop);
    world.settle();
    delete payload;
    DSTableWorkingState *state = world.table->workingState();
    ASSERT_EQ(state->covariate_selection().count(), 1u);
    EXPECT_EQ(state->covariate_selection()[0]->name(), "wt");
    EXPECT_EQ(state->active_column()->name(), "mpg");

    // The outline's Correlation and Covariance columns, turned on through
    // View > Covariates Table Columns, show R's cor.test and cov.
    QMenu *columns = world.menu(QStringLiteral("Covariates Table Columns"), world.menu(QStringLiteral("View")));
    ASSERT_TRUE(world.choose(columns, QStringLiteral("Correlation")));
    columns = world.menu(QStringLiteral("Covariates Table Columns"), world.menu(QStringLiteral("View")));
    ASSERT_TRUE(world.choose(columns, QStringLiteral("Covariance")));
    columns = world.menu(QStringLiteral("Covariates Table Columns"), world.menu(QStringLiteral("View")));
    ASSERT_TRUE(world.choose(columns, QStringLiteral("P-value")));
    const int row = covariateRow("wt");
    ASSERT_GE(row, 0);
    expect_shown(cell_text(covariates, row, QStringLiteral("Correlation")), summary_reference("mpg_wt.r"), "r");
    expect_shown(cell_text(covariates, row, QStringLiteral("Covariance")), summary_reference("mpg_wt.cov"), "cov");
    // The p-value (mpg_wt.p, 1.29e-10) is far below any shown digit: it reads as the
    // bound "<0.001", never as 0.
    const QString p_text = cell_text(covariates, row, QStringLiteral("P-value"));
    ASSERT_TRUE(p_text.startsWith(QLatin1Char('<'))) << p_text.toStdString();
    EXPECT_EQ(parse_cell_number(p_text), 0.001) << p_text.toStdString();
}

TEST_F(SummaryWindow, ConfidenceLevelFromTheMenuChangesTheIntervalAndUndoRestoresIt)
{
    selectColumn("mpg");
    showStatistic(QStringLiteral("Confidence Interval"));
    QMenu *summary = world.menu(QStringLiteral("Summary"));
    ASSERT_TRUE(summary);
    QMenu *confidence = world.menu(QStringLiteral("Confidence Level"), summary);
    ASSERT_TRUE(confidence);
    ASSERT_TRUE(world.choose(confidence, QStringLiteral("90% Confidence (10% Significance)")));
    EXPECT_DOUBLE_EQ(world.table->confidence_level(), 0.9);
    auto ci = parse_cell_interval(statCell("mpg", "Confidence Interval"));
    EXPECT_NEAR(ci.first, summary_reference("mpg.ci90.lo"), 0.005);
    EXPECT_NEAR(ci.second, summary_reference("mpg.ci90.hi"), 0.005);
    EXPECT_EQ(c->confidence_slider->value(), 900);

    // Edit > Undo brings 95% back, and its interval.
    QMenu *edit = world.menu(QStringLiteral("Edit"));
    ASSERT_TRUE(edit);
    bool undone = false;
    for (QAction *item : edit->actions())
        if (item->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Undo")) && item->isEnabled()) {
            item->trigger();
            undone = true;
            break;
        }
    ASSERT_TRUE(undone);
    world.settle();
    EXPECT_DOUBLE_EQ(world.table->confidence_level(), 0.95);
    ci = parse_cell_interval(statCell("mpg", "Confidence Interval"));
    EXPECT_NEAR(ci.first, summary_reference("mpg.ci95.lo"), 0.005);
    EXPECT_NEAR(ci.second, summary_reference("mpg.ci95.hi"), 0.005);

    // The slider, dragged by the keyboard, is a confidence level too.
    c->confidence_slider->setFocus();
    c->confidence_slider->setValue(990);
    world.settle();
    EXPECT_DOUBLE_EQ(world.table->confidence_level(), 0.99);
}

TEST_F(SummaryWindow, FilterTurnedOnChangesTheNumbers)
{
    selectColumn("mpg");
    showStatistic(QStringLiteral("Count"));
    showStatistic(QStringLiteral("Mean"));
    EXPECT_EQ(statCell("mpg", "Count"), QStringLiteral("32"));
    // A filter keeping cars lighter than 3000 lb, in the first slot (the
    // partition numbers its first interval, below the cutoff, 1).
    DSColumn *wt = world.table->columnAtIndex(6);
    ASSERT_EQ(wt->name(), "wt");
    auto *partition = dynamic_cast<DSNumericPartition *>(wt->filter_partition());
    ASSERT_TRUE(partition);
    partition->setPartition_type(2);
    partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(3)}));
    if (!world.table->active_filter_set())
        world.table->setActive_filter_set(world.table->filterSetAtIndex(0));
    auto *set = dynamic_cast<DSTableFilterSet *>(world.table->active_filter_set());
    ASSERT_TRUE(set);
    set->replaceTableFilterAtIndex(0, wt)->setCategoryIndexSet(DSValue::indexSetOf({1}));
    world.document->processPendingChanges();
    // The imported table starts with its filters flag on while the pane is
    // collapsed; the flag follows the pane from here on.
    ds_table_state::setShow_filters(world.table, false);
    world.document->processPendingChanges();
    EXPECT_EQ(statCell("mpg", "Count"), QStringLiteral("32"));
    // View > Show Data Filters opens the pane and turns the filters on.
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Data Filters")));
    EXPECT_TRUE(ds_table_state::show_filters(world.table));
    EXPECT_EQ(statCell("mpg", "Count"), QString::number(int(summary_reference("mpg_wt3.count"))));
    expect_shown(statCell("mpg", "Mean"), summary_reference("mpg_wt3.mean"), "filtered mean");
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Hide Data Filters")));
    EXPECT_EQ(statCell("mpg", "Count"), QStringLiteral("32"));
}

TEST_F(SummaryWindow, DeleteKeyRemovesTheRowAndSelectsItsNeighbourUndoBringsItBack)
{
    selectColumn("qsec");
    const int row = statsRow("qsec");
    QTest::keyClick(stats, Qt::Key_Delete);
    world.settle();
    EXPECT_EQ(statsRow("qsec"), -1);
    EXPECT_EQ(world.table->sortedColumns().size(), 11u);
    // The column that took its place is the one selected now.
    DSTableWorkingState *state = world.table->workingState();
    ASSERT_TRUE(state->active_column());
    EXPECT_EQ(state->active_column()->name(), "vs");
    EXPECT_EQ(statsRow("vs"), row);
    world.document->undoManager()->undo();
    world.settle();
    EXPECT_EQ(world.table->sortedColumns().size(), 12u);
    EXPECT_GE(statsRow("qsec"), 0);
}

TEST_F(SummaryWindow, RenamedInPlaceAndReorderedByADrop)
{
    // Editing the name cell renames the column.
    const int row = statsRow("hp");
    ASSERT_TRUE(stats->model()->setData(stats->model()->index(row, 0), QStringLiteral("horsepower"), Qt::EditRole));
    world.settle();
    EXPECT_EQ(world.table->columnAtIndex(4)->name(), "horsepower");
    // Columns 1 and 3 dropped at the position of 3: column 1 moves just
    // before column 3, which stays in place.
    ASSERT_TRUE(c->stats_delegate->acceptDropOfColumnsFromPasteboard(QByteArray("1-3"), 3));
    world.settle();
    EXPECT_EQ(world.table->columnAtIndex(1)->name(), "cyl");
    EXPECT_EQ(world.table->columnAtIndex(2)->name(), "mpg");
    EXPECT_EQ(world.table->columnAtIndex(3)->name(), "disp");
}

TEST_F(SummaryWindow, CopyAndExportTheSummaryTable)
{
    selectColumn("mpg");
    showStatistic(QStringLiteral("Mean"));
    QMenu *summary = world.menu(QStringLiteral("Summary"));
    ASSERT_TRUE(world.choose(summary, QStringLiteral("Copy Summary Table")));
    const QString text = QApplication::clipboard()->text();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 13);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Column Name\tDescription\tMean"))) << lines[0].toStdString();
    const QStringList mpg = lines[2].split(QLatin1Char('\t'));
    ASSERT_GE(mpg.size(), 3);
    EXPECT_EQ(mpg[0], QStringLiteral("mpg"));
    expect_shown(mpg[2], summary_reference("mpg.mean"), "copied mean");
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("summary.csv"));
    DSSummaryMenuDelegate::savePathChooser() = [path](const QString &, const QString &, const QString &) { return path; };
    summary = world.menu(QStringLiteral("Summary"));
    ASSERT_TRUE(world.choose(summary, QStringLiteral("Export Summary Table\u2026")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList csv = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 13);
    EXPECT_TRUE(csv[2].startsWith(QStringLiteral("mpg,"))) << csv[2].toStdString();

    // The bottom line's picture saves as PNG from its export submenu.
    const QString png = dir.filePath(QStringLiteral("bottom.png"));
    DSSummaryMenuDelegate::savePathChooser() = [png](const QString &, const QString &, const QString &) { return png; };
    summary = world.menu(QStringLiteral("Summary"));
    QMenu *export_bottom = world.menu(QStringLiteral("Export Bottom Line Picture"), summary);
    ASSERT_TRUE(export_bottom);
    ASSERT_TRUE(world.choose(export_bottom, QStringLiteral("PNG\u2026")));
    EXPECT_TRUE(QFile::exists(png));
    DSSummaryMenuDelegate::savePathChooser() = nullptr;
}

// Treats the selected column as the popup's choice, as a user picks it.
void treat_as(DSSummaryViewController *c, SummaryWindowWorld &world, const QString &choice)
{
    QComboBox *popup = c->treat_as_popup_button;
    ASSERT_TRUE(popup && popup->isVisible());
    const int index = popup->findText(choice);
    ASSERT_GE(index, 0) << choice.toStdString();
    popup->setCurrentIndex(index);
    emit popup->activated(index);
    world.settle();
}

TEST_F(SummaryWindow, CovariatePictureFollowsTheSelectionAndExports)
{
    DSCovariatePictureView *view = c->covariate_controller->covariate_picture_view;
    ASSERT_TRUE(view);
    // One numeric column: its Q-Q plot, with the bottom line's sorted values.
    selectColumn("mpg");
    auto *qq = dynamic_cast<DSCovariateQQPlotPainter *>(view->currentPainter());
    ASSERT_TRUE(qq);
    EXPECT_TRUE(view->isVisibleTo(c->summary_view));
    EXPECT_FALSE(c->covariate_controller->covariate_picture->isVisibleTo(c->summary_view));
    view->grab();
    EXPECT_EQ(qq->count(), 32);
    EXPECT_EQ(view->temp_title, QStringLiteral("mpg"));
    EXPECT_EQ(view->temp_secondary_title, QStringLiteral("Q-Q plot"));
    EXPECT_EQ(view->suggestedFileName(), QStringLiteral("mpg distribution"));

    // With wt as covariate and Compare: Correlation, the scatterplot.
    selectCovariate("wt");
    QComboBox *graph = c->covariate_controller->covariate_graph_type_button;
    const int correlation = graph->findText(QStringLiteral("Correlation"));
    graph->setCurrentIndex(correlation);
    emit graph->activated(correlation);
    world.settle();
    auto *scatter = dynamic_cast<DSCovariateScatterplotPainter *>(view->currentPainter());
    ASSERT_TRUE(scatter);
    view->grab();
    EXPECT_EQ(scatter->temp_point_count, 32);
    EXPECT_DOUBLE_EQ(scatter->temp_radius, 4);
    EXPECT_EQ(view->temp_secondary_title, QStringLiteral("by wt"));
    EXPECT_EQ(view->suggestedFileName(), QStringLiteral("mpg by wt"));

    // Exported from Summary > Export Covariate Picture > PNG, at twice the
    // view's size.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("covariate.png"));
    DSSummaryMenuDelegate::savePathChooser() = [png](const QString &, const QString &, const QString &) { return png; };
    QMenu *summary = world.menu(QStringLiteral("Summary"));
    QMenu *export_covariate = world.menu(QStringLiteral("Export Covariate Picture"), summary);
    ASSERT_TRUE(export_covariate);
    ASSERT_TRUE(world.choose(export_covariate, QStringLiteral("PNG\u2026")));
    DSSummaryMenuDelegate::savePathChooser() = nullptr;
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 2 * view->width());
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("Summary")), QStringLiteral("Copy Covariate Picture")));
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("application/pdf")));
    EXPECT_FALSE(QImage::fromData(copied->data(QStringLiteral("image/png"))).isNull());

    // cyl treated as categories without covariates: the bar chart, as tall
    // as its three bars need.
    emit covariates->context_menu->aboutToShow();
    ASSERT_TRUE(world.choose(covariates->context_menu, QStringLiteral("Deselect Covariates")));
    selectColumn("cyl");
    treat_as(c, world, QStringLiteral("Categories"));
    auto *bars = dynamic_cast<DSCovariateBarChartPainter *>(view->currentPainter());
    ASSERT_TRUE(bars);
    EXPECT_DOUBLE_EQ(view->min_size.height(), (3 + 1) * 15 + 120);
    view->grab();
    ASSERT_EQ(bars->temp_bars.size(), 3u);
    EXPECT_EQ(bars->temp_bars[0].value, 11);
    EXPECT_EQ(bars->temp_bars[2].value, 14);
    const std::optional<DSPictureTable> info = view->infoForCurrentPicture();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 4u);

    // The bar chart exports too.
    summary = world.menu(QStringLiteral("Summary"));
    for (QAction *item : summary->actions())
        if (item->text() == QStringLiteral("Export Covariate Picture")) {
            EXPECT_TRUE(item->isEnabled());
        }
}

TEST_F(SummaryWindow, PairedDifferencesFromThePopover)
{
    DSCovariatePictureView *view = c->covariate_controller->covariate_picture_view;
    ASSERT_TRUE(view);
    // Two numeric columns: the "Paired Differences…" button opens the
    // popover, off until its check box is clicked.
    selectColumn("mpg");
    click_cell(stats, statsRow("qsec"), 0, Qt::ControlModifier);
    world.settle();
    ASSERT_EQ(world.table->workingState()->column_selection().count(), 2);
    QPushButton *partition = c->covariate_controller->covariate_partition_button;
    ASSERT_TRUE(partition);
    EXPECT_TRUE(partition->isVisibleTo(c->summary_view));
    EXPECT_TRUE(partition->isEnabled());
    EXPECT_FALSE(dynamic_cast<DSCovariatePairedDifferencesPainter *>(view->currentPainter()));
    QTest::mouseClick(partition, Qt::LeftButton);
    world.settle();
    DSPairedDifferencesOptionsViewController *options = c->covariate_controller->paired_differences_options_controller;
    ASSERT_TRUE(options && options->popover());
    EXPECT_TRUE(options->popover()->isShown());
    ASSERT_TRUE(options->show_paired_differences_button);
    EXPECT_FALSE(options->show_paired_differences_button->isChecked());
    EXPECT_FALSE(options->relative_to_button->isEnabled());
    ASSERT_EQ(options->relative_to_button->count(), 2);
    EXPECT_EQ(options->relative_to_button->itemText(0), QStringLiteral("mpg"));
    EXPECT_EQ(options->relative_to_button->itemText(1), QStringLiteral("qsec"));

    // Clicked on: the table shows the differences, the pane their
    // histogram over the estimated mean difference, and the graph types
    // of paired differences replace the covariate graph types.
    QTest::mouseClick(options->show_paired_differences_button, Qt::LeftButton);
    world.settle();
    EXPECT_TRUE(world.table->show_paired_differences());
    EXPECT_TRUE(options->relative_to_button->isEnabled());
    auto *means = dynamic_cast<DSCovariateMeanPairedDifferencesPainter *>(view->currentPainter());
    ASSERT_TRUE(means);
    view->grab();
    EXPECT_EQ(means->temp_cell_rects.size(), 2u);
    QComboBox *paired = c->covariate_controller->paired_differences_graph_type_button;
    ASSERT_TRUE(paired);
    EXPECT_TRUE(paired->isVisibleTo(c->summary_view));
    EXPECT_FALSE(c->covariate_controller->covariate_graph_type_button->isVisibleTo(c->summary_view));
    EXPECT_EQ(paired->currentText(), QStringLiteral("Means"));

    // Ranks: the box plot of the median difference; Normality: the Q-Q
    // plot of the 32 differences.
    const int ranks = paired->findText(QStringLiteral("Ranks"));
    ASSERT_GE(ranks, 0);
    paired->setCurrentIndex(ranks);
    emit paired->activated(ranks);
    world.settle();
    EXPECT_EQ(world.table->paired_differences_graph_type(), 3);
    EXPECT_TRUE(dynamic_cast<DSCovariateMedianPairedDifferencesPainter *>(view->currentPainter()));
    const int normality = paired->findText(QStringLiteral("Normality"));
    ASSERT_GE(normality, 0);
    paired->setCurrentIndex(normality);
    emit paired->activated(normality);
    world.settle();
    auto *qq = dynamic_cast<DSCovariateQQPlotPainter *>(view->currentPainter());
    ASSERT_TRUE(qq);
    view->grab();
    EXPECT_EQ(qq->count(), 32);

    // Relative to qsec: the table says so.
    options->relative_to_button->setCurrentIndex(1);
    emit options->relative_to_button->activated(1);
    world.settle();
    EXPECT_EQ(world.table->paired_differences_relative_to(), 1);

    // Clicked off: the covariate graph types come back.
    QTest::mouseClick(options->show_paired_differences_button, Qt::LeftButton);
    world.settle();
    EXPECT_FALSE(world.table->show_paired_differences());
    EXPECT_FALSE(paired->isVisibleTo(c->summary_view));
    EXPECT_FALSE(dynamic_cast<DSCovariateQQPlotPainter *>(view->currentPainter()));
}

TEST_F(SummaryWindow, ColumnsDroppedOntoAnotherTableOpenTheJoinSheet)
{
    // A second table in the document: lung, active after its import.
    DSTable *cars = world.table;
    auto importer = std::make_shared<DSDataImporterCSV>(summary_fixture_path("lung.csv"));
    ASSERT_TRUE(ds_document_import::beginImport(world.document, importer, 0));
    ASSERT_TRUE(ds_main_queue_run_until([] { return ds_document_import::runningImportCount() == 0; }, 30));
    world.settle();
    DSTable *lung = world.document->active_table();
    ASSERT_TRUE(lung && lung != cars);
    QMimeData dragged;
    dragged.setData(QString::fromLatin1(ds_summary_types::ColumnsIndex), "2-x-0");
    QObject *source = c->stats_table;

    // Without a join sheet, the tables refuse the drop.
    DSSummaryModule::joinSheetOpener() = nullptr;
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, cars, -1, source), 0);

    struct Opened {
        DSTable *local = nullptr, *foreign = nullptr;
        std::vector<DSColumn *> columns;
        int count = 0;
    } opened;
    DSSummaryModule::joinSheetOpener() = [&opened](DSStatDocument *, DSTable *local, DSTable *foreign,
                                                   const std::vector<DSColumn *> &columns) {
        opened = {local, foreign, columns, opened.count + 1};
        return true;
    };
    // Onto the other table itself: every operation; onto the active table,
    // between rows, or from another view: none.
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, cars, -1, source), DSSummaryModule::DragOperationEvery);
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, lung, -1, source), 0);
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, cars, 0, source), 0);
    EXPECT_EQ(module->validateDropOfPasteboardItem(&dragged, cars, -1, nullptr), 0);
    QMimeData other;
    other.setText(QStringLiteral("2"));
    EXPECT_EQ(module->validateDropOfPasteboardItem(&other, cars, -1, source), 0);

    // Accepted: the sheet joins age and time of lung into the cars, the
    // piece that is not a number skipped.
    EXPECT_TRUE(module->acceptDropOfPasteboardItem(&dragged, cars, -1));
    ASSERT_EQ(opened.count, 1);
    EXPECT_EQ(opened.local, cars);
    EXPECT_EQ(opened.foreign, lung);
    ASSERT_EQ(opened.columns.size(), 2u);
    EXPECT_EQ(opened.columns[0]->name(), "age");
    EXPECT_EQ(opened.columns[1]->name(), "time");
    // No columns parse: done, and no sheet.
    QMimeData nothing;
    nothing.setData(QString::fromLatin1(ds_summary_types::ColumnsIndex), "x");
    EXPECT_TRUE(module->acceptDropOfPasteboardItem(&nothing, cars, -1));
    EXPECT_EQ(opened.count, 1);
    DSSummaryModule::joinSheetOpener() = nullptr;
}

TEST_F(SummaryWindow, TheViewMenuUnlocksAndLocksTheBuildModelButton)
{
    selectColumn("mpg");
    DSSummaryBuildModelControls *controls = c->build_model_controls;
    ASSERT_TRUE(controls);
    EXPECT_FALSE(controls->build_model_button->isEnabled());
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Unlock Build Model Button")));
    EXPECT_TRUE(world.table->workingState()->build_model_unlocked);
    EXPECT_TRUE(controls->build_model_lock_button->isChecked());
    EXPECT_TRUE(controls->build_model_instructions->isVisible());
    EXPECT_TRUE(controls->build_model_button->isEnabled());
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Lock Build Model Button")));
    EXPECT_FALSE(world.table->workingState()->build_model_unlocked);
    EXPECT_FALSE(controls->build_model_lock_button->isChecked());
    EXPECT_FALSE(controls->build_model_button->isEnabled());
    // With the charts hidden the item can't act and the controls hide.
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Hide Summary Charts")));
    EXPECT_FALSE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Unlock Build Model Button")));
    EXPECT_FALSE(world.table->workingState()->build_model_unlocked);
    EXPECT_FALSE(controls->isVisible());
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Summary Charts")));
    EXPECT_TRUE(controls->isVisible());
}

TEST_F(SummaryWindow, HidingTheChartsFromTheViewMenu)
{
    QMenu *view = world.menu(QStringLiteral("View"));
    ASSERT_TRUE(world.choose(view, QStringLiteral("Hide Summary Charts")));
    EXPECT_FALSE(world.table->workingState()->showSummaryCharts);
    EXPECT_FALSE(c->summary_graphics_pane->isVisible());
    view = world.menu(QStringLiteral("View"));
    ASSERT_TRUE(world.choose(view, QStringLiteral("Show Summary Charts")));
    EXPECT_TRUE(c->summary_graphics_pane->isVisible());
}

namespace {

// Drags divider 1 of a two-pane split by dx pixels along its axis with the
// left button, as the user's mouse would.
void drag_divider(QSplitter *split, int dx)
{
    QSplitterHandle *handle = split->handle(1);
    ASSERT_TRUE(handle);
    const QPoint start = handle->rect().center();
    const bool horizontal = split->orientation() == Qt::Horizontal;
    const QPoint step = horizontal ? QPoint(dx, 0) : QPoint(0, dx);
    auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        send(QEvent::MouseMove, start + step * i / 4, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + step, Qt::NoButton);
    QApplication::processEvents();
}

// A tutorial that is running and lets everything through.
struct RunningTutorial : DSTutorialHooks {
    void willRefreshViewForTable(DSTable *, DSStatDocumentModule *) override {}
    void didRefreshViewForTable(DSTable *, DSStatDocumentModule *) override {}
    void didActivateModule(DSStatDocumentModule *) override {}
    void didShowFilters() override {}
    void didHideFilters() override {}
    bool shouldFadeView(QWidget *) override { return false; }
    QWidget *window() override { return nullptr; }
    void setDocument(DSStatDocument *) override {}
};

} // namespace

TEST_F(SummaryWindow, DraggedDividersStopAtThePanesMinimumsAndOnlyTheChartsCollapse)
{
    selectColumn("mpg");
    QSplitter *summary = c->summary_splitter;
    auto *graphics_split = c->summary_graphics_pane->findChild<QSplitter *>(QStringLiteral("summary_graphics_splitter"));
    auto *covariate_split = c->summary_graphics_pane->findChild<QSplitter *>(QStringLiteral("covariate_splitter"));
    ASSERT_TRUE(summary && graphics_split && covariate_split);
    ASSERT_GE(c->summary_graphics_pane->width(), 560);

    // Each divider dragged far toward a pane leaves that pane at its minimum
    // width or height (the picture pane's own minimum is 560, the table
    // side's is what its controls need).
    struct Case {
        QSplitter *split;
        int dx;
        int pane;
        int minimum;
    };
    const Case cases[] = {
        {covariate_split, -2000, 0, 238},
        {covariate_split, 2000, 1, 300},
        {graphics_split, -2000, 0, 180},
        {graphics_split, 2000, 1, 100},
        {summary, -2000, 0, summary->widget(0)->minimumSizeHint().width()},
    };
    for (const Case &each : cases) {
        drag_divider(each.split, each.dx);
        const QList<int> sizes = each.split->sizes();
        EXPECT_EQ(sizes.value(each.pane), each.minimum) << each.split->objectName().toStdString() << " " << each.dx;
        EXPECT_GT(sizes.value(1 - each.pane), 0);
    }
    EXPECT_TRUE(world.table->workingState()->showSummaryCharts);

    // A drag that would leave the charts narrower than 560 but not closed
    // stops at 560.
    drag_divider(summary, 2000);
    drag_divider(summary, -(summary->sizes()[0] - 300));
    const int open_width = summary->sizes()[1];
    drag_divider(summary, open_width - 500);
    EXPECT_EQ(summary->sizes()[1], 560);

    // While the tutorial runs the charts can't be dragged shut.
    RunningTutorial tutorial;
    world.document->setTutorial_controller(&tutorial);
    drag_divider(summary, 3000);
    EXPECT_EQ(summary->sizes()[1], 560);
    EXPECT_TRUE(c->summary_graphics_pane->isVisible());
    EXPECT_TRUE(world.table->workingState()->showSummaryCharts);
    EXPECT_FALSE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Hide Summary Charts")));
    world.document->setTutorial_controller(nullptr);

    // Afterwards the same drag closes them, and the table follows.
    drag_divider(summary, 3000);
    EXPECT_EQ(summary->sizes()[1], 0);
    EXPECT_FALSE(world.table->workingState()->showSummaryCharts);
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Summary Charts")));
    EXPECT_GE(summary->sizes()[1], 560);
}

// The help buttons of the build-model controls and of the test's details
// open their pages of the help book, scrolled to their anchors.
TEST_F(SummaryWindow, HelpButtonsOpenTheirPagesOfTheHelpBook)
{
    selectColumn("mpg");
    OpenedURLs opened;
    QToolButton *build = c->build_model_controls->findChild<QToolButton *>(QStringLiteral("build_model_help_button"));
    ASSERT_TRUE(build && build->isVisible());
    QTest::mouseClick(build, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls.back(), help_page_url("models.html", "Korvid_overview_about_models"));

    openDiagnostics();
    auto *multiple = bottom->diagnostics_popover->findChild<QToolButton *>(QStringLiteral("multiple_comparisons_help_button"));
    ASSERT_TRUE(multiple && multiple->isVisible());
    QTest::mouseClick(multiple, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls.back(), help_page_url("multiple-comparisons.html", "Korvid_summary_multiple_comparisons"));

    // An anchor no page holds opens nothing and tells where the book should be.
    const qsizetype told = ds_desktop_open_failures().size();
    EXPECT_FALSE(ds_open_help_anchor("Korvid_no_such_topic"));
    EXPECT_EQ(opened.urls.size(), 2u);
    ASSERT_EQ(ds_desktop_open_failures().size(), told + 1);
    EXPECT_TRUE(ds_desktop_open_failures().last().contains(QStringLiteral("korvid-help")));
}

TEST(SummaryWindowDates, OzoneByDateRanksReadsTheMannWhitneyPValueOfR)
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("airquality_dates.csv"), true));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    DSSummaryViewController *c = world.summary()->summary_controller();
    ASSERT_TRUE(c);
    const int ozone = row_of(c->stats_table, QStringLiteral("Ozone"), 0);
    ASSERT_GE(ozone, 0);
    click_cell(c->stats_table, ozone, 0);
    world.settle();
    DSCovariatesTableView *covariates = c->covariate_controller->covariates_table;
    const int date = row_of(covariates, QStringLiteral("Date"), 1);
    ASSERT_GE(date, 0);
    click_cell(covariates, date, 1);
    world.settle();
    QComboBox *compare = c->covariate_controller->covariate_graph_type_button;
    ASSERT_TRUE(compare);
    const int ranks = compare->findText(QStringLiteral("Ranks"));
    ASSERT_GE(ranks, 0);
    compare->setCurrentIndex(ranks);
    emit compare->activated(ranks);
    world.settle();
    // The date cells are the quarters Apr-Jun and Jul-Sep 1973. R:
    //   aq <- airquality; q <- ifelse(aq$Month <= 6, 1, 2)
    //   r <- wilcox.test(Ozone ~ q, data = aq, exact = FALSE, correct = TRUE)
    //   r$p.value 8.2268725061280742e-05; -qnorm(r$p.value / 2) 3.937693089486046
    DSBottomLineViewController *bottom = c->the_bottom_line_controller;
    ASSERT_TRUE(bottom && bottom->result());
    auto *mann_whitney = dynamic_cast<const DSStatisticalTestMannWhitney *>(bottom->result().get());
    ASSERT_TRUE(mann_whitney);
    EXPECT_FALSE(mann_whitney->isExact());
    EXPECT_NEAR(mann_whitney->statisticValue() / 3.937693089486046, 1, 1e-10);
    EXPECT_NEAR(mann_whitney->p_value() / 8.2268725061280742e-05, 1, 1e-8);
    // Below the formatter's last digit the p-value reads as its bound, not as 0.
    const QString info = bottom->the_bottom_line_info->text();
    ASSERT_TRUE(info.startsWith(QStringLiteral("(Mann-Whitney, p = <"))) << info.toStdString();
    const double bound = parse_cell_number(info.section(QStringLiteral("p = <"), 1).chopped(1));
    EXPECT_EQ(bound, 0.001) << info.toStdString();
    EXPECT_TRUE(bottom->p_value_field->text().startsWith(QLatin1Char('<'))) << bottom->p_value_field->text().toStdString();
    world.close();
}

} // namespace

namespace {

// The first enabled item of the Edit menu whose title starts with prefix,
// chosen; false when there is none.
bool chooseEdit(SummaryWindowWorld &world, const QString &prefix)
{
    QMenu *edit = world.menu(QStringLiteral("Edit"));
    for (QAction *item : edit ? edit->actions() : QList<QAction *>())
        if (item->text().startsWith(prefix) && item->isEnabled()) {
            item->trigger();
            world.settle();
            return true;
        }
    return false;
}

} // namespace

// Undo and redo through the Edit menu while the Summary shows the numbers:
// a cell edit made in Raw Data, a square-root column of the Column menu and
// a filter chosen in the filters pane each show, after every undo and redo,
// the numbers R gives for that state, and the other columns stay as they
// were. Reference values:
//   Rscript -e 'x <- mtcars$mpg; x[1] <- 100; mean(x); median(x)'   22.559375 19.2
//   Rscript -e 'mean(sqrt(mtcars$wt))'                               1.7732621793875245
//   Rscript -e 'median(mtcars$mpg[mtcars$wt < 3])'                   24.4
TEST_F(SummaryWindow, UndoAndRedoShowTheNumbersOfEachState)
{
    selectColumn("mpg");
    for (const char *title : {"Count", "Mean", "Median"})
        showStatistic(QString::fromLatin1(title));
    auto shown = [&](const char *name) {
        return QStringList{statCell(name, "Count"), statCell(name, "Mean"), statCell(name, "Median")};
    };
    auto expectMpg = [&](double count, double mean, double median, const char *state) {
        const QStringList mpg = shown("mpg");
        EXPECT_EQ(mpg[0], QString::number(int(count))) << state;
        expect_shown(mpg[1], mean, state);
        expect_shown(mpg[2], median, state);
    };
    const QStringList wt = shown("wt");
    expectMpg(32, summary_reference("mpg.mean"), summary_reference("mpg.median"), "at first");
    DSTable *table = world.table;
    DSStatDocument *doc = world.document;
    DSRawDataModule *raw = nullptr;
    for (DSStatDocumentModule *each : doc->loadedModules())
        if (auto *r = dynamic_cast<DSRawDataModule *>(each))
            raw = r;
    ASSERT_TRUE(raw && raw->raw_data_controller());
    DSRawDataViewController *records = raw->raw_data_controller();
    auto tableColumn = [&](const char *name) {
        records->rebuildRecordsTable();
        for (int i = 0; i < 64; ++i)
            if (DSColumn *column = records->columnForTableColumnIndex(uint64_t(i)); column && column->name() == name)
                return i;
        return -1;
    };

    // The first car's mpg typed as 100 in Raw Data.
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Raw Data")));
    ds_table_state::setEdit_data_unlocked(table, true);
    doc->refreshView(nullptr);
    QAbstractItemModel *cells = records->table_delegate()->model();
    ASSERT_TRUE(cells->setData(cells->index(0, tableColumn("mpg")), QStringLiteral("100"), Qt::EditRole));
    world.settle();
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    expectMpg(32, 22.559375, 19.2, "edited");
    const QStringList edited = shown("mpg");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(chooseEdit(world, QStringLiteral("Undo Edit Cell")));
        expectMpg(32, summary_reference("mpg.mean"), summary_reference("mpg.median"), "edit undone");
        EXPECT_EQ(shown("wt"), wt);
        ASSERT_TRUE(chooseEdit(world, QStringLiteral("Redo Edit Cell")));
        EXPECT_EQ(shown("mpg"), edited);
    }
    ASSERT_TRUE(chooseEdit(world, QStringLiteral("Undo Edit Cell")));

    // Column > Raise to Power > Square Root of wt, chosen in Raw Data.
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Raw Data")));
    records->selectTableColumns({tableColumn("wt")}, false);
    QMenu *power = world.menu(QStringLiteral("Raise to Power"), world.menu(QStringLiteral("Column")));
    ASSERT_TRUE(world.choose(power, QString::fromUtf8("Square Root (\u221ax)")));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    ASSERT_EQ(table->sortedColumns().size(), 13u);
    const QString root = QString::fromStdString(table->sortedColumns()[7]->name());
    auto rootMean = [&] { return cell_text(stats, row_of(stats, root, 0), QStringLiteral("Mean")); };
    EXPECT_EQ(table->sortedColumns()[7]->input(), table->columnAtIndex(6));
    ASSERT_GE(row_of(stats, root, 0), 0);
    expect_shown(rootMean(), 1.7732621793875245, "square root");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(chooseEdit(world, QStringLiteral("Undo New Power Column")));
        EXPECT_LT(row_of(stats, root, 0), 0);
        EXPECT_EQ(shown("wt"), wt);
        ASSERT_TRUE(chooseEdit(world, QStringLiteral("Redo New Power Column")));
        ASSERT_GE(row_of(stats, root, 0), 0);
        expect_shown(rootMean(), 1.7732621793875245, "square root again");
    }
    ASSERT_TRUE(chooseEdit(world, QStringLiteral("Undo New Power Column")));

    // The first filter slot on wt cut at 3, its lower interval chosen.
    auto *partition = dynamic_cast<DSNumericPartition *>(table->columnAtIndex(6)->filter_partition());
    ASSERT_TRUE(partition);
    partition->setPartition_type(2);
    partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(3)}));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Show Data Filters")));
    world.settle();
    auto *slot = qobject_cast<DSFilterViewController *>(doc->filterControllerAtIndex(0));
    ASSERT_TRUE(slot);
    const int wt_item = slot->filter_button->findData(qlonglong(6));
    ASSERT_GE(wt_item, 0);
    slot->filter_button->setCurrentIndex(wt_item);
    emit slot->filter_button->activated(wt_item);
    world.settle();
    // All values, then the intervals highest first.
    ASSERT_EQ(slot->filter_table->count(), 3);
    slot->filter_table->clearSelection();
    slot->filter_table->item(2)->setSelected(true);
    world.settle();
    expectMpg(12, summary_reference("mpg_wt3.mean"), 24.4, "filtered");
    const QStringList filtered = shown("mpg");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(chooseEdit(world, QStringLiteral("Undo")));
        expectMpg(32, summary_reference("mpg.mean"), summary_reference("mpg.median"), "filter undone");
        ASSERT_TRUE(chooseEdit(world, QStringLiteral("Redo")));
        EXPECT_EQ(shown("mpg"), filtered);
    }
}
