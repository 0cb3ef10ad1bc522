/*
 * Turns the prediction for an assumed variable into one bar per value the variable can take.
 * valueBars and rangeBars only list overrides, one per bar; barsFor runs the prediction once for
 * each and fills in lengths and texts. drawAssumption keeps the result in temp_bars_ and hands it
 * to drawBarChart, while minimumSizeForAssumption builds its own list to measure. A bar's index
 * doubles as the assumption's category value, so the order of the overrides, the highlight and the
 * arithmetic of a click must agree. The indicator painter replaces the overrides and the click and
 * inherits the rest.
 */
#include "DSResponseCategoryBarsPainter.h"

#include <algorithm>
#include <cmath>

#include "DSCoefficientPicturePainter.h"
#include "DSCovariateBarChartPainter.h"
#include "DSDateFormatterICU.h"
#include "DSColumnCategory.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSIndicatorColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSPrediction.h"
#include "DSRegressionEstimate.h"
#include "DSStyle.h"
#include "DSTimeColumn.h"
#include "ds_text_drawing.h"

namespace {

// Heights of a bar: in a row under its label, or beside it.
constexpr double kTallBar = 37.5;
constexpr double kShortBar = 15;
// The range bars' prediction type.
constexpr int64_t kRangePrediction = 2;

// Null for a null variable and for one that is not backed by a column, so callers can pass the
// result straight to another dynamic_cast.
DSColumn *column_of(DSExplanatoryVariable *variable)
{
    auto *column_variable = dynamic_cast<DSExplanatoryColumnVariable *>(variable);
    return column_variable ? column_variable->column() : nullptr;
}

// The categories of a variable that have data, numbered 0, 1, ...
std::vector<DSRegressionEstimate *> categories_of(DSExplanatoryVariable *variable)
{
    // The position in this list is the category number used by the overrides, the highlight and
    // the clicks. Omitted estimates leave no gap: of A, B and C with B omitted, C is number 1, not
    // 2. A null variable gives an empty list.
    std::vector<DSRegressionEstimate *> out;
    for (int64_t i = 0; variable && i < variable->number_of_estimates(); i++)
        if (DSRegressionEstimate *e = variable->estimateAtIndex(i); e && !e->is_omitted_due_to_lack_of_data)
            out.push_back(e);
    return out;
}

// A time outcome's prediction is written as the date it stands for, any
// other with the picture's number formatter.
QString value_text(double value, const DSOutcomeVariable *outcome, const DSStyle &style)
{
    if (outcome && dynamic_cast<DSTimeColumn *>(outcome->column())) {
        const DSDateFormatterICU *dates = style.dateFormatterForKey("BarChartValueDateFormatter");
        if (!dates || std::isnan(value))
            return QString();
        // The prediction counts in units of temp_time_divisor, so it is multiplied back before
        // formatting: with a divisor of 86400, a value of 2 is passed on as 172800. A NaN or a
        // missing formatter has already returned an empty text.
        return QString::fromStdString(dates->stringFromDate(value * outcome->temp_time_divisor));
    }
    return ds_picture_string_from_number(style.numberFormatterForKey("BarChartValueNumberFormatter"), value);
}

} // namespace

bool DSResponseCategoryBarsPainter::willDrawOutcome(DSOutcomeVariable *, DSExplanatoryVariable *variable)
{
    return variable && variable->hasCategories();
}

std::optional<QString> DSResponseCategoryBarsPainter::titleForOutcome(DSOutcomeVariable *outcome,
                                                                      const DSColumnCategory *category,
                                                                      DSExplanatoryVariable *variable)
{
    if (!variable)
        return std::nullopt;
    // The outcome part may itself be in brackets, giving for example "predicted [answer = yes] by
    // age".
    return QStringLiteral("predicted %1 by %2")
        .arg(stringForOutcome(outcome, category), QString::fromStdString(variable->name()));
}

std::vector<DSBarInfo> DSResponseCategoryBarsPainter::barsFor(
    DSPredictionAssumption *assumption, int64_t set, double reference, const DSStyle &style, bool ranges,
    const std::vector<std::pair<DSPredictionOverride, std::string>> &overrides)
{
    // One bar per override, in the order given; no prediction gives no bars. Lengths are measured
    // from the reference while texts keep the full value: a prediction of 12 against a reference
    // of 10 makes a bar of 2 that reads "12".
    std::vector<DSBarInfo> bars;
    DSPrediction *prediction = ds_prediction_of(assumption);
    if (!prediction)
        return bars;
    const int64_t category = prediction->outcome_category();
    const DSOutcomeVariable *outcome = prediction->outcome_variable();
    auto text = [&](double v) { return value_text(v, outcome, style); };
    for (const auto &[o, label] : overrides) {
        DSBarInfo bar;
        bar.label = label;
        // The same override goes into the fitted value and into the step that turns it into a
        // prediction or a range, so both describe the same assumed value.
        const double fitted = prediction->fittedValueForCoefficientSet(set, o);
        if (ranges) {
            const auto range =
                prediction->predictedRangeForFittedValue(fitted, category, prediction->confidence_level(), o);
            // Without a range the bar is kept and marked missing, with no text of its own.
            // Dropping it would shift the bars after it away from their category numbers.
            if (range) {
                bar.min_value = range->first - reference;
                bar.max_value = range->second - reference;
                bar.value_label = (text(range->first) + QStringLiteral(" – ") + text(range->second)).toStdString();
            } else {
                bar.is_missing = true;
            }
        } else {
            const double predicted = prediction->predictedValueForFittedValue(fitted, category, o);
            bar.value = predicted - reference;
            bar.value_label = text(predicted).toStdString();
        }
        bars.push_back(bar);
    }
    return bars;
}

