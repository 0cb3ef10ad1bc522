/*
 * Turns the category proportions of a column into coloured segments and paints each cell as a pie
 * and a stripe made from the same segments, with a legend of the categories below.
 * objectArrayForColumns builds the segments, either from record counts per covariate group or from
 * the summary of each column, and the drawing, clicking and data table methods read them back. It
 * also stores the masks in temp_masks, which drawLegendForObjectArray reads, so it has to run
 * before the legend is drawn. The summaries cached on the columns are shared state too: the
 * legend, the clicks and the data table rows all rely on them. A segment with index -1 is a white
 * gap and belongs to no category.
 */
#include "DSCovariateCellProportionBarPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSIndicatorColumn.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStatPieChartPainter.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "ds_hue.h"
#include "ds_record_selection.h"
#include "ds_text_drawing.h"
#include "probdist.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Height of one legend row. extraHeightForColumns reserves it and drawLegendForObjectArray steps
// by it, so both must use the same value.
constexpr double kLegendRow = 40;
constexpr double kOutline = 0.5;

DSTable *table_of(const DSColumnSelection &columns) { return columns.count() ? columns[0]->table() : nullptr; }

// NaN is the signal for bars without confidence intervals, and callers test it with isnan.
// Otherwise the result is one minus the confidence level, so 0.95 gives 0.05; a level outside the
// open range 0 to 1 also gives 0.05.
double significance_of(DSTable *table)
{
    if (!table || table->proportion_bar_type() == 0)
        return kNaN;
    const double level = table->confidence_level();
    return level > 0 && level < 1 ? 1 - level : 0.05;
}

// The column's cached summary, made over the include mask when absent.
std::shared_ptr<DSColumnSummary> summary_of(DSColumn *column, const uint8_t *mask, uint64_t length)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    // A cached summary is returned whatever mask is passed, so mask and length count just for the
    // call that fills the cache.
    if (caches && caches->temp_summary)
        return caches->temp_summary;
    DSTable *table = column->table();
    const double level = table ? table->confidence_level() : 0.95;
    auto summary = DSColumnStatistics::summaryForMask(column, mask, int64_t(length), level > 0 && level < 1 ? 1 - level : 0.05);
    if (caches)
        caches->temp_summary = summary;
    return summary;
}

// The index of the chosen category when exactly one is chosen in the first column, else -1.
// Callers test for a highlight with highlight >= 0, so several chosen categories count as no
// highlight.
int64_t highlight_of(const DSColumnSelection &columns)
{
    return columns.count() && columns.numberOfCategoriesAtIndex(0) == 1 ? columns.categoriesAtIndex(0).front()->index : -1;
}

// One legend row. The index comes from the column in which the category was first met, so it
// identifies a category reliably just when one column is selected.
struct LegendItem {
    double hue;
    int64_t index;
    std::string label;
};

// Merges the categories of all selected columns into one list, keeping the first occurrence with
// its hue and index. Two columns that both have the labels Yes and No give two items, not four.
// The number of items sets the legend's height.
std::vector<LegendItem> legend_items(const DSColumnSelection &columns, const uint8_t *mask, uint64_t length)
{
    std::vector<LegendItem> items;
    std::vector<std::string> seen_labels;
    std::vector<std::string> seen_values;
    for (DSColumn *column : columns.columns()) {
        const auto summary = summary_of(column, mask, length);
        if (!summary)
            continue;
        for (const auto &c : summary->nonempty_categories) {
            if (c->is_missing)
                continue;
            // Labelled categories are matched by label and unlabelled ones by value, in separate
            // lists, so an unlabelled value that happens to equal a label still gets its own row.
            if (c->label) {
                if (std::find(seen_labels.begin(), seen_labels.end(), *c->label) != seen_labels.end())
                    continue;
                seen_labels.push_back(*c->label);
            } else {
                const std::string v = c->stringValue();
                if (std::find(seen_values.begin(), seen_values.end(), v) != seen_values.end())
                    continue;
                seen_values.push_back(v);
            }
            items.push_back(LegendItem{c->hue(), c->index, c->formattedValue()});
        }
    }
    return items;
}

// Looks in the cached summary and does not make one, so it answers null until summary_of has run
// for the column. A negative index, as the white gaps carry, also gives null.
std::shared_ptr<DSColumnCategory> category_with_index(DSColumn *column, int64_t index)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    if (!caches || !caches->temp_summary || index < 0)
        return nullptr;
    for (const auto &c : caches->temp_summary->nonempty_categories)
        if (c->index == index)
            return c;
    return nullptr;
}

