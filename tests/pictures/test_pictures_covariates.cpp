// Geometry of the covariate pictures against R: the scatterplot's disc
// radius by record count and its best-fit line against lm, the Q-Q dots
// against qnorm of the plotting positions, bar lengths and shares against
// table and prop.table. Reference values: tests/fixtures/pictures/
// make_covariate_fixtures.R.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSCovariateBarChartPainter.h"
#include "DSCovariateCellProportionBarPainter.h"
#include "DSCovariateCellularPainter.h"
#include "DSCovariateNumericCellPainter.h"
#include "DSCovariatePairedDifferencesPainter.h"
#include "DSCovariateQQPlotPainter.h"
#include "DSCovariateScatterplotPainter.h"
#include "DSCovariateSurvivalCurvePainter.h"
#include "DSCovariateTimelineCellPainter.h"
#include "DSDataTable.h"
#include "DSDefaultStyleSheet.h"
#include "DSNumericDataColumn.h"
#include "DSPartition.h"
#include "DSStyle.h"
#include "DSTableWorkingState.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "pictures_fixture.h"

namespace {

// Draws a covariate painter into a bitmap of a Summary pane's size, y
// upward, over the usable bounds of a view of that size.
void draw(DSCovariatePicturePainter &painter, const DSColumnSelection &columns, const DSColumnSelection &covariates,
          DSStyle *style, bool screen = false, QSizeF size = QSizeF(640, 480))
{
    // The fractional size is cut to whole pixels here, while the transform and bounds below keep
    // the exact size. The default 640 x 480 loses nothing.
    QImage image(int(size.width()), int(size.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    // The shift has to come before the flip: together they map y to height - y, so y = 0 lands on
    // pixel row 480 and y = 480 on row 0. With the two calls swapped the whole picture would fall
    // outside the bitmap.
    p.translate(0, size.height());
    p.scale(1, -1);
    // Leaves 10 points free below and 40 above: at the default size the usable area runs from y =
    // 10 to y = 440. The click test further down passes these same bounds as QRectF(0, 10, 640,
    // 430).
    const QRectF usable(0, 10, size.width(), size.height() - 50);
    // The picture is measured before it is drawn, without an include mask; the size returned is
    // not used here.
    painter.minimumSizeForColumns(columns, covariates, style, nullptr, 0);
    painter.drawColumns(columns, covariates, DSPictureMasks{}, style, usable, QRectF(QPointF(0, 0), size), screen,
                        &p);
}

// Columns go in as listed, and the order matters to callers: {before, after} yields differences of
// after minus before. Tests that need no covariate pass a default-constructed selection instead.
DSColumnSelection selection_of(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

// Values spread without ties: no two records share a point.
std::vector<double> spread(int64_t n, double seed)
{
    std::vector<double> v(static_cast<size_t>(n));
    // Setting the lowest bit keeps the state odd and so never zero at the start. Seed 1 starts at
    // 1000001 and seed 2 at 2000001, which gives x and y different but repeatable sequences.
    uint64_t state = uint64_t(seed * 1e6) | 1;
    for (auto &x : v) {
        // The multiplication is meant to overflow: unsigned arithmetic wraps modulo 2^64, so the
        // sequence is the same on every platform.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Dropping 11 bits leaves 53, which a double holds exactly. Dividing by 2^53 gives a
        // number from 0 up to but not including 1, so the values lie in [0, 100).
        x = double(state >> 11) / double(1ULL << 53) * 100.0;
    }
    return v;
}

// googletest builds a new fixture for each test, so the style sheet is fresh every time while the
// world is reached through one shared accessor. Tests therefore make their own tables, as settings
// such as the graph type are stored on the table and outlast a painter. Columns are handled as
// plain pointers and never deleted here.
class CovariateGeometry : public ::testing::Test {
protected:
    PicturesWorld &world = PicturesWorld::shared();
    std::shared_ptr<DSStyle> style = ds_make_default_style_sheet();
};

TEST_F(CovariateGeometry, ScatterplotRadiusFollowsTheRecordCount)
{
    // The radii follow 4 x sqrt(1000 / records): 4000 records give 4 x 0.5 = 2 and 64000 give 4 x
    // 0.125 = 0.5. One record more falls just under 0.5, to about 0.499996, and that is where the
    // cloud begins. The 32 cars further down also expect 4, so the radius does not grow for fewer
    // than 1000 records.
    struct Case {
        int64_t records;
        double radius;
        bool cloud;
    } cases[] = {{1000, 4, false}, {4000, 2, false}, {64000, 0.5, false}, {64001, 4 * std::sqrt(1000.0 / 64001), true}};
    for (const Case &c : cases) {
        DSDataTable *table = world.newTable(c.records, "scatter");
        auto *y = world.numeric(table, spread(c.records, 1), "y");
        auto *x = world.numeric(table, spread(c.records, 2), "x");
        // Graph type 1 selects the scatterplot; without it willDrawColumns refuses the pair, as
        // the end of this test shows.
        table->setCovariate_graph_type(1);
        DSCovariateScatterplotPainter painter;
        const DSColumnSelection columns = selection_of({y}), covariates = selection_of({x});
        ASSERT_TRUE(painter.willDrawColumns(columns, covariates));
        draw(painter, columns, covariates, style.get());
        // The temp_ members are what the last drawing left behind, so they are read only after
        // draw.
        EXPECT_DOUBLE_EQ(painter.temp_radius, c.radius) << c.records;
        EXPECT_EQ(painter.temp_cloud, c.cloud) << c.records;
        EXPECT_EQ(painter.temp_point_count, c.records) << "no two records share a point";
    }
    // Another graph type, a covariate treated as categories: not this picture.
    DSDataTable *table = world.newTable(3, "other");
    auto *y = world.numeric(table, {1, 2, 3}, "y");
    auto *x = world.numeric(table, {1, 2, 3}, "x");
    DSCovariateScatterplotPainter painter;
    table->setCovariate_graph_type(0);
    EXPECT_FALSE(painter.willDrawColumns(selection_of({y}), selection_of({x})));
    // The type is put back to 1 so that the categories setting is the only thing left that can
    // make the painter refuse.
    table->setCovariate_graph_type(1);
    x->setTreat_as_categories(true);
    EXPECT_FALSE(painter.willDrawColumns(selection_of({y}), selection_of({x})));
}

TEST_F(CovariateGeometry, ScatterplotMergesEqualPointsAndSizesDiscsByWeight)
{
    DSDataTable *table = world.newTable(4, "dupes");
    // Paired with x, the records are (2, 1), (2, 1), (5, 3) and one with no y. The column is
    // passed to gatherPoints first and the covariate second, so y comes before x in the call.
    auto *y = world.numeric(table, {1, 1, 3, std::nan("")}, "y");
    auto *x = world.numeric(table, {2, 2, 5, 7}, "x");
    const DSScatterplotData d = DSCovariateScatterplotPainter::gatherPoints(y, x, DSPictureMasks{});
    ASSERT_EQ(d.points.size(), 2u) << "the missing record is no point, the two equal ones one";
    EXPECT_EQ(d.points[0].x, 2);
    EXPECT_EQ(d.points[0].y, 1);
    EXPECT_EQ(d.weights[0], 2);
    EXPECT_EQ(d.weights[1], 1);
    // Counts records and not merged points: the weights 2 + 1 give 3, and the record without a y
    // is left out.
    EXPECT_EQ(d.zoom_count, 3);

    // Equal weights draw every disc at R; weights 1 to 100 give the
    // heaviest twice R and weight 25 R itself.
    EXPECT_DOUBLE_EQ(DSCovariateScatterplotPainter::pointRadius(4, 7, 7, 7), 4);
    // Area, not radius, grows with the weight: the expected values fit 2R x sqrt(weight /
    // heaviest). Here that is 8 x sqrt(100 / 100) = 8, and for weight 25 it is 8 x sqrt(0.25) = 4.
    EXPECT_DOUBLE_EQ(DSCovariateScatterplotPainter::pointRadius(4, 100, 1, 100), 8);
    EXPECT_DOUBLE_EQ(DSCovariateScatterplotPainter::pointRadius(4, 25, 1, 100), 4);
    // The same rule would give 1 x sqrt(1 / 100) = 0.1, so this case reaches the lower limit.
    EXPECT_DOUBLE_EQ(DSCovariateScatterplotPainter::pointRadius(0.5, 1, 1, 100), 0.5) << "never below half a point";

    // Bitmaps on screen: one below 100 points, two up to 1,000,000.
    const std::pair<int64_t, int> bitmaps[] = {{50, 1}, {99, 1}, {200, 2}, {1000000, 2}, {10000000, 4}};
    for (const auto &[points, count] : bitmaps)
        EXPECT_EQ(DSCovariateScatterplotPainter::bitmapCountForPoints(points), count) << points;
}

TEST_F(CovariateGeometry, ScatterplotLineIsRsLeastSquaresFit)
{
    const CsvTable cars = read_fixture_csv("mtcars.csv");
    DSDataTable *table = world.newTable(int64_t(cars.column("mpg").size()), "mtcars");
    auto *mpg = world.numeric(table, cars.numbers("mpg"), "mpg");
    auto *wt = world.numeric(table, cars.numbers("wt"), "wt");
    // The gathering step also computes the fit, so intercept, slope and correlation can be checked
    // without drawing anything.
    const DSScatterplotData d = DSCovariateScatterplotPainter::gatherPoints(mpg, wt, DSPictureMasks{});
    // In the order of R's coef: the intercept first, then the slope of mpg on wt.
    const std::vector<double> &coef = picture_reference("scatter.mpg.wt.coef");
    EXPECT_NEAR(d.alpha, coef[0], 1e-9);
    EXPECT_NEAR(d.beta, coef[1], 1e-9);
    EXPECT_NEAR(d.r, picture_reference("scatter.mpg.wt.r")[0], 1e-12);

    // The line by mode: 1 always, 2 when significant (p is about 1e-10), 0 never.
    table->setCovariate_graph_type(1);
    const DSColumnSelection columns = selection_of({mpg}), covariates = selection_of({wt});
    // The first pair spells out its type so that the bare braces after it can be converted to the
    // same type.
    for (const auto &[mode, line] : {std::pair{1, true}, {2, true}, {0, false}}) {
        table->setShow_best_fit_line_mode(mode);
        // A new painter for each mode, so that temp_line cannot be left over from the mode before.
        DSCovariateScatterplotPainter painter;
        // The last argument asks for drawing as on screen, which is what brings the bitmaps into
        // play; the other tests leave it false.
        draw(painter, columns, covariates, style.get(), true);
        EXPECT_EQ(painter.temp_line, line) << mode;
        EXPECT_EQ(painter.temp_bitmaps, 1) << "32 points on screen go into one bitmap";
        EXPECT_DOUBLE_EQ(painter.temp_radius, 4);
    }
    // The data table comes from a painter that has never drawn, so it must be worked out from the
    // columns alone. It is returned by value and outlives the temporary painter.
    const std::optional<DSPictureTable> info = DSCovariateScatterplotPainter().infoForColumns(columns, covariates, {});
    ASSERT_TRUE(info);
    // One header row and a row for each of the 32 cars.
    EXPECT_EQ(info->size(), 33u);
    EXPECT_EQ(std::get<std::string>((*info)[0][0]), "wt");
    // The covariate stands in column 0 and the column in column 1. Row 1 is the first record, so
    // the rows below the header begin with the file's own first car.
    EXPECT_EQ(std::get<double>((*info)[1][1]), cars.numbers("mpg")[0]);
}

TEST_F(CovariateGeometry, QQDotsAreRsNormalQuantilesOfThePlottingPositions)
{
    struct Case {
        const char *file, *column, *key;
        // A column with more than 100 records is reduced to 100 dots, which is why waiting expects
        // 100 while the 32 cars keep one dot each.
        size_t dots;
    } cases[] = {{"mtcars.csv", "mpg", "qq.mpg", 32}, {"faithful.csv", "waiting", "qq.waiting", 100}};
    for (const Case &c : cases) {
        const CsvTable csv = read_fixture_csv(c.file);
        DSDataTable *table = world.newTable(int64_t(csv.column(c.column).size()), "qq");
        auto *column = world.numeric(table, csv.numbers(c.column), c.column);
        // Distribution 1 puts normal quantiles on the horizontal axis; the uniform axis tested
        // below is 0.
        column->setContinuous_distribution(1);
        DSCovariateQQPlotPainter painter;
        const DSColumnSelection columns = selection_of({column}), none;
        ASSERT_TRUE(painter.willDrawColumns(columns, none));
        // No dots handed in: the painter sorts the values itself.
        draw(painter, columns, none, style.get());
        const std::vector<double> &x = picture_reference(std::string(c.key) + ".x");
        const std::vector<double> &y = picture_reference(std::string(c.key) + ".y");
        ASSERT_EQ(size_t(painter.count()), c.dots);
        ASSERT_EQ(x.size(), c.dots);
        for (size_t i = 0; i < c.dots; ++i) {
            EXPECT_NEAR(painter.points()[i].x(), x[i], 1e-9) << c.column << " dot " << i;
            // The heights must match R's exactly, while the quantiles get a tolerance because they
            // come from a numerical inverse of the normal distribution.
            EXPECT_EQ(painter.points()[i].y(), y[i]) << c.column << " dot " << i;
        }
        EXPECT_EQ(painter.temp_dots.size(), c.dots);
        const std::optional<DSPictureTable> info = painter.infoForColumns(columns, none, {});
        ASSERT_TRUE(info);
        // The header row comes on top of the dots, so a column cut down to 100 dots lists 101 rows
        // and not one row per record.
        EXPECT_EQ(info->size(), c.dots + 1);
        EXPECT_EQ(std::get<std::string>((*info)[0][0]), "normal quantiles");
    }
    // The reference line of mpg: mean + qnorm(i / 33) x sd at the ends.
    const CsvTable cars = read_fixture_csv("mtcars.csv");
    DSDataTable *table = world.newTable(32, "qqline");
    auto *mpg = world.numeric(table, cars.numbers("mpg"), "mpg");
    mpg->setContinuous_distribution(1);
    DSCovariateQQPlotPainter painter;
    draw(painter, selection_of({mpg}), DSColumnSelection(), style.get());
    const std::vector<double> &line = picture_reference("qq.mpg.line");
    // temp_line holds the two ends of the reference line, and the fixture holds only their
    // heights, in the same order.
    EXPECT_NEAR(painter.temp_line[0].y(), line[0], 1e-9);
    EXPECT_NEAR(painter.temp_line[1].y(), line[1], 1e-9);
}

TEST_F(CovariateGeometry, QQDotsFromWeightsAndTheUniformAxis)
{
    // qnorm(c(1, 2, 3) / 4) in R: -0.67448975019608171 0 0.67448975019608171.
    const double q[] = {-0.67448975019608171, 0, 0.67448975019608171};
    const double values[] = {1, 2, 3};
    // A weight says how many dots a value gets: 1 appears twice, 2 not at all and 3 once. That
    // makes three dots with the heights 1, 1, 3, at the plotting positions 1/4, 2/4 and 3/4.
    const int64_t weights[] = {2, 0, 1};
    DSCovariateQQPlotPainter painter;
    painter.setQQPlotQuantiles(values, weights, 3);
    ASSERT_EQ(painter.count(), 3);
    const double expected_y[] = {1, 1, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(painter.points()[size_t(i)].x(), q[i], 1e-12);
        EXPECT_EQ(painter.points()[size_t(i)].y(), expected_y[i]);
    }
    // A negative weight leaves a total of at most 100 while 150 dots are
    // asked for: the store of 100 is not overrun.
    std::vector<double> many(2, 5.0);
    // The total is 150 - 60 = 90, below the limit, yet the first value alone asks for 150 dots.
    // Checking the total is therefore not enough, and the filling itself has to stop at 100.
    const int64_t odd[] = {150, -60};
    painter.setQQPlotQuantiles(many.data(), odd, 2);
    EXPECT_EQ(painter.count(), 100);

    // The uniform axis puts 5 dots at 0, 0.25, 0.5, 0.75, 1 and the line a
    // tenth of the range beyond both ends.
    DSDataTable *table = world.newTable(5, "uniform");
    // The values are deliberately out of order: the table below must list them as 1 to 5, which
    // shows that they are sorted before they are paired with quantiles.
    auto *column = world.numeric(table, {3, 1, 5, 2, 4}, "u");
    column->setContinuous_distribution(0);
    DSCovariateQQPlotPainter uniform;
    const DSColumnSelection columns = selection_of({column}), none;
    draw(uniform, columns, none, style.get());
    const std::optional<DSPictureTable> info = uniform.infoForColumns(columns, none, {});
    ASSERT_TRUE(info);
    ASSERT_EQ(info->size(), 6u);
    EXPECT_EQ(std::get<std::string>((*info)[0][0]), "uniform quantiles");
    for (int i = 0; i < 5; ++i) {
        // With n values the uniform positions are i / (n - 1), so the ends sit exactly on 0 and 1,
        // unlike the normal axis with its i / (n + 1). Row i + 1 skips the header.
        EXPECT_DOUBLE_EQ(std::get<double>((*info)[size_t(i + 1)][0]), 0.25 * i);
        EXPECT_EQ(std::get<double>((*info)[size_t(i + 1)][1]), i + 1);
    }
    // The values range from 1 to 5, so a tenth of the range is 0.4 and the line ends at the
    // heights 0.6 and 5.4.
    EXPECT_DOUBLE_EQ(uniform.temp_line[0].y(), 1 - 0.4);
    EXPECT_DOUBLE_EQ(uniform.temp_line[1].y(), 5 + 0.4);
}

TEST_F(CovariateGeometry, BarsAreRsTableAndPropTable)
{
    const CsvTable lung = read_fixture_csv("lung_groups.csv");
    DSDataTable *table = world.newTable(int64_t(lung.column("time").size()), "lung");
    auto *ecog = world.numeric(table, lung.numbers("ph.ecog"), "ph.ecog");
    // The codes are numbers; only this setting makes the painter count them as categories.
    ecog->setTreat_as_categories(true);
    const DSColumnSelection columns = selection_of({ecog}), none;
    const std::vector<double> &counts = picture_reference("bars.ecog.counts");
    const std::vector<double> &prop = picture_reference("bars.ecog.prop");
    // These shares are of all records, with the missing category last; the ones in prop leave
    // missing records out of the total.
    const std::vector<double> &prop_all = picture_reference("bars.ecog.prop.all");

    DSCovariateBarChartPainter painter;
    ASSERT_TRUE(painter.willDrawColumns(columns, none));
    // Counts: bar lengths in proportion to R's table.
    table->setBar_chart_type(0);
    draw(painter, columns, none, style.get());
    ASSERT_EQ(painter.temp_bars.size(), counts.size()) << "the missing category has no bar";
    ASSERT_EQ(painter.temp_bar_rects.size(), counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(painter.temp_bars[i].value, counts[i]);
        // The scale from counts to points depends on the layout, so lengths are compared as ratios
        // to the second bar, the longest. The first bar must be 63 / 113 of it, about 0.558.
        EXPECT_NEAR(painter.temp_bar_rects[i].width() / painter.temp_bar_rects[1].width(), counts[i] / counts[1],
                    1e-9);
        EXPECT_EQ(painter.temp_bars[i].value_label, std::to_string(int(counts[i])));
    }
    // Minimum height: (4 bars + 1) x 15 + 120.
    EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, none, style.get(), nullptr, 0).height(), 195);

    // Shares with intervals: the bar's value is R's prop.table.
    table->setBar_chart_type(2);
    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, none, {});
    ASSERT_TRUE(info);
    ASSERT_EQ(info->size(), prop.size() + 1);
    EXPECT_EQ(std::get<std::string>((*info)[0][1]), "fraction");
    for (size_t i = 0; i < prop.size(); ++i) {
        EXPECT_NEAR(std::get<double>((*info)[i + 1][1]), prop[i], 1e-12);
        // Columns 2 and 3 hold the lower and upper ends of the interval. The comparisons are
        // strict, so an interval of zero width fails, even for the category with a single record.
        EXPECT_LT(std::get<double>((*info)[i + 1][2]), prop[i]);
        EXPECT_GT(std::get<double>((*info)[i + 1][3]), prop[i]);
    }
    // Type 1 draws counts labelled with shares; the missing bar, when shown,
    // carries its share of all records in parentheses.
    table->setBar_chart_type(1);
    // Missing records now get a bar of their own, added after the others, so the indexes of the
    // existing bars stay as they were.
    table->setShow_missing_values(true);
    draw(painter, columns, none, style.get());
    ASSERT_EQ(painter.temp_bars.size(), counts.size() + 1);
    // Only the label changes with type 1: the value, and with it the bar length, is still the
    // count.
    EXPECT_EQ(painter.temp_bars[1].value, counts[1]);
    EXPECT_EQ(painter.temp_bars[1].value_label, "49.78%") << "113 / 227 of the non-missing records, R: " << prop[1];
    const DSBarInfo &missing = painter.temp_bars.back();
    EXPECT_TRUE(missing.is_missing);
    // One missing record out of 228 is 0.4386%. The total differs from that of the other labels,
    // which divide by the 227 records that have a value.
    EXPECT_EQ(missing.value_label, "(0.439%)") << prop_all.back();
    // Both settings go back, so that the sorted chart below has four bars again, with plain
    // counts.
    table->setShow_missing_values(false);
    table->setBar_chart_type(0);

    // Sorted by prevalence: 113, 63, 50, 1.
    table->setSort_by_prevalence(true);
    // The order is settled while drawing, so the change of setting shows in temp_bars only after
    // another draw.
    draw(painter, columns, none, style.get());
    EXPECT_EQ(painter.temp_bars.front().value, 113);
    EXPECT_EQ(painter.temp_bars.back().value, 1);
    table->setSort_by_prevalence(false);
}

TEST_F(CovariateGeometry, CylinderBarsAndAChartWithoutBars)
{
    const CsvTable cars = read_fixture_csv("mtcars.csv");
    DSDataTable *table = world.newTable(32, "cyl");
    auto *cyl = world.numeric(table, cars.numbers("cyl"), "cyl");
    cyl->setTreat_as_categories(true);
    DSColumnSelection columns = selection_of({cyl});
    DSCovariateBarChartPainter painter;
    draw(painter, columns, DSColumnSelection(), style.get());
    const std::vector<double> &counts = picture_reference("bars.cyl.counts");
    ASSERT_EQ(painter.temp_bars.size(), counts.size());
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(painter.temp_bars[i].value, counts[i]);
    // With an empty list of bars no painter is needed, so null is passed for it.
    const QTransform t = DSCovariateBarChartPainter::drawBarChart({}, style.get(), -1, NAN, NAN, NAN, 0, QRectF(0, 0, 300, 200),
                                                                  QRectF(), nullptr);
    // This transform has determinant 0 and cannot be inverted, so a caller can tell it from the
    // mapping of a real chart, and from the identity.
    EXPECT_EQ(t, QTransform(0, 0, 0, 0, 0, 0)) << "no bars: the zero transform";
}

TEST_F(CovariateGeometry, GroupedSurvivalStepsAreSurvfitsBySex)
{
    const CsvTable lung = read_fixture_csv("lung_groups.csv");
    DSDataTable *table = world.newTable(int64_t(lung.column("time").size()), "lung");
    auto *time = world.numeric(table, lung.numbers("time"), "time");
    // The pointer is not kept: the column is added to the table first, and ds_censor_where then
    // refers to it by its name.
    world.numeric(table, lung.numbers("status"), "status");
    auto *sex = world.numeric(table, lung.numbers("sex"), "sex");
    // Records with status 1 are censored; the rest count as events.
    ds_censor_where(time, "status", 1);
    sex->setTreat_as_categories(true);
    const DSColumnSelection columns = selection_of({time}), covariates = selection_of({sex});
    DSCovariateMultipleSurvivalCurvePainter painter;
    ASSERT_TRUE(painter.willDrawColumns(columns, covariates)) << "two categories: one curve each";
    // The painter for a single curve has to decline what the grouped painter accepts, or both
    // would claim the same selection.
    EXPECT_FALSE(DSCovariateSurvivalCurvePainter().willDrawColumns(columns, covariates));
    table->setBar_chart_type(2);
    draw(painter, columns, covariates, style.get());
    ASSERT_EQ(painter.temp_legend.size(), 2u);
    EXPECT_EQ(painter.temp_legend[0], "sex = 1");
    EXPECT_EQ(painter.temp_legend[1], "sex = 2");

    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
    ASSERT_TRUE(info);
    // One time column and four for each group: cumulative hazard, survival, and the lower and
    // upper ends of its interval. Group 2 therefore starts at column 5, and its survival is column
    // 6.
    ASSERT_EQ((*info)[0].size(), 9u);
    EXPECT_EQ(std::get<std::string>((*info)[0][1]), "sex = 1 cumulative hazard");
    EXPECT_EQ(std::get<std::string>((*info)[0][6]), "sex = 2 survival");
    // Every event time of a group in R is a row of the shared grid with
    // that group's hazard and survival.
    for (int g = 1; g <= 2; ++g) {
        const std::vector<double> &t = picture_reference("surv.sex" + std::to_string(g) + ".time");
        const std::vector<double> &H = picture_reference("surv.sex" + std::to_string(g) + ".cumhaz");
        const std::vector<double> &S = picture_reference("surv.sex" + std::to_string(g) + ".surv");
        // The first of the group's four columns: 1 for sex 1 and 5 for sex 2.
        const size_t column = 1 + 4 * size_t(g - 1);
        // The checks below run only when a time is found in the grid, so a missing time would pass
        // unnoticed. Counting the matches catches that, as well as a time listed twice.
        size_t found = 0;
        for (size_t i = 0; i < t.size(); ++i)
            for (size_t r = 1; r < info->size(); ++r)
                if (std::get<double>((*info)[r][0]) == t[i]) {
                    EXPECT_NEAR(std::get<double>((*info)[r][column]), H[i], 1e-12) << "sex " << g << " at " << t[i];
                    EXPECT_NEAR(std::get<double>((*info)[r][column + 1]), S[i], 1e-12) << "sex " << g << " at " << t[i];
                    const double lower = std::get<double>((*info)[r][column + 2]);
                    const double upper = std::get<double>((*info)[r][column + 3]);
                    // The limits may coincide with the estimate, so these comparisons include
                    // equality.
                    EXPECT_LE(lower, S[i]);
                    EXPECT_GE(upper, S[i]);
                    ++found;
                }
        // The grid also has rows for the other group's times, so it is compared with the number of
        // this group's times and not with the number of rows.
        EXPECT_EQ(found, t.size()) << "sex " << g;
    }
}

TEST_F(CovariateGeometry, SurvivalCurveWithConstantHazardLine)
{
    // Times 2, 4, 6, 10, all events: H(10) = 1/4 + 1/3 + 1/2 + 1; a numeric
    // column starting above 0 draws e^(-H(10) t / 10) from 0.
    DSDataTable *table = world.newTable(4, "hazard");
    auto *time = world.numeric(table, {2, 4, 6, 10}, "t");
    // No status equals 1, so the censoring call below censors nobody and all four times are
    // events.
    world.numeric(table, {0, 0, 0, 0}, "status");
    ds_censor_where(time, "status", 1);
    table->setShow_constant_hazard_line(true);
    DSCovariateSurvivalCurvePainter painter;
    const DSColumnSelection columns = selection_of({time}), none;
    ASSERT_TRUE(painter.willDrawColumns(columns, none));
    EXPECT_EQ(painter.secondaryTitleForColumns(columns, none), "Survival curve");
    draw(painter, columns, none, style.get());
    ASSERT_EQ(painter.temp_hazard_line.size(), 101u);
    // The numbers at risk fall 4, 3, 2, 1, so H is about 2.0833 and the constant rate is H / 10,
    // about 0.2083. The line starts at 1 and has come down to about 0.1245 at time 10.
    const double H = 1.0 / 4 + 1.0 / 3 + 1.0 / 2 + 1;
    // Each point is checked at its own x, so the test fixes the curve and the number of points but
    // not their spacing.
    for (const QPointF &p : painter.temp_hazard_line)
        EXPECT_NEAR(p.y(), std::exp(-H / 10 * p.x()), 1e-12);
}

TEST_F(CovariateGeometry, CellsOfACategoricalCovariateWithChosenCategories)
{
    const CsvTable cars = read_fixture_csv("mtcars.csv");
    DSDataTable *table = world.newTable(32, "cells");
    auto *mpg = world.numeric(table, cars.numbers("mpg"), "mpg");
    auto *cyl = world.numeric(table, cars.numbers("cyl"), "cyl");
    cyl->setTreat_as_categories(true);
    table->setCovariate_graph_type(3);   // box plots
    // Neither selection is const, as the covariates are emptied and filled again further down.
    DSColumnSelection columns = selection_of({mpg}), covariates = selection_of({cyl});
    DSCovariateCellularPainter painter;
    ASSERT_TRUE(painter.willDrawColumns(columns, covariates));
    EXPECT_FALSE(painter.willDrawColumns(columns, DSColumnSelection())) << "one column alone is never in cells";
    // Three categories, none chosen: three cells.
    EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, covariates, style.get(), nullptr, 0).height(), 60 * 3 + 60);
    draw(painter, columns, covariates, style.get());
    ASSERT_EQ(painter.temp_labels.size(), 3u);
    EXPECT_EQ(painter.temp_labels[0], "cyl = 4");
    EXPECT_EQ(painter.temp_cell_rects.size(), 3u);
    // The data table lists each cell's minimum, quartiles and maximum; the
    // extremes are R's tapply(mtcars$mpg, mtcars$cyl, range).
    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
    ASSERT_TRUE(info);
    // A header and five rows: minimum, lower quartile, median, upper quartile and maximum. Column
    // 0 names the row, so cell k is found in column k + 1.
    ASSERT_EQ(info->size(), 6u);
    EXPECT_EQ(std::get<std::string>((*info)[1][0]), "Minimum");
    const double minima[] = {21.4, 17.8, 10.4}, maxima[] = {33.9, 21.4, 19.2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::get<double>((*info)[1][size_t(k + 1)]), minima[k]);
        EXPECT_EQ(std::get<double>((*info)[5][size_t(k + 1)]), maxima[k]);
    }
    // One category chosen: that cell and "Other".
    const auto summary = DSColumnStatistics::summaryForMask(cyl, nullptr, 0, NAN);
    covariates.removeAllColumns();
    // addColumn is given the address of this vector, which stays in scope as long as the selection
    // is used.
    std::vector<std::shared_ptr<DSColumnCategory>> chosen{summary->nonempty_categories[2]};
    covariates.addColumn(cyl, &chosen);
    // The two categories not chosen, 4 and 6 cylinders, share one cell, so the height is that of
    // two cells, 180.
    EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, covariates, style.get(), nullptr, 0).height(), 60 * 2 + 60);
    draw(painter, columns, covariates, style.get());
    ASSERT_EQ(painter.temp_labels.size(), 2u);
    EXPECT_EQ(painter.temp_labels[0], "cyl = 8");
    EXPECT_EQ(painter.temp_labels[1], "Other");
}

