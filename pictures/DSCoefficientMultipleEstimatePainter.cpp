/*
 * Overlays the sampling distributions of a categorical variable's estimates on one axis, each in
 * its own hue, and lets a click pick one. The curves are gathered from the variable, sorted by
 * standard error and drawn with heights inversely proportional to it. The drawing leaves a
 * transform in temp_transform_ that mouseDownAtPoint inverts, so a click means something only
 * after drawOutcome. The legend instead shows the joint test of the whole variable, laid out by
 * the joint-significance painter.
 */
#include "DSCoefficientMultipleEstimatePainter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DSCoefficientEstimatePainter.h"
#include "DSCoefficientJointSignificancePainter.h"
#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPlotFunctions.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "probdist.h"

namespace {

constexpr int64_t kExcludeAll = 255;

int64_t df_of(const DSOutcomeVariable *outcome)
{
    return outcome->temp_regression() ? outcome->temp_regression()->df : 0;
}

// Only the y scale changes; the offsets stay, so curves of different heights keep a common
// baseline.
QTransform scaled_y(const QTransform &t, double factor)
{
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22() * factor, t.dx(), t.dy());
}

// Drawing sorts upwards, so wide, low curves are painted last and are not hidden behind tall ones;
// hit testing sorts downwards to try those first. Equal errors keep the category order.
std::vector<DSEstimateCurve> by_standard_error(std::vector<DSEstimateCurve> curves, bool increasing)
{
    std::stable_sort(curves.begin(), curves.end(), [&](const DSEstimateCurve &l, const DSEstimateCurve &r) {
        return increasing ? l.std_error < r.std_error : l.std_error > r.std_error;
    });
    return curves;
}

} // namespace

// An empty selection qualifies as well as one of two or more. The other methods use the variable
// unchecked and count on this test having required it.
bool DSCoefficientMultipleEstimatePainter::wantsToDrawOutcome(DSOutcomeVariable *, DSExplanatoryVariable *variable,
                                                              const DSEstimateList &estimates)
{
    return variable && estimates.size() != 1 && variable->hasCategories();
}

std::optional<QString> DSCoefficientMultipleEstimatePainter::titleForOutcome(DSOutcomeVariable *outcome,
                                                                             DSExplanatoryVariable *variable,
                                                                             const DSEstimateList &)
{
    return QStringLiteral("%1 estimated %2s")
        .arg(QString::fromStdString(variable->name()), QString::fromStdString(outcome->coefficientFigureName()));
}

std::vector<DSEstimateCurve> DSCoefficientMultipleEstimatePainter::curvesForVariable(DSOutcomeVariable *outcome,
                                                                                    DSExplanatoryVariable *variable)
{
    std::vector<DSEstimateCurve> curves;
    // An index for which estimateAtIndex answers null adds no curve, so the list can be shorter
    // than the number of restrictions.
    for (int64_t i = 0; i < variable->temp_number_of_restrictions; i++)
        if (DSRegressionEstimate *e = variable->estimateAtIndex(i, kExcludeAll))
            curves.push_back({ds_estimate_coefficient(outcome, e), ds_estimate_standard_error(outcome, e), e->hue(), e});
    return curves;
}

std::optional<DSCoefficientPictureLegend> DSCoefficientMultipleEstimatePainter::legendForOutcome(
    DSOutcomeVariable *outcome, DSExplanatoryVariable *variable, const DSEstimateList &, DSStyle *style)
{
    if (!style)
        return std::nullopt;
    double W = variable->waldStatisticForCoefficientSet(outcome->active_coefficient_set());
    const int64_t q = variable->temp_number_of_restrictions, d = df_of(outcome);
    QString name;
    double p;
    if (outcome->coefficientDistribution() & DSDistributionNormal) {
        p = ds_p_value_chi_square(q, W);
        name = QStringLiteral("χ²(%1)").arg(q);
    } else {
        W /= double(q);
        p = ds_p_value_f(q, d, W);
        name = QStringLiteral("F(%1, %2)").arg(q).arg(d);
    }
    // The style is the caller's, so the override goes into a layer of its own. The legend has to
    // be built before popLayer, because it reads the colour while being built.
    style->pushLayer();
    // Every category has its own colour, so the p-value square is white.
    style->setColor(Qt::white, "HypothesisOuterFillColor");
    DSCoefficientPictureLegend legend = DSCoefficientJointSignificancePainter::legendForJointStatistic(W, name, p, *style);
    style->popLayer();
    return legend;
}

