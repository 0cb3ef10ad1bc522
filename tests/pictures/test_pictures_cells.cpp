// The cells of the covariate picture read back from their data tables and
// from what they draw: every cell kind on datasets::airquality (ozone and
// dates by month) and survival::lung (age, performance score and survival
// by sex) against R's tapply, table, t.test, prop.test and survfit.
// Reference values: tests/fixtures/pictures/make_cell_fixtures.R and
// make_covariate_fixtures.R.
#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSColumnSurvival.h"
#include "DSCovariateCellProportionBarPainter.h"
#include "DSCovariateCellularPainter.h"
#include "DSCovariateNumericCellPainter.h"
#include "DSCovariateTimelineCellPainter.h"
#include "DSDataTable.h"
#include "DSDate.h"
#include "DSDefaultStyleSheet.h"
#include "DSNumericDataColumn.h"
#include "DSPartition.h"
#include "DSPictureText.h"
#include "DSStyle.h"
#include "DSTimeDataColumn.h"
#include "pictures_fixture.h"
#include "recording_device.h"

namespace {

DSColumnSelection cells_of(std::initializer_list<DSColumn *> columns)
{
    DSColumnSelection s;
    for (DSColumn *c : columns)
        s.addColumn(c);
    return s;
}

// The usable bounds of a Summary pane of the given size (titles above).
QRectF usable_bounds(QSizeF size) { return QRectF(0, 10, size.width(), size.height() - 50); }

// Draws the cellular picture onto a recording device, y upward, after the
// minimum-size pass that prepares its caches.
void record(DSCovariateCellularPainter &painter, const DSColumnSelection &columns,
            const DSColumnSelection &covariates, DSStyle *style, RecordingDevice &device,
            const DSPictureMasks &masks = {})
{
    painter.minimumSizeForColumns(columns, covariates, style, masks.include, masks.include_length);
    QPainter p;
    ds_begin_upward(p, device);
    const QSizeF size(device.width(), device.height());
    painter.drawColumns(columns, covariates, masks, style, usable_bounds(size), QRectF(QPointF(0, 0), size), false,
                        &p);
    p.end();
}

double cell_number(const DSPictureCell &cell)
{
    if (const double *d = std::get_if<double>(&cell))
        return *d;
    if (const int64_t *i = std::get_if<int64_t>(&cell))
        return double(*i);
    return std::nan("");
}

class CellPictures : public ::testing::Test {
protected:
    PicturesWorld &world = PicturesWorld::shared();
    std::shared_ptr<DSStyle> style = ds_make_default_style_sheet();
};

// One numeric column by a categorical covariate, with the R reference
// prefix of its cells.
struct NumericCase {
    const char *file, *column, *by, *prefix;
    size_t cells;
    double axis_min, step;   // the shared axis R's histogram breaks start from
};

const NumericCase kNumericCases[] = {
    {"airquality_cells.csv", "Ozone", "Month", "aq.ozone", 5, 0, 20},
    {"lung_cells.csv", "age", "sex", "lung.age", 2, 30, 5},
};

TEST_F(CellPictures, EveryNumericCellKindExportsRsGroups)
{
    for (const NumericCase &c : kNumericCases) {
        SCOPED_TRACE(c.prefix);
        const CsvTable csv = read_fixture_csv(c.file);
        DSDataTable *table = world.newTable(int64_t(csv.column(c.column).size()), c.prefix);
        auto *values = world.numeric(table, csv.numbers(c.column), c.column);
        auto *by = world.numeric(table, csv.numbers(c.by), c.by);
        by->setTreat_as_categories(true);
        const DSColumnSelection columns = cells_of({values}), covariates = cells_of({by});
        DSCovariateCellularPainter painter;

        // 0: histograms on one axis: a row per bin of the shared step,
        // R's counts of cut(x, breaks, right = FALSE) per group.
        table->setCovariate_graph_type(0);
        ASSERT_TRUE(painter.willDrawColumns(columns, covariates));
        painter.minimumSizeForColumns(columns, covariates, style.get(), nullptr, 0);
        std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
        ASSERT_TRUE(info);
        ASSERT_EQ((*info)[0].size(), c.cells + 1);
        EXPECT_EQ(std::get<std::string>((*info)[0][0]), c.column);
        EXPECT_EQ(std::get<std::string>((*info)[0][1]), std::string(c.by) + " = " + (c.cells == 5 ? "5" : "1"));
        for (size_t k = 0; k < c.cells; ++k) {
            const std::vector<double> &hist = picture_reference(std::string(c.prefix) + ".hist." + std::to_string(k + 1));
            ASSERT_EQ(info->size(), hist.size() + 1) << "one row per bin, from " << cell_number((*info)[1][0]) << " to "
                                                     << cell_number((*info)[info->size() - 1][0]);
            for (size_t r = 0; r < hist.size(); ++r) {
                EXPECT_DOUBLE_EQ(cell_number((*info)[r + 1][0]), c.axis_min + c.step * double(r)) << "bin " << r;
                EXPECT_EQ(cell_number((*info)[r + 1][k + 1]), hist[r]) << "cell " << k << " bin " << r;
            }
        }

        // 1: dot plots keep their own non-empty bins: two columns per cell,
        // each cell's i-th bin holding R's i-th distinct value.
        table->setCovariate_graph_type(1);
        info = painter.infoForColumns(columns, covariates, {});
        ASSERT_TRUE(info);
        ASSERT_EQ((*info)[0].size(), 2 * c.cells + 1);
        EXPECT_EQ((*info)[0][1], (*info)[0][2]) << "both entries of a cell carry its label";
        for (size_t k = 0; k < c.cells; ++k) {
            const std::string key = std::string(c.prefix) + ".dot.";
            const std::vector<double> &distinct = picture_reference(key + "values." + std::to_string(k + 1));
            const std::vector<double> &counts = picture_reference(key + "counts." + std::to_string(k + 1));
            for (size_t r = 1; r < info->size(); ++r) {
                const DSPictureCell &lower = (*info)[r][2 * k + 1], &count = (*info)[r][2 * k + 2];
                if (r > distinct.size()) {
                    EXPECT_TRUE(std::holds_alternative<std::monostate>(lower)) << "cell " << k << " has no more bins";
                    EXPECT_TRUE(std::holds_alternative<std::monostate>(count));
                    continue;
                }
                // A bin of a 500th of the axis holds one distinct value.
                EXPECT_LE(cell_number(lower), distinct[r - 1]) << "cell " << k << " row " << r;
                EXPECT_GT(cell_number(lower) + 0.5, distinct[r - 1]) << "cell " << k << " row " << r;
                EXPECT_EQ(cell_number(count), counts[r - 1]) << "cell " << k << " row " << r;
            }
        }

        // 2: the mean's t interval, R's mean, sd / sqrt(n) and t.test.
        table->setCovariate_graph_type(2);
        info = painter.infoForColumns(columns, covariates, {});
        ASSERT_TRUE(info);
        ASSERT_EQ(info->size(), 5u);
        EXPECT_EQ(std::get<std::string>((*info)[3][0]), "Lower bound of 95% confidence interval");
        const char *t_rows[] = {"mean", "se", "lower", "upper"};
        for (size_t r = 0; r < 4; ++r) {
            const std::vector<double> &ref = picture_reference(std::string(c.prefix) + ".t." + t_rows[r]);
            for (size_t k = 0; k < c.cells; ++k)
                EXPECT_NEAR(cell_number((*info)[r + 1][k + 1]), ref[k], 1e-9 * std::fabs(ref[k])) << t_rows[r] << " " << k;
        }

        // 3: box plots, R's extremes and type-2 quartiles.
        table->setCovariate_graph_type(3);
        info = painter.infoForColumns(columns, covariates, {});
        ASSERT_TRUE(info);
        ASSERT_EQ(info->size(), 6u);
        for (size_t r = 0; r < 5; ++r) {
            const std::vector<double> &ref = picture_reference(std::string(c.prefix) + ".box." + std::to_string(r + 1));
            for (size_t k = 0; k < c.cells; ++k)
                EXPECT_DOUBLE_EQ(cell_number((*info)[r + 1][k + 1]), ref[k]) << "row " << r << " cell " << k;
        }
    }
}

// What the cells draw: one cell per group from the top, the histogram bars
// and box plots inside the 30-point strip on each cell's bottom edge, the
// tick scale at the legend's top, the box plot stroked with the pen in force.
TEST_F(CellPictures, NumericCellsDrawInTheirStripsAboveTheScale)
{
    const CsvTable csv = read_fixture_csv("lung_cells.csv");
    DSDataTable *table = world.newTable(int64_t(csv.column("age").size()), "lung age");
    auto *age = world.numeric(table, csv.numbers("age"), "age");
    auto *sex = world.numeric(table, csv.numbers("sex"), "sex");
    sex->setTreat_as_categories(true);
    const DSColumnSelection columns = cells_of({age}), covariates = cells_of({sex});
    struct Case {
        int64_t type;
        double raise;   // the strip's rise above the cell's bottom edge
    } cases[] = {{0, 0}, {1, 4}, {2, 0}, {3, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        table->setCovariate_graph_type(c.type);
        DSCovariateCellularPainter painter;
        RecordingDevice device(QSizeF(640, 480));
        record(painter, columns, covariates, style.get(), device);
        ASSERT_EQ(painter.temp_cell_rects.size(), 2u);
        const QRectF usable = usable_bounds(QSizeF(640, 480));
        EXPECT_DOUBLE_EQ(painter.temp_cell_rects[0].bottom(), usable.bottom()) << "the first cell at the top";
        // Every filled shape other than the text lies inside a cell's strip
        // or below the cells (the scale).
        const double cells_bottom = painter.temp_cell_rects[1].top();
        for (const QRectF &cell : painter.temp_cell_rects) {
            const QRectF strip(cell.x() + 25, cell.y() + c.raise, cell.width() - 50, 30);
            int inside = 0;
            for (const auto &shape : device.shapes)
                if (shape.bounds.intersects(cell) && !shape.bounds.isEmpty())
                    inside += strip.adjusted(-1, -12, 1, 1).contains(shape.bounds) ? 1 : 0;
            EXPECT_GT(inside, 0) << "the cell's marks are in its strip";
        }
        // The tick labels hang under the last cell, from the legend's top.
        const std::vector<RecordingDevice::Text> ticks = device.textsContaining(QStringLiteral("60"));
        ASSERT_FALSE(ticks.empty());
        EXPECT_LT(ticks.back().at.y(), cells_bottom) << "the scale is under the cells";
        EXPECT_GT(ticks.back().at.y(), cells_bottom - 40) << "at the legend's top, not the picture's foot";
    }

    // The box plot strokes its whiskers and box with the context's pen.
    DSStatsCell cell;
    cell.stats.min = 1, cell.stats.q1 = 2, cell.stats.med = 3, cell.stats.q3 = 4, cell.stats.max = 5;
    cell.stats.count = 5;
    RecordingDevice device(QSizeF(200, 60));
    QPainter p;
    ds_begin_upward(p, device);
    p.setPen(QPen(QColor(200, 0, 0), 3));
    DSCovariateCellBoxPlotPainter::drawBoxPlot(cell.stats, 0, 10, style.get(), QRectF(0, 0, 200, 60), &p);
    p.end();
    int strokes = 0;
    for (const auto &shape : device.shapes) {
        EXPECT_EQ(shape.pen.color(), QColor(200, 0, 0));
        EXPECT_DOUBLE_EQ(shape.pen.widthF(), 3);
        ++strokes;
    }
    EXPECT_GE(strokes, 6) << "two whisker ends, two whiskers, two halves of the box";
    // The median's label over the box, centred on x(3) = 60.
    const std::vector<RecordingDevice::Text> median = device.textsContaining(QStringLiteral("3"));
    ASSERT_EQ(median.size(), 1u);
    EXPECT_LT(median[0].at.x(), 60);
}

// A fixed-width partition of a numeric covariate: the outer cells are
// closed a step beyond the outermost cut-offs, not at the extremes.
TEST_F(CellPictures, NumericCovariateCellsTakeThePartitionsStep)
{
    const CsvTable csv = read_fixture_csv("airquality_cells.csv");
    DSDataTable *table = world.newTable(int64_t(csv.column("Ozone").size()), "ozone by temp");
    auto *ozone = world.numeric(table, csv.numbers("Ozone"), "Ozone");
    auto *temp = world.numeric(table, csv.numbers("Temp"), "Temp");
    auto *partition = dynamic_cast<DSNumericPartition *>(temp->covariate_partition());
    ASSERT_TRUE(partition);
    partition->setPartition_type(ds_partition_fixed_width);
    double step = std::nan("");
    const std::optional<std::vector<double>> cuts = partition->cutoffValuesFromValue(56, 97, &step);
    ASSERT_TRUE(cuts && cuts->size() >= 2);
    ASSERT_FALSE(std::isnan(step));
    table->setCovariate_graph_type(3);
    DSCovariateCellularPainter painter;
    const DSColumnSelection columns = cells_of({ozone}), covariates = cells_of({temp});
    ASSERT_TRUE(painter.willDrawColumns(columns, covariates));
    painter.minimumSizeForColumns(columns, covariates, style.get(), nullptr, 0);
    std::vector<int32_t> index;
    std::vector<std::string> labels;
    ASSERT_EQ(painter.populateIndex(index, &labels, columns, covariates), int64_t(cuts->size() + 1));
    // Temp runs from 56 to 97 in R's airquality.
    auto text = [](double x) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", x);
        return std::string(buffer);
    };
    EXPECT_EQ(labels.front(), text(cuts->back()) + " \u2264 Temp \u2264 " + text(cuts->back() + step)) << labels.front();
    EXPECT_EQ(labels.back(), text(cuts->front() - step) + " \u2264 Temp < " + text(cuts->front())) << labels.back();
    EXPECT_EQ(labels.back().find("56"), std::string::npos) << "not the minimum";
}

// Two covariates: a cell per pair of their groups, the first covariate's
// groups outermost, R's table(sex, ph.ecog) of the records with an age.
TEST_F(CellPictures, TwoCovariatesCrossTheirGroups)
{
    const CsvTable csv = read_fixture_csv("lung_cells.csv");
    DSDataTable *table = world.newTable(int64_t(csv.column("age").size()), "lung two");
    auto *age = world.numeric(table, csv.numbers("age"), "age");
    auto *sex = world.numeric(table, csv.numbers("sex"), "sex");
    auto *ecog = world.numeric(table, csv.numbers("ph.ecog"), "ph.ecog");
    sex->setTreat_as_categories(true);
    ecog->setTreat_as_categories(true);
    table->setCovariate_graph_type(3);
    DSCovariateCellularPainter painter;
    const DSColumnSelection columns = cells_of({age}), covariates = cells_of({sex, ecog});
    ASSERT_TRUE(painter.willDrawColumns(columns, covariates));
    // R: table(lung$sex, lung$ph.ecog): sex 1 has scores 0 to 3, sex 2 none of 3.
    EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, covariates, style.get(), nullptr, 0).height(),
                     60 * 8 + 60);
    std::vector<int32_t> index;
    std::vector<std::string> labels;
    ASSERT_EQ(painter.populateIndex(index, &labels, columns, covariates), 8);
    EXPECT_EQ(labels[0], "(sex = 1, ph.ecog = 0)");
    EXPECT_EQ(labels[5], "(sex = 2, ph.ecog = 1)");
    const std::vector<double> &counts = picture_reference("lung.sex.ecog.count");
    ASSERT_EQ(counts.size(), 8u);
    std::vector<double> held(8, 0);
    for (int32_t cell : index)
        if (cell >= 0 && cell < 8)
            held[size_t(cell)] += 1;
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(held[k], counts[k]) << labels[k];
    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(std::get<std::string>((*info)[0][8]), "(sex = 2, ph.ecog = 3)");
}

