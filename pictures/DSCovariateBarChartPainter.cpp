/*
 * Draws a horizontal bar chart of one column, either its categories or the periods of a time
 * column, and gives the same numbers as a table. minimumSizeForColumns has to run before
 * drawColumns, because it measures the label and value widths that drawing reads from the
 * painter's fields, and for periods it also sets the time unit. The summary's categories become
 * bars in barsForCategories; drawBarChart then works out the axis and rows and calls drawBar for
 * each visible bar. The period painter makes its own bars and swaps colours in a style layer, but
 * shares the layout and drawing. The summary is cached on the column, so sizing, drawing and the
 * table work from the same one.
 */
#include "DSCovariateBarChartPainter.h"

#include <algorithm>
#include <cmath>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnSelection.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSIndicatorColumn.h"
#include "DSPictureText.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTimeColumn.h"
#include "DSTimeColumnCategory.h"
#include "probdist.h"
#include "ds_text_drawing.h"

namespace {

// Height of a row with the label beside the bar, and below it the height of a row with the label
// above the bar.
constexpr double kRow = 15;
constexpr double kOverRow = 37.5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The axis of a chart of shares with intervals is fixed at this level, so
// it stays put when the user changes the confidence level.
constexpr double kAxisSignificance = 0.01;

// A null style or a key without a text style gives the default font, so widths can still be
// measured.
QFont font_of(DSStyle *style, const char *key)
{
    const std::optional<DSTextStyle> text = style ? style->textStyleForKey(key) : std::nullopt;
    return text ? text->font() : QFont();
}

QString text_of(const DSNumberFormatterICU *formatter, double value)
{
    return ds_picture_string_from_number(formatter, value);
}

std::shared_ptr<DSColumnSummary> summary_of(DSColumn *column, const uint8_t *mask, uint64_t length,
                                            double significance)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    // A cached summary is returned without comparing the mask or the significance with those it
    // was made for. Whoever changes either has to reset temp_summary, or the old numbers stay in
    // the chart.
    if (caches && caches->temp_summary)
        return caches->temp_summary;
    auto summary = DSColumnStatistics::summaryForMask(column, mask, int64_t(length), significance);
    if (caches)
        caches->temp_summary = summary;
    return summary;
}

// Besides returning the size, this leaves the three widths in the painter for drawColumns. Each
// row takes 15 and one extra row is added, so four shown categories give a height of 5 * 15 + 120
// = 195.
QSizeF bar_chart_size(DSCovariateBarChartPainter &painter, DSColumnSummary *summary, DSTable *table,
                      DSStyle *style)
{
    painter.max_count_width = painter.maximumCountWidth(style);
    painter.max_range_width = painter.maximumRangeWidth(style);
    painter.max_label_width = 60;
    if (!summary)
        return QSizeF(painter.max_label_width + 35 + painter.max_count_width, kRow + 120);
    const QFont label_font = font_of(style, "BarChartLabelTextStyle");
    const QFont value_font = font_of(style, "BarChartValueTextStyle");
    const DSNumberFormatterICU *counts = style ? style->numberFormatterForKey("BarChartValueCountFormatter") : nullptr;
    const bool show_missing = table && table->show_missing_values();
    // Measuring text is costly, so the character count stands in for the width. With a longest
    // label of 20 characters so far, one of 19 is measured and one of 18 is not, since 18 is not
    // above 0.9 * 20. Once 100 labels share the longest length, measuring stops until a longer one
    // sets the counter back to 1.
    int64_t longest = 0, at_longest = 0, shown = 0;
    for (const auto &category : summary->nonempty_categories) {
        if (category->is_missing && !show_missing)
            continue;
        ++shown;
        const QString label = QString::fromStdString(category->formattedValue());
        const int64_t n = label.size();
        if (n > longest) {
            longest = n;
            at_longest = 1;
        } else if (n == longest) {
            ++at_longest;
        }
        // Only labels near the longest are measured, and few of those.
        if (double(n) > 0.9 * double(longest) && at_longest <= 99)
            painter.max_label_width = std::max(painter.max_label_width, ds_line_width(label, label_font));
        // Counts up to 999 rely on the width already set for a share; longer ones are measured and
        // can widen the column.
        if (category->count > 999)
            painter.max_count_width =
                std::max(painter.max_count_width, ds_line_width(text_of(counts, double(category->count)), value_font));
    }
    return QSizeF(painter.max_label_width + 35 + painter.max_count_width, double(shown + 1) * kRow + 120);
}

} // namespace

