// Cells of categorical columns: a bar cut into coloured segments in
// proportion to the categories of the cell's records, with a small pie of
// the same segments at its left. With intervals (proportion_bar_type not 0)
// a segment shows the lower bound of its share's interval, the rest of the
// share left white on both sides. The one chosen category of the column is
// drawn dark, its share written under the bar; a legend of the categories
// goes under the cells, and a click on a segment or a legend entry chooses
// its category.
#pragma once

#include <QColor>

#include "DSCovariateCellPainter.h"

class DSColumnSummary;
class DSNumberFormatterICU;

struct DSProportionSegment {
    QColor color = Qt::white;
    double value = 0;
    int64_t index = -1;     // -1: a white gap
    double width = 0;       // outline width, 0 for none
};

struct DSProportionCell : DSCellObject {
    std::vector<DSProportionSegment> values;
    std::string label2;
    double label2_pos = 0;
    double lower_ci = 0;
    int64_t index = 0;
};

struct DSProportionLegend : DSCellObject {
    std::vector<std::pair<QRectF, int64_t>> boxes;
};

class DSCovariateCellProportionBarPainter : public DSCovariateCellPainter {
public:
    bool willDrawColumns(const DSColumnSelection &columns) const override;
    double extraHeightForColumns(const DSColumnSelection &columns, DSStyle *style, const uint8_t *mask,
                                 uint64_t length) override;
    DSCellObjects objectArrayForColumns(const DSColumnSelection &columns, const int32_t *byIndex, int64_t count,
                                        DSStyle *style, const DSPictureMasks &masks) override;
    bool willDrawCellForObject(const DSCellObject &object) const override;
    std::string labelForObject(const DSCellObject &object, int64_t index,
                               const std::vector<std::string> &labels) const override;
    void drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style, const QRectF &bounds,
                           bool screen, QPainter *context) override;
    std::shared_ptr<DSCellObject> drawLegendForObjectArray(const DSCellObjects &objects,
                                                           const DSColumnSelection &columns, DSStyle *style,
                                                           const QRectF &bounds, const QRectF &dirty, bool screen,
                                                           QPainter *context) override;
    // The legend items of the columns' summaries over the include mask of
    // the last cells made.
    DSPictureMasks temp_masks;
    std::shared_ptr<DSColumnCategory> mouseDownInCell(const DSCellObject &object, const QRectF &bounds, QPointF point,
                                                      const DSColumnSelection &columns) override;
    std::shared_ptr<DSColumnCategory> mouseDownInLegend(const DSCellObject *legend, QPointF point,
                                                        const DSColumnSelection &columns) override;
    int64_t numberOfInfoRowsForObjectArray(const DSCellObjects &objects, DSColumn *column) const override;
    DSPictureCell infoLabelForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;
    DSPictureCell infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *column) const override;

    static QRectF stripeForCellBounds(const QRectF &r) { return QRectF(54, r.bottom() - 52, r.width() - 70, 24); }
    static QRectF boxForCellBounds(const QRectF &r) { return QRectF(20, r.bottom() - 52, 24, 24); }
    static void drawProportionBar(const std::vector<DSProportionSegment> &bar, const QRectF &rect, QPainter *context);
    // The bars of the cells of one column by a cell index; significance NaN
    // for no intervals; highlight: a category index or -1.
    static DSCellObjects multipleProportionBars(DSColumn *column, const DSColumnSummary &summary,
                                                const int32_t *byIndex, int64_t cells, int64_t highlight,
                                                const uint8_t *mask, uint64_t length, double significance,
                                                const DSNumberFormatterICU *formatter);
    // The bar of a column's summary: with a focus category, that category
    // dark and the others light; population: intervals when the summary
    // has them.
    static std::vector<DSProportionSegment> barForSummary(const DSColumnSummary &summary,
                                                          const DSColumnCategory *focus, bool population);
    static QColor colorForHue(double hue, int64_t index, int64_t highlight);
};
