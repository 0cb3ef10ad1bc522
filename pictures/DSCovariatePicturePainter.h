// The painters of the covariate picture: the selected column or columns
// against the chosen covariates, or a picture of the selection as a whole
// (bar chart, Q-Q plot, survival curve, paired differences). The view asks
// them in a fixed order and the first that accepts draws. Painters count
// the records of the include mask and take their axes from the zoom mask;
// they draw in points with y growing upward inside the usable bounds.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <string>

#include "DSStatPicturePainter.h"
#include "ds_step.h"

class DSColumnSelection;
class DSTable;
class DSTextStyle;

class DSCovariatePicturePainter : public DSPicturePainterBase {
public:
    // The second title line; none in the base.
    virtual std::optional<std::string> secondaryTitleForColumns(const DSColumnSelection &columns,
                                                                const DSColumnSelection &covariates);
    virtual bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const;
    // bounds: the usable bounds of the view; dirty: the part to draw.
    virtual void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                             const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds,
                             const QRectF &dirty, bool screen, QPainter *context);
    // Whether there is data to export: at least one column selected.
    virtual bool willExportDataForColumns(const DSColumnSelection &columns) const;
    // The data behind the picture, first row the header; none in the base.
    virtual std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns,
                                                         const DSColumnSelection &covariates,
                                                         const DSPictureMasks &masks);
    // The smallest bounds the picture needs; painters fill their caches here.
    virtual QSizeF minimumSizeForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                         DSStyle *style, const uint8_t *mask, uint64_t length);
    // The category under a point of the view; none in the base.
    virtual std::shared_ptr<DSColumnCategory> mouseDownAtPoint(QPointF point, const QRectF &bounds,
                                                               const DSColumnSelection &columns);
    virtual bool confidenceAffectsMinimumSize() const { return false; }
    virtual bool confidenceAffectsDrawing() const { return false; }

    // The two axis titles: the x title centred with its baseline xMargin
    // above the bottom, the y title read upwards along the left edge,
    // yMargin from it. Only the bounds' size is used.
    static void drawXLabel(const QString &xLabel, double xMargin, const QString &yLabel, double yMargin,
                           const DSTextStyle &style, const QRectF &bounds, QPainter *context);
    // Labels of a numeric horizontal axis from first to last over the rect,
    // with the histogram's label layout (HistogramValueFormatter).
    static void drawNumericTicks(double first, double last, ds_exact_s resolution, int32_t scheme, DSStyle *style,
                                 const QRectF &rect, QPainter *context);
    // Labels of a time axis with their lines.
    static void drawTimeTicks(double first, double last, int32_t unit, int64_t relativeTo, DSStyle *style,
                              const QRectF &rect, QPainter *context);
};

// The table of the selection's first column; null for an empty selection.
DSTable *ds_selection_table(const DSColumnSelection &columns);
// 1 - the table's confidence level (0.05 without a table).
double ds_selection_significance(const DSColumnSelection &columns);