bool DSCovariateBarChartPainter::willDrawColumns(const DSColumnSelection &columns,
                                                 const DSColumnSelection &covariates) const
{
    return covariates.count() == 0 && columns.count() == 1 && (columns.allCategories() || columns.allIndicator());
}

// The width comes from a fixed sample text, not from the data, so it changes with the style's
// value font alone.
double DSCovariateBarChartPainter::maximumRangeWidth(DSStyle *style) const
{
    return ds_line_width(QStringLiteral("100.0%% \u2013 100.0%%"), font_of(style, "BarChartValueTextStyle"));
}

double DSCovariateBarChartPainter::maximumCountWidth(DSStyle *style) const
{
    return ds_line_width(QStringLiteral("100.0%%"), font_of(style, "BarChartValueTextStyle"));
}

QSizeF DSCovariateBarChartPainter::minimumSizeForColumns(const DSColumnSelection &columns, const DSColumnSelection &,
                                                         DSStyle *style, const uint8_t *mask, uint64_t length)
{
    if (columns.count() < 1)
        return QSizeF(0, 0);
    const auto summary = summary_of(columns[0], mask, length, ds_selection_significance(columns));
    return bar_chart_size(*this, summary.get(), columns[0]->table(), style);
}

std::vector<std::shared_ptr<DSColumnCategory>> DSCovariateBarChartPainter::sortedCategories(DSColumnSummary &summary,
                                                                                            DSTable *table) const
{
    // The copy is sorted, and the summary keeps its own order. The sort is stable, so equal counts
    // stay in summary order: counts 3, 7, 3 become 7, 3, 3 with the two threes as they were.
    // Drawing and table both use this order, so their rows agree.
    std::vector<std::shared_ptr<DSColumnCategory>> out = summary.nonempty_categories;
    if (table && table->sort_by_prevalence())
        std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->count > b->count; });
    return out;
}

std::vector<DSBarInfo> DSCovariateBarChartPainter::barsForCategories(
    const std::vector<std::shared_ptr<DSColumnCategory>> &categories, DSTable *table, DSStyle *style)
{
    std::vector<DSBarInfo> bars;
    // Type 0 shows counts, type 1 shows counts labelled with shares, and type 2 shows shares with
    // their intervals. Without a table the chart is of type 0 and hides missing values. A null
    // style gives no formatters and so empty value labels, which is enough for the table of
    // numbers.
    const int64_t type = table ? table->bar_chart_type() : 0;
    const bool show_missing = table && table->show_missing_values();
    const DSNumberFormatterICU *shares = style ? style->numberFormatterForKey("BarChartValueProportionFormatter") : nullptr;
    const DSNumberFormatterICU *counts = style ? style->numberFormatterForKey("BarChartValueCountFormatter") : nullptr;
    for (const auto &category : categories) {
        // drawColumns counts its highlighted bar with this same test. If the two differ, the
        // highlight lands on the wrong bar.
        if (category->is_missing && !show_missing)
            continue;
        DSBarInfo bar;
        bar.label = category->formattedValue();
        bar.is_missing = category->is_missing;
        // The missing category is labelled in parentheses with its proportion, while the others
        // show their interval. drawBar ignores the bounds of a missing bar, so it comes out as one
        // plain bar.
        if (type == 2) {
            bar.value = category->proportion_of_nonmissing;
            bar.min_value = category->proportion_lower_ci;
            bar.max_value = category->proportion_upper_ci;
            if (shares)
                bar.value_label = (category->is_missing ? QStringLiteral("(%1)").arg(text_of(shares, category->proportion))
                                                        : QStringLiteral("%1 \u2013 %2")
                                                              .arg(text_of(shares, category->proportion_lower_ci),
                                                                   text_of(shares, category->proportion_upper_ci)))
                                      .toStdString();
        } else if (type == 1) {
            // The bar's length still follows the count; the share appears in the label alone.
            bar.value = double(category->count);
            if (shares)
                bar.value_label = (category->is_missing ? QStringLiteral("(%1)").arg(text_of(shares, category->proportion))
                                                        : text_of(shares, category->proportion_of_nonmissing))
                                      .toStdString();
        } else if (type == 0) {
            bar.value = double(category->count);
            if (counts)
                bar.value_label = text_of(counts, double(category->count)).toStdString();
        }
        bars.push_back(std::move(bar));
    }
    return bars;
}

