// The covariate pane's option panes and popovers on R's data sets, as a user
// works them: the pane that fits the selection shows, its controls write the
// table's picture settings, and the numbers that follow are R's
// (reference/make_options_fixtures.R wrote the files and the values). Also
// the failures of the Summary's exports and the bottom line's picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cmath>

#include "DSBottomLineViewController.h"
#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSCovariateBarChartPainter.h"
#include "DSCovariateCellularPainter.h"
#include "DSCovariatePictureView.h"
#include "DSCovariateScatterplotPainter.h"
#include "DSCovariateSurvivalCurvePainter.h"
#include "DSCovariateViewController.h"
#include "DSMissingValuesSheetDelegate.h"
#include "DSTimeColumn.h"
#include "DSPartitionPopovers.h"
#include "DSPopover.h"
#include "DSScatterplotOptionsViewController.h"
#include "DSStatDocument.h"
#include "DSStatisticalTestKinds.h"
#include "DSStatisticalTestView.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryMenus.h"
#include "DSSummaryModule.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "ds_main_queue.h"
#include "summary_window_support.h"

namespace {

class SummaryOptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { summary_window_ensure_application(); }
    void open(const char *file)
    {
        ASSERT_TRUE(world.openWithCSV(summary_fixture_path(file)));
        ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
        c = world.summary()->summary_controller();
        ASSERT_TRUE(c && c->stats_table);
        pane = c->covariate_controller;
        stats = c->stats_table;
        covariates = pane->covariates_table;
        view = pane->covariate_picture_view;
    }
    void TearDown() override
    {
        DSSummaryMenuDelegate::savePathChooser() = nullptr;
        world.close();
    }
    void selectColumn(const char *name)
    {
        const int row = row_of(stats, QString::fromLatin1(name), 0);
        ASSERT_GE(row, 0) << name;
        click_cell(stats, row, 0);
        world.settle();
    }
    void selectCovariate(const char *name)
    {
        const int row = row_of(covariates, QString::fromLatin1(name), 1);
        ASSERT_GE(row, 0) << name;
        click_cell(covariates, row, 1);
        world.settle();
    }
    // Picks the item with the title in a pop-up, as a user does.
    void pick(QComboBox *popup, const QString &title)
    {
        ASSERT_TRUE(popup && popup->isVisibleTo(c->summary_view)) << title.toStdString();
        const int index = popup->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        popup->setCurrentIndex(index);
        emit popup->activated(index);
        world.settle();
    }
    void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button && button->isVisibleTo(c->summary_view) && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        world.settle();
    }
    // Opens the partition button's editor of a numeric covariate and makes
    // its groups the intervals between the cut-offs.
    void groupCovariateAt(std::initializer_list<double> cutoffs)
    {
        QPushButton *partition = pane->covariate_partition_button;
        ASSERT_TRUE(partition && partition->isVisibleTo(c->summary_view));
        ASSERT_EQ(partition->text(), QStringLiteral("Groups\u2026"));
        click(partition);
        auto *editor = dynamic_cast<DSNumericPartitionViewController *>(world.document->numeric_partition_controller);
        ASSERT_TRUE(editor && editor->popover()->isShown());
        editor->partition_type_matrix->button(2)->click();
        world.settle();
        for (double cutoff : cutoffs) {
            editor->custom_intervals_text_field->setText(QString::number(cutoff));
            editor->custom_intervals_add_button->click();
            world.settle();
        }
        editor->closePopover();
        world.settle();
    }
    void treatAs(const QString &choice)
    {
        pick(c->treat_as_popup_button, choice);
    }

    SummaryWindowWorld world;
    DSSummaryViewController *c = nullptr;
    DSCovariateViewController *pane = nullptr;
    DSStatsOutlineView *stats = nullptr;
    DSCovariatesTableView *covariates = nullptr;
    DSCovariatePictureView *view = nullptr;
};

