/*
 * Draws how the chances of the outcome's categories share the whole as a variable moves along its
 * axis, as stacked coloured bands. drawProportions runs the steps in a fixed order:
 * axisForVariable finds the range, valueBlobs or rangeBlobs samples the prediction across it,
 * normalizeBlobs turns each sample into running shares, and drawBlobs fills the bands between
 * them. drawBlobs relies on shares that are already cumulative. The axis, the shares and the
 * number of entries per sample stay in temp_axis_, temp_blobs_ and temp_entries_ after drawing.
 */
#include "DSResponseProportionsPainter.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "DSCoefficientPicturePainter.h"
#include "DSCovariatePicturePainter.h"
#include "DSDateFormatterICU.h"
#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSPrediction.h"
#include "DSStyle.h"
#include "DSTimeColumn.h"
#include "ds_step.h"
#include "ds_text_drawing.h"

namespace {

// The axis of a numeric variable is widened to whole steps of the first
// step giving more than this many bins.
constexpr int64_t kAxisBins = 7;

DSColumn *column_of(DSExplanatoryVariable *variable)
{
    auto *column_variable = dynamic_cast<DSExplanatoryColumnVariable *>(variable);
    return column_variable ? column_variable->column() : nullptr;
}

DSPredictionOverride at_value(double x, const DSExplanatoryVariable *variable)
{
    DSPredictionOverride o;
    o.value = x;
    o.variable = variable;
    return o;
}

// With a single coefficient set, each category gets the same set and therefore the same fitted
// value; the callers then tell the categories apart.
int64_t set_of(const DSOutcomeVariable *outcome, int64_t category)
{
    return outcome->hasMultipleCoefficientSets() ? outcome->coefficientSetForCategoryIndex(category)
                                                 : outcome->coefficient_offset;
}

double grid_x(double from, double to, int64_t j, int64_t grid)
{
    // Both ends are sampled: from 0 to 10 with a grid of 5 gives 0, 2.5, 5, 7.5 and 10. A grid of
    // 1 would divide by zero and stays at the start.
    return grid > 1 ? from + double(j) * (to - from) / double(grid - 1) : from;
}

} // namespace

bool DSResponseProportionsPainter::willDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *)
{
    return outcome && outcome->treat_as_categories();
}

QRectF DSResponseProportionsPainter::innerBoundsForBounds(const QRectF &b) const
{
    // Leaves 22 points on the left and 40 on the right, where the percentages go, and 24 and 30 at
    // the two horizontal edges; the date or tick labels lie outside R.top().
    return QRectF(b.x() + 22, b.y() + 24, b.width() - 62, b.height() - 54);
}

std::optional<QString> DSResponseProportionsPainter::titleForOutcome(DSOutcomeVariable *outcome,
                                                                     const DSColumnCategory *,
                                                                     DSExplanatoryVariable *variable)
{
    DSColumn *column = outcome ? outcome->column() : nullptr;
    if (!column || !variable)
        return std::nullopt;
    return QStringLiteral("predicted %1 by %2")
        .arg(QString::fromStdString(column->name()), QString::fromStdString(variable->name()));
}

void DSResponseProportionsPainter::mouseDownAtValue(QPointF value, DSPredictionAssumption *assumption,
                                                    DSResponsePictureDelegate *delegate)
{
    if (!assumption)
        return;
    // Only x counts, in the units of the axis, and it is not limited to the axis range. For a time
    // variable that means divided by the divisor and counted from the reference date.
    assumption->setNumeric_value(value.x());
    ds_response_assumption_changed(assumption, delegate, this);
}