TEST_F(CovariateGeometry, PairedDifferencesStackTwoCells)
{
    DSDataTable *table = world.newTable(6, "pairs");
    auto *before = world.numeric(table, {1, 2, 3, 4, 5, 6}, "before");
    auto *after = world.numeric(table, {2, 2, 5, 3, 9, 7}, "after");
    table->setShow_paired_differences(true);
    const DSColumnSelection columns = selection_of({before, after}), none;
    DSCovariateMeanPairedDifferencesPainter mean;
    DSCovariateMedianPairedDifferencesPainter median;
    DSCovariateQQPlotPainter qq;
    // The default graph type (0) is Means, as the bottom line then tests
    // the means.
    struct Case {
        // Each type may be accepted by just one of the three painters, all asked about the same
        // selection.
        int64_t type;
        bool mean, median, qq;
    } cases[] = {{2, true, false, false}, {3, false, true, false}, {8, false, false, true}, {0, true, false, false}};
    for (const Case &c : cases) {
        table->setPaired_differences_graph_type(c.type);
        EXPECT_EQ(mean.willDrawColumns(columns, none), c.mean) << c.type;
        EXPECT_EQ(median.willDrawColumns(columns, none), c.median) << c.type;
        EXPECT_EQ(qq.willDrawColumns(columns, none), c.qq) << c.type;
    }
    // This equals two cells at 60 x 2 + 60 = 180 plus the 26 points of the scale between them.
    EXPECT_DOUBLE_EQ(mean.minimumSizeForColumns(columns, none, style.get(), nullptr, 0).height(), 206);
    EXPECT_EQ(mean.cellLabels()[1], "Estimated mean difference");
    EXPECT_EQ(median.cellLabels()[1], "Median difference");
    // The loop ended on type 0, so the type is set explicitly before drawing.
    table->setPaired_differences_graph_type(2);
    draw(mean, columns, none, style.get());
    ASSERT_EQ(mean.temp_cell_rects.size(), 2u);
    // With y upward the first cell lies above the second. QRectF calls the smaller y top, so top()
    // of the first cell is its lower edge on the page and bottom() of the second its upper edge;
    // the difference is the gap.
    EXPECT_DOUBLE_EQ(mean.temp_cell_rects[0].top() - mean.temp_cell_rects[1].bottom(), 26) << "a scale between";
    // The differences after - before are 1, 0, 2, -1, 4, 1: one row per bin.
    const std::optional<DSPictureTable> info = mean.infoForColumns(columns, none, {});
    ASSERT_TRUE(info);
    // The label uses the true minus sign, U+2212, so a plain hyphen would not match.
    EXPECT_EQ(std::get<std::string>((*info)[0][0]), "after \u2212 before");
    // The bin limits are left open; the sum only proves that each of the six differences is
    // counted once.
    int64_t total = 0;
    for (size_t r = 1; r < info->size(); ++r)
        total += std::get<int64_t>((*info)[r][1]);
    EXPECT_EQ(total, 6);
    // The Q-Q plot of the differences: second minus first.
    table->setPaired_differences_graph_type(8);
    draw(qq, columns, none, style.get());
    ASSERT_EQ(qq.count(), 6);
    // Taking first minus second would give -4, -2, -1, -1, 0, 1 instead, so the sorted heights
    // also prove the direction.
    const double sorted[] = {-1, 0, 1, 1, 2, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(qq.points()[size_t(i)].y(), sorted[i]);
    table->setShow_paired_differences(false);
}

} // namespace