TEST_F(SummaryOptions, ACovariatesGroupsEditedInItsPopoverGiveRsANOVA)
{
    open("birthwt.csv");
    selectColumn("bwt");
    // A numeric column alone: the distribution it is tested against, normal
    // unless the user says otherwise.
    EXPECT_EQ(pane->shownOptionPane(), pane->continuous_distribution_options_view);
    EXPECT_EQ(pane->continuous_distribution_button->currentText(), QStringLiteral("Normal distribution"));
    EXPECT_TRUE(dynamic_cast<const DSStatisticalTestShapiroWilk *>(c->the_bottom_line_controller->result().get()));

    selectCovariate("age");
    EXPECT_EQ(pane->shownOptionPane(), pane->continuous_covariates_options_view);
    pick(pane->covariate_graph_type_button, QStringLiteral("Means"));
    groupCovariateAt({20, 25, 30});
    const auto *anova = dynamic_cast<const DSStatisticalTestANOVA *>(c->the_bottom_line_controller->result().get());
    ASSERT_TRUE(anova);
    EXPECT_EQ(double(anova->df1()), summary_reference("bwt_age.df1"));
    EXPECT_EQ(double(anova->df2()), summary_reference("bwt_age.df2"));
    EXPECT_NEAR(anova->statisticValue(), summary_reference("bwt_age.F"), 1e-9);
    EXPECT_NEAR(anova->p_value(), summary_reference("bwt_age.p"), 1e-9);
}

TEST_F(SummaryOptions, BarsSortedByPrevalenceAndShownAsProportions)
{
    open("birthwt.csv");
    selectColumn("race");
    treatAs(QStringLiteral("Categories"));
    ASSERT_EQ(pane->shownOptionPane(), pane->covariate_bar_chart_options_view);
    auto *bars = dynamic_cast<DSCovariateBarChartPainter *>(view->currentPainter());
    ASSERT_TRUE(bars);
    view->grab();
    ASSERT_EQ(bars->temp_bars.size(), 3u);
    EXPECT_EQ(bars->temp_bars[0].label, "1");
    EXPECT_EQ(bars->temp_bars[1].label, "2");

    click(pane->sort_by_prevalence_button);
    EXPECT_TRUE(world.table->sort_by_prevalence());
    view->grab();
    ASSERT_EQ(bars->temp_bars.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(bars->temp_bars[i].label,
                  std::to_string(int(summary_reference("race.prevalence" + std::to_string(i + 1)))))
            << i;

    pick(pane->bar_chart_type_button, QStringLiteral("Proportions with intervals"));
    EXPECT_EQ(world.table->bar_chart_type(), 2);
    // The table remembers: the pop-up reads it back after a refresh.
    c->refreshView(nullptr);
    world.settle();
    EXPECT_EQ(pane->bar_chart_type_button->currentText(), QStringLiteral("Proportions with intervals"));
    EXPECT_TRUE(pane->sort_by_prevalence_button->isChecked());
}

TEST_F(SummaryOptions, SurvivalMediansAndTheConstantHazardLineAsSurvfitGivesThem)
{
    open("lung.csv");
    selectColumn("time");
    treatAs(QStringLiteral("Survival Times"));
    // Censored where status is 1, as survival::lung codes it.
    DSColumn *time = nullptr;
    for (DSColumn *column : world.table->sortedColumns())
        if (column->name() == "time")
            time = column;
    ASSERT_TRUE(time);
    time->setApply_right_censoring(true);
    DSColumnSurvival::setRight_censoring_predicate(
        time, DSCompoundPredicate::orPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
                  DSExpression::expressionForConstantValue("status"), DSExpression::expressionForConstantValue(1.0),
                  DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo)}));
    world.document->processPendingChanges();
    c->refreshView(nullptr);
    world.settle();

    // One survival column: its curve, with the constant-hazard line on demand.
    ASSERT_EQ(pane->shownOptionPane(), pane->survival_curve_options_view);
    EXPECT_TRUE(dynamic_cast<DSCovariateSurvivalCurvePainter *>(view->currentPainter()));
    EXPECT_FALSE(world.table->show_constant_hazard_line());
    click(pane->survival_show_constant_hazard_line_button);
    EXPECT_TRUE(world.table->show_constant_hazard_line());

    // Against age in three groups: a curve per group, labelled with its
    // median when asked.
    selectCovariate("age");
    groupCovariateAt({60, 70});
    ASSERT_EQ(pane->shownOptionPane(), pane->survival_covariate_options_view);
    click(pane->survival_show_medians_button);
    EXPECT_TRUE(world.table->show_survival_medians());
    auto *cells = dynamic_cast<DSCovariateCellularPainter *>(view->currentPainter());
    ASSERT_TRUE(cells);
    view->grab();
    DSTableWorkingState *state = world.table->workingState();
    DSCovariateCellPainter *cell = cells->painterForColumns(state->column_selection());
    ASSERT_TRUE(cell);
    ASSERT_EQ(cells->temp_cell_info.size(), 3u);
    // The top cell holds the oldest group.
    for (size_t i = 0; i < 3; ++i) {
        const auto label = cell->secondaryLabelForObject(*cells->temp_cell_info[i], time, nullptr);
        ASSERT_TRUE(label) << i;
        // "med. = 353"
        const QString text = QString::fromStdString(*label);
        const double shown = parse_cell_number(text.mid(text.indexOf(QLatin1Char('=')) + 1));
        EXPECT_EQ(shown, summary_reference("lung_age.median" + std::to_string(3 - i))) << *label;
    }
    // With bands, the band's times follow the point median.
    pick(pane->survival_covariate_bar_chart_type_button, QStringLiteral("Curves with bands"));
    EXPECT_EQ(world.table->bar_chart_type(), 2);
    view->grab();
    const auto banded = cell->secondaryLabelForObject(*cells->temp_cell_info[1], time, nullptr);
    ASSERT_TRUE(banded);
    EXPECT_EQ(banded->rfind(std::to_string(int(summary_reference("lung_age.median2"))) + " (", 0), 0u) << *banded;
}

