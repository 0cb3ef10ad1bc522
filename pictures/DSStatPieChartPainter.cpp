/*
 * Draws a categorical column as two pies, the sample's shares on the left and on the right the
 * lower confidence bounds with uncertain wedges between them, and maps a clicked point back to its
 * category. drawColumn turns the column summary into slices, wedgeAngles gives them angles, and
 * drawPieChart paints the wedges before it places labels around them. Angles start at 5 pi / 2,
 * straight up, and grow counter-clockwise because y grows upward; the hit tests repeat that
 * layout. mouseDownAtPoint reads the radius, slices and cached summary left by the last drawing,
 * so it needs a drawing first, with the same bounds.
 */
#include "DSStatPieChartPainter.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "DSColumn.h"
#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSColumnSummary.h"
#include "DSIndicatorColumn.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "ds_parallel.h"
#include "ds_text_drawing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Wedges thinner than this (radians) get no percentage and no label.
constexpr double kThinWedge = 0.01;
// Above this many slices the screen draws wedges in parallel bitmaps.
constexpr size_t kParallelSlices = 100;
constexpr unsigned kParallelChunks = 4;

QColor qcolor(const DSCategoryColor &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QColor text_color(DSStyle *style, const char *key)
{
    const std::optional<DSTextStyle> text = style->textStyleForKey(key);
    return text ? text->color : QColor(Qt::black);
}

std::string percent(DSStyle *style, double share)
{
    return ds_picture_string_from_number(style->numberFormatterForKey("PieChartProportionFormatter"), share)
        .toStdString();
}

// Each pie gets 55% of the width, so the two rectangles overlap by a tenth in the middle. A width
// of 1000 gives 0 to 550 and 450 to 1000, with centres at 275 and 725.
QRectF left_pie(const QRectF &b)
{
    return QRectF(b.x(), b.y(), 0.55 * b.width(), b.height());
}

QRectF right_pie(const QRectF &b)
{
    return QRectF(b.x() + b.width() - 0.55 * b.width(), b.y(), 0.55 * b.width(), b.height());
}

// A wedge from the centre; a thin one (at most 4 / r radians) as a triangle.
QPainterPath wedge_path(QPointF centre, double r, double a0, double a1)
{
    QPainterPath path;
    path.moveTo(centre);
    const QPointF p0 = centre + QPointF(r * std::cos(a0), r * std::sin(a0));
    path.lineTo(p0);
    // An arc of at most 4 points hardly differs from its chord: the gap is about r * angle^2 / 8,
    // or 0.02 points for r = 100 and an angle of 0.04.
    if (a1 - a0 <= 4 / r) {
        path.lineTo(centre + QPointF(r * std::cos(a1), r * std::sin(a1)));
    } else {
        // Qt's arcs run counter-clockwise in y-down terms; the painter's y
        // upward flips them, so the sweep is negated.
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // Qt takes degrees and puts an angle a at centre.y - r * sin(a), so -a0 lands on p0 and
        // arcTo adds no connecting line. For a0 = pi / 2 it gets -90, the point (centre.x,
        // centre.y + r).
        path.arcTo(box, -a0 * 180 / kPi, -(a1 - a0) * 180 / kPi);
    }
    path.closeSubpath();
    return path;
}

void draw_wedge(QPainter *p, const DSPieSlice &slice, QPointF centre, double r, double a0, double a1)
{
    if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(r))
        return;
    const QPainterPath path = wedge_path(centre, r, a0, a1);
    p->fillPath(path, slice.color);
    // The painter's pen supplies colour and style, the slice just the width. A width of 0 must
    // skip the stroke, since Qt draws such a pen as a hairline.
    if (slice.width > 0) {
        QPen pen = p->pen();
        pen.setWidthF(slice.width);
        p->strokePath(path, pen);
    }
}

} // namespace

bool DSStatPieChartPainter::willDrawColumn(DSColumn *column) const
{
    return column && (column->treat_as_categories() || dynamic_cast<DSIndicatorColumn *>(column));
}