void DSCoefficientMultipleEstimatePainter::drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                                       const DSEstimateList &, DSStyle *style, const QRectF &bounds,
                                                       QPainter *context)
{
    if (!style)
        return;
    const std::vector<DSEstimateCurve> curves = by_standard_error(curvesForVariable(outcome, variable), true);
    const int64_t code = outcome->coefficientDistribution();
    const int64_t side = variable->null_hypothesis();
    axis_labels_.clear();
    // Both branches work out the axis ends again by the same rule as the drawing method they call.
    // A change to one has to be made in the other, or axis_labels_ no longer matches the labels
    // drawn.
    if (outcome->displayOddsRatios()) {
        temp_transform_ = drawMultipleLogDistributions(code, curves, df_of(outcome), side, *style, bounds, context);
        double lo = 1, hi = 0;
        for (const DSEstimateCurve &c : curves) {
            lo = std::min(lo, ds_plot_odds_ratio_axis_min(c.coefficient, c.std_error));
            hi = std::max(hi, ds_plot_odds_ratio_axis_max(c.coefficient, c.std_error));
        }
        axis_labels_ = {lo, 1, hi};
    } else {
        temp_transform_ = drawMultipleDistributions(code, curves, df_of(outcome), side, *style, bounds, context);
        double E = 0;
        for (const DSEstimateCurve &c : curves)
            E = std::max(E, ds_plot_estimate_axis_extent(c.coefficient, c.std_error));
        axis_labels_ = {-E, 0, E};
    }
}

QTransform DSCoefficientMultipleEstimatePainter::drawMultipleDistributions(int64_t code,
                                                                           const std::vector<DSEstimateCurve> &curves,
                                                                           int64_t df, int64_t side,
                                                                           const DSStyle &style, const QRectF &bounds,
                                                                           QPainter *context)
{
    double E = 0;
    for (const DSEstimateCurve &c : curves)
        E = std::max(E, ds_plot_estimate_axis_extent(c.coefficient, c.std_error));
    const double labels[3] = {-E, 0, E};
    DSCoefficientEstimatePainter::drawAxisLabels(labels, style, bounds, context);
    // Takes 40 off at both y ends, where the labels and the axis go: a height of 200 leaves 120
    // for the curves.
    const QTransform T = drawMultipleDistributions(code, curves, df, side, -E, E, style,
                                                   bounds.adjusted(0, 40, 0, -40), context);
    DSCoefficientEstimatePainter::drawXAxis(true, style, bounds, context);
    return T;
}

QTransform DSCoefficientMultipleEstimatePainter::drawMultipleLogDistributions(
    int64_t code, const std::vector<DSEstimateCurve> &curves, int64_t df, int64_t side, const DSStyle &style,
    const QRectF &bounds, QPainter *context)
{
    double lo = 1, hi = 0;
    for (const DSEstimateCurve &c : curves) {
        lo = std::min(lo, ds_plot_odds_ratio_axis_min(c.coefficient, c.std_error));
        hi = std::max(hi, ds_plot_odds_ratio_axis_max(c.coefficient, c.std_error));
    }
    const double labels[3] = {lo, 1, hi};
    DSCoefficientEstimatePainter::drawAxisLabelsForOddsRatios(labels, style, bounds, context);
    const QTransform T = drawMultipleDistributions(code, curves, df, side, lo, hi, style,
                                                   bounds.adjusted(0, 40, 0, -40), context);
    // The big middle tick needs a right end of exactly 2; with a left end of 0 the value 1 then
    // lies halfway.
    DSCoefficientEstimatePainter::drawXAxis(hi == 2, style, bounds, context);
    return T;
}

