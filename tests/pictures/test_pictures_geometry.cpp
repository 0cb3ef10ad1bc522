// Geometry of the column pictures against R: histogram counts against
// hist(breaks = ...), pie wedges against the category shares, survival
// steps against survfit and timeline buckets against the dates' periods.
// Reference values: tests/fixtures/pictures/make_fixtures.R.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numeric>

#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSCoefficientPicturePainter.h"
#include "DSColumnSurvival.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataTable.h"
#include "DSDateFormatterICU.h"
#include "DSDefaultStyleSheet.h"
#include "DSNumericDataColumn.h"
#include "DSPlotFunctions.h"
#include "DSStatHistogramPainter.h"
#include "DSStatPieChartPainter.h"
#include "DSStatSurvivalCurvePainter.h"
#include "DSStatTimelinePainter.h"
#include "DSStatValueCountPainter.h"
#include "DSStyle.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "pictures_fixture.h"

namespace {

// Angles in these tests are in radians, so a whole pie is 2 * kPi.
constexpr double kPi = 3.14159265358979323846;

// Draws a painter into a bitmap the size of a Summary picture, y upward.
void draw(DSStatPicturePainter &painter, DSColumn *column, DSStyle *style, QSizeF size = QSizeF(640, 480),
          const DSColumnCategory *category = nullptr)
{
    QImage image(int(size.width()), int(size.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    // The translation has to come before the flip. Together they send y = 0 to the bottom edge and
    // y = 480 to the top edge of a 480-high picture; with the flip alone the drawing would land
    // above the image.
    p.translate(0, size.height());
    p.scale(1, -1);
    const QRectF bounds(QPointF(0, 0), size);
    // The pixels are thrown away. What the tests use is the geometry the painter keeps in its
    // temp_ members and the summary it leaves in the column's caches. The false argument selects
    // drawing as in an export; the test of many wedges passes true to draw as on screen.
    painter.drawColumn(column, category, DSPictureMasks{}, style, bounds, bounds, false, &p);
}

// The reference vectors hold doubles, so the counts are converted to compare whole vectors with
// ==. Whole numbers of this size are exact in a double, and no tolerance is needed.
std::vector<double> counts_of(const std::vector<DSBinInfo> &bins)
{
    std::vector<double> out;
    for (const DSBinInfo &bin : bins)
        out.push_back(double(bin.count));
    return out;
}

class PictureGeometry : public ::testing::Test {
protected:
    PicturesWorld &world = PicturesWorld::shared();
    // Made anew for each test, so a value changed in one style can't reach another test.
    std::shared_ptr<DSStyle> style = ds_make_default_style_sheet();
};

} // namespace

TEST(PlotFunctions, NiceNumbersAndAxes)
{
    struct Case {
        // x is a base-10 logarithm, while nice is the plain number expected back. The results are
        // 2, 5 or 10 times a power of ten: 3 goes up to 5 and 5.01 to 10, while 2 and 5 stay as
        // they are. 1 goes up to 2.
        double x, nice;
    } cases[] = {{std::log10(1.0), 2}, {std::log10(2.0), 2}, {std::log10(3.0), 5}, {std::log10(5.0), 5},
                 {std::log10(5.01), 10}, {std::log10(7.0), 10}, {std::log10(0.04), 0.05}};
    for (const Case &c : cases)
        EXPECT_NEAR(ds_plot_nice_number(c.x), c.nice, 1e-12) << c.x;
    // An extent of zero would leave an axis without length, so 1 is returned instead.
    EXPECT_EQ(ds_plot_estimate_axis_extent(0, 0), 1);
    EXPECT_NEAR(ds_plot_estimate_axis_extent(1.5, 0.2), 2, 1e-12);
    // Odds-ratio axes of intervals e^(c -+ 2s).
    auto c_s = [](double lo, double hi) {
        // Turns interval ends back into the centre and standard error the axis functions take. The
        // ends are e^(c - 2s) and e^(c + 2s), so c is the middle of the logarithms and s a quarter
        // of their distance. For 1.2 and 1.8 that gives c = 0.385 and s = 0.101.
        return std::pair{(std::log(lo) + std::log(hi)) / 2, (std::log(hi) - std::log(lo)) / 4};
    };
    const auto [c1, s1] = c_s(1.2, 1.8);
    EXPECT_EQ(ds_plot_odds_ratio_axis_max(c1, s1), 2);
    EXPECT_EQ(ds_plot_odds_ratio_axis_min(c1, s1), 0);
    const auto [c2, s2] = c_s(1.2, 3.5);
    // The upper end 3.5 rounds up to the nice number 5, as 1.8 rounds up to 2 above.
    EXPECT_NEAR(ds_plot_odds_ratio_axis_max(c2, s2), 5, 1e-12);
    // Within 0.9 ... 1.1 the axis is 1 -+ the nice number of the reach.
    const auto [c3, s3] = c_s(0.96, 1.03);
    // The reach is the larger distance from 1: 0.04 below against 0.03 above. Its nice number is
    // 0.05, so both ends move by the same amount and the axis runs from 0.95 to 1.05.
    EXPECT_NEAR(ds_plot_odds_ratio_axis_min(c3, s3), 1 - 0.05, 1e-12);
    EXPECT_NEAR(ds_plot_odds_ratio_axis_max(c3, s3), 1 + 0.05, 1e-12);
}

TEST_F(PictureGeometry, CoefficientPValuesBelowTheLastDigitReadAsABound)
{
    // A p that underflowed to 0 or lies below the last digit is no zero.
    struct Case {
        // Three decimals would print 8.2e-05 as 0.000, so such values read as "<0.001", whereas
        // 0.0456 is rounded to 0.046. The leading "= " is part of the string in both forms.
        double p;
        const char *text;
    } cases[] = {{0, "= <0.001"}, {1e-300, "= <0.001"}, {8.2268725061280742e-05, "= <0.001"}, {0.0456, "= 0.046"}};
    for (const Case &c : cases)
        EXPECT_EQ(ds_coefficient_p_value_string(c.p, *style).toStdString(), c.text) << c.p;
}

TEST(Styles, LayersReadTheTopAndPopRestores)
{
    DSStyle style;
    // A key that was never set gives an empty result for each kind of value, not a default such as
    // 0 or black.
    EXPECT_FALSE(style.doubleValueForKey("Radius"));
    EXPECT_FALSE(style.integerValueForKey("Count"));
    EXPECT_FALSE(style.colorForKey("FillColor"));
    EXPECT_FALSE(style.lineStyleForKey("AxisLine"));
    style.setDoubleValue(4, "Radius");
    style.setColor(Qt::red, "FillColor");
    style.pushLayer();
    style.setDoubleValue(8, "Radius");
    // The lower layer still holds red. The lookup must not fall through to it, or a painter could
    // not switch a fill off for the length of a layer.
    style.removeValueForKey("FillColor");
    EXPECT_EQ(style.doubleValueForKey("Radius"), 8);
    EXPECT_FALSE(style.colorForKey("FillColor")) << "a key removed from the top layer is absent";
    // Set in the pushed layer alone, so it has to vanish with that layer, while Radius and
    // FillColor return to their earlier values.
    style.setDoubleValue(1, "Gap");
    style.popLayer();
    EXPECT_EQ(style.doubleValueForKey("Radius"), 4);
    EXPECT_EQ(style.colorForKey("FillColor"), QColor(Qt::red));
    EXPECT_FALSE(style.doubleValueForKey("Gap"));
    style.popLayer();   // the bottom layer stays
    EXPECT_EQ(style.doubleValueForKey("Radius"), 4);
}

TEST(Styles, DateFormattersFontsAndFlagsAreKeptByKey)
{
    DSStyle style;
    EXPECT_FALSE(style.dateFormatterForKey("BarChartValueDateFormatter"));
    EXPECT_FALSE(style.fontForKey("TitleFont"));
    EXPECT_FALSE(style.boolValueForKey("HistogramLeadFromTop")) << "an absent flag is NO";

    // Both formatters have the same locale and differ by address, so comparing pointers shows
    // which layer was read and that the style keeps the pointer it was given.
    const DSDateFormatterICU days("en_US"), years("en_US");
    const QFont bold(QStringLiteral("DejaVu Sans"), 12, QFont::Bold);
    style.setDateFormatter(&days, "BarChartValueDateFormatter");
    style.setFont(bold, "TitleFont");
    style.setBoolValue(true, "HistogramLeadFromTop");
    style.pushLayer();
    style.setDateFormatter(&years, "BarChartValueDateFormatter");
    style.setBoolValue(false, "HistogramLeadFromTop");
    EXPECT_EQ(style.dateFormatterForKey("BarChartValueDateFormatter"), &years) << "the formatter itself, no copy";
    EXPECT_FALSE(style.boolValueForKey("HistogramLeadFromTop"));
    // None removes the key from the top layer only.
    style.setDateFormatter(nullptr, "BarChartValueDateFormatter");
    // This key was never set, so removing it must simply do nothing.
    style.setNumberFormatter(nullptr, "BarChartValueNumberFormatter");
    EXPECT_FALSE(style.dateFormatterForKey("BarChartValueDateFormatter"));
    // The raw lookup shows that the entry itself is gone, not that it is present with an empty
    // formatter.
    EXPECT_EQ(style.valueForKey("BarChartValueDateFormatter"), nullptr);
    EXPECT_EQ(style.valueForKey("BarChartValueNumberFormatter"), nullptr);
    style.popLayer();
    EXPECT_EQ(style.dateFormatterForKey("BarChartValueDateFormatter"), &days);
    EXPECT_EQ(style.fontForKey("TitleFont"), bold);
    EXPECT_TRUE(style.boolValueForKey("HistogramLeadFromTop"));
    // A flag stored as a number reads as YES when not 0.
    style.setIntegerValue(2, "OtherFromTop");
    EXPECT_TRUE(style.boolValueForKey("OtherFromTop"));
    style.setIntegerValue(0, "OtherFromTop");
    EXPECT_FALSE(style.boolValueForKey("OtherFromTop"));
    // The key does hold a flag. Numbers convert to flags, but a flag does not turn into a font, so
    // the result is empty.
    EXPECT_FALSE(style.fontForKey("HistogramLeadFromTop")) << "a key read as another kind is absent";
}

TEST_F(PictureGeometry, HistogramBarsAreRsCountsForTheBinRule)
{
    const CsvTable faithful = read_fixture_csv("faithful.csv");
    // The table takes its row count from the file, so the columns added next have exactly as many
    // values as it has rows.
    DSDataTable *table = world.newTable(int64_t(faithful.column("eruptions").size()), "faithful");
    auto *eruptions = world.numeric(table, faithful.numbers("eruptions"), "eruptions");
    auto *waiting = world.numeric(table, faithful.numbers("waiting"), "waiting");
    struct Case {
        DSNumericColumn *column;
        // A higher level gives finer bins: for eruptions the width goes from 0.5 to 0.2 to 0.1,
        // for waiting from 5 to 2 to 1. lo is the lower edge of the first bin.
        int64_t level;
        double lo, step;
        const char *reference;
    } cases[] = {
        {eruptions, 1, 1, 0.5, "hist.eruptions.1"}, {eruptions, 2, 1, 0.2, "hist.eruptions.2"},
        {eruptions, 3, 1, 0.1, "hist.eruptions.3"}, {waiting, 1, 40, 5, "hist.waiting.1"},
        {waiting, 2, 40, 2, "hist.waiting.2"},      {waiting, 3, 40, 1, "hist.waiting.3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        // Filled in by histogramBins() with the bin width in an exact form, which ds_step_value()
        // turns into a double.
        ds_exact_s step{};
        const std::vector<DSBinInfo> bins = DSStatHistogramPainter::histogramBins(c.column, {}, c.level, &step);
        // Compares the whole vectors, so empty bins count too: a missing or extra bin at either
        // end fails just like a wrong count.
        EXPECT_EQ(counts_of(bins), picture_reference(c.reference));
        EXPECT_NEAR(ds_step_value(step), c.step, 1e-12);
        // Must stop the test here, since front() of an empty vector is undefined.
        ASSERT_FALSE(bins.empty());
        EXPECT_NEAR(bins.front().lower(), c.lo, 1e-9);
    }

    // The drawing uses the column's level and keeps a bar per bin, the
    // tallest as high as the plot allows, each as high as its count.
    eruptions->setDoubleForKey("histogram_resolution_level", 2);
    DSStatHistogramPainter painter;
    ASSERT_TRUE(painter.willDrawColumn(eruptions));
    draw(painter, eruptions, style.get());
    const DSHistogramGeometry &g = painter.temp_geometry();
    EXPECT_EQ(counts_of(g.bins), picture_reference("hist.eruptions.2"));
    ASSERT_EQ(g.bars.size(), g.bins.size());
    // For the 480-high picture this is 240 + 4 - 70 = 174. The tallest bar gets all of it, and a
    // bar with half the tallest count gets 87.
    const double max_height = 480.0 / 2 + 4 - 70;
    // begin() and end() come from two calls, which works because picture_reference() hands out a
    // reference to one stored vector and not a fresh copy each time.
    const double tallest = *std::max_element(picture_reference("hist.eruptions.2").begin(),
                                             picture_reference("hist.eruptions.2").end());
    for (size_t i = 0; i < g.bins.size(); ++i) {
        if (g.bins[i].count == 0) {
            // An empty bin keeps a null rectangle instead of being left out, so bars[i] belongs to
            // bins[i] throughout.
            EXPECT_TRUE(g.bars[i].isNull());
            continue;
        }
        EXPECT_NEAR(g.bars[i].height(), double(g.bins[i].count) * max_height / tallest, 1e-9);
    }
    // The point strip has a point per non-empty fine bin.
    EXPECT_GT(g.fine_bin_count, 0);
    // The data have 272 rows. With one point per non-empty bin there can't be more points than
    // values.
    EXPECT_LE(g.fine_bin_count, 272);

    const std::optional<DSPictureTable> info = painter.infoForColumn(eruptions, nullptr, {});
    ASSERT_TRUE(info);
    // Row 0 holds the headings, so bin i is in row i + 1.
    EXPECT_EQ(info->size(), g.bins.size() + 1);
    EXPECT_EQ(std::get<std::string>((*info)[0][1]), "count");
    // Row 4 is the fourth bin. At level 2 the bins start at 1 and are 0.2 wide, so it covers 1.6
    // to 1.8. The count is stored as int64_t, and std::get throws if another type is asked for.
    EXPECT_EQ(std::get<int64_t>((*info)[4][1]), 12);
}

TEST_F(PictureGeometry, SmallSamplesWidenTheAxisToTheMeansInterval)
{
    // 98 zeros and a one: the 99.5% t interval of the mean reaches below
    // the data, so 99 values widen the axis and 100 (one zero more) do not.
    // R: x <- c(rep(0, 98), 1); mean(x) - qt(0.9975, 98) * sd(x) / sqrt(99)
    std::vector<double> few(98, 0.0);
    few.push_back(1);
    // Copied after the one was added, so the second sample differs from the first by a single zero
    // and has 100 values.
    std::vector<double> many = few;
    many.push_back(0);
    DSDataTable *table = world.newTable(99, "few");
    auto *a = world.numeric(table, few, "a");
    const ds_stats_s sa = DSStatHistogramPainter::minMaxStatsForMask(nullptr, 0, a);
    // The mean is 1/99 = 0.0101 and its interval reaches 0.0290 to either side, so the lower end
    // is -0.0189. The upper end, 0.039, lies inside the data, which is why the maximum stays 1.
    EXPECT_NEAR(sa.min, -0.01890886336023416, 1e-12);
    EXPECT_EQ(sa.max, 1);
    DSDataTable *table100 = world.newTable(100, "many");
    auto *b = world.numeric(table100, many, "b");
    const ds_stats_s sb = DSStatHistogramPainter::minMaxStatsForMask(nullptr, 0, b);
    // The interval would still reach below zero here, so the exact 0 shows that the number of
    // values decides, not the shape of the data.
    EXPECT_EQ(sb.min, 0);
    EXPECT_EQ(sb.max, 1);
}

TEST_F(PictureGeometry, AllEqualValuesMakeOneBar)
{
    DSDataTable *table = world.newTable(5, "equal");
    auto *x = world.numeric(table, {3, 3, 3, 3, 3}, "x");
    ds_exact_s step{};
    const std::vector<DSBinInfo> bins = DSStatHistogramPainter::histogramBins(x, {}, 1, &step);
    int64_t nonempty = 0;
    // Counts the bins that hold something. Empty bins around the bar are allowed, since the axis
    // is wider than the single value.
    for (const DSBinInfo &bin : bins)
        nonempty += bin.count > 0;
    EXPECT_EQ(nonempty, 1);
    EXPECT_LE(bins.front().lower(), 0.0 + 1e-12) << "a positive value opens to 0 ... 2v";
    // For the value 3 the axis opens to 0 ... 6. The bins may reach beyond that range but must not
    // fall short of it, hence the inequalities.
    EXPECT_GE(bins.back().upper(), 6.0 - 1e-12);
}

TEST_F(PictureGeometry, PieWedgesAreTheCategoryShares)
{
    const CsvTable iris = read_fixture_csv("iris.csv");
    DSDataTable *table = world.newTable(int64_t(iris.column("Species").size()), "iris");
    auto *species = world.text(table, iris.column("Species"), "Species");
    auto *width = world.numeric(table, iris.numbers("Petal.Width"), "Petal.Width");
    species->setTreat_as_categories(true);
    width->setTreat_as_categories(true);
    struct Case {
        DSColumn *column;
        const char *counts;
    } cases[] = {{species, "pie.iris.species.counts"}, {width, "pie.iris.petal.width.counts"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.counts);
        DSStatPieChartPainter painter;
        ASSERT_TRUE(painter.willDrawColumn(c.column));
        // Drawing has to come first: it fills temp_observed, temp_estimated, the radius and the
        // cached summary that the checks below read.
        draw(painter, c.column, style.get(), QSizeF(900, 500));
        const std::vector<double> &counts = picture_reference(c.counts);
        const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
        // The loop below indexes wedges and reference counts together, so a different number of
        // slices ends the test here.
        ASSERT_EQ(painter.temp_observed.size(), counts.size());
        const std::vector<DSPieWedge> wedges = DSStatPieChartPainter::wedgeAngles(painter.temp_observed, 0);
        // 5 pi / 2 is one full turn past pi / 2, so it points the same way: straight up, because y
        // grows upward.
        EXPECT_NEAR(wedges.front().start, 5 * kPi / 2, 1e-12) << "the first wedge starts straight up";
        for (size_t i = 0; i < counts.size(); ++i)
            EXPECT_NEAR((wedges[i].end - wedges[i].start) / (2 * kPi), counts[i] / total, 1e-12) << i;
        EXPECT_NEAR(wedges.back().end - wedges.front().start, 2 * kPi, 1e-12);
        EXPECT_GT(painter.temp_pie_radius, 0);

        // The estimated pie: lower ends and uncertain wedges that together
        // make up the sum of the proportions.
        double sum = 0;
        for (const DSPieSlice &s : painter.temp_estimated)
            sum += s.value;
        EXPECT_NEAR(sum, 1, 1e-12);
        // Each category has two slices, its lower end at an even index and the uncertain part at
        // the odd index after it. Three species make six slices.
        EXPECT_EQ(painter.temp_estimated.size(), 2 * counts.size());

        // A click in the middle of the first observed wedge selects the
        // first category.
        std::shared_ptr<DSColumnSummary> summary = DSColumnStatistics::caches(c.column)->temp_summary;
        ASSERT_TRUE(summary);
        const double middle = (wedges[0].start + wedges[0].end) / 2;
        std::shared_ptr<DSColumnCategory> hit = DSStatPieChartPainter::categoryAtAngle(middle, *summary, false);
        ASSERT_TRUE(hit);
        // Compares the index within the summary, so the angle lookup and the category list must
        // agree on their order.
        EXPECT_EQ(hit->index, summary->nonempty_categories.front()->index);
        const QRectF bounds(0, 0, 900, 500);
        // The observed pie is centred in the left 55% of the picture: 495 of 900 units, so its
        // centre is (247.5, 250).
        const QPointF centre = QRectF(0, 0, 0.55 * 900, 500).center();
        // Ten units from the centre along the wedge's middle direction is well inside a pie drawn
        // at this size, and the angle alone then decides which wedge is hit.
        const QPointF inside = centre + QPointF(10 * std::cos(middle), 10 * std::sin(middle));
        EXPECT_EQ(painter.mouseDownAtPoint(inside, c.column, bounds), hit);
        EXPECT_EQ(painter.mouseDownAtPoint(QPointF(1, 1), c.column, bounds), nullptr) << "outside both pies";

        // A click on the estimated pie takes that pie's wedges: category k
        // is slice 2k, an uncertain wedge selects nothing.
        const QPointF right = QRectF(900 - 0.55 * 900, 0, 0.55 * 900, 500).center();
        const std::vector<DSPieWedge> estimated = DSStatPieChartPainter::wedgeAngles(painter.temp_estimated, 0);
        // Missing values have no slice in the estimated pie. Leaving them out keeps position k / 2
        // in this list in step with slice k.
        std::vector<std::shared_ptr<DSColumnCategory>> shown;
        for (const auto &category : summary->nonempty_categories)
            if (!category->is_missing)
                shown.push_back(category);
        for (size_t k = 0; k < estimated.size(); ++k) {
            // In a wedge narrower than a thousandth of a radian, rounding could push the middle
            // across a border, so it is not clicked.
            if (estimated[k].end - estimated[k].start < 1e-3)
                continue;
            const double at = (estimated[k].start + estimated[k].end) / 2;
            const QPointF point = right + QPointF(10 * std::cos(at), 10 * std::sin(at));
            std::shared_ptr<DSColumnCategory> got = painter.mouseDownAtPoint(point, c.column, bounds);
            // Slice 5, for example, is the uncertain part of the third category and selects
            // nothing, while slice 4 selects that category through shown[2].
            if (k % 2 == 1) {
                EXPECT_EQ(got, nullptr) << "uncertain wedge " << k;
            } else {
                ASSERT_TRUE(got) << "wedge " << k;
                EXPECT_EQ(got->index, shown[k / 2]->index) << "wedge " << k;
            }
        }
    }
    // Iris' three species: equal thirds.
    DSStatPieChartPainter painter;
    // A new painter, so the labels checked below come from this drawing. 50 of 150 flowers give
    // 33.333%.
    draw(painter, species, style.get(), QSizeF(900, 500));
    EXPECT_EQ(painter.temp_observed[0].label, "setosa");
    EXPECT_EQ(painter.temp_observed[1].label2, "33.333%");
}

TEST_F(PictureGeometry, ManyWedgesOnScreenDrawInParallelBitmaps)
{
    // 150 categories: the screen draws the wedges in four bitmaps at once;
    // the geometry is the same as in an export.
    std::vector<double> values;
    for (int i = 0; i < 600; ++i)
        values.push_back(double(i % 150));
    DSDataTable *table = world.newTable(600, "many");
    auto *x = world.numeric(table, values, "x");
    x->setTreat_as_categories(true);
    DSStatPieChartPainter painter;
    // Set up by hand because draw() passes false for the on-screen argument, and the parallel
    // bitmaps are used when it is true.
    QImage image(900, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(0, 500);
    p.scale(1, -1);
    const QRectF bounds(0, 0, 900, 500);
    painter.drawColumn(x, nullptr, DSPictureMasks{}, style.get(), bounds, bounds, true, &p);
    // Ends the painting before the image's pixels are read.
    p.end();
    EXPECT_EQ(painter.temp_observed.size(), 150u);
    EXPECT_GT(painter.temp_pie_radius, 0);
    // The bitmaps put together make the whole pie: the middle of every
    // tenth wedge, from straight up counter-clockwise, has its category's
    // colour.
    const QPointF centre = QRectF(0, 0, 0.55 * 900, 500).center();
    const auto summary = DSColumnStatistics::caches(x)->temp_summary;
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->nonempty_categories.size(), 150u);
    for (size_t k = 0; k < 150; k += 10) {
        // Equal wedges allow the angle to be worked out without the painter's own wedge function,
        // which makes this an independent check. Wedge 0 has its middle 1.2 degrees past straight
        // up.
        const double angle = M_PI / 2 + (double(k) + 0.5) / 150 * 2 * M_PI;
        // At 0.7 of the radius the wedge is wide enough to hit, and the point keeps clear of the
        // outline.
        const QPointF at = centre + 0.7 * painter.temp_pie_radius * QPointF(std::cos(angle), std::sin(angle));
        // Pixel rows count downward while the drawing had y upward, so y is taken from 500 to find
        // the row.
        const QColor drawn = image.pixelColor(int(std::lround(at.x())), int(std::lround(500 - at.y())));
        const DSCategoryColor &c = summary->nonempty_categories[k]->color();
        const QColor expected = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
        // The differences of the three channels are added up, and a total of 12 leaves room for
        // rounding and blending when the bitmaps are put together.
        EXPECT_LE(std::abs(drawn.red() - expected.red()) + std::abs(drawn.green() - expected.green()) +
                      std::abs(drawn.blue() - expected.blue()),
                  12)
            << "wedge " << k;
    }
}

TEST_F(PictureGeometry, APieTooSmallDrawsOnlyTitles)
{
    DSDataTable *table = world.newTable(3, "tiny");
    auto *x = world.text(table, {"a", "b", "a"}, "x");
    x->setTreat_as_categories(true);
    DSStatPieChartPainter painter;
    draw(painter, x, style.get(), QSizeF(360, 140));
    // The column has two categories to draw, so the radius stays 0 because of the picture's size
    // and not for want of data.
    EXPECT_EQ(painter.temp_pie_radius, 0);
}

TEST_F(PictureGeometry, SurvivalStepsAreSurvfits)
{
    const CsvTable lung = read_fixture_csv("lung.csv");
    DSDataTable *table = world.newTable(int64_t(lung.column("time").size()), "lung");
    auto *time = world.numeric(table, lung.numbers("time"), "time");
    // This column has to be in the table before the next call names it in the censoring condition.
    world.numeric(table, lung.numbers("status"), "status");
    // In these data status 1 marks a censored patient and 2 a death, so the rows with 1 count as
    // censored and the others as events.
    ds_censor_where(time, "status", 1);
    DSStatSurvivalCurvePainter painter;
    ASSERT_TRUE(painter.willDrawColumn(time));
    const std::optional<DSPictureTable> info = painter.infoForColumn(time, nullptr, {});
    ASSERT_TRUE(info);
    const std::vector<double> &t = picture_reference("surv.lung.time");
    const std::vector<double> &H = picture_reference("surv.lung.cumhaz");
    const std::vector<double> &S = picture_reference("surv.lung.surv");
    // The extra row holds the headings. Times at which patients were censored and nobody died get
    // no row.
    ASSERT_EQ(info->size(), t.size() + 1) << "a row per time with events";
    for (size_t i = 0; i < t.size(); ++i) {
        const auto &row = (*info)[i + 1];
        // A row holds the time, the cumulative hazard and the survival, followed by two limits
        // that must stay within 0 ... 1. Times are copied from the data and compared exactly,
        // while the two computed columns get a tolerance.
        EXPECT_EQ(std::get<double>(row[0]), t[i]);
        EXPECT_NEAR(std::get<double>(row[1]), H[i], 1e-12) << t[i];
        EXPECT_NEAR(std::get<double>(row[2]), S[i], 1e-12) << t[i];
        EXPECT_GE(std::get<double>(row[3]), 0);
        EXPECT_LE(std::get<double>(row[4]), 1);
    }
    const DSSurvivalSteps s = DSStatSurvivalCurvePainter::survivalFunction(time, {});
    // Counts the steps with events, not the patients: several deaths at one time make one step.
    EXPECT_EQ(s.uncensored, int64_t(t.size()));
    EXPECT_EQ(s.steps.front().at_risk, picture_reference("surv.lung.n.risk").front());
    // Steps past the last event are kept because the curve runs on to the last censored time,
    // which times.back() has to equal.
    ASSERT_GT(s.steps.size(), size_t(s.uncensored)) << "the last records are censored";
    EXPECT_EQ(s.times.back(), picture_reference("surv.lung.last.time").front());
    EXPECT_EQ(DSStatSurvivalCurvePainter::medianForSurvivalFunction(s.steps.data(), s.times.data(),
                                                                    int64_t(s.steps.size())),
              picture_reference("surv.lung.median.below").front());

    // The drawn curve: (a, 1), then two vertices per step at the steps'
    // times and levels.
    draw(painter, time, style.get());
    // One starting point and two vertices per step. For step i the time is read from vertex 2i + 1
    // and the new level from vertex 2i + 2, so step 0 uses vertices 1 and 2.
    ASSERT_EQ(painter.temp_curve.size(), 2 * t.size() + 1);
    EXPECT_EQ(painter.temp_curve[0], QPointF(painter.temp_min, 1));
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(painter.temp_curve[2 * i + 1].x(), t[i]);
        EXPECT_NEAR(painter.temp_curve[2 * i + 2].y(), S[i], 1e-12);
    }
    // The records run from day 5 to day 1022, and the axis has to cover both.
    EXPECT_LE(painter.temp_min, 5);
    EXPECT_GE(painter.temp_max, 1022);
    EXPECT_EQ(painter.distributionStringForColumn(time), "Survival function for time");
}

TEST_F(PictureGeometry, SurvivalWithoutEventsDrawsNothing)
{
    DSDataTable *table = world.newTable(3, "censored");
    auto *time = world.numeric(table, {4, 5, 6}, "time");
    // Each row has status 1, so all three times are censored and no step is left to draw. The info
    // table is then absent rather than a lone row of headings.
    world.numeric(table, {1, 1, 1}, "status");
    ds_censor_where(time, "status", 1);
    EXPECT_FALSE(DSStatSurvivalCurvePainter::survivalFunction(time, {}).drawable());
    EXPECT_FALSE(DSStatSurvivalCurvePainter().infoForColumn(time, nullptr, {}));
}

TEST_F(PictureGeometry, TimelineBucketsAreTheDatesPeriods)
{
    const CsvTable aq = read_fixture_csv("airquality.csv");
    std::vector<double> days;
    for (const std::string &text : aq.column("Date"))
        days.push_back(fixture_date(text));
    DSDataTable *table = world.newTable(int64_t(days.size()), "airquality");
    auto *date = world.dates(table, days, "Date");
    DSStatTimelinePainter painter;
    ASSERT_TRUE(painter.willDrawColumn(date));
    draw(painter, date, style.get());
    // Read after drawing, since the time unit chosen for the column is in the summary that drawing
    // caches.
    std::shared_ptr<DSColumnSummary> summary = date->caches().temp_summary;
    ASSERT_TRUE(summary);
    const std::vector<double> counts = counts_of(painter.temp_bins);
    // Each date falls into exactly one period, so the counts add up to the number of rows.
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0.0), double(days.size()));
    // Unit 14 stands for months and 13 for weeks. Either choice is accepted, and each has its own
    // reference counts.
    if (summary->time_unit == 14) {
        EXPECT_EQ(counts, picture_reference("time.airquality.month.counts"));
    } else {
        ASSERT_EQ(summary->time_unit, 13) << "weekly or monthly periods over five months";
        // Weeks begin on the locale's first weekday: Sunday or Monday.
        std::vector<double> starts;
        for (const DSBinInfo &bin : painter.temp_bins)
            starts.push_back(bin.lower());
        // Bin edges are in seconds, and 86400 of them make a day. floor() rounds dates before the
        // origin down to their own day. From here on the name means a day number and hides the
        // vector of dates.
        const int64_t days = int64_t(std::floor(starts.front() / 86400));
        // Adding 7 before the second remainder keeps the result from 0 to 6 for negative days too:
        // -1 gives 6, the day before a Monday. Day 0 and day 7 give 0.
        const bool monday = ((days % 7) + 7) % 7 == 0;   // 1 January 2001 was a Monday
        const std::string weeks = monday ? "time.airquality.monday.week" : "time.airquality.week";
        EXPECT_EQ(counts, picture_reference(weeks + ".counts"));
        EXPECT_EQ(starts, picture_reference(weeks + ".starts"));
    }
    // A bar per period; no bar wider than its period.
    ASSERT_EQ(painter.temp_count_bars.size(), painter.temp_bins.size());
    // The plot is 640 - 60 = 580 wide, so no bar may be wider than about 96.7.
    const double plot_width = 640 - 60;
    for (const QRectF &bar : painter.temp_count_bars)
        EXPECT_LE(bar.width(), plot_width / 6 + 1e-9);
    EXPECT_EQ(painter.distributionStringForColumn(date),
              std::string(summary->time_unit == 14 ? "Monthly" : "Weekly") + " distribution of Date");
    const std::optional<DSPictureTable> info = painter.infoForColumn(date, nullptr, {});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), painter.temp_bins.size() + 1);
}