// Makes one slice per non-empty category, sized by count, in the summary's order, which
// categoryAtAngle repeats to find the category again. Missing values take part only when show is
// set.
std::vector<DSPieSlice> DSStatPieChartPainter::observedSlices(const DSColumnSummary &summary,
                                                              const DSColumnCategory *active, bool show,
                                                              DSStyle *style)
{
    int64_t T = 0;
    for (const auto &c : summary.nonempty_categories)
        if (show || !c->is_missing)
            T += c->count;
    const double stroke = style->lineStyleForKey("PieChartStroke").value_or(DSLineStyle{Qt::black, 0.5, {}}).width;
    std::vector<DSPieSlice> slices;
    for (const auto &c : summary.nonempty_categories) {
        if (c->is_missing && !show)
            continue;
        DSPieSlice s;
        s.label = c->formattedValue();
        s.value = double(c->count);
        if (active) {
            const bool is_active = c->index == active->index;
            s.color = qcolor(is_active ? c->darkColor() : c->lightColor());
            s.high_priority = is_active;
            s.text_color = text_color(style, is_active ? "PieChartLabelTextStyle" : "PieChartLabelLightTextStyle");
            s.width = 0;
            // A count minus the total is never positive, so the active category's label is placed
            // before the others. Counts of 30 (active), 50 and 20 give priorities 30, -50 and -80.
            s.priority = is_active ? double(c->count) : double(c->count - T);
        } else {
            s.color = qcolor(c->color());
            s.text_color = text_color(style, "PieChartLabelTextStyle");
            s.width = stroke;
            s.priority = double(c->count);
        }
        if (c->is_missing)
            s.color = Qt::white;
        // The share that sizes the wedge decides whether it gets a percentage: it must exceed 0.01
        // / (2 pi), about 0.16%. The percentage itself is of the non-missing values, so with
        // missing ones drawn it can be larger than the wedge's part of the pie.
        const double share = show ? c->proportion : c->proportion_of_nonmissing;
        if (2 * kPi * share > kThinWedge)
            s.label2 = c->is_missing ? "(" + percent(style, share) + ")" : percent(style, c->proportion_of_nonmissing);
        slices.push_back(s);
    }
    return slices;
}

std::vector<DSPieSlice> DSStatPieChartPainter::estimatedSlices(const DSColumnSummary &summary,
                                                               const DSColumnCategory *active, DSStyle *style)
{
    std::vector<std::shared_ptr<DSColumnCategory>> categories;
    for (const auto &c : summary.nonempty_categories)
        if (!c->is_missing)
            categories.push_back(c);
    std::vector<DSPieSlice> slices;
    const QColor normal = text_color(style, "PieChartLabelTextStyle");
    auto uncertain = [&](const DSColumnCategory &e, const DSColumnCategory &f) {
        DSPieSlice s;
        // Takes half of each neighbour's distance from share to lower bound; the other half goes
        // to the wedge on that neighbour's other side, so the slices still add up to the sum of
        // the shares.
        s.value = (e.proportion_of_nonmissing - e.proportion_lower_ci) / 2 +
                  (f.proportion_of_nonmissing - f.proportion_lower_ci) / 2;
        s.label = active ? std::string() : std::string("Uncertain");
        s.color = Qt::white;
        s.text_color = normal;
        s.priority = s.value;
        return s;
    };
    for (size_t i = 0; i < categories.size(); ++i) {
        const DSColumnCategory &F = *categories[i];
        if (i > 0)
            slices.push_back(uncertain(*categories[i - 1], F));
        DSPieSlice s;
        const double lo = F.proportion_lower_ci, hi = F.proportion_upper_ci;
        s.label = F.formattedValue();
        s.value = lo;
        if (2 * kPi * F.proportion > kThinWedge)
            s.label2 = "\u00B1 " + percent(style, (hi - lo) / 2);
        if (active) {
            const bool is_active = F.index == active->index;
            s.color = qcolor(is_active ? F.darkColor() : F.lightColor());
            s.high_priority = is_active;
            s.text_color = text_color(style, is_active ? "PieChartLabelTextStyle" : "PieChartLabelLightTextStyle");
            s.width = 0;
            // A lower bound is at most 1, so subtracting 1 puts the inactive categories at or
            // below 0, no higher than the active one.
            s.priority = is_active ? lo : lo - 1;
        } else {
            s.color = qcolor(F.color());
            s.text_color = normal;
            s.width = 0.5;
            s.priority = lo;
        }
        slices.push_back(s);
    }
    // With a single category both arguments are the same and the two halves make up its whole
    // distance: a share of 1 with lower bound 0.9 gives slices 0.9 and 0.1.
    if (!categories.empty())
        slices.push_back(uncertain(*categories.back(), *categories.front()));
    return slices;
}

