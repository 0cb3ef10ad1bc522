/*
 * Draws a numeric column as three stacked parts: a histogram above, a strip of dots in the middle,
 * and the estimated mean with its t distribution and confidence interval below. drawColumn lays
 * out the parts and passes the outer edges of the histogram's bins on to the other two, so that a
 * value has the same x in each. The zoom mask sets the axis and the include mask picks the records
 * that are counted. Formatters reach the drawing methods through temporary style layers, which
 * must be popped while the formatters are alive. Coordinates have y growing upward, so a
 * rectangle's top() is its lower edge.
 */
#include "DSStatHistogramPainter.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStyle.h"
#include "DSByteCountFormatter.h"
#include "probdist.h"

namespace {

// Statistics options: extremes and counts, and the moments.
constexpr unsigned kStatsMinMax = 1;
constexpr unsigned kStatsMoments = 2;
// Samples up to this size get their axis widened to the interval below.
constexpr int64_t kSmallSample = 99;
constexpr double kSmallSampleConfidence = 0.995;
// The bin-step search asks for more than this many bins.
constexpr int64_t kMinimumBins = 7;
// Bins of the point strip, whatever the number of records.
constexpr int64_t kFineBins = 2000;

double step_width(ds_exact_s step)
{
    return ds_step_value(step);
}

// The fraction digits a formatter needs for a step: the decimal exponent of
// its width.
int64_t step_exponent(ds_exact_s step)
{
    // A plain decimal step carries its exponent already, which avoids rounding in log10. Other
    // steps go by their width: 0.25 gives -1 and 60 gives 1.
    if (step.base == 10 && step.unit == 1)
        return step.exponent;
    const double w = step_width(step);
    return w > 0 ? int64_t(std::floor(std::log10(w))) : 0;
}

} // namespace

// The cast comes first, so a null column fails there and is not dereferenced by the later tests.
bool DSStatHistogramPainter::willDrawColumn(DSColumn *column) const
{
    return dynamic_cast<DSNumericColumn *>(column) && !column->treat_as_categories() &&
           !column->treat_as_survival_times();
}

