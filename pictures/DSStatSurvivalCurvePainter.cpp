/*
 * Turns a column's survival steps into a filled step curve, a confidence band, a median title and
 * a table. survivalFunction supplies the steps and times, ds_survival_axis the time range and
 * stepPoints the vertices, which drawPoints hands to ds_draw_cdf. The drawn band, the median range
 * and the table all take their levels from bandLevels, so they agree when given the same risk
 * count and significance. Style values are changed only between a pushLayer and its popLayer, so
 * an added return must not skip the pop. drawColumn leaves the axis and the curve's vertices in
 * the temp_ members.
 */
#include "DSStatSurvivalCurvePainter.h"

#include <algorithm>
#include <cmath>

#include "DSColumnSurvival.h"
#include "DSDateFormatterICU.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStatHistogramPainter.h"
#include "DSStatTimelinePainter.h"
#include "DSStyle.h"
#include "DSSurvivorshipDrawing.h"
#include "DSTimeColumn.h"
#include "probdist.h"

namespace {

constexpr int64_t kMinimumBins = 7;
// The curve rectangle above this height shows four grid lines.
constexpr double kTallCurve = 120;
constexpr unsigned kStatsMinMax = 1;

// The first index whose level is below one half, found by halving; a level
// of exactly one half met on the way ends at the lower end of the range.
int64_t first_below_half(const std::vector<double> &levels, int64_t count)
{
    // Relies on levels that do not rise. Both callers first check that the last level is below one
    // half, so hi stays on a level below one half throughout. For 0.9, 0.7, 0.4, 0.2 the first mid
    // is 1 (0.7), lo becomes 2, then mid 2 (0.4) pulls hi down to 2 and the answer is 2.
    int64_t lo = 0, hi = count - 1;
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (levels[size_t(mid)] == 0.5)
            return lo;
        if (levels[size_t(mid)] < 0.5)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Formats a time the way its column shows it: a numeric column through its own number formatter, a
// time column as a date at day precision. NaN stands for "no median" here and gives no text, as
// does a column of another kind or one without a day formatter.
std::optional<std::string> time_text(DSColumn *column, double value)
{
    if (std::isnan(value))
        return std::nullopt;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
        return ds_picture_string_from_number(ds_column_number_formatter(numeric).get(), value).toStdString();
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        if (DSDateFormatterICU *formatter = time->formatterForTimeUnit(ds_unit_day))
            return formatter->stringFromDate(value);
    return std::nullopt;
}

} // namespace

bool ds_survival_axis(DSColumn *column, const DSPictureMasks &masks, int64_t level, double *min, double *max,
                      ds_exact_s *step)
{
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        const ds_stats_s stats =
            DSNumericStatistics::calculateStatsWithMask(numeric, masks.zoom, int64_t(masks.zoom_length), kStatsMinMax);
        *min = stats.min;
        *max = stats.max;
        // min and max go in as the plain data range and are passed by pointer, so the axis ends
        // used for drawing are those left after this call.
        ds_choose_bin_step(level, kMinimumBins, int32_t(numeric->resolutionScheme()), min, max, step);
        return true;
    }
    if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        const ds_time_stats_s stats = time->calculateStatsForMask(masks.zoom, int64_t(masks.zoom_length), 1);
        *min = stats.min_start;
        *max = stats.max_end;
        // The step is left as the caller had it. That does no harm to the drawing, because
        // draw_labelled_points uses the resolution for numeric columns only.
        return true;
    }
    return false;
}

bool DSStatSurvivalCurvePainter::willDrawColumn(DSColumn *column) const
{
    return column && column->treat_as_survival_times();
}

std::optional<std::string> DSStatSurvivalCurvePainter::distributionStringForColumn(DSColumn *column)
{
    return "Survival function for " + column->longName();
}