QColor to_qcolor(const DSCategoryColor &c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

} // namespace

QColor DSCovariateCellProportionBarPainter::colorForHue(double hue, int64_t index, int64_t highlight)
{
    // Without a highlight all categories share one saturation and lightness and differ by hue
    // alone. With one, the chosen category becomes darker (lightness 0.6) and the others fade
    // (0.92), so it stands out while the hues stay recognisable.
    double s = 0.7, l = 0.86;
    if (highlight >= 0) {
        s = index == highlight ? 0.6 : 0.8;
        l = index == highlight ? 0.6 : 0.92;
    }
    // A category without a hue has NaN, which would spoil the conversion; zero saturation makes it
    // a grey of the same lightness.
    const ds_color_s c = ds_hsl_to_rgb(std::isnan(hue) ? 0 : hue, std::isnan(hue) ? 0 : s, l);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// Each selected column must be categorical or an indicator column; a single other column rejects
// the whole selection, as does an empty one.
bool DSCovariateCellProportionBarPainter::willDrawColumns(const DSColumnSelection &columns) const
{
    if (columns.count() == 0)
        return false;
    for (DSColumn *c : columns.columns())
        if (!c->treat_as_categories() && !dynamic_cast<DSIndicatorColumn *>(c))
            return false;
    return true;
}

double DSCovariateCellProportionBarPainter::extraHeightForColumns(const DSColumnSelection &columns, DSStyle *,
                                                                  const uint8_t *mask, uint64_t length)
{
    // Three distinct categories reserve 3 * 40 = 120 units.
    return kLegendRow * double(legend_items(columns, mask, length).size());
}

// Builds the bar of a whole column from the proportions already in its summary, without counting
// records. With a focus category, that one gets its dark colour and the others their light one.
std::vector<DSProportionSegment> DSCovariateCellProportionBarPainter::barForSummary(const DSColumnSummary &summary,
                                                                                   const DSColumnCategory *focus,
                                                                                   bool population)
{
    std::vector<DSProportionSegment> bar;
    // Intervals need both the request and computed bounds in the summary; a NaN total means there
    // are none, and the plain proportions are drawn instead.
    const bool intervals = population && !std::isnan(summary.proportion_lower_ci_total);
    const double outline = !focus && !intervals ? kOutline : 0;
    double previous_gap = 0;
    for (const auto &c : summary.nonempty_categories) {
        if (c->is_missing || c->count == 0)
            continue;
        // With intervals a category keeps the room p but is coloured just over its lower bound v,
        // centred, with (p - v) / 2 white on either side. Neighbouring halves are joined into one
        // gap: two categories with p 0.5 and v 0.4 give white 0.05, colour 0.4, white 0.1, colour
        // 0.4, white 0.05, which adds up to 1.
        const double p = c->proportion_of_nonmissing, v = intervals ? c->proportion_lower_ci : p;
        const DSCategoryColor &color = !focus ? c->color() : c->index == focus->index ? c->darkColor() : c->lightColor();
        if (intervals)
            bar.push_back(DSProportionSegment{Qt::white, previous_gap + (p - v) / 2, -1, 0});
        bar.push_back(DSProportionSegment{to_qcolor(color), v, c->index, outline});
        previous_gap = (p - v) / 2;
    }
    // The last category's right half gap has no neighbour to join, so it is added here to fill the
    // bar.
    if (intervals && !bar.empty())
        bar.push_back(DSProportionSegment{Qt::white, previous_gap, -1, 0});
    return bar;
}

// Counts the weighted records of each group and category in one pass, then builds one bar per
// group. The result has one object per cell, also for groups without records, unless the column
// has no indexed values or there are no cells; then it is empty.
DSCellObjects DSCovariateCellProportionBarPainter::multipleProportionBars(DSColumn *column,
                                                                          const DSColumnSummary &summary,
                                                                          const int32_t *byIndex, int64_t cells,
                                                                          int64_t highlight, const uint8_t *mask,
                                                                          uint64_t length, double significance,
                                                                          const DSNumberFormatterICU *formatter)
{
    DSCellObjects out;
    const int32_t *values = nullptr;
    int64_t bins = 0;
    const int64_t n = column->getIndexedValues(&values, &bins);
    if (n <= 0 || bins <= 0 || cells <= 0)
        return out;
    ds_record_selection sel;
    sel.mask = mask;
    sel.mask_length = int64_t(length);
    sel.missing_length = column->getMissingMask(&sel.missing);
    sel.weight_count = column->getFrequencyWeights(&sel.weights);
    // A flat table with one row of bins per cell: with 3 bins, category 1 of cell 2 is at 2 * 3 +
    // 1 = 7.
    std::vector<double> counts(size_t(cells * bins), 0), totals(size_t(cells), 0);
    for (int64_t r = 0; r < n; ++r) {
        const int32_t cell = byIndex[r], c = values[r];
        // Records in no group carry a number at or past cells, and the range tests on cell and
        // category keep the table lookups in bounds. Missing records are left out of the totals
        // too, so the proportions are of non-missing records.
        if (cell < 0 || cell >= cells || c < 0 || c >= bins || !sel.kept(r) || sel.isMissing(r))
            continue;
        const double w = double(sel.weight(r));
        counts[size_t(cell * bins + c)] += w;
        totals[size_t(cell)] += w;
    }
    // The categories in the column's display order, with their hues; the
    // summary's order when the column has none.
    std::map<int64_t, double> hues;
    // Indexes outside the bins are dropped, because looking them up later would read the counts of
    // another cell.
    for (const auto &c : summary.nonempty_categories)
        if (!c->is_missing && c->index >= 0 && c->index < bins)
            hues.emplace(c->index, c->hue());
    std::vector<std::pair<int64_t, double>> order;
    const int32_t *display = nullptr;
    const int64_t ordered = column->getIndexedValueOrder(&display);
    if (display && ordered > 0) {
        // Entries of the display order without a hue are missing or hold no records in the
        // summary, and are passed over.
        for (int64_t i = 0; i < ordered; ++i)
            if (const auto it = hues.find(display[i]); it != hues.end())
                order.emplace_back(it->first, it->second);
    } else {
        for (const auto &c : summary.nonempty_categories)
            if (const auto it = hues.find(c->index); it != hues.end())
                order.emplace_back(it->first, it->second);
    }
    const bool intervals = !std::isnan(significance);
    for (int64_t g = 0; g < cells; ++g) {
        auto cell = std::make_shared<DSProportionCell>();
        cell->index = g;
        const double total = totals[size_t(g)];
        double sum_v = 0, before = 0, previous_gap = 0, highlight_p = kNaN, highlight_lo = kNaN, highlight_hi = kNaN;
        bool any = false;
        for (const auto &[index, hue] : order) {
            const double k = counts[size_t(g * bins + index)];
            // A group without records has total 0; its proportions are set to 0 rather than
            // divided, and no segments are made for it.
            const double p = total > 0 ? k / total : 0;
            double v = p, ci[2] = {kNaN, kNaN};
            // ci[0] is the lower and ci[1] the upper bound; the coloured width shrinks from the
            // proportion to the lower bound.
            if (intervals && total > 0) {
                ds_multinomial_confidence_interval(int64_t(k), int64_t(total), ci, significance);
                v = ci[0];
            }
            sum_v += v;
            // This comes before the test for an empty category, so a group that lacks the
            // highlighted category still gets its label and its sort value.
            if (index == highlight) {
                // The middle of the category's full share, which is also the middle of its
                // coloured part because the gaps are symmetric. After categories adding up to 0.3,
                // a share of 0.2 puts the label at 0.4.
                cell->label2_pos = before + p / 2;
                highlight_p = p, highlight_lo = ci[0], highlight_hi = ci[1];
                cell->lower_ci = v;
            }
            before += p;
            if (k == 0)
                continue;
            // The same joined half gaps as in barForSummary; a category without records in this
            // group takes no room and gets no segment.
            if (intervals)
                cell->values.push_back(DSProportionSegment{Qt::white, previous_gap + (p - v) / 2, -1, 0});
            cell->values.push_back(DSProportionSegment{colorForHue(hue, index, highlight), v, index,
                                                       highlight < 0 && !intervals ? kOutline : 0});
            previous_gap = (p - v) / 2;
            any = true;
        }
        if (intervals && any)
            cell->values.push_back(DSProportionSegment{Qt::white, previous_gap, -1, 0});
        // Without a highlight the field holds the summed coloured widths; with one it was set in
        // the loop to the width of that category.
        if (highlight < 0)
            cell->lower_ci = sum_v;
        // The label shows the range from lower to upper bound with intervals, else the plain
        // proportion. Without a highlight or a formatter it is left unset, and no label is drawn.
        if (formatter && highlight >= 0 && !std::isnan(highlight_p))
            cell->label2 = intervals ? (ds_picture_string_from_number(formatter, highlight_lo) + QStringLiteral(" \u2013 ") +
                                        ds_picture_string_from_number(formatter, highlight_hi))
                                           .toStdString()
                                     : ds_picture_string_from_number(formatter, highlight_p).toStdString();
        out.push_back(cell);
    }
    return out;
}

DSCellObjects DSCovariateCellProportionBarPainter::objectArrayForColumns(const DSColumnSelection &columns,
                                                                         const int32_t *byIndex, int64_t count,
                                                                         DSStyle *style, const DSPictureMasks &masks)
{
    DSTable *table = table_of(columns);
    const double significance = significance_of(table);
    // Kept because the legend call gets no masks of its own.
    temp_masks = masks;
    DSCellObjects out;
    // With a covariate index just the first column is used, split into groups, so at least one
    // column must be selected. Without one, each column gets its own cell.
    if (byIndex) {
        const auto summary = summary_of(columns[0], masks.include, masks.include_length);
        if (!summary)
            return out;
        const int64_t highlight = highlight_of(columns);
        out = multipleProportionBars(columns[0], *summary, byIndex, count, highlight, masks.include,
                                     masks.include_length, significance,
                                     style ? style->numberFormatterForKey("ProportionBarsPercentageFormatter") : nullptr);
        // Largest lower bound first. The stable sort leaves ties in group order: bounds 0.2, 0.5,
        // 0.2 for groups 0, 1, 2 give the order 1, 0, 2. Each cell carries its group in index, so
        // it can still find its label after moving.
        if (table && table->sort_by_lower_ci() && !std::isnan(significance) && highlight >= 0)
            std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
                return static_cast<const DSProportionCell &>(*a).lower_ci > static_cast<const DSProportionCell &>(*b).lower_ci;
            });
        return out;
    }
    for (size_t i = 0; i < columns.count(); ++i) {
        auto cell = std::make_shared<DSProportionCell>();
        // A column without a summary still gets a cell, with no segments, so that the cells stay
        // in step with the column headings.
        if (const auto summary = summary_of(columns[i], masks.include, masks.include_length))
            cell->values = barForSummary(*summary, nullptr, !std::isnan(significance));
        cell->lower_ci = kNaN;
        cell->index = int64_t(i);
        out.push_back(cell);
    }
    return out;
}

