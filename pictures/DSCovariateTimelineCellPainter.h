// Cells of time columns: each cell's timeline of how many records fall in
// each period (hour, day, week, month...), every cell on the same periods,
// with one time scale under the cells.
#pragma once

#include "DSBinInfo.h"
#include "DSCovariateCellPainter.h"

struct DSTimelineCell : DSCellObject {
    std::vector<DSBinInfo> bins;
    int64_t count = 0;
    int64_t time_unit = -1;
};

class DSCovariateCellTimelinePainter : public DSCovariateCellPainter {
public:
    bool willDrawColumns(const DSColumnSelection &columns) const override;
    // Keeps the first column's relative time unit for the scale; adds no
    // height.
    double extraHeightForColumns(const DSColumnSelection &columns, DSStyle *style, const uint8_t *mask,
                                 uint64_t length) override;
    DSCellObjects objectArrayForColumns(const DSColumnSelection &columns, const int32_t *byIndex, int64_t count,
                                        DSStyle *style, const DSPictureMasks &masks) override;
    bool willDrawCellForObject(const DSCellObject &object) const override;
    // A band 36 points high on the cell's bottom edge (y upward: r.y()),
    // under the cell's labels.
    QRectF innerBoundsForCellBounds(const QRectF &r) const override
    {
        return QRectF(r.x() + 25, r.y(), r.width() - 50, 36);
    }
    void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                           bool screen, QPainter *context) override;
    std::shared_ptr<DSCellObject> drawLegendForObjectArray(const DSCellObjects &objects,
                                                           const DSColumnSelection &columns, DSStyle *style,
                                                           const QRectF &bounds, const QRectF &dirty, bool screen,
                                                           QPainter *context) override;
    // Rows: the periods of the cell with the most; labels: the first
    // cell's periods as dates.
    int64_t numberOfInfoRowsForObjectArray(const DSCellObjects &objects, DSColumn *column) const override;
    DSPictureCell infoLabelForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;
    DSPictureCell infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;

    int64_t temp_relative_time_unit = -1;
};
