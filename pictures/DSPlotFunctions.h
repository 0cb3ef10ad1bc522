// Small drawing helpers shared by every picture family: axis numbers, the
// axis ranges of coefficients and odds ratios, one bar of a bar chart, and
// stroking with a line style. Coordinates are points with y growing upward.
#pragma once

#include <QPainter>
#include <QPointF>
#include <QTransform>

#include <cmath>
#include <string>

#include "DSStyle.h"

// One bar of a bar chart.
struct DSBarInfo {
    double value = std::nan("");
    double min_value = std::nan("");
    double max_value = std::nan("");
    bool is_missing = false;
    std::string label;
    std::string value_label;
};

// The first of 2 x 10^k, 5 x 10^k and 10^(k+1) not below 10^x, where
// k = floor(x) (a power of ten gives twice itself).
double ds_plot_nice_number(double x);
// Half-width of a symmetric axis around zero for a coefficient and two
// standard errors; 1 when both are zero.
double ds_plot_estimate_axis_extent(double coefficient, double standard_error);
// The ends of an axis of odds ratios for a coefficient on the log scale.
double ds_plot_odds_ratio_axis_min(double coefficient, double standard_error);
double ds_plot_odds_ratio_axis_max(double coefficient, double standard_error);

// Sets the painter's pen to the line style (solid for an empty pattern) and
// clears its brush.
void ds_configure_line(QPainter *painter, const DSLineStyle &style);
// Strokes the segment between two points given in data coordinates,
// mapped through the transform.
void ds_plot_stroke_segment(const QPointF points[2], const DSLineStyle &style, QPainter *painter,
                            const QTransform &transform);
// Strokes a horizontal line with a style read by key; nothing when the key
// is absent.
void ds_stroke_line_for_key(QPainter *painter, const DSStyle &style, const std::string &key, QPointF from,
                            QPointF to);
