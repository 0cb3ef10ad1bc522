/*
 * Renders a column into a small bitmap and keeps the result in the column's cache. The base
 * generator runs one sequence: beginImage clears the working bitmap and flips the y axis, the
 * subclass's drawThumbnail paints, and finishImage returns a copy. The category generator replaces
 * that sequence with its own, because its bar is made from a summary that can also carry a focus
 * category. The number, time and survival generators borrow the statistics painters, with the text
 * styles removed in a temporary style layer. The free functions at the end read and clear the
 * cached images.
 */
#include "DSColumnThumbnails.h"

#include <cmath>

#include "DSCachedImage.h"
#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSCovariateCellProportionBarPainter.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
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
constexpr int64_t kThumbnailMinimumBins = 7;
// The white band is 32 pixels high, which leaves 28.5 for the bars.
constexpr double kBarHeight = 32 - 3.5;

} // namespace

// The bitmap is allocated once and reused for each image of this generator, so a generator can
// work on one image at a time.
DSPictureImageGenerator::DSPictureImageGenerator()
    : preview_image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied)
{
}

void DSPictureImageGenerator::beginImage(QPainter &painter)
{
    preview_image.fill(Qt::transparent);
    painter.begin(&preview_image);
    // After the shift and the flip, y = 0 is the bottom edge. The band from y = 1 to 33 covers
    // pixel rows 1 to 32 of 34, which leaves one transparent row above and one below it.
    painter.translate(0, kHeight);
    painter.scale(1, -1);
    painter.fillRect(QRectF(0, 1, kWidth, 32), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);
}

std::shared_ptr<DSCachedImage> DSPictureImageGenerator::finishImage()
{
    // The deep copy separates the result from the working bitmap, which the next beginImage
    // clears. The size in points is half the pixel size in each direction.
    return std::make_shared<DSCachedImage>(preview_image.copy(), QSizeF(kWidth / 2.0, kHeight / 2.0));
}

std::shared_ptr<DSCachedImage> DSPictureImageGenerator::imageForColumn(DSColumn *column, DSStyle *style,
                                                                       const DSPictureMasks &masks)
{
    if (!style)
        return nullptr;
    // A drawThumbnail that returns early still yields an image, the empty white band. A null
    // result here comes from a null style.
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
    // The cached image is replaced whatever the outcome, so a null style also drops the previous
    // temp_image and the function answers false.
    caches->temp_image = imageForColumn(column, style, DSPictureMasks{include, include_length, zoom, zoom_length});
    return caches->temp_image != nullptr;
}

// ---- Categories

bool DSCategoryColumnImageGenerator::willGenerateImageForColumn(DSColumn *column)
{
    // An indicator column qualifies even when it is not marked as categories.
    return column && (column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column));
}

namespace {

// The white band the proportion bar fills.
const QRectF kBand(0, 1, DSPictureImageGenerator::kWidth, 32);

} // namespace

std::shared_ptr<DSCachedImage> DSCategoryColumnImageGenerator::imageForSummary(const DSColumnSummary &summary,
                                                                               const DSColumnCategory *focus,
                                                                               DSStyle *)
{
    QPainter painter;
    beginImage(painter);
    const std::vector<DSProportionSegment> bar =
        DSCovariateCellProportionBarPainter::barForSummary(summary, focus, true);
    // An empty bar leaves the plain white band.
    if (!bar.empty())
        DSCovariateCellProportionBarPainter::drawProportionBar(bar, kBand, &painter);
    painter.end();
    return finishImage();
}

std::shared_ptr<DSCachedImage> DSCategoryColumnImageGenerator::imageForColumn(DSColumn *column, DSStyle *style,
                                                                              const DSPictureMasks &masks)
{
    if (!style)
        return nullptr;
    // Without a summary the result is an empty band rather than null, so the column still counts
    // as having a thumbnail.
    const std::shared_ptr<DSColumnSummary> summary = ds_picture_summary(column, masks);
    if (!summary) {
        QPainter painter;
        beginImage(painter);
        painter.end();
        return finishImage();
    }
    return imageForSummary(*summary, nullptr, style);
}

// The base class requires this method, but imageForColumn above is overridden and does not call
// it.
void DSCategoryColumnImageGenerator::drawThumbnail(DSColumn *, DSStyle *, const DSPictureMasks &, QPainter &) {}

std::shared_ptr<DSCachedImage> ds_category_thumbnail(const DSColumnSummary &summary, DSColumnCategory &category,
                                                     DSStyle *style)
{
    if (category.is_missing)
        return nullptr;
    // The first image made for the category is kept, whatever summary is passed later. Reset
    // temp_image when the counts change, or the old bar stays.
    if (!category.temp_image)
        category.temp_image = DSCategoryColumnImageGenerator().imageForSummary(summary, &category, style);
    return category.temp_image;
}

