// The normal Q-Q plot of a model's residuals: the sorted residuals of the
// records in the model (or, past 100 weighted records, 100 of their
// quantiles) against the standard normal quantiles at j / (n + 1), scaled
// so that the first and last points fall on the corners of the plot box.
#pragma once

#include "DSResidualPicturePainter.h"

class DSResidualQQPlotPainter : public DSResidualPicturePainter {
public:
    DSResidualQQPlotPainter();

    bool wantsToDrawOutcome(DSOutcomeVariable *outcome) override;
    std::optional<QString> XLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category) override;
    std::optional<QString> YLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category) override;
    void setYNeedsUpdate() override { needs_update = true; }
    void setFilterNeedsUpdate() override { needs_update = true; }
    bool updateValuesIfNeededForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length) override;
    void updateValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length);
    std::optional<DSPictureTable> residualInfoForOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet,
                                                         const uint8_t *mask, int64_t length) override;
    QTransform drawOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet, int64_t predictionSet, double margin,
                           DSStyle *style, const QRectF &bounds, const QRectF &dirtyRect,
                           QPainter *context) override;

    // The points: n normal quantiles, and n residual quantiles per set
    // (set f at f * n).
    const std::vector<double> &qq_x_values() const { return qq_x_values_; }
    const std::vector<double> &qq_y_values() const { return qq_y_values_; }
    int64_t qq_buckets() const { return qq_buckets_; }
    bool needs_update = true;

private:
    std::vector<double> qq_x_values_;
    std::vector<double> qq_y_values_;
    int64_t qq_buckets_ = 100;
};
