/*
 * Draws a column selection as a stack of cells with labels and a legend, answers clicks on it and
 * builds its data table. The selection picks one cell painter, the first that takes it, and that
 * painter makes the cell objects, draws them and reads them back for clicks and table rows. For a
 * single column, minimumSizeForColumns must run first: it leaves the covariates' groupings, which
 * populateIndex then uses to give each record a cell number. drawColumns keeps the objects, labels
 * and legend that mouseDownAtPoint later tests against, so a click depends on the last drawing.
 */
#include "DSCovariateCellularPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>

#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSCovariateCellIndex.h"
#include "DSCovariateCellProportionBarPainter.h"
#include "DSCovariateNumericCellPainter.h"
#include "DSCovariateSurvivalCellPainter.h"
#include "DSCovariateSurvivalCurvePainter.h"
#include "DSCovariateTimelineCellPainter.h"
#include "DSIndicatorColumn.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSPartition.h"
#include "DSPictureText.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "ds_bins.h"
#include "ds_number_text.h"
#include "ds_text_drawing.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An indicator column counts as categorical even when it is not marked to be treated as
// categories.
bool categorical(DSColumn *c) { return c->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(c); }

// An empty selection or a missing table answers false, as does a single column, which has nothing
// to be paired with.
bool paired(const DSColumnSelection &columns)
{
    DSTable *table = columns.count() ? columns[0]->table() : nullptr;
    return table && table->show_paired_differences() && columns.count() >= 2;
}

} // namespace

// The order of this list is a priority: painterForColumns stops at the first painter that accepts
// a selection. A painter that accepts broadly would hide the ones after it if it were moved up.
DSCovariateCellularPainter::DSCovariateCellularPainter()
{
    cell_painters_.push_back(std::make_unique<DSCovariateCellTimelinePainter>());
    cell_painters_.push_back(std::make_unique<DSCovariateCellProportionBarPainter>());
    cell_painters_.push_back(std::make_unique<DSCovariateCellHistogramPainter>());
    cell_painters_.push_back(std::make_unique<DSCovariateCellDotPlotPainter>());
    cell_painters_.push_back(std::make_unique<DSCovariateCellTTestPainter>());
    cell_painters_.push_back(std::make_unique<DSCovariateCellBoxPlotPainter>());
    cell_painters_.push_back(std::make_unique<DSCovariateCellSurvivalCurvePainter>());
}

// The painter stays owned by cell_painters_, and the same instance answers as long as the columns
// give the same choice. This matters because painters keep state, such as the numeric axis,
// between making cells, drawing them and taking clicks.
DSCovariateCellPainter *DSCovariateCellularPainter::painterForColumns(const DSColumnSelection &columns) const
{
    for (const auto &painter : cell_painters_)
        if (painter->willDrawColumns(columns))
            return painter.get();
    return nullptr;
}

std::optional<std::string> DSCovariateCellularPainter::secondaryTitleForColumns(const DSColumnSelection &columns,
                                                                                const DSColumnSelection &)
{
    if (paired(columns))
        return std::string("Paired differences");
    return std::nullopt;
}

// One column needs one or two covariates to be cut by; several columns can do without. With
// several columns the covariates do not cut the cells, since drawColumns then passes no index.
bool DSCovariateCellularPainter::willDrawColumns(const DSColumnSelection &columns,
                                                 const DSColumnSelection &covariates) const
{
    // A single column without covariates is never drawn in cells.
    return (covariates.count() > 0 || columns.count() != 1) && covariates.count() <= 2 && columns.count() > 0 &&
           painterForColumns(columns) != nullptr;
}

bool DSCovariateCellularPainter::willExportDataForColumns(const DSColumnSelection &columns) const
{
    DSCovariateCellPainter *painter = painterForColumns(columns);
    return painter && painter->hasInfoForColumns(columns);
}

