/*
 * Makes and draws cells of numeric data as histograms, dot plots, mean intervals or box plots on
 * one common axis. The base class finds the range of all the columns or paired differences, has it
 * fitted to a step, stores it and hands it to the subclass, which gathers bins or statistics per
 * cell. Cells come about in three ways: by a record index, by pair or by column. Drawing and the
 * tick legend read the stored axis, so the cells must be made before either. The table functions
 * read the same cell objects that are drawn.
 */
#include "DSCovariateNumericCellPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "DSColumnSelection.h"
#include "DSCovariatePicturePainter.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStatHistogramPainter.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "probdist.h"
#include "ds_text_drawing.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kMinimumBins = 7;
constexpr int64_t kDotBins = 500;

DSTable *table_of(const DSColumnSelection &columns) { return columns.count() ? columns[0]->table() : nullptr; }

bool paired(const DSColumnSelection &columns)
{
    DSTable *table = table_of(columns);
    return table && table->show_paired_differences() && columns.count() > 1;
}

// Gives null for a null pointer as well as for a column of another class; callers use this to skip
// what they cannot compute.
DSNumericColumn *numeric(DSColumn *column) { return dynamic_cast<DSNumericColumn *>(column); }

// The pairs as (minuend, subtrahend): the second column of each pair over
// its first.
std::vector<std::pair<DSNumericColumn *, DSNumericColumn *>> difference_pairs(const DSColumnSelection &columns)
{
    // A pair with a member that is not numeric is left out, which would shift the later cells
    // against their labels. willDrawColumns asks for numeric columns throughout, so selections
    // that pass it keep their pairs.
    std::vector<std::pair<DSNumericColumn *, DSNumericColumn *>> out;
    for (const auto &[first, second] : columns.columnPairs())
        if (numeric(first) && numeric(second))
            out.emplace_back(numeric(second), numeric(first));
    return out;
}

// Statistics of every cell the three ways: by index, by pair, by column.
std::vector<ds_stats_s> cell_stats(const DSColumnSelection &columns, const int32_t *byIndex, int64_t count,
                                   const uint8_t *mask, uint64_t length, unsigned options)
{
    // A non-null index takes precedence over pairing and uses the first column alone. cell_bins
    // chooses in the same order, so the painters agree on what a cell is.
    std::vector<ds_stats_s> out;
    if (byIndex) {
        // Starts every cell with empty statistics, so a cell without records keeps its place and
        // the result lines up with the labels. A negative count is taken as 0.
        out.assign(size_t(std::max<int64_t>(count, 0)), ds_empty_stats());
        if (auto *column = numeric(columns[0]); column && count > 0)
            DSNumericStatistics::calculateMultipleStats(column, out.data(), count, byIndex, mask, int64_t(length),
                                                        options);
    } else if (paired(columns)) {
        // a is the second column of the pair and b the first, so a positive difference means the
        // second column is larger.
        for (const auto &[a, b] : difference_pairs(columns))
            out.push_back(DSNumericStatistics::calculateStatsForDifferencesOverColumn(a, b, mask, int64_t(length), options));
    } else {
        for (DSColumn *c : columns.columns())
            if (auto *column = numeric(c))
                out.push_back(DSNumericStatistics::calculateStatsWithMask(column, mask, int64_t(length), options));
    }
    return out;
}

// The last argument goes on to the columns' binning. The histogram passes true and looks at the
// counts to decide whether a cell is shown; the dot plot passes false and looks at whether there
// are bins at all.
std::vector<std::vector<DSBinInfo>> cell_bins(const DSColumnSelection &columns, const int32_t *byIndex, int64_t count,
                                              const uint8_t *mask, uint64_t length, int64_t bins, double width,
                                              double min, double max, bool empty)
{
    std::vector<std::vector<DSBinInfo>> out;
    if (byIndex) {
        if (auto *column = numeric(columns[0]))
            out = column->multipleBinsForMask(mask, int64_t(length), byIndex, count, bins, width, min, max, empty);
    } else if (paired(columns)) {
        for (const auto &[a, b] : difference_pairs(columns))
            out.push_back(a->binsForDifferencesOverColumn(b, mask, int64_t(length), bins, width, min, max, empty));
    } else {
        for (DSColumn *c : columns.columns())
            if (auto *column = numeric(c))
                out.push_back(column->binsForMask(mask, int64_t(length), bins, width, min, max, empty));
    }
    return out;
}

