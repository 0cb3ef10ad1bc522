/*
 * Draws the sampling distribution of a regression coefficient over a horizontal axis, with the
 * p-value areas shaded, and builds its legend. Drawing first finds an axis range covering the
 * estimates shown, paints the curves of the other categories, then the selected curve with its
 * labels, axis and standard error marks. It leaves behind a drawing record and the transform in
 * temp_transform_, which a later mouse press inverts to find the curve under the pointer, so a
 * press relies on a drawing having come first. Odds ratios are computed on the log scale, and only
 * x positions are exponentiated.
 */
#include "DSCoefficientEstimatePainter.h"

#include <algorithm>
#include <limits>

#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "ds_text_drawing.h"
#include "probdist.h"

namespace {

// Starting value for the search of the smallest standard error; if it is still infinite
// afterwards, no estimate had a positive one.
constexpr double kInf = std::numeric_limits<double>::infinity();
// A density outline has this many points at standardised offsets from
// -9.95 to 9.95.
constexpr int kCurvePoints = 200;
// Exclusion of every omitted estimate.
constexpr int64_t kExcludeAll = 255;

bool is_odds(int64_t code) { return (code & DSDistributionOddsRatios) != 0; }

// The 200 offsets are 0.1 apart and straddle zero: i = 99 gives -0.05 and i = 100 gives 0.05, so
// the outline has a tiny flat top instead of a point exactly at the peak.
double offset_at(int i) { return 0.1 * i - 9.95; }

// Falls back to 0 when there is no outcome or it holds no regression yet.
int64_t df_of(const DSOutcomeVariable *outcome)
{
    return outcome && outcome->temp_regression() ? outcome->temp_regression()->df : 0;
}

// 1 and -1 select a one-sided shading in pValueRegions; other values, including the 0 used without
// a variable, are treated there as two-sided.
int64_t side_of(const DSExplanatoryVariable *variable) { return variable ? variable->null_hypothesis() : 0; }

// Fills a path (view coordinates) with a colour of the style.
void fill_path(QPainter *context, const QPainterPath &path, const QColor &color)
{
    context->setPen(Qt::NoPen);
    context->setBrush(color);
    context->drawPath(path);
}

// The soft shadow under a filled curve: offset (-2, -3), a few translucent
// passes standing in for a blur of 6.
void fill_shadow(QPainter *context, const QPainterPath &path)
{
    // The passes lie at (-2, -3), (-1.5, -2.5) and (-1, -2). Where all three overlap their alphas
    // add up to roughly 20 percent black, and the edges fade in steps. The curve itself must be
    // filled afterwards to cover the middle.
    context->setPen(Qt::NoPen);
    for (int pass = 0; pass < 3; pass++) {
        context->setBrush(QColor(0, 0, 0, 18));
        context->drawPath(path.translated(-2 + pass * 0.5, -3 + pass * 0.5));
    }
}

// Multiplies only the vertical scale and keeps dy, so y = 0 stays on the axis line while the curve
// gets lower or higher.
QTransform scaled_y(const QTransform &t, double factor)
{
    return QTransform(t.m11(), t.m12(), t.m21(), t.m22() * factor, t.dx(), t.dy());
}

// The vertical line of no effect: 1 on the odds-ratio scale when the axis
// ends at 20 or below, else 0.
double no_effect_x(int64_t code, double endTick) { return is_odds(code) && endTick <= 20 ? 1 : 0; }

} // namespace

// ---- Instance operations

bool DSCoefficientEstimatePainter::wantsToDrawOutcome(DSOutcomeVariable *, DSExplanatoryVariable *variable,
                                                      const DSEstimateList &estimates)
{
    // The picture is for exactly one estimate. A constant that is not omitted qualifies without a
    // variable; anything else needs an included variable, and then even an omitted estimate gets a
    // picture.
    if (estimates.size() != 1)
        return false;
    const DSRegressionEstimate *e = estimates.front();
    if (e->is_constant && !e->is_omitted())
        return true;
    return variable && variable->is_included();
}

