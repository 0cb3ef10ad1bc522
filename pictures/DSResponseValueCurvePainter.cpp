/*
 * Draws the predicted value of a numeric or time outcome as a curve along one explanatory
 * variable. willDrawOutcome decides whether the pair suits this picture, and drawAssumption hands
 * the work to drawValueCurve. That method samples the model along the inherited axis, derives the
 * vertical range from the samples, and builds one transform that places labels, band, curve and
 * marker alike. The axis, the range and the curve points stay in the temp_ members until the next
 * drawing, so they describe the last picture and not a particular assumption.
 */
#include "DSResponseValueCurvePainter.h"

#include <QPainterPath>

#include <cmath>

#include "DSColumn.h"
#include "DSCovariateScatterplotPainter.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSNumericColumn.h"
#include "DSNumberFormatterICU.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSPrediction.h"
#include "DSStyle.h"
#include "DSTimeColumn.h"
#include "ds_step.h"
#include "ds_text_drawing.h"

namespace {

// The vertical range is widened to the ranges at this confidence.
constexpr double kRangeConfidence = 0.95;
// Without ranges, the predictions get this much room above (or below).
constexpr double kHeadroom = 1.2;
// The least room between two vertical labels, in points.
constexpr double kVerticalLabelGap = 20;

} // namespace

// A variable that isn't backed by a column leaves column null, and both casts then give null, so
// the answer is false without a separate test.
bool DSResponseValueCurvePainter::willDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable)
{
    if (!outcome || outcome->treat_as_categories() || !variable || variable->hasCategories())
        return false;
    auto *column_variable = dynamic_cast<DSExplanatoryColumnVariable *>(variable);
    DSColumn *column = column_variable ? column_variable->column() : nullptr;
    return dynamic_cast<DSNumericColumn *>(column) || dynamic_cast<DSTimeColumn *>(column);
}

std::optional<QString> DSResponseValueCurvePainter::titleForOutcome(DSOutcomeVariable *outcome,
                                                                    const DSColumnCategory *category,
                                                                    DSExplanatoryVariable *variable)
{
    if (!variable)
        return std::nullopt;
    return QStringLiteral("predicted %1 vs. %2")
        .arg(stringForOutcome(outcome, category), QString::fromStdString(variable->name()));
}

// The reference value is left unnamed because this picture doesn't use it; the vertical baseline
// comes from the outcome in drawValueCurve.
QTransform DSResponseValueCurvePainter::drawAssumption(DSPredictionAssumption *assumption, int64_t coefficientSet,
                                                       double, const uint8_t *mask, int64_t length, DSStyle *style,
                                                       const QRectF &R, QPainter *context)
{
    return drawValueCurve(assumption, mask, length, coefficientSet, R, style, context);
}