// The estimate reads the include mask while ds_survival_axis reads the zoom mask, so the steps and
// the axis may cover different rows.
DSSurvivalSteps DSStatSurvivalCurvePainter::survivalFunction(DSColumn *column, const DSPictureMasks &masks)
{
    DSSurvivalSteps s;
    DSColumnSurvival::getSurvivalFunction(column, s.steps, s.times, &s.uncensored, masks.include,
                                          int64_t(masks.include_length));
    // Gives each step a time, since the code below indexes both arrays with the same i. Missing
    // times would be filled with 0.
    s.times.resize(s.steps.size());
    return s;
}

// Each step adds two vertices at its time, first at the old level and then at the new one, which
// makes the drop vertical. With min 0, times 2 and 5 and levels 0.8 and 0.5 the result is (0, 1),
// (2, 1), (2, 0.8), (5, 0.8), (5, 0.5). Both arrays must hold at least n entries; n of 0 leaves
// just the starting point.
std::vector<QPointF> DSStatSurvivalCurvePainter::stepPoints(const std::vector<double> &levels, const double *times,
                                                            int64_t n, double min)
{
    std::vector<QPointF> points;
    points.reserve(size_t(2 * n + 1));
    points.emplace_back(min, 1);
    double previous = 1;
    for (int64_t i = 0; i < n; ++i) {
        points.emplace_back(times[i], previous);
        points.emplace_back(times[i], levels[size_t(i)]);
        previous = levels[size_t(i)];
    }
    return points;
}

void DSStatSurvivalCurvePainter::drawPoints(const std::vector<QPointF> &points, double min, double max,
                                            DSStyle *style, const QRectF &bounds, QPainter *context)
{
    const std::optional<QColor> fill = style->colorForKey("SurvivorshipFillColor");
    // A style without the fill colour passes a null pointer instead of a colour.
    ds_draw_cdf(points, min, max, fill ? &*fill : nullptr, style, bounds, context);
}

namespace {

// The curve's points filled, with value labels (numeric columns) or date
// labels (time columns) under the axis.
void draw_labelled_points(const std::vector<QPointF> &points, double min, double max, ds_exact_s resolution,
                          DSColumn *column, DSStyle *style, const QRectF &bounds, QPainter *context)
{
    DSStatSurvivalCurvePainter::drawPoints(points, min, max, style, bounds, context);
    // Built from the same min, max and bounds as the curve, so the labels line up with the times
    // drawn above them.
    const QTransform t = ds_cdf_transform(min, max, bounds);
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        // Labels depend on the text style being present. drawSurvivalBands uses this to silence
        // them for one of its two passes by removing the keys.
        if (style->textStyleForKey("HistogramValueTextStyle"))
            DSStatHistogramPainter::layoutAndDrawHistogramLabelsFromValue(
                min, max, t, style, resolution, int32_t(numeric->resolutionScheme()), context);
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        if (style->textStyleForKey("TimelineValueTextStyle"))
            DSStatTimelinePainter::layoutAndDrawTimelineLabelsWithLinesFromTime(min, max, t, 0,
                                                                                time->relativeTimeUnit(), style,
                                                                                context);
    }
}

// The style receives a raw pointer while the holder keeps ownership. Callers therefore declare the
// holder before pushing the layer and pop the layer before it goes out of scope. A time column
// changes nothing.
void push_value_formatter(DSColumn *column, DSStyle *style, std::unique_ptr<DSNumberFormatterICU> &holder)
{
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        holder = ds_column_number_formatter(numeric);
        style->setNumberFormatter(holder.get(), "HistogramValueFormatter");
        style->setBoolValue(true, "HistogramLeadFromTop");
    }
}

} // namespace