std::vector<DSBarInfo> DSResponseCategoryBarsPainter::valueBars(DSPredictionAssumption *assumption, int64_t set,
                                                                double reference, const DSStyle &style)
{
    std::vector<std::pair<DSPredictionOverride, std::string>> overrides;
    const std::vector<DSRegressionEstimate *> categories = categories_of(assumption->explanatory_variable());
    for (size_t k = 0; k < categories.size(); k++) {
        // k numbers only the categories with data, the same count that mouseDownAtValue stores as
        // the category value, so the highlighted bar is the one that was clicked.
        DSPredictionOverride o;
        o.category = int64_t(k);
        o.variable = assumption->explanatory_variable();
        // A category without a long value still gets a bar, with an empty label, to keep the
        // numbering intact.
        overrides.push_back({o, categories[k]->longValue().value_or(std::string())});
    }
    return barsFor(assumption, set, reference, style, false, overrides);
}

std::vector<DSBarInfo> DSResponseCategoryBarsPainter::rangeBars(DSPredictionAssumption *assumption, int64_t set,
                                                                double reference, const DSStyle &style)
{
    // Must list the same categories in the same order as valueBars, because the highlight and the
    // clicks do not know which of the two kinds is on display.
    std::vector<std::pair<DSPredictionOverride, std::string>> overrides;
    const std::vector<DSRegressionEstimate *> categories = categories_of(assumption->explanatory_variable());
    for (size_t k = 0; k < categories.size(); k++) {
        DSPredictionOverride o;
        o.category = int64_t(k);
        o.variable = assumption->explanatory_variable();
        overrides.push_back({o, categories[k]->longValue().value_or(std::string())});
    }
    return barsFor(assumption, set, reference, style, true, overrides);
}

QTransform DSResponseCategoryBarsPainter::drawBarChart(const std::vector<DSBarInfo> &bars,
                                                       DSPredictionAssumption *assumption, int64_t highlighted,
                                                       DSStyle *style, const QRectF &R, int overflow,
                                                       QPainter *context)
{
    // Leaves before a style layer is pushed. Past this point there must be no return until
    // popLayer, or the colour and line set below would stay in the caller's style.
    if (bars.empty() || !style)
        return QTransform(0, 0, 0, 0, 0, 0);
    style->pushLayer();
    DSPrediction *prediction = ds_prediction_of(assumption);
    DSOutcomeVariable *outcome = prediction ? prediction->outcome_variable() : nullptr;
    // Only an outcome treated as categories recolours the bars, with the hue of the category being
    // predicted; otherwise the style's own fill colour stands.
    if (outcome && outcome->treat_as_categories())
        if (const DSColumnCategory *category = outcome->categoryAtIndex(prediction->outcome_category()))
            style->setColor(ds_hue_color(category->hue(), 0.6, 0.6), "BarChartFillColor");
    // Puts the prediction chart's axis line in the place of the general one for this layer; if the
    // style has none, the general one is removed as well.
    if (const std::optional<DSLineStyle> axis = style->lineStyleForKey("PredictionBarChartAxisLine"))
        style->setLineStyle(*axis, "BarCharAxisLine");
    else
        style->removeValueForKey("BarCharAxisLine");
    // The chart measures its labels and values itself.
    const double measured = std::nan("");
    const QTransform T = DSCovariateBarChartPainter::drawBarChart(bars, style, highlighted, measured, measured,
                                                                  measured, uint32_t(overflow), R, R, context);
    style->popLayer();
    return T;
}

QTransform DSResponseCategoryBarsPainter::drawAssumption(DSPredictionAssumption *assumption, int64_t set,
                                                         double reference, const uint8_t *, int64_t, DSStyle *style,
                                                         const QRectF &R, QPainter *context)
{
    DSPrediction *prediction = ds_prediction_of(assumption);
    if (!prediction || !style)
        return QTransform(0, 0, 0, 0, 0, 0);
    const bool ranges = prediction->prediction_type() == kRangePrediction;
    // The bars are stored before drawing, so temp_bars() answers those of the latest drawing. The
    // record mask is not used here.
    temp_bars_ = ranges ? rangeBars(assumption, set, reference, *style) : valueBars(assumption, set, reference, *style);
    return drawBarChart(temp_bars_, assumption, assumption->category_value(), style, R, ranges ? 2 : 1, context);
}