DSResponseAxis DSResponseProportionsPainter::axisForVariable(DSExplanatoryVariable *variable, const uint8_t *mask,
                                                             int64_t length)
{
    DSResponseAxis axis;
    // A variable without a numeric or time column takes neither branch below and keeps the axis as
    // constructed, apart from the final widening.
    DSColumn *column = column_of(variable);
    // No mask keeps each record; a record whose byte lies past the mask's length is left out.
    // Record 10 is bit 2 of byte 1.
    auto keeps = [&](int64_t r) { return !mask || ((r >> 3) < length && ((mask[r >> 3] >> (r & 7)) & 1)); };
    double lo = std::nan(""), hi = std::nan("");
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        const double *values = nullptr;
        const int64_t n = numeric->getValues(&values);
        for (int64_t r = 0; values && r < n; r++)
            if (keeps(r) && !std::isnan(values[r])) {
                // NaN stands for "nothing seen yet". The first kept value has to replace it
                // outright, because std::min with NaN as its first argument returns NaN.
                lo = std::isnan(lo) ? values[r] : std::min(lo, values[r]);
                hi = std::isnan(hi) ? values[r] : std::max(hi, values[r]);
            }
        if (std::isnan(lo))
            return axis;
        axis.scheme = int32_t(numeric->resolutionScheme());
        ds_exact_s step{};
        // lo and hi are passed by address and may be moved outward to whole steps, so the axis
        // takes them only afterwards. A single value skips this and leaves the step unset.
        if (hi > lo && ds_choose_bin_step(1, kAxisBins, axis.scheme, &lo, &hi, &step) > 0) {
            axis.step = ds_step_value(step);
            axis.resolution = step;
        }
        axis.minimum = lo;
        axis.maximum = hi;
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        const double *values = nullptr, *intervals = nullptr;
        const int64_t n = time->getTimeValues(&values, &intervals);
        // A divisor that is zero or negative counts as 1; drawXLabels must apply the same rule to
        // get the original dates back.
        const double divisor = variable->temp_time_divisor > 0 ? variable->temp_time_divisor : 1;
        for (int64_t r = 0; values && r < n; r++)
            if (keeps(r) && !std::isnan(values[r])) {
                // From the column's time to the units of the model: with a divisor of 86400 and a
                // reference date of 4, the time 864000 becomes 10 - 4 = 6.
                const double start = values[r] / divisor - variable->temp_reference_date;
                // A record's interval is added to its end, so the axis reaches to the end of the
                // last period and not just to its start.
                const double end = (values[r] + (intervals ? intervals[r] : 0)) / divisor - variable->temp_reference_date;
                lo = std::isnan(lo) ? start : std::min(lo, start);
                hi = std::isnan(hi) ? end : std::max(hi, end);
            }
        if (std::isnan(lo))
            return axis;
        axis.minimum = lo;
        axis.maximum = hi;
        axis.scheme = ds_step_scheme_durations;
        axis.is_time = true;
    }
    // One value: an axis around it, so that nothing is divided by 0.
    if (!(axis.maximum > axis.minimum)) {
        // A column holding only the value 5 gets an axis from 4 to 6.
        axis.minimum -= 1;
        axis.maximum += 1;
    }
    return axis;
}

std::vector<double> DSResponseProportionsPainter::valueBlobs(DSPredictionAssumption *assumption, double from,
                                                             double to, int64_t grid)
{
    DSPrediction *prediction = ds_prediction_of(assumption);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!outcome || grid <= 0)
        return {};
    const int64_t K = outcome->category_count;
    DSExplanatoryVariable *variable = assumption->explanatory_variable();
    // Samples lie one after another, each with its K categories: with K = 3, category 1 of sample
    // 2 is entry 7. normalizeBlobs and drawBlobs depend on this layout.
    std::vector<double> blobs(size_t(grid * K), 0.0);
    for (int64_t j = 0; j < grid; j++) {
        const DSPredictionOverride o = at_value(grid_x(from, to, j, grid), variable);
        for (int64_t i = 0; i < K; i++) {
            const double fitted = prediction->fittedValueForCoefficientSet(set_of(outcome, i), o);
            double p;
            if (outcome->is_binary_response()) {
                // A binary response predicts only the chosen category, and the other gets the
                // remainder: a prediction of 0.3 leaves 0.7.
                p = prediction->predictedValueForFittedValue(fitted, prediction->outcome_category(), o);
                if (i != prediction->outcome_category())
                    p = 1 - p;
            } else if (outcome->category_model() == DSCategoryMultinomialLogit) {
                // Not yet a chance but a weight; normalizeBlobs divides by the sum over the
                // categories. Fitted values 0 and 0.693 give weights 1 and about 2, hence shares
                // of 1/3 and 2/3.
                p = std::exp(fitted);
            } else {
                p = prediction->predictedValueForFittedValue(fitted, i, o);
            }
            blobs[size_t(j * K + i)] = p;
        }
    }
    return blobs;
}