// Gives the extremes that the axis has to cover. Samples of up to 99 records also get room for a
// wide confidence interval of the mean, since that interval can reach past the data when there are
// few records. Only min and max are changed; the other fields stay as the first call returned
// them. A null column gives zeros.
ds_stats_s DSStatHistogramPainter::minMaxStatsForMask(const uint8_t *mask, int64_t length, DSNumericColumn *column)
{
    if (!column)
        return ds_stats_s{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ds_stats_s stats = DSNumericStatistics::calculateStatsWithMask(column, mask, length, kStatsMinMax);
    if (!(stats.min == stats.max) && stats.count <= kSmallSample) {
        const ds_stats_s full = DSNumericStatistics::calculateStatsWithMask(column, mask, length, kStatsMoments);
        const double se = ds_standard_deviation(full.count, full.var_unbiased);
        double interval[2];
        ds_confidence_interval_t(int32_t(full.count - 1), interval, full.avg, se, kSmallSampleConfidence);
        // The interval can widen the axis but not narrow it: data from 8 to 12 with an interval
        // from 2.5 to 17.5 gives 2.5 to 17.5, while an interval from 9 to 11 changes nothing. A
        // limit that is not a number fails both comparisons.
        if (interval[0] < stats.min)
            stats.min = interval[0];
        if (interval[1] > stats.max)
            stats.max = interval[1];
    }
    return stats;
}

// Chooses the bins from the zoomed records but counts the included ones, so a change of the
// include mask alone leaves the bin edges where they were. The column must not be null, although
// minMaxStatsForMask accepts that.
std::vector<DSBinInfo> DSStatHistogramPainter::histogramBins(DSNumericColumn *column, const DSPictureMasks &masks,
                                                             int64_t level, ds_exact_s *step)
{
    const ds_stats_s axis = minMaxStatsForMask(masks.zoom, int64_t(masks.zoom_length), column);
    double lo = axis.min, hi = axis.max;
    ds_exact_s chosen{1, 1, 10, 0};
    // lo and hi go in by address, and the bins are built from whatever values they hold after the
    // call, so they need not equal the data's extremes.
    const int64_t n = ds_choose_bin_step(level, kMinimumBins, int32_t(column->resolutionScheme()), &lo, &hi, &chosen);
    // Written before the test for no bins, so the caller has a step even when the result is empty.
    if (step)
        *step = chosen;
    if (n <= 0)
        return {};
    return column->binsForMask(masks.include, int64_t(masks.include_length), n, step_width(chosen), lo, hi, true);
}

void DSStatHistogramPainter::drawColumn(DSColumn *c, const DSColumnCategory *, const DSPictureMasks &masks,
                                        DSStyle *style, const QRectF &, const QRectF &bounds, bool,
                                        QPainter *context)
{
    // Reset first, so an early return leaves empty geometry and not that of the previous column.
    temp_geometry_ = DSHistogramGeometry();
    auto *column = dynamic_cast<DSNumericColumn *>(c);
    if (!column || !style)
        return;
    const ds_stats_s stats =
        DSNumericStatistics::calculateStatsWithMask(column, masks.include, int64_t(masks.include_length), kStatsMoments);
    if (stats.count <= 0)
        return;
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();
    // With a height of 400, measured from the bottom edge, the mean part spans 30 to 130, the
    // strip 160 to 200 and the bars' rectangle 220 to 384. max_height is then 134, so the tallest
    // bar ends at 354 and leaves 30 points for its count. In low pictures max_height or the mean
    // part's height falls to 0 or below, and the drawing methods then return at once.
    const QRectF bar_rect = QRectF(x, y + h / 2, w, h / 2 + 4).adjusted(30, 20, -30, -20);
    const double max_height = h / 2 + 4 - 70;
    const double F = std::trunc(0.4 * h);
    const QRectF points_rect = QRectF(x, y + F, w, h / 2 - F).adjusted(30, 0, -30, 0);
    const QRectF mean_rect = QRectF(x, y, w, F).adjusted(30, 30, -30, -30);

    const int64_t level = std::max<int64_t>(1, int64_t(column->histogram_resolution_level()));
    ds_exact_s step{1, 1, 10, 0};
    std::vector<DSBinInfo> bins = histogramBins(column, masks, level, &step);
    const ds_stats_s axis_stats = minMaxStatsForMask(masks.zoom, int64_t(masks.zoom_length), column);
    double axis_min = axis_stats.min, axis_max = axis_stats.max;
    // The outer bin edges replace the extremes, because the bars fill the whole width between
    // those edges. Keeping the extremes would shift the dots and the mean against the bars.
    if (!bins.empty()) {
        axis_min = bins.front().lower();
        axis_max = bins.back().upper();
    }
    temp_geometry_.bins = bins;
    temp_geometry_.step = step;
    temp_geometry_.axis_min = axis_min;
    temp_geometry_.axis_max = axis_max;

    std::unique_ptr<DSNumberFormatterICU> value_formatter = ds_column_number_formatter(column);
    style->pushLayer();
    style->setNumberFormatter(value_formatter.get(), "HistogramValueFormatter");
    // Makes the lead lines and value labels hang below the axis, away from the bars that rise from
    // it.
    style->setBoolValue(true, "HistogramLeadFromTop");
    drawHistogram(bins, step, int32_t(column->resolutionScheme()), max_height, style, bar_rect, context,
                  &temp_geometry_.bars);
    style->popLayer();

    // False only when an end is not a number or the ends are reversed. With equal ends no fine
    // bins are made, as their width would be 0, and drawPoints draws a single dot instead.
    if (axis_max > axis_min || axis_max == axis_min) {
        std::vector<DSBinInfo> fine;
        if (axis_max > axis_min)
            fine = column->binsForMask(masks.include, int64_t(masks.include_length), kFineBins,
                                       (axis_max - axis_min) / kFineBins, axis_min, axis_max, false);
        temp_geometry_.fine_bin_count = int64_t(fine.size());
        drawPoints(fine, axis_min, axis_max, style, points_rect, context);
    }

    // The estimated mean with its margin, in the column's format.
    const double se = ds_standard_deviation(stats.count, stats.var_unbiased);
    double interval[2];
    ds_confidence_interval_t(int32_t(stats.count - 1), interval, stats.avg, se, ds_picture_confidence_level(column));
    // Returns a new formatter on each call, so changing its digits affects neither the column nor
    // the style. The caller owns it and must keep it alive while a style layer points to it.
    auto with_digits_of = [&](const char *key) {
        std::unique_ptr<DSNumberFormatterICU> f = ds_column_number_formatter(column);
        // The result formatters give the digits; the column keeps its units.
        if (const DSNumberFormatterICU *model = style->numberFormatterForKey(key)) {
            f->setMinimumFractionDigits(model->minimumFractionDigits());
            f->setMaximumFractionDigits(model->maximumFractionDigits());
        }
        return f;
    };
    std::unique_ptr<DSNumberFormatterICU> mean_formatter = with_digits_of("TTestMeanFormatter");
    std::unique_ptr<DSNumberFormatterICU> margin_formatter = with_digits_of("TTestPlusMinusFormatter");
    // The margin is the distance from the mean down to the lower limit: a mean of 10 with a lower
    // limit of 8 is written as 10 ± 2. It is left out when that limit isn't finite.
    QString text = QStringLiteral("Estimated mean = ") + ds_picture_string_from_number(mean_formatter.get(), stats.avg);
    if (std::isfinite(interval[0]))
        text += QStringLiteral(" \u00B1 ") + ds_picture_string_from_number(margin_formatter.get(), stats.avg - interval[0]);
    ds_draw_styled_line(context, *style, "TTestMeanTextStyle", text, 0, 10, F - 18);

    std::unique_ptr<DSNumberFormatterICU> ci_formatter = with_digits_of("TTestCIFormatter");
    style->pushLayer();
    style->setNumberFormatter(ci_formatter.get(), "TTestCIFormatter");
    // Minimum and maximum here are the ends of the shared axis, not the extremes of the included
    // records; variance, mean and count do come from the included records.
    drawStats(DSMeanStats{axis_min, axis_max, stats.var_unbiased, stats.avg, stats.count},
              ds_picture_confidence_level(column), 1, mean_rect, style, context);
    style->popLayer();
}

// Uses the same level and masks as drawColumn, so the rows match the bars of the picture. Without
// bins the table holds just its heading row.
std::optional<DSPictureTable> DSStatHistogramPainter::infoForColumn(DSColumn *c, const DSColumnCategory *,
                                                                   const DSPictureMasks &masks)
{
    auto *column = dynamic_cast<DSNumericColumn *>(c);
    if (!column)
        return std::nullopt;
    const int64_t level = std::max<int64_t>(1, int64_t(column->histogram_resolution_level()));
    DSPictureTable table;
    table.push_back({column->name(), std::string("count")});
    for (const DSBinInfo &bin : histogramBins(column, masks, level, nullptr))
        table.push_back({bin.lower(), bin.count});
    return table;
}

// Draws the bars, then the counts, then the value labels. The bars stand on R.top(), and maxHeight
// is the height of the fullest bin. When bars is given it receives one rectangle per bin, or stays
// empty if there is nothing to draw.
void DSStatHistogramPainter::drawHistogram(const std::vector<DSBinInfo> &bins, ds_exact_s resolution,
                                           int32_t scheme, double maxHeight, DSStyle *style, const QRectF &R,
                                           QPainter *context, std::vector<QRectF> *bars)
{
    if (bars)
        bars->clear();
    if (!(maxHeight > 0) || bins.empty())
        return;
    const double lo = bins.front().lower(), hi = bins.back().upper();
    const double k = double(bins.size());
    int64_t M = 0;
    for (const DSBinInfo &bin : bins)
        M = std::max(M, bin.count);
    const double span = hi - lo;
    // Value to x, density (count per unit of value) to y: a bar of count M
    // stands maxHeight tall.
    QTransform transform;
    // For five bins over 0 to 50, a largest count of 20 and a maxHeight of 134, the density is 20
    // / 10 = 2 and the vertical scale 134 * 10 / 20 = 67, which gives 134 points.
    if (span > 0 && M > 0)
        transform = QTransform(R.width() / span, 0, 0, maxHeight * (span / k) / double(M), R.left() - lo * R.width() / span,
                               R.top());
    ds_stroke_line_for_key(context, *style, "HistogramAxisLine", R.bottomLeft() - QPointF(0, R.height()),
                           QPointF(R.right(), R.top()));
    const double pitch = R.width() / k;
    // Leaves a gap of 4 points between wide bars but takes no more than a quarter from narrow
    // ones: a pitch of 20 gives 16, a pitch of 10 gives 7.5.
    const double width = std::max(pitch - 4, 0.75 * pitch);
    const std::optional<QColor> fill = style->colorForKey("HistogramFillColor");
    context->save();
    context->setPen(Qt::NoPen);
    context->setBrush(fill.value_or(QColor(Qt::black)));
    for (size_t i = 0; i < bins.size(); ++i) {
        if (bins[i].count <= 0 || M <= 0) {
            // An empty rectangle keeps the indices of bars in step with those of bins.
            if (bars)
                bars->push_back(QRectF());
            continue;
        }
        const double centre = R.left() + (double(i) + 0.5) * pitch;
        const QRectF bar(centre - width / 2, R.top(), width, double(bins[i].count) * maxHeight / double(M));
        if (bars)
            bars->push_back(bar);
        // Without a fill colour no bar is painted, yet its rectangle has been recorded above.
        if (fill)
            context->drawRect(bar);
    }
    context->restore();
    if (style->textStyleForKey("HistogramCountTextStyle"))
        drawHistogramTopLabels(bins, transform, style, context);
    if (style->textStyleForKey("HistogramValueTextStyle"))
        layoutAndDrawHistogramLabelsFromValue(lo, hi, transform, style, resolution, scheme, context);
}

// Writes the counts above the bars where there is room. Higher bars are served first, so where two
// labels compete the larger count is kept. Bins without records get no label.
void DSStatHistogramPainter::drawHistogramTopLabels(const std::vector<DSBinInfo> &bins, const QTransform &transform,
                                                    DSStyle *style, QPainter *context)
{
    if (bins.empty())
        return;
    const DSNumberFormatterICU *formatter = style->numberFormatterForKey("HistogramCountFormatter");
    // Bar rectangles in view points, in bin order.
    std::vector<QRectF> bars(bins.size());
    for (size_t i = 0; i < bins.size(); ++i) {
        // These rectangles span the full bin, without the gap left between the painted bars, so
        // the collision tests are slightly stricter than the picture needs.
        const double width = bins[i].upper() - bins[i].lower();
        const double density = width > 0 ? double(bins[i].count) / width : 0;
        const QPointF a = transform.map(QPointF(bins[i].lower(), 0));
        const QPointF b = transform.map(QPointF(bins[i].upper(), density));
        bars[i] = QRectF(a, b).normalized();
    }
    std::vector<size_t> order(bins.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The stable sort keeps equal counts in bin order, so the leftmost of them is tried first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bins[a].count > bins[b].count; });
    std::vector<QRectF> placed;
    for (size_t i : order) {
        if (bins[i].count <= 0)
            continue;
        const QString label = ds_picture_string_from_number(formatter, double(bins[i].count));
        // bottom() is the upper edge of the bar here, so the baseline lies 4 points above it.
        const double cx = bars[i].center().x(), baseline = bars[i].bottom() + 4;
        const QRectF box = ds_styled_line_bounds(*style, "HistogramCountTextStyle", label, 2, cx, baseline)
                               .adjusted(-2, -2, 2, 2);
        bool skip = false;
        // Labels were placed from high to low, so walking backwards starts with the lowest. Once
        // one lies wholly above this box, the earlier ones lie at least as high and need no test.
        for (auto it = placed.rbegin(); it != placed.rend() && !skip; ++it) {
            if (it->top() > box.bottom())   // wholly above (y upward)
                break;
            skip = it->intersects(box);
        }
        // Bars run from left to right, so the search can stop at the first one beyond the box. A
        // bar under the box blocks the label if it rises above the box's lower edge.
        for (size_t j = i + 1; j < bars.size() && !skip; ++j) {
            if (bars[j].left() > box.right())
                break;
            skip = box.top() < bars[j].bottom();
        }
        // The same search to the left. The decrement inside the condition lets the unsigned index
        // reach 0 without wrapping, and the label's own bar is not tested.
        for (size_t j = i; j-- > 0 && !skip;) {
            if (bars[j].right() < box.left())
                break;
            skip = box.intersects(bars[j]);
        }
        if (skip)
            continue;
        ds_draw_styled_line(context, *style, "HistogramCountTextStyle", label, 2, cx, baseline);
        // Only labels that were drawn are remembered, so a skipped one doesn't block a lower
        // neighbour.
        placed.push_back(box);
    }
}

