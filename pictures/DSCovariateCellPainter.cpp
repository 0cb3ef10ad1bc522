/*
 * Supplies the neutral behaviour a concrete cell painter falls back on: it declines to draw
 * columns, adds no height, makes no cell objects and answers clicks with no category. The working
 * parts serve the data table. headerLabelsForColumns builds the heading row, and
 * rowInfoForObjectArray builds a body row through the virtual infoLabelForObject and
 * infoValueForObject, which a subclass can replace without touching the row's layout. Heading and
 * rows must keep the same order, one leading entry and then one per cell. No state is kept between
 * calls.
 */
#include "DSCovariateCellPainter.h"

#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSTable.h"

bool DSCovariateCellPainter::willDrawColumns(const DSColumnSelection &) const { return false; }

double DSCovariateCellPainter::extraHeightForColumns(const DSColumnSelection &, DSStyle *, const uint8_t *, uint64_t)
{
    return 0;
}

int64_t DSCovariateCellPainter::cellCountForColumns(const DSColumnSelection &columns) const
{
    return int64_t(columns.count());
}

DSCellObjects DSCovariateCellPainter::objectArrayForColumns(const DSColumnSelection &, const int32_t *, int64_t,
                                                            DSStyle *, const DSPictureMasks &)
{
    return {};
}

bool DSCovariateCellPainter::willDrawCellForObject(const DSCellObject &) const { return true; }

void DSCovariateCellPainter::drawCellForObject(const DSCellObject &, DSColumn *, DSStyle *, const QRectF &, bool,
                                               QPainter *)
{
}

bool DSCovariateCellPainter::hasInfoForColumns(const DSColumnSelection &) const { return true; }

std::vector<DSPictureCell> DSCovariateCellPainter::headerLabelsForColumns(const DSColumnSelection &columns,
                                                                         const std::vector<std::string> &labels) const
{
    std::vector<DSPictureCell> header;
    // A single column may be split into groups, so its name heads the row labels and each group's
    // label heads one value column: labels A and B give name, A, B.
    if (columns.count() == 1) {
        header.push_back(columns[0]->name());
        for (const std::string &label : labels)
            header.push_back(label);
        return header;
    }
    // The leading entry stays blank here, since no single name fits the row labels of several
    // columns. An empty selection also ends up here and gets just this blank entry.
    header.push_back(std::string());
    DSTable *table = columns.count() ? columns[0]->table() : nullptr;
    if (table && table->show_paired_differences()) {
        // One heading per pair, second name first: the pair (before, after) reads as after minus
        // before.
        for (const auto &[first, second] : columns.columnPairs())
            header.push_back(second->name() + " \u2212 " + first->name());
    } else {
        for (DSColumn *column : columns.columns())
            header.push_back(column->name());
    }
    return header;
}

int64_t DSCovariateCellPainter::numberOfInfoRowsForObjectArray(const DSCellObjects &, DSColumn *) const { return 0; }

std::vector<DSPictureCell> DSCovariateCellPainter::rowInfoForObjectArray(const DSCellObjects &objects, int64_t row,
                                                                        DSColumn *column) const
{
    std::vector<DSPictureCell> out;
    // front() below needs an object, so without cells the row has no entries, not even a label.
    if (objects.empty())
        return out;
    // The label is asked of the first object alone, so it should not depend on which cell is
    // passed.
    out.push_back(infoLabelForObject(*objects.front(), row, column));
    for (const auto &object : objects)
        out.push_back(infoValueForObject(*object, row, column));
    return out;
}

DSPictureCell DSCovariateCellPainter::infoLabelForObject(const DSCellObject &, int64_t, DSColumn *) const { return {}; }

DSPictureCell DSCovariateCellPainter::infoValueForObject(const DSCellObject &, int64_t, DSColumn *) const { return {}; }

std::shared_ptr<DSCellObject> DSCovariateCellPainter::drawLegendForObjectArray(const DSCellObjects &,
                                                                               const DSColumnSelection &, DSStyle *,
                                                                               const QRectF &, const QRectF &, bool,
                                                                               QPainter *)
{
    return nullptr;
}

std::shared_ptr<DSColumnCategory> DSCovariateCellPainter::mouseDownInCell(const DSCellObject &, const QRectF &, QPointF,
                                                                          const DSColumnSelection &)
{
    return nullptr;
}

std::shared_ptr<DSColumnCategory> DSCovariateCellPainter::mouseDownInLegend(const DSCellObject *, QPointF,
                                                                            const DSColumnSelection &)
{
    return nullptr;
}

std::string DSCovariateCellPainter::labelForObject(const DSCellObject &, int64_t index,
                                                   const std::vector<std::string> &labels) const
{
    // An index outside the labels gives an empty string instead of a read past the vector.
    return index >= 0 && size_t(index) < labels.size() ? labels[size_t(index)] : std::string();
}

std::optional<std::string> DSCovariateCellPainter::secondaryLabelForObject(const DSCellObject &, DSColumn *,
                                                                           DSStyle *) const
{
    return std::nullopt;
}