// With k cut-offs the answer is k + 1 cells, numbered 0 to k, and index may also hold k + 1 for
// records that belong to none. Callers must therefore treat a number not below the answer as no
// cell.
int64_t DSCovariateCellularPainter::populateNumericIndex(std::vector<int32_t> &index, std::vector<std::string> *labels,
                                                         DSColumn *covariate, const std::vector<double> &cutoffs,
                                                         double resolution, const uint8_t *mask, uint64_t length)
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(covariate);
    index.clear();
    if (labels)
        labels->clear();
    const double *values = nullptr;
    // A covariate that is not numeric counts as having no values, so index and labels stay empty
    // and the answer is 0.
    const int64_t n = numeric ? numeric->getValues(&values) : 0;
    if (n <= 0)
        return 0;
    const int32_t k = int32_t(cutoffs.size());
    index.resize(size_t(n));
    // The covariate's own missing values are masked out along with the records the caller's mask
    // excludes.
    const std::vector<uint8_t> kept = ds_nonmissing_mask(covariate, mask, length);
    ds_assign_cutoff_bins(values, index.data(), n, kept.data(), int64_t(kept.size()), std::span<const double>(cutoffs),
                          resolution);
    // Highest values at the top: interval i becomes cell k - i; records
    // outside every interval get k + 1.
    for (int32_t &cell : index)
        cell = cell >= 0 && cell <= k ? k - cell : k + 1;
    // With the cut-offs 10 and 20, k is 2: bins 0, 1 and 2 became cells 2, 1 and 0, and a record
    // in no bin got 3.
    if (labels) {
        const ds_stats_s stats = DSNumericStatistics::calculateStatsWithMask(numeric, mask, int64_t(length), kDSStatsMinMax);
        // Shared ownership lets the lambda below be copied, which a captured unique_ptr would
        // forbid, and keeps the formatter alive as long as a copy exists.
        std::shared_ptr<DSNumberFormatterICU> icu(ds_column_number_formatter(numeric).release());
        const DSNumberFormatter formatter = [icu](double x) {
            return ds_picture_string_from_number(icu.get(), x).toStdString();
        };
        // Counts down so that label 0 belongs to cell 0, the highest interval. A bin without a
        // label still adds an empty string, or the labels after it would move to the wrong cells.
        for (int32_t bin = k; bin >= 0; --bin)
            labels->push_back(ds_bin_label(bin, std::span<const double>(cutoffs), covariate->name(), formatter, stats.min,
                                           stats.max, resolution)
                                  .value_or(std::string()));
    }
    return k + 1;
}

// Relies on the groupings left by minimumSizeForColumns for the same columns, covariates and mask.
// Just their number is compared here; when it differs, or there are no covariates or more than
// two, the answer is 0 with index and labels empty.
int64_t DSCovariateCellularPainter::populateIndex(std::vector<int32_t> &index, std::vector<std::string> *labels,
                                                  const DSColumnSelection &columns,
                                                  const DSColumnSelection &covariates, const uint8_t *mask,
                                                  uint64_t length) const
{
    index.clear();
    if (labels)
        labels->clear();
    if (columns.count() < 1 || covariates.count() < 1 || covariates.count() > 2 ||
        covariate_temp_objects.size() != covariates.count())
        return 0;
    // Fills the cell numbers, and the names if wanted, of covariate i alone and answers its number
    // of cells. Grouping i belongs to covariate i, so both lists must keep the same order.
    auto one = [&](size_t i, std::vector<int32_t> &out, std::vector<std::string> *names) -> int64_t {
        const Grouping &g = covariate_temp_objects[i];
        switch (g.kind) {
        case Grouping::Kind::Categories:
            // The summary can be dereferenced because groupingForCovariate turns the kind to None
            // when it gets no summary.
            return ds_populate_category_cells(out, names, covariates[i], covariates.categoriesAtIndex(i), *g.summary);
        case Grouping::Kind::Numeric:
            return populateNumericIndex(out, names, covariates[i], g.cutoffs, g.resolution, mask, length);
        case Grouping::Kind::Time:
            return ds_populate_time_cells(out, names, covariates[i], g.cutoffs, mask, length);
        case Grouping::Kind::Text:
            return ds_populate_text_cells(out, names, covariates[i], g.cutoffs, g.ranges, mask, length);
        case Grouping::Kind::None:
            break;
        }
        out.clear();
        if (names)
            names->clear();
        return 0;
    };
    if (covariates.count() == 1)
        return one(0, index, labels);
    std::vector<int32_t> first;
    std::vector<std::string> L, K;
    const int64_t N = one(0, first, labels ? &L : nullptr);
    const int64_t M = one(1, index, labels ? &K : nullptr);
    // The two indexes can differ in length, for instance when one covariate has no grouping and
    // its index is empty. Records past the shorter one are dropped.
    const size_t n = std::min(first.size(), index.size());
    index.resize(n);
    for (size_t r = 0; r < n; ++r) {
        const int64_t i = first[r], j = index[r];
        // The first covariate is the outer one. With N = 3 and M = 2, groups 2 and 1 give cell 2 *
        // 2 + 1 = 5, the last; a record outside either grouping gets 6, one past the cells.
        index[r] = int32_t(i < N && j < M ? M * i + j : N * M);
    }
    // The loops nest in the same order as the cell numbers, first covariate outside, so label M *
    // i + j describes cell M * i + j.
    if (labels)
        for (const std::string &a : L)
            for (const std::string &b : K)
                labels->push_back("(" + a + ", " + b + ")");
    return N * M;
}

