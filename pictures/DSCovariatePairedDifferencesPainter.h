// The distribution of the paired differences of two numeric columns (the
// second minus the first, record by record): a histogram of the
// differences over the estimated mean difference with its t interval
// (graph type 2) or over a box plot of the median difference (graph type
// 3), each a cell of the numeric cell painters with its scale below it.
#pragma once

#include "DSCovariateNumericCellPainter.h"
#include "DSCovariatePicturePainter.h"

class DSCovariatePairedDifferencesPainter : public DSCovariatePicturePainter {
public:
    DSCovariatePairedDifferencesPainter();
    virtual std::vector<DSCovariateNumericCellPainter *> cellPainters() const { return {}; }
    virtual std::vector<std::string> cellLabels() const { return {}; }
    virtual int64_t graphType() const { return -1; }
    // The table's graph type this painter draws: the mean painter also
    // draws the default (0), as the bottom line then tests the means.
    virtual bool drawsGraphType(int64_t type) const { return type == graphType(); }
    int64_t numberOfCellPainters() const { return int64_t(cellPainters().size()); }

    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;
    QSizeF minimumSizeForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                 DSStyle *style, const uint8_t *mask, uint64_t length) override;

    // The cell rectangles of the last drawing, top first.
    std::vector<QRectF> temp_cell_rects;

protected:
    std::unique_ptr<DSCovariateCellHistogramPainter> _histogram_painter;
    std::unique_ptr<DSCovariateCellTTestPainter> _t_test_painter;
    std::unique_ptr<DSCovariateCellBoxPlotPainter> _box_plot_painter;
};

class DSCovariateMeanPairedDifferencesPainter : public DSCovariatePairedDifferencesPainter {
public:
    std::vector<DSCovariateNumericCellPainter *> cellPainters() const override
    {
        return {_histogram_painter.get(), _t_test_painter.get()};
    }
    std::vector<std::string> cellLabels() const override
    {
        return {"Distribution of paired differences", "Estimated mean difference"};
    }
    int64_t graphType() const override { return 2; }
    bool drawsGraphType(int64_t type) const override { return type != 3 && type != 8; }
};

class DSCovariateMedianPairedDifferencesPainter : public DSCovariatePairedDifferencesPainter {
public:
    std::vector<DSCovariateNumericCellPainter *> cellPainters() const override
    {
        return {_histogram_painter.get(), _box_plot_painter.get()};
    }
    std::vector<std::string> cellLabels() const override { return {"Distribution of paired differences", "Median difference"}; }
    int64_t graphType() const override { return 3; }
};
