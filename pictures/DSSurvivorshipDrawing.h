// Drawing of a filled step curve of levels 0 to 1 over a time axis, with its
// grid, axes and level notches: the survival pictures share it.
#pragma once

#include <QPainter>
#include <QPointF>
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
// Strokes the polyline through the transform, leaving out inner vertices
// whose x equals both neighbours' and clamping levels to 0..1.
void ds_stroke_cdf_line(const std::vector<QPointF> &points, const QTransform &transform, DSStyle *style,
                        QPainter *context);
void ds_draw_cdf_grid_lines(const QRectF &bounds, DSStyle *style, QPainter *context);
void ds_draw_cdf_notches(const QRectF &bounds, DSStyle *style, QPainter *context);
void ds_draw_cdf_axes(const QRectF &bounds, DSStyle *style, QPainter *context);
