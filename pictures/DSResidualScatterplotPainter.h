// The residuals of a model (vertical, symmetric about zero) against a
// column of the table, the active explanatory variable or the predicted
// values, by the model's residual_scatterplot_type (0, 1, 3). Up to 50000
// points are drawn as circles, smaller past 1000; more as a density image.
// A categorical variable with a selected category fades every point and
// draws that category's points on top.
#pragma once

#include <QImage>

#include <memory>

#include "DSResidualPicturePainter.h"

class DSColumnCategory;

class DSResidualScatterplotPainter : public DSResidualPicturePainter {
public:
    bool shouldDrawAxes() const override { return true; }
    bool wantsToDrawOutcome(DSOutcomeVariable *outcome) override;
    std::optional<QString> XLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category) override;
    std::optional<QString> YLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category) override;
    void setXNeedsUpdate() override { x_needs_update = true; }
    void setYNeedsUpdate() override { y_needs_update = true; }
    void setFilterNeedsUpdate() override { w_needs_update = true; }
    bool updateValuesIfNeededForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length) override;
    bool updateWeightValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length);
    bool updateYValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length);
    bool updateXValuesForOutcome(DSOutcomeVariable *outcome);
    std::optional<DSPictureTable> residualInfoForOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet,
                                                         const uint8_t *mask, int64_t length) override;
    QTransform drawOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet, int64_t predictionSet, double margin,
                           DSStyle *style, const QRectF &bounds, const QRectF &dirtyRect,
                           QPainter *context) override;
    // Draws the points of the blocks (all, or only those whose x equals the
    // focus); answers the rectangle of data values and writes the transform.
    QRectF drawPoints(int64_t coefficientSet, int64_t predictionSet, double focus, QTransform *transform,
                      double margin, DSStyle *style, const QRectF &bounds, QPainter *context);
    // The density image of the points: grey 0 with alpha rising with the
    // log of the kernel sum, w x h pixels.
    static QImage scatterplot(const double *x, const double *y, const float *weights, int64_t count,
                              const QRectF &valueBounds, double focus, QSize size, int margin);
    static void drawTickLabels(const QRectF &valueRect, const QString &minLabel, const QString &maxLabel,
                               const DSStyle &style, const QRectF &bounds, QPainter *context);

    int64_t values_count() const { return values_count_; }
    const std::vector<double> &x_values() const { return x_values_; }
    const std::vector<double> &y_values() const { return y_values_; }
    const std::vector<float> &weights() const { return weights_; }
    double x_min() const { return x_min_; }
    double x_max() const { return x_max_; }
    double y_min() const { return y_min_; }
    double y_max() const { return y_max_; }
    // Whether the last drawing made a density image, and the radius of its circles.
    bool temp_drew_density = false;
    // The end labels of the horizontal axis of the last drawing (null: the
    // formatted numbers).
    QString temp_min_label, temp_max_label;
    double temp_radius = 0;
    bool x_needs_update = true, y_needs_update = true, w_needs_update = true;

private:
    int64_t type_ = 0;
    DSOutcomeVariable *outcome_ = nullptr;
    int64_t values_count_ = 0;
    std::vector<double> x_values_, y_values_;
    std::vector<float> weights_;
    double x_min_ = std::nan(""), x_max_ = std::nan(""), y_min_ = std::nan(""), y_max_ = std::nan("");
    // The categories of a categorical or text column plotted against.
    std::vector<std::shared_ptr<DSColumnCategory>> plot_against_categories_;
};