// Starts from the bin step and coarsens it until the labels fit, then draws them with the step it
// ended on. Returns false, with nothing drawn, when the scheme doesn't allow the starting step.
bool DSStatHistogramPainter::layoutAndDrawHistogramLabelsFromValue(double from, double to,
                                                                   const QTransform &transform, DSStyle *style,
                                                                   ds_exact_s resolution, int32_t scheme,
                                                                   QPainter *context)
{
    if (!ds_step_is_allowed(scheme, resolution))
        return false;
    const DSNumberFormatterICU *model = style->numberFormatterForKey("HistogramValueFormatter");
    // A fresh copy whose fraction digits follow the step.
    std::unique_ptr<DSNumberFormatterICU> formatter = ds_copy_number_formatter(model);
    style->pushLayer();
    style->setNumberFormatter(formatter.get(), "HistogramValueFormatter");
    const double scale = transform.m11();
    ds_exact_s step = resolution;
    bool took_four = false;
    for (int guard = 0; guard < 64; ++guard) {
        // The minimum goes back to the model's on each pass, so digits set for a finer step are
        // not carried over to a coarser one.
        formatter->setMinimumFractionDigits(model ? model->minimumFractionDigits() : 0);
        ds_accommodate_exponent(*formatter, step_exponent(step));
        if (layoutHistogramLabelsFromValue(from, to, step, scale, style))
            break;
        ds_exact_s coarser = ds_step_coarser(scheme, step);
        // Puts a multiplier of 4 between 2 and the next larger one, once per call. If the scheme
        // would go from 20 straight to 50, then 40 is tried first, which keeps more labels.
        if (step.multiplier == 2 && coarser.multiplier > 2 && !took_four) {
            coarser = step;
            coarser.multiplier = 4;
            took_four = true;
        }
        // Ends the search when the scheme offers nothing larger. The labels are then drawn with
        // the current step even though they failed the width test.
        if (ds_step_value(coarser) <= ds_step_value(step))
            break;
        step = coarser;
    }
    drawHistogramLabelsFromValue(from, to, step, transform, style, context);
    style->popLayer();
    return true;
}