namespace {

TEST_F(CovariateGeometry, TimelineCellsShareThePeriodsOfTheCombinedSpan)
{
    // Two date columns, one over 2019 and one over 2021 (seconds since
    // 2001-01-01, every 30 days).
    constexpr double k2019 = 567993600, k2021 = 631152000, kDay = 86400;
    std::vector<double> early, late;
    for (int i = 0; i < 12; ++i) {
        early.push_back(k2019 + 30 * i * kDay);
        late.push_back(k2021 + 30 * i * kDay);
    }
    DSDataTable *table = world.newTable(12, "dates");
    auto *a = world.dates(table, early, "early");
    auto *b = world.dates(table, late, "late");
    const DSColumnSelection columns = selection_of({a, b}), none;
    DSCovariateCellularPainter painter;
    ASSERT_TRUE(painter.willDrawColumns(columns, none));
    DSCovariateCellTimelinePainter cells;
    ASSERT_TRUE(cells.willDrawColumns(columns));
    // Builds the cells without drawing them, so their bins can be compared directly.
    const DSCellObjects objects = cells.objectArrayForColumns(columns, nullptr, 0, style.get(), {});
    ASSERT_EQ(objects.size(), 2u);
    // The cells are held through a common base type; the cast relies on this painter making
    // timeline cells. The references are valid only while objects exists.
    const auto &first = static_cast<const DSTimelineCell &>(*objects[0]);
    const auto &second = static_cast<const DSTimelineCell &>(*objects[1]);
    EXPECT_EQ(first.count, 12);
    EXPECT_EQ(second.count, 12);
    ASSERT_FALSE(first.bins.empty());
    ASSERT_EQ(first.bins.size(), second.bins.size()) << "the same periods";
    EXPECT_EQ(first.bins.front().lower(), second.bins.front().lower());
    EXPECT_EQ(first.time_unit, second.time_unit);
    EXPECT_LE(first.bins.front().lower(), k2019);
    // The first column ends in 2019, yet its bins must reach the last date of the second. Its
    // later periods are there but empty, which is what lets the two cells be compared period by
    // period.
    EXPECT_GE(first.bins.back().upper(), late.back());
    draw(painter, columns, none, style.get());
    EXPECT_EQ(painter.temp_cell_rects.size(), 2u);
    // The data table: one row per period, each cell's count.
    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, none, {});
    ASSERT_TRUE(info);
    ASSERT_EQ(info->size(), first.bins.size() + 1);
    int64_t total = 0;
    // Columns 1 and 2 are the counts of the two cells. Twelve dates each must add up to 24, so no
    // date falls between periods or into two of them.
    for (size_t r = 1; r < info->size(); ++r)
        total += std::get<int64_t>((*info)[r][1]) + std::get<int64_t>((*info)[r][2]);
    EXPECT_EQ(total, 24);

