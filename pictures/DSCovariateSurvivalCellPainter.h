// Cells of survival times: each cell's survival curve (or its band when
// bar_chart_type is 2) on one time axis shared by every cell, with the
// median written at the right when the table shows survival medians.
#pragma once

#include "DSCovariateCellPainter.h"
#include "ds_step.h"
#include "ds_survival.h"

struct DSSurvivalCell : DSCellObject {
    std::vector<double> times;
    std::vector<ds_survival_s> values;
    int64_t uncensored_count = 0;
    int64_t censored_count = 0;
};

class DSCovariateCellSurvivalCurvePainter : public DSCovariateCellPainter {
public:
    bool willDrawColumns(const DSColumnSelection &columns) const override;
    DSCellObjects objectArrayForColumns(const DSColumnSelection &columns, const int32_t *byIndex, int64_t count,
                                        DSStyle *style, const DSPictureMasks &masks) override;
    bool willDrawCellForObject(const DSCellObject &object) const override;
    QRectF innerBoundsForCellBounds(const QRectF &r) const override { return QRectF(r.x() + 25, r.y(), r.width() - 50, 30); }
    std::optional<std::string> secondaryLabelForObject(const DSCellObject &object, DSColumn *column,
                                                       DSStyle *style) const override;
    void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                           bool screen, QPainter *context) override;
    std::shared_ptr<DSCellObject> drawLegendForObjectArray(const DSCellObjects &objects,
                                                           const DSColumnSelection &columns, DSStyle *style,
                                                           const QRectF &bounds, const QRectF &dirty, bool screen,
                                                           QPainter *context) override;

    double temp_min = 0, temp_max = 0;
    ds_exact_s temp_resolution{0, 0, 0, 0};
};