void DSCovariateBarChartPainter::drawBar(const DSBarInfo &bar, const QRectF &cell, double lo, double hi,
                                         double maxWidth, double zero, double lineHeight, bool faded, DSStyle *style,
                                         QPainter *context)
{
    const QColor fill = style->colorForKey("BarChartFillColor").value_or(Qt::darkRed);
    const QColor missing = style->colorForKey("BarChartMissingColor").value_or(Qt::lightGray);
    const QColor uncertain = style->colorForKey("BarChartUncertainColor").value_or(Qt::gray);
    const QColor missing_font = style->colorForKey("BarChartMissingFontColor").value_or(Qt::gray);
    const std::optional<DSTextStyle> value_style = style->textStyleForKey("BarChartValueTextStyle");
    // A plain bar is scaled over the whole axis: with lo = -2, hi = 8 and a width of 100, a value
    // of -2 gives a length of 20, drawn to the left of zero.
    double l = std::fabs(bar.value) * maxWidth / (hi - lo);
    const bool interval = !std::isnan(bar.min_value) && !bar.is_missing;
    // With an interval the solid part ends at the lower bound and the uncertain part runs on to
    // the upper bound; the value itself gets no mark. With hi = 0.5, a width of 200 and bounds 0.2
    // and 0.3, the solid part is 80 long and the uncertain part 40. Dividing by hi alone needs an
    // axis that starts at 0.
    if (interval)
        l = bar.min_value * maxWidth / hi;
    const bool grey = bar.is_missing || faded;
    const double bottom = cell.top() + 2;   // y upward: top() is the cell's bottom edge
    context->fillRect(QRectF(bar.value >= 0 ? zero : zero - l, bottom, l, lineHeight - 4), grey ? missing : fill);
    double u = 0;
    if (!std::isnan(bar.max_value) && !bar.is_missing) {
        u = (bar.max_value - bar.min_value) * maxWidth / hi;
        if (u > 0)
            context->fillRect(QRectF(zero + l, bottom, u, lineHeight - 4), uncertain);
    }
    // The text starts 5 beyond the end of the bar including its uncertain part, or ends 5 before a
    // negative bar. In the example above it starts at zero + 125.
    if (value_style && !bar.value_label.empty()) {
        const QColor color = grey ? missing_font : value_style->color;
        const QString text = QString::fromStdString(bar.value_label);
        if (bar.value >= 0)
            ds_draw_text_line(text, ds_align_left, value_style->font(), &color, context, zero + l + u + 5,
                              cell.top() + 4);
        else
            ds_draw_text_line(text, ds_align_right, value_style->font(), &color, context, zero - (l + u + 5),
                              cell.top() + 4);
    }
}