// Lays the slices end to end over one full turn in proportion to their values; offset, in the same
// units, turns the start back. Values 1 and 3 with offset 0 give 5 pi / 2 to 3 pi and 3 pi to 9 pi
// / 2. Values that sum to 0 give NaN angles, which draw_wedge skips.
std::vector<DSPieWedge> DSStatPieChartPainter::wedgeAngles(const std::vector<DSPieSlice> &slices, double offset)
{
    double V = 0;
    for (const DSPieSlice &s : slices)
        V += s.value;
    std::vector<DSPieWedge> wedges;
    const double a0 = 5 * kPi / 2 - 2 * kPi * offset / V;
    double before = 0;
    for (const DSPieSlice &s : slices) {
        wedges.push_back({a0 + 2 * kPi * before / V, a0 + 2 * kPi * (before + s.value) / V});
        before += s.value;
    }
    return wedges;
}

// Returns the radius, or 0 when the margins leave no room, in which case just the title appears. A
// null labelBounds turns the labels off; otherwise it lists the rectangles already taken and gains
// those of the text drawn here.
double DSStatPieChartPainter::drawPieChart(const std::vector<DSPieSlice> &slices, double offset,
                                           std::vector<QRectF> *labelBounds, const std::string *title,
                                           double mh, double mv, DSStyle *style, const QRectF &R, bool screen,
                                           QPainter *context)
{
    // The margins apply on both sides: a 550 by 500 rectangle with 100 and 70 gives min(350, 360)
    // / 2 = 175.
    const double r = std::min(R.width() - 2 * mh, R.height() - 2 * mv) / 2;
    const QPointF centre = R.center();
    if (title) {
        const std::optional<DSTextStyle> title_style = style->textStyleForKey("PieChartTitleTextStyle");
        const double size = title_style ? title_style->size : 16;
        // The title sits below the pie. R.top() is the smallest y, so max keeps the baseline from
        // dropping out of the rectangle.
        const double baseline = std::max(R.top(), centre.y() - r - 3 * size);
        const QString text = QString::fromStdString(*title);
        const QRectF box =
            ds_styled_line_bounds(*style, "PieChartTitleTextStyle", text, 2, centre.x(), baseline).adjusted(0, -3, 0, 3);
        if (labelBounds)
            labelBounds->push_back(box);
        ds_draw_styled_line(context, *style, "PieChartTitleTextStyle", text, 2, centre.x(), baseline);
    }
    if (!(r > 0))
        return 0;
    const std::vector<DSPieWedge> wedges = wedgeAngles(slices, offset);

    // Labels are gathered first and placed after the wedges, because placement follows priority
    // and not the order around the pie.
    struct LabelRecord {
        std::string label, label2;
        double angle;
        QColor color;
        double priority;
        bool high;
    };
    std::vector<LabelRecord> records;
    if (labelBounds) {
        for (size_t k = 0; k < slices.size(); ++k) {
            const DSPieSlice &s = slices[k];
            if (!(s.value > 0) || s.label.empty())
                continue;
            // The uncertain wedges share one label, shown at the last slice.
            if (s.label == "Uncertain" && k + 1 != slices.size())
                continue;
            if (!s.high_priority && !(wedges[k].end - wedges[k].start > kThinWedge))
                continue;
            records.push_back({s.label, s.label2, (wedges[k].start + wedges[k].end) / 2, s.text_color, s.priority,
                               s.high_priority});
        }
    }

    context->save();
    const DSLineStyle stroke = style->lineStyleForKey("PieChartStroke").value_or(DSLineStyle{Qt::black, 0.5, {}});
    ds_configure_line(context, stroke);
    context->setRenderHint(QPainter::Antialiasing, true);
    if (screen && slices.size() > kParallelSlices) {
        // Four bitmaps drawn at once, each holding a run of wedges; wedges
        // thinner than half a point of arc are skipped.
        const int side = 2 * int(2 * r + 2);
        std::vector<QImage> images(kParallelChunks);
        bool made = true;
        for (QImage &image : images) {
            image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            made = made && !image.isNull();
            image.fill(Qt::transparent);
        }
        if (made) {
            // Rounded up so that the runs cover the slices: 101 slices give runs of 26, 26, 26 and
            // 23.
            const size_t per_chunk = (slices.size() + kParallelChunks - 1) / kParallelChunks;
            const QPointF local(r + 1, r + 1);
            ds_parallel_apply(kParallelChunks, [&](size_t j) {
                QPainter p(&images[j]);
                p.setRenderHint(QPainter::Antialiasing, true);
                // Two pixels per point, with y flipped so that angles mean the same as in the
                // caller's painter: y = 0 falls on the bottom edge of the bitmap and y = 2r + 2 on
                // the top.
                p.scale(2, 2);
                p.translate(0, 2 * r + 2);
                p.scale(1, -1);
                QPen pen(stroke.color);
                p.setPen(pen);
                const size_t first = j * per_chunk, end = std::min(slices.size(), first + per_chunk);
                double last_start = first < end ? wedges[first].start : 0;
                for (size_t k = first; k < end; ++k) {
                    if (slices[k].value == 0)
                        continue;
                    // last_start stays put when a wedge is skipped, so the next one drawn in the
                    // run covers the gap in its own colour. With r = 100 the limit is 0.005: of
                    // three wedges of 0.002 the first two are skipped and the third is drawn
                    // across all 0.006.
                    if (wedges[k].end - last_start < 0.5 / r)
                        continue;
                    draw_wedge(&p, slices[k], local, r, last_start, wedges[k].end);
                    last_start = wedges[k].end;
                }
            });
            const QRectF target(centre.x() - r - 1, centre.y() - r - 1, 2 * r + 2, 2 * r + 2);
            for (const QImage &image : images) {
                // The bitmaps are upright images; the flipped painter draws
                // them upside down unless it is turned back here.
                context->save();
                // Mirrors y about the middle of target, so the rectangle maps onto itself.
                context->translate(0, target.top() + target.bottom());
                context->scale(1, -1);
                context->drawImage(target, image);
                context->restore();
            }
        }
    } else {
        for (size_t k = 0; k < slices.size(); ++k)
            if (slices[k].value != 0)
                draw_wedge(context, slices[k], centre, r, wedges[k].start, wedges[k].end);
    }
    context->restore();

    if (labelBounds) {
        // The highest priority takes its place first and later labels give way to it; equal
        // priorities keep the order of the slices.
        std::stable_sort(records.begin(), records.end(),
                         [](const LabelRecord &a, const LabelRecord &b) { return a.priority > b.priority; });
        const std::optional<DSTextStyle> label_style = style->textStyleForKey("PieChartLabelTextStyle");
        const QFont font = label_style ? label_style->font() : ds_create_font("TimesNewRomanPS-ItalicMT", 14);
        const double font_size = label_style ? label_style->size : 14;
        auto hits = [&](const QRectF &box) {
            return std::any_of(labelBounds->begin(), labelBounds->end(),
                               [&](const QRectF &b) { return b.intersects(box); });
        };
        auto bounds_of = [&](const QString &text, int32_t alignment, double x, double y) {
            const QRectF b = ds_line_bounds(text, font, alignment, x, y);
            // ds_line_bounds starts at the baseline; reach the descent below.
            return b.translated(0, -QFontMetricsF(font).descent());
        };
        for (const LabelRecord &record : records) {
            // Brings the angle into the range above -pi up to pi, so that a size above pi / 2
            // means the left half: 11 pi / 4 becomes 3 pi / 4.
            double theta = std::remainder(record.angle, 2 * kPi);
            if (theta <= -kPi)
                theta += 2 * kPi;
            const int32_t alignment = std::fabs(theta) > kPi / 2 ? 1 : std::fabs(theta) == kPi / 2 ? 2 : 0;
            QPointF anchor = centre + QPointF((r + 5) * std::cos(theta), (r + 5) * std::sin(theta));
            // Text rises from its baseline, so below the centre the anchor moves further down to
            // clear the pie, by 3 + 5 = 8 points straight below it.
            if (anchor.y() < centre.y())
                anchor.ry() -= 3 * std::fabs(std::sin(theta)) + 5;
            const QString label = QString::fromStdString(record.label);
            const QRectF box = bounds_of(label, alignment, anchor.x(), anchor.y());
            const bool outside = box.left() < R.left() || box.right() > R.right();
            // High priority excuses a label that runs past the left or right edge, but not one
            // that overlaps text already placed.
            if ((outside && !record.high) || hits(box))
                continue;
            bool done = false;
            if (!record.label2.empty()) {
                const QString second = QString::fromStdString(record.label2);
                // The second line goes one font size plus 2 points lower, centred on the first. It
                // must be no wider, keep its four corners more than 5 points off the circle and
                // hit nothing placed earlier; the first line's own box is not listed yet and so
                // does not count.
                const double y2 = anchor.y() - font_size - 2;
                const double cx = box.center().x();
                const QRectF below = bounds_of(second, 2, cx, y2);
                const auto far = [&](QPointF p) { return std::hypot(p.x() - centre.x(), p.y() - centre.y()) > r + 5; };
                if (below.width() <= box.width() && far(below.topLeft()) && far(below.topRight()) &&
                    far(below.bottomLeft()) && far(below.bottomRight()) && !hits(below)) {
                    ds_draw_text_line(second, 2, font, &record.color, context, cx, y2);
                    labelBounds->push_back(below);
                } else {
                    // Without room below, both texts are tried on one line; if that fails too, the
                    // label alone is drawn after this block.
                    const QString joined = label + QStringLiteral(": ") + second;
                    const QRectF joined_box = bounds_of(joined, alignment, anchor.x(), anchor.y());
                    const bool joined_outside = joined_box.left() < R.left() || joined_box.right() > R.right();
                    if ((!joined_outside || record.high) && !hits(joined_box)) {
                        ds_draw_text_line(joined, alignment, font, &record.color, context, anchor.x(), anchor.y());
                        labelBounds->push_back(joined_box);
                        done = true;
                    }
                }
            }
            if (done)
                continue;
            ds_draw_text_line(label, alignment, font, &record.color, context, anchor.x(), anchor.y());
            labelBounds->push_back(box);
        }
    }
    return r;
}