TEST_F(PictureGeometry, TimelineTransformKeepsLongPeriodsToASixth)
{
    // One year-long period among days: no wider than a sixth of the plot.
    std::vector<DSBinInfo> bins = {DSBinInfo::binInfoWithCount(3, 0, 86400, 0),
                                   DSBinInfo::binInfoWithCount(5, 86400, 86400 + 365 * 86400.0, 1)};
    const QRectF R(0, 0, 600, 100);
    const QTransform t = DSStatTimelinePainter::transformForTimeline(bins, R);
    // m11() is the horizontal scale, in units per second. The year must come out at 600 / 6 = 100
    // units; scaled to fill the plot it would take about 598 and leave the single day less than 2.
    EXPECT_NEAR(365 * 86400.0 * t.m11(), 100, 1e-9);
    // The tallest 99.5% upper bound reaches the top.
    EXPECT_TRUE(std::isnan(DSStatTimelinePainter::transformForTimeline({}, R).m11()));
}

TEST_F(PictureGeometry, ValueCountsUseSingularWords)
{
    DSDataTable *table = world.newTable(3, "texts");
    // Empty texts are not observations, so three rows give one observation in this column and two
    // in the next.
    auto *one = world.text(table, {"x", "", ""}, "one");
    auto *two = world.text(table, {"y", "y", ""}, "two");
    struct Case {
        DSColumn *column;
        // Each word follows its own number: two equal texts make "2 observations" but still "1
        // value".
        const char *text;
    } cases[] = {{one, "(1 observation, 1 value)"}, {two, "(2 observations, 1 value)"}};
    for (const Case &c : cases) {
        // countValues() returns both results through these pointers, and countText() then words
        // them.
        int64_t observations = 0, values = 0;
        DSStatValueCountPainter::countValues(c.column, {}, &observations, &values);
        EXPECT_EQ(DSStatValueCountPainter::countText(style.get(), observations, values).toStdString(), c.text);
    }
}