std::vector<double> DSResponseProportionsPainter::rangeBlobs(DSPredictionAssumption *assumption, double from,
                                                             double to, int64_t grid)
{
    DSPrediction *prediction = ds_prediction_of(assumption);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!outcome || grid <= 0)
        return {};
    const int64_t K = outcome->category_count;
    const double confidence = prediction->confidence_level();
    DSExplanatoryVariable *variable = assumption->explanatory_variable();
    // Three entries per category where valueBlobs has one: a margin, the certain part and another
    // margin, which together make up the chance.
    std::vector<double> blobs(size_t(grid * K * 3), 0.0);
    for (int64_t j = 0; j < grid; j++) {
        const DSPredictionOverride o = at_value(grid_x(from, to, j, grid), variable);
        for (int64_t i = 0; i < K; i++) {
            const double fitted = prediction->fittedValueForCoefficientSet(set_of(outcome, i), o);
            double p, lower;
            if (outcome->is_binary_response()) {
                const int64_t shown = prediction->outcome_category();
                const double predicted = prediction->predictedValueForFittedValue(fitted, shown, o);
                const auto range = prediction->predictedRangeForFittedValue(fitted, shown, confidence, o);
                p = i == shown ? predicted : 1 - predicted;
                // Taking the complement swaps the ends of a range: if the chosen category runs
                // from 0.2 to 0.5, the other runs from 0.5 to 0.8, so its lower end is 1 - 0.5.
                // Without a range the lower end is the chance itself and the margins vanish.
                lower = range ? (i == shown ? range->first : 1 - range->second) : p;
            } else {
                // A multinomial logit's chance and its delta-method range
                // come from every category's fitted value at once.
                p = prediction->predictedValueForFittedValue(fitted, i, o);
                const auto range = prediction->predictedRangeForFittedValue(fitted, i, confidence, o);
                lower = range ? range->first : p;
            }
            double *triple = blobs.data() + (j * K + i) * 3;
            // A chance of 0.5 with a lower end of 0.3 becomes 0.1, 0.3, 0.1. The band keeps its
            // full height of 0.5, and the coloured core shows the lower end; the upper end is not
            // drawn.
            triple[0] = triple[2] = (p - lower) / 2;
            triple[1] = lower;
        }
    }
    return blobs;
}

void DSResponseProportionsPainter::normalizeBlobs(std::vector<double> &blobs, int64_t entries)
{
    if (entries <= 0)
        return;
    // Works in place, one sample at a time; a last group shorter than the entries is left alone.
    for (size_t start = 0; start + size_t(entries) <= blobs.size(); start += size_t(entries)) {
        double sum = 0;
        // Running totals first, then division by the last of them: 1, 2, 1 becomes 1, 3, 4 and
        // then 0.25, 0.75, 1. The whole sum must be known before the first division, hence two
        // loops.
        for (int64_t e = 0; e < entries; e++)
            blobs[start + size_t(e)] = sum += blobs[start + size_t(e)];
        // A sum that is zero, negative or NaN sets the sample to 0, so its bands have no height
        // there.
        for (int64_t e = 0; e < entries; e++)
            blobs[start + size_t(e)] = sum > 0 ? blobs[start + size_t(e)] / sum : 0;
    }
}

void DSResponseProportionsPainter::drawBlobs(const std::vector<double> &cumulative, int64_t n,
                                             const std::vector<QColor> &colors, const QRectF &R, QPainter *context)
{
    if (n <= 0)
        return;
    // The number of samples is not passed but follows from the size, so n must be the entry count
    // the shares were made with.
    const int64_t G = int64_t(cumulative.size()) / n;
    if (G <= 0)
        return;
    auto at = [&](int64_t j, double c) {
        // Share 0 lies on R.bottom() and share 1 on R.top(), the samples evenly from left to
        // right. A lone sample would divide by zero and is put at the left.
        const double t = G > 1 ? double(j) / double(G - 1) : 0;
        return QPointF(R.left() + t * R.width(), R.bottom() - c * R.height());
    };
    context->save();
    context->setClipRect(R, Qt::IntersectClip);
    context->setPen(Qt::NoPen);
    for (int64_t e = n - 1; e >= 0; e--) {
        QPainterPath path;
        // Each band runs forward along its own running share and back along that of the entry
        // before it, so neighbours meet in the same points. Entry 0 goes back along share 0.
        path.moveTo(at(0, cumulative[size_t(e)]));
        for (int64_t j = 1; j < G; j++)
            path.lineTo(at(j, cumulative[size_t(j * n + e)]));
        for (int64_t j = G - 1; j >= 0; j--)
            path.lineTo(at(j, e > 0 ? cumulative[size_t(j * n + e - 1)] : 0));
        path.closeSubpath();
        // An entry without a colour is filled with gray instead of reading past the list.
        context->setBrush(size_t(e) < colors.size() ? colors[size_t(e)] : QColor(Qt::gray));
        context->drawPath(path);
    }
    context->restore();
}