double standard_error(const ds_stats_s &s) { return ds_standard_deviation(s.count, s.var_unbiased); }

// The mean's t interval at the table's level.
bool t_interval(const ds_stats_s &s, DSColumn *column, double out[2])
{
    // Without a column or table the level falls back to 0.95, the same default the drawing and the
    // row labels use.
    DSTable *table = column ? column->table() : nullptr;
    const double level = table ? table->confidence_level() : 0.95;
    // The first argument is the degrees of freedom, one less than the count: 12 values give 11. A
    // NaN lower bound is then taken as the sign that there is no interval.
    ds_confidence_interval_t(int32_t(s.count - 1), out, s.avg, standard_error(s), level);
    return !std::isnan(out[0]);
}

} // namespace

// ---- Base

bool DSCovariateNumericCellPainter::willDrawColumns(const DSColumnSelection &columns) const
{
    // Paired mode with exactly two columns is refused here, while three paired columns pass and
    // give two cells. A negative graphType accepts whatever graph the table is set to; otherwise
    // the table must exist and ask for this painter's type, which is how one of the numeric
    // painters is chosen.
    if (columns.count() == 0 || (paired(columns) && columns.count() == 2) || !columns.allNumeric() ||
        columns.anyCategories() || columns.anySurvivalTimes())
        return false;
    DSTable *table = table_of(columns);
    return graphType() < 0 || (table && table->covariate_graph_type() == graphType());
}

// Pairing gives one cell fewer than there are columns, so 4 columns need room for 3 cells.
int64_t DSCovariateNumericCellPainter::cellCountForColumns(const DSColumnSelection &columns) const
{
    return int64_t(columns.count()) - (paired(columns) ? 1 : 0);
}

// The range is taken under the zoom mask but the cells are filled under the include mask. Changing
// just the included records therefore leaves the axis in place, and cells before and after can be
// compared.
DSCellObjects DSCovariateNumericCellPainter::objectArrayForColumns(const DSColumnSelection &columns,
                                                                   const int32_t *byIndex, int64_t count,
                                                                   DSStyle *style, const DSPictureMasks &masks)
{
    if (columns.count() == 0)
        return {};
    // The finest level asked for by a column wins, as the cells share one step; it is at least 1.
    int64_t level = 1;
    for (DSColumn *c : columns.columns())
        if (auto *column = numeric(c))
            level = std::max<int64_t>(level, int64_t(column->histogram_resolution_level()));
    // The scheme is the last column's, and the legend takes its scheme from the same column. Both
    // must change together, or the ticks would follow another scheme than the bins.
    const int32_t scheme = numeric(columns.lastObject()) ? int32_t(numeric(columns.lastObject())->resolutionScheme()) : 0;
    double lo = kNaN, hi = kNaN;
    // NaN stands for no value yet, so the first value sets both ends. The explicit test is needed
    // because std::min(NaN, v) answers NaN and the range would never start.
    auto widen = [&](double v) {
        lo = std::isnan(lo) ? v : std::min(lo, v);
        hi = std::isnan(hi) ? v : std::max(hi, v);
    };
    if (paired(columns)) {
        // Symmetric about zero, so the sign of a difference reads at a glance.
        for (const auto &[a, b] : difference_pairs(columns)) {
            const ds_stats_s s = DSNumericStatistics::calculateStatsForDifferencesOverColumn(
                a, b, masks.zoom, int64_t(masks.zoom_length), kDSStatsMinMax);
            // A pair without records under the mask has no range to contribute and is passed over.
            if (std::isnan(s.min) || std::isnan(s.max) || s.count <= 0)
                continue;
            // Adds both ends and their mirror images. Differences from -2 to 5 widen the range by
            // -2, 5, -5 and 2, giving -5 to 5.
            widen(s.min), widen(s.max), widen(-s.max), widen(-s.min);
        }
    } else {
        for (DSColumn *c : columns.columns())
            if (auto *column = numeric(c)) {
                const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(column, masks.zoom,
                                                                                int64_t(masks.zoom_length), kDSStatsMinMax);
                if (std::isnan(s.min) || std::isnan(s.max) || s.count <= 0)
                    continue;
                widen(s.min), widen(s.max);
            }
    }
    ds_exact_s step{1, 1, 10, 0};
    // lo and hi go in by pointer along with the step, so the call can move the ends to suit the
    // step. If no column had values they go in as NaN.
    const int64_t bins = ds_choose_bin_step(level, kMinimumBins, scheme, &lo, &hi, &step);
    // Drawing and legend get no axis argument and read these fields instead. They are stored after
    // the step is chosen, so that they equal the ends the bins are made with.
    temp_resolution = step;
    temp_min = lo;
    temp_max = hi;
    const DSNumericCellAxis axis{ds_step_value(step), lo, hi, bins};
    return objectArrayForNumericColumns(columns, axis, byIndex, count, style, masks.include, masks.include_length);
}

