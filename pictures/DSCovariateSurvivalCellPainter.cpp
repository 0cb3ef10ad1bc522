/*
 * Draws small survival curves, one per group of records or one per column, against a single time
 * axis. objectArrayForColumns must run first: it builds the cells and leaves the shared range and
 * tick resolution in temp_min, temp_max and temp_resolution, which the cell and legend drawing
 * then read. A later call for other columns overwrites that state, so earlier cells would be drawn
 * on the new axis.
 */
#include "DSCovariateSurvivalCellPainter.h"

#include <cmath>

#include "DSColumnSelection.h"
#include "DSColumnSurvival.h"
#include "DSDateFormatterICU.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSPictureText.h"
#include "DSStatHistogramPainter.h"
#include "DSStatSurvivalCurvePainter.h"
#include "DSStatTimelinePainter.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTimeColumn.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kAxisLevel = 5;

} // namespace

bool DSCovariateCellSurvivalCurvePainter::willDrawColumns(const DSColumnSelection &columns) const
{
    // Time columns must be all times of day or contain none, because a mixture has no common axis.
    // The count test also protects the later reads of columns[0].
    return columns.count() > 0 && columns.allSurvivalTimes() &&
           (columns.allNumeric() || (columns.allTime() && (columns.allTimeOfDay() || !columns.anyTimeOfDay())));
}

DSCellObjects DSCovariateCellSurvivalCurvePainter::objectArrayForColumns(const DSColumnSelection &columns,
                                                                         const int32_t *byIndex, int64_t count,
                                                                         DSStyle *, const DSPictureMasks &masks)
{
    // NaN stands for "no range yet" and remains if no column has a value under the zoom mask.
    temp_min = temp_max = kNaN;
    temp_resolution = ds_exact_s{0, 0, 0, 0};
    for (DSColumn *column : columns.columns()) {
        double lo = kNaN, hi = kNaN;
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(numeric, masks.zoom,
                                                                            int64_t(masks.zoom_length), kDSStatsMinMax);
            lo = s.min, hi = s.max;
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
            const ds_time_stats_s s = time->calculateStatsForMask(masks.zoom, int64_t(masks.zoom_length), 1);
            // Time values can span an interval, so the axis runs from the earliest start to the
            // latest end.
            lo = s.min_start, hi = s.max_end;
        }
        if (std::isnan(lo))
            continue;
        // The explicit NaN test is needed because comparisons with NaN are false: std::min(NaN, 3)
        // answers NaN, and the range would never get started.
        temp_min = std::isnan(temp_min) ? lo : std::min(temp_min, lo);
        temp_max = std::isnan(temp_max) ? hi : std::max(temp_max, hi);
    }
    // For numeric columns the range and resolution are passed by pointer and may be adjusted to
    // the chosen step. Time columns keep their raw range and a zero resolution.
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(columns[0]))
        ds_choose_bin_step(kAxisLevel, 7, int32_t(numeric->resolutionScheme()), &temp_min, &temp_max, &temp_resolution);
    DSCellObjects out;
    // With an index, the cells are the groups of the first column only, although the axis above
    // covers every selected column. The curves use the include mask, the axis the zoom mask.
    if (byIndex) {
        std::vector<ds_survival_s> steps;
        std::vector<double> times;
        std::vector<int64_t> censored, uncensored;
        DSTable *table = columns[0]->table();
        const int64_t records = table ? table->numberOfRecords() : 0;
        const int64_t n = DSColumnSurvival::getMultipleSurvivalFunctions(columns[0], steps, times, byIndex, records,
                                                                         count, censored, uncensored, masks.include,
                                                                         int64_t(masks.include_length));
        if (n == 0)
            return out;
        for (int64_t g = 0; g < count; ++g) {
            auto cell = std::make_shared<DSSurvivalCell>();
            cell->times.assign(times.begin(), times.begin() + n);
            // All groups share the n times, and their steps lie one group after another: with n =
            // 4, group 2 takes entries 8 to 11.
            cell->values.assign(steps.begin() + g * n, steps.begin() + (g + 1) * n);
            cell->uncensored_count = uncensored[size_t(g)];
            cell->censored_count = censored[size_t(g)];
            out.push_back(cell);
        }
        return out;
    }
    for (DSColumn *column : columns.columns()) {
        DSSurvivalSteps s = DSStatSurvivalCurvePainter::survivalFunction(column, masks);
        // A column without steps or without uncensored records yields no cell, so the result can
        // be shorter than the selection. Groups are kept above even then, and
        // willDrawCellForObject rejects them.
        if (s.steps.empty() || s.uncensored == 0)
            continue;
        auto cell = std::make_shared<DSSurvivalCell>();
        cell->uncensored_count = s.uncensored;
        // Here censored_count is the total number of steps, the length the median and the
        // extension work with. It must be read before the steps are moved out below.
        cell->censored_count = int64_t(s.steps.size());
        cell->times = std::move(s.times);
        cell->values = std::move(s.steps);
        out.push_back(cell);
    }
    return out;
}

bool DSCovariateCellSurvivalCurvePainter::willDrawCellForObject(const DSCellObject &object) const
{
    return static_cast<const DSSurvivalCell &>(object).uncensored_count > 0;
}

