// Cells of plain numbers on one horizontal axis shared by every cell, with
// a tick scale under the last cell; the table's covariate_graph_type picks
// the picture of a cell: 0 histogram, 1 dot plot, 2 the mean with its t
// interval, 3 box plot.
#pragma once

#include "DSBinInfo.h"
#include "DSColumnCaches.h"
#include "DSCovariateCellPainter.h"
#include "ds_step.h"

// The shared axis handed to the cells.
struct DSNumericCellAxis {
    double resolution = 0, min = 0, max = 0;
    int64_t bins = 0;
};

class DSCovariateNumericCellPainter : public DSCovariateCellPainter {
public:
    bool willDrawColumns(const DSColumnSelection &columns) const override;
    int64_t cellCountForColumns(const DSColumnSelection &columns) const override;
    DSCellObjects objectArrayForColumns(const DSColumnSelection &columns, const int32_t *byIndex, int64_t count,
                                        DSStyle *style, const DSPictureMasks &masks) override;
    std::shared_ptr<DSCellObject> drawLegendForObjectArray(const DSCellObjects &objects,
                                                           const DSColumnSelection &columns, DSStyle *style,
                                                           const QRectF &bounds, const QRectF &dirty, bool screen,
                                                           QPainter *context) override;
    // Cells whose tick marks stand under the axis sit 4 points higher.
    QRectF innerBoundsForCellBounds(const QRectF &r) const override
    {
        return QRectF(r.x() + 25, r.y() + (tickMarksShouldDangleFromTop() ? 0 : 4), r.width() - 50, 30);
    }
    virtual bool tickMarksShouldDangleFromTop() const { return true; }
    virtual DSCellObjects objectArrayForNumericColumns(const DSColumnSelection &columns, const DSNumericCellAxis &axis,
                                                       const int32_t *byIndex, int64_t count, DSStyle *style,
                                                       const uint8_t *mask, uint64_t length);
    // The graph type this painter draws (covariate_graph_type).
    virtual int64_t graphType() const { return -1; }

    ds_exact_s temp_resolution{1, 1, 10, 0};
    double temp_min = 0, temp_max = 0;
};

// A cell of bins.
struct DSBinsCell : DSCellObject {
    std::vector<DSBinInfo> bins;
};
// A cell of statistics: the mean's t interval and the box plot read it.
struct DSStatsCell : DSCellObject {
    ds_stats_s stats = ds_empty_stats();
    double total_min = 0, total_max = 0;
    double min_stddev = 0;
};

// Cells of counts per bin (histograms and dot plots): the data table has
// one row per bin, its lower end and each cell's count.
class DSCovariateBinsCellPainter : public DSCovariateNumericCellPainter {
public:
    int64_t numberOfInfoRowsForObjectArray(const DSCellObjects &objects, DSColumn *column) const override;
    DSPictureCell infoLabelForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;
    DSPictureCell infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;

protected:
    // One DSBinsCell per cell of bins of the width from min; empty: also
    // the bins without records.
    static DSCellObjects binsCells(const DSColumnSelection &columns, const int32_t *byIndex, int64_t count,
                                   const uint8_t *mask, uint64_t length, int64_t bins, double width, double min,
                                   double max, bool empty);
};

class DSCovariateCellHistogramPainter : public DSCovariateBinsCellPainter {
public:
    int64_t graphType() const override { return 0; }
    DSCellObjects objectArrayForNumericColumns(const DSColumnSelection &columns, const DSNumericCellAxis &axis,
                                               const int32_t *byIndex, int64_t count, DSStyle *style,
                                               const uint8_t *mask, uint64_t length) override;
    bool willDrawCellForObject(const DSCellObject &object) const override;
    void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                           bool screen, QPainter *context) override;
};

class DSCovariateCellDotPlotPainter : public DSCovariateBinsCellPainter {
public:
    int64_t graphType() const override { return 1; }
    bool tickMarksShouldDangleFromTop() const override { return false; }
    DSCellObjects objectArrayForNumericColumns(const DSColumnSelection &columns, const DSNumericCellAxis &axis,
                                               const int32_t *byIndex, int64_t count, DSStyle *style,
                                               const uint8_t *mask, uint64_t length) override;
    bool willDrawCellForObject(const DSCellObject &object) const override;
    void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                           bool screen, QPainter *context) override;
    // Cells keep only their non-empty bins, so each row pairs every cell's
    // own i-th bin: its lower end and its count (nothing where a cell has
    // fewer), under two header entries per cell.
    std::vector<DSPictureCell> headerLabelsForColumns(const DSColumnSelection &columns,
                                                     const std::vector<std::string> &labels) const override;
    std::vector<DSPictureCell> rowInfoForObjectArray(const DSCellObjects &objects, int64_t row,
                                                    DSColumn *column) const override;
};

class DSCovariateCellTTestPainter : public DSCovariateNumericCellPainter {
public:
    int64_t graphType() const override { return 2; }
    DSCellObjects objectArrayForNumericColumns(const DSColumnSelection &columns, const DSNumericCellAxis &axis,
                                               const int32_t *byIndex, int64_t count, DSStyle *style,
                                               const uint8_t *mask, uint64_t length) override;
    bool willDrawCellForObject(const DSCellObject &object) const override;
    void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                           bool screen, QPainter *context) override;
    std::optional<std::string> secondaryLabelForObject(const DSCellObject &object, DSColumn *column,
                                                       DSStyle *style) const override;
    int64_t numberOfInfoRowsForObjectArray(const DSCellObjects &, DSColumn *) const override { return 4; }
    DSPictureCell infoLabelForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;
    DSPictureCell infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;
    // The relative height of the last cells drawn, by cell.
    std::vector<double> temp_heights;
};

class DSCovariateCellBoxPlotPainter : public DSCovariateNumericCellPainter {
public:
    int64_t graphType() const override { return 3; }
    bool tickMarksShouldDangleFromTop() const override { return false; }
    DSCellObjects objectArrayForNumericColumns(const DSColumnSelection &columns, const DSNumericCellAxis &axis,
                                               const int32_t *byIndex, int64_t count, DSStyle *style,
                                               const uint8_t *mask, uint64_t length) override;
    bool willDrawCellForObject(const DSCellObject &object) const override;
    void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                           bool screen, QPainter *context) override;
    int64_t numberOfInfoRowsForObjectArray(const DSCellObjects &, DSColumn *) const override { return 5; }
    DSPictureCell infoLabelForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;
    DSPictureCell infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;
    static void drawBoxPlot(const ds_stats_s &stats, double lo, double hi, DSStyle *style, const QRectF &bounds,
                            QPainter *context);
};
