/*
 * Draws small timelines, one per category group or per column, as cells over a common time scale.
 * objectArrayForColumns bins the times into DSTimelineCell objects, and the other methods work
 * from these alone: one draws a cell, one draws the scale from the last cell, and the info methods
 * read the bins row by row. Cells of one array are binned with the same statistics and unit, which
 * is what lets one scale serve them. extraHeightForColumns has to run before the legend, as it
 * stores the relative time unit the labels use.
 */
#include "DSCovariateTimelineCellPainter.h"

#include <cmath>
#include <limits>

#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnSummary.h"
#include "DSStatTimelinePainter.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "ds_time_units.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes the unit from the cached summary if the column has one and otherwise from a summary made
// for these masks; -1 means that no summary could be had.
int64_t summary_unit(DSTimeColumn *column, const DSPictureMasks &masks)
{
    if (const auto &cached = column->caches().temp_summary)
        return cached->time_unit;
    const std::shared_ptr<DSColumnSummary> summary = ds_picture_summary(column, masks);
    return summary ? summary->time_unit : -1;
}

} // namespace

// Times of day and other times cannot share a scale, so a mix of them is refused.
bool DSCovariateCellTimelinePainter::willDrawColumns(const DSColumnSelection &columns) const
{
    return columns.count() > 0 && columns.allTime() && !columns.anySurvivalTimes() &&
           (columns.allTimeOfDay() || !columns.anyTimeOfDay());
}

// Adds no height; it is the place where temp_relative_time_unit is set for the legend, to -1 if
// the first column is not a time column.
double DSCovariateCellTimelinePainter::extraHeightForColumns(const DSColumnSelection &columns, DSStyle *,
                                                             const uint8_t *, uint64_t)
{
    auto *time = columns.count() > 0 ? dynamic_cast<DSTimeColumn *>(columns[0]) : nullptr;
    temp_relative_time_unit = time ? time->relativeTimeUnit() : -1;
    return 0;
}

DSCellObjects DSCovariateCellTimelinePainter::objectArrayForColumns(const DSColumnSelection &columns,
                                                                    const int32_t *byIndex, int64_t count, DSStyle *,
                                                                    const DSPictureMasks &masks)
{
    DSCellObjects out;
    const auto *mask = masks.include;
    const auto length = int64_t(masks.include_length);
    // With an index the first column is split into count groups. They get the statistics and unit
    // of the whole column, not their own, so their bins are comparable.
    if (byIndex) {
        auto *time = dynamic_cast<DSTimeColumn *>(columns[0]);
        if (!time)
            return out;
        const ds_time_stats_s stats = time->calculateStatsForMask(mask, length, 1);
        const int64_t unit = summary_unit(time, masks);
        for (DSTimeBinGroup &group : time->multipleBinsForMask(mask, length, byIndex, count, stats, int32_t(unit))) {
            auto cell = std::make_shared<DSTimelineCell>();
            cell->bins = std::move(group.bins);
            cell->count = group.count;
            cell->time_unit = group.time_unit;
            out.push_back(cell);
        }
        return out;
    }
    // Several columns: the periods of their combined span.
    ds_time_stats_s combined{};
    // NaN marks that no column with times has been met yet.
    combined.min_start = combined.max_start = combined.max_end = combined.min_interval = kNaN;
    for (DSColumn *column : columns.columns()) {
        auto *time = dynamic_cast<DSTimeColumn *>(column);
        if (!time)
            continue;
        const ds_time_stats_s s = time->calculateStatsForMask(mask, length, 1);
        if (std::isnan(s.min_start))
            continue;
        const bool first = std::isnan(combined.min_start);
        combined.min_start = first ? s.min_start : std::min(combined.min_start, s.min_start);
        combined.max_start = first ? s.max_start : std::max(combined.max_start, s.max_start);
        combined.max_end = first ? s.max_end : std::max(combined.max_end, s.max_end);
        // The interval can be NaN though the column has times, and std::min with NaN as its first
        // argument would keep it. So a NaN is replaced: the intervals NaN, 3600 and 60 end as 60.
        combined.min_interval = first || std::isnan(combined.min_interval) ? s.min_interval
                                                                          : std::min(combined.min_interval, s.min_interval);
    }
    if (std::isnan(combined.min_start))
        return out;
    // One unit for the combined span, used below for each column in place of a unit of its own.
    const int32_t unit = ds_time_unit_for_stats_max20(combined);
    for (DSColumn *column : columns.columns()) {
        auto *time = dynamic_cast<DSTimeColumn *>(column);
        if (!time)
            continue;
        auto cell = std::make_shared<DSTimelineCell>();
        cell->bins = time->binsForMask(mask, length, combined, unit);
        for (const DSBinInfo &bin : cell->bins)
            cell->count += bin.count;
        cell->time_unit = unit;
        out.push_back(cell);
    }
    return out;
}