void DSResponseProportionsPainter::drawXLabels(DSExplanatoryVariable *variable, const DSResponseAxis &axis,
                                               DSStyle *style, const QRectF &R, QPainter *context)
{
    // An axis marked as time whose column cannot be found as a time column falls through to the
    // numeric ticks.
    if (auto *time = axis.is_time ? dynamic_cast<DSTimeColumn *>(column_of(variable)) : nullptr) {
        // Two dates, at the ends of the axis; a wide one reaches out 20
        // points beyond its end instead of being centred on it.
        const DSDateFormatterICU *formatter = time->dateFormatter();
        if (!formatter)
            return;
        const double divisor = variable->temp_time_divisor > 0 ? variable->temp_time_divisor : 1;
        const char *key = "PredictionInputValueTextStyle";
        // Undoes the conversion in axisForVariable: 86400 * (4 + 6) gives the time 864000 again.
        const QString first = QString::fromStdString(
            formatter->stringFromDate(divisor * (variable->temp_reference_date + axis.minimum)));
        const QString last = QString::fromStdString(
            formatter->stringFromDate(divisor * (variable->temp_reference_date + axis.maximum)));
        const double y = R.top() - 14;
        // Centred, a label 60 wide would reach 30 points past the end; this way it reaches 20,
        // within the 22 points innerBoundsForBounds leaves on the left.
        if (ds_styled_line_width(*style, key, first) > 40)
            ds_draw_styled_line(context, *style, key, first, ds_align_left, R.left() - 20, y);
        else
            ds_draw_styled_line(context, *style, key, first, ds_align_center, R.left(), y);
        if (ds_styled_line_width(*style, key, last) > 40)
            ds_draw_styled_line(context, *style, key, last, ds_align_right, R.right() + 20, y);
        else
            ds_draw_styled_line(context, *style, key, last, ds_align_center, R.right(), y);
        return;
    }
    // The histogram's tick labels along the bottom edge, written as the
    // Predict module writes the variable's values.
    style->pushLayer();
    // The formatter and the lead apply to these ticks only; popLayer below takes them off the
    // caller's style again.
    style->setNumberFormatter(style->numberFormatterForKey("PredictionInputValueFormatter"), "HistogramValueFormatter");
    style->setIntegerValue(1, "HistogramLeadFromTop");
    // The rectangle has no height, so the ticks are placed by the edge at R.top() alone.
    DSCovariatePicturePainter::drawNumericTicks(axis.minimum, axis.maximum, axis.resolution, axis.scheme, style,
                                                QRectF(R.left(), R.top(), R.width(), 0), context);
    style->popLayer();
}