// Counts a covariate's cells without assigning records. The counts have to agree with those
// populateIndex gets for the same grouping, or the height reserved would not fit the cells made.
int64_t DSCovariateCellularPainter::groupingCells(const Grouping &g, const DSColumnSelection &covariates, size_t i) const
{
    switch (g.kind) {
    case Grouping::Kind::Categories: {
        const auto &chosen = covariates.categoriesAtIndex(i);
        // No chosen categories means no restriction, so the nonmissing categories of the summary
        // are counted.
        if (chosen.empty())
            return ds_nonmissing_category_count(*g.summary);
        int64_t n = 0;
        // A chosen category counts when the summary has records for it and it is not the missing
        // one. With three chosen, one of them without records, n is 2 and the answer 3, as one
        // further cell is added even when nothing matches.
        for (const auto &c : chosen)
            for (const auto &s : g.summary->nonempty_categories)
                n += s->index == c->index && !s->is_missing && s->count > 0 ? 1 : 0;
        return n + 1;
    }
    case Grouping::Kind::Numeric:
        return int64_t(g.cutoffs.size()) + 1;
    case Grouping::Kind::Time:
        // These cut-offs include both outer boundaries, so 5 of them enclose 4 periods. The
        // maximum keeps an empty list at 0 instead of -1.
        return std::max<int64_t>(int64_t(g.cutoffs.size()) - 1, 0);
    case Grouping::Kind::Text:
        return int64_t(g.ranges.size());
    case Grouping::Kind::None:
        break;
    }
    return 0;
}

// The categorical test comes first, so a covariate treated as categories is not cut into intervals
// even if its class is numeric. A covariate that fits no branch keeps the kind None and yields no
// cells.
DSCovariateCellularPainter::Grouping DSCovariateCellularPainter::groupingForCovariate(DSColumn *covariate,
                                                                                     DSColumn *column,
                                                                                     const uint8_t *mask,
                                                                                     uint64_t length)
{
    Grouping g;
    if (categorical(covariate)) {
        g.kind = Grouping::Kind::Categories;
        // The mask is taken from the pictured column, not the covariate: a category found just in
        // records where that column is missing should not claim a cell.
        const std::vector<uint8_t> kept = ds_nonmissing_mask(column, mask, length);
        g.summary = DSColumnStatistics::summaryForMask(covariate, kept.data(), int64_t(kept.size()), kNaN);
        if (!g.summary)
            g.kind = Grouping::Kind::None;
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(covariate)) {
        g.kind = Grouping::Kind::Numeric;
        // The partition's own cut-offs over the whole range, with its step;
        // the statistics' default groups otherwise.
        auto *partition = dynamic_cast<DSNumericPartition *>(numeric->covariate_partition());
        // The null mask takes in the whole column, so the intervals stay where they are when the
        // caller's mask changes.
        const ds_stats_s range = DSNumericStatistics::calculateStatsWithMask(numeric, nullptr, 0, kDSStatsMinMax);
        std::optional<std::vector<double>> own;
        if (partition && range.count > 0)
            own = partition->cutoffValuesFromValue(range.min, range.max, &g.resolution);
        if (own && !own->empty()) {
            g.cutoffs = std::move(*own);
        } else {
            g.cutoffs = DSNumericStatistics::covariateCutoffs(numeric);
            // The partition may have written a step before it came back without cut-offs, so the
            // step is reset to NaN; it would not belong to the default groups.
            g.resolution = kNaN;
        }
    } else if (ds_is_time_column(covariate)) {
        g.kind = Grouping::Kind::Time;
        // Unlike the numeric cut-offs these depend on the mask, so populateIndex should later be
        // given the same one.
        g.cutoffs = ds_time_covariate_cutoffs(covariate, mask, length);
    } else if (ds_is_text_column(covariate)) {
        g.kind = Grouping::Kind::Text;
        ds_text_covariate_ranges(covariate, g.cutoffs, g.ranges);
    }
    return g;
}