// Lays out and draws the rows from the top down and returns the transform from (value, row) to the
// view. NaN for maxLabelWidth, maxValueWidth or maxValue means that it is worked out from the
// bars. The zero transform returned for no bars cannot be inverted, so test for it before mapping
// a point back.
QTransform DSCovariateBarChartPainter::drawBarChart(const std::vector<DSBarInfo> &bars, DSStyle *style,
                                                    int64_t highlightBar, double maxLabelWidth, double maxValueWidth,
                                                    double maxValue, uint32_t overflow, const QRectF &B,
                                                    const QRectF &D, QPainter *context, std::vector<QRectF> *drawn)
{
    if (bars.empty())
        return QTransform(0, 0, 0, 0, 0, 0);
    const std::optional<DSTextStyle> label_style = style->textStyleForKey("BarChartLabelTextStyle");
    const QFont label_font = label_style ? label_style->font() : QFont();
    const QColor label_color = label_style ? label_style->color : QColor(Qt::black);
    const QFont value_font = font_of(style, "BarChartValueTextStyle");
    const QColor missing_font = style->colorForKey("BarChartMissingFontColor").value_or(Qt::gray);
    context->save();
    double lo = 0, hi = 0;
    // A given maximum leaves lo at 0, so it suits charts without negative values.
    if (!std::isnan(maxValue)) {
        hi = maxValue;
    } else {
        // Both ends start at 0, which keeps the zero line on the axis even when all values lie on
        // one side of it.
        for (const DSBarInfo &bar : bars) {
            if (!std::isnan(bar.value)) {
                hi = std::max(hi, bar.value);
                lo = std::min(lo, bar.value);
            }
            if (!std::isnan(bar.max_value))
                hi = std::max(hi, bar.max_value);
        }
    }
    // Bars that are all 0 would give an axis of no length, and the divisions by hi - lo below
    // would fail. The axis then runs from 0 to 1.
    if (!(hi > lo))
        hi = lo + 1;
    // L stands for label widths and V for value text widths, with p for bars at or above 0 and n
    // for the others. Labels sit across the zero line from their bar, so Lp and Vn compete for the
    // left side and Ln and Vp for the right.
    double Lp = 0, Ln = 0, Vp = 0, Vn = 0;
    if (std::isnan(maxLabelWidth)) {
        for (const DSBarInfo &bar : bars)
            (bar.value >= 0 ? Lp : Ln) =
                std::max(bar.value >= 0 ? Lp : Ln, ds_line_width(QString::fromStdString(bar.label), label_font));
    } else {
        // A preset width is applied to the positive side alone, as with a given maximum.
        Lp = maxLabelWidth;
    }
    if (std::isnan(maxValueWidth)) {
        for (const DSBarInfo &bar : bars)
            (bar.value >= 0 ? Vp : Vn) =
                std::max(bar.value >= 0 ? Vp : Vn, ds_line_width(QString::fromStdString(bar.value_label), value_font));
    } else {
        Vp = maxValueWidth;
    }
    const double left = B.left() + 10, top = B.bottom() - 10;   // y upward: bottom() is the top edge
    // Each side reserves the wider of its two kinds of text with its gap, and S is what remains
    // for the bars. With Lp = 60, Vp = 40, no negative bars and a width of 300, the sides take 70
    // and 45, and S is 300 - 70 - 45 - 25 = 160.
    const double left_part = std::max(Vn + 5, Lp + 10), right_part = std::max(Vp + 5, Ln + 10);
    const double S = B.width() - left_part - right_part - 25;
    // Bit 1 of overflow lets labels move above their bars when 10 or less is left for the bars,
    // and bit 2 forces that layout. Both drawColumns methods pass 0, so their labels stay beside
    // the bars and the plot is kept at least 10 wide.
    const bool over = (S <= 10 && (overflow & 1)) || (overflow & 2);
    const size_t n = bars.size();
    double A, zero;
    if (over) {
        // Labels above the bars take no width here, so just the value texts are subtracted.
        A = B.width() - Vp - Vn - 30;
        // The zero line sits at the negative share of the axis: with lo = -2, hi = 8 and A = 100
        // it lies 20 to the right of the axis start.
        zero = std::fabs(lo) / (hi - lo) * A + left + Vn;
    } else {
        A = std::max(S, 10.0);
        zero = std::fabs(lo) / (hi - lo) * A + left + left_part;
    }
    for (size_t i = 0; i < n; ++i) {
        const DSBarInfo &bar = bars[i];
        double baseline, cell_bottom;
        if (over) {
            baseline = top - 15 - kOverRow * double(i);
            cell_bottom = top - 34 - kOverRow * double(i);
        } else {
            // The cell begins 4 below the label's baseline, and drawBar writes its value text 4
            // above the cell's bottom. The two texts therefore share a baseline, and changing one
            // offset means changing the other.
            baseline = top - kRow * double(i + 1);
            cell_bottom = baseline - 4;
        }
        // A negative index means no highlight. Otherwise the other bars are faded, so the chosen
        // one stands out.
        const bool highlighted = highlightBar >= 0;
        const bool faded = highlighted && int64_t(i) != highlightBar;
        const QColor color = (bar.is_missing || faded) ? missing_font : label_color;
        const QRectF label_strip(B.left(), baseline - 4, B.width(), 25);
        // Rows outside the dirty rectangle are skipped, and a null rectangle asks for all of them.
        // The strip is 25 high, more than a row, so text that reaches beyond its row is repainted
        // too.
        if (label_strip.intersects(D) || D.isNull()) {
            const QString label = QString::fromStdString(bar.label);
            if (over)
                ds_draw_text_line(label, ds_align_left, label_font, &color, context, left, baseline);
            else if (bar.value >= 0)
                ds_draw_text_line(label, ds_align_right, label_font, &color, context, zero - 10, baseline);
            else
                ds_draw_text_line(label, ds_align_left, label_font, &color, context, zero + 10, baseline);
        }
        const QRectF cell(B.left(), cell_bottom, B.width(), 25);
        if (cell.intersects(D) || D.isNull()) {
            drawBar(bar, cell, lo, hi, A, zero, kRow, faded, style, context);
            // The length repeats the calculation in drawBar, so change both together. The
            // rectangle covers the solid part without the uncertain one. Skipped rows add nothing,
            // so after a partial redraw the positions in drawn need not match those in bars.
            if (drawn) {
                double l = std::fabs(bar.value) * A / (hi - lo);
                if (!std::isnan(bar.min_value) && !bar.is_missing)
                    l = bar.min_value * A / hi;
                drawn->push_back(QRectF(bar.value >= 0 ? zero : zero - l, cell_bottom + 2, l, kRow - 4));
            }
        }
    }
    // The axis line runs unbroken past all rows; with labels above the bars it would cross them,
    // so it is left out there.
    if (!over)
        if (const std::optional<DSLineStyle> axis = style->lineStyleForKey("BarCharAxisLine")) {
            const QPointF seg[2] = {QPointF(zero, top - 4), QPointF(zero, top - 4 - kRow * double(n))};
            ds_plot_stroke_segment(seg, *axis, context, QTransform());
        }
    context->restore();
    // Rows are counted from the bottom in the returned transform. With three bars the first one
    // drawn, at the top, lies between y = 2 and 3, and the last between 0 and 1. The extra 6 lines
    // up the unit rows with the bars when labels stand beside them.
    const double scale = A / (hi - lo);
    if (over)
        return QTransform(scale, 0, 0, kOverRow, zero, top - kOverRow * double(n));
    return QTransform(scale, 0, 0, kRow, zero, top - kRow * double(n) - 6);
}

