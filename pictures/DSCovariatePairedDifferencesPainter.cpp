/*
 * Draws the paired differences of two numeric columns as a stack of cells, each with its own
 * scale, and tabulates the differences' histogram. The cell painters do the statistics and the
 * drawing; this code asks each for a single object and places it. minimumSizeForColumns and
 * drawColumns share the same cell and gap sizes, so a change to the layout in one must be matched
 * in the other.
 */
#include "DSCovariatePairedDifferencesPainter.h"

#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSCovariateCellularPainter.h"
#include "DSTable.h"

namespace {

// Height of one cell, and of the gap between neighbours that leaves room for a scale.
constexpr double kCell = 60;
constexpr double kLegend = 26;

} // namespace

DSCovariatePairedDifferencesPainter::DSCovariatePairedDifferencesPainter()
    : _histogram_painter(std::make_unique<DSCovariateCellHistogramPainter>()),
      _t_test_painter(std::make_unique<DSCovariateCellTTestPainter>()),
      _box_plot_painter(std::make_unique<DSCovariateCellBoxPlotPainter>())
{
}

bool DSCovariatePairedDifferencesPainter::willDrawColumns(const DSColumnSelection &columns,
                                                          const DSColumnSelection &) const
{
    // The table is tested for null before its settings are read, so the order of these conditions
    // matters.
    DSTable *table = ds_selection_table(columns);
    return columns.count() == 2 && table && table->show_paired_differences() &&
           drawsGraphType(table->paired_differences_graph_type()) && columns.allNumeric() && !columns.anyCategories() &&
           !columns.anySurvivalTimes();
}

QSizeF DSCovariatePairedDifferencesPainter::minimumSizeForColumns(const DSColumnSelection &, const DSColumnSelection &,
                                                                  DSStyle *, const uint8_t *, uint64_t)
{
    // Gaps lie only between cells, and 60 more is added once: two cells need 120 + 26 + 60 = 206.
    const double n = double(numberOfCellPainters());
    return QSizeF(0, kCell * n + kLegend * (n - 1) + 60);
}

void DSCovariatePairedDifferencesPainter::drawColumns(const DSColumnSelection &columns, const DSColumnSelection &,
                                                      const DSPictureMasks &masks, DSStyle *style, const QRectF &B,
                                                      const QRectF &dirty, bool screen, QPainter *context)
{
    // Cleared before the early return, so no rectangles from an earlier drawing survive when there
    // are no painters.
    temp_cell_rects.clear();
    const std::vector<DSCovariateNumericCellPainter *> painters = cellPainters();
    if (painters.empty())
        return;
    // Each cell painter answers one object for the pair.
    DSCellObjects objects;
    for (DSCovariateNumericCellPainter *painter : painters) {
        DSCellObjects one = painter->objectArrayForColumns(columns, nullptr, 0, style, masks);
        // A null keeps the place of a painter without a result, so objects and painters share the
        // index g.
        objects.push_back(one.empty() ? nullptr : one.front());
    }
    const std::vector<std::string> labels = cellLabels();
    for (size_t g = 0; g < painters.size(); ++g) {
        const double gd = double(g);
        // Cells are placed from the largest y backwards: in bounds from 0 to 206, cell 0 spans 146
        // to 206 and cell 1 spans 60 to 120.
        const QRectF cell(B.x(), B.bottom() - kCell * (gd + 1) - kLegend * gd, B.width(), kCell);
        // Recorded even for a cell that is not painted, so the index still matches the painter's.
        temp_cell_rects.push_back(cell);
        if (objects[g] && (dirty.isNull() || cell.intersects(dirty)))
            DSCovariateCellularPainter::paintCell(*objects[g], int64_t(g), labels, *painters[g], columns[0], style, cell,
                                                  screen, context);
        // The scale under the cell: the legend's bounds end at its bottom edge.
        painters[g]->drawLegendForObjectArray({}, columns, style,
                                              QRectF(B.x(), B.y(), B.width(), B.height() - kCell * (gd + 1) - kLegend * gd),
                                              dirty, screen, context);
    }
}

std::optional<DSPictureTable> DSCovariatePairedDifferencesPainter::infoForColumns(const DSColumnSelection &columns,
                                                                                 const DSColumnSelection &,
                                                                                 const DSPictureMasks &masks)
{
    const auto pairs = columns.columnPairs();
    if (pairs.empty())
        return std::nullopt;
    // The table comes from the histogram's bins whichever graph is drawn, and no style is passed.
    const DSCellObjects objects = _histogram_painter->objectArrayForColumns(columns, nullptr, 0, nullptr, masks);
    if (objects.size() != 1)
        return std::nullopt;
    DSPictureTable table;
    // The header names the second column minus the first.
    table.push_back({pairs.front().second->name() + " \u2212 " + pairs.front().first->name(), std::string("count")});
    const int64_t rows = _histogram_painter->numberOfInfoRowsForObjectArray(objects, nullptr);
    for (int64_t i = 0; i < rows; ++i)
        table.push_back({_histogram_painter->infoLabelForObject(*objects[0], i, nullptr),
                         _histogram_painter->infoValueForObject(*objects[0], i, nullptr)});
    return table;
}
