// The receiver operating characteristic of a binary outcome: for every
// distinct predicted value taken as a cutoff, the share of positive and of
// negative records whose predicted value lies above it (records counted by
// their frequency weights), drawn over a grid with the area under the
// curve filled and printed.
#pragma once

#include "DSResidualPicturePainter.h"

class DSResidualROCCurvePainter : public DSResidualPicturePainter {
public:
    bool wantsToDrawOutcome(DSOutcomeVariable *outcome) override;
    QString title() const override { return QStringLiteral("Receiver operating characteristic"); }
    QString shortTitle() const override { return QStringLiteral("ROC curve"); }
    double marginForXLabel() const override { return 44; }
    double marginForYLabel() const override { return 14; }
    std::optional<QString> XLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category) override;
    std::optional<QString> YLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category) override;
    void setXNeedsUpdate() override { needs_update = true; }
    void setYNeedsUpdate() override { needs_update = true; }
    void setFilterNeedsUpdate() override { needs_update = true; }
    bool updateValuesIfNeededForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length) override;
    void updateValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length);
    std::optional<DSPictureTable> residualInfoForOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet,
                                                         const uint8_t *mask, int64_t length) override;
    QTransform drawOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet, int64_t predictionSet, double margin,
                           DSStyle *style, const QRectF &bounds, const QRectF &dirtyRect,
                           QPainter *context) override;

    // The area under the points, from (1, 1) down to (0, 0).
    double areaUnderCurve() const;
    // "Area Under Curve = 0.7173".
    QString areaText() const;

    int64_t values_count() const { return values_count_; }
    const std::vector<double> &x_values() const { return x_values_; }
    const std::vector<double> &y_values() const { return y_values_; }
    bool needs_update = true;

private:
    int64_t values_count_ = 0;
    std::vector<double> x_values_;
    std::vector<double> y_values_;
    std::vector<double> fitted_values_;
    std::vector<double> group_values_; // the predicted value of each point
};
