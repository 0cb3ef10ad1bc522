/*
 * Holds the defaults and helpers that the coefficient pictures share. The base painter declines to
 * draw and answers every question with nothing, so a subclass overrides just the parts it needs.
 * The error painter accepts an outcome whose regression carries a nonzero error code and writes
 * one centred message. The free functions pick an estimate's numbers for the active coefficient
 * set and evaluate the standard density of a distribution code. The peak and density functions
 * test the code's bits in the same order, so the peak equals the density at offset 0.
 */
#include "DSCoefficientPicturePainter.h"

#include <cmath>

#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSSmallNumberFormatter.h"
#include "ds_hue.h"
#include "ds_text_drawing.h"
#include "probdist.h"

bool DSCoefficientPicturePainter::wantsToDrawOutcome(DSOutcomeVariable *, DSExplanatoryVariable *,
                                                     const DSEstimateList &)
{
    return false;
}

std::optional<QString> DSCoefficientPicturePainter::titleForOutcome(DSOutcomeVariable *, DSExplanatoryVariable *,
                                                                    const DSEstimateList &)
{
    return std::nullopt;
}

std::optional<DSCoefficientPictureLegend> DSCoefficientPicturePainter::legendForOutcome(DSOutcomeVariable *,
                                                                                        DSExplanatoryVariable *,
                                                                                        const DSEstimateList &,
                                                                                        DSStyle *)
{
    return std::nullopt;
}

void DSCoefficientPicturePainter::drawOutcome(DSOutcomeVariable *, DSExplanatoryVariable *, const DSEstimateList &,
                                              DSStyle *, const QRectF &, QPainter *)
{
}

void DSCoefficientPicturePainter::mouseDownAtPoint(QPointF, DSOutcomeVariable *, DSExplanatoryVariable *,
                                                   const DSEstimateList &)
{
}

bool DSCoefficientErrorPainter::wantsToDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *,
                                                   const DSEstimateList &)
{
    // An outcome whose regression has not run is declined here, which leaves drawOutcome a
    // regression to read the code from.
    return outcome && outcome->temp_regression() && outcome->temp_regression()->error_code != 0;
}

QString DSCoefficientErrorPainter::messageForErrorCode(int64_t code)
{
    // Code 6 has no text of its own and gets the general message, like any unlisted code.
    switch (code) {
    case 1: return QStringLiteral("Not enough columns. Try including more.");
    case 2: return QStringLiteral("Not enough observations. Try a simpler model.");
    case 3: return QStringLiteral("Not enough data. Try fewer filters.");
    case 4: return QStringLiteral("Not enough instruments. Try including more.");
    case 5: return QStringLiteral("Some columns are redundant. Try a simpler model.");
    case 7: return QStringLiteral("The regression failed to converge.");
    default: return QStringLiteral("An error occurred while running the regression.");
    }
}

void DSCoefficientErrorPainter::drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *,
                                            const DSEstimateList &, DSStyle *style, const QRectF &bounds,
                                            QPainter *context)
{
    if (!style || !outcome || !outcome->temp_regression())
        return;
    ds_draw_styled_line(context, *style, "ModelErrorTextStyle",
                        messageForErrorCode(outcome->temp_regression()->error_code), ds_align_center,
                        bounds.center().x(), bounds.center().y());
}

QString ds_coefficient_p_value_string(double p, const DSStyle &style)
{
    return QStringLiteral("= ") + ds_picture_string_from_number(style.numberFormatterForKey("ModelPValueFormatter"),
                                                               ds_p_value_to_show(p));
}

namespace {

// The set of the estimate's values: the constant keeps one per set of the
// fit, other estimates one per set of the model.
int64_t set_for(const DSOutcomeVariable *outcome, const DSRegressionEstimate *estimate)
{
    // With coefficient_offset 3 and active set 5, an ordinary estimate reads set 5 and the
    // constant reads 5 - 3 = 2. A negative active set becomes 3, so the constant then reads its
    // set 0.
    int64_t set = outcome->active_coefficient_set();
    if (set < 0)
        set = outcome->coefficient_offset;
    return estimate->is_constant ? set - outcome->coefficient_offset : set;
}

} // namespace

double ds_estimate_coefficient(const DSOutcomeVariable *outcome, const DSRegressionEstimate *estimate)
{
    return estimate->coefficientForCoefficientSet(set_for(outcome, estimate));
}

double ds_estimate_standard_error(const DSOutcomeVariable *outcome, const DSRegressionEstimate *estimate)
{
    return estimate->standardErrorForCoefficientSet(set_for(outcome, estimate));
}

double ds_coefficient_density_peak(int64_t code, int64_t df)
{
    // Bit 1 is tested first, so a code with both bits set is treated as Student t. That branch
    // needs df above 0, because it divides by the root of df. With df 1 the peak is 1 / pi, about
    // 0.318, against 0.399 for the normal.
    if (code & 1)
        return 1 / (std::sqrt(double(df)) * ds_beta(0.5, double(df) / 2));
    if (code & 2)
        return 0.3989422804014327;
    return 0;
}

double ds_coefficient_standard_density(int64_t code, int64_t df, double f)
{
    // The offset f is in standard errors from the centre, so a curve over raw coefficients also
    // has to divide the result by the standard error to keep its area at 1. For the normal, f = 1
    // gives about 0.242.
    if (code & 1) {
        const double n = double(df);
        return std::pow(1 + f * f / n, -(n + 1) / 2) / (std::sqrt(n) * ds_beta(0.5, n / 2));
    }
    if (code & 2)
        return std::exp(-f * f / 2) * 0.3989422804014327;
    return 0;
}

void ds_stroke_data_segment(QPainter *context, const DSStyle &style, const char *key, QPointF from, QPointF to,
                            const QTransform &transform)
{
    const std::optional<DSLineStyle> line = style.lineStyleForKey(key);
    if (!line)
        return;
    // The points stay in data coordinates and the transform is handed on beside them; this
    // function does not set it on the painter.
    const QPointF points[2] = {from, to};
    ds_plot_stroke_segment(points, *line, context, transform);
}

QColor ds_hue_color(double hue, double saturation, double lightness)
{
    const ds_color_s c = ds_hsl_to_rgb(hue, saturation, lightness);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}
