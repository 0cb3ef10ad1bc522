// Drawing of a filled step curve of levels 0 to 1 over a time axis, with its
// grid, axes and level notches: the survival pictures share it.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QRectF>
#include <QTransform>

#include <vector>

class DSStyle;

// The transform from (time, level) with time a..b and level 0..1 onto the
// rectangle.
QTransform ds_cdf_transform(double min, double max, const QRectF &bounds);
// In a saved state: the grid (SurvivorshipGridLine), the area under the
// points (when a colour is given), the polyline (SurvivorshipStrokeLine),
// the axes (SurvivorshipAxisLine) and the notches and labels
// (SurvivorshipLevelTextStyle), each only when its key is set.
void ds_draw_cdf(const std::vector<QPointF> &points, double min, double max, const QColor *color, DSStyle *style,
                 const QRectF &bounds, QPainter *context);
// The stroked curve: the first point as it is, then every point but the
// inner ones of a vertical run, levels clamped to 0..1.
QPainterPath ds_cdf_line_path(const std::vector<QPointF> &points, const QTransform &transform);
// The area under the curve in the box: from the box's top-left corner along
// the curve (as stroked, every point clamped) down to the box's bottom at
// the last x and back to the corner.
QPainterPath ds_cdf_fill_path(const std::vector<QPointF> &points, const QTransform &transform, const QRectF &bounds);
void ds_fill_cdf_line(const std::vector<QPointF> &points, const QTransform &transform, const QRectF &bounds,
                      const QColor &color, QPainter *context);
// Strokes that curve with SurvivorshipStrokeLine; nothing without it.
void ds_stroke_cdf_line(const std::vector<QPointF> &points, const QTransform &transform, DSStyle *style,
                        QPainter *context);
void ds_draw_cdf_grid_lines(const QRectF &bounds, DSStyle *style, QPainter *context);
// Notches left of the box at SurvivorshipGridLabelCount levels above 0, in
// SurvivorshipAxisLine (the context's pen without it), each labelled with
// its percentage in SurvivorshipLevelTextStyle unless the label would
// overlap one drawn above it. Answers the labels drawn, top first.
std::vector<QString> ds_draw_cdf_notches(const QRectF &bounds, DSStyle *style, QPainter *context);
void ds_draw_cdf_axes(const QRectF &bounds, DSStyle *style, QPainter *context);
