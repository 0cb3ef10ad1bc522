// The painters of the residual picture of the Model module: the Q-Q plot,
// the ROC curve and the residual scatterplot. Each says whether it draws
// the active outcome, keeps its values between drawings until an update
// message marks them stale, recomputes them over a record mask, and draws
// inside the bounds less a margin, answering its data-to-view transform.
// Coordinates are points with y growing upward.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

#include "DSPicturePainterBase.h"
#include "DSStatPicturePainter.h"

class DSColumnCategory;
class DSOutcomeVariable;
class DSStyle;

class DSResidualPicturePainter : public DSPicturePainterBase {
public:
    virtual QString title() const { return QStringLiteral("Model residuals"); }
    virtual QString shortTitle() const { return QStringLiteral("residuals"); }
    virtual double marginForXLabel() const { return 10; }
    virtual double marginForYLabel() const { return 10; }
    // "[column = value]" with a category, else the outcome column's long name.
    static QString stringForOutcome(const DSOutcomeVariable *outcome, const DSColumnCategory *category);
    virtual bool shouldDrawAxes() const { return false; }
    virtual bool wantsToDrawOutcome(DSOutcomeVariable *outcome) { (void)outcome; return false; }
    virtual QTransform drawOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet, int64_t predictionSet,
                                   double margin, DSStyle *style, const QRectF &bounds, const QRectF &dirtyRect,
                                   QPainter *context);
    virtual std::optional<QString> XLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category);
    virtual std::optional<QString> YLabelForOutcome(DSOutcomeVariable *outcome, const DSColumnCategory *category);
    // The picture's data: a row of titles, then a row per point.
    virtual std::optional<DSPictureTable> residualInfoForOutcome(DSOutcomeVariable *outcome, int64_t coefficientSet,
                                                                 const uint8_t *mask, int64_t length);
    virtual void setYNeedsUpdate() {}
    virtual void setXNeedsUpdate() {}
    virtual void setFilterNeedsUpdate() {}
    // Recomputes what is stale over the mask (bit r of byte r / 8 keeps
    // record r; none keeps all); true when there is something to draw.
    virtual bool updateValuesIfNeededForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask, int64_t length);
};

// Whether the mask keeps record r: no mask keeps all, a record past its
// length none.
inline bool ds_residual_mask_keeps(const uint8_t *mask, int64_t length, int64_t r)
{
    if (!mask)
        return true;
    return (r >> 3) < length && ((mask[r >> 3] >> (r & 7)) & 1);
}

// The frequency weight of every record of the outcome's table (1 beyond
// the weights or without them), for count records.
std::vector<int32_t> ds_residual_frequency_weights(DSOutcomeVariable *outcome, int64_t count);