std::optional<DSPictureTable> DSCovariateBarChartPainter::infoForColumns(const DSColumnSelection &columns,
                                                                         const DSColumnSelection &,
                                                                         const DSPictureMasks &masks)
{
    if (columns.count() < 1)
        return std::nullopt;
    DSColumn *column = columns[0];
    DSTable *table = column->table();
    const auto summary =
        summary_of(column, masks.include, masks.include_length, ds_selection_significance(columns));
    if (!summary)
        return std::nullopt;
    // Types 0 and 1 both give a table of counts, since their bars hold the same value.
    const bool intervals = table && table->bar_chart_type() == 2;
    DSPictureTable out;
    if (intervals)
        out.push_back({column->name(), std::string("fraction"), std::string("lower bound"), std::string("upper bound")});
    else
        out.push_back({column->name(), std::string("count")});
    // The null style skips the value labels, which the table does not use. Missing values are left
    // out below even when the chart shows them.
    for (const DSBarInfo &bar : barsForCategories(sortedCategories(*summary, table), table, nullptr)) {
        if (bar.is_missing)
            continue;
        if (intervals)
            out.push_back({bar.label, bar.value, bar.min_value, bar.max_value});
        else
            out.push_back({bar.label, bar.value});
    }
    return out;
}

void DSCovariateBarChartPainter::drawColumns(const DSColumnSelection &columns, const DSColumnSelection &,
                                             const DSPictureMasks &masks, DSStyle *style, const QRectF &B,
                                             const QRectF &dirty, bool, QPainter *context)
{
    // Clearing comes before the early returns, so a failed drawing leaves no bars or rectangles of
    // an earlier one behind.
    temp_bars.clear();
    temp_bar_rects.clear();
    if (columns.count() < 1)
        return;
    DSColumn *column = columns[0];
    DSTable *table = column->table();
    const auto summary =
        summary_of(column, masks.include, masks.include_length, ds_selection_significance(columns));
    if (!summary)
        return;
    std::shared_ptr<DSColumnCategory> highlighted;
    // A highlight needs exactly one selected category; with none or several, all bars keep their
    // normal colours.
    if (columns.numberOfCategoriesAtIndex(0) == 1)
        highlighted = columns.categoriesAtIndex(0).front();
    const auto categories = sortedCategories(*summary, table);
    temp_bars = barsForCategories(categories, table, style);
    const int64_t type = table ? table->bar_chart_type() : 0;
    // NaN leaves the axis to drawBarChart. For shares with intervals the axis ends at the largest
    // upper bound computed at kAxisSignificance, not at the bounds being drawn. The missing
    // category has no such interval, so its share is compared instead, and just when it is shown.
    double max_value = kNaN;
    if (type == 2) {
        max_value = 0;
        const bool show_missing = table && table->show_missing_values();
        for (const auto &category : categories) {
            if (category->is_missing) {
                if (show_missing)
                    max_value = std::max(max_value, category->proportion_of_nonmissing);
                continue;
            }
            double ci[2];
            ds_multinomial_confidence_interval(category->count, summary->nonmissing_count, ci, kAxisSignificance);
            max_value = std::max(max_value, ci[1]);
        }
    }
    int64_t highlight_bar = -1;
    if (highlighted) {
        // k counts the categories that became bars, so it is a position in temp_bars. With a
        // hidden missing category followed by A and B, a highlighted B gives 1. Categories are
        // matched by index rather than by pointer, and one that has no bar leaves -1, which fades
        // nothing.
        int64_t k = 0;
        const bool show_missing = table && table->show_missing_values();
        for (const auto &category : categories) {
            if (category->is_missing && !show_missing)
                continue;
            if (category->index == highlighted->index)
                highlight_bar = k;
            ++k;
        }
    }
    // Interval labels hold two numbers, so type 2 reserves the range width instead of the count
    // width.
    drawBarChart(temp_bars, style, highlight_bar, max_label_width, type == 2 ? max_range_width : max_count_width,
                 max_value, 0, B, dirty, context, &temp_bar_rects);
}