std::optional<QString> DSCoefficientEstimatePainter::titleForOutcome(DSOutcomeVariable *outcome,
                                                                     DSExplanatoryVariable *,
                                                                     const DSEstimateList &estimates)
{
    if (estimates.empty() || estimates.front()->is_omitted())
        return std::nullopt;
    const DSRegressionEstimate *e = estimates.front();
    if (e->is_constant)
        return QStringLiteral("Estimated constant (intercept term)");
    return QStringLiteral("%1 estimated %2")
        .arg(QString::fromStdString(e->name()), QString::fromStdString(outcome->coefficientFigureName()));
}

// The coefficient and its standard error stay on the log scale for the p-value even when the
// legend shows exp(β); only the displayed value is exponentiated. A coefficient of 0.693 is shown
// as about 2, next to the standard error of 0.693 itself.
std::optional<DSCoefficientPictureLegend> DSCoefficientEstimatePainter::legendForOutcome(
    DSOutcomeVariable *outcome, DSExplanatoryVariable *variable, const DSEstimateList &estimates, DSStyle *style)
{
    if (estimates.empty() || estimates.front()->is_omitted() || !style)
        return std::nullopt;
    const DSRegressionEstimate *e = estimates.front();
    const int64_t code = outcome->coefficientDistribution();
    const double c = ds_estimate_coefficient(outcome, e);
    const double s = ds_estimate_standard_error(outcome, e);
    const int64_t side = side_of(variable);
    double p = 1;
    // A coefficient of exactly zero keeps p = 1, which also avoids dividing 0 by 0 when the
    // standard error is zero too.
    if (c != 0) {
        const double t = c / s;
        p = (code & DSDistributionT) ? ds_p_value_t(df_of(outcome), side, t) : ds_p_value_normal(side, t);
    }
    // legendForCoefficient looks its format up under ModelCoefficientFormatter, so for odds ratios
    // the ratio formatter is put under that key. The layer confines the swap to this legend;
    // pushLayer and popLayer must stay paired, with no return between them.
    style->pushLayer();
    QString name = QStringLiteral("β");
    double value = c;
    if (outcome->displayOddsRatios()) {
        style->setNumberFormatter(style->numberFormatterForKey("ModelOddsRatioFormatter"), "ModelCoefficientFormatter");
        name = QStringLiteral("exp(β)");
        value = std::exp(c);
    }
    DSCoefficientPictureLegend legend = legendForCoefficient(value, name, s, p, *style);
    style->popLayer();
    return legend;
}

