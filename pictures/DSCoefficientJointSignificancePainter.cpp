/*
 * Tests several coefficients jointly and paints the reference density with the tail beyond the
 * statistic filled. The hypothesis code is settled first; testStatistic then asks the
 * post-estimator about the selected estimates, or the variable when none are selected. The legend
 * and the drawing both take this path, so the printed p-value and the filled tail belong to one
 * statistic. The outcome's normal flag picks chi-square on W or F on W / q. NaN stands for no test
 * and ends both early.
 */
#include "DSCoefficientJointSignificancePainter.h"

#include <cmath>

#include "DSExplanatoryVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSRegressionPostEstimator.h"
#include "probdist.h"

namespace {

// The F curve writes its step out as 0.025, which is kFMax / kCurvePoints = 5 / 200, and the
// chi-square curve divides its range by 201, so changing this count means changing both curves.
constexpr int kCurvePoints = 200;
// The F picture's x range.
constexpr double kFMax = 5;
// The chi-square picture reaches the upper 0.5 % point.
constexpr double kChiSquareTail = 0.005;

// The distribution is a set of flags, so the bit is tested and not equality: a code combining
// normal with the odds-ratio scale must pick chi-square too.
bool normal_code(const DSOutcomeVariable *outcome) { return (outcome->coefficientDistribution() & DSDistributionNormal) != 0; }

int64_t df_of(const DSOutcomeVariable *outcome)
{
    return outcome->temp_regression() ? outcome->temp_regression()->df : 0;
}

// Summing logarithms keeps a large k from overflowing the power and the gamma function. lg must be
// lgamma(k / 2). x has to be above 0: with k = 2 a zero would multiply 0 by minus infinity and
// give NaN.
double chi_square_density(double x, double k, double lg)
{
    return std::exp((k / 2 - 1) * std::log(x) - x / 2 - (k / 2) * std::log(2.0) - lg);
}

double f_density(double x, double a, double b, double lb)
{
    return std::exp((a / 2) * std::log(a / b) - lb + (a / 2 - 1) * std::log(x) - ((a + b) / 2) * std::log(x * a / b + 1));
}

// Steps 4 to 8 of both pictures: the curve in the fill colour, the tail
// beyond the statistic in the outer colour, the axes and the statistic.
QTransform draw_density(const QPainterPath &curve, double x, double X, double Y, const DSStyle &style,
                        const QRectF &R, QPainter *context)
{
    const QTransform T(R.width() / X, 0, 0, R.height() / Y, R.x() + 0.5, R.y() + 0.5);
    const QPainterPath mapped = T.map(curve);
    context->save();
    // The clip cuts the curve at height Y, which matters for one numerator degree of freedom,
    // where the density grows without bound towards 0.
    context->setClipRect(T.mapRect(QRectF(0, 0, X, Y)), Qt::IntersectClip);
    context->setPen(Qt::NoPen);
    context->setBrush(style.colorForKey("HypothesisFillColor").value_or(Qt::lightGray));
    context->drawPath(mapped);
    context->restore();
    // The tail is the same path filled again through a clip from x to X, so its edge matches the
    // first fill. A statistic past the right end, such as F = 7 on an axis to 5, gets neither tail
    // nor line.
    if (x < X) {
        context->save();
        context->setClipRect(T.mapRect(QRectF(x, 0, X - x, Y)), Qt::IntersectClip);
        context->setPen(Qt::NoPen);
        context->setBrush(style.colorForKey("HypothesisOuterFillColor").value_or(Qt::gray));
        context->drawPath(mapped);
        context->restore();
    }
    ds_stroke_data_segment(context, style, "HypothesisAxisLine", QPointF(0, 0), QPointF(0, Y), T);
    ds_stroke_data_segment(context, style, "HypothesisAxisLine", QPointF(0, 0), QPointF(X, 0), T);
    if (x < X)
        ds_stroke_data_segment(context, style, "HypothesisZeroLine", QPointF(x, 0), QPointF(x, Y), T);
    return T;
}

} // namespace

