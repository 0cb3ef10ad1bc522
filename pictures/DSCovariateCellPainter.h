// The painters of the cells of a cellular covariate picture: each says
// whether it draws the selected columns, makes one cell object per cell
// (per group of the covariates, per column or per pair of columns), draws a
// cell into its inner bounds, draws a legend under the cells and makes the
// rows of the data table. The base draws nothing.
#pragma once

#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSStatPicturePainter.h"

class DSColumnSelection;

// What a cell painter keeps for one cell; only its painter looks inside.
struct DSCellObject {
    virtual ~DSCellObject() = default;
};
using DSCellObjects = std::vector<std::shared_ptr<DSCellObject>>;

class DSCovariateCellPainter {
public:
    virtual ~DSCovariateCellPainter() = default;
    virtual bool willDrawColumns(const DSColumnSelection &columns) const;
    // Height added under the cells for the legend.
    virtual double extraHeightForColumns(const DSColumnSelection &columns, DSStyle *style, const uint8_t *mask,
                                         uint64_t length);
    // Cells without a covariate index: one per selected column.
    virtual int64_t cellCountForColumns(const DSColumnSelection &columns) const;
    // byIndex: a cell per record of the table, or null; count: the cells.
    virtual DSCellObjects objectArrayForColumns(const DSColumnSelection &columns, const int32_t *byIndex,
                                                int64_t count, DSStyle *style, const DSPictureMasks &masks);
    virtual bool willDrawCellForObject(const DSCellObject &object) const;
    virtual void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                                   bool screen, QPainter *context);
    virtual bool hasInfoForColumns(const DSColumnSelection &columns) const;
    virtual std::vector<DSPictureCell> headerLabelsForColumns(const DSColumnSelection &columns,
                                                             const std::vector<std::string> &labels) const;
    virtual int64_t numberOfInfoRowsForObjectArray(const DSCellObjects &objects, DSColumn *column) const;
    virtual std::vector<DSPictureCell> rowInfoForObjectArray(const DSCellObjects &objects, int64_t row,
                                                            DSColumn *column) const;
    virtual DSPictureCell infoLabelForObject(const DSCellObject &object, int64_t row, DSColumn *column) const;
    virtual DSPictureCell infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *column) const;
    // Draws the legend under the cells; answers what clicks need of it.
    virtual std::shared_ptr<DSCellObject> drawLegendForObjectArray(const DSCellObjects &objects,
                                                                   const DSColumnSelection &columns, DSStyle *style,
                                                                   const QRectF &bounds, const QRectF &dirty,
                                                                   bool screen, QPainter *context);
    virtual std::shared_ptr<DSColumnCategory> mouseDownInCell(const DSCellObject &object, const QRectF &bounds,
                                                              QPointF point, const DSColumnSelection &columns);
    virtual std::shared_ptr<DSColumnCategory> mouseDownInLegend(const DSCellObject *legend, QPointF point,
                                                                const DSColumnSelection &columns);
    virtual QRectF innerBoundsForCellBounds(const QRectF &bounds) const { return bounds; }
    virtual std::string labelForObject(const DSCellObject &object, int64_t index,
                                       const std::vector<std::string> &labels) const;
    virtual std::optional<std::string> secondaryLabelForObject(const DSCellObject &object, DSColumn *column,
                                                               DSStyle *style) const;
};