// The base makes no cells; a subclass overrides this to turn the finished axis into its own kind
// of cell object.
DSCellObjects DSCovariateNumericCellPainter::objectArrayForNumericColumns(const DSColumnSelection &,
                                                                          const DSNumericCellAxis &, const int32_t *,
                                                                          int64_t, DSStyle *, const uint8_t *, uint64_t)
{
    return {};
}

// Draws one row of ticks for the whole stack instead of one per cell. The null answer means that
// the legend keeps nothing for clicks.
std::shared_ptr<DSCellObject> DSCovariateNumericCellPainter::drawLegendForObjectArray(const DSCellObjects &,
                                                                                      const DSColumnSelection &columns,
                                                                                      DSStyle *style, const QRectF &L,
                                                                                      const QRectF &, bool,
                                                                                      QPainter *context)
{
    auto *last = numeric(columns.lastObject());
    if (!last)
        return nullptr;
    const QRectF inner = innerBoundsForCellBounds(L);
    // The same inset as for the cells, and the legend area has their left edge and width, so a
    // tick stands below the values it names.
    const bool dangle = tickMarksShouldDangleFromTop();
    // Hanging ticks start at the top edge, others 16 below it: with the top at 220, y is 220 or
    // 204.
    const double y = L.bottom() - (dangle ? 0 : 16);   // y upward: bottom() is the top edge
    std::unique_ptr<DSNumberFormatterICU> formatter = ds_column_number_formatter(last);
    // The formatter and the lead direction are set on a layer of their own and removed by
    // popLayer, so the caller's style keeps its values.
    style->pushLayer();
    style->setNumberFormatter(formatter.get(), "HistogramValueFormatter");
    style->setBoolValue(dangle, "HistogramLeadFromTop");
    DSCovariatePicturePainter::drawNumericTicks(temp_min, temp_max, temp_resolution, int32_t(last->resolutionScheme()),
                                                style, QRectF(inner.left(), y, inner.width(), 0), context);
    style->popLayer();
    return nullptr;
}

// ---- Cells of bins

DSCellObjects DSCovariateBinsCellPainter::binsCells(const DSColumnSelection &columns, const int32_t *byIndex,
                                                    int64_t count, const uint8_t *mask, uint64_t length, int64_t bins,
                                                    double width, double min, double max, bool empty)
{
    // Wraps each cell's bins in an object and keeps their order, which is what ties an object to
    // its label.
    DSCellObjects out;
    for (auto &bins_of_cell : cell_bins(columns, byIndex, count, mask, length, bins, width, min, max, empty)) {
        auto cell = std::make_shared<DSBinsCell>();
        cell->bins = std::move(bins_of_cell);
        out.push_back(cell);
    }
    return out;
}

// The cell with the most bins sets the number of rows: cells of 8 and 10 bins give 10. The shorter
// ones answer empty table cells past their end. The casts here rely on the objects having been
// made by binsCells.
int64_t DSCovariateBinsCellPainter::numberOfInfoRowsForObjectArray(const DSCellObjects &objects, DSColumn *) const
{
    size_t rows = 0;
    for (const auto &o : objects)
        rows = std::max(rows, static_cast<const DSBinsCell &>(*o).bins.size());
    return int64_t(rows);
}