void DSStatSurvivalCurvePainter::drawSurvivalCurve(const ds_survival_s *steps, const double *times, int64_t n,
                                                   double min, double max, ds_exact_s resolution, DSColumn *column,
                                                   DSStyle *style, const QRectF &bounds, QPainter *context)
{
    std::vector<double> levels(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        levels[size_t(i)] = steps[i].survival;
    const std::vector<QPointF> points = stepPoints(levels, times, n, min);
    std::unique_ptr<DSNumberFormatterICU> formatter;
    style->pushLayer();
    push_value_formatter(column, style, formatter);
    draw_labelled_points(points, min, max, resolution, column, style, bounds, context);
    style->popLayer();
}

void DSStatSurvivalCurvePainter::bandLevels(const ds_survival_s *steps, int64_t n, int64_t N0, double alpha,
                                            std::vector<double> *lower, std::vector<double> *upper)
{
    const double D = ds_critical_value_kolmogorov_smirnov(N0, alpha);
    lower->resize(size_t(n));
    upper->resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        // The factor is 1 where the variance is 0 and grows with it. With N0 100, variance 0.01
        // and D 0.1, c is 2, so a survival of 0.6 gets the band 0.48 to 0.72. The levels are not
        // limited to 0 and 1 here: 0.95 would give an upper level of 1.14.
        const double c = 1 + double(N0) * steps[i].variance;
        (*upper)[size_t(i)] = steps[i].survival * (1 + D * c);
        (*lower)[size_t(i)] = steps[i].survival * (1 - D * c);
    }
}

void DSStatSurvivalCurvePainter::drawSurvivalBands(const ds_survival_s *steps, const double *times, int64_t n,
                                                   double min, double max, ds_exact_s resolution, double alpha,
                                                   DSColumn *column, DSStyle *style, const QRectF &bounds,
                                                   QPainter *context)
{
    // Must come before steps[0] is read for the number at risk.
    if (n <= 0)
        return;
    std::vector<double> lower, upper;
    bandLevels(steps, n, steps[0].at_risk, alpha, &lower, &upper);
    const double D = ds_critical_value_kolmogorov_smirnov(steps[0].at_risk, alpha);
    std::vector<QPointF> up = stepPoints(upper, times, n, min);
    std::vector<QPointF> low = stepPoints(lower, times, n, min);
    // The lower band starts from 1 - D.
    low.front().setY(1 - D);
    // Vertex 1 is the other end of the flat run before the first step. With D 0.1 both ends lie at
    // 0.9; moving only the first would make the run slope up to 1.
    if (low.size() > 1)
        low[1].setY(1 - D);
    std::unique_ptr<DSNumberFormatterICU> formatter;
    // This layer serves both passes and drops the stroke, so the band shows as fills without an
    // outline.
    style->pushLayer();
    style->removeValueForKey("SurvivorshipStrokeLine");
    push_value_formatter(column, style, formatter);
    // The inner layer is for the upper edge alone: lighter fill, no labels. Popping it brings back
    // the normal fill and the label styles for the lower edge, so the axis is labelled once.
    style->pushLayer();
    if (std::optional<QColor> light = style->colorForKey("SurvivorshipUncertainFillColor"))
        style->setColor(*light, "SurvivorshipFillColor");
    style->removeValueForKey("HistogramValueTextStyle");
    style->removeValueForKey("TimelineValueTextStyle");
    style->removeValueForKey("SurvivorshipLevelTextStyle");
    draw_labelled_points(up, min, max, resolution, column, style, bounds, context);
    style->popLayer();
    // Drawn second on purpose: the lower fill covers the lighter one up to the lower edge, and
    // what stays visible between the edges is the uncertain range. Swapping the passes would hide
    // it.
    draw_labelled_points(low, min, max, resolution, column, style, bounds, context);
    style->popLayer();
}

// Draws one straight line from the first step given to the last and ignores those between. The
// caller passes the last step with events as the first, so the line joins the end of the curve.
void DSStatSurvivalCurvePainter::drawSurvivalExtension(const ds_survival_s *steps, const double *times, int64_t n,
                                                       double min, double max, DSStyle *style, const QRectF &bounds,
                                                       QPainter *context)
{
    if (n < 2)
        return;
    const std::vector<QPointF> line = {QPointF(times[0], steps[0].survival),
                                       QPointF(times[n - 1], steps[n - 1].survival)};
    style->pushLayer();
    // Without an extension line style the ordinary stroke line stays in force.
    if (std::optional<DSLineStyle> extend = style->lineStyleForKey("SurvivorshipExtendLine"))
        style->setLineStyle(*extend, "SurvivorshipStrokeLine");
    ds_stroke_cdf_line(line, ds_cdf_transform(min, max, bounds), style, context);
    style->popLayer();
}