void DSStatPieChartPainter::drawColumn(DSColumn *column, const DSColumnCategory *category,
                                       const DSPictureMasks &masks, DSStyle *style, const QRectF &,
                                       const QRectF &bounds, bool screen, QPainter *context)
{
    // Cleared first so that an early return leaves no slices of an earlier drawing;
    // categoryAtEstimatedAngle then answers null.
    temp_observed.clear();
    temp_estimated.clear();
    std::shared_ptr<DSColumnSummary> summary = ds_picture_summary(column, masks);
    if (!summary || !style)
        return;
    const bool show = column->table() && column->table()->show_missing_values();
    temp_observed = observedSlices(*summary, category, show, style);
    temp_estimated = estimatedSlices(*summary, category, style);
    // One list serves both pies, so the right pie's labels avoid the title and labels already
    // drawn for the left.
    std::vector<QRectF> occupied;
    const std::string observed = "Observed Sample", estimated = "Estimated Population";
    temp_pie_radius =
        drawPieChart(temp_observed, 0, &occupied, &observed, 100, 70, style, left_pie(bounds), screen, context);
    // The radius is not stored again: both rectangles have the same size and margins, so it equals
    // the left one.
    drawPieChart(temp_estimated, 0, &occupied, &estimated, 100, 70, style, right_pie(bounds), screen, context);
}