// All curves share one vertical scale on which the smallest standard error gets the full height.
// With standard errors 1 and 2 the second curve is drawn half as high, so on the plain coefficient
// scale a curve twice as wide keeps the same area.
void DSCoefficientEstimatePainter::drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                               const DSEstimateList &estimates, DSStyle *style,
                                               const QRectF &bounds, QPainter *context)
{
    record_ = DSEstimateDrawingRecord{};
    if (estimates.empty() || !style)
        return;
    DSRegressionEstimate *e = estimates.front();
    const int64_t code = outcome->coefficientDistribution();
    const int64_t df = df_of(outcome);
    const bool odds = is_odds(code);
    const double W = bounds.width(), H = bounds.height();

    // The axis covers every estimate shown.
    std::vector<DSRegressionEstimate *> shown;
    // With categories, the range is taken over all the estimates that are not omitted, so the axis
    // doesn't jump when another category becomes the active one.
    const bool categories = variable && variable->hasCategories();
    if (categories) {
        for (int64_t i = 0; i < variable->number_of_estimates(); i++)
            if (DSRegressionEstimate *other = variable->estimateAtIndex(i); other && !other->is_omitted())
                shown.push_back(other);
    } else {
        shown.push_back(e);
    }
    const double nan = std::nan("");
    // The limits start as NaN, and the negated comparisons below rely on it: any comparison with
    // NaN is false, so its negation accepts the first real value. Rewriting !(x0 <= v) as x0 > v
    // would leave the limits NaN for good.
    double x0 = nan, x1 = nan, a = nan, b = nan, s_min = kInf;
    struct Other { double c, s; };
    std::vector<Other> others;
    for (DSRegressionEstimate *est : shown) {
        const double c = ds_estimate_coefficient(outcome, est);
        const double s = ds_estimate_standard_error(outcome, est);
        double lo, hi;
        if (odds) {
            lo = ds_plot_odds_ratio_axis_min(c, s);
            hi = ds_plot_odds_ratio_axis_max(c, s);
        } else {
            const double E = ds_plot_estimate_axis_extent(c, s);
            lo = -E;
            hi = E;
        }
        // A tenth of the range is added on each side. A range of -5 to 5 becomes -6 to 6, which
        // puts its ends at W/12 and 11W/12, where the end labels and major ticks are placed.
        const double m = 0.1 * (hi - lo);
        if (!std::isnan(lo - m) && !(x0 <= lo - m))
            x0 = lo - m;
        if (!std::isnan(hi + m) && !(x1 >= hi + m))
            x1 = hi + m;
        if (!std::isnan(lo) && !(a <= lo))
            a = lo;
        if (!std::isnan(hi) && !(b >= hi))
            b = hi;
        if (s > 0 && s < s_min)
            s_min = s;
        if (categories && est != e)
            others.push_back({c, s});
    }
    if (std::isnan(s_min))
        return;
    // Only zero standard errors: the axis, labels and coefficient line are
    // drawn without curves.
    if (std::isinf(s_min))
        s_min = 1;
    // The peak of the standardised density, before division by the standard error; it sets the
    // vertical scale for the tallest curve.
    const double p = ds_coefficient_density_peak(code, df);
    const double s_x = W / (x1 - x0);
    // Written as negations so that NaN fails as well. The all-zero transform can't be inverted,
    // which makes mouseDownAtPoint ignore presses on a picture that wasn't drawn.
    if (!(s_x != 0) || std::isnan(x0) || !(p > 0)) {
        temp_transform_ = QTransform(0, 0, 0, 0, 0, 0);
        return;
    }
    // Density 0 lands at 40.5, on the axis line, and the peak at H - 39.5, leaving 40 points below
    // for ticks and labels and 40 free above.
    const QTransform T(s_x, 0, 0, (H - 80) / p, -x0 * s_x, 40.5);

    context->save();
    // Clipping at density 0 keeps the shadows, which are shifted downwards, from spilling under
    // the axis.
    context->setClipRect(T.mapRect(QRectF(x0, 0, x1 - x0, p)));
    // Narrow, tall curves are painted first and wide, low ones over them, so the low ones remain
    // visible. mouseDownAtPoint searches in the opposite order, widest first, to find the curve in
    // front; change both together.
    std::sort(others.begin(), others.end(), [](const Other &l, const Other &r) { return l.s < r.s; });
    const QColor neutral = style->colorForKey("HypothesisNonSelectedCategoryColor").value_or(QColor(230, 230, 230));
    for (const Other &o : others) {
        if (!(o.s > 0))
            continue;
        const QPainterPath curve = scaled_y(T, s_min / o.s).map(distributionCurve(code, o.c, o.s, df));
        fill_shadow(context, curve);
        fill_path(context, curve, neutral);
        record_.other_curves++;
    }
    context->restore();

    const int64_t side = side_of(variable);
    // An omitted estimate has no curve of its own, but the axis and labels still frame the curves
    // of the other categories.
    if (e->is_omitted()) {
        drawXAxis(!odds || b == 2, *style, bounds, context);
        const double labels[3] = {a, odds ? 1.0 : 0.0, b};
        if (odds)
            drawAxisLabelsForOddsRatios(labels, *style, bounds, context);
        else
            drawAxisLabels(labels, *style, bounds, context);
        record_.axis_labels.assign(labels, labels + 3);
    } else {
        const double c = ds_estimate_coefficient(outcome, e);
        const double s = ds_estimate_standard_error(outcome, e);
        // The same height rule as for the other curves; a zero standard error has no curve to
        // scale, so 1 is used.
        const double scale = s > 0 ? s_min / s : 1;
        if (odds)
            drawAxesAndLogDistribution(code, c, s, df, side, scale, a, b, *style, bounds, context, &record_);
        else
            drawAxesAndDistribution(code, c, s, df, side, scale, b, *style, bounds, context, &record_);
    }
    // Drawn last so that the line of no effect lies over the curves. The two axis functions pass
    // false for yAxis, so it isn't drawn twice.
    const double v = no_effect_x(code, b);
    ds_stroke_data_segment(context, *style, "HypothesisAxisLine", QPointF(v, 0), QPointF(v, p), T);
    // Scaling by s_min makes the inverse give true densities. A curve is drawn at height d * s_min
    // / s, which maps back to d / s, the very value the hit test computes.
    temp_transform_ = scaled_y(T, s_min);
}

