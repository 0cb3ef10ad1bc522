#include "DSEstimatePreview.h"

#include <QPainter>

#include <array>
#include <cmath>

#include "DSCoefficientEstimatePainter.h"
#include "DSCoefficientMultipleEstimatePainter.h"
#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPlotFunctions.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSStyle.h"

namespace {

void range_of(bool odds, double b, double se, double *lo, double *hi)
{
    if (odds) {
        *lo = ds_plot_odds_ratio_axis_min(b, se);
        *hi = ds_plot_odds_ratio_axis_max(b, se);
    } else {
        const double E = ds_plot_estimate_axis_extent(b, se);
        *lo = -E;
        *hi = E;
    }
}

} // namespace

bool ds_estimate_axis_range(DSExplanatoryVariable *variable, double b, double se, int64_t set, bool odds, double *lo,
                            double *hi)
{
    range_of(odds, b, se, lo, hi);
    // Every estimate of the variable that is not omitted shares the axis.
    const int64_t n = variable ? variable->temp_number_of_restrictions : 0;
    for (int64_t i = 0; i < n; i++) {
        DSRegressionEstimate *other = variable->estimateAtIndex(i, 255);
        if (!other)
            continue;
        double l = 0, h = 0;
        range_of(odds, other->coefficientForCoefficientSet(set), other->standardErrorForCoefficientSet(set), &l, &h);
        if (!std::isnan(l) && !(*lo <= l))
            *lo = l;
        if (!std::isnan(h) && !(*hi >= h))
            *hi = h;
    }
    return std::isfinite(*lo) && std::isfinite(*hi) && *hi > *lo;
}

bool ds_draw_estimate_distribution(DSOutcomeVariable *o, DSExplanatoryVariable *v, DSRegressionEstimate *e,
                                   int64_t set, DSStyle *style, const QRectF &box, bool standard_errors,
                                   QPainter *context)
{
    if (!o || !e || !style || set < 0)
        return false;
    const double b = e->coefficientForCoefficientSet(set), se = e->standardErrorForCoefficientSet(set);
    if (std::isnan(b) || std::isnan(se))
        return false;
    double lo = 0, hi = 0;
    if (!ds_estimate_axis_range(v, b, se, set, o->displayOddsRatios(), &lo, &hi))
        return false;
    const int64_t code = o->coefficientDistribution();
    const DSRegression *fit = o->temp_regression();
    const int64_t df = fit ? fit->df : 0;
    const int64_t side = v ? v->null_hypothesis() : 0;
    // The painters place their drawing from the box's left edge at x = 0.
    context->save();
    context->translate(box.x(), 0);
    const QRectF local(0, box.y(), box.width(), box.height());
    if (v && v->hasCategories()) {
        DSEstimateCurve curve;
        curve.coefficient = b;
        curve.std_error = se;
        curve.hue = e->hue();
        curve.estimate = e;
        DSCoefficientMultipleEstimatePainter::drawMultipleDistributions(code, {curve}, df, side, lo, hi, *style, local,
                                                                        context);
    } else {
        style->pushLayer();
        if (!standard_errors)
            style->removeValueForKey("HypothesisStandardErrorLine");
        DSCoefficientEstimatePainter::drawDistribution(code, b, se, df, side, 1, lo, hi, *style, local, true, context);
        style->popLayer();
    }
    context->restore();
    return true;
}

void ds_draw_estimate_base_line(DSStyle *style, const QRectF &box, QPainter *context)
{
    if (std::optional<DSLineStyle> axis = style ? style->lineStyleForKey("HypothesisAxisLine") : std::nullopt) {
        const std::array<QPointF, 2> ends{QPointF(box.left(), box.top() + 0.5), QPointF(box.right(), box.top() + 0.5)};
        ds_plot_stroke_segment(ends.data(), *axis, context, QTransform());
    }
}

QImage ds_estimate_preview_image(DSOutcomeVariable *o, DSExplanatoryVariable *v, DSRegressionEstimate *e, int64_t set,
                                 DSStyle *style)
{
    if (!o || !e || set < 0)
        return QImage();
    QImage image(210, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // y upward, as the painters draw.
        painter.translate(0, 26);
        painter.scale(1, -1);
        const QRectF box(0, 0, 210, 26);
        if (!ds_draw_estimate_distribution(o, v, e, set, style, box, true, &painter))
            return QImage();
        ds_draw_estimate_base_line(style, box, &painter);
    }
    // Sharp on a screen of two pixels to the point.
    image.setDevicePixelRatio(2);
    return image;
}
