// The coefficient picture of the Model module: for the estimates selected
// in the explanatory table, the sampling distribution of one coefficient,
// of every category of a variable, or of a joint test statistic, by the
// first of four painters that wants to draw, with its title and legend. A
// click on a category's curve makes it the variable's active estimate.
//
// Embedding (the Model module):
//   auto *view = new DSCoefficientPictureView(parent);
//   view->setOwner(controller);              // style, masks, document
//   view->setCoefficientOwner(modelController);  // selection, refresh, fits
//   view->update();
#pragma once

#include <variant>

#include "DSCoefficientPicturePainter.h"
#include "DSStatDocumentSubview.h"
#include "mlkern.h"

class DSExplanatoryVariable;
class DSRegressionEstimate;
class DSRegressionModel;

// A selected row of the explanatory table.
using DSExplanatoryItem = std::variant<DSRegressionEstimate *, DSExplanatoryVariable *>;

// What the picture asks of the Model module.
class DSCoefficientPictureViewOwner {
public:
    virtual ~DSCoefficientPictureViewOwner() = default;
    // The selected rows of the explanatory table, in table order.
    virtual std::vector<DSExplanatoryItem> selectedExplanatoryItems() const = 0;
    // Redraws the table and the picture after a click changed the selection.
    virtual void refreshExplanatoryView(QObject *sender) = 0;
    // The context a pending fit runs on.
    virtual MLKContext_s *mlkernContext() const = 0;
    // Whether the picture may fit a stale model itself while it draws; an
    // owner that runs the fits (with their progress and stop) says no, and
    // the picture of a stale model stays empty until that fit is done.
    virtual bool drawingMayFit() const { return true; }
};

class DSCoefficientPictureView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSCoefficientPictureView(QWidget *parent = nullptr);

    std::vector<PainterFactory> painterClasses() const override;
    std::unique_ptr<DSStatDocumentSubview> makeFreshView() const override;
    void transferAttributesFromView(const DSStatDocumentSubview &view) override;
    // The active variable's name, else the model's.
    std::optional<QString> suggestedFileName() const override;

    void setCoefficientOwner(DSCoefficientPictureViewOwner *owner) { coefficient_owner_ = owner; }
    DSCoefficientPictureViewOwner *coefficientOwner() const { return coefficient_owner_; }

    DSEstimateList selectedEstimates() const;
    DSCoefficientPicturePainter *painterForOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable,
                                                   const DSEstimateList &estimates) const;
    static std::optional<QString> specialTitleForOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable);
    static std::optional<QString> specialTitleForEstimates(const DSEstimateList &estimates);
    static DSRegressionEstimate *estimateForVariable(DSExplanatoryVariable *variable);

    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;
    // A click at a point in picture coordinates.
    void clickAtPoint(QPointF point);

    static void drawTitle(const QString &title, const DSStyle &style, const QRectF &bounds, QPainter *context);
    static void drawLegend(const DSCoefficientPictureLegend &legend, const QRectF &bounds, const DSStyle &style,
                           QPainter *context);
    // The title drawn by the last drawing; none when none was.
    const std::optional<QString> &temp_title() const { return temp_title_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    DSRegressionModel *activeModel() const;

    DSCoefficientPictureViewOwner *coefficient_owner_ = nullptr;
    std::optional<QString> temp_title_;
};
