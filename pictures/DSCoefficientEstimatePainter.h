// The coefficient picture of one estimate: the sampling distribution of
// its coefficient (Student t or normal, or carried onto the odds-ratio
// scale), the region whose area is the p-value shaded, standard-error
// marks, the coefficient as a dashed line and an axis of three labels; the
// other categories of a categorical variable behind it in a neutral colour.
#pragma once

#include <QPainterPath>

#include <cmath>
#include <utility>
#include <vector>

#include "DSCoefficientPicturePainter.h"

// What the last drawing put where, in data coordinates (for tests and the
// picture's data).
struct DSEstimateDrawingRecord {
    double coefficient_line_x = std::nan("");
    std::vector<double> standard_error_marks;
    std::vector<std::pair<double, double>> p_value_regions;
    std::vector<double> axis_labels;
    int64_t other_curves = 0;
};

class DSCoefficientEstimatePainter : public DSCoefficientPicturePainter {
public:
    bool wantsToDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                            const DSEstimateList &estimates) override;
    std::optional<QString> titleForOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                           const DSEstimateList &estimates) override;
    std::optional<DSCoefficientPictureLegend> legendForOutcome(DSOutcomeVariable *outcome,
                                                               DSExplanatoryVariable *variable,
                                                               const DSEstimateList &estimates,
                                                               DSStyle *style) override;
    void drawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable, const DSEstimateList &estimates,
                     DSStyle *style, const QRectF &bounds, QPainter *context) override;
    void mouseDownAtPoint(QPointF point, DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                          const DSEstimateList &estimates) override;

    const DSEstimateDrawingRecord &temp_record() const { return record_; }

    // ---- Class operations, shared with the multiple-estimate painter.
    static QString stringForCoefficient(double value, const DSStyle &style);
    static QString stringForStandardError(double value, const DSStyle &style);
    static DSCoefficientPictureLegend legendForCoefficient(double value, const QString &name, double standardError,
                                                           double pValue, const DSStyle &style);
    // The closed outline of a density in data coordinates (x, standard
    // density) by code: 1 t, 2 normal, 17 and 18 the same on the
    // odds-ratio scale; empty for another code.
    static QPainterPath distributionCurve(int64_t code, double coefficient, double standardError, int64_t df);
    // The x ranges whose area under the curve is the p-value of the side
    // (0 two-sided, 1 lower, -1 upper) against a coefficient of zero; max is
    // the right end of the box.
    static std::vector<std::pair<double, double>> pValueRegions(int64_t code, int64_t side, double coefficient,
                                                                double max);
    // Fills one curve and its p-value region and strokes the coefficient line.
    static void drawDistributionInBox(int64_t code, const QRectF &box, const QTransform &transform,
                                      double coefficient, double standardError, int64_t df, int64_t side,
                                      const DSStyle &style, QPainter *context, DSEstimateDrawingRecord *record);
    static void drawStandardErrors(int64_t code, const QRectF &box, const QTransform &transform, double coefficient,
                                   double standardError, int64_t df, const DSStyle &style, QPainter *context,
                                   DSEstimateDrawingRecord *record);
    // One distribution between tick marks a < b in the bounds; answers its
    // transform (the zero transform when nothing could be drawn).
    static QTransform drawDistribution(int64_t code, double coefficient, double standardError, int64_t df,
                                       int64_t side, double scale, double startTick, double endTick,
                                       const DSStyle &style, const QRectF &bounds, bool yAxis, QPainter *context,
                                       DSEstimateDrawingRecord *record = nullptr);
    // Answers the x of the middle tick.
    static double drawXAxis(bool bigMiddleTick, const DSStyle &style, const QRectF &bounds, QPainter *context);
    static void drawAxisLabels(const double values[3], const DSStyle &style, const QRectF &bounds,
                               QPainter *context);
    static void drawAxisLabelsForOddsRatios(const double values[3], const DSStyle &style, const QRectF &bounds,
                                            QPainter *context);
    static void drawAxesAndDistribution(int64_t code, double coefficient, double standardError, int64_t df,
                                        int64_t side, double scale, double endTick, const DSStyle &style,
                                        const QRectF &bounds, QPainter *context, DSEstimateDrawingRecord *record);
    static void drawAxesAndLogDistribution(int64_t code, double coefficient, double standardError, int64_t df,
                                           int64_t side, double scale, double startTick, double endTick,
                                           const DSStyle &style, const QRectF &bounds, QPainter *context,
                                           DSEstimateDrawingRecord *record);

private:
    DSEstimateDrawingRecord record_;
};