// The value of every segment of one category in a cell, and its colour's
// share of the bar with the white around it.
double coloured(const DSProportionCell &cell, int64_t index)
{
    double v = 0;
    for (const DSProportionSegment &s : cell.values)
        if (s.index == index)
            v += s.value;
    return v;
}

TEST_F(CellPictures, ProportionBarsAreRsSharesWithWilsonBounds)
{
    const CsvTable csv = read_fixture_csv("lung_cells.csv");
    DSDataTable *table = world.newTable(int64_t(csv.column("sex").size()), "lung ecog");
    auto *ecog = world.numeric(table, csv.numbers("ph.ecog"), "ph.ecog");
    auto *sex = world.numeric(table, csv.numbers("sex"), "sex");
    ecog->setTreat_as_categories(true);
    sex->setTreat_as_categories(true);
    const std::vector<double> &share = picture_reference("lung.ecog.share");
    const std::vector<double> &lower = picture_reference("lung.ecog.lower");
    const auto summary = DSColumnStatistics::summaryForMask(ecog, nullptr, 0, 0.05);
    std::vector<int64_t> score_index;   // category index of scores 0 to 3
    for (const auto &c : summary->nonempty_categories)
        if (!c->is_missing)
            score_index.push_back(c->index);
    ASSERT_EQ(score_index.size(), 4u);
    DSCovariateCellularPainter painter;
    DSColumnSelection columns = cells_of({ecog});
    const DSColumnSelection covariates = cells_of({sex});

    struct Case {
        int64_t type;   // proportion_bar_type
        const std::vector<double> *colour;
        bool gaps;
    } cases[] = {{0, &share, false}, {1, &lower, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        table->setProportion_bar_type(c.type);
        RecordingDevice device(QSizeF(640, 480));
        record(painter, columns, covariates, style.get(), device);
        ASSERT_EQ(painter.temp_cell_info.size(), 2u);
        for (size_t g = 0; g < 2; ++g) {
            const auto &cell = static_cast<const DSProportionCell &>(*painter.temp_cell_info[g]);
            double total = 0, white = 0;
            for (const DSProportionSegment &segment : cell.values) {
                total += segment.value;
                white += segment.index < 0 ? segment.value : 0;
                EXPECT_EQ(segment.width, c.gaps ? 0 : 0.5) << "outlined only without intervals or highlight";
            }
            EXPECT_NEAR(total, 1, 1e-12) << "the shares fill the bar";
            double uncertain = 0;
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_NEAR(coloured(cell, score_index[k]), (*c.colour)[4 * g + k], 1e-12) << "sex " << g + 1 << " score " << k;
                uncertain += share[4 * g + k] - (*c.colour)[4 * g + k];
            }
            EXPECT_NEAR(white, uncertain, 1e-12) << "the white is each share's uncertain rest";
            EXPECT_EQ(c.gaps, cell.values.front().index < 0) << "intervals open with a gap";
        }
        // The exported table: a row per score, each sex's coloured value.
        const std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
        ASSERT_TRUE(info);
        ASSERT_EQ(info->size(), 5u);
        for (size_t k = 0; k < 4; ++k)
            for (size_t g = 0; g < 2; ++g)
                EXPECT_NEAR(cell_number((*info)[k + 1][g + 1]), (*c.colour)[4 * g + k], 1e-12);
    }

    // Score 1 highlighted, no intervals: its share written centred on its
    // own share of the bar, after score 0's.
    table->setProportion_bar_type(0);
    std::vector<std::shared_ptr<DSColumnCategory>> chosen{summary->nonempty_categories[1]};
    ASSERT_EQ(chosen[0]->index, score_index[1]);
    columns.removeAllColumns();
    columns.addColumn(ecog, &chosen);
    {
        RecordingDevice device(QSizeF(640, 480));
        record(painter, columns, covariates, style.get(), device);
        const auto &male = static_cast<const DSProportionCell &>(*painter.temp_cell_info[0]);
        EXPECT_NEAR(male.label2_pos, share[0] + share[1] / 2, 1e-12);
        const QString written =
            ds_picture_string_from_number(style->numberFormatterForKey("ProportionBarsPercentageFormatter"), share[1]);
        EXPECT_EQ(male.label2, written.toStdString()) << "R: " << share[1];
        for (const DSProportionSegment &segment : male.values)
            EXPECT_EQ(segment.width, 0) << "no outlines while one is highlighted";
        EXPECT_EQ(device.textsContaining(written).size(), 1u);
    }
    // With intervals and sorting by the highlighted score's lower bound,
    // the larger first (R: men 0.435, women 0.367).
    table->setProportion_bar_type(1);
    table->setSort_by_lower_ci(true);
    {
        RecordingDevice device(QSizeF(640, 480));
        record(painter, columns, covariates, style.get(), device);
        const auto &first = static_cast<const DSProportionCell &>(*painter.temp_cell_info[0]);
        const auto &second = static_cast<const DSProportionCell &>(*painter.temp_cell_info[1]);
        EXPECT_NEAR(first.lower_ci, std::max(lower[1], lower[5]), 1e-12);
        EXPECT_NEAR(second.lower_ci, std::min(lower[1], lower[5]), 1e-12);
        EXPECT_EQ(first.index, lower[1] > lower[5] ? 0 : 1) << "a cell keeps its own label";
    }
    // Score 0 highlighted: the women's larger lower bound (R: 0.215 against
    // 0.196) puts their cell first, with its own label.
    chosen = {summary->nonempty_categories[0]};
    columns.removeAllColumns();
    columns.addColumn(ecog, &chosen);
    {
        RecordingDevice device(QSizeF(640, 480));
        record(painter, columns, covariates, style.get(), device);
        EXPECT_EQ(static_cast<const DSProportionCell &>(*painter.temp_cell_info[0]).index, 1);
        EXPECT_EQ(DSCovariateCellProportionBarPainter().labelForObject(*painter.temp_cell_info[0], 0, painter.temp_labels),
                  "sex = 2");
    }
    table->setSort_by_lower_ci(false);
    table->setProportion_bar_type(0);

    // The column's own order of its values orders the segments.
    columns.removeAllColumns();
    columns.addColumn(ecog);
    ecog->setOrdered_values(DSValue::array({DSValue::real(3), DSValue::real(2), DSValue::real(1), DSValue::real(0)}));
    {
        RecordingDevice device(QSizeF(640, 480));
        record(painter, columns, covariates, style.get(), device);
        const auto &male = static_cast<const DSProportionCell &>(*painter.temp_cell_info[0]);
        ASSERT_EQ(male.values.size(), 4u);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(male.values[k].index, score_index[3 - k]) << "score " << 3 - k << " at " << k;
    }
    ecog->setOrdered_values(DSValue());

    // The legend's boxes are outlined in its own stroke style; its items are
    // those of the records the include mask keeps (score 3's one record out).
    style->pushLayer();
    style->setLineStyle(DSLineStyle{QColor(0, 120, 0), 1.5, {}}, "ProportionBarsLegendStrokeColor");
    std::vector<uint8_t> mask((csv.column("sex").size() + 7) / 8, 0);
    const std::vector<double> scores = csv.numbers("ph.ecog");
    for (size_t r = 0; r < scores.size(); ++r)
        if (scores[r] != 3)
            mask[r >> 3] |= uint8_t(1u << (r & 7));
    DSColumnStatistics::caches(ecog)->temp_summary.reset();
    {
        RecordingDevice device(QSizeF(640, 600));
        const DSPictureMasks masks{mask.data(), mask.size(), mask.data(), mask.size()};
        EXPECT_DOUBLE_EQ(painter.minimumSizeForColumns(columns, covariates, style.get(), mask.data(), mask.size()).height(),
                         3 * 40 + 2 * 60 + 60);
        DSColumnStatistics::caches(ecog)->temp_summary.reset();
        record(painter, columns, covariates, style.get(), device, masks);
        const auto *legend = dynamic_cast<const DSProportionLegend *>(painter.temp_legend_info.get());
        ASSERT_TRUE(legend);
        EXPECT_EQ(legend->boxes.size(), 3u);
        int outlined = 0;
        for (const auto &[box, index] : legend->boxes)
            for (const auto &shape : device.shapes)
                if (shape.bounds.adjusted(-1, -1, 1, 1).contains(box) && shape.pen.style() != Qt::NoPen &&
                    shape.brush.style() == Qt::NoBrush) {
                    EXPECT_EQ(shape.pen.color(), QColor(0, 120, 0));
                    EXPECT_DOUBLE_EQ(shape.pen.widthF(), 1.5);
                    ++outlined;
                }
        EXPECT_EQ(outlined, 3);
    }
    style->popLayer();
    DSColumnStatistics::caches(ecog)->temp_summary.reset();
}

