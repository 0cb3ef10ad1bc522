// The response picture of a categorical or indicator variable: one
// horizontal bar per category (or "false" and "true") with the outcome
// predicted when the variable takes it and the others keep their assumed
// values, or the predicted range when the prediction asks for intervals.
// The assumed category's bar is highlighted; a click on a bar assumes it.
#pragma once

#include <vector>

#include "DSPlotFunctions.h"
#include "DSResponsePicturePainter.h"

class DSResponseCategoryBarsPainter : public DSResponsePicturePainter {
public:
    bool willDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable) override;
    QRectF innerBoundsForBounds(const QRectF &bounds) const override { return bounds.adjusted(0, 16, 0, -16); }
    std::optional<QString> titleForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category,
                                           DSExplanatoryVariable *variable) override;
    void mouseDownAtValue(QPointF value, DSPredictionAssumption *assumption,
                          DSResponsePictureDelegate *delegate) override;
    QTransform drawAssumption(DSPredictionAssumption *assumption, int64_t coefficientSet, double referenceValue,
                              const uint8_t *mask, int64_t length, DSStyle *style, const QRectF &bounds,
                              QPainter *context) override;
    QSizeF minimumSizeForAssumption(DSPredictionAssumption *assumption, int64_t coefficientSet, double referenceValue,
                                    DSStyle *style, const QRectF &bounds) override;

    // Value bars (the predictions) or range bars (their intervals at the
    // prediction's confidence), top bar first.
    virtual std::vector<DSBarInfo> valueBars(DSPredictionAssumption *assumption, int64_t coefficientSet,
                                             double referenceValue, const DSStyle &style);
    virtual std::vector<DSBarInfo> rangeBars(DSPredictionAssumption *assumption, int64_t coefficientSet,
                                             double referenceValue, const DSStyle &style);
    // Draws the bars in the bounds with the highlighted one darker; answers
    // the transform from (value, band) to the view, bar 0 in the top band.
    static QTransform drawBarChart(const std::vector<DSBarInfo> &bars, DSPredictionAssumption *assumption,
                                   int64_t highlighted, DSStyle *style, const QRectF &bounds, int overflow,
                                   QPainter *context);
    const std::vector<DSBarInfo> &temp_bars() const { return temp_bars_; }

protected:
    // The bars of a prediction for each override, labelled.
    std::vector<DSBarInfo> barsFor(DSPredictionAssumption *assumption, int64_t coefficientSet, double referenceValue,
                                   const DSStyle &style, bool ranges,
                                   const std::vector<std::pair<struct DSPredictionOverride, std::string>> &overrides);
    std::vector<DSBarInfo> temp_bars_;
};

class DSResponseIndicatorBarsPainter : public DSResponseCategoryBarsPainter {
public:
    bool willDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable) override;
    void mouseDownAtValue(QPointF value, DSPredictionAssumption *assumption,
                          DSResponsePictureDelegate *delegate) override;
    std::vector<DSBarInfo> valueBars(DSPredictionAssumption *assumption, int64_t coefficientSet,
                                     double referenceValue, const DSStyle &style) override;
    std::vector<DSBarInfo> rangeBars(DSPredictionAssumption *assumption, int64_t coefficientSet,
                                     double referenceValue, const DSStyle &style) override;
};