DSPictureCell DSCovariateBinsCellPainter::infoLabelForObject(const DSCellObject &object, int64_t row, DSColumn *) const
{
    const auto &bins = static_cast<const DSBinsCell &>(object).bins;
    return row < int64_t(bins.size()) ? DSPictureCell(bins[size_t(row)].lower()) : DSPictureCell();
}

DSPictureCell DSCovariateBinsCellPainter::infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *) const
{
    const auto &bins = static_cast<const DSBinsCell &>(object).bins;
    return row < int64_t(bins.size()) ? DSPictureCell(bins[size_t(row)].count) : DSPictureCell();
}

// ---- Histogram

DSCellObjects DSCovariateCellHistogramPainter::objectArrayForNumericColumns(const DSColumnSelection &columns,
                                                                            const DSNumericCellAxis &axis,
                                                                            const int32_t *byIndex, int64_t count,
                                                                            DSStyle *, const uint8_t *mask,
                                                                            uint64_t length)
{
    // Without bins there is no axis to draw on, so the whole picture stays without cells.
    if (axis.bins <= 0)
        return {};
    return binsCells(columns, byIndex, count, mask, length, axis.bins, axis.resolution, axis.min, axis.max, true);
}

// Bins may be present with a count of 0, so the counts decide. A cell without records is hidden
// and the cells below it move up.
bool DSCovariateCellHistogramPainter::willDrawCellForObject(const DSCellObject &object) const
{
    const auto &bins = static_cast<const DSBinsCell &>(object).bins;
    return std::any_of(bins.begin(), bins.end(), [](const DSBinInfo &b) { return b.count > 0; });
}

void DSCovariateCellHistogramPainter::drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style,
                                                        const QRectF &R, bool, QPainter *context)
{
    style->pushLayer();
    // Removed on a pushed layer, so the small cells go without count and value texts while the
    // caller's style keeps them. The values are read from the ticks under the stack.
    style->removeValueForKey("HistogramCountTextStyle");
    style->removeValueForKey("HistogramValueTextStyle");
    auto *n = numeric(column);
    // The step must be the one the bins were made with, as kept by objectArrayForColumns.
    DSStatHistogramPainter::drawHistogram(static_cast<const DSBinsCell &>(object).bins, temp_resolution,
                                          n ? int32_t(n->resolutionScheme()) : 0, R.height(), style, R, context);
    style->popLayer();
}

// ---- Dot plot

DSCellObjects DSCovariateCellDotPlotPainter::objectArrayForNumericColumns(const DSColumnSelection &columns,
                                                                          const DSNumericCellAxis &axis,
                                                                          const int32_t *byIndex, int64_t count,
                                                                          DSStyle *, const uint8_t *mask, uint64_t length)
{
    // Written as a negation so that NaN ends are refused too; a plain max <= min would be false
    // for them and let them through.
    if (!(axis.max > axis.min))
        return {};
    // The width comes from the range and not from the step of the axis: from 0 to 50 it is 50 /
    // 500 = 0.1.
    return binsCells(columns, byIndex, count, mask, length, kDotBins, (axis.max - axis.min) / kDotBins, axis.min,
                     axis.max, false);
}

bool DSCovariateCellDotPlotPainter::willDrawCellForObject(const DSCellObject &object) const
{
    return !static_cast<const DSBinsCell &>(object).bins.empty();
}

void DSCovariateCellDotPlotPainter::drawCellForObject(const DSCellObject &object, DSColumn *, DSStyle *style,
                                                      const QRectF &R, bool, QPainter *context)
{
    // The stored ends are those the bins were made over, so the points share the scale of the
    // legend's ticks.
    DSStatHistogramPainter::drawPoints(static_cast<const DSBinsCell &>(object).bins, temp_min, temp_max, style, R,
                                       context);
}

