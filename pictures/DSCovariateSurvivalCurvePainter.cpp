/*
 * Draws survival curves with confidence bands and builds the matching data tables, for one column
 * alone or for groups compared on one axis. The single-curve painter leaves most of its work to
 * DSStatSurvivalCurvePainter and adds a constant-hazard line. The group painter gathers its data
 * in a DSSurvivalGroups, which both its table and its drawing read through stepsOf and timesOf.
 * The category summary made by minimumSizeForColumns stays in temp_summary for the later calls, so
 * that call has to come first when the selection or mask changes. Drawing settles the time range
 * before it maps curves to the page.
 */
#include "DSCovariateSurvivalCurvePainter.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSColumnSurvival.h"
#include "DSCovariateCellIndex.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStatSurvivalCurvePainter.h"
#include "DSStyle.h"
#include "DSSurvivorshipDrawing.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "probdist.h"
#include "ds_text_drawing.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Passed to the choice of the axis step by both painters, so a change here alters the time axis of
// single and grouped curves alike.
constexpr int64_t kAxisLevel = 5;
constexpr int64_t kMinimumBins = 7;
constexpr double kTallCurves = 300;
// The alpha of 0.2 lets the grid and an overlapping band of the other group show through.
const QColor kBandColors[2] = {QColor::fromRgbF(0, 0.377665f, 1, 0.2f), QColor::fromRgbF(1, 0, 0.262316f, 0.2f)};
const QColor kCurveColors[2] = {QColor::fromRgbF(0, 0.123413f, 0.423575f), QColor::fromRgbF(0.423575f, 0, 0)};

// Group 0 takes the first color and any later index the second, so the two-entry arrays are not
// overrun; a third group would look the same as the second.
const QColor &band_color(size_t g) { return kBandColors[g == 0 ? 0 : 1]; }
const QColor &curve_color(size_t g) { return kCurveColors[g == 0 ? 0 : 1]; }

// Prefers the summary cached on the covariate; the mask matters just when there is none.
std::shared_ptr<DSColumnSummary> covariate_summary(DSColumn *covariate, const uint8_t *mask, uint64_t length)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(covariate);
    if (caches && caches->temp_summary)
        return caches->temp_summary;
    // Counts only.
    return DSColumnStatistics::summaryForMask(covariate, mask, int64_t(length), kNaN);
}

// The range of the columns' times over the zoom mask; NaN without one.
void time_range(const DSColumnSelection &columns, const DSPictureMasks &masks, double *min, double *max)
{
    *min = kNaN;
    *max = kNaN;
    // Folds the columns into one range so that two columns can share an axis. A numeric column
    // gives its smallest and largest value, a time column its earliest start and latest end.
    for (DSColumn *column : columns.columns()) {
        double lo = kNaN, hi = kNaN;
        if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            const ds_stats_s s = DSNumericStatistics::calculateStatsWithMask(numeric, masks.zoom,
                                                                            int64_t(masks.zoom_length), kDSStatsMinMax);
            lo = s.min, hi = s.max;
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
            const ds_time_stats_s s = time->calculateStatsForMask(masks.zoom, int64_t(masks.zoom_length), 1);
            lo = s.min_start, hi = s.max_end;
        }
        // A column without times in the mask is passed over. The NaN tests below let the first
        // column with times set both ends: ranges 3 to 8 and 1 to 6 give 1 to 8.
        if (std::isnan(lo))
            continue;
        *min = std::isnan(*min) ? lo : std::min(*min, lo);
        *max = std::isnan(*max) ? hi : std::max(*max, hi);
    }
}