    // Survival times are the survival cells', not timelines.
    a->setTreat_as_survival_times(true);
    EXPECT_FALSE(cells.willDrawColumns(selection_of({a})));
    // Cleared again because the same column is drawn as a timeline just below.
    a->setTreat_as_survival_times(false);

    // One date column by a two-level covariate: a cell per level.
    auto *half = world.numeric(table, {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2}, "half");
    half->setTreat_as_categories(true);
    const DSColumnSelection one = selection_of({a}), by = selection_of({half});
    ASSERT_TRUE(painter.willDrawColumns(one, by));
    draw(painter, one, by, style.get());
    ASSERT_EQ(painter.temp_labels.size(), 2u);
    EXPECT_EQ(painter.temp_labels[0], "half = 1");
}

} // namespace

namespace {

// Checks the cells of one column by one covariate against R's groups: the
// records per cell from the cell index, and each cell's extremes and median
// from the box plots' data table. prefix names the reference values.
void expect_cells_are_rs_groups(DSCovariateCellularPainter &painter, DSColumn *column, DSColumn *covariate,
                                DSStyle *style, const std::string &prefix)
{
    const std::vector<double> &count = picture_reference(prefix + ".count");
    const std::vector<double> &minimum = picture_reference(prefix + ".min");
    const std::vector<double> &median = picture_reference(prefix + ".median");
    const std::vector<double> &maximum = picture_reference(prefix + ".max");
    // The number of groups comes from R, and every size below is measured against it.
    const size_t cells = count.size();
    // The setting stays on the table after the helper returns. The cylinder bars by first letter
    // are later drawn with it still in place.
    column->table()->setCovariate_graph_type(3);   // box plots
    const DSColumnSelection columns = selection_of({column}), covariates = selection_of({covariate});
    // A failed ASSERT leaves only this helper; the calling test carries on after the call.
    ASSERT_TRUE(painter.willDrawColumns(columns, covariates)) << prefix;
    EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, covariates, style, nullptr, 0).height(),
                     60 * double(cells) + 60)
        << prefix;
    std::vector<int32_t> index;
    std::vector<std::string> labels;
    // Fills one entry for each record with the number of its cell, and returns how many cells
    // there are. Labels are optional: another caller passes null for them.
    ASSERT_EQ(painter.populateIndex(index, &labels, columns, covariates), int64_t(cells)) << prefix;
    ASSERT_EQ(labels.size(), cells) << prefix;
    // Records without a value of the column count in no box; a cell's
    // count is of the records that hold one.
    const double *values = nullptr;
    // The cast is unchecked, so the helper may be called only with a numeric column.
    static_cast<DSNumericColumn *>(column)->getValues(&values);
    std::vector<double> held(cells, 0);
    // A record may belong to no cell, so the index is tested for range before use. Records with a
    // missing value are skipped as well, although they do have a cell.
    for (size_t r = 0; r < index.size(); ++r)
        if (index[r] >= 0 && size_t(index[r]) < cells && !std::isnan(values[r]))
            held[size_t(index[r])] += 1;
    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
    ASSERT_TRUE(info) << prefix;
    ASSERT_EQ(info->size(), 6u) << prefix;
    ASSERT_EQ((*info)[0].size(), cells + 1) << prefix;
    EXPECT_EQ(std::get<std::string>((*info)[3][0]), "Median");
    for (size_t k = 0; k < cells; ++k) {
        EXPECT_EQ(held[k], count[k]) << prefix << " cell " << k;
        EXPECT_EQ(std::get<std::string>((*info)[0][k + 1]), labels[k]) << prefix;
        // Rows 1, 3 and 5 hold minimum, median and maximum; the quartiles in rows 2 and 4 are not
        // compared with R here.
        EXPECT_DOUBLE_EQ(std::get<double>((*info)[1][k + 1]), minimum[k]) << prefix << " cell " << k;
        EXPECT_DOUBLE_EQ(std::get<double>((*info)[3][k + 1]), median[k]) << prefix << " cell " << k;
        EXPECT_DOUBLE_EQ(std::get<double>((*info)[5][k + 1]), maximum[k]) << prefix << " cell " << k;
    }
    draw(painter, columns, covariates, style);
    // The labels left by drawing must agree with those from populateIndex, so that picture and
    // index name the cells in the same order.
    EXPECT_EQ(painter.temp_labels, labels) << prefix;
    EXPECT_EQ(painter.temp_cell_rects.size(), cells) << prefix;
}

