#include "DSSurvivorshipDrawing.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStyle.h"

QTransform ds_cdf_transform(double min, double max, const QRectF &R)
{
    const double sx = max > min ? R.width() / (max - min) : 0;
    return QTransform(sx, 0, 0, R.height(), R.left() - min * sx, R.top());
}

void ds_draw_cdf_grid_lines(const QRectF &R, DSStyle *style, QPainter *context)
{
    const int64_t n = style->integerValueForKey("SurvivorshipGridLineCount").value_or(-1);
    if (n <= 0)
        return;
    for (int64_t i = 1; i <= n; ++i) {
        const double y = R.top() + R.height() * double(i) / double(n);
        ds_stroke_line_for_key(context, *style, "SurvivorshipGridLine", QPointF(R.left(), y), QPointF(R.right(), y));
    }
}

void ds_draw_cdf_notches(const QRectF &R, DSStyle *style, QPainter *context)
{
    const int64_t n = style->integerValueForKey("SurvivorshipGridLabelCount").value_or(-1);
    if (n <= 0 || !style->textStyleForKey("SurvivorshipLevelTextStyle"))
        return;
    for (int64_t i = 0; i <= n; ++i) {
        const double level = double(i) / double(n);
        const double y = R.top() + R.height() * level;
        ds_stroke_line_for_key(context, *style, "SurvivorshipAxisLine", QPointF(R.left() - 4, y), QPointF(R.left(), y));
        char text[16];
        std::snprintf(text, sizeof text, "%g", level);
        ds_draw_styled_line(context, *style, "SurvivorshipLevelTextStyle", QString::fromLatin1(text), 1, R.left() - 6,
                            y - 3);
    }
}

void ds_draw_cdf_axes(const QRectF &R, DSStyle *style, QPainter *context)
{
    ds_stroke_line_for_key(context, *style, "SurvivorshipAxisLine", QPointF(R.left(), R.top()),
                           QPointF(R.left(), R.bottom()));
    ds_stroke_line_for_key(context, *style, "SurvivorshipAxisLine", QPointF(R.left(), R.top()),
                           QPointF(R.right(), R.top()));
}

void ds_stroke_cdf_line(const std::vector<QPointF> &points, const QTransform &transform, DSStyle *style,
                        QPainter *context)
{
    const std::optional<DSLineStyle> line = style->lineStyleForKey("SurvivorshipStrokeLine");
    if (!line || points.empty())
        return;
    QPainterPath path;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && i + 1 < points.size() && points[i].x() == points[i - 1].x() && points[i].x() == points[i + 1].x())
            continue;
        const QPointF p = transform.map(QPointF(points[i].x(), std::clamp(points[i].y(), 0.0, 1.0)));
        if (path.elementCount() == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    context->save();
    ds_configure_line(context, *line);
    context->drawPath(path);
    context->restore();
}

void ds_draw_cdf(const std::vector<QPointF> &points, double min, double max, const QColor *color, DSStyle *style,
                 const QRectF &R, QPainter *context)
{
    context->save();
    ds_draw_cdf_grid_lines(R, style, context);
    const QTransform t = ds_cdf_transform(min, max, R);
    if (color && !points.empty()) {
        QPainterPath area;
        area.moveTo(t.map(QPointF(points.front().x(), 0)));
        for (const QPointF &p : points)
            area.lineTo(t.map(p));
        area.lineTo(t.map(QPointF(points.back().x(), 0)));
        area.closeSubpath();
        context->fillPath(area, *color);
    }
    ds_stroke_cdf_line(points, t, style, context);
    ds_draw_cdf_axes(R, style, context);
    ds_draw_cdf_notches(R, style, context);
    context->restore();
}