// ---- Periods

bool DSCovariateTimeBarChartPainter::willDrawColumns(const DSColumnSelection &columns,
                                                     const DSColumnSelection &covariates) const
{
    return covariates.count() == 0 && columns.count() == 1 && columns.allTime() && !columns.anySurvivalTimes();
}

std::optional<std::string> DSCovariateTimeBarChartPainter::secondaryTitleForColumns(const DSColumnSelection &columns,
                                                                                    const DSColumnSelection &)
{
    // The title exists for type 2 alone. Its wording follows temp_time_unit, so the unit has to be
    // set first by minimumSizeForColumns or infoForColumns.
    DSTable *table = ds_selection_table(columns);
    if (!table || table->bar_chart_type() != 2)
        return std::nullopt;
    const int32_t u = temp_time_unit;
    const char *word = u <= 11 ? "hourly"
                       : u == 12 ? "daily"
                       : u == 13 ? "7-day"
                       : u == 14 ? "30-day"
                       : u == 15 ? "90-day"
                       : u == 16 ? "180-day"
                                 : "annual";
    return "Estimated " + std::string(word) + " arrival rate";
}

QSizeF DSCovariateTimeBarChartPainter::minimumSizeForColumns(const DSColumnSelection &columns,
                                                             const DSColumnSelection &, DSStyle *style,
                                                             const uint8_t *mask, uint64_t length)
{
    if (columns.count() < 1)
        return QSizeF(0, 0);
    const auto summary = summary_of(columns[0], mask, length, ds_selection_significance(columns));
    // A negative unit in the summary leaves the previous temp_time_unit in place. drawColumns does
    // not set the unit itself, so its rates rely on this step.
    if (summary && summary->time_unit >= 0)
        temp_time_unit = int32_t(summary->time_unit);
    return bar_chart_size(*this, summary.get(), columns[0]->table(), style);
}