bool DSCovariateCellProportionBarPainter::willDrawCellForObject(const DSCellObject &object) const
{
    // The cast is unchecked, here and in the other methods that take a cell, so the object must
    // come from this painter. A cell without segments is not drawn.
    return !static_cast<const DSProportionCell &>(object).values.empty();
}

std::string DSCovariateCellProportionBarPainter::labelForObject(const DSCellObject &object, int64_t,
                                                                const std::vector<std::string> &labels) const
{
    // Uses the group stored in the cell, not its position, since sorting may have moved it.
    const int64_t index = static_cast<const DSProportionCell &>(object).index;
    return index >= 0 && size_t(index) < labels.size() ? labels[size_t(index)] : std::string();
}

void DSCovariateCellProportionBarPainter::drawProportionBar(const std::vector<DSProportionSegment> &bar,
                                                            const QRectF &rect, QPainter *context)
{
    context->fillRect(rect, Qt::white);
    double x = rect.left();
    for (const DSProportionSegment &s : bar) {
        const double w = rect.width() * s.value;
        // Slivers up to 0.125 units wide are not filled unless they have an outline, but x still
        // moves on by their width, so later segments keep their places.
        if (w > 0.125 || s.width > 0) {
            const QRectF r(x, rect.top(), w, rect.height());
            context->fillRect(r, s.color);
            if (s.width > 0) {
                // Restoring the painter keeps the pen and brush of the outline from affecting
                // whatever is drawn next.
                context->save();
                context->setPen(QPen(Qt::black, s.width));
                context->setBrush(Qt::NoBrush);
                context->drawRect(r);
                context->restore();
            }
        }
        x += w;
    }
}

