/*
 * Draws a step curve of (time, level) points into a rectangle. One transform carries time across
 * the width and level 0 to 1 from R.top() to R.bottom(); the area and the stroke share it, and
 * they leave out the same points, so their outlines agree. The grid and the notches work out their
 * heights straight from the rectangle by the same rule, so a change to the level mapping has to be
 * made in all three places. ds_draw_cdf stacks the parts, and what is drawn later covers what came
 * before.
 */
#include "DSSurvivorshipDrawing.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "DSNumberFormatterICU.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStyle.h"
#include "ds_text_drawing.h"

namespace {

// A notch reaches this far left of the box; its label ends further left
// and sits a little below the notch.
constexpr double kNotchLength = 4;
constexpr double kLabelGap = 8;
constexpr double kLabelDrop = 4;

// An inner point of a vertical run: neither end of the curve, and at the
// x of both neighbours.
bool inner_of_vertical_run(const std::vector<QPointF> &points, size_t i)
{
    // The two index tests come first because they guard the reads at i - 1 and i + 1. With x
    // values 0, 2, 2, 2, 5 just index 2 is inner: indexes 1 and 3 are the ends of the run and are
    // kept, so the vertical stroke still has its full height.
    return i > 0 && i + 1 < points.size() && points[i].x() == points[i - 1].x() && points[i].x() == points[i + 1].x();
}

QPointF clamped(const QPointF &p) { return QPointF(p.x(), std::clamp(p.y(), 0.0, 1.0)); }

} // namespace

QTransform ds_cdf_transform(double min, double max, const QRectF &R)
{
    // An empty or reversed time range gives scale 0, which puts all times at R.left() instead of
    // dividing by zero.
    const double sx = max > min ? R.width() / (max - min) : 0;
    // The x offset cancels min. With min 10, max 20, left 50 and width 200 the scale is 20 and the
    // offset -150, so time 15 lands at 150, the middle of the box.
    return QTransform(sx, 0, 0, R.height(), R.left() - min * sx, R.top());
}

void ds_draw_cdf_grid_lines(const QRectF &R, DSStyle *style, QPainter *context)
{
    // A missing count becomes -1 and the loop draws nothing. Counting starts at 1 because level 0
    // is where the time axis runs; with n = 4 the lines stand at 1/4, 1/2, 3/4 and the full
    // height.
    const int64_t n = style->integerValueForKey("SurvivorshipGridLineCount").value_or(-1);
    for (int64_t i = 1; i <= n; ++i) {
        const double y = R.top() + R.height() * double(i) / double(n);
        ds_stroke_line_for_key(context, *style, "SurvivorshipGridLine", QPointF(R.left(), y), QPointF(R.right(), y));
    }
}

std::vector<QString> ds_draw_cdf_notches(const QRectF &R, DSStyle *style, QPainter *context)
{
    std::vector<QString> drawn_labels;
    const int64_t n = style->integerValueForKey("SurvivorshipGridLabelCount").value_or(-1);
    const std::optional<DSTextStyle> text = style->textStyleForKey("SurvivorshipLevelTextStyle");
    // Returning before save() keeps the save and restore calls paired.
    if (n <= 0)
        return drawn_labels;
    DSNumberFormatterICU percent;
    percent.setNumberStyle(DSNumberFormatterICU::PercentStyle);
    context->save();
    // Without the axis line the notches take the context's current pen.
    if (const std::optional<DSLineStyle> axis = style->lineStyleForKey("SurvivorshipAxisLine"))
        ds_configure_line(context, *axis);
    std::vector<QRectF> placed;
    // From the top level down, so that a crowded lower label gives way to
    // the one above it; level 0 has neither notch nor label.
    for (int64_t k = n; k >= 1; --k) {
        const double level = double(k) / double(n);
        const double y = R.top() + R.height() * level;
        context->drawLine(QPointF(R.left(), y), QPointF(R.left() - kNotchLength, y));
        if (!text)
            continue;
        // A number the formatter can't turn into text gives an empty label, not a failure.
        const QString label = QString::fromStdString(percent.stringFromNumber(level).value_or(std::string()));
        // The bounds are measured with the same style, alignment and position as the drawing call
        // below; the two must change together or the overlap test checks the wrong place.
        const QRectF bounds =
            ds_styled_line_bounds(*style, "SurvivorshipLevelTextStyle", label, ds_align_right, R.left() - kLabelGap,
                                  y - kLabelDrop);
        // A label that is left out still has its notch, which was drawn above, and it is not added
        // to placed, so it can't push out a lower one.
        if (std::any_of(placed.begin(), placed.end(), [&](const QRectF &r) { return r.intersects(bounds); }))
            continue;
        ds_draw_styled_line(context, *style, "SurvivorshipLevelTextStyle", label, ds_align_right, R.left() - kLabelGap,
                            y - kLabelDrop);
        placed.push_back(bounds);
        drawn_labels.push_back(label);
    }
    context->restore();
    return drawn_labels;
}