// Tests whether the labels fit between neighbouring ticks, with 8 points to spare. At a step of 10
// and a scale of 3 there are 30 points per step, so a label of 22 points fits and one of 24
// doesn't. It reads the formatter from the style, so the caller's layer must be in place.
bool DSStatHistogramPainter::layoutHistogramLabelsFromValue(double from, double to, ds_exact_s resolution,
                                                            double scale, DSStyle *style)
{
    const double width = ds_step_value(resolution);
    if (!(width > 0))
        return false;
    const double points = width * std::fabs(scale);
    const DSNumberFormatterICU *formatter = style->numberFormatterForKey("HistogramValueFormatter");
    // The first multiple of the step at or above from: 3 with a step of 5 starts at 5.
    const double first = std::ceil(from / width) * width;
    for (double v = first; v < to; v += width) {
        // Repeated addition can miss zero by a tiny amount, which would be formatted as a long or
        // negative number.
        const double value = std::fabs(v / width) < 1e-14 ? 0 : v;
        const QString label = ds_picture_string_from_number(formatter, value);
        if (ds_styled_line_width(*style, "HistogramValueTextStyle", label) + 8 > points)
            return false;
    }
    return true;
}

// Draws a lead line and a label at the multiples of the step within the axis. It does not check
// for overlap between labels, which is the task of layoutHistogramLabelsFromValue.
void DSStatHistogramPainter::drawHistogramLabelsFromValue(double from, double to, ds_exact_s resolution,
                                                          const QTransform &transform, DSStyle *style,
                                                          QPainter *context)
{
    const double width = ds_step_value(resolution);
    if (!(width > 0))
        return;
    const DSNumberFormatterICU *formatter = style->numberFormatterForKey("HistogramValueFormatter");
    const bool downward = style->boolValueForKey("HistogramLeadFromTop");
    const double axis_y = transform.map(QPointF(0, 0)).y();
    const double axis_right = transform.map(QPointF(to, 0)).x();
    // Counting whole multiples avoids the drift of repeated addition. The tolerance keeps ticks
    // that fall on an end of the axis: 0.3 / 0.1 comes out just below 3, and a bare floor would
    // lose the tick at 0.3.
    const int64_t first = int64_t(std::ceil(from / width - 1e-9));
    const int64_t last = int64_t(std::floor(to / width + 1e-9));
    for (int64_t k = first; k <= last; ++k) {
        double value = double(k) * width;
        if (std::fabs(double(k)) < 1e-14)
            value = 0;
        const double x = transform.map(QPointF(value, 0)).x();
        const double end = downward ? axis_y - 12 : axis_y + 12;
        ds_stroke_line_for_key(context, *style, "HistogramLeadLine", QPointF(x, axis_y), QPointF(x, end));
        const QString label = ds_picture_string_from_number(formatter, value);
        // Labels start to the right of their lead, so one at the right end would stick out past
        // the axis. Its lead line has been drawn by then and stays without a label.
        if (x + 4 + ds_styled_line_width(*style, "HistogramValueTextStyle", label) > axis_right + 0.5)
            break;
        ds_draw_styled_line(context, *style, "HistogramValueTextStyle", label, 0, x + 4, downward ? end : axis_y + 4);
    }
}