std::vector<DSBarInfo> DSCovariateTimeBarChartPainter::barsForCategories(
    const std::vector<std::shared_ptr<DSColumnCategory>> &categories, DSTable *table, DSStyle *style)
{
    std::vector<DSBarInfo> bars;
    const int64_t type = table ? table->bar_chart_type() : 0;
    const DSNumberFormatterICU *counts = style ? style->numberFormatterForKey("TimeBarChartCountFormatter") : nullptr;
    const DSNumberFormatterICU *rates = style ? style->numberFormatterForKey("TimeBarChartRateFormatter") : nullptr;
    const int32_t u = temp_time_unit;
    // Units up to 11 also end at 365.25 here, but the factor below treats them as hourly and does
    // not read days.
    const double days = u == 12 ? 1 : u == 13 ? 7 : u == 14 ? 30 : u == 15 ? 90 : u == 16 ? 180 : 365.25;
    for (const auto &c : categories) {
        DSBarInfo bar;
        bar.label = c->formattedValue();
        // Types 1 and 2 both give rates here; type 0 alone shows plain counts.
        if (type == 0) {
            bar.value = double(c->count);
            if (counts)
                bar.value_label = text_of(counts, double(c->count)).toStdString();
        } else {
            const auto *period = dynamic_cast<const DSTimeColumnCategory *>(c.get());
            // A category without a date value has no length to divide by, so its rate and bounds
            // become NaN instead of passing for a count.
            const double seconds = period && period->dateValue ? period->dateValue->duration() : kNaN;
            double lower = period ? period->count_lower_ci : kNaN, upper = period ? period->count_upper_ci : kNaN;
            double value = double(c->count);
            // Scaling by the period's real length makes unequal periods comparable. Under unit 14
            // a 28-day period with 28 events has the factor 30 / 28, which gives a rate of 30 per
            // 30 days. The bounds take the same factor, so the interval stays around its rate.
            const double factor = u <= 11 ? 3600.0 / seconds : days * 86400.0 / seconds;
            value *= factor, lower *= factor, upper *= factor;
            bar.value = value, bar.min_value = lower, bar.max_value = upper;
            if (rates)
                bar.value_label = QStringLiteral("%1 \u2013 %2").arg(text_of(rates, lower), text_of(rates, upper)).toStdString();
        }
        bars.push_back(std::move(bar));
    }
    // Sorting waits until the rates are known, because a short period can have a lower count but a
    // higher rate. Callers therefore pass the summary's own order instead of using
    // sortedCategories.
    if (table && table->sort_by_prevalence())
        std::stable_sort(bars.begin(), bars.end(), [](const DSBarInfo &a, const DSBarInfo &b) { return a.value > b.value; });
    return bars;
}