TEST_F(CovariateGeometry, CellsByATimeCovariateAreRsMonths)
{
    const CsvTable air = read_fixture_csv("airquality.csv");
    std::vector<double> days;
    for (const std::string &text : air.column("Date"))
        days.push_back(fixture_date(text));
    DSDataTable *table = world.newTable(int64_t(days.size()), "ozone by month");
    auto *ozone = world.numeric(table, air.numbers("Ozone"), "Ozone");
    auto *date = world.dates(table, days, "Date");
    // The cast gives null when the date column has another kind of partition, and the ASSERT below
    // stops the test before that null is used.
    auto *partition = dynamic_cast<DSTimePartition *>(date->covariate_partition());
    ASSERT_TRUE(partition);
    // Type 4 cuts the dates by a fixed unit, which the next line chooses.
    partition->setPartition_type(4);
    partition->setFixed_time_unit(14);   // months
    DSCovariateCellularPainter painter;
    expect_cells_are_rs_groups(painter, ozone, date, style.get(), "cells.ozone.month");
    // Only the month's name is looked for, so the label may hold more than that.
    EXPECT_NE(painter.temp_labels.front().find("May"), std::string::npos) << painter.temp_labels.front();
    EXPECT_NE(painter.temp_labels.back().find("September"), std::string::npos) << painter.temp_labels.back();

    // An include mask of May's records: the months are those of the
    // records it keeps, and the others are in no cell.
    std::vector<uint8_t> may((days.size() + 7) / 8, 0);
    std::vector<bool> in_may;
    for (const std::string &text : air.column("Date"))
        in_may.push_back(text.compare(0, 7, "1973-05") == 0);
    for (size_t r = 0; r < in_may.size(); ++r)
        if (in_may[r])
            may[r >> 3] |= uint8_t(1u << (r & 7));
    const DSColumnSelection columns = selection_of({ozone}), covariates = selection_of({date});
    EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, covariates, style.get(), may.data(), may.size()).height(),
                     60 + 60);
    std::vector<int32_t> index;
    // With the mask only one month is left, so it takes number 0, and every record of another
    // month must carry some other value.
    ASSERT_EQ(painter.populateIndex(index, nullptr, columns, covariates, may.data(), may.size()), 1);
    for (size_t r = 0; r < index.size(); ++r)
        EXPECT_EQ(index[r] == 0, bool(in_may[r])) << r;
}