// Selects the category whose curve lies under the point. A press on the curve already selected
// changes nothing, since that curve is painted over the others.
void DSCoefficientEstimatePainter::mouseDownAtPoint(QPointF point, DSOutcomeVariable *outcome,
                                                    DSExplanatoryVariable *variable, const DSEstimateList &estimates)
{
    if (!outcome || !variable || estimates.empty())
        return;
    bool invertible = false;
    const QTransform inverse = temp_transform_.inverted(&invertible);
    if (!invertible)
        return;
    QPointF data = inverse.map(point);
    const int64_t code = outcome->coefficientDistribution();
    // The curve's height at ratio x is the density of log x, so the test runs on the log scale.
    // Points left of zero are clamped first and become minus infinity instead of NaN.
    if (is_odds(code))
        data.setX(std::log(std::max(data.x(), 0.0)));
    // Only an included variable with categories has other curves to choose from.
    if (outcome->active_coefficient_set() == -1 || !variable->is_included() || !variable->hasCategories())
        return;
    const int64_t df = df_of(outcome);
    auto hits = [&](const DSRegressionEstimate *est) {
        const double c = ds_estimate_coefficient(outcome, est);
        const double s = ds_estimate_standard_error(outcome, est);
        const double density = ds_coefficient_standard_density(code, df, (data.x() - c) / s) / s;
        return data.y() >= 0 && data.y() <= density;
    };
    DSRegressionEstimate *e = estimates.front();
    if (!e->is_omitted() && hits(e))
        return;
    std::vector<DSRegressionEstimate *> candidates;
    for (int64_t i = 0; i < variable->temp_number_of_restrictions; i++)
        if (DSRegressionEstimate *est = variable->estimateAtIndex(i, kExcludeAll))
            candidates.push_back(est);
    // Widest first, matching the painting order, so the front curve wins where several overlap;
    // equal standard errors keep their index order.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const DSRegressionEstimate *l, const DSRegressionEstimate *r) {
        return ds_estimate_standard_error(outcome, l) > ds_estimate_standard_error(outcome, r);
    });
    // Cleared before the search, so a press that hits no curve leaves no active estimate.
    variable->active_estimate = nullptr;
    for (DSRegressionEstimate *est : candidates)
        if (hits(est)) {
            variable->active_estimate = est;
            return;
        }
}

// ---- Class operations

QString DSCoefficientEstimatePainter::stringForCoefficient(double value, const DSStyle &style)
{
    return QStringLiteral("= ") +
           ds_picture_string_from_number(style.numberFormatterForKey("ModelCoefficientFormatter"), value);
}

QString DSCoefficientEstimatePainter::stringForStandardError(double value, const DSStyle &style)
{
    return QStringLiteral("= ") +
           ds_picture_string_from_number(style.numberFormatterForKey("ModelStandardErrorFormatter"), value);
}

// The right column is at least 56 points wide and grows to the longest of the three texts,
// measured in the style they are drawn with.
DSCoefficientPictureLegend DSCoefficientEstimatePainter::legendForCoefficient(double value, const QString &name,
                                                                              double standardError, double pValue,
                                                                              const DSStyle &style)
{
    const QString p_text = ds_coefficient_p_value_string(pValue, style);
    const QString c_text = stringForCoefficient(value, style);
    const QString s_text = stringForStandardError(standardError, style);
    double w = 56;
    for (const QString &text : {p_text, c_text, s_text})
        w = std::max(w, ds_styled_line_width(style, "HypothesisLegendRHSTextStyle", text));
    DSCoefficientPictureLegend legend;
    legend.left_size = QSizeF(37, 60);
    legend.right_size = QSizeF(w, 60);
    DSCoefficientPictureLegendEntry p_row;
    p_row.box_color = style.colorForKey("HypothesisOuterFillColor");
    p_row.left_string = QStringLiteral("p ");
    p_row.right_string = p_text;
    legend.addEntry(p_row);
    DSCoefficientPictureLegendEntry c_row;
    // The one-character name β gets the coefficient line as its key; the longer exp(β) gets none.
    if (name.size() == 1)
        c_row.line_style = style.lineStyleForKey("HypothesisLegendCoefficientLine");
    c_row.left_string = name + QStringLiteral(" ");
    c_row.right_string = c_text;
    legend.addEntry(c_row);
    DSCoefficientPictureLegendEntry s_row;
    s_row.line_style = style.lineStyleForKey("HypothesisStandardErrorLine");
    s_row.left_string = QStringLiteral("SE ");
    s_row.right_string = s_text;
    legend.addEntry(s_row);
    return legend;
}