QTransform DSResponseValueCurvePainter::drawValueCurve(DSPredictionAssumption *assumption, const uint8_t *mask,
                                                       int64_t length, int64_t s, const QRectF &R, DSStyle *style,
                                                       QPainter *context)
{
    // Cleared before the early return, so a failed drawing leaves an empty curve. temp_axis_,
    // temp_low and temp_high keep their former values in that case.
    temp_curve_.clear();
    DSPrediction *prediction = ds_prediction_of(assumption);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    if (!outcome || !style)
        return QTransform(0, 0, 0, 0, 0, 0);
    DSExplanatoryVariable *variable = assumption->explanatory_variable();
    temp_axis_ = axisForVariable(variable, mask, length);
    const double minimum = temp_axis_.minimum, maximum = temp_axis_.maximum;
    const bool time_outcome = dynamic_cast<DSTimeColumn *>(outcome->column()) != nullptr;
    const double r = time_outcome ? outcome->temp_reference_date : 0;
    const int64_t category = prediction->outcome_category();

    // The override is kept with its fitted value because the range pass and the drawing pass both
    // need the pair again, and must ask for the same point.
    struct Sample {
        double x, fitted;
        DSPredictionOverride o;
    };
    std::vector<Sample> samples;
    for (int k = 0; k < kSamples; k++) {
        DSPredictionOverride o;
        // Dividing by kSamples - 1 puts the first sample on the minimum and the last on the
        // maximum: an axis from 0 to 50 is sampled at 0, 0.5, 1 and so on up to 50.
        o.value = minimum + (maximum - minimum) * k / (kSamples - 1);
        o.variable = variable;
        const double fitted = prediction->fittedValueForCoefficientSet(s, o);
        // Points without a prediction are left out, so the curve later bridges such a gap with a
        // straight line.
        if (!std::isnan(fitted))
            samples.push_back({o.value, fitted, o});
    }
    // Starting both ends at r keeps the baseline inside the vertical range: 0 for numbers, the
    // reference date for times.
    double low = r, high = r;
    for (const Sample &sample : samples) {
        if (const auto range = prediction->predictedRangeForFittedValue(sample.fitted, category, kRangeConfidence, sample.o)) {
            low = std::min({low, range->first, range->second});
            high = std::max({high, range->first, range->second});
        } else {
            // Without a range the prediction itself sets the limit, with a fifth added away from
            // zero: 50 raises high to 60, and -10 lowers low to -12.
            const double p = prediction->predictedValueForFittedValue(sample.fitted, category, sample.o);
            if (p > 0)
                high = std::max(high, kHeadroom * p);
            else
                low = std::min(low, kHeadroom * p);
        }
    }
    // Reached when there are no samples or they add nothing to the baseline, for example when the
    // predictions are 0. The division by high - low below needs a range that isn't empty.
    if (low == high) {
        low = -1;
        high = 1;
    }
    temp_low = low;
    temp_high = high;
    const double sx = R.width() / (maximum - minimum), sy = R.height() / (high - low);
    // Sends minimum to R.left() and low to R.top(). The vertical scale is positive and y grows
    // upward here, so R.top() is the lower edge of the picture.
    const QTransform T(sx, 0, 0, sy, R.left() - minimum * sx, R.top() - low * sy);

    // Vertical labels by the scatterplot's layout, written in the outcome
    // column's own format.
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(outcome->column())) {
        std::unique_ptr<DSNumberFormatterICU> formatter = ds_column_number_formatter(numeric);
        style->pushLayer();
        style->setNumberFormatter(formatter.get(), "ScatterplotYLabelFormatter");
        style->setDoubleValue(kVerticalLabelGap, "ScatterplotYLabelMinimumGap");
        DSCovariateScatterplotPainter::layoutAndDrawVerticalLabels(
            low, high, R.right() + 6, T, style, ds_step_for_width(temp_axis_.scheme, std::nan(""), low, high),
            int32_t(numeric->resolutionScheme()), context);
        // The layer was given a raw pointer to formatter, so it is popped before the end of this
        // block destroys the formatter.
        style->popLayer();
    }

    QPainterPath curve, band;
    std::vector<QPointF> uppers;
    for (const Sample &sample : samples) {
        const double p = prediction->predictedValueForFittedValue(sample.fitted, category, sample.o);
        temp_curve_.push_back({sample.x, p});
        const QPointF point = T.map(QPointF(sample.x, p));
        if (curve.elementCount() == 0)
            curve.moveTo(point);
        else
            curve.lineTo(point);
        // The band uses the prediction's own confidence level, while the vertical range was fitted
        // to 95 %. A higher level can therefore reach beyond low or high.
        if (const auto range = prediction->predictedRangeForFittedValue(sample.fitted, category,
                                                                        prediction->confidence_level(), sample.o)) {
            const QPointF lower = T.map(QPointF(sample.x, range->first));
            if (band.elementCount() == 0)
                band.moveTo(lower);
            else
                band.lineTo(lower);
            uppers.push_back(T.map(QPointF(sample.x, range->second)));
        }
    }
    // The path holds the lower limits from left to right. Adding the upper limits in reverse order
    // takes it back to the start without crossing itself, and filling it before the curve keeps
    // the line visible on top.
    if (prediction->prediction_type() == 2 && !uppers.empty()) {
        for (auto it = uppers.rbegin(); it != uppers.rend(); ++it)
            band.lineTo(*it);
        band.closeSubpath();
        context->setPen(Qt::NoPen);
        context->setBrush(style->colorForKey("PredictionValueCurveIntervalColor").value_or(QColor(153, 153, 153, 51)));
        context->drawPath(band);
    }
    if (const auto axis = style->lineStyleForKey("PredictionValueCurveAxisLine")) {
        ds_configure_line(context, *axis);
        context->drawLine(QPointF(R.left(), R.bottom()), QPointF(R.left(), R.top()));
        // The zero line is left out when 0 is outside the range, as can happen for times, whose
        // range starts at a reference date.
        if (0 >= low && 0 <= high)
            context->drawLine(T.map(QPointF(minimum, 0)), T.map(QPointF(maximum, 0)));
    }
    if (const auto line = style->lineStyleForKey("PredictionValueCurveLine")) {
        ds_configure_line(context, *line);
        context->drawPath(curve);
    }
    const double radius = style->doubleValueForKey("PredictionValueCurveCircleRadius").value_or(5);
    // Called without an override, unlike the samples, so the marker rests on the assumption's own
    // value and need not coincide with a sample.
    const double fitted = prediction->fittedValueForCoefficientSet(s);
    const QPointF marker =
        T.map(QPointF(assumption->numeric_value(), prediction->predictedValueForFittedValue(fitted, category)));
    if (std::isfinite(marker.x()) && std::isfinite(marker.y())) {
        context->setPen(Qt::NoPen);
        context->setBrush(Qt::black);
        context->drawEllipse(marker, radius, radius);
    }
    drawXLabels(variable, temp_axis_, style, R, context);
    return T;
}