void DSCovariateCellProportionBarPainter::drawCellForObject(const DSCellObject &object, DSColumn *, DSStyle *style,
                                                            const QRectF &R, bool screen, QPainter *context)
{
    const auto &cell = static_cast<const DSProportionCell &>(object);
    std::vector<DSPieSlice> slices;
    // The white gaps are copied along with the categories, so the pie shows the same intervals as
    // the stripe.
    for (const DSProportionSegment &s : cell.values) {
        DSPieSlice slice;
        slice.value = s.value;
        slice.color = s.color;
        slice.width = s.width;
        slices.push_back(slice);
    }
    DSStatPieChartPainter::drawPieChart(slices, 0, nullptr, nullptr, 0, 0, style, boxForCellBounds(R), screen, context);
    const QRectF stripe = stripeForCellBounds(R);
    drawProportionBar(cell.values, stripe.adjusted(0.5, 0.5, -0.5, -0.5), context);
    if (const std::optional<DSLineStyle> line = style->lineStyleForKey("ProportionBarsStrokeWidth")) {
        // The two lines run half a unit inside the edges of the stripe, over the bar that was just
        // painted.
        const QPointF top[2] = {QPointF(stripe.left(), stripe.bottom() - 0.5), QPointF(stripe.right(), stripe.bottom() - 0.5)};
        const QPointF bottom[2] = {QPointF(stripe.left(), stripe.top() + 0.5), QPointF(stripe.right(), stripe.top() + 0.5)};
        ds_plot_stroke_segment(top, *line, context, QTransform());
        ds_plot_stroke_segment(bottom, *line, context, QTransform());
    }
    // The label is filled in for a highlighted category of a grouped picture; other cells end
    // here.
    if (cell.label2.empty())
        return;
    const std::optional<DSTextStyle> text = style->textStyleForKey("ProportionBarsPercentageTextStyle");
    if (!text)
        return;
    const QFont font = text->font();
    const QColor color = text->color;
    const QString label = QString::fromStdString(cell.label2);
    const double y = stripe.top() - text->size - 2;
    const double width = ds_line_width(label, font);
    const double centre = stripe.left() + stripe.width() * cell.label2_pos;
    // Keeps a label near an end within the stripe. On a stripe from 0 to 100, a label 30 wide
    // centred at 95 would reach 110, so it is right-aligned at 100 instead.
    if (centre + width / 2 > stripe.right())
        ds_draw_text_line(label, ds_align_right, font, &color, context, stripe.right(), y);
    else if (centre - width / 2 < stripe.left())
        ds_draw_text_line(label, ds_align_left, font, &color, context, stripe.left(), y);
    else
        ds_draw_text_line(label, ds_align_center, font, &color, context, centre, y);
}