// Builds the outline in data coordinates with the standardised density as height, not divided by
// the standard error; callers add that through the transform. Codes other than the four listed
// give an empty path.
QPainterPath DSCoefficientEstimatePainter::distributionCurve(int64_t code, double coefficient, double standardError,
                                                             int64_t df)
{
    QPainterPath path;
    const int64_t base = code & ~DSDistributionOddsRatios;
    if ((code != 1 && code != 2 && code != 17 && code != 18))
        return path;
    const bool odds = is_odds(code);
    const double c = coefficient, s = standardError;
    // Ratios are positive, so that outline starts at 0. With c = 0 and s = 0.5 its points run from
    // exp(-4.975), about 0.007, to exp(4.975), about 145.
    path.moveTo(odds ? QPointF(0, 0) : QPointF(c - 10 * s, 0));
    for (int i = 0; i < kCurvePoints; i++) {
        const double f = offset_at(i);
        const double x = odds ? std::exp(c + f * s) : c + f * s;
        path.lineTo(x, ds_coefficient_standard_density(base, df, f));
    }
    path.closeSubpath();
    return path;
}

// Returns the x ranges shaded for the p-value, with M as the far limit. The curve is centred on
// the estimate, so the two-sided case shades the tail beyond no effect and its mirror image: c =
// 1.5 gives -M to 0 and 3 to 3 + M. For ratios the mirror of 1 is exp(2c), so c = 0.693 gives 0 to
// 1 and upwards from about 4.
std::vector<std::pair<double, double>> DSCoefficientEstimatePainter::pValueRegions(int64_t code, int64_t side,
                                                                                   double c, double M)
{
    if (is_odds(code)) {
        if (side == 1)
            return {{1, M}};
        if (side == -1)
            return {{0, 1}};
        if (c < 0)
            return {{0, std::exp(2 * c)}, {1, M}};
        if (c > 0)
            return {{0, 1}, {std::exp(2 * c), std::exp(2 * c) + M - 1}};
        return {{0, 1}, {1, M}};
    }
    if (side == 1)
        return {{0, M}};
    if (side == -1)
        return {{-M, 0}};
    if (c > 0)
        return {{-M, 0}, {2 * c, 2 * c + M}};
    if (c < 0)
        return {{-M, 2 * c}, {0, M}};
    return {{-M, 0}, {0, M}};
}

void DSCoefficientEstimatePainter::drawDistributionInBox(int64_t code, const QRectF &box, const QTransform &T,
                                                         double c, double s, int64_t df, int64_t side,
                                                         const DSStyle &style, QPainter *context,
                                                         DSEstimateDrawingRecord *record)
{
    // A zero standard error passes this check and skips the curve below, leaving just the
    // coefficient line.
    if (!std::isfinite(c) || std::isinf(s) || std::isnan(s))
        return;
    if (s > 0) {
        const QPainterPath curve = T.map(distributionCurve(code, c, s, df));
        context->save();
        context->setClipRect(T.mapRect(box), Qt::IntersectClip);
        fill_shadow(context, curve);
        fill_path(context, curve, style.colorForKey("HypothesisFillColor").value_or(Qt::lightGray));
        context->restore();
        context->save();
        QPainterPath region;
        const auto regions = pValueRegions(code, side, c, box.right());
        // The rectangles reach density 1, above the peak of a standard normal or t density (about
        // 0.4 at most), so they cut the curve only sideways.
        for (const auto &[from, to] : regions)
            region.addRect(T.mapRect(QRectF(from, 0, to - from, 1)));
        context->setClipPath(region, Qt::IntersectClip);
        // Fills the same curve again through the clip, so the outer colour replaces the first fill
        // only inside the regions.
        fill_path(context, curve, style.colorForKey("HypothesisOuterFillColor").value_or(Qt::gray));
        context->restore();
        if (record)
            record->p_value_regions = regions;
    }
    const double x = is_odds(code) ? std::exp(c) : c;
    ds_stroke_data_segment(context, style, "HypothesisCoefficientLine", QPointF(x, 0),
                           QPointF(x, ds_coefficient_density_peak(DSDistributionT, df)), T);
    if (record)
        record->coefficient_line_x = x;
}