TEST_F(SummaryOptions, TheBestFitLineFromTheScatterplotPopoverHasLmsSlope)
{
    open("airquality.csv");
    selectColumn("Ozone");
    selectCovariate("Temp");
    pick(pane->covariate_graph_type_button, QStringLiteral("Correlation"));
    auto *scatter = dynamic_cast<DSCovariateScatterplotPainter *>(view->currentPainter());
    ASSERT_TRUE(scatter);
    QPushButton *options = pane->covariate_partition_button;
    ASSERT_EQ(options->text(), QStringLiteral("Options\u2026"));
    click(options);
    DSScatterplotOptionsViewController *popover = pane->scatterplot_options_controller;
    ASSERT_TRUE(popover && popover->popover()->isShown());
    struct Case {
        int mode;
        bool line;
    };
    for (const Case &k : {Case{1, true}, Case{0, false}, Case{2, true}}) {
        popover->show_best_fit_line_matrix()->button(k.mode)->click();
        world.settle();
        EXPECT_EQ(world.table->show_best_fit_line_mode(), k.mode);
        EXPECT_TRUE(popover->show_best_fit_line_matrix()->button(k.mode)->isChecked());
        view->grab();
        EXPECT_EQ(scatter->temp_line, k.line) << k.mode;
    }
    DSTableWorkingState *state = world.table->workingState();
    const DSScatterplotData data =
        DSCovariateScatterplotPainter::gatherPoints(state->active_column(), state->active_covariate(), {});
    EXPECT_NEAR(data.beta, summary_reference("ozone_temp.slope"), 1e-9);
    EXPECT_NEAR(data.alpha, summary_reference("ozone_temp.intercept"), 1e-7);
}

TEST_F(SummaryOptions, AFailedExportTellsTheUserAndWritesNothing)
{
    open("birthwt.csv");
    selectColumn("bwt");
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no such folder/out"));
    struct Case {
        const char *menu, *item;
    };
    const Case cases[] = {
        {nullptr, "Export Summary Table\u2026"},
        {nullptr, "Export Covariate Table\u2026"},
        {"Export Summary Picture", "PNG\u2026"},
        {"Export Bottom Line Picture", "PDF\u2026"},
        {"Export Bottom Line Picture", "JPEG\u2026"},
    };
    for (const Case &k : cases) {
        const int before = int(world.document->presentedErrors().size());
        DSSummaryMenuDelegate::savePathChooser() = [missing](const QString &, const QString &, const QString &) {
            return missing;
        };
        QMenu *summary = world.menu(QStringLiteral("Summary"));
        QMenu *in = k.menu ? world.menu(QString::fromUtf8(k.menu), summary) : summary;
        ASSERT_TRUE(in) << k.item;
        ASSERT_TRUE(world.choose(in, QString::fromUtf8(k.item))) << k.item;
        ASSERT_EQ(int(world.document->presentedErrors().size()), before + 1) << k.item;
        EXPECT_TRUE(world.document->presentedErrors().last().contains(QStringLiteral("could not be saved")))
            << world.document->presentedErrors().last().toStdString();
        EXPECT_FALSE(QFile::exists(missing)) << k.item;
    }
    // A picture written over an existing file replaces it whole.
    const QString png = dir.filePath(QStringLiteral("bottom.png"));
    {
        QFile old(png);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    DSSummaryMenuDelegate::savePathChooser() = [png](const QString &, const QString &, const QString &) { return png; };
    QMenu *summary = world.menu(QStringLiteral("Summary"));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("Export Bottom Line Picture"), summary), QStringLiteral("PNG\u2026")));
    QFile written(png);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("\x89PNG"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}

