#include "DSColumnThumbnails.h"

#include <cmath>

#include "DSCachedImage.h"
#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSStatHistogramPainter.h"
#include "DSStatSurvivalCurvePainter.h"
#include "DSStatTimelinePainter.h"
#include "DSStatValueCountPainter.h"
#include "DSPictureText.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"

namespace {

constexpr int64_t kThumbnailLevel = 1;
constexpr double kBarHeight = 32 - 3.5;

QColor qcolor(const DSCategoryColor &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

} // namespace

DSPictureImageGenerator::DSPictureImageGenerator()
    : preview_image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied)
{
}

void DSPictureImageGenerator::beginImage(QPainter &painter)
{
    preview_image.fill(Qt::transparent);
    painter.begin(&preview_image);
    painter.translate(0, kHeight);
    painter.scale(1, -1);
    painter.fillRect(QRectF(0, 1, kWidth, 32), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);
}

std::shared_ptr<DSCachedImage> DSPictureImageGenerator::finishImage()
{
    return std::make_shared<DSCachedImage>(preview_image.copy(), QSizeF(kWidth / 2.0, kHeight / 2.0));
}

std::shared_ptr<DSCachedImage> DSPictureImageGenerator::imageForColumn(DSColumn *column, DSStyle *style,
                                                                       const DSPictureMasks &masks)
{
    if (!style)
        return nullptr;
    QPainter painter;
    beginImage(painter);
    drawThumbnail(column, style, masks, painter);
    painter.end();
    return finishImage();
}

bool DSPictureImageGenerator::generateImageForColumn(DSColumn *column, DSStyle *style, const uint8_t *include,
                                                     uint64_t include_length, const uint8_t *zoom,
                                                     uint64_t zoom_length)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    if (!caches)
        return false;
    caches->temp_image = imageForColumn(column, style, DSPictureMasks{include, include_length, zoom, zoom_length});
    return caches->temp_image != nullptr;
}

// ---- Categories

bool DSCategoryColumnImageGenerator::willGenerateImageForColumn(DSColumn *column)
{
    return column && (column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column));
}

namespace {

// One bar of the categories' shares of all records, cut in the categories'
// colours (the missing share white), outlined thinly.
void draw_proportion_bar(const DSColumnSummary &summary, const DSColumnCategory *focus, DSStyle *style,
                         const QRectF &R, QPainter &painter)
{
    double total = 0;
    for (const auto &c : summary.nonempty_categories)
        total += double(c->count);
    if (!(total > 0))
        return;
    const DSLineStyle stroke =
        style->lineStyleForKey("ProportionBarsStrokeWidth").value_or(DSLineStyle{Qt::black, 0.5, {}});
    // The outlines stay inside the band.
    painter.save();
    painter.setClipRect(R);
    double x = R.left();
    for (const auto &c : summary.nonempty_categories) {
        const double w = R.width() * double(c->count) / total;
        QColor fill = c->is_missing ? QColor(Qt::white) : qcolor(c->color());
        if (focus && !c->is_missing)
            fill = qcolor(c->index == focus->index ? c->darkColor() : c->lightColor());
        const QRectF segment(x, R.top(), w, R.height());
        painter.fillRect(segment, fill);
        QPen pen(stroke.color);
        pen.setWidthF(stroke.width);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(segment);
        x += w;
    }
    painter.restore();
}

} // namespace

std::shared_ptr<DSCachedImage> DSCategoryColumnImageGenerator::imageForSummary(const DSColumnSummary &summary,
                                                                               const DSColumnCategory *focus,
                                                                               DSStyle *style)
{
    QPainter painter;
    beginImage(painter);
    draw_proportion_bar(summary, focus, style, QRectF(0, 1, kWidth, 32), painter);
    painter.end();
    return finishImage();
}

void DSCategoryColumnImageGenerator::drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks,
                                                   QPainter &painter)
{
    if (std::shared_ptr<DSColumnSummary> summary = ds_picture_summary(column, masks))
        draw_proportion_bar(*summary, nullptr, style, QRectF(0, 1, kWidth, 32), painter);
}

// ---- Numbers

bool DSNumericColumnImageGenerator::willGenerateImageForColumn(DSColumn *column)
{
    return DSStatHistogramPainter().willDrawColumn(column);
}

void DSNumericColumnImageGenerator::drawThumbnail(DSColumn *c, DSStyle *style, const DSPictureMasks &masks,
                                                  QPainter &painter)
{
    auto *column = dynamic_cast<DSNumericColumn *>(c);
    ds_exact_s step{1, 1, 10, 0};
    const std::vector<DSBinInfo> bins = DSStatHistogramPainter::histogramBins(column, masks, kThumbnailLevel, &step);
    style->pushLayer();
    style->removeValueForKey("HistogramValueTextStyle");
    style->removeValueForKey("HistogramCountTextStyle");
    DSStatHistogramPainter::drawHistogram(bins, step, int32_t(column->resolutionScheme()), kBarHeight, style,
                                          plotRect(), &painter);
    style->popLayer();
}