// Repeats each heading after the first, because a cell takes two table columns here: a, b, c
// becomes a, b, b, c, c. rowInfoForObjectArray must keep to the same layout.
std::vector<DSPictureCell> DSCovariateCellDotPlotPainter::headerLabelsForColumns(
    const DSColumnSelection &columns, const std::vector<std::string> &labels) const
{
    const std::vector<DSPictureCell> base = DSCovariateBinsCellPainter::headerLabelsForColumns(columns, labels);
    std::vector<DSPictureCell> header;
    for (size_t i = 0; i < base.size(); ++i) {
        header.push_back(base[i]);
        if (i > 0)
            header.push_back(base[i]);
    }
    return header;
}

std::vector<DSPictureCell> DSCovariateCellDotPlotPainter::rowInfoForObjectArray(const DSCellObjects &objects,
                                                                               int64_t row, DSColumn *) const
{
    std::vector<DSPictureCell> out;
    if (objects.empty())
        return out;
    // The leading cell stays blank: the cells need not have the same bins in a row, so each brings
    // its own lower bound beside its count instead of sharing one row label.
    out.push_back(DSPictureCell());
    for (const auto &object : objects) {
        const auto &bins = static_cast<const DSBinsCell &>(*object).bins;
        if (row >= 0 && row < int64_t(bins.size())) {
            out.emplace_back(bins[size_t(row)].lower());
            out.emplace_back(bins[size_t(row)].count);
        } else {
            // A cell that has run out of bins still fills its two places, or the values of the
            // cells after it would slide under the wrong headings.
            out.emplace_back();
            out.emplace_back();
        }
    }
    return out;
}

// ---- The mean's t interval

DSCellObjects DSCovariateCellTTestPainter::objectArrayForNumericColumns(const DSColumnSelection &columns,
                                                                        const DSNumericCellAxis &axis,
                                                                        const int32_t *byIndex, int64_t count, DSStyle *,
                                                                        const uint8_t *mask, uint64_t length)
{
    // Asks for the moments, which the mean and the standard error are worked out from, besides the
    // minimum and maximum.
    const std::vector<ds_stats_s> stats =
        cell_stats(columns, byIndex, count, mask, length, kDSStatsMinMax | kDSStatsMoments);
    // Stays NaN when no cell has a positive variance. Cells of equal values are left out, since a
    // standard error of 0 would become the smallest and flatten the other densities to height 0.
    double smallest = kNaN;
    for (const ds_stats_s &s : stats)
        if (s.var_unbiased > 0) {
            const double se = standard_error(s);
            smallest = std::isnan(smallest) ? se : std::min(smallest, se);
        }
    DSCellObjects out;
    for (const ds_stats_s &s : stats) {
        auto cell = std::make_shared<DSStatsCell>();
        cell->stats = s;
        cell->total_min = axis.min;
        cell->total_max = axis.max;
        cell->min_stddev = smallest;
        out.push_back(cell);
    }
    // Starts the list afresh with each new set of cells; drawCellForObject then adds a height per
    // cell it draws, in drawing order.
    temp_heights.clear();
    return out;
}

bool DSCovariateCellTTestPainter::willDrawCellForObject(const DSCellObject &object) const
{
    return static_cast<const DSStatsCell &>(object).stats.count > 0;
}

void DSCovariateCellTTestPainter::drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style,
                                                    const QRectF &R, bool, QPainter *context)
{
    const auto &cell = static_cast<const DSStatsCell &>(object);
    DSTable *table = column ? column->table() : nullptr;
    // The cell of the smallest standard error draws the tallest density.
    const double height = cell.min_stddev / standard_error(cell.stats);
    // With a smallest standard error of 0.5, a cell whose own is 2 gets 0.5 / 2 = 0.25 and the
    // cell of the smallest gets 1. A wider interval thus shows as a lower curve.
    temp_heights.push_back(height);
    style->pushLayer();
    // The interval's text is left out of the drawing because the cell already carries it as its
    // secondary label.
    style->removeValueForKey("TTestCITextStyle");
    DSStatHistogramPainter::drawStats(DSMeanStats{cell.total_min, cell.total_max, cell.stats.var_unbiased,
                                                  cell.stats.avg, cell.stats.count},
                                      table ? table->confidence_level() : 0.95, height, R, style, context);
    style->popLayer();
}