// A cell without counts stays in the array, which keeps the positions of the others, but is not
// drawn.
bool DSCovariateCellTimelinePainter::willDrawCellForObject(const DSCellObject &object) const
{
    return static_cast<const DSTimelineCell &>(object).count > 0;
}

void DSCovariateCellTimelinePainter::drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style,
                                                       const QRectF &R, bool, QPainter *context)
{
    const auto &cell = static_cast<const DSTimelineCell &>(object);
    DSTable *table = column ? column->table() : nullptr;
    // NaN asks for no confidence marks. With bar_chart_type 2 a confidence level of 0.95 gives a
    // significance of 0.05.
    const double significance = table && table->bar_chart_type() == 2 ? 1 - table->confidence_level() : kNaN;
    style->pushLayer();
    style->removeValueForKey("TimelineCountTextStyle");
    DSStatTimelinePainter::drawTimeline(cell.bins, -1, -1, significance, QString(), style, R, context);
    style->popLayer();
}

std::shared_ptr<DSCellObject> DSCovariateCellTimelinePainter::drawLegendForObjectArray(
    const DSCellObjects &objects, const DSColumnSelection &, DSStyle *style, const QRectF &L, const QRectF &, bool,
    QPainter *context)
{
    if (objects.empty())
        return nullptr;
    const auto &last = static_cast<const DSTimelineCell &>(*objects.back());
    // The unit is checked against the known range before it is narrowed and used for labels, and
    // the bins must not be empty because front() and back() are read below.
    if (last.time_unit < 0 || last.time_unit > ds_unit_millennium || last.bins.empty())
        return nullptr;
    const QRectF inner = innerBoundsForCellBounds(L);
    // The scale hangs from the legend area's top edge (y upward: bottom()).
    const QRectF line(inner.left(), L.bottom(), inner.width(), 0);
    // The scale runs from the start of the first bin to the end of the last on a line of zero
    // height; its left and right come from the inner bounds, as the cells' do not include the
    // margin.
    const QTransform transform = DSStatTimelinePainter::transformForTimeline(last.bins, line);
    DSStatTimelinePainter::layoutAndDrawTimelineLabelsWithLinesFromTime(
        last.bins.front().lower(), last.bins.back().upper(), transform, int32_t(last.time_unit),
        temp_relative_time_unit, style, context);
    return nullptr;
}

// The cell with the most bins sets the number of rows; shorter ones fill up with empty cells,
// since both info methods test the row.
int64_t DSCovariateCellTimelinePainter::numberOfInfoRowsForObjectArray(const DSCellObjects &objects, DSColumn *) const
{
    size_t rows = 0;
    for (const auto &o : objects)
        rows = std::max(rows, static_cast<const DSTimelineCell &>(*o).bins.size());
    return int64_t(rows);
}

DSPictureCell DSCovariateCellTimelinePainter::infoLabelForObject(const DSCellObject &object, int64_t row,
                                                                 DSColumn *column) const
{
    const auto &bins = static_cast<const DSTimelineCell &>(object).bins;
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    if (!time || row >= int64_t(bins.size()))
        return DSPictureCell();
    const DSBinInfo &bin = bins[size_t(row)];
    // A bin is labeled by its start together with its length, so the label can stand for a period
    // and not just an instant.
    return DSPictureCell(time->dateForTimeValue(bin.lower(), bin.upper() - bin.lower()));
}

DSPictureCell DSCovariateCellTimelinePainter::infoValueForObject(const DSCellObject &object, int64_t row,
                                                                 DSColumn *) const
{
    const auto &bins = static_cast<const DSTimelineCell &>(object).bins;
    return row < int64_t(bins.size()) ? DSPictureCell(bins[size_t(row)].count) : DSPictureCell();
}
