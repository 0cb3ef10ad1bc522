// The painters of the response picture of the Predict module: how the
// predicted outcome of the active prediction responds to the variable of
// its active assumption while the other variables keep their assumed
// values. Each says whether it draws the pair (outcome, variable), draws
// into its inner bounds (points, y upward) answering its data-to-view
// transform, and turns a click at a data point into a new assumed value.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>

#include "DSPicturePainterBase.h"

class DSColumnCategory;
class DSExplanatoryVariable;
class DSOutcomeVariable;
class DSPrediction;
class DSPredictionAssumption;
class DSStyle;

// What a painter tells the Predict module after a click changed an
// assumption: show the new value in the variable's control, and redraw
// with the recomputed prediction.
class DSResponsePictureDelegate {
public:
    virtual ~DSResponsePictureDelegate() = default;
    virtual void updateControlForAssumption(DSPredictionAssumption *assumption) = 0;
    virtual void refreshView(const void *sender) = 0;
};

class DSResponsePicturePainter : public DSPicturePainterBase {
public:
    // The outcome column's name; "[column = value]" for an outcome treated
    // as categories.
    static QString stringForOutcome(const DSOutcomeVariable *outcome, const DSColumnCategory *category);
    virtual QRectF innerBoundsForBounds(const QRectF &bounds) const { return bounds; }
    virtual std::optional<QString> titleForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category,
                                                   DSExplanatoryVariable *variable);
    virtual bool willDrawOutcome(DSOutcomeVariable *outcome, DSExplanatoryVariable *variable);
    virtual void mouseDownAtValue(QPointF value, DSPredictionAssumption *assumption,
                                  DSResponsePictureDelegate *delegate);
    // mask: the model's records (bit r of byte r / 8), length in bytes.
    virtual QTransform drawAssumption(DSPredictionAssumption *assumption, int64_t coefficientSet,
                                      double referenceValue, const uint8_t *mask, int64_t length, DSStyle *style,
                                      const QRectF &bounds, QPainter *context);
    virtual QSizeF minimumSizeForAssumption(DSPredictionAssumption *assumption, int64_t coefficientSet,
                                            double referenceValue, DSStyle *style, const QRectF &bounds);
};

// The prediction an assumption belongs to.
DSPrediction *ds_prediction_of(const DSPredictionAssumption *assumption);
// Tells the delegate of a changed assumption.
void ds_response_assumption_changed(DSPredictionAssumption *assumption, DSResponsePictureDelegate *delegate,
                                    const void *sender);
