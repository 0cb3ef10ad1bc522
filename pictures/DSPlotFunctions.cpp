/*
 * Chooses round axis limits for coefficients and odds ratios, and strokes lines with a style. The
 * axis functions pass the log10 of the extent they must cover to one rounding function, which
 * answers 2, 5 or 10 times a power of ten. The stroking functions all set the pen through the same
 * routine, which changes the painter it is given.
 */
#include "DSPlotFunctions.h"

#include <QPen>

#include <algorithm>

namespace {

// log10 5 and log10 2: the fractions of a decade where the nice number
// moves from 5 to 10 and from 2 to 5.
constexpr double kLog10Of5 = 0.6989700043360189;
constexpr double kLog10Of2 = 0.3010299956639812;

} // namespace

double ds_plot_nice_number(double x)
{
    // Floor, not truncation, keeps f in [0, 1) for negative x. For 0.03, x is about -1.52, so k =
    // -2, f = 0.48 and the result is 0.05.
    const double k = std::floor(x);
    const double f = x - k;
    if (f > kLog10Of5)
        return std::pow(10.0, k + 1);
    if (f > kLog10Of2)
        return 5 * std::pow(10.0, k);
    return 2 * std::pow(10.0, k);
}

double ds_plot_estimate_axis_extent(double coefficient, double standard_error)
{
    if (coefficient == 0 && standard_error == 0)
        return 1;
    return ds_plot_nice_number(std::log10(2 * standard_error + std::fabs(coefficient)));
}

namespace {

bool near_one(double lo, double hi)
{
    return lo > 0.9 && lo < 1.1 && hi > 0.9 && hi < 1.1;
}

double deviation_from_one(double lo, double hi)
{
    return ds_plot_nice_number(std::log10(std::max(std::fabs(hi - 1), std::fabs(lo - 1))));
}

} // namespace

double ds_plot_odds_ratio_axis_min(double coefficient, double standard_error)
{
    const double lo = std::exp(coefficient - 2 * standard_error);
    const double hi = std::exp(coefficient + 2 * standard_error);
    // With lo = 0.96 and hi = 1.03 the larger deviation 0.04 rounds up to 0.05, so the axis runs
    // from 0.95 to 1.05. Min and max must use the same test to stay symmetric.
    return near_one(lo, hi) ? 1 - deviation_from_one(lo, hi) : 0;
}

double ds_plot_odds_ratio_axis_max(double coefficient, double standard_error)
{
    const double lo = std::exp(coefficient - 2 * standard_error);
    const double hi = std::exp(coefficient + 2 * standard_error);
    if (near_one(lo, hi))
        return 1 + deviation_from_one(lo, hi);
    if (hi < 2)
        return 2;
    return ds_plot_nice_number(std::log10(hi));
}

void ds_configure_line(QPainter *painter, const DSLineStyle &style)
{
    QPen pen(style.color);
    pen.setWidthF(style.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (style.dash.empty() || style.width <= 0) {
        pen.setStyle(style.width <= 0 ? Qt::NoPen : Qt::SolidLine);
    } else {
        // Qt measures dashes in pen widths; the style gives points.
        QList<qreal> pattern;
        for (double length : style.dash)
            pattern.append(length / style.width);
        // Qt expects dash and gap in pairs, so an odd pattern repeats its last length: 4, 2, 1
        // becomes 4, 2, 1, 1.
        if (pattern.size() % 2)
            pattern.append(pattern.back());
        pen.setDashPattern(pattern);
        pen.setDashOffset(0);
    }
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
}

void ds_plot_stroke_segment(const QPointF points[2], const DSLineStyle &style, QPainter *painter,
                            const QTransform &transform)
{
    ds_configure_line(painter, style);
    // Mapping the points instead of transforming the painter keeps the pen width and dashes
    // unscaled. The pen stays set afterwards.
    painter->drawLine(transform.map(points[0]), transform.map(points[1]));
}

void ds_stroke_line_for_key(QPainter *painter, const DSStyle &style, const std::string &key, QPointF from,
                            QPointF to)
{
    const std::optional<DSLineStyle> line = style.lineStyleForKey(key);
    if (!line)
        return;
    painter->save();
    ds_configure_line(painter, *line);
    painter->drawLine(from, to);
    painter->restore();
}