// Time labels under the curves: numbers widened to whole steps, or times.
void draw_time_labels(DSColumn *column, double *min, double *max, DSStyle *style, const QRectF &R, QPainter *context)
{
    // For numbers, min and max are passed on by pointer and may come back wider, so the caller has
    // to run this before it maps a time to the page and must use the changed values from then on.
    // For times they stay as they are.
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        ds_exact_s step{1, 1, 10, 0};
        ds_choose_bin_step(kAxisLevel, kMinimumBins, int32_t(numeric->resolutionScheme()), min, max, &step);
        // The formatter stays owned here and outlives popLayer, which drops the layer that was
        // given its raw pointer.
        std::unique_ptr<DSNumberFormatterICU> formatter = ds_column_number_formatter(numeric);
        style->pushLayer();
        style->setNumberFormatter(formatter.get(), "HistogramValueFormatter");
        style->setBoolValue(true, "HistogramLeadFromTop");
        DSCovariatePicturePainter::drawNumericTicks(*min, *max, step, int32_t(numeric->resolutionScheme()), style, R,
                                                    context);
        style->popLayer();
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        DSCovariatePicturePainter::drawTimeTicks(*min, *max, 0, time->relativeTimeUnit(), style, R, context);
    }
}

// The band's half-widths u = k (1 + N V) of a group, k from its first
// count at risk.
double band_k(const ds_survival_s *steps, int64_t count, double significance)
{
    // The count is tested first, as steps may point to an empty array. NaN stands for a group that
    // has no band.
    if (count <= 0 || steps[0].at_risk <= 0)
        return kNaN;
    return ds_critical_value_kolmogorov_smirnov(steps[0].at_risk, significance);
}

} // namespace

// ---- One column

std::optional<std::string> DSCovariateSurvivalCurvePainter::secondaryTitleForColumns(const DSColumnSelection &,
                                                                                     const DSColumnSelection &)
{
    return std::string("Survival curve");
}

// Accepts a column without a covariate; the group painter below asks for a covariate or a second
// column, so the two do not both claim a selection.
bool DSCovariateSurvivalCurvePainter::willDrawColumns(const DSColumnSelection &columns,
                                                      const DSColumnSelection &covariates) const
{
    return columns.count() == 1 && covariates.count() == 0 && columns[0]->treat_as_survival_times();
}

std::optional<DSPictureTable> DSCovariateSurvivalCurvePainter::infoForColumns(const DSColumnSelection &columns,
                                                                              const DSColumnSelection &,
                                                                              const DSPictureMasks &masks)
{
    if (columns.count() < 1)
        return std::nullopt;
    return DSStatSurvivalCurvePainter::infoForColumn(columns[0], masks);
}