double DSStatSurvivalCurvePainter::medianForSurvivalFunction(const ds_survival_s *steps, const double *times,
                                                             int64_t n)
{
    // Answers NaN when the curve does not end below one half; the negated comparison also catches
    // a NaN level. For survivals 0.9, 0.6, 0.4 at times 3, 7, 12 the median is 12.
    if (n < 2 || !(steps[n - 1].survival < 0.5))
        return std::nan("");
    std::vector<double> levels(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        levels[size_t(i)] = steps[i].survival;
    return times[first_below_half(levels, n)];
}

namespace {

double band_median(const ds_survival_s *steps, const double *times, int64_t n, int64_t N0, double alpha, bool upper)
{
    if (n < 2)
        return std::nan("");
    std::vector<double> lower, upper_levels;
    // The band is built over the first n - 1 steps, so the last step takes no part, and the test
    // below looks at index n - 2.
    DSStatSurvivalCurvePainter::bandLevels(steps, n - 1, N0, alpha, &lower, &upper_levels);
    const std::vector<double> &levels = upper ? upper_levels : lower;
    if (!(levels[size_t(n - 2)] < 0.5))
        return std::nan("");
    return times[first_below_half(levels, n - 1)];
}

} // namespace

double DSStatSurvivalCurvePainter::lowerMedianForSurvivalFunction(const ds_survival_s *steps, const double *times,
                                                                  int64_t n, int64_t N0, double alpha)
{
    return band_median(steps, times, n, N0, alpha, false);
}

double DSStatSurvivalCurvePainter::upperMedianForSurvivalFunction(const ds_survival_s *steps, const double *times,
                                                                  int64_t n, int64_t N0, double alpha)
{
    return band_median(steps, times, n, N0, alpha, true);
}

std::optional<std::string> DSStatSurvivalCurvePainter::medianRangeStringForColumn(DSColumn *column,
                                                                                  const ds_survival_s *steps,
                                                                                  const double *times, int64_t n,
                                                                                  int64_t N0)
{
    // The point median, then the times at which the band's edges reach one
    // half: "310 (268 \u2013 387)".
    const std::optional<std::string> point = time_text(column, medianForSurvivalFunction(steps, times, n));
    const double alpha = ds_picture_significance(column);
    const double lo = lowerMedianForSurvivalFunction(steps, times, n, N0, alpha);
    const double hi = upperMedianForSurvivalFunction(steps, times, n, N0, alpha);
    // Both edges must reach one half for a range to be shown. The point may itself be empty, and
    // then the title falls back to its fixed text.
    if (std::isnan(lo) || std::isnan(hi))
        return point;
    // The upper band reaches one half at the earlier time.
    const double first = std::min(lo, hi), last = std::max(lo, hi);
    const std::optional<std::string> a = time_text(column, first), b = time_text(column, last);
    if (!a || !b)
        return point;
    // The times are compared, not their texts. Equal edges print one value, as in "310 (268)";
    // without a point median the band stands without brackets.
    const std::string band = first == last ? *a : *a + " \u2013 " + *b;
    return point ? *point + " (" + band + ")" : band;
}

std::string DSStatSurvivalCurvePainter::secondaryTitleForColumn(DSColumn *column, const ds_survival_s *steps,
                                                                const double *times, int64_t n, int64_t N0)
{
    const std::optional<std::string> range = medianRangeStringForColumn(column, steps, times, n, N0);
    return range ? "Estimated median = " + *range : std::string("Confidence bands");
}

void DSStatSurvivalCurvePainter::drawColumn(DSColumn *column, const DSColumnCategory *, const DSPictureMasks &masks,
                                            DSStyle *style, const QRectF &, const QRectF &bounds, bool,
                                            QPainter *context)
{
    // Cleared before any return, so a drawing that stops early leaves no vertices from the
    // previous one.
    temp_curve.clear();
    if (!style)
        return;
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
    // Each half loses 86 in width and 72 in height. Bounds of 400 by 400 give plots of 314 by 128,
    // just above kTallCurve; the four grid lines need bounds higher than 384.
    auto region = [&](double y0) {
        return QRectF(x, y0, w, h / 2).adjusted(50, 36, -50, -36).translated(0, -6).adjusted(0, 0, 14, 0);
    };
    const QRectF curve = region(y + h / 2), bands = region(y);
    if (!ds_survival_axis(column, masks, 5, &temp_min, &temp_max, &temp_resolution))
        return;
    const DSSurvivalSteps s = survivalFunction(column, masks);
    if (!s.drawable())
        return;
    const int64_t n = int64_t(s.steps.size()), U = s.uncensored;
    style->pushLayer();
    if (curve.height() > kTallCurve) {
        style->setIntegerValue(4, "SurvivorshipGridLineCount");
        style->setIntegerValue(4, "SurvivorshipGridLabelCount");
    }
    std::vector<double> levels(static_cast<size_t>(U));
    for (int64_t i = 0; i < U; ++i)
        levels[size_t(i)] = s.steps[size_t(i)].survival;
    // Uses the same levels, times and start as drawSurvivalCurve, so the stored vertices match the
    // drawn ones.
    temp_curve = stepPoints(levels, s.times.data(), U, temp_min);
    drawSurvivalCurve(s.steps.data(), s.times.data(), U, temp_min, temp_max, temp_resolution, column, style, curve,
                      context);
    // Starts at the last step with events, hence the extra one in the count. With n 10 and U 7 it
    // passes indexes 6 to 9, which is 4 steps. drawable() guarantees that U is at least 1, so U -
    // 1 is a valid index.
    if (U < n)
        drawSurvivalExtension(s.steps.data() + (U - 1), s.times.data() + (U - 1), n - U + 1, temp_min, temp_max,
                              style, curve, context);
    const std::string title =
        secondaryTitleForColumn(column, s.steps.data(), s.times.data(), n, s.steps.front().at_risk);
    ds_draw_styled_line(context, *style, "SummaryTitleTextStyle", QString::fromStdString(title), 0, 10, h / 2 - 16);
    // Shares the axis with the curve, so equal times sit at equal x in both plots.
    drawSurvivalBands(s.steps.data(), s.times.data(), U, temp_min, temp_max, temp_resolution,
                      ds_picture_significance(column), column, style, bands, context);
    style->popLayer();
}

std::optional<DSPictureTable> DSStatSurvivalCurvePainter::infoForColumn(DSColumn *column,
                                                                       const DSColumnCategory *,
                                                                       const DSPictureMasks &masks)
{
    return infoForColumn(column, masks);
}

// Lists the steps up to the last one with events; the censored tail gets no rows.
std::optional<DSPictureTable> DSStatSurvivalCurvePainter::infoForColumn(DSColumn *column, const DSPictureMasks &masks)
{
    const DSSurvivalSteps s = survivalFunction(column, masks);
    if (!s.drawable())
        return std::nullopt;
    const int64_t U = s.uncensored;
    std::vector<double> lower, upper;
    bandLevels(s.steps.data(), U, s.steps.front().at_risk, ds_picture_significance(column), &lower, &upper);
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    DSPictureTable table;
    table.push_back({column->name(), std::string("cumulative hazard"), std::string("survival"),
                     std::string("lower survival"), std::string("upper survival")});
    for (int64_t i = 0; i < U; ++i) {
        const ds_survival_s &step = s.steps[size_t(i)];
        DSPictureCell when = s.times[size_t(i)];
        // A time column shows a date in place of the raw number.
        if (time)
            when = time->dateForTimeValue(s.times[size_t(i)], 0);
        // bandLevels can leave the range of a probability, so the table limits it: 1.14 is shown
        // as 1 and -0.02 as 0.
        table.push_back({when, step.hazard, step.survival, std::max(lower[size_t(i)], 0.0),
                         std::min(upper[size_t(i)], 1.0)});
    }
    return table;
}