void ds_draw_cdf_axes(const QRectF &R, DSStyle *style, QPainter *context)
{
    ds_stroke_line_for_key(context, *style, "SurvivorshipAxisLine", QPointF(R.left(), R.bottom()),
                           QPointF(R.left(), R.top()));
    ds_stroke_line_for_key(context, *style, "SurvivorshipAxisLine", QPointF(R.left(), R.top()),
                           QPointF(R.right(), R.top()));
}

QPainterPath ds_cdf_line_path(const std::vector<QPointF> &points, const QTransform &transform)
{
    QPainterPath path;
    if (points.empty())
        return path;
    // Only the first point is taken as it is.
    path.moveTo(transform.map(points.front()));
    // Inner points are skipped, not merged: the run becomes one straight segment between its two
    // ends.
    for (size_t i = 1; i < points.size(); ++i)
        if (!inner_of_vertical_run(points, i))
            path.lineTo(transform.map(clamped(points[i])));
    return path;
}

void ds_stroke_cdf_line(const std::vector<QPointF> &points, const QTransform &transform, DSStyle *style,
                        QPainter *context)
{
    const std::optional<DSLineStyle> line = style->lineStyleForKey("SurvivorshipStrokeLine");
    if (!line || points.empty())
        return;
    context->save();
    ds_configure_line(context, *line);
    context->drawPath(ds_cdf_line_path(points, transform));
    context->restore();
}

QPainterPath ds_cdf_fill_path(const std::vector<QPointF> &points, const QTransform &transform, const QRectF &R)
{
    QPainterPath area;
    // The outline starts at level 1 on the left edge, so a curve whose first point is at the left
    // with level 1 adds no extra edge.
    area.moveTo(R.left(), R.bottom());
    // Kept in drawing coordinates, for the closing edge down to level 0. With no points it stays
    // at the left edge and the path encloses no area.
    double last_x = R.left();
    for (size_t i = 0; i < points.size(); ++i) {
        if (inner_of_vertical_run(points, i))
            continue;
        const QPointF p = transform.map(clamped(points[i]));
        area.lineTo(p);
        last_x = p.x();
    }
    area.lineTo(last_x, R.top());
    area.lineTo(R.left(), R.top());
    area.lineTo(R.left(), R.bottom());
    return area;
}

void ds_fill_cdf_line(const std::vector<QPointF> &points, const QTransform &transform, const QRectF &R,
                      const QColor &color, QPainter *context)
{
    context->fillPath(ds_cdf_fill_path(points, transform, R), color);
}

void ds_draw_cdf(const std::vector<QPointF> &points, double min, double max, const QColor *color, DSStyle *style,
                 const QRectF &R, QPainter *context)
{
    context->save();
    // The grid goes first so that the area and the curve lie over it.
    if (style->lineStyleForKey("SurvivorshipGridLine"))
        ds_draw_cdf_grid_lines(R, style, context);
    const QTransform t = ds_cdf_transform(min, max, R);
    // A null colour leaves out the area and keeps the curve.
    if (color)
        ds_fill_cdf_line(points, t, R, *color, context);
    ds_stroke_cdf_line(points, t, style, context);
    if (style->lineStyleForKey("SurvivorshipAxisLine"))
        ds_draw_cdf_axes(R, style, context);
    if (style->textStyleForKey("SurvivorshipLevelTextStyle"))
        (void)ds_draw_cdf_notches(R, style, context);
    context->restore();
}