int64_t DSCoefficientJointSignificancePainter::hypothesisFor(DSOutcomeVariable *outcome,
                                                             const DSEstimateList &estimates)
{
    // With no estimates selected, testStatistic uses the variable's own statistic, which takes no
    // hypothesis code, so the model's setting must not reach the title either.
    if (estimates.empty() || !outcome->model())
        return DSNullAllZero;
    return outcome->model()->null_hypothesis();
}

int64_t DSCoefficientJointSignificancePainter::testedHypothesisFor(DSOutcomeVariable *outcome,
                                                                   const DSEstimateList &estimates)
{
    // A stored code of no hypothesis (a new model's 0) tests all
    // coefficients zero; the title stays away as for any such code.
    const int64_t code = hypothesisFor(outcome, estimates);
    // Relies on the four codes being consecutive, 2 to 5: a stored 4 is tested as it is, a 0
    // becomes 2.
    return code >= DSNullAllZero && code <= DSNullSumOne ? code : DSNullAllZero;
}

bool DSCoefficientJointSignificancePainter::wantsToDrawOutcome(DSOutcomeVariable *outcome,
                                                               DSExplanatoryVariable *variable,
                                                               const DSEstimateList &estimates)
{
    if (outcome->hasMultipleCoefficientSets() && !outcome->active_category)
        return true;
    if (variable || estimates.size() < 2)
        return false;
    // An estimate of an excluded variable or an omitted constant turns the whole picture down.
    // Other omitted estimates pass here and are skipped later, when coefficients are counted and
    // positions gathered.
    for (const DSRegressionEstimate *e : estimates) {
        if (e->variable && !e->variable->is_included())
            return false;
        if (e->is_constant && e->is_omitted())
            return false;
    }
    return true;
}

int64_t DSCoefficientJointSignificancePainter::numberOfCoefficientsForOutcome(DSOutcomeVariable *outcome,
                                                                              DSExplanatoryVariable *variable,
                                                                              const DSEstimateList &estimates)
{
    if (estimates.empty())
        return variable ? variable->temp_number_of_restrictions * outcome->temp_number_of_restrictions() : 0;
    int64_t n = 0;
    for (const DSRegressionEstimate *e : estimates)
        if (!e->is_omitted())
            n++;
    // Set -1 means all sets at once. Three estimates with one omitted and 2 outcome restrictions
    // count as 2 * 2 = 4, but as 2 when a single set is active.
    return outcome->active_coefficient_set() == -1 ? n * outcome->temp_number_of_restrictions() : n;
}

double DSCoefficientJointSignificancePainter::postEstimatedTestStatistic(int64_t code, DSOutcomeVariable *outcome,
                                                                         const DSEstimateList &estimates, int64_t *df)
{
    DSRegression *regression = outcome->temp_regression();
    if (df)
        *df = 0;
    if (!regression || !regression->post_estimator || !outcome->model())
        return std::nan("");
    // Coefficients lie set after set, k to a set, so index i of set s is at i + k * s. With k = 4,
    // index 2 is at 2 in set 0 and at 10 in set 2.
    const int64_t k = outcome->model()->numberOfIncludedRegressors();
    const int64_t r = outcome->active_coefficient_set();
    std::vector<int64_t> positions;
    // The post-estimator's coefficients are those of the outcome's own fit.
    auto add = [&](int64_t set) {
        for (const DSRegressionEstimate *e : estimates)
            if (!e->is_omitted())
                positions.push_back(e->coefficient_index + k * set);
    };
    if (r != -1) {
        // The active set's number includes the outcome's offset, which has to come off first: set
        // 3 with offset 2 is set 1 here, so with k = 4 index 2 becomes position 6.
        add(r - outcome->coefficient_offset);
    } else {
        // The base category is left out of the test but keeps its number: of three sets with base
        // 1, sets 0 and 2 are added, not 0 and 1.
        const int64_t S = regression->numberOfCoefficientSetsForOutcome(outcome);
        for (int64_t j = 0; j < S; j++)
            if (!outcome->isBaseCategoryEqualToCategoryIndex(j))
                add(j);
    }
    int64_t q = 0;
    const double W = regression->post_estimator->waldStatisticForNullHypothesis(code, positions, &q);
    if (df)
        *df = q;
    return W;
}

