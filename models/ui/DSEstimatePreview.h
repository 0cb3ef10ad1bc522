// The small coefficient pictures of single estimates: the Visualization
// column of the explanatory list and the rows of the Predict view. Each
// draws the estimate's sampling distribution with its p-value shading on an
// axis that every category of its variable shares, over a base line.
#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>

class DSExplanatoryVariable;
class DSOutcomeVariable;
class DSRegressionEstimate;
class DSStyle;
class QPainter;

// The axis of an estimate of coefficient b and standard error se for the
// set, widened to cover every estimate of the variable that has a
// coefficient; false when there is none.
bool ds_estimate_axis_range(DSExplanatoryVariable *variable, double b, double se, int64_t set, bool odds, double *lo,
                            double *hi);

// Draws the distribution in the box (y upward); false when nothing could be
// drawn. standard_errors: keep the standard-error marks.
bool ds_draw_estimate_distribution(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                   DSRegressionEstimate *estimate, int64_t set, DSStyle *style, const QRectF &box,
                                   bool standard_errors, QPainter *context);

// Strokes the base line along the bottom of the box with "HypothesisAxisLine".
void ds_draw_estimate_base_line(DSStyle *style, const QRectF &box, QPainter *context);

// The Visualization cell: 210 by 26 pixels shown at 105 by 13 points; a null
// image when the estimate has no coefficient for the set (or the set is -1).
QImage ds_estimate_preview_image(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                 DSRegressionEstimate *estimate, int64_t set, DSStyle *style);