QTransform DSResponseProportionsPainter::drawProportions(DSPredictionAssumption *assumption, const uint8_t *mask,
                                                         int64_t length, const QRectF &R, DSStyle *style,
                                                         QPainter *context)
{
    DSPrediction *prediction = ds_prediction_of(assumption);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!outcome || !style)
        return QTransform(0, 0, 0, 0, 0, 0);
    context->save();
    // The assumption cannot be null here, since a null one has no prediction and has already
    // returned.
    DSExplanatoryVariable *variable = assumption->explanatory_variable();
    temp_axis_ = axisForVariable(variable, mask, length);
    const double span = temp_axis_.maximum - temp_axis_.minimum;
    // Maps (value, share) to the view. With an axis from 10 to 30 and R 200 wide starting at 22,
    // the value 20 lands on 122; share 1 lands on R.top().
    const QTransform T(R.width() / span, 0, 0, -R.height(), R.left() - temp_axis_.minimum * R.width() / span,
                       R.bottom());
    const int64_t K = outcome->category_count;
    // About one sample per point of width. A width below 1 gives no samples, and drawBlobs then
    // returns without drawing.
    const int64_t G = int64_t(R.width());
    const bool intervals = prediction->prediction_type() == 2;
    temp_blobs_ = intervals ? rangeBlobs(assumption, temp_axis_.minimum, temp_axis_.maximum, G)
                            : valueBlobs(assumption, temp_axis_.minimum, temp_axis_.maximum, G);
    // Normalizing, drawing and the colour list all go by this count, so it has to match the
    // function that made the blobs.
    temp_entries_ = intervals ? 3 * K : K;
    std::vector<QColor> colors;
    for (int64_t i = 0; i < K; i++) {
        const DSColumnCategory *category = outcome->categoryAtIndex(i);
        const double hue = category ? category->hue() : 0;
        // The predicted category gets the same tint as the bars of a categorical variable; the
        // others get another one, so that it stands out.
        const QColor color = i == prediction->outcome_category() ? ds_hue_color(hue, 0.6, 0.6)
                                                                 : ds_hue_color(hue, 0.8, 0.92);
        // In the order of the triples from rangeBlobs: white margin, coloured core, white margin.
        if (intervals)
            colors.insert(colors.end(), {Qt::white, color, Qt::white});
        else
            colors.push_back(color);
    }
    // Must come before drawing; from here on temp_blobs_ holds cumulative shares and no longer the
    // predicted ones.
    normalizeBlobs(temp_blobs_, temp_entries_);
    drawBlobs(temp_blobs_, temp_entries_, colors, R, context);

    const std::optional<DSLineStyle> slice = style->lineStyleForKey("ResponseProportionsSliceLine");
    // The same horizontal mapping as T. A missing assumed value makes x NaN, and then the line and
    // its knob are left out.
    const double x = R.left() + (assumption->numeric_value() - temp_axis_.minimum) * R.width() / span;
    if (slice && std::isfinite(x)) {
        ds_configure_line(context, *slice);
        context->drawLine(QPointF(x, R.top()), QPointF(x, R.bottom()));
        const double radius = style->doubleValueForKey("ResponseProportionsKnobRadius").value_or(3);
        context->setPen(Qt::NoPen);
        context->setBrush(style->colorForKey("ResponseProportionsKnobColor").value_or(Qt::black));
        // The knob is centred on the edge of R and is drawn whole, because drawBlobs has already
        // given up its clip.
        context->drawEllipse(QPointF(x, R.bottom()), radius, radius);
    }
    drawXLabels(variable, temp_axis_, style, R, context);
    // Marks beside R.right(), with 0% at R.top(), 50% halfway and 100% at R.bottom(). The texts
    // appear even if the style has no slice line for the ticks.
    for (const double level : {0.0, 0.5, 1.0}) {
        const double y = R.top() + level * R.height();
        if (slice) {
            ds_configure_line(context, *slice);
            context->drawLine(QPointF(R.right(), y), QPointF(R.right() + 4, y));
        }
        ds_draw_styled_line(context, *style, "SurvivorshipLevelTextStyle",
                            QStringLiteral("%1%").arg(std::lround(100 * level)), ds_align_left, R.right() + 8, y - 4);
    }
    context->restore();
    return T;
}

QTransform DSResponseProportionsPainter::drawAssumption(DSPredictionAssumption *assumption, int64_t, double,
                                                        const uint8_t *mask, int64_t length, DSStyle *style,
                                                        const QRectF &R, QPainter *context)
{
    // The coefficient set and the reference value go unused: set_of picks the set for each
    // category, and shares are not measured from a reference. The axis lines follow the bands so
    // that these do not cover them.
    const QTransform T = drawProportions(assumption, mask, length, R, style, context);
    if (const auto line = style ? style->lineStyleForKey("PredictionValueCurveAxisLine") : std::nullopt) {
        ds_configure_line(context, *line);
        context->drawLine(QPointF(R.right(), R.bottom()), QPointF(R.right(), R.top()));
        context->drawLine(QPointF(R.right(), R.top()), QPointF(R.left(), R.top()));
    }
    return T;
}
