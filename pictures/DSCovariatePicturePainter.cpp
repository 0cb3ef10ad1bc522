#include "DSCovariatePicturePainter.h"

#include <cmath>

#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSStatHistogramPainter.h"
#include "DSStatTimelinePainter.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "ds_text_drawing.h"

std::optional<std::string> DSCovariatePicturePainter::secondaryTitleForColumns(const DSColumnSelection &,
                                                                               const DSColumnSelection &)
{
    return std::nullopt;
}

bool DSCovariatePicturePainter::willDrawColumns(const DSColumnSelection &, const DSColumnSelection &) const
{
    return false;
}

void DSCovariatePicturePainter::drawColumns(const DSColumnSelection &, const DSColumnSelection &,
                                            const DSPictureMasks &, DSStyle *, const QRectF &, const QRectF &, bool,
                                            QPainter *)
{
}

bool DSCovariatePicturePainter::willExportDataForColumns(const DSColumnSelection &columns) const
{
    return columns.count() > 0;
}

std::optional<DSPictureTable> DSCovariatePicturePainter::infoForColumns(const DSColumnSelection &,
                                                                        const DSColumnSelection &,
                                                                        const DSPictureMasks &)
{
    return std::nullopt;
}

QSizeF DSCovariatePicturePainter::minimumSizeForColumns(const DSColumnSelection &, const DSColumnSelection &,
                                                        DSStyle *, const uint8_t *, uint64_t)
{
    return QSizeF(0, 0);
}

std::shared_ptr<DSColumnCategory> DSCovariatePicturePainter::mouseDownAtPoint(QPointF, const QRectF &,
                                                                              const DSColumnSelection &)
{
    return nullptr;
}

void DSCovariatePicturePainter::drawXLabel(const QString &xLabel, double xMargin, const QString &yLabel,
                                           double yMargin, const DSTextStyle &style, const QRectF &bounds,
                                           QPainter *context)
{
    const QFont font = style.font();
    const QColor color = style.color;
    const double W = bounds.width(), H = bounds.height();
    const double ascent = QFontMetricsF(font).ascent();
    context->save();
    // The frame's top edge lies ascent above the baseline, so the baseline
    // sits xMargin above the bottom.
    ds_draw_framed_text(xLabel, 1, ds_align_center, font, &color, context,
                        QRectF(xMargin, xMargin + ascent - 100, W - 2 * yMargin, 100));
    // A quarter turn counterclockwise: the text runs upwards and its top
    // points left, so the frame's top edge is yMargin from the left edge.
    context->rotate(90);
    const double start = 2 * xMargin + ascent;
    ds_draw_framed_text(yLabel, 1, ds_align_center, font, &color, context,
                        QRectF(start, -yMargin - 100, H - start - xMargin, 100));
    context->restore();
}

void DSCovariatePicturePainter::drawNumericTicks(double first, double last, ds_exact_s resolution, int32_t scheme,
                                                 DSStyle *style, const QRectF &rect, QPainter *context)
{
    if (std::isnan(first) || std::isnan(last))
        return;
    if (first == last) {
        first -= 1;
        last += 1;
    }
    const double s = rect.width() / (last - first);
    const QTransform transform(s, 0, 0, 1, rect.left() - first * s, rect.top());
    DSStatHistogramPainter::layoutAndDrawHistogramLabelsFromValue(first, last, transform, style, resolution, scheme,
                                                                  context);
}

void DSCovariatePicturePainter::drawTimeTicks(double first, double last, int32_t unit, int64_t relativeTo,
                                              DSStyle *style, const QRectF &rect, QPainter *context)
{
    if (std::isnan(first) || std::isnan(last) || last == first)
        return;
    const double s = rect.width() / (last - first);
    const QTransform transform(s, 0, 0, 1, rect.left() - first * s, rect.top());
    DSStatTimelinePainter::layoutAndDrawTimelineLabelsWithLinesFromTime(first, last, transform, unit, relativeTo,
                                                                        style, context);
}

DSTable *ds_selection_table(const DSColumnSelection &columns)
{
    return columns.count() ? columns[0]->table() : nullptr;
}

double ds_selection_significance(const DSColumnSelection &columns)
{
    DSTable *table = ds_selection_table(columns);
    const double level = table ? table->confidence_level() : 0.95;
    return level > 0 && level < 1 ? 1 - level : 0.05;
}
