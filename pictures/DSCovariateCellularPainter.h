// The grid of cells of the covariate picture: one column cut into the
// groups of one or two covariates (categories, numeric intervals, periods
// of time or ranges of texts), or one
// cell per selected column or pair of columns, each cell drawn by the first
// cell painter that takes the selection, stacked from the top down with its
// label, and the cell painter's legend under the cells.
#pragma once

#include <limits>
#include <variant>

#include "DSCovariateCellPainter.h"
#include "DSCovariatePicturePainter.h"
#include "DSRange.h"

class DSColumnSummary;

class DSCovariateCellularPainter : public DSCovariatePicturePainter {
public:
    static constexpr double kCellHeight = 60;

    DSCovariateCellularPainter();
    std::optional<std::string> secondaryTitleForColumns(const DSColumnSelection &columns,
                                                        const DSColumnSelection &covariates) override;
    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    bool willExportDataForColumns(const DSColumnSelection &columns) const override;
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;
    QSizeF minimumSizeForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                 DSStyle *style, const uint8_t *mask, uint64_t length) override;
    std::shared_ptr<DSColumnCategory> mouseDownAtPoint(QPointF point, const QRectF &bounds,
                                                       const DSColumnSelection &columns) override;
    bool confidenceAffectsMinimumSize() const override { return true; }
    bool confidenceAffectsDrawing() const override { return true; }

    DSCovariateCellPainter *painterForColumns(const DSColumnSelection &columns) const;
    // The cell of every record and the cells' labels by the covariates'
    // groupings, records outside the include mask in none; answers the
    // number of cells.
    int64_t populateIndex(std::vector<int32_t> &index, std::vector<std::string> *labels,
                          const DSColumnSelection &columns, const DSColumnSelection &covariates,
                          const uint8_t *mask = nullptr, uint64_t length = 0) const;
    // The numeric covariate's intervals, highest values in the top cell; a
    // step (NaN for none) closes the outer intervals one step beyond the
    // outermost cut-offs.
    static int64_t populateNumericIndex(std::vector<int32_t> &index, std::vector<std::string> *labels,
                                        DSColumn *covariate, const std::vector<double> &cutoffs, double resolution,
                                        const uint8_t *mask, uint64_t length);
    // Paints the shown cells from the top of the bounds; answers their height.
    static double paintCells(const DSCellObjects &objects, const std::vector<std::string> &labels,
                             DSCovariateCellPainter &painter, DSColumn *column, DSStyle *style, const QRectF &bounds,
                             const QRectF &dirty, bool screen, QPainter *context);
    static void paintCell(const DSCellObject &object, int64_t index, const std::vector<std::string> &labels,
                          DSCovariateCellPainter &painter, DSColumn *column, DSStyle *style, const QRectF &cell,
                          bool screen, QPainter *context);

    // A covariate's grouping, kept from the minimum size to the drawing.
    struct Grouping {
        enum class Kind { None, Categories, Numeric, Time, Text };
        Kind kind = Kind::None;
        std::shared_ptr<DSColumnSummary> summary;   // categories
        // Numeric: the inner cut-offs; time: all boundaries of the periods;
        // text: the index cut-offs.
        std::vector<double> cutoffs;
        std::vector<DSRange> ranges;                // text
        // Numeric: the width of a fixed-width partition, NaN for the others.
        double resolution = std::numeric_limits<double>::quiet_NaN();
    };
    std::vector<Grouping> covariate_temp_objects;
    DSCellObjects temp_cell_info;
    std::shared_ptr<DSCellObject> temp_legend_info;
    std::vector<std::string> temp_labels;
    // The cell rectangles of the last drawing, top first.
    std::vector<QRectF> temp_cell_rects;

private:
    std::vector<std::unique_ptr<DSCovariateCellPainter>> cell_painters_;
    // The labels of the cells of several columns (pairs or columns).
    static std::vector<std::string> columnLabels(const DSColumnSelection &columns);
    int64_t groupingCells(const Grouping &grouping, const DSColumnSelection &covariates, size_t i) const;
    static Grouping groupingForCovariate(DSColumn *covariate, DSColumn *column, const uint8_t *mask, uint64_t length);
};