// Draws one dot per bin along the middle of R, with an area proportional to the bin's count. min
// and max must be the ends of the axis used for the bars, or the dots won't line up with them.
void DSStatHistogramPainter::drawPoints(const std::vector<DSBinInfo> &bins, double min, double max, DSStyle *style,
                                        const QRectF &R, QPainter *context)
{
    const double r0 = style->doubleValueForKey("PointsDefaultRadius").value_or(4);
    const QColor color = style->colorForKey("PointsColor").value_or(QColor(102, 102, 102, 102));
    const double middle = R.center().y();
    context->save();
    context->setPen(Qt::NoPen);
    context->setBrush(color);
    // Handled apart because the mapping below divides by max - min.
    if (min == max) {
        context->drawEllipse(QPointF(R.right(), middle), 8, 8);
    } else if (!bins.empty()) {
        int64_t cmin = bins.front().count, cmax = bins.front().count;
        for (const DSBinInfo &bin : bins) {
            cmin = std::min(cmin, bin.count);
            cmax = std::max(cmax, bin.count);
        }
        // With no empty bins and counts less than 16 times apart, radii are set around r0 by the
        // geometric mean: counts of 4 and 36 have a mean of 12 and, with r0 = 4, radii of about
        // 2.3 and 6.9. Otherwise the fullest bin gets 2 * r0 and the rest follow from it. At a
        // ratio of exactly 16 both rules give r0 / 2 and 2 * r0, so sizes don't jump between them.
        const bool even = cmin > 0 && double(cmax) / double(cmin) < 16;
        const double geometric = std::sqrt(double(cmin) * double(cmax));
        for (const DSBinInfo &bin : bins) {
            const double c = double(bin.count);
            const double r = even ? r0 * std::sqrt(c / geometric) : r0 * 2 * std::sqrt(c / double(cmax));
            const double mid = (bin.lower() + bin.upper()) / 2;
            const double cx = R.left() + (mid - min) * R.width() / (max - min);
            if (r <= 0.5)
                context->drawRect(QRectF(cx - r, middle - r, 2 * r, 2 * r));
            else
                context->drawEllipse(QPointF(cx, middle), r, r);
        }
    }
    context->restore();
    ds_stroke_line_for_key(context, *style, "PointsAxisLine", QPointF(R.left(), middle), QPointF(R.right(), middle));
}

