// The response picture of a categorical outcome along a numeric or time
// variable: the predicted probabilities of the outcome's categories
// stacked into bands that fill the picture's height at every point of the
// variable's observed range, the chosen category dark and the others pale
// (with intervals, each band shows its lower confidence bound in colour),
// a slice and knob at the assumed value, and a scale of 0, 50 and 100 %.
#pragma once

#include <vector>

#include "DSResponsePicturePainter.h"
#include "ds_step.h"

class DSExplanatoryColumnVariable;

// The axis of a variable over the model's records.
struct DSResponseAxis {
    double minimum = 0;
    double maximum = 1;
    double step = 0;
    ds_exact_s resolution{}; // the step as the tick labels take it
    int32_t scheme = 0;
    bool is_time = false;
};

class DSResponseProportionsPainter : public DSResponsePicturePainter {
public:
    bool willDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable) override;
    QRectF innerBoundsForBounds(const QRectF &bounds) const override;
    std::optional<QString> titleForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category,
                                           DSExplanatoryVariable *variable) override;
    void mouseDownAtValue(QPointF value, DSPredictionAssumption *assumption,
                          DSResponsePictureDelegate *delegate) override;
    QTransform drawAssumption(DSPredictionAssumption *assumption, int64_t coefficientSet, double referenceValue,
                              const uint8_t *mask, int64_t length, DSStyle *style, const QRectF &bounds,
                              QPainter *context) override;

    // The variable's minimum and maximum among the records of mask,
    // widened to whole steps (numbers), or its first start and last end in
    // the model's units (times); 0 and 1 for other kinds. An axis of one
    // value reaches 1 below and above it.
    static DSResponseAxis axisForVariable(DSExplanatoryVariable *variable, const uint8_t *mask, int64_t length);
    // K values per grid point (predicted probabilities), or 3K with
    // intervals (gap, lower bound, gap).
    static std::vector<double> valueBlobs(DSPredictionAssumption *assumption, double from, double to, int64_t grid);
    static std::vector<double> rangeBlobs(DSPredictionAssumption *assumption, double from, double to, int64_t grid);
    // Running sums over each grid point's entries, divided by the last.
    static void normalizeBlobs(std::vector<double> &blobs, int64_t entries);
    static void drawBlobs(const std::vector<double> &cumulative, int64_t entries, const std::vector<QColor> &colors,
                          const QRectF &bounds, QPainter *context);
    static void drawXLabels(DSExplanatoryVariable *variable, const DSResponseAxis &axis, DSStyle *style,
                            const QRectF &bounds, QPainter *context);
    QTransform drawProportions(DSPredictionAssumption *assumption, const uint8_t *mask, int64_t length,
                               const QRectF &bounds, DSStyle *style, QPainter *context);

    // The cumulative bands of the last drawing, and their entries per point.
    const std::vector<double> &temp_blobs() const { return temp_blobs_; }
    int64_t temp_entries() const { return temp_entries_; }
    const DSResponseAxis &temp_axis() const { return temp_axis_; }

protected:
    DSResponseAxis temp_axis_;

private:
    std::vector<double> temp_blobs_;
    int64_t temp_entries_ = 0;
};