// ---- Numbers

bool DSNumericColumnImageGenerator::willGenerateImageForColumn(DSColumn *column)
{
    return DSStatHistogramPainter().willDrawColumn(column);
}

void DSNumericColumnImageGenerator::drawThumbnail(DSColumn *c, DSStyle *style, const DSPictureMasks &masks,
                                                  QPainter &painter)
{
    // The column has to be a DSNumericColumn, as the result of the cast is used at once.
    auto *column = dynamic_cast<DSNumericColumn *>(c);
    // The range of the values under the zoom mask, widened to whole steps
    // (no widening of small samples, unlike the column's histogram).
    const ds_stats_s range = DSNumericStatistics::calculateStatsWithMask(column, masks.zoom, int64_t(masks.zoom_length),
                                                                         kDSStatsMinMax);
    double lo = range.min, hi = range.max;
    ds_exact_s step{1, 1, 10, 0};
    // With no values under the zoom mask n becomes 0 and the meaningless minimum and maximum are
    // not used. Otherwise lo, hi and step are all outputs of the call, and the binning below has
    // to use these adjusted values.
    const int64_t n = range.count > 0 ? ds_choose_bin_step(kThumbnailLevel, kThumbnailMinimumBins,
                                                           int32_t(column->resolutionScheme()), &lo, &hi, &step)
                                      : 0;
    if (n <= 0)
        return;
    // The range came from the zoom mask but the counts come from the include mask, so filtering
    // can change the bars while the axis stays.
    const std::vector<DSBinInfo> bins =
        column->binsForMask(masks.include, int64_t(masks.include_length), n, ds_step_value(step), lo, hi, true);
    // The style belongs to the caller. Removing keys inside a pushed layer takes the labels out of
    // this drawing, and popLayer brings them back. The early return stands before the push, so
    // pushes and pops stay balanced.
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
    // Time columns treated as survival times are left to the survival generator, so at most one of
    // the two accepts a column.
    return dynamic_cast<DSTimeColumn *>(column) && !column->treat_as_survival_times();
}

void DSTimeColumnImageGenerator::drawThumbnail(DSColumn *c, DSStyle *style, const DSPictureMasks &masks,
                                               QPainter &painter)
{
    auto *column = dynamic_cast<DSTimeColumn *>(c);
    // The axis follows the include mask when the table zooms to filtered values; otherwise the
    // statistics are taken with no mask. The bins below are counted under the include mask in both
    // cases.
    const bool zoom = column->table() && column->table()->zoom_to_filtered_values();
    const ds_time_stats_s stats = column->calculateStatsForMask(zoom ? masks.include : nullptr,
                                                                zoom ? int64_t(masks.include_length) : 0, 1);
    const int32_t unit = ds_time_unit_for_stats_max6(stats);
    // A negative unit means that none could be chosen, and the band stays empty.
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
    // Both checks return before the style layer is pushed, so a column that cannot be drawn leaves
    // the style as it was.
    if (!ds_survival_axis(column, masks, kThumbnailLevel, &min, &max, &step))
        return;
    const DSSurvivalSteps s = DSStatSurvivalCurvePainter::survivalFunction(column, masks);
    if (!s.drawable())
        return;
    // The first U steps form the curve itself and the rest form its extension. With U = 3 and n =
    // 5 the curve uses steps 0 to 2, and the extension starts again at step 2 with 5 - 3 + 1 = 3
    // steps. The shared step joins the two pieces without a gap.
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
    // The call fills both counts, but the picture shows just the number of distinct values: 12 of
    // them give "(12)".
    DSStatValueCountPainter::countValues(column, masks, &observations, &values);
    const QString text = QStringLiteral("(%1)").arg(
        ds_picture_string_from_number(style->numberFormatterForKey("ValueCountFormatter"), double(values)));
    ds_draw_styled_line(&painter, *style, "ValueCountTextStyle", text, 2, kWidth / 2.0, kHeight / 2.0 - 8);
}

// ---- The document's generators

std::vector<std::shared_ptr<DSColumnImageGenerator>> ds_make_column_image_generators()
{
    // The order decides for columns that several generators accept. A time column treated as
    // categories, and not as survival times, passes the tests of both the category and the time
    // generator, and the category generator is asked first.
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
    // The fallback image does not count here, so this can answer false while ds_column_thumbnail
    // still returns an older picture.
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    return caches && caches->temp_image;
}

void ds_clear_column_thumbnail(DSColumn *column)
{
    // Just temp_image is dropped. last_image stays, so lists have something to show until a new
    // thumbnail is made.
    if (DSColumnCaches *caches = DSColumnStatistics::caches(column))
        caches->temp_image.reset();
}