// Builds the closed outline of a t density over from to to, standing on y = 0. beta must be the
// beta function of 1/2 and df / 2. An empty range, or a standard error or df that isn't positive,
// gives an empty path; the negated tests also catch values that are not numbers.
QPainterPath ds_t_distribution_path(double mean, double standard_error, double df, double beta, double from,
                                    double to)
{
    QPainterPath path;
    if (!(to > from) || !(standard_error > 0) || !(df > 0))
        return path;
    // Enough vertices that the curve looks smooth at any picture width.
    constexpr int kVertices = 240;
    const double norm = 1 / (std::sqrt(df) * beta);
    path.moveTo(from, 0);
    for (int i = 0; i <= kVertices; ++i) {
        const double v = from + (to - from) * i / kVertices;
        const double t = (v - mean) / standard_error;
        // The density is per unit of t and not divided by the standard error, so its height at the
        // mean is norm whatever the spread. drawStats relies on this when it scales by the peak.
        path.lineTo(v, norm * std::pow(1 + t * t / df, -(df + 1) / 2));
    }
    path.lineTo(to, 0);
    path.closeSubpath();
    return path;
}

// Draws the t distribution of the mean, its confidence interval and the axis. height is the share
// of R that the peak fills, 1 for the whole. The axis line is drawn even when the curve or the
// interval can't be.
void DSStatHistogramPainter::drawStats(const DSMeanStats &stats, double confidence, double height, const QRectF &R,
                                       DSStyle *style, QPainter *context)
{
    if (!(R.height() > 0))
        return;
    const double nu = double(stats.count - 1);
    const double B = ds_beta(0.5, nu / 2);
    // The density at t = 0, the same value as norm in ds_t_distribution_path. For nu = 1 the beta
    // function is pi, so the peak is about 0.318.
    const double peak = 1 / (std::sqrt(nu) * B);
    const double span = stats.max - stats.min;
    const double se = ds_standard_deviation(stats.count, stats.var);
    double interval[2];
    ds_confidence_interval_t(int32_t(stats.count - 1), interval, stats.avg, se, confidence);
    // Divides by span, so it may be used only where span > 0 has been tested, as both blocks below
    // do.
    auto map_x = [&](double v) { return R.left() + (v - stats.min) * R.width() / span; };
    if (std::isfinite(peak) && std::isfinite(height) && span > 0 && std::isfinite(se) && se > 0) {
        const QTransform transform(R.width() / span, 0, 0, R.height() * height / peak, R.left() - stats.min * R.width() / span,
                                   R.top());
        const QPainterPath path =
            transform.map(ds_t_distribution_path(stats.avg, se, nu, B, stats.min, stats.max));
        context->save();
        context->setClipRect(R, Qt::IntersectClip);
        context->setPen(Qt::NoPen);
        context->fillPath(path, style->colorForKey("TTestCIOuterColor").value_or(QColor(Qt::lightGray)));
        if (std::isfinite(interval[0]) && std::isfinite(interval[1])) {
            const QRectF inside = QRectF(QPointF(map_x(interval[0]), R.top()), QPointF(map_x(interval[1]), R.bottom()))
                                      .normalized();
            // The clip is narrowed to the interval and the same path filled again, so the inner
            // colour follows the curve exactly. The restore below lifts both clips; otherwise the
            // interval lines, which can reach below R, would be cut off.
            context->setClipRect(inside, Qt::IntersectClip);
            context->fillPath(path, style->colorForKey("TTestCIColor").value_or(QColor(Qt::darkGray)));
        }
        context->restore();
    }
    // Does not ask for a positive standard error, so the interval's lines can appear where the
    // curve was left out.
    if (std::isfinite(interval[0]) && std::isfinite(interval[1]) && span > 0) {
        const bool labels = style->textStyleForKey("TTestCITextStyle").has_value();
        // With labels, the lines run 20 points below the axis to reach the row in which the limits
        // are written.
        const double bottom = labels ? R.top() - 20 : R.top();
        const double x0 = map_x(interval[0]), x1 = map_x(interval[1]);
        ds_stroke_line_for_key(context, *style, "TTestCILine", QPointF(x0, bottom), QPointF(x0, R.bottom()));
        ds_stroke_line_for_key(context, *style, "TTestCILine", QPointF(x1, bottom), QPointF(x1, R.bottom()));
        if (labels) {
            const DSNumberFormatterICU *formatter = style->numberFormatterForKey("TTestCIFormatter");
            // The two limits are written on the outer sides of their lines, so they stay apart
            // even when the interval is narrow.
            ds_draw_styled_line(context, *style, "TTestCITextStyle",
                                ds_picture_string_from_number(formatter, interval[0]), 1, x0 - 6, R.top() - 16);
            ds_draw_styled_line(context, *style, "TTestCITextStyle",
                                ds_picture_string_from_number(formatter, interval[1]), 0, x1 + 6, R.top() - 16);
        }
    }
    ds_stroke_line_for_key(context, *style, "TTestAxisLine", QPointF(R.left(), R.top()), QPointF(R.right(), R.top()));
}