std::shared_ptr<DSColumnCategory> DSStatPieChartPainter::mouseDownAtPoint(QPointF point, DSColumn *column,
                                                                         const QRectF &bounds)
{
    // A click relies on the cached summary and does not compute one, having no masks to do so.
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    if (!caches || !caches->temp_summary)
        return nullptr;
    const QPointF left = left_pie(bounds).center(), right = right_pie(bounds).center();
    auto distance = [&](QPointF c) { return std::hypot(point.x() - c.x(), point.y() - c.y()); };
    if (distance(left) <= temp_pie_radius) {
        const bool show = column->table() && column->table()->show_missing_values();
        return categoryAtAngle(std::atan2(point.y() - left.y(), point.x() - left.x()), *caches->temp_summary, show);
    }
    if (distance(right) <= temp_pie_radius)
        return categoryAtEstimatedAngle(std::atan2(point.y() - right.y(), point.x() - right.x()),
                                        *caches->temp_summary, temp_estimated);
    return nullptr;
}

std::shared_ptr<DSColumnCategory> DSStatPieChartPainter::categoryAtEstimatedAngle(double angle,
                                                                                 const DSColumnSummary &summary,
                                                                                 const std::vector<DSPieSlice> &slices)
{
    // The estimated pie is hit-tested by its own wedges: each category's
    // lower bound followed by an uncertain wedge, which belongs to no
    // category. Slices drawn for another summary answer nothing.
    std::vector<std::shared_ptr<DSColumnCategory>> categories;
    for (const auto &c : summary.nonempty_categories)
        if (!c->is_missing)
            categories.push_back(c);
    if (categories.empty() || slices.size() != 2 * categories.size())
        return nullptr;
    const std::vector<DSPieWedge> wedges = wedgeAngles(slices, 0);
    // Even wedges are categories and odd ones the uncertainty after them: of six, wedge 4 answers
    // category 2, counted from 0, and wedge 5 null.
    for (size_t k = 0; k < wedges.size(); ++k)
        for (double a : {angle, angle + 2 * kPi, angle + 4 * kPi})
            if (a > wedges[k].start && a <= wedges[k].end)
                return k % 2 == 0 ? categories[k / 2] : nullptr;
    return nullptr;
}