// Marks up to ten standard errors on both sides of the estimate. The curve is the clip path, so
// each line ends at the outline; marks outside it are invisible but still recorded.
void DSCoefficientEstimatePainter::drawStandardErrors(int64_t code, const QRectF &box, const QTransform &T, double c,
                                                      double s, int64_t df, const DSStyle &style, QPainter *context,
                                                      DSEstimateDrawingRecord *record)
{
    if (!std::isfinite(c) || std::isnan(s) || s == 0 || std::isinf(s))
        return;
    const std::optional<DSLineStyle> line = style.lineStyleForKey("HypothesisStandardErrorLine");
    if (!line)
        return;
    context->save();
    context->setClipPath(T.map(distributionCurve(code, c, s, df)), Qt::IntersectClip);
    const double m = is_odds(code) ? std::exp(c) : c;
    // On the ratio scale the step is s * exp(c), the first-order width of exp(c), so marks are
    // evenly spaced: c = 0 and s = 0.5 give 1.5 and 0.5, then 2 and 0.
    const double d = is_odds(code) ? s * std::exp(c) : s;
    for (int k = 1; k <= 10; k++)
        for (const double x : {m + k * d, m - k * d}) {
            // With y counted upwards, bottom() is the largest y of the box and so its upper edge.
            const QPointF points[2] = {QPointF(x, 0), QPointF(x, box.bottom())};
            ds_plot_stroke_segment(points, *line, context, T);
            if (record)
                record->standard_error_marks.push_back(x);
        }
    context->restore();
}

// Draws one curve into R and returns the transform used, or an all-zero one when the range or peak
// allows no drawing. A scale below 1 lowers the curve.
QTransform DSCoefficientEstimatePainter::drawDistribution(int64_t code, double coefficient, double standardError,
                                                          int64_t df, int64_t side, double scale, double a, double b,
                                                          const DSStyle &style, const QRectF &R, bool yAxis,
                                                          QPainter *context, DSEstimateDrawingRecord *record)
{
    const double p = ds_coefficient_density_peak(code, df);
    const double m = 0.1 * (b - a);
    const double x0 = a - m, w_x = b - a + 2 * m;
    const double s_x = R.width() / w_x;
    if (!(s_x != 0) || !std::isfinite(s_x) || !(p > 0))
        return QTransform(0, 0, 0, 0, 0, 0);
    const QTransform T(s_x, 0, 0, R.height() * scale / p, -x0 * s_x, R.y() + 0.5);
    // The height p / scale undoes the scale in T, so the box always maps to the full height of R.
    const QRectF box(x0, 0, w_x, p / scale);
    context->save();
    drawDistributionInBox(code, box, T, coefficient, standardError, df, side, style, context, record);
    context->restore();
    if (style.lineStyleForKey("HypothesisStandardErrorLine"))
        drawStandardErrors(code, box, T, coefficient, standardError, df, style, context, record);
    if (yAxis) {
        const double v = no_effect_x(code, b);
        ds_stroke_data_segment(context, style, "HypothesisAxisLine", QPointF(v, 0), QPointF(v, p), T);
    }
    return T;
}