// Besides the size this prepares the groupings for the drawing. Two covariates of 3 and 2 cells
// make 6 cells: 360 for them, 60 fixed, plus the painter's extra height. The width of 0 sets no
// minimum.
QSizeF DSCovariateCellularPainter::minimumSizeForColumns(const DSColumnSelection &columns,
                                                         const DSColumnSelection &covariates, DSStyle *style,
                                                         const uint8_t *mask, uint64_t length)
{
    covariate_temp_objects.clear();
    DSCovariateCellPainter *painter = painterForColumns(columns);
    const double extra = painter ? painter->extraHeightForColumns(columns, style, mask, length) : 0;
    int64_t cells = 1;
    if (columns.count() == 1 && covariates.count() > 0) {
        for (size_t i = 0; i < covariates.count(); ++i) {
            covariate_temp_objects.push_back(groupingForCovariate(covariates[i], columns[0], mask, length));
            // The counts multiply because two covariates are crossed; one without cells brings the
            // product to 0.
            cells *= groupingCells(covariate_temp_objects.back(), covariates, i);
        }
    } else if (painter) {
        cells = painter->cellCountForColumns(columns);
    }
    return QSizeF(0, extra + kCellHeight * double(cells) + 50 + 10);
}

// Label i goes with cell i. For pairs the second column is named first, matching the direction in
// which the numeric cells subtract.
std::vector<std::string> DSCovariateCellularPainter::columnLabels(const DSColumnSelection &columns)
{
    std::vector<std::string> labels;
    if (paired(columns)) {
        for (const auto &[first, second] : columns.columnPairs())
            labels.push_back(second->name() + " \u2212 " + first->name());
    } else {
        for (DSColumn *column : columns.columns())
            labels.push_back(column->longName());
    }
    return labels;
}

void DSCovariateCellularPainter::paintCell(const DSCellObject &object, int64_t index,
                                           const std::vector<std::string> &labels, DSCovariateCellPainter &painter,
                                           DSColumn *column, DSStyle *style, const QRectF &R, bool screen,
                                           QPainter *context)
{
    const std::optional<DSTextStyle> text = style->textStyleForKey("CovariateCellTitleTextStyle");
    const QString label = QString::fromStdString(painter.labelForObject(object, index, labels));
    const std::optional<std::string> secondary = painter.secondaryLabelForObject(object, column, style);
    const QRectF inner = painter.innerBoundsForCellBounds(R);
    const double baseline = R.bottom() - 19;   // y upward: bottom() is the top edge
    // Leaves 10 at both sides. In a cell 300 wide, a secondary label 80 wide leaves the title 300
    // - 20 - 80 - 10 = 190, which is why the secondary label is drawn first.
    double box_width = R.width() - 20;
    if (text) {
        const QFont font = text->font();
        const QColor color = text->color;
        if (secondary)
            box_width -= ds_draw_text_line(QString::fromStdString(*secondary), ds_align_right, font, &color, context,
                                           R.right() - 10, baseline) + 10;
        ds_draw_framed_text(label, 1, ds_align_left, font, &color, context, QRectF(10, baseline - 88, box_width, 100));
    }
    // Pens, brushes and transforms the cell painter sets end here and do not reach the next cell.
    context->save();
    painter.drawCellForObject(object, column, style, inner, screen, context);
    context->restore();
}

double DSCovariateCellularPainter::paintCells(const DSCellObjects &objects, const std::vector<std::string> &labels,
                                              DSCovariateCellPainter &painter, DSColumn *column, DSStyle *style,
                                              const QRectF &B, const QRectF &dirty, bool screen, QPainter *context)
{
    int64_t shown = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!painter.willDrawCellForObject(*objects[i]))
            continue;
        // Position and label go by different counters. If object 1 of three is hidden, object 2
        // moves up to the second place but keeps index 2 and so its own label. Cells outside the
        // dirty area still count, which keeps the height, and the legend placed by it, independent
        // of what is repainted.
        ++shown;
        const QRectF cell(B.x(), B.bottom() - kCellHeight * double(shown), B.width(), kCellHeight);
        if (dirty.isNull() || cell.intersects(dirty))
            paintCell(*objects[i], int64_t(i), labels, painter, column, style, cell, screen, context);
    }
    return kCellHeight * double(shown);
}