std::optional<DSPictureTable> DSCovariateTimeBarChartPainter::infoForColumns(const DSColumnSelection &columns,
                                                                             const DSColumnSelection &,
                                                                             const DSPictureMasks &masks)
{
    if (columns.count() < 1)
        return std::nullopt;
    DSColumn *column = columns[0];
    DSTable *table = column->table();
    const auto summary = summary_of(column, masks.include, masks.include_length, ds_selection_significance(columns));
    if (!summary)
        return std::nullopt;
    // The unit has to be set before barsForCategories runs, since the rates depend on it; the
    // table can be asked for without a drawing first.
    if (summary->time_unit >= 0)
        temp_time_unit = int32_t(summary->time_unit);
    const bool rates = table && table->bar_chart_type() != 0;
    DSPictureTable out;
    if (rates)
        out.push_back({column->name(), std::string("rate"), std::string("lower rate"), std::string("upper rate")});
    else
        out.push_back({column->name(), std::string("count")});
    for (const DSBarInfo &bar : barsForCategories(summary->nonempty_categories, table, nullptr)) {
        if (rates)
            out.push_back({bar.label, bar.value, bar.min_value, bar.max_value});
        else
            out.push_back({bar.label, bar.value});
    }
    return out;
}

void DSCovariateTimeBarChartPainter::drawColumns(const DSColumnSelection &columns, const DSColumnSelection &,
                                                 const DSPictureMasks &masks, DSStyle *style, const QRectF &B,
                                                 const QRectF &dirty, bool, QPainter *context)
{
    temp_bars.clear();
    temp_bar_rects.clear();
    if (columns.count() < 1)
        return;
    DSColumn *column = columns[0];
    DSTable *table = column->table();
    const auto summary = summary_of(column, masks.include, masks.include_length, ds_selection_significance(columns));
    if (!summary)
        return;
    // The value labels are made before the layer is pushed, so they use the style as the caller
    // gave it.
    temp_bars = barsForCategories(summary->nonempty_categories, table, style);
    // drawBar looks up the bar chart's keys, so the timeline's colours and text style are put
    // under those names for this drawing. A timeline key that is absent leaves the bar chart's own
    // setting, and popLayer undoes the change.
    style->pushLayer();
    if (const auto c = style->colorForKey("TimelineFillColorKey"))
        style->setColor(*c, "BarChartFillColor");
    if (const auto c = style->colorForKey("TimelineUncertainColorKey"))
        style->setColor(*c, "BarChartUncertainColor");
    if (const auto t = style->textStyleForKey("TimeBarChartValueTextStyle"))
        style->setTextStyle(*t, "BarChartValueTextStyle");
    const int64_t type = table ? table->bar_chart_type() : 0;
    // Periods have no highlighted bar, hence -1. The width of rate texts is not known beforehand,
    // so NaN has it measured from the labels. The axis is also taken from the bars, including
    // their upper bounds.
    drawBarChart(temp_bars, style, -1, max_label_width, type == 0 ? max_count_width : kNaN, kNaN, 0, B, dirty, context,
                 &temp_bar_rects);
    style->popLayer();
}