double DSCoefficientJointSignificancePainter::testStatistic(int64_t code, DSOutcomeVariable *outcome,
                                                            DSExplanatoryVariable *variable,
                                                            const DSEstimateList &estimates, int64_t *df)
{
    double W = std::nan("");
    int64_t q = 0;
    if (!estimates.empty()) {
        W = postEstimatedTestStatistic(code, outcome, estimates, &q);
    } else if (variable) {
        W = variable->multipleWaldStatisticsForOutcomeIndex(outcome->index());
        q = variable->temp_number_of_restrictions * outcome->temp_number_of_restrictions();
    }
    if (df)
        *df = q;
    // F is the Wald statistic per restriction: W = 12 with q = 3 gives 4. When no test was
    // possible W is NaN, and the division by q = 0 leaves it NaN for the callers to check.
    return normal_code(outcome) ? W : W / double(q);
}

std::optional<QString> DSCoefficientJointSignificancePainter::titleForOutcome(DSOutcomeVariable *outcome,
                                                                              DSExplanatoryVariable *variable,
                                                                              const DSEstimateList &estimates)
{
    const int64_t n = numberOfCoefficientsForOutcome(outcome, variable, estimates);
    QString subject;
    if (estimates.size() == 1)
        subject = QStringLiteral("%1 (%2 coefficients)").arg(QString::fromStdString(estimates.front()->name())).arg(n);
    else if (variable)
        subject = QStringLiteral("%1 (%2 coefficients)").arg(QString::fromStdString(variable->name())).arg(n);
    else if (estimates.size() >= 2)
        subject = QStringLiteral("%1 selected coefficients").arg(n);
    else
        subject = QString::fromStdString(outcome->name());
    switch (hypothesisFor(outcome, estimates)) {
    case DSNullAllZero: return QStringLiteral("Combined significance test for %1").arg(subject);
    case DSNullAllEqual: return QStringLiteral("Equality test for %1").arg(subject);
    case DSNullSumZero: return QStringLiteral("Sum-to-zero test for %1").arg(subject);
    case DSNullSumOne: return QStringLiteral("Sum-to-one test for %1").arg(subject);
    default: return std::nullopt;
    }
}

std::optional<DSCoefficientPictureLegend> DSCoefficientJointSignificancePainter::legendForOutcome(
    DSOutcomeVariable *outcome, DSExplanatoryVariable *variable, const DSEstimateList &estimates, DSStyle *style)
{
    int64_t q = 0;
    const double x = testStatistic(testedHypothesisFor(outcome, estimates), outcome, variable, estimates, &q);
    // Without restrictions there is no reference distribution to take a p-value from, so q = 0
    // gives no legend either.
    if (std::isnan(x) || q == 0 || !style)
        return std::nullopt;
    if (normal_code(outcome))
        return legendForJointStatistic(x, QStringLiteral("χ²(%1)").arg(q), ds_p_value_chi_square(q, x), *style);
    const int64_t d = df_of(outcome);
    return legendForJointStatistic(x, QStringLiteral("F(%1, %2)").arg(q).arg(d), ds_p_value_f(q, d, x), *style);
}

void DSCoefficientJointSignificancePainter::drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                                        const DSEstimateList &estimates, DSStyle *style,
                                                        const QRectF &bounds, QPainter *context)
{
    int64_t q = 0;
    const double x = testStatistic(testedHypothesisFor(outcome, estimates), outcome, variable, estimates, &q);
    if (std::isnan(x) || !style)
        return;
    const QRectF box(bounds.x() + 20, bounds.y() + 20, bounds.width() - 40, bounds.height() - 80);
    temp_transform_ = normal_code(outcome) ? drawChiSquareDistribution(x, q, *style, box, context)
                                           : drawFDistribution(x, q, df_of(outcome), *style, box, context);
}

QString DSCoefficientJointSignificancePainter::stringForJointStatistic(double statistic, const DSStyle &style)
{
    return QStringLiteral("= ") +
           ds_picture_string_from_number(style.numberFormatterForKey("ModelFStatisticFormatter"), statistic);
}