TEST_F(CellPictures, TimelineCellsByMonthAreRsWeeksInTheirBands)
{
    const CsvTable csv = read_fixture_csv("airquality_cells.csv");
    std::vector<double> days;
    for (const std::string &text : csv.column("Date"))
        days.push_back(fixture_date(text));
    DSDataTable *table = world.newTable(int64_t(days.size()), "dates by month");
    auto *date = world.dates(table, days, "Date");
    auto *month = world.numeric(table, csv.numbers("Month"), "Month");
    month->setTreat_as_categories(true);
    const DSColumnSelection columns = cells_of({date}), covariates = cells_of({month});
    DSCovariateCellularPainter painter;
    ASSERT_TRUE(painter.willDrawColumns(columns, covariates));
    RecordingDevice device(QSizeF(640, 480));
    record(painter, columns, covariates, style.get(), device);
    ASSERT_EQ(painter.temp_cell_rects.size(), 5u);

    // The data table: a row per week, each month's days in it.
    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
    ASSERT_TRUE(info);
    const std::vector<double> &starts = picture_reference("aq.date.week.starts");
    ASSERT_EQ(info->size(), starts.size() + 1) << std::get<DSDate>((*info)[1][0]).timeIntervalSinceReferenceDate() / 86400 << " to "
                                               << std::get<DSDate>((*info)[info->size() - 1][0]).timeIntervalSinceReferenceDate() / 86400;
    for (size_t m = 0; m < 5; ++m) {
        const std::vector<double> &week = picture_reference("aq.date.week." + std::to_string(m + 5));
        for (size_t r = 0; r < week.size(); ++r)
            EXPECT_EQ(cell_number((*info)[r + 1][m + 1]), week[r]) << "month " << m + 5 << " week " << r;
    }
    const auto &first = static_cast<const DSTimelineCell &>(*painter.temp_cell_info[0]);
    ASSERT_EQ(first.bins.size(), starts.size());
    for (size_t r = 0; r < starts.size(); ++r)
        EXPECT_DOUBLE_EQ(first.bins[r].lower(), starts[r] * 86400) << "weeks from Monday";

    // Each cell's bars stand in the 36-point band on its bottom edge, under
    // its label; the scale's labels hang under the last cell.
    for (const QRectF &cell : painter.temp_cell_rects) {
        const QRectF band(cell.x() + 25, cell.y(), cell.width() - 50, 36);
        int bars = 0;
        for (const auto &shape : device.shapes)
            if (!shape.line && shape.bounds.intersects(cell) && shape.bounds.height() > 1) {
                EXPECT_TRUE(band.adjusted(-0.01, -0.01, 0.01, 0.01).contains(shape.bounds))
                    << "a bar outside its band at y " << shape.bounds.y();
                ++bars;
            }
        EXPECT_GE(bars, 4) << "four or more weeks in every month";
    }
    const double cells_bottom = painter.temp_cell_rects.back().y();
    int scale = 0;
    for (const auto &text : device.texts)
        if (text.at.y() < cells_bottom) {
            EXPECT_GT(text.at.y(), cells_bottom - 40) << text.text.toStdString() << " is at the legend's top";
            ++scale;
        }
    EXPECT_GT(scale, 0) << "the time scale is drawn";
}