// Draws the axis with ticks every W/24 from the centre and returns the centre's offset. For W =
// 240 the tenth ticks fall at 20 and 220, under the ends of the labelled range, and are the tall
// ones.
double DSCoefficientEstimatePainter::drawXAxis(bool big, const DSStyle &style, const QRectF &bounds,
                                               QPainter *context)
{
    const std::optional<DSLineStyle> line = style.lineStyleForKey("HypothesisAxisLine");
    const double W = bounds.width(), x = bounds.x(), axis = 40.5;
    if (!line)
        return W / 2;
    const double major = style.doubleValueForKey("HypothesisAxisMajorTickHeight").value_or(6);
    const double minor = style.doubleValueForKey("HypothesisAxisMinorTickHeight").value_or(3);
    ds_configure_line(context, *line);
    context->drawLine(QPointF(x, axis), QPointF(x + W, axis));
    auto tick = [&](double at, double h) { context->drawLine(QPointF(x + at, axis - h), QPointF(x + at, axis + h)); };
    for (int k = 1; k <= 11; k++) {
        const double h = k == 10 ? major : minor;
        tick(W / 2 + k * W / 24, h);
        tick(W / 2 - k * W / 24, h);
    }
    // The centre tick is tall only when the caller says that it marks no effect.
    tick(W / 2, big ? major : minor);
    return W / 2;
}

namespace {

void draw_labels(const double values[3], const double positions[3], bool skipMiddle, const char *formatterKey,
                 const DSStyle &style, const QRectF &bounds, QPainter *context)
{
    const DSNumberFormatterICU *formatter = style.numberFormatterForKey(formatterKey);
    for (int i = 0; i < 3; i++) {
        if (i == 1 && skipMiddle)
            continue;
        ds_draw_styled_line(context, style, "HypothesisAxisLabelTextStyle",
                            ds_picture_string_from_number(formatter, values[i]), ds_align_center,
                            bounds.x() + positions[i], 20);
    }
}

} // namespace

void DSCoefficientEstimatePainter::drawAxisLabels(const double values[3], const DSStyle &style, const QRectF &bounds,
                                                  QPainter *context)
{
    const double W = bounds.width();
    const double positions[3] = {W / 12, W / 2, 11 * W / 12};
    draw_labels(values, positions, false, "ModelCoefficientFormatter", style, bounds, context);
}

void DSCoefficientEstimatePainter::drawAxisLabelsForOddsRatios(const double values[3], const DSStyle &style,
                                                               const QRectF &bounds, QPainter *context)
{
    const double W = bounds.width();
    // Places the middle label in proportion between the end labels: 0, 1, 2 puts 1 at W/2.
    const double positions[3] = {W / 12, W / 12 + (values[1] - values[0]) / (values[2] - values[0]) * (10 * W / 12),
                                 11 * W / 12};
    // Beyond 20 the label for 1 would crowd the left one and is left out: with W = 240 and a range
    // of 0 to 25 they would be 8 points apart.
    draw_labels(values, positions, values[2] > 20, "ModelOddsRatioFormatter", style, bounds, context);
}

// The range is symmetric, so b alone defines it and 0 is at the centre. The axis is drawn after
// the curve so that its line and ticks stay on top.
void DSCoefficientEstimatePainter::drawAxesAndDistribution(int64_t code, double c, double s, int64_t df,
                                                           int64_t side, double scale, double b,
                                                           const DSStyle &style, const QRectF &bounds,
                                                           QPainter *context, DSEstimateDrawingRecord *record)
{
    const double labels[3] = {-b, 0, b};
    drawAxisLabels(labels, style, bounds, context);
    if (record)
        record->axis_labels.assign(labels, labels + 3);
    drawDistribution(code, c, s, df, side, scale, -b, b, style, bounds.adjusted(0, 40, 0, -40), false, context,
                     record);
    drawXAxis(true, style, bounds, context);
}

void DSCoefficientEstimatePainter::drawAxesAndLogDistribution(int64_t code, double c, double s, int64_t df,
                                                              int64_t side, double scale, double a, double b,
                                                              const DSStyle &style, const QRectF &bounds,
                                                              QPainter *context, DSEstimateDrawingRecord *record)
{
    const double labels[3] = {a, 1, b};
    drawAxisLabelsForOddsRatios(labels, style, bounds, context);
    if (record)
        record->axis_labels.assign(labels, labels + 3);
    drawDistribution(code, c, s, df, side, scale, a, b, style, bounds.adjusted(0, 40, 0, -40), false, context,
                     record);
    // A range of 0 to 2 has 1 at its centre, which earns the tall middle tick.
    drawXAxis(b == 2, style, bounds, context);
}