TEST_F(CovariateGeometry, CellsByATextCovariateAreRsFirstLetters)
{
    const CsvTable cars = read_fixture_csv("mtcars_names.csv");
    DSDataTable *table = world.newTable(32, "mpg by name");
    auto *mpg = world.numeric(table, cars.numbers("mpg"), "mpg");
    auto *name = world.text(table, cars.column("name"), "name");
    // The partition by prefix applies only while the names are not treated as categories; the end
    // of this test switches that back.
    name->setTreat_as_categories(false);
    auto *partition = dynamic_cast<DSTextPartition *>(name->covariate_partition());
    ASSERT_TRUE(partition);
    partition->setPartition_type(3);   // a common prefix
    partition->setCommon_prefix_length(1);
    DSCovariateCellularPainter painter;
    expect_cells_are_rs_groups(painter, mpg, name, style.get(), "cells.mpg.letter");
    // R: names(table(substr(rownames(mtcars), 1, 1))).
    const std::vector<std::string> letters{"A", "C", "D", "F", "H", "L", "M", "P", "T", "V"};
    EXPECT_EQ(painter.temp_labels, letters);

    // Cylinders by the letters: proportion bars of each letter's shares,
    // R's prop.table(table(letter, cyl), 1); a click in the top cell's bar
    // ("A": one AMC with 8 cylinders) chooses 8.
    auto *cyl = world.numeric(table, cars.numbers("cyl"), "cyl");
    cyl->setTreat_as_categories(true);
    // The column is now the categorical one, so its cells show shares as bars where mpg had boxes.
    const DSColumnSelection bars = selection_of({cyl}), by_name = selection_of({name});
    ASSERT_TRUE(painter.willDrawColumns(bars, by_name));
    draw(painter, bars, by_name, style.get());
    ASSERT_EQ(painter.temp_labels, letters);
    // Laid out letter by letter with three shares each, for 4, 6 and 8 cylinders. The share of 6
    // cylinders under "C", letter 1, is entry 3 x 1 + 1 = 4.
    const std::vector<double> &share = picture_reference("cells.cyl.letter.share");
    ASSERT_EQ(share.size(), 3 * letters.size());
    const auto cylinders = DSColumnStatistics::summaryForMask(cyl, nullptr, 0, NAN);
    ASSERT_EQ(painter.temp_cell_info.size(), letters.size());
    // A cell is matched to its letter by its own index and not by its place in the list.
    for (const auto &object : painter.temp_cell_info) {
        const auto &cell = static_cast<const DSProportionCell &>(*object);
        ASSERT_LT(size_t(cell.index), letters.size());
        for (size_t k = 0; k < 3; ++k) {
            // A category without records may have no segment at all; the sum then stays 0, which
            // is also R's share. For "A" the three values are 0, 0 and 1.
            double value = 0;
            for (const DSProportionSegment &segment : cell.values)
                if (segment.index == cylinders->nonempty_categories[k]->index)
                    value += segment.value;
            EXPECT_NEAR(value, share[3 * size_t(cell.index) + k], 1e-12) << letters[size_t(cell.index)] << " " << k;
        }
    }
    ASSERT_FALSE(painter.temp_cell_rects.empty());
    // The first rectangle belongs to "A". Its bar is one undivided stretch of 8 cylinders, so the
    // centre is a point that can give only one answer.
    const QPointF in_a = DSCovariateCellProportionBarPainter::stripeForCellBounds(painter.temp_cell_rects[0]).center();
    // The bounds must be the ones draw used, 480 - 50 = 430 high from y = 10, or the point would
    // not correspond to the bar as drawn.
    const std::shared_ptr<DSColumnCategory> clicked = painter.mouseDownAtPoint(in_a, QRectF(0, 10, 640, 430), bars);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->formattedValue(), "8");

    // Treated as categories, the names are categories again: one cell each.
    name->setTreat_as_categories(true);
    const DSColumnSelection columns = selection_of({mpg}), covariates = selection_of({name});
    // All 32 names differ, so the height grows to 60 x 32 + 60 = 1980 where ten letters needed
    // 660.
    EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, covariates, style.get(), nullptr, 0).height(),
                     60 * 32 + 60);
}

} // namespace