TEST_F(SummaryOptions, TheBottomLinePictureExportedIsTheTestShownNow)
{
    open("birthwt.csv");
    DSBottomLineViewController *bottom = c->the_bottom_line_controller;
    selectColumn("bwt");
    // Details opened and closed on the normality test of bwt.
    QTest::mouseClick(bottom->the_bottom_line_info_button, Qt::LeftButton);
    ASSERT_TRUE(ds_main_queue_run_until([bottom] { return !bottom->critical_value_field->text().isEmpty(); }, 10));
    bottom->diagnostics_popover->closePopover();
    world.settle();
    const auto normality = bottom->visualization_view->test();
    ASSERT_TRUE(normality);

    // Another test, Details closed: the export and the copy draw it.
    selectCovariate("smoke");
    const auto current = bottom->result();
    ASSERT_TRUE(current && current != normality);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("bottom.png"));
    DSSummaryMenuDelegate::savePathChooser() = [png](const QString &, const QString &, const QString &) { return png; };
    QMenu *summary = world.menu(QStringLiteral("Summary"));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("Export Bottom Line Picture"), summary), QStringLiteral("PNG\u2026")));
    EXPECT_TRUE(QFile::exists(png));
    EXPECT_EQ(bottom->visualization_view->test(), current);
    EXPECT_FALSE(std::isnan(bottom->visualization_view->critical_value()));
}

TEST_F(SummaryOptions, ADatesRankCorrelationWithCategoriesIsRsSpearman)
{
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("airquality_dates.csv"), true));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    c = world.summary()->summary_controller();
    pane = c->covariate_controller;
    stats = c->stats_table;
    covariates = pane->covariates_table;
    selectColumn("Date");
    ASSERT_TRUE(dynamic_cast<DSTimeColumn *>(world.table->workingState()->active_column()));
    selectCovariate("Month");
    click(pane->covariate_treat_as_categories_button);
    QMenu *columns = world.menu(QStringLiteral("Covariates Table Columns"), world.menu(QStringLiteral("View")));
    ASSERT_TRUE(columns);
    ASSERT_TRUE(world.choose(columns, QStringLiteral("Correlation")));
    world.settle();
    const QString shown = cell_text(covariates, row_of(covariates, QStringLiteral("Month"), 1), QStringLiteral("Correlation"));
    int decimals = 0;
    const double r = parse_cell_number(shown, &decimals);
    ASSERT_FALSE(std::isnan(r)) << shown.toStdString();
    EXPECT_NEAR(r, summary_reference("date_month.rho"), 0.5 * std::pow(10.0, -decimals) + 1e-12);
}

TEST_F(SummaryOptions, ATimeColumnsUnitIsFixedFromThePopUp)
{
    ASSERT_TRUE(world.openWithCSV(summary_fixture_path("airquality_dates.csv"), true));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    c = world.summary()->summary_controller();
    pane = c->covariate_controller;
    stats = c->stats_table;
    selectColumn("Date");
    auto *date = dynamic_cast<DSTimeColumn *>(world.table->workingState()->active_column());
    ASSERT_TRUE(date);
    ASSERT_TRUE(c->time_options_view->isVisibleTo(c->summary_view));
    EXPECT_EQ(c->time_resolution_button->currentText(), QStringLiteral("Automatic"));
    pick(c->time_resolution_button, QStringLiteral("1 month"));
    EXPECT_TRUE(date->do_fix_time_unit());
    EXPECT_EQ(c->time_resolution_button->currentText(), QStringLiteral("1 month"));
    // Five months of 1973: five bars in the covariate pane's chart.
    auto *bars = dynamic_cast<DSCovariateBarChartPainter *>(pane->covariate_picture_view->currentPainter());
    ASSERT_TRUE(bars);
    pane->covariate_picture_view->grab();
    EXPECT_EQ(bars->temp_bars.size(), 5u);
    pick(c->time_resolution_button, QStringLiteral("Automatic"));
    EXPECT_FALSE(date->do_fix_time_unit());
}

