// The coefficient picture of a categorical variable when the selection is
// not one estimate: the sampling distributions of all its categories on one
// axis, each in its hue with its own p-value region, and the joint test of
// the variable's coefficients in the legend. A click on a curve makes its
// category the active estimate.
#pragma once

#include "DSCoefficientPicturePainter.h"

// One curve: a category's coefficient, standard error and hue.
struct DSEstimateCurve {
    double coefficient = 0;
    double std_error = 0;
    double hue = 0;
    DSRegressionEstimate *estimate = nullptr;
};

class DSCoefficientMultipleEstimatePainter : public DSCoefficientPicturePainter {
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

    // The variable's estimates that have coefficients, in order.
    static std::vector<DSEstimateCurve> curvesForVariable(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable);
    // Each answers the transform from (x, true density) to the view.
    static QTransform drawMultipleDistributions(int64_t code, const std::vector<DSEstimateCurve> &curves, int64_t df,
                                                int64_t side, const DSStyle &style, const QRectF &bounds,
                                                QPainter *context);
    static QTransform drawMultipleLogDistributions(int64_t code, const std::vector<DSEstimateCurve> &curves,
                                                   int64_t df, int64_t side, const DSStyle &style,
                                                   const QRectF &bounds, QPainter *context);
    static QTransform drawMultipleDistributions(int64_t code, const std::vector<DSEstimateCurve> &curves, int64_t df,
                                                int64_t side, double startTick, double endTick, DSStyle style,
                                                const QRectF &bounds, QPainter *context);
    // The axis labels of the last drawing.
    const std::vector<double> &temp_axis_labels() const { return axis_labels_; }

private:
    std::vector<double> axis_labels_;
};