std::shared_ptr<DSCellObject> DSCovariateCellProportionBarPainter::drawLegendForObjectArray(
    const DSCellObjects &, const DSColumnSelection &columns, DSStyle *style, const QRectF &L, const QRectF &dirty,
    bool, QPainter *context)
{
    auto legend = std::make_shared<DSProportionLegend>();
    const int64_t highlight = highlight_of(columns);
    const std::vector<LegendItem> items = legend_items(columns, temp_masks.include, temp_masks.include_length);
    const DSLineStyle stroke =
        style->lineStyleForKey("ProportionBarsLegendStrokeColor").value_or(DSLineStyle{Qt::black, kOutline, {}});
    const std::optional<DSTextStyle> plain = style->textStyleForKey("ProportionBarsLegendTextStyle");
    const std::optional<DSTextStyle> light = style->textStyleForKey("ProportionBarsLegendLightTextStyle");
    for (size_t k = 0; k < items.size(); ++k) {
        // The smaller y of the row, counted back from the lower edge of L: with L.bottom() at 200
        // the first item has the row 160 to 200 and the second 120 to 160.
        const double row_bottom = L.bottom() - kLegendRow * double(k + 1);
        const QRectF box(L.left() + 54.5, row_bottom + 4, 20, 20);
        // Recorded before the dirty test, so rows that need no repainting can still be clicked.
        legend->boxes.emplace_back(box, items[k].index);
        const QRectF row(L.left(), row_bottom, L.width(), kLegendRow);
        // A null dirty rectangle means that all rows are painted.
        if (!dirty.isNull() && !row.intersects(dirty))
            continue;
        context->fillRect(box, colorForHue(items[k].hue, items[k].index, highlight));
        if (highlight < 0) {
            context->save();
            ds_configure_line(context, stroke);
            context->setBrush(Qt::NoBrush);
            context->drawRect(box);
            context->restore();
        }
        // Categories other than the highlighted one use the light text style when the style sheet
        // has it, else the plain one.
        const std::optional<DSTextStyle> &ts = highlight >= 0 && items[k].index != highlight && light ? light : plain;
        if (ts) {
            const QColor color = ts->color;
            ds_draw_text_line(QString::fromStdString(items[k].label), ds_align_left, ts->font(), &color, context, 84,
                              row_bottom + 10);
        }
    }
    // With several columns an index does not tell which column it belongs to, so no clickable
    // legend is returned.
    return columns.count() == 1 ? legend : nullptr;
}

