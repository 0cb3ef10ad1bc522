// The response picture of a numeric or time outcome along a numeric or
// time variable: the predicted value over the variable's observed range,
// its confidence band when the prediction asks for intervals, a marker at
// the assumed value, and the axes with their labels.
#pragma once

#include <utility>
#include <vector>

#include "DSResponseProportionsPainter.h"

class DSResponseValueCurvePainter : public DSResponseProportionsPainter {
public:
    // The samples of a curve along the variable's axis.
    static constexpr int kSamples = 101;

    bool willDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable) override;
    std::optional<QString> titleForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category,
                                           DSExplanatoryVariable *variable) override;
    QTransform drawAssumption(DSPredictionAssumption *assumption, int64_t coefficientSet, double referenceValue,
                              const uint8_t *mask, int64_t length, DSStyle *style, const QRectF &bounds,
                              QPainter *context) override;
    QTransform drawValueCurve(DSPredictionAssumption *assumption, const uint8_t *mask, int64_t length,
                              int64_t coefficientSet, const QRectF &bounds, DSStyle *style, QPainter *context);

    // The points of the last curve: (variable value, predicted value).
    const std::vector<std::pair<double, double>> &temp_curve() const { return temp_curve_; }
    double temp_low = 0, temp_high = 0;

private:
    std::vector<std::pair<double, double>> temp_curve_;
};