TEST_F(SummaryOptions, HeadersOfferTheirColumnsAndTheTutorialFindsItsGroups)
{
    open("birthwt.csv");
    // A right click on either header opens that table's column menu.
    struct Case {
        QHeaderView *header;
        const char *menu;
    };
    for (const Case &k : {Case{stats->header(), "Summary Table Columns"}, Case{covariates->header(), "Covariates Table Columns"}}) {
        QString opened;
        QTimer::singleShot(0, [&opened] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                if (auto *menu = qobject_cast<QMenu *>(popup))
                    opened = menu->title();
                popup->close();
            }
        });
        emit k.header->customContextMenuRequested(QPoint(4, 4));
        EXPECT_EQ(opened, QString::fromLatin1(k.menu));
    }
    // The tutorial looks its control groups up by name in the window.
    QWidget *window = world.document->document_window();
    for (const char *group : {"stat_picture_options_subviews", "covariate_picture_options_subviews",
                              "the_bottom_line_subviews", "covariate_table_views"})
        EXPECT_FALSE(window->findChildren<QWidget *>(QString::fromLatin1(group)).isEmpty()) << group;
    EXPECT_EQ(world.summary()->covariate_table_views(), QList<QWidget *>{covariates});
    EXPECT_TRUE(world.summary()->covariate_picture_options_subviews().contains(pane->continuous_distribution_button));
    EXPECT_TRUE(world.summary()->the_bottom_line_subviews().size() > 0);
}

TEST_F(SummaryOptions, DefineMissingValuesProposesTheSelectedCategories)
{
    open("birthwt.csv");
    selectColumn("race");
    treatAs(QStringLiteral("Categories"));
    selectColumn("bwt");
    // race's first category selected in the covariates outline.
    const int race = row_of(covariates, QStringLiteral("race"), 1);
    ASSERT_GE(race, 0);
    covariates->expand(covariates->model()->index(race, 0));
    world.settle();
    const QModelIndex first = covariates->model()->index(0, 1, covariates->model()->index(race, 0));
    ASSERT_TRUE(first.isValid());
    QTest::mouseClick(covariates->viewport(), Qt::LeftButton, {}, covariates->visualRect(first).center());
    world.settle();
    ASSERT_EQ(world.table->workingState()->covariate_selection().numberOfCategoriesAtIndex(0), 1u);
    emit covariates->context_menu->aboutToShow();
    ASSERT_TRUE(world.choose(covariates->context_menu, QStringLiteral("Define Missing Values\u2026")));
    auto *sheet = qobject_cast<DSMissingValuesSheetDelegate *>(
        world.document->sheetDelegate(QStringLiteral("missing_values_sheet_delegate")));
    ASSERT_TRUE(sheet && sheet->default_values);
    ASSERT_EQ(sheet->default_values->size(), 1u);
    EXPECT_EQ(sheet->default_values->front().doubleValue(), 1.0);
    sheet->sheet()->reject();
    world.settle();
}

TEST_F(SummaryOptions, ATinyBinSizeReadsInScientificForm)
{
    // Values a ten-millionth apart: the bin size is no "0".
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tiny.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        out << "x\n";
        for (int i = 0; i < 40; ++i)
            out << "0.0000" << (100 + i * 7 % 31) << "\n";
    }
    ASSERT_TRUE(world.openWithCSV(path.toStdString()));
    ASSERT_TRUE(world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")));
    c = world.summary()->summary_controller();
    stats = c->stats_table;
    selectColumn("x");
    const QString shown = c->histogram_bin_size_label->text();
    EXPECT_NE(shown, QStringLiteral("0"));
    EXPECT_TRUE(shown.contains(QLatin1Char('E')) || shown.contains(QLatin1Char('e'))) << shown.toStdString();
}

} // namespace