std::shared_ptr<DSColumnCategory> DSCovariateCellProportionBarPainter::mouseDownInCell(const DSCellObject &object,
                                                                                       const QRectF &bounds,
                                                                                       QPointF point,
                                                                                       const DSColumnSelection &columns)
{
    if (columns.count() != 1)
        return nullptr;
    // Clicks count in the stripe, not in the pie, and the stripe must come from the same bounds as
    // in drawing to match what is seen.
    const QRectF stripe = stripeForCellBounds(bounds);
    if (!stripe.contains(point))
        return nullptr;
    // Turns the click into a fraction of the stripe and walks the segment widths until one
    // contains it. With widths 0.05, 0.4 and 0.1, a fraction of 0.3 lies between 0.05 and 0.45 and
    // hits the second segment. A gap gives null.
    const double f = (point.x() - stripe.left()) / stripe.width();
    double start = 0;
    for (const DSProportionSegment &s : static_cast<const DSProportionCell &>(object).values) {
        if (start < f && f <= start + s.value)
            return s.index >= 0 ? category_with_index(columns[0], s.index) : nullptr;
        start += s.value;
    }
    return nullptr;
}

std::shared_ptr<DSColumnCategory> DSCovariateCellProportionBarPainter::mouseDownInLegend(const DSCellObject *legend,
                                                                                         QPointF point,
                                                                                         const DSColumnSelection &columns)
{
    // The cast also turns a null legend, as drawn for several columns, into a null result.
    const auto *boxes = dynamic_cast<const DSProportionLegend *>(legend);
    if (!boxes || columns.count() != 1)
        return nullptr;
    for (const auto &[box, index] : boxes->boxes)
        if (box.contains(point))
            return category_with_index(columns[0], index);
    return nullptr;
}

int64_t DSCovariateCellProportionBarPainter::numberOfInfoRowsForObjectArray(const DSCellObjects &, DSColumn *column) const
{
    // Passes no mask, since the summary cached while building the cells is normally reused; if
    // none is cached, one is made over the null mask. The count must skip missing categories just
    // as row_category does, or rows and categories would not match.
    const auto summary = column ? summary_of(column, nullptr, 0) : nullptr;
    return summary ? int64_t(std::count_if(summary->nonempty_categories.begin(), summary->nonempty_categories.end(),
                                           [](const auto &c) { return !c->is_missing; }))
                   : 0;
}

namespace {

std::shared_ptr<DSColumnCategory> row_category(DSColumn *column, int64_t row)
{
    const auto summary = column ? summary_of(column, nullptr, 0) : nullptr;
    if (!summary)
        return nullptr;
    int64_t k = 0;
    // The counter moves on for non-missing categories alone, because the first test stops the
    // second: with missing, A, B, row 1 is B. A row past the end gives null.
    for (const auto &c : summary->nonempty_categories)
        if (!c->is_missing && k++ == row)
            return c;
    return nullptr;
}

} // namespace

DSPictureCell DSCovariateCellProportionBarPainter::infoLabelForObject(const DSCellObject &, int64_t row,
                                                                      DSColumn *column) const
{
    const auto c = row_category(column, row);
    // The long value is preferred and the formatted value is the fallback; a row without a
    // category gives an empty entry.
    return c ? DSPictureCell(c->longValue().value_or(c->formattedValue())) : DSPictureCell();
}

DSPictureCell DSCovariateCellProportionBarPainter::infoValueForObject(const DSCellObject &object, int64_t row,
                                                                      DSColumn *column) const
{
    const auto c = row_category(column, row);
    if (!c)
        return {};
    // Reports the width of the drawn segment, which is the lower bound with intervals and the
    // proportion without them. A category that has no segment in this cell counts as 0.
    for (const DSProportionSegment &s : static_cast<const DSProportionCell &>(object).values)
        if (s.index == c->index)
            return s.value;
    return 0.0;
}