std::optional<std::string> DSCovariateCellSurvivalCurvePainter::secondaryLabelForObject(const DSCellObject &object,
                                                                                        DSColumn *column,
                                                                                        DSStyle *) const
{
    DSTable *table = column ? column->table() : nullptr;
    if (!table || !table->show_survival_medians())
        return std::nullopt;
    const auto &cell = static_cast<const DSSurvivalCell &>(object);
    // The band branch reads values[0], so an empty cell has to leave here.
    if (cell.values.empty())
        return std::nullopt;
    if (table->bar_chart_type() == 2)
        return DSStatSurvivalCurvePainter::medianRangeStringForColumn(column, cell.values.data(), cell.times.data(),
                                                                      cell.uncensored_count, cell.values[0].at_risk);
    const double median =
        DSStatSurvivalCurvePainter::medianForSurvivalFunction(cell.values.data(), cell.times.data(), cell.censored_count);
    // A NaN median means there is none to report, and the cell gets no label.
    if (std::isnan(median))
        return std::nullopt;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column))
        return "med. = " + ds_picture_string_from_number(ds_column_number_formatter(numeric).get(), median).toStdString();
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        if (DSDateFormatterICU *formatter = time->formatterForTimeUnit(ds_unit_day))
            return "med. = " + formatter->stringFromDate(median);
    return std::nullopt;
}

void DSCovariateCellSurvivalCurvePainter::drawCellForObject(const DSCellObject &object, DSColumn *column,
                                                            DSStyle *style, const QRectF &R, bool, QPainter *context)
{
    const auto &cell = static_cast<const DSSurvivalCell &>(object);
    DSTable *table = column ? column->table() : nullptr;
    const int64_t u = cell.uncensored_count, c = cell.censored_count;
    // The style changes last only until popLayer, so any return added in between must pop the
    // layer first.
    style->pushLayer();
    style->removeValueForKey("HistogramValueTextStyle");
    style->removeValueForKey("TimelineValueTextStyle");
    style->removeValueForKey("SurvivorshipLevelTextStyle");
    if (table && table->bar_chart_type() == 2) {
        const double level = table->confidence_level();
        // The band takes the error level, not the confidence: 0.95 gives 0.05. A level outside the
        // open interval from 0 to 1 falls back to 0.05.
        DSStatSurvivalCurvePainter::drawSurvivalBands(cell.values.data(), cell.times.data(), u, temp_min, temp_max,
                                                      temp_resolution, level > 0 && level < 1 ? 1 - level : 0.05,
                                                      column, style, R, context);
    } else {
        DSStatSurvivalCurvePainter::drawSurvivalCurve(cell.values.data(), cell.times.data(), u, temp_min, temp_max,
                                                      temp_resolution, column, style, R, context);
        // The extension starts at the last entry of the curve so that the two join. With u = 5 and
        // c = 8 it gets entries 4 to 7, which is c - u + 1 = 4 of them. The test u > 0 keeps the
        // offset u - 1 from going negative.
        if (u < c && u > 0)
            DSStatSurvivalCurvePainter::drawSurvivalExtension(cell.values.data() + (u - 1), cell.times.data() + (u - 1),
                                                              c - u + 1, temp_min, temp_max, style, R, context);
    }
    style->popLayer();
}

std::shared_ptr<DSCellObject> DSCovariateCellSurvivalCurvePainter::drawLegendForObjectArray(
    const DSCellObjects &, const DSColumnSelection &columns, DSStyle *style, const QRectF &L, const QRectF &, bool,
    QPainter *context)
{
    // Written as a negation so that a NaN range is refused along with an empty one, which would
    // divide by zero below.
    if (columns.count() == 0 || !(temp_max > temp_min))
        return nullptr;
    const QRectF inner = innerBoundsForCellBounds(L);
    const double s = inner.width() / (temp_max - temp_min);
    // Maps temp_min to the left inner edge and temp_max to the right one, with y = 0 on the bottom
    // of L. For a range of 10 to 20 and L from x = 0 with width 150, the inner part is 25 to 125,
    // s is 10, and the value 15 lands at 15 * 10 - 75 = 75.
    const QTransform transform(s, 0, 0, 1, inner.left() - temp_min * s, L.bottom());
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(columns[0])) {
        std::unique_ptr<DSNumberFormatterICU> formatter = ds_column_number_formatter(numeric);
        style->pushLayer();
        // The style receives a raw pointer while the formatter belongs to this block, so the layer
        // is popped before the formatter is destroyed.
        style->setNumberFormatter(formatter.get(), "HistogramValueFormatter");
        style->setBoolValue(true, "HistogramLeadFromTop");
        DSStatHistogramPainter::layoutAndDrawHistogramLabelsFromValue(temp_min, temp_max, transform, style,
                                                                      temp_resolution,
                                                                      int32_t(numeric->resolutionScheme()), context);
        style->popLayer();
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(columns[0])) {
        DSStatTimelinePainter::layoutAndDrawTimelineLabelsWithLinesFromTime(temp_min, temp_max, transform, 0,
                                                                            time->relativeTimeUnit(), style, context);
    }
    // The axis goes straight into the context, so there is no legend object to hand back.
    return nullptr;
}