// Lays out the observed pie again from the counts, without the stored slices, so showMissing must
// match the drawing. A wedge's start is left out and its end counted in, which gives a shared edge
// to the earlier category.
std::shared_ptr<DSColumnCategory> DSStatPieChartPainter::categoryAtAngle(double angle, const DSColumnSummary &summary,
                                                                        bool showMissing)
{
    std::vector<std::shared_ptr<DSColumnCategory>> categories;
    double total = 0;
    for (const auto &c : summary.nonempty_categories)
        if (showMissing || !c->is_missing) {
            categories.push_back(c);
            total += double(c->count);
        }
    if (categories.empty() || !(total > 0))
        return nullptr;
    double before = 0;
    for (const auto &c : categories) {
        const double from = 5 * kPi / 2 + 2 * kPi * before / total;
        const double to = 5 * kPi / 2 + 2 * kPi * (before + double(c->count)) / total;
        before += double(c->count);
        // atan2 gives -pi to pi while the wedges run from 5 pi / 2 to 9 pi / 2, so whole turns are
        // added. For counts 1 and 3, angle 0 is tried as 0, 2 pi and 4 pi, and 4 pi falls in the
        // second category.
        for (double a : {angle, angle + 2 * kPi, angle + 4 * kPi})
            if (a > from && a <= to)
                return c;
    }
    return nullptr;
}

// Gives a header and one row for each non-empty category that is not missing, whether or not the
// view shows missing values. No summary gives no table, while a summary of missing values alone
// gives just the header.
std::optional<DSPictureTable> DSStatPieChartPainter::infoForColumn(DSColumn *column, const DSColumnCategory *,
                                                                  const DSPictureMasks &masks)
{
    std::shared_ptr<DSColumnSummary> summary = ds_picture_summary(column, masks);
    if (!summary)
        return std::nullopt;
    DSPictureTable table;
    table.push_back({column->name(), std::string("count"), std::string("fraction"), std::string("lower bound"),
                     std::string("upper bound")});
    for (const auto &c : summary->nonempty_categories) {
        if (c->is_missing)
            continue;
        table.push_back({c->longValue().value_or(std::string()), c->count, c->proportion_of_nonmissing,
                         c->proportion_lower_ci, c->proportion_upper_ci});
    }
    return table;
}