std::optional<std::string> DSCovariateCellTTestPainter::secondaryLabelForObject(const DSCellObject &object,
                                                                                DSColumn *column, DSStyle *style) const
{
    const ds_stats_s &s = static_cast<const DSStatsCell &>(object).stats;
    double interval[2];
    if (std::isnan(s.avg) || !t_interval(s, column, interval))
        return std::nullopt;
    // Starts from the column's own number format and takes over just the digit limits of the
    // style's formatter, so other settings of the column survive. The style may be null or lack
    // the key; then the column's digits stand.
    auto with_digits_of = [&](const char *key) {
        std::unique_ptr<DSNumberFormatterICU> f = ds_column_number_formatter(numeric(column));
        if (const DSNumberFormatterICU *model = style ? style->numberFormatterForKey(key) : nullptr) {
            f->setMinimumFractionDigits(model->minimumFractionDigits());
            f->setMaximumFractionDigits(model->maximumFractionDigits());
        }
        return f;
    };
    return (ds_picture_string_from_number(with_digits_of("TTestMeanFormatter").get(), s.avg) + QStringLiteral(" \u00B1 ") +
            ds_picture_string_from_number(with_digits_of("TTestPlusMinusFormatter").get(), s.avg - interval[0]))
        .toStdString();
}

DSPictureCell DSCovariateCellTTestPainter::infoLabelForObject(const DSCellObject &, int64_t row, DSColumn *column) const
{
    DSTable *table = column ? column->table() : nullptr;
    // Rounded instead of cut off, as 100 times a level can fall just short of a whole number in
    // floating point.
    const long level = std::lround(100 * (table ? table->confidence_level() : 0.95));
    // The rows must stay in the order of infoValueForObject, which answers the matching numbers;
    // other rows are empty.
    switch (row) {
    case 0: return std::string("Mean");
    case 1: return std::string("Standard Error");
    case 2: return "Lower bound of " + std::to_string(level) + "% confidence interval";
    case 3: return "Upper bound of " + std::to_string(level) + "% confidence interval";
    default: return {};
    }
}

DSPictureCell DSCovariateCellTTestPainter::infoValueForObject(const DSCellObject &object, int64_t row,
                                                              DSColumn *column) const
{
    const ds_stats_s &s = static_cast<const DSStatsCell &>(object).stats;
    // Set to NaN beforehand because the answer of t_interval is ignored: bounds it does not fill
    // in then appear as NaN instead of stray memory.
    double interval[2] = {kNaN, kNaN};
    t_interval(s, column, interval);
    switch (row) {
    case 0: return s.avg;
    case 1: return standard_error(s);
    case 2: return interval[0];
    case 3: return interval[1];
    default: return {};
    }
}

// ---- Box plot

DSCellObjects DSCovariateCellBoxPlotPainter::objectArrayForNumericColumns(const DSColumnSelection &columns,
                                                                          const DSNumericCellAxis &axis,
                                                                          const int32_t *byIndex, int64_t count,
                                                                          DSStyle *, const uint8_t *mask, uint64_t length)
{
    DSCellObjects out;
    // Both options are needed: drawBoxPlot reads the quartiles and median for the box and the
    // minimum and maximum for the whiskers.
    for (const ds_stats_s &s : cell_stats(columns, byIndex, count, mask, length, kDSStatsMinMax | kDSStatsQuartiles)) {
        auto cell = std::make_shared<DSStatsCell>();
        cell->stats = s;
        cell->total_min = axis.min;
        cell->total_max = axis.max;
        out.push_back(cell);
    }
    return out;
}

bool DSCovariateCellBoxPlotPainter::willDrawCellForObject(const DSCellObject &object) const
{
    return static_cast<const DSStatsCell &>(object).stats.count > 0;
}