TEST_F(CellPictures, SurvivalCellsBySexAreSurvfitsWithTheirMedians)
{
    const CsvTable csv = read_fixture_csv("lung_cells.csv");
    DSDataTable *table = world.newTable(int64_t(csv.column("time").size()), "lung survival");
    auto *time = world.numeric(table, csv.numbers("time"), "time");
    world.numeric(table, csv.numbers("status"), "status");
    auto *sex = world.numeric(table, csv.numbers("sex"), "sex");
    ds_censor_where(time, "status", 1);
    sex->setTreat_as_categories(true);
    const DSColumnSelection columns = cells_of({time}), covariates = cells_of({sex});
    DSCovariateCellularPainter painter;
    ASSERT_TRUE(painter.willDrawColumns(columns, covariates));
    table->setShow_survival_medians(false);
    {
        RecordingDevice device(QSizeF(640, 480));
        record(painter, columns, covariates, style.get(), device);
        EXPECT_TRUE(device.textsContaining(QStringLiteral("med.")).empty()) << "no medians unless asked";
    }
    table->setShow_survival_medians(true);
    RecordingDevice device(QSizeF(640, 480));
    record(painter, columns, covariates, style.get(), device);
    ASSERT_EQ(painter.temp_cell_rects.size(), 2u);
    const std::vector<double> &median = picture_reference("lung.surv.median");
    for (size_t g = 0; g < 2; ++g) {
        const std::string text = "med. = " + std::to_string(int(median[g]));
        const std::vector<RecordingDevice::Text> found = device.textsContaining(QString::fromStdString(text));
        ASSERT_EQ(found.size(), 1u) << text;
        EXPECT_TRUE(painter.temp_cell_rects[g].contains(found[0].at)) << text << " in its own cell";
    }
    // The exported table is the grouped survival curves': every event time
    // of a sex in R is a row with that sex's hazard and survival.
    const std::optional<DSPictureTable> info = painter.infoForColumns(columns, covariates, {});
    ASSERT_TRUE(info);
    for (int g = 1; g <= 2; ++g) {
        const std::vector<double> &t = picture_reference("surv.sex" + std::to_string(g) + ".time");
        const std::vector<double> &S = picture_reference("surv.sex" + std::to_string(g) + ".surv");
        size_t found = 0;
        for (size_t i = 0; i < t.size(); ++i)
            for (size_t r = 1; r < info->size(); ++r)
                if (cell_number((*info)[r][0]) == t[i]) {
                    EXPECT_NEAR(cell_number((*info)[r][2 + 4 * size_t(g - 1)]), S[i], 1e-12) << "sex " << g << " at " << t[i];
                    ++found;
                }
        EXPECT_EQ(found, t.size()) << "sex " << g;
    }
}

} // namespace