QTransform DSCoefficientMultipleEstimatePainter::drawMultipleDistributions(int64_t code,
                                                                           const std::vector<DSEstimateCurve> &curves,
                                                                           int64_t df, int64_t side, double a, double b,
                                                                           DSStyle style, const QRectF &R,
                                                                           QPainter *context)
{
    const double p = ds_coefficient_density_peak(code, df);
    // Adds a tenth of the tick distance on both sides. Ticks at -5 and 5 give m = 1, x0 = -6 and
    // w_x = 12; a width of 240 then makes s_x 20, and x = 0 lands at 120.
    const double m = 0.1 * (b - a), x0 = a - m, w_x = b - a + 2 * m;
    const double s_x = R.width() / w_x;
    // Coinciding ticks make s_x infinite. The negated comparison also catches a peak that is NaN.
    if (!(s_x != 0) || !std::isfinite(s_x) || !(p > 0))
        return QTransform(0, 0, 0, 0, 0, 0);
    const QTransform T(s_x, 0, 0, R.height() / p, -x0 * s_x, R.y() + 0.5);
    double s_min = std::numeric_limits<double>::infinity();
    for (const DSEstimateCurve &c : curves)
        s_min = std::min(s_min, c.std_error);
    const QRectF box(x0, 0, w_x, 2 * p);
    context->save();
    context->setClipRect(T.mapRect(box), Qt::IntersectClip);
    style.pushLayer();
    for (const DSEstimateCurve &c : curves) {
        // The error divides the height below; this form turns away NaN as well as 0.
        if (!(c.std_error > 0))
            continue;
        style.setColor(ds_hue_color(c.hue, 0.7, 0.86), "HypothesisFillColor");
        style.setColor(ds_hue_color(c.hue, 0.6, 0.6), "HypothesisOuterFillColor");
        // A density's height falls as its error grows. With errors 0.5 and 1 the factors are 1 and
        // 0.5, so the narrowest curve has the full height and the other half of it.
        DSCoefficientEstimatePainter::drawDistributionInBox(code, box, scaled_y(T, s_min / c.std_error), c.coefficient,
                                                            c.std_error, df, side, style, context, nullptr);
    }
    style.popLayer();
    context->restore();
    // On the odds-ratio scale the line marks no effect at 1, but with a right tick above 20 it
    // goes to 0: a tick at 4 gives 1, one at 50 gives 0.
    const double v = (code & DSDistributionOddsRatios) && b <= 20 ? 1 : 0;
    ds_stroke_data_segment(context, style, "HypothesisAxisLine", QPointF(v, 0), QPointF(v, p), T);
    // With this factor y reads as the true density, standard density over error. For a height of
    // 100, p = 0.4, s_min = 0.5 and error 1, the peak 0.4 maps to 0.4 * 250 * 0.5 = 50, as drawn.
    return scaled_y(T, s_min);
}

void DSCoefficientMultipleEstimatePainter::mouseDownAtPoint(QPointF point, DSOutcomeVariable *outcome,
                                                            DSExplanatoryVariable *variable, const DSEstimateList &)
{
    if (!outcome || !variable)
        return;
    bool invertible = false;
    // The zero transform of a drawing that came to nothing has no inverse, so such clicks are
    // ignored.
    const QTransform inverse = temp_transform_.inverted(&invertible);
    if (!invertible)
        return;
    QPointF data = inverse.map(point);
    const int64_t code = outcome->coefficientDistribution();
    // Coefficients and errors are on the log scale, so an odds ratio of 2 becomes about 0.693.
    // Raising negative x to 0 avoids the NaN of their logarithm.
    if (code & DSDistributionOddsRatios)
        data.setX(std::log(std::max(data.x(), 0.0)));
    const int64_t df = df_of(outcome);
    // The first curve containing the point wins, so where curves overlap the one with the larger
    // error is picked. A click outside them all leaves the active estimate as it was.
    for (const DSEstimateCurve &c : by_standard_error(curvesForVariable(outcome, variable), false)) {
        const double density =
            ds_coefficient_standard_density(code, df, (data.x() - c.coefficient) / c.std_error) / c.std_error;
        if (data.y() >= 0 && data.y() <= density) {
            variable->active_estimate = c.estimate;
            return;
        }
    }
}