// Puts the column's number format on a style layer under the key drawBoxPlot looks up, so that
// function needs no column and can work from statistics and a style alone.
void DSCovariateCellBoxPlotPainter::drawCellForObject(const DSCellObject &object, DSColumn *column, DSStyle *style,
                                                      const QRectF &R, bool, QPainter *context)
{
    const auto &cell = static_cast<const DSStatsCell &>(object);
    std::unique_ptr<DSNumberFormatterICU> formatter = ds_column_number_formatter(numeric(column));
    style->pushLayer();
    style->setNumberFormatter(formatter.get(), "BoxPlotLabelNumberFormatter");
    drawBoxPlot(cell.stats, cell.total_min, cell.total_max, style, R, context);
    style->popLayer();
}

void DSCovariateCellBoxPlotPainter::drawBoxPlot(const ds_stats_s &s, double lo, double hi, DSStyle *style,
                                                const QRectF &R, QPainter *context)
{
    // An axis without width would divide by zero in the mapping below; NaN ends fail this test as
    // well.
    if (!(hi > lo))
        return;
    const DSNumberFormatterICU *formatter = style->numberFormatterForKey("BoxPlotLabelNumberFormatter");
    const std::optional<DSTextStyle> text = style->textStyleForKey("BoxPlotLabelTextStyle");
    const QColor left = style->colorForKey("BoxPlotLeftColor").value_or(Qt::yellow);
    const QColor right = style->colorForKey("BoxPlotRightColor").value_or(Qt::blue);
    const double w = style->doubleValueForKey("BoxPlotWhiskerHeight").value_or(10);
    const double b = style->doubleValueForKey("BoxPlotBoxHeight").value_or(16);
    // Maps a value linearly to the rectangle. With an axis from 0 to 10, left 20 and width 200,
    // the value 2.5 lands at 20 + 2.5 * 200 / 10 = 70.
    auto x = [&](double v) { return R.left() + (v - lo) * R.width() / (hi - lo); };
    const double y0 = R.center().y();
    // Strokes in the line style the caller set on the context.
    context->save();
    context->drawLine(QPointF(x(s.min), y0 - w / 2), QPointF(x(s.min), y0 + w / 2));
    context->drawLine(QPointF(x(s.max), y0 - w / 2), QPointF(x(s.max), y0 + w / 2));
    if (text) {
        const QColor color = text->color;
        // With y upward this is below the box: for a middle of 30 and a box height of 16 the text
        // sits at 30 - 8 - 11 = 11, centred on the median.
        ds_draw_text_line(ds_picture_string_from_number(formatter, s.med), ds_align_center, text->font(), &color, context,
                          x(s.med), y0 - b / 2 - 11);
    }
    // The whisker lines stop at the quartiles, so they do not run through the box.
    context->drawLine(QPointF(x(s.min), y0), QPointF(x(s.q1), y0));
    context->drawLine(QPointF(x(s.q3), y0), QPointF(x(s.max), y0));
    context->setBrush(left);
    // The box is two rectangles that meet at the median, and their common edge serves as the
    // median line. If the median equals a quartile, that side shrinks to zero width.
    context->drawRect(QRectF(x(s.q1), y0 - b / 2, x(s.med) - x(s.q1), b));
    context->setBrush(right);
    context->drawRect(QRectF(x(s.med), y0 - b / 2, x(s.q3) - x(s.med), b));
    context->restore();
}

DSPictureCell DSCovariateCellBoxPlotPainter::infoLabelForObject(const DSCellObject &, int64_t row, DSColumn *) const
{
    static const char *const kRows[] = {"Minimum", "Lower quartile", "Median", "Upper quartile", "Maximum"};
    // Both ends of the row are checked because it indexes a plain array. The names follow the
    // order of the values in infoValueForObject, from minimum to maximum, and have to be changed
    // together with them.
    return row >= 0 && row < 5 ? DSPictureCell(std::string(kRows[row])) : DSPictureCell();
}

DSPictureCell DSCovariateCellBoxPlotPainter::infoValueForObject(const DSCellObject &object, int64_t row, DSColumn *) const
{
    const ds_stats_s &s = static_cast<const DSStatsCell &>(object).stats;
    const double values[] = {s.min, s.q1, s.med, s.q3, s.max};
    return row >= 0 && row < 5 ? DSPictureCell(values[row]) : DSPictureCell();
}
