// The response picture of the Predict module: the active prediction's
// outcome along the variable of its active assumption, by the first of four
// painters that takes the pair (category bars, indicator bars, stacked
// proportions, value curve), with a title. A click or drag in the picture
// sets the assumed value, one undo step per gesture.
//
// Embedding (the Predict module):
//   auto *view = new DSResponsePictureView(parent);
//   view->setOwner(controller);           // style, masks, document
//   view->setResponseOwner(predictController);  // told of changed assumptions
//   view->calculateMinimumFrame(view->style());
//   view->update();
#pragma once

#include <QTransform>

#include "DSResponsePicturePainter.h"
#include "DSStatDocumentSubview.h"

class DSNumberFormatterICU;
class DSPrediction;

// What the picture asks of the Predict module: the formatters it writes
// predicted values and inputs with (none: the style sheet's), and the
// answers to a changed assumption.
class DSResponsePictureViewOwner : public DSResponsePictureDelegate {
public:
    virtual const DSNumberFormatterICU *numberFormatterForPrediction(DSPrediction *prediction) const
    {
        (void)prediction;
        return nullptr;
    }
    virtual const DSNumberFormatterICU *numberFormatterForAssumption(DSPredictionAssumption *assumption) const
    {
        (void)assumption;
        return nullptr;
    }
};

class DSResponsePictureView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSResponsePictureView(QWidget *parent = nullptr);

    std::vector<PainterFactory> painterClasses() const override;
    std::unique_ptr<DSStatDocumentSubview> makeFreshView() const override;
    void transferAttributesFromView(const DSStatDocumentSubview &view) override;
    // "predicted <outcome column name>".
    std::optional<QString> suggestedFileName() const override;
    void calculateMinimumFrame(DSStyle *style) override;
    QSize minimumSizeHint() const override;

    void setResponseOwner(DSResponsePictureViewOwner *owner) { response_owner_ = owner; }
    DSResponsePicturePainter *painterForOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable) const;
    static int64_t coefficientSetForOutcome(DSOutcomeVariable *outcome, int64_t category);
    static double referenceValueForOutcome(DSOutcomeVariable *outcome);
    void modifyStyle(DSStyle *style, DSPrediction *prediction, DSPredictionAssumption *assumption) const;

    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;
    // A press or drag at a point in picture coordinates; the release ends
    // the gesture's undo group.
    void mouseDownAtPoint(QPointF point);
    void mouseUp();

    bool is_dragging() const { return is_dragging_; }
    const QTransform &transform() const { return transform_; }
    QSizeF min_size() const { return min_size_; }
    const std::optional<QString> &temp_title() const { return temp_title_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DSPredictionAssumption *activeAssumption(DSPrediction **prediction) const;

    DSResponsePictureViewOwner *response_owner_ = nullptr;
    bool is_dragging_ = false;
    QTransform transform_{0, 0, 0, 0, 0, 0};
    QSizeF min_size_{0, 0};
    std::optional<QString> temp_title_;
};
