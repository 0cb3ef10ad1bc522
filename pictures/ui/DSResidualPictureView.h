// The residual picture of the Model module: the active outcome's residuals
// as a Q-Q plot, an ROC curve or a scatterplot, by the first of three
// painters that wants to draw, within a cross of axes, a title and axis
// labels. It keeps the painter's data-to-view transform of the last drawing.
//
// Embedding (the Model module):
//   auto *view = new DSResidualPictureView(parent);
//   view->setOwner(controller);          // style, masks, document
//   view->setNeedsUpdate();              // after a fit, a filter change ...
//   view->update();
#pragma once

#include <QTransform>

#include "DSStatDocumentSubview.h"

class DSOutcomeVariable;
class DSResidualPicturePainter;

class DSResidualPictureView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSResidualPictureView(QWidget *parent = nullptr);

    std::vector<PainterFactory> painterClasses() const override;
    std::unique_ptr<DSStatDocumentSubview> makeFreshView() const override;
    // "<model name> <short title>".
    std::optional<QString> suggestedFileName() const override;

    DSResidualPicturePainter *painterForOutcome(DSOutcomeVariable *outcome) const;
    QString titleForOutcome(DSOutcomeVariable *outcome) const;
    QString shortTitleForOutcome(DSOutcomeVariable *outcome) const;
    void setXNeedsUpdate();
    void setYNeedsUpdate();
    void setFilterNeedsUpdate();
    void setNeedsUpdate();
    QPointF transformPoint(QPointF point) const { return temp_transform_.map(point); }
    const QTransform &temp_transform() const { return temp_transform_; }

    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;

    static void drawTitle(const QString &title, const DSStyle &style, const QRectF &bounds, double margin,
                          QPainter *context);
    static void drawAxes(const DSStyle &style, const QRectF &bounds, QPainter *context);
    static void drawLabels(const QString &xLabel, double xMargin, const QString &yLabel, double yMargin,
                           const DSStyle &style, const QRectF &bounds, QPainter *context);

private:
    // Marks the painters stale when what they were computed from changed
    // since the last drawing: the fit, the plotted column or variable, the
    // residual type or the records of the mask.
    void noteChangesSinceLastDrawing(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length);

    QTransform temp_transform_{0, 0, 0, 0, 0, 0};
    struct Drawn {
        const void *regression = nullptr;
        const void *column = nullptr;
        const void *variable = nullptr;
        int64_t type = -1;
        int64_t length = -1;
        size_t mask_hash = 0;
        bool operator==(const Drawn &) const = default;
    } drawn_;
};