void DSCovariateCellularPainter::drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                             const DSPictureMasks &masks, DSStyle *style, const QRectF &B,
                                             const QRectF &dirty, bool screen, QPainter *context)
{
    // Emptied before the early return, so no cells or legend of an earlier drawing remain when no
    // painter takes the columns.
    temp_cell_info.clear();
    temp_legend_info.reset();
    temp_cell_rects.clear();
    DSCovariateCellPainter *painter = painterForColumns(columns);
    if (!painter)
        return;
    std::vector<int32_t> index;
    int64_t count = 0;
    if (columns.count() == 1) {
        count = populateIndex(index, &temp_labels, columns, covariates, masks.include, masks.include_length);
    } else {
        temp_labels = columnLabels(columns);
    }
    // Must come before any painting: a numeric painter also sets the axis here that its cells and
    // legend are drawn with. For several columns the null index asks for a cell per column or
    // pair.
    temp_cell_info = painter->objectArrayForColumns(columns, columns.count() == 1 ? index.data() : nullptr, count,
                                                    style, masks);
    const double h = paintCells(temp_cell_info, temp_labels, *painter, columns[0], style, B, dirty, screen, context);
    // Repeats the stacking of paintCells, including cells it skipped as outside the dirty area, so
    // the rectangles cover the whole picture.
    int64_t shown = 0;
    for (const auto &object : temp_cell_info)
        if (painter->willDrawCellForObject(*object))
            temp_cell_rects.emplace_back(B.x(), B.bottom() - kCellHeight * double(++shown), B.width(), kCellHeight);
    // The legend gets what is left below the cells. With y upward, lowering the height takes space
    // off the top: bounds 400 high with 3 shown cells leave the lower 220.
    temp_legend_info = painter->drawLegendForObjectArray(temp_cell_info, columns, style,
                                                         QRectF(B.x(), B.y(), B.width(), B.height() - h), dirty,
                                                         screen, context);
}

// Columns and bounds must be those of the last drawing. The rectangles are worked out again from
// the bounds, and the painter casts the kept objects to its own cell type.
std::shared_ptr<DSColumnCategory> DSCovariateCellularPainter::mouseDownAtPoint(QPointF point, const QRectF &B,
                                                                               const DSColumnSelection &columns)
{
    DSCovariateCellPainter *painter = painterForColumns(columns);
    if (!painter)
        return nullptr;
    std::shared_ptr<DSColumnCategory> answer;
    int64_t shown = 0;
    for (const auto &object : temp_cell_info) {
        if (!painter->willDrawCellForObject(*object))
            continue;
        const QRectF cell(B.x(), B.bottom() - kCellHeight * double(++shown), B.width(), kCellHeight);
        // The search goes on after a hit. QRectF::contains includes the edges, so a point on the
        // border of two cells lies in both and the lower cell's answer stands; the legend likewise
        // overrides the last cell.
        if (cell.contains(point))
            answer = painter->mouseDownInCell(*object, cell, point, columns);
    }
    const QRectF legend(B.x(), B.y(), B.width(), B.height() - kCellHeight * double(shown));
    if (legend.contains(point))
        answer = painter->mouseDownInLegend(temp_legend_info.get(), point, columns);
    return answer;
}

// Makes its own index, labels and objects and leaves the kept ones of the drawing alone, though
// the painter's internal state is renewed. It needs the groupings of minimumSizeForColumns as
// drawing does.
std::optional<DSPictureTable> DSCovariateCellularPainter::infoForColumns(const DSColumnSelection &columns,
                                                                         const DSColumnSelection &covariates,
                                                                         const DSPictureMasks &masks)
{
    DSCovariateCellPainter *painter = painterForColumns(columns);
    if (!painter)
        return std::nullopt;
    std::vector<int32_t> index;
    std::vector<std::string> labels;
    int64_t count = 0;
    if (dynamic_cast<DSCovariateCellSurvivalCurvePainter *>(painter)) {
        // Survival cells share the table of the grouped survival curves.
        const double significance = ds_selection_significance(columns);
        if (columns.count() > 1)
            return DSCovariateMultipleSurvivalCurvePainter::infoForMultipleColumns(columns, masks, significance);
        count = populateIndex(index, &labels, columns, covariates, masks.include, masks.include_length);
        return DSCovariateMultipleSurvivalCurvePainter::infoForIndex(index, labels, count, columns[0], masks,
                                                                     significance);
    }
    if (!painter->hasInfoForColumns(columns))
        return std::nullopt;
    if (columns.count() == 1)
        count = populateIndex(index, &labels, columns, covariates, masks.include, masks.include_length);
    // The style is null here, so objectArrayForColumns of a painter that offers a table has to
    // manage without one.
    const DSCellObjects objects = painter->objectArrayForColumns(columns, columns.count() == 1 ? index.data() : nullptr,
                                                                 count, nullptr, masks);
    if (objects.empty())
        return std::nullopt;
    DSPictureTable table;
    // The header is the first row of the table, followed by the painter's rows. With several
    // columns labels is empty, and the columns themselves are what the header can be made from.
    table.push_back(painter->headerLabelsForColumns(columns, labels));
    const int64_t rows = painter->numberOfInfoRowsForObjectArray(objects, columns[0]);
    for (int64_t r = 0; r < rows; ++r)
        table.push_back(painter->rowInfoForObjectArray(objects, r, columns[0]));
    return table;
}