// ---- Times

bool DSTimeColumnImageGenerator::willGenerateImageForColumn(DSColumn *column)
{
    return dynamic_cast<DSTimeColumn *>(column) && !column->treat_as_survival_times();
}

void DSTimeColumnImageGenerator::drawThumbnail(DSColumn *c, DSStyle *style, const DSPictureMasks &masks,
                                               QPainter &painter)
{
    auto *column = dynamic_cast<DSTimeColumn *>(c);
    const bool zoom = column->table() && column->table()->zoom_to_filtered_values();
    const ds_time_stats_s stats = column->calculateStatsForMask(zoom ? masks.include : nullptr,
                                                                zoom ? int64_t(masks.include_length) : 0, 1);
    const int32_t unit = ds_time_unit_for_stats_max6(stats);
    if (unit < 0)
        return;
    const std::vector<DSBinInfo> bins = column->binsForMask(masks.include, int64_t(masks.include_length), stats, unit);
    style->pushLayer();
    style->removeValueForKey("TimelineValueTextStyle");
    style->removeValueForKey("TimelineCountTextStyle");
    DSStatTimelinePainter::drawTimeline(bins, unit, column->relativeTimeUnit(), std::nan(""), QString(), style,
                                        plotRect(), &painter);
    style->popLayer();
}

// ---- Survival times

bool DSSurvivalColumnImageGenerator::willGenerateImageForColumn(DSColumn *column)
{
    return column && column->treat_as_survival_times();
}

void DSSurvivalColumnImageGenerator::drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks,
                                                   QPainter &painter)
{
    double min = 0, max = 0;
    ds_exact_s step{1, 1, 10, 0};
    if (!ds_survival_axis(column, masks, kThumbnailLevel, &min, &max, &step))
        return;
    const DSSurvivalSteps s = DSStatSurvivalCurvePainter::survivalFunction(column, masks);
    if (!s.drawable())
        return;
    const int64_t U = s.uncensored, n = int64_t(s.steps.size());
    std::vector<double> levels(static_cast<size_t>(U));
    for (int64_t i = 0; i < U; ++i)
        levels[size_t(i)] = s.steps[size_t(i)].survival;
    style->pushLayer();
    style->removeValueForKey("HistogramValueTextStyle");
    style->removeValueForKey("SurvivorshipLevelTextStyle");
    DSStatSurvivalCurvePainter::drawPoints(DSStatSurvivalCurvePainter::stepPoints(levels, s.times.data(), U, min), min,
                                           max, style, plotRect(), &painter);
    if (U < n)
        DSStatSurvivalCurvePainter::drawSurvivalExtension(s.steps.data() + (U - 1), s.times.data() + (U - 1),
                                                          n - U + 1, min, max, style, plotRect(), &painter);
    style->popLayer();
}

// ---- Texts

bool DSTextColumnImageGenerator::willGenerateImageForColumn(DSColumn *column)
{
    return DSStatValueCountPainter().willDrawColumn(column);
}

void DSTextColumnImageGenerator::drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks,
                                               QPainter &painter)
{
    int64_t observations = 0, values = 0;
    DSStatValueCountPainter::countValues(column, masks, &observations, &values);
    const QString text = QStringLiteral("(%1)").arg(
        ds_picture_string_from_number(style->numberFormatterForKey("ValueCountFormatter"), double(values)));
    ds_draw_styled_line(&painter, *style, "ValueCountTextStyle", text, 2, kWidth / 2.0, kHeight / 2.0 - 8);
}

// ---- The document's generators

std::vector<std::shared_ptr<DSColumnImageGenerator>> ds_make_column_image_generators()
{
    return {std::make_shared<DSCategoryColumnImageGenerator>(), std::make_shared<DSNumericColumnImageGenerator>(),
            std::make_shared<DSTimeColumnImageGenerator>(), std::make_shared<DSSurvivalColumnImageGenerator>(),
            std::make_shared<DSTextColumnImageGenerator>()};
}

std::shared_ptr<DSCachedImage> ds_column_thumbnail(DSColumn *column)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    if (!caches)
        return nullptr;
    return caches->temp_image ? caches->temp_image : caches->last_image;
}

bool ds_column_has_thumbnail(DSColumn *column)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    return caches && caches->temp_image;
}

void ds_clear_column_thumbnail(DSColumn *column)
{
    if (DSColumnCaches *caches = DSColumnStatistics::caches(column))
        caches->temp_image.reset();
}