void DSCovariateSurvivalCurvePainter::drawColumns(const DSColumnSelection &columns, const DSColumnSelection &,
                                                  const DSPictureMasks &masks, DSStyle *style, const QRectF &B,
                                                  const QRectF &, bool, QPainter *context)
{
    // Cleared ahead of the early returns, so a drawing that stops short does not leave the points
    // of the one before.
    temp_hazard_line.clear();
    DSColumn *column = columns[0];
    DSTable *table = column->table();
    const QRectF R = innerBoundsForBounds(B);
    const DSSurvivalSteps s = DSStatSurvivalCurvePainter::survivalFunction(column, masks);
    // n counts the steps and u those up to the last event. With no event there is no curve to
    // draw, and the u - 1 indices below rely on u being at least 1.
    const int64_t n = int64_t(s.steps.size()), u = s.uncensored;
    if (n == 0 || u == 0)
        return;
    double min = kNaN, max = kNaN;
    ds_exact_s step{1, 1, 10, 0};
    if (!ds_survival_axis(column, masks, kAxisLevel, &min, &max, &step))
        return;
    const double significance = ds_selection_significance(columns);
    // The bands go first, in a layer without the label styles; popLayer brings these back for the
    // curve pass.
    style->pushLayer();
    style->removeValueForKey("HistogramValueTextStyle");
    style->removeValueForKey("TimelineValueTextStyle");
    style->removeValueForKey("SurvivorshipLevelTextStyle");
    style->setColor(Qt::white, "SurvivorshipFillColor");
    DSStatSurvivalCurvePainter::drawSurvivalBands(s.steps.data(), s.times.data(), u, min, max, step, significance,
                                                  column, style, R, context);
    style->popLayer();
    style->pushLayer();
    // The curve is drawn over the bands, so it gets no fill color that could cover them.
    style->removeValueForKey("SurvivorshipFillColor");
    if (R.height() > kTallCurves) {
        style->setIntegerValue(4, "SurvivorshipGridLineCount");
        style->setIntegerValue(4, "SurvivorshipGridLabelCount");
    }
    DSStatSurvivalCurvePainter::drawSurvivalCurve(s.steps.data(), s.times.data(), u, min, max, step, column, style, R,
                                                  context);
    style->popLayer();
    // Past the last event the curve goes on as an extension. It starts at step u - 1, the last one
    // already drawn, so that the two parts join: with n = 10 and u = 7 it gets the 4 steps from
    // index 6 on.
    if (u < n)
        DSStatSurvivalCurvePainter::drawSurvivalExtension(s.steps.data() + (u - 1), s.times.data() + (u - 1), n - u + 1,
                                                          min, max, style, R, context);
    // Two steps are needed for a slope between the first and the last event, and max > min keeps
    // the mapping below from dividing by zero.
    if (u >= 2 && table && table->show_constant_hazard_line() && max > min) {
        // The slope of the cumulative hazard is the constant rate, and the line has survival 1 at
        // t0, here the first step's time.
        double lambda = (s.steps[size_t(u - 1)].hazard - s.steps[0].hazard) / (s.times[size_t(u - 1)] - s.times[0]);
        double t0 = s.times[0];
        // Positive numbers are taken as durations from zero, so the line starts at time 0 instead.
        // A last hazard of 1.2 at time 6 gives a rate of 0.2, and at t = 5 a level of exp(-1),
        // about 0.37.
        if (dynamic_cast<DSNumericColumn *>(column) && s.times[0] > 0) {
            lambda = s.steps[size_t(u - 1)].hazard / s.times[size_t(u - 1)];
            t0 = 0;
        }
        QPainterPath path;
        // 101 evenly spaced points, both ends included, approximate the exponential by short
        // straight lines.
        for (int k = 0; k <= 100; ++k) {
            const double t = min + double(k) / 100 * (max - min);
            const double level = std::exp(-lambda * (t - t0));
            temp_hazard_line.emplace_back(t, level);
            // The y axis points upward, so level 0 lies at R.top() and level 1 at R.top() +
            // R.height(). With a top of 22 and a height of 200, level 0.5 falls on 122.
            const QPointF at(R.left() + (t - min) * R.width() / (max - min), R.top() + level * R.height());
            if (k == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        // Without this style the line is not stroked, though its points are already in
        // temp_hazard_line.
        if (const std::optional<DSLineStyle> line = style->lineStyleForKey("SurvivorshipConstantHazardLine")) {
            context->save();
            ds_configure_line(context, *line);
            context->drawPath(path);
            context->restore();
        }
    }
}

// ---- Groups

bool DSCovariateMultipleSurvivalCurvePainter::willDrawColumns(const DSColumnSelection &columns,
                                                              const DSColumnSelection &covariates) const
{
    // With a covariate there must be two curves at most: either one category is chosen, to be set
    // against the others, or the data has just one or two nonmissing categories.
    if (columns.count() == 1 && covariates.count() == 1) {
        DSColumn *covariate = covariates[0];
        if (!columns[0]->treat_as_survival_times() || !covariate->treat_as_categories())
            return false;
        if (covariates.numberOfCategoriesAtIndex(0) == 1)
            return true;
        const auto summary = covariate_summary(covariate, nullptr, 0);
        const int64_t k = summary ? ds_nonmissing_category_count(*summary) : 0;
        return k == 1 || k == 2;
    }
    // Two columns share one axis, so they must be of the same kind: both numeric, both times of
    // day, or both times with no time of day among them.
    if (columns.count() != 2 || !columns.allSurvivalTimes())
        return false;
    if (columns.allNumeric())
        return true;
    return columns.allTime() && (columns.allTimeOfDay() || !columns.anyTimeOfDay());
}

// Asks for no space; its work is the side effect on temp_summary. The reset drops the summary of
// an earlier covariate, which infoForColumns and drawColumns would otherwise take without checking
// that it still fits.
QSizeF DSCovariateMultipleSurvivalCurvePainter::minimumSizeForColumns(const DSColumnSelection &,
                                                                      const DSColumnSelection &covariates, DSStyle *,
                                                                      const uint8_t *mask, uint64_t length)
{
    temp_summary.reset();
    if (covariates.count() > 0)
        temp_summary = DSColumnStatistics::summaryForMask(covariates[0], mask, int64_t(length), kNaN);
    return QSizeF(0, 0);
}

// Fills one of two layouts. A single column with a covariate uses the shared grid in times and
// steps, with T steps per group; several columns keep their own arrays and leave T at 0. With one
// column and no covariate or summary the result has no groups.
DSSurvivalGroups DSCovariateMultipleSurvivalCurvePainter::groupsForColumns(const DSColumnSelection &columns,
                                                                           const DSColumnSelection &covariates,
                                                                           const DSColumnSummary *summary,
                                                                           const DSPictureMasks &masks)
{
    DSSurvivalGroups g;
    if (columns.count() == 1) {
        if (covariates.count() < 1 || !summary)
            return g;
        DSColumn *covariate = covariates[0];
        // Two categories or fewer: each its group; more: the chosen one
        // against all others.
        std::vector<std::shared_ptr<DSColumnCategory>> chosen;
        // With one or two categories chosen stays empty, even if the user has picked one, and the
        // categories themselves form the groups.
        if (ds_nonmissing_category_count(*summary) >= 3)
            chosen = covariates.categoriesAtIndex(0);
        std::vector<int32_t> index;
        const int64_t groups = ds_populate_category_cells(index, &g.labels, covariate, chosen, *summary);
        std::vector<int64_t> counts, uncensored;
        // Fills the steps, grid, counts and uncensored counts of the groups in one call, from the
        // cell index of the records, and returns the length of the shared grid.
        g.T = DSColumnSurvival::getMultipleSurvivalFunctions(columns[0], g.steps, g.times, index.data(),
                                                             int64_t(index.size()), groups, g.counts, g.uncensored,
                                                             masks.include, int64_t(masks.include_length));
        // labels.size() serves as the number of groups in infoForGroups and drawColumns, so it has
        // to equal groups.
        g.labels.resize(size_t(groups));
        return g;
    }
    // stepsOf and timesOf choose their storage by this flag; without it they would read the empty
    // shared arrays.
    g.by_column = true;
    for (DSColumn *column : columns.columns()) {
        DSSurvivalSteps s = DSStatSurvivalCurvePainter::survivalFunction(column, masks);
        g.labels.push_back(column->shortName());
        // The size has to be read before s.steps is moved from below.
        g.counts.push_back(int64_t(s.steps.size()));
        g.uncensored.push_back(s.uncensored);
        g.own_times.push_back(std::move(s.times));
        g.own_steps.push_back(std::move(s.steps));
    }
    return g;
}

// Two table shapes: for a shared grid one time column followed by four columns per group, so 9 for
// two groups; for separate columns a block of five per column, each with its own times.
DSPictureTable DSCovariateMultipleSurvivalCurvePainter::infoForGroups(const DSSurvivalGroups &g, DSColumn *column,
                                                                      double significance)
{
    DSPictureTable table;
    auto *time = dynamic_cast<DSTimeColumn *>(column);
    // Turns a time into a date if column is a time column and leaves it a number otherwise. In the
    // by-column layout one column speaks for all, which asks for columns of one kind.
    auto time_cell = [&](double t) -> DSPictureCell {
        if (time)
            return time->dateForTimeValue(t, 0);
        return t;
    };
    const size_t G = g.labels.size();
    // The critical value depends on the group's first count at risk and not on the row, so it is
    // worked out once per group.
    std::vector<double> ks(G);
    for (size_t k = 0; k < G; ++k)
        ks[k] = band_k(g.stepsOf(k), g.counts[k], significance);
    if (!g.by_column) {
        std::vector<DSPictureCell> header{column->name()};
        for (const std::string &label : g.labels)
            for (const char *what : {" cumulative hazard", " survival", " lower bound", " upper bound"})
                header.push_back(label + what);
        table.push_back(std::move(header));
        for (int64_t r = 0; r < g.T; ++r) {
            std::vector<DSPictureCell> row{time_cell(g.times[size_t(r)])};
            for (size_t k = 0; k < G; ++k) {
                const ds_survival_s &s = g.stepsOf(k)[r];
                // Hazard and survival run to the group's last step, the bounds just to its last
                // event. With T = 10, 8 steps and 6 uncensored, rows 0 to 5 are full, rows 6 and 7
                // lack bounds, and rows 8 and 9 are NaN.
                const bool within = r < g.counts[k], uncensored = r < g.uncensored[k];
                row.push_back(within ? s.hazard : kNaN);
                row.push_back(within ? s.survival : kNaN);
                // The half-width is relative to the survival and grows with the variance. For k =
                // 0.2, N = 50 and a variance of 0.01, u is 0.3, so a survival of 0.6 gets the
                // bounds 0.42 and 0.78. The bounds are then held within 0 and 1.
                const double N = g.stepsOf(k)[0].at_risk, u = ks[k] * (1 + N * s.variance);
                row.push_back(uncensored ? std::max(0.0, (1 - u) * s.survival) : kNaN);
                row.push_back(uncensored ? std::min(1.0, (1 + u) * s.survival) : kNaN);
            }
            table.push_back(std::move(row));
        }
        return table;
    }
    // Blocks side by side, one per column with an uncensored step.
    std::vector<size_t> blocks;
    for (size_t k = 0; k < G; ++k)
        if (g.uncensored[k] > 0)
            blocks.push_back(k);
    if (blocks.empty())
        return table;
    std::vector<DSPictureCell> header;
    int64_t rows = 0;
    for (size_t k : blocks) {
        const std::string name = g.labels[k];
        header.push_back(name);
        for (const char *what : {" cumulative hazard", " survival", " lower bound", " upper bound"})
            header.push_back(name + what);
        // The longest block sets the number of rows. Steps after the last event are not listed in
        // this layout.
        rows = std::max(rows, g.uncensored[k]);
    }
    table.push_back(std::move(header));
    for (int64_t r = 0; r < rows; ++r) {
        std::vector<DSPictureCell> row;
        for (size_t k : blocks) {
            // Tested before the step is read, as a column's own arrays may be shorter than the
            // table. The five blanks match the five cells of a block and keep the blocks to the
            // right in their columns.
            if (r >= g.uncensored[k]) {
                for (int i = 0; i < 5; ++i)
                    row.push_back(std::string());
                continue;
            }
            const ds_survival_s &s = g.stepsOf(k)[r];
            const double N = g.stepsOf(k)[0].at_risk, u = ks[k] * (1 + N * s.variance);
            row.push_back(time_cell(g.timesOf(k)[r]));
            row.push_back(s.hazard);
            row.push_back(s.survival);
            row.push_back(std::max(0.0, (1 - u) * s.survival));
            row.push_back(std::min(1.0, (1 + u) * s.survival));
        }
        table.push_back(std::move(row));
    }
    return table;
}

// Same table as for a covariate, but from a cell index the caller has already made, so
// groupsForColumns is not needed.
DSPictureTable DSCovariateMultipleSurvivalCurvePainter::infoForIndex(const std::vector<int32_t> &index,
                                                                     const std::vector<std::string> &labels,
                                                                     int64_t count, DSColumn *column,
                                                                     const DSPictureMasks &masks, double significance)
{
    DSSurvivalGroups g;
    g.labels = labels;
    // Brings the labels to count entries, since infoForGroups takes their number as the number of
    // groups. Missing labels become empty and a negative count gives none.
    g.labels.resize(size_t(std::max<int64_t>(count, 0)));
    g.T = DSColumnSurvival::getMultipleSurvivalFunctions(column, g.steps, g.times, index.data(), int64_t(index.size()),
                                                         count, g.counts, g.uncensored, masks.include,
                                                         int64_t(masks.include_length));
    return infoForGroups(g, column, significance);
}

DSPictureTable DSCovariateMultipleSurvivalCurvePainter::infoForMultipleColumns(const DSColumnSelection &columns,
                                                                               const DSPictureMasks &masks,
                                                                               double significance)
{
    // The by-column path reads neither covariates nor summary, so both can be left empty. It takes
    // two or more columns: a single one goes down the covariate path and comes back without
    // groups.
    const DSSurvivalGroups g = groupsForColumns(columns, DSColumnSelection(), nullptr, masks);
    if (columns.count() == 0)
        return {};
    // The labels hold short names, which suit the legend, so a copy takes the full names for the
    // table.
    DSSurvivalGroups named = g;
    // Each block is headed by its column's name.
    for (size_t k = 0; k < columns.count() && k < named.labels.size(); ++k)
        named.labels[k] = columns[k]->name();
    return infoForGroups(named, columns[0], significance);
}

std::optional<DSPictureTable> DSCovariateMultipleSurvivalCurvePainter::infoForColumns(const DSColumnSelection &columns,
                                                                                      const DSColumnSelection &covariates,
                                                                                      const DSPictureMasks &masks)
{
    if (columns.count() < 1)
        return std::nullopt;
    // Uses the summary kept by minimumSizeForColumns, and makes one over the include mask if that
    // was not called.
    std::shared_ptr<DSColumnSummary> summary = temp_summary;
    if (!summary && covariates.count() > 0)
        summary = covariate_summary(covariates[0], masks.include, masks.include_length);
    const DSSurvivalGroups g = groupsForColumns(columns, covariates, summary.get(), masks);
    if (g.labels.empty())
        return std::nullopt;
    return infoForGroups(g, columns[0], ds_selection_significance(columns));
}

// Clamps in level units, before the transform, because the bounds (1 + u) S and (1 - u) S can
// leave the range from 0 to 1 and the fill would then spill out of the plot.
void DSCovariateMultipleSurvivalCurvePainter::fillCDFBands(const std::vector<QPointF> &vertices,
                                                           const QTransform &transform, const QColor &color,
                                                           QPainter *context)
{
    if (vertices.empty())
        return;
    QPainterPath path;
    auto clamp = [](QPointF p) { return QPointF(p.x(), std::clamp(p.y(), 0.0, 1.0)); };
    path.moveTo(transform.map(clamp(vertices[0])));
    // The first and last vertices are kept in any case. Of (5, 0.8), (5, 0.2), (5, 0.5) the middle
    // one is dropped, as all three lie on one vertical line.
    for (size_t i = 1; i < vertices.size(); ++i) {
        // Inner vertices between two of the same time add nothing.
        if (i + 1 < vertices.size() && vertices[i].x() == vertices[i - 1].x() && vertices[i].x() == vertices[i + 1].x())
            continue;
        path.lineTo(transform.map(clamp(vertices[i])));
    }
    path.closeSubpath();
    context->fillPath(path, color);
}

// Strokes the survival levels as a staircase that begins at min. The color comes from the style,
// which drawColumns sets anew for each group.
void DSCovariateMultipleSurvivalCurvePainter::drawSurvivalCurve(const ds_survival_s *steps, const double *times,
                                                                int64_t count, double min, double max, DSStyle *style,
                                                                const QRectF &R, QPainter *context)
{
    if (count <= 0)
        return;
    std::vector<double> levels(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        levels[size_t(i)] = steps[i].survival;
    ds_stroke_cdf_line(DSStatSurvivalCurvePainter::stepPoints(levels, times, count, min), ds_cdf_transform(min, max, R),
                       style, context);
}

// Walks around the band as one outline: along the upper bound to the right, down at the last time,
// and back along the lower bound. The levels are not clamped here; fillCDFBands does that.
std::vector<QPointF> DSCovariateMultipleSurvivalCurvePainter::bandVertices(const ds_survival_s *steps,
                                                                           const double *times, int64_t c, double min,
                                                                           double significance)
{
    std::vector<QPointF> v;
    if (c <= 0)
        return v;
    const double N = steps[0].at_risk;
    const double k = ds_critical_value_kolmogorov_smirnov(steps[0].at_risk, significance);
    std::vector<double> upper(static_cast<size_t>(c)), lower(static_cast<size_t>(c));
    for (int64_t i = 0; i < c; ++i) {
        const double u = k * (1 + N * steps[i].variance);
        upper[size_t(i)] = (1 + u) * steps[i].survival;
        lower[size_t(i)] = (1 - u) * steps[i].survival;
    }
    // Example: times 2 and 5, min 0, k 0.3, upper 1.1 and 0.8, lower 0.5 and 0.2. The upper edge
    // runs (0, 1), (2, 1), (2, 1.1), (5, 1.1), (5, 0.8).
    v.emplace_back(min, 1);
    for (int64_t i = 0; i < c; ++i) {
        // Two points per time make a step: the bound before it, then the bound after it. Before
        // the first step the level is 1.
        v.emplace_back(times[i], i == 0 ? 1 : upper[size_t(i - 1)]);
        v.emplace_back(times[i], upper[size_t(i)]);
    }
    v.emplace_back(times[c - 1], lower[size_t(c - 1)]);
    // The lower edge is walked backwards, so the order of the two points is reversed too. The
    // example gives (5, 0.2), (5, 0.5), then (2, 0.5).
    for (int64_t i = c - 1; i >= 1; --i) {
        v.emplace_back(times[i], lower[size_t(i)]);
        v.emplace_back(times[i], lower[size_t(i - 1)]);
    }
    v.emplace_back(times[0], lower[0]);
    // Before the first time survival is 1 and its variance 0, so u is just k and the lower bound 1
    // - k. The example ends with (2, 0.7), (0, 0.7), (0, 1).
    v.emplace_back(times[0], 1 - k);
    v.emplace_back(min, 1 - k);
    v.emplace_back(min, 1);
    return v;
}

void DSCovariateMultipleSurvivalCurvePainter::drawSurvivalBands(const ds_survival_s *steps, const double *times,
                                                                int64_t count, double min, double max,
                                                                double significance, const QColor &color,
                                                                const QRectF &R, QPainter *context)
{
    fillCDFBands(bandVertices(steps, times, count, min, significance), ds_cdf_transform(min, max, R), color, context);
}

void DSCovariateMultipleSurvivalCurvePainter::drawColumns(const DSColumnSelection &columns,
                                                          const DSColumnSelection &covariates,
                                                          const DSPictureMasks &masks, DSStyle *style,
                                                          const QRectF &B, const QRectF &, bool, QPainter *context)
{
    // Emptied ahead of the early returns, so it lists nothing if this drawing stops before the
    // legend.
    temp_legend.clear();
    DSTable *table = ds_selection_table(columns);
    const QRectF R = DSCovariateSurvivalCurvePainter::innerBoundsForBounds(B);
    double min = kNaN, max = kNaN;
    time_range(columns, masks, &min, &max);
    if (std::isnan(min))
        return;
    // Has to come before the grid, bands and curves, as it may widen min and max, which bands and
    // curves are mapped with.
    draw_time_labels(columns[0], &min, &max, style, R, context);
    style->pushLayer();
    if (R.height() > kTallCurves) {
        style->setIntegerValue(4, "SurvivorshipGridLineCount");
        style->setIntegerValue(4, "SurvivorshipGridLabelCount");
    }
    ds_draw_cdf_grid_lines(R, style, context);
    ds_draw_cdf_notches(R, style, context);
    style->popLayer();

    std::shared_ptr<DSColumnSummary> summary = temp_summary;
    if (!summary && covariates.count() > 0)
        summary = covariate_summary(covariates[0], masks.include, masks.include_length);
    const DSSurvivalGroups g = groupsForColumns(columns, covariates, summary.get(), masks);
    // T counts steps of the shared grid and is 0 for separate columns even when they have data,
    // hence the test of by_column.
    if (!g.by_column && g.T == 0)
        return;
    const size_t G = g.labels.size();
    const bool bands = table && table->bar_chart_type() == 2;
    const double significance = ds_selection_significance(columns);
    // The bands of all groups are filled before a curve is stroked, so the second group's band
    // does not lie over the first group's curve.
    if (bands)
        for (size_t k = 0; k < G; ++k)
            if (g.uncensored[k] > 0)
                drawSurvivalBands(g.stepsOf(k), g.timesOf(k), g.uncensored[k], min, max, significance, band_color(k), R,
                                  context);
    style->pushLayer();
    for (size_t k = 0; k < G; ++k) {
        if (g.uncensored[k] <= 0)
            continue;
        // Both styles are replaced for each group within one layer: a solid line up to the last
        // event and the same color dashed after it.
        style->setLineStyle(DSLineStyle{curve_color(k), 1, {}}, "SurvivorshipStrokeLine");
        style->setLineStyle(DSLineStyle{curve_color(k), 1, {2, 2}}, "SurvivorshipExtendLine");
        drawSurvivalCurve(g.stepsOf(k), g.timesOf(k), g.uncensored[k], min, max, style, R, context);
        if (g.counts[k] > g.uncensored[k]) {
            // The extension repeats the last event's step to join the curve. With 12 steps and 9
            // uncensored, last is 8 and 4 steps are passed on.
            const int64_t last = g.uncensored[k] - 1;
            DSStatSurvivalCurvePainter::drawSurvivalExtension(g.stepsOf(k) + last, g.timesOf(k) + last,
                                                              g.counts[k] - last, min, max, style, R, context);
        }
    }
    style->popLayer();
    ds_draw_cdf_axes(R, style, context);

    const std::optional<DSTextStyle> legend = style->textStyleForKey("SurvivorshipLegendTextStyle");
    if (!legend)
        return;
    const QFont font = legend->font();
    const QColor color = legend->color;
    double w = 0;
    // The widest label fixes one left edge for all rows, which keeps the swatches in a column.
    for (const std::string &label : g.labels)
        w = std::max(w, ds_line_width(QString::fromStdString(label), font));
    const double x = R.right() - w - 4;
    // With y pointing upward, R.bottom() is the upper edge of the plot, so the rows start 15 below
    // it and go down by 20: for a bottom of 300 the baselines are 285 and 265.
    double baseline = R.bottom() - 15;
    for (size_t k = 0; k < G; ++k) {
        // A group without an event has no curve, so it gets neither a legend row nor a gap.
        if (g.uncensored[k] <= 0)
            continue;
        ds_draw_text_line(QString::fromStdString(g.labels[k]), ds_align_left, font, &color, context, x, baseline);
        const QRectF swatch(x - 20, baseline + 1, 16, 8);
        if (bands)
            context->fillRect(swatch, band_color(k));
        context->save();
        context->setPen(QPen(curve_color(k), 1.5));
        context->drawLine(QPointF(swatch.left(), swatch.center().y()), QPointF(swatch.right(), swatch.center().y()));
        context->restore();
        temp_legend.push_back(g.labels[k]);
        baseline -= 20;
    }
}