QSizeF DSResponseCategoryBarsPainter::minimumSizeForAssumption(DSPredictionAssumption *assumption, int64_t set,
                                                               double reference, DSStyle *style, const QRectF &B)
{
    DSPrediction *prediction = ds_prediction_of(assumption);
    if (!prediction || !style)
        return QSizeF(0, 0);
    const bool ranges = prediction->prediction_type() == kRangePrediction;
    // Built afresh and not stored, so measuring neither depends on an earlier drawing nor changes
    // temp_bars_.
    const std::vector<DSBarInfo> bars =
        ranges ? rangeBars(assumption, set, reference, *style) : valueBars(assumption, set, reference, *style);
    double label_width = 0, value_width = 0;
    for (const DSBarInfo &bar : bars) {
        label_width = std::max(label_width, ds_styled_line_width(*style, "BarChartLabelTextStyle",
                                                                 QString::fromStdString(bar.label)));
        value_width = std::max(value_width, ds_styled_line_width(*style, "BarChartValueTextStyle",
                                                                 QString::fromStdString(bar.value_label)));
    }
    // A value bar is short only if label, value and 50 points more fit side by side. With a label
    // of 120 and a value of 60 the limit is 230: at width 300 five bars need 5 * 15 + 50 = 125
    // points, at width 200 they need 5 * 37.5 + 50 = 237.5. Range bars are tall at any width.
    const double per_bar = B.width() <= label_width + value_width + 40 + 10 ? kTallBar : ranges ? kTallBar : kShortBar;
    // Only a height is asked for; the width is left at 0.
    return QSizeF(0, double(bars.size()) * per_bar + 50);
}

void DSResponseCategoryBarsPainter::mouseDownAtValue(QPointF value, DSPredictionAssumption *assumption,
                                                     DSResponsePictureDelegate *delegate)
{
    if (!assumption)
        return;
    const int64_t n = int64_t(categories_of(assumption->explanatory_variable()).size());
    // Bands count upward from 0 while bar 0 is in the top one, hence the reversal: with four bars,
    // y = 3.2 gives bar 0 and y = 0.5 gives bar 3. floor matters just below the chart: y = -0.1
    // becomes -1 and is rejected, where a plain cast would give 0 and select the last bar.
    const int64_t k = n - 1 - int64_t(std::floor(value.y()));
    if (k < 0 || k >= n)
        return;
    // The new value has to be in place before the delegate is told, since it shows that value and
    // redraws with it.
    assumption->setCategory_value(k);
    ds_response_assumption_changed(assumption, delegate, this);
}

bool DSResponseIndicatorBarsPainter::willDrawOutcome(DSOutcomeVariable *, DSExplanatoryVariable *variable)
{
    // A null variable or one without a column comes through both casts as null and is refused.
    return dynamic_cast<DSIndicatorColumn *>(column_of(variable)) != nullptr;
}

std::vector<DSBarInfo> DSResponseIndicatorBarsPainter::valueBars(DSPredictionAssumption *assumption, int64_t set,
                                                                 double reference, const DSStyle &style)
{
    std::vector<std::pair<DSPredictionOverride, std::string>> overrides;
    for (int v = 0; v < 2; v++) {
        DSPredictionOverride o;
        // An indicator is overridden by its numeric value, 0 or 1, and not by a category number.
        // "false" comes first and so takes the top band.
        o.value = v;
        o.variable = assumption->explanatory_variable();
        overrides.push_back({o, v ? "true" : "false"});
    }
    return barsFor(assumption, set, reference, style, false, overrides);
}

std::vector<DSBarInfo> DSResponseIndicatorBarsPainter::rangeBars(DSPredictionAssumption *assumption, int64_t set,
                                                                 double reference, const DSStyle &style)
{
    std::vector<std::pair<DSPredictionOverride, std::string>> overrides;
    for (int v = 0; v < 2; v++) {
        DSPredictionOverride o;
        o.value = v;
        o.variable = assumption->explanatory_variable();
        overrides.push_back({o, v ? "true" : "false"});
    }
    std::vector<DSBarInfo> bars = barsFor(assumption, set, reference, style, true, overrides);
    // Takes back the mark barsFor sets when there is no range, so neither of the two bars is
    // handed on as missing.
    for (DSBarInfo &bar : bars)
        bar.is_missing = false;
    return bars;
}

void DSResponseIndicatorBarsPainter::mouseDownAtValue(QPointF value, DSPredictionAssumption *assumption,
                                                      DSResponsePictureDelegate *delegate)
{
    if (!assumption)
        return;
    // Two bands, with "false" on top: y = 1.4 gives b = 1 and the value 0, y = 0.4 gives b = 0 and
    // the value 1. Clicks outside them are ignored.
    const int64_t b = int64_t(std::floor(value.y()));
    if (b != 0 && b != 1)
        return;
    assumption->setNumeric_value(double(1 - b));
    // Both forms are set together: the numeric value states the assumption, and the category value
    // is what drawAssumption highlights.
    assumption->setCategory_value(1 - b);
    ds_response_assumption_changed(assumption, delegate, this);
}
