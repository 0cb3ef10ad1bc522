// The response picture of the Predict module: the active prediction's
// outcome along the variable of its active assumption, by the first of four
// painters that takes the pair (category bars, indicator bars, stacked
// proportions, value curve), with a title. A click or drag in the picture
// sets the assumed value, one undo step per gesture.
//
// Embedding (the Predict module):
//   auto *view = new DSResponsePictureView(parent);
//   view->setOwner(controller);           // style, masks, document
//   view->setResponseOwner(owner);        // formatters; told of changed assumptions
//   view->calculateMinimumFrame(view->style());
//   view->update();
#pragma once

#include <QTransform>

#include <memory>

#include "DSNumberFormatterICU.h"
#include "DSResponsePicturePainter.h"
#include "DSStatDocumentSubview.h"

class DSDateFormatterICU;
class DSPrediction;
class QMenu;

// What the picture asks of the Predict module: the formatters it writes
// predicted values and inputs with (none: the style sheet's default), and
// the answers to a changed assumption. The formatters are made for one
// drawing and kept by the view while it lasts.
class DSResponsePictureViewOwner : public DSResponsePictureDelegate {
public:
    virtual std::unique_ptr<DSNumberFormatterICU> numberFormatterForPrediction(DSPrediction *prediction,
                                                                               DSStyle *style) const
    {
        (void)prediction;
        (void)style;
        return nullptr;
    }
    virtual std::unique_ptr<DSNumberFormatterICU> numberFormatterForAssumption(DSPredictionAssumption *assumption,
                                                                               DSStyle *style) const
    {
        (void)assumption;
        (void)style;
        return nullptr;
    }
    virtual const DSDateFormatterICU *dateFormatterForPrediction(DSPrediction *prediction, DSStyle *style) const
    {
        (void)prediction;
        (void)style;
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
    // Sets BarChartValueNumberFormatter, BarChartValueDateFormatter and
    // PredictionInputValueFormatter in the style to the owner's; the number
    // formatters live until the next call.
    void modifyStyle(DSStyle *style, DSPrediction *prediction, DSPredictionAssumption *assumption);
    // Copy Picture and Save Picture..., enabled while a painter draws.
    QMenu *export_menu = nullptr;
    // The active prediction's active assumption, when it has a variable.
    DSPredictionAssumption *activeAssumption(DSPrediction **prediction) const;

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
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The frame the minimum size asks for within the superview.
    void applyMinimumFrame();

    DSResponsePictureViewOwner *response_owner_ = nullptr;
    bool is_dragging_ = false;
    QTransform transform_{0, 0, 0, 0, 0, 0};
    QSizeF min_size_{0, 0};
    std::optional<QString> temp_title_;
    std::unique_ptr<DSNumberFormatterICU> value_formatter_, input_formatter_;
    bool applying_frame_ = false;
};
