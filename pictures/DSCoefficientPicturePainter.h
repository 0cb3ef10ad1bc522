// The painters of the coefficient picture of the Model module: each says
// whether it draws the active outcome, variable and selected estimates,
// gives a title and a legend, draws into a painter whose coordinates are
// points with y growing upward, and answers clicks. The view asks them in a
// fixed order; the first that wants to draw does.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

#include "DSPicturePainterBase.h"
#include "DSStyle.h"

class DSExplanatoryVariable;
class DSOutcomeVariable;
class DSRegressionEstimate;

using DSEstimateList = std::vector<DSRegressionEstimate *>;

// One row of a legend: a filled square when box_color is set, else a
// sample stroke when line_style is set; the left text right-aligned
// against the column boundary, the right text left-aligned from it.
struct DSCoefficientPictureLegendEntry {
    std::optional<QColor> box_color;
    QString left_string;
    QString right_string;
    std::optional<DSLineStyle> line_style;
};

class DSCoefficientPictureLegend {
public:
    void addEntry(DSCoefficientPictureLegendEntry entry) { entries_.push_back(std::move(entry)); }
    const std::vector<DSCoefficientPictureLegendEntry> &entries() const { return entries_; }
    double width() const { return left_size.width() + right_size.width(); }
    QSizeF left_size;
    QSizeF right_size;

private:
    std::vector<DSCoefficientPictureLegendEntry> entries_;
};

class DSCoefficientPicturePainter : public DSPicturePainterBase {
public:
    virtual bool wantsToDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                    const DSEstimateList &estimates);
    virtual std::optional<QString> titleForOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                                   const DSEstimateList &estimates);
    virtual std::optional<DSCoefficientPictureLegend> legendForOutcome(DSOutcomeVariable *outcome,
                                                                       DSExplanatoryVariable *variable,
                                                                       const DSEstimateList &estimates,
                                                                       DSStyle *style);
    virtual void drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                             const DSEstimateList &estimates, DSStyle *style, const QRectF &bounds,
                             QPainter *context);
    // point: view coordinates.
    virtual void mouseDownAtPoint(QPointF point, DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                  const DSEstimateList &estimates);

    // Data to view coordinates of the last drawing; all zeros before it.
    const QTransform &temp_transform() const { return temp_transform_; }

protected:
    QTransform temp_transform_{0, 0, 0, 0, 0, 0};
};

// Draws the message of a regression that ran and failed.
class DSCoefficientErrorPainter : public DSCoefficientPicturePainter {
public:
    bool wantsToDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                            const DSEstimateList &estimates) override;
    void drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable, const DSEstimateList &estimates,
                     DSStyle *style, const QRectF &bounds, QPainter *context) override;
    // The message of a fit's error code.
    static QString messageForErrorCode(int64_t code);
};

// "= <p>" with the p-value written by ModelPValueFormatter.
QString ds_coefficient_p_value_string(double p, const DSStyle &style);

// The coefficient and standard error of an estimate for the outcome's
// active coefficient set (the first of the fit when every set is active);
// the constant's are kept per set of the fit.
double ds_estimate_coefficient(const DSOutcomeVariable *outcome, const DSRegressionEstimate *estimate);
double ds_estimate_standard_error(const DSOutcomeVariable *outcome, const DSRegressionEstimate *estimate);

// The peak of the standard density of a distribution code (bit 1 Student t
// with df degrees of freedom, bit 2 normal); 0 for another code.
double ds_coefficient_density_peak(int64_t code, int64_t df);
// The standard density of the code at a standardised offset.
double ds_coefficient_standard_density(int64_t code, int64_t df, double f);

// Strokes a segment given in data coordinates through the transform with
// the style's line of the key; nothing without the key.
void ds_stroke_data_segment(QPainter *context, const DSStyle &style, const char *key, QPointF from, QPointF to,
                            const QTransform &transform);
// A colour of the hue at a saturation and lightness.
QColor ds_hue_color(double hue, double saturation, double lightness);