DSCoefficientPictureLegend DSCoefficientJointSignificancePainter::legendForJointStatistic(double statistic,
                                                                                          const QString &name,
                                                                                          double pValue,
                                                                                          const DSStyle &style)
{
    const QString p_text = ds_coefficient_p_value_string(pValue, style);
    const QString s_text = stringForJointStatistic(statistic, style);
    double w = 56;
    for (const QString &text : {p_text, s_text})
        w = std::max(w, ds_styled_line_width(style, "HypothesisLegendRHSTextStyle", text));
    DSCoefficientPictureLegend legend;
    legend.left_size = QSizeF(37, 40);
    legend.right_size = QSizeF(w, 40);
    DSCoefficientPictureLegendEntry p_row;
    // draw_density fills the tail from the same style key, so the square matches it. A caller can
    // override the key beforehand, as the multiple-estimate painter does.
    p_row.box_color = style.colorForKey("HypothesisOuterFillColor");
    p_row.left_string = QStringLiteral("p ");
    p_row.right_string = p_text;
    legend.addEntry(p_row);
    DSCoefficientPictureLegendEntry s_row;
    s_row.left_string = name + QStringLiteral(" ");
    s_row.right_string = s_text;
    legend.addEntry(s_row);
    return legend;
}

QPainterPath DSCoefficientJointSignificancePainter::chiSquareCurve(int64_t df, double X)
{
    const double k = double(df), lg = std::lgamma(k / 2);
    QPainterPath path;
    path.moveTo(0, 0);
    // For k = 2 the density starts at exactly 0.5, so the outline first goes straight up the axis
    // instead of slanting to the first point.
    if (df == 2)
        path.lineTo(0, 0.5);
    for (int i = 0; i < kCurvePoints; i++) {
        // The half step keeps x off 0, where the density would take the logarithm of 0. With X =
        // 20.1 the points run from 0.05 to 19.95 in steps of 0.1.
        const double x = (i + 0.5) * X / 201;
        path.lineTo(x, chi_square_density(x, k, lg));
    }
    path.lineTo(X, 0);
    path.closeSubpath();
    return path;
}

QPainterPath DSCoefficientJointSignificancePainter::FCurve(int64_t df1, int64_t df2)
{
    const double a = double(df1), b = double(df2), lb = ds_log_beta(a / 2, b / 2);
    QPainterPath path;
    path.moveTo(0, 0);
    if (df1 == 2)
        path.lineTo(0, 1);
    for (int i = 0; i < kCurvePoints; i++) {
        const double x = 0.025 * i + 0.0125;
        path.lineTo(x, f_density(x, a, b, lb));
    }
    path.closeSubpath();
    return path;
}

QTransform DSCoefficientJointSignificancePainter::drawChiSquareDistribution(double x, int64_t k, const DSStyle &style,
                                                                            const QRectF &R, QPainter *context)
{
    if (k <= 0)
        return QTransform(0, 0, 0, 0, 0, 0);
    // Above k = 2 the height is the density at the mode k - 2, so the peak just reaches the top: k
    // = 4 gives x = 2 and about 0.184. For k = 2 the peak of 0.5 takes half the height; k = 1 has
    // no finite peak and gets a fixed 3.
    const double Y = k == 1 ? 3 : k == 2 ? 1 : chi_square_density(double(k - 2), double(k), std::lgamma(double(k) / 2));
    const double X = ds_critical_value_chi_square(k, kChiSquareTail);
    return draw_density(chiSquareCurve(k, X), x, X, Y, style, R, context);
}

QTransform DSCoefficientJointSignificancePainter::drawFDistribution(double x, int64_t a, int64_t b,
                                                                    const DSStyle &style, const QRectF &R,
                                                                    QPainter *context)
{
    if (a <= 0 || b <= 0)
        return QTransform(0, 0, 0, 0, 0, 0);
    // The mode (a - 2) / a * b / (b + 2), written with reciprocals: a = 4 and b = 10 give 0.25 /
    // 0.6, about 0.417. For a of 1 or 2 it is not positive, as the density is highest at 0, and
    // the fixed height 2 applies.
    const double m = (0.5 - 1.0 / double(a)) / (1.0 / double(b) + 0.5);
    const double Y = m <= 0 ? 2 : f_density(m, double(a), double(b), ds_log_beta(double(a) / 2, double(b) / 2));
    return draw_density(FCurve(a, b), x, kFMax, Y, style, R, context);
}
