/*
 * Draws a time column as two bar charts over calendar periods, record counts and arrival rates,
 * with an estimate of the overall rate between them. The column's summary gives categories, which
 * become bins measured in seconds; one transform built from the bins then places bars, average
 * line and date labels alike. Zero lies on the top edge of the plot rectangle, with bars towards
 * larger y and labels towards smaller y. Labels are chosen by trial: a layout function tests a
 * format against the bins, and its drawing partner runs only after that test succeeds. When no
 * format fits each bin, boundaries of coarser units are marked instead.
 */
#include "DSStatTimelinePainter.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "DSAbsoluteTimeFormatter.h"
#include "DSCalendar.h"
#include "DSColumnSummary.h"
#include "DSDateComponents.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStatHistogramPainter.h"
#include "DSStyle.h"
#include "DSTimeColumn.h"
#include "DSTimeColumnCategory.h"
#include "ds_time_units.h"
#include "probdist.h"

namespace {

// No bin is drawn wider than this share of the plot.
constexpr double kWidestShare = 6;
// Confidence of the Poisson interval that sets the vertical scale. It is separate from the
// significance used for drawing, so a chart of counts and a chart of rates for the same bins get
// the same scale.
constexpr double kScaleConfidence = 0.995;
// Distance between rows of date labels, counted from the axis towards smaller y.
constexpr double kLabelRow = 12;

// Times are formatted in GMT with the locale's patterns; a format with an
// apostrophe is a pattern already.
class TimeTexts {
public:
    std::string format(double time, const std::string &format)
    {
        // A template is turned into the locale's own order and separators, while a quoted literal
        // has to reach the formatter untouched. So "MMMd" is translated, but "y's'" is used as it
        // stands and gives a text such as 1990s, and "''yy" gives '94.
        const std::string pattern =
            format.find('\'') != std::string::npos ? format : formatter_.formatForTemplate(format);
        return formatter_.formattedStringForTime(time, pattern);
    }

private:
    DSAbsoluteTimeFormatter formatter_;
};

// One formatter, built at the first call, serves both the layout and the drawing functions, so a
// text is measured exactly as it is later drawn.
TimeTexts &texts()
{
    static TimeTexts shared;
    return shared;
}

QString qtext(const std::string &s)
{
    return QString::fromStdString(s);
}

// One way to label a bin: format is the row next to the axis, line2 the row beyond it. An empty
// line2 means a single row.
struct Candidate {
    std::string format, line2;
};

double label_width(DSStyle *style, const std::string &text)
{
    return ds_styled_line_width(*style, "TimelineValueTextStyle", qtext(text));
}

// Tests whether the bin starts, written in this format, fit inside their own bins. One label that
// is too wide rejects the candidate for the whole chart, so formats are not mixed between bins.
// Scale is the horizontal drawing units per second.
bool layout_plain(const std::vector<DSBinInfo> &bins, const Candidate &c, DSStyle *style, double scale)
{
    for (const DSBinInfo &bin : bins) {
        double w = label_width(style, texts().format(bin.lower(), c.format));
        if (!c.line2.empty())
            w = std::max(w, label_width(style, texts().format(bin.lower(), c.line2)));
        // The 6 keeps neighbouring labels apart. A label 40 wide needs 46, so a day of 86400
        // seconds at a scale of 0.0005, which is 43.2 wide, rejects the format.
        if (w + 6 > (bin.upper() - bin.lower()) * scale)
            return false;
    }
    return true;
}

// Expects a candidate that layout_plain has accepted, since widths are not tested again here. The
// text names the start of the bin but stands at its middle, under or over the bar it belongs to.
void draw_plain(const std::vector<DSBinInfo> &bins, const Candidate &c, DSStyle *style, const QTransform &t,
                QPainter *context)
{
    const double axis = t.map(QPointF(0, 0)).y();
    for (const DSBinInfo &bin : bins) {
        const double x = t.map(QPointF((bin.lower() + bin.upper()) / 2, 0)).x();
        ds_draw_styled_line(context, *style, "TimelineValueTextStyle", qtext(texts().format(bin.lower(), c.format)), 2,
                            x, axis - kLabelRow);
        if (!c.line2.empty())
            ds_draw_styled_line(context, *style, "TimelineValueTextStyle",
                                qtext(texts().format(bin.lower(), c.line2)), 2, x, axis - 2 * kLabelRow);
    }
}

// Tests labels that give both ends of a bin. It allows for the two-row form, where the dash
// follows the start text, so a range can pass here although its joined text is wider than the bin.
bool layout_range(const std::vector<DSBinInfo> &bins, const std::string &start, const std::string &end,
                  DSStyle *style, double scale)
{
    const double dash = label_width(style, " -");
    for (const DSBinInfo &bin : bins) {
        const double a = label_width(style, texts().format(bin.lower(), start));
        // The upper edge is already the first second of the next period. Stepping back one second
        // makes the label end inside the bin: a week from January 1 to midnight of January 8 reads
        // January 7, and an hour from 9:00 ends at 9:59.
        const double b = label_width(style, texts().format(bin.upper() - 1, end));
        if (std::min(a, b) + dash + 6 > (bin.upper() - bin.lower()) * scale)
            return false;
    }
    return true;
}

void draw_range(const std::vector<DSBinInfo> &bins, const std::string &start, const std::string &end,
                DSStyle *style, const QTransform &t, QPainter *context)
{
    const double axis = t.map(QPointF(0, 0)).y();
    const double scale = t.m11();
    for (const DSBinInfo &bin : bins) {
        const double x = t.map(QPointF((bin.lower() + bin.upper()) / 2, 0)).x();
        const std::string a = texts().format(bin.lower(), start), b = texts().format(bin.upper() - 1, end);
        const std::string joined = a + " \u2013 " + b;
        // Chosen for each bin by itself: the joined text is used where it fits on one row,
        // otherwise the start with its dash goes on the first row and the end on the second. Bins
        // of unequal length may therefore differ in the same chart.
        if (label_width(style, joined) + 6 <= (bin.upper() - bin.lower()) * scale) {
            ds_draw_styled_line(context, *style, "TimelineValueTextStyle", qtext(joined), 2, x, axis - kLabelRow);
        } else {
            ds_draw_styled_line(context, *style, "TimelineValueTextStyle", qtext(a + " \u2013"), 2, x, axis - kLabelRow);
            ds_draw_styled_line(context, *style, "TimelineValueTextStyle", qtext(b), 2, x, axis - 2 * kLabelRow);
        }
    }
}

// The period starts of a unit from the end back to the start.
std::vector<double> period_starts(double from, double to, int32_t unit, const DSCalendar &calendar)
{
    // Sorted from latest to earliest, and the callers rely on that: each start is also the end of
    // the period that follows it in the list. With hours and a range of 0 to 7200 seconds the
    // result is 3600, 0.
    std::vector<double> starts;
    double t = to;
    // The limit bounds the work when a fine unit meets a very long range; the list then stops
    // before it reaches the start.
    for (int guard = 0; guard < 10000; ++guard) {
        double length = 0;
        // One second before t lies in the period that ends at t. Without the step back, a t on a
        // boundary would return itself and the loop would not move.
        const double start = ds_time_floor(unit, &calendar, &length, t - 1);
        if (!std::isfinite(start))
            break;
        // A period that began before the range is cut to its start, so callers recognise the
        // earliest entry by start <= from. A period that begins exactly there looks the same to
        // them.
        starts.push_back(std::max(start, from));
        if (start <= from)
            break;
        t = start;
    }
    return starts;
}

// Tests whether the boundaries of a unit leave room for their labels. The latest period is not
// tested, because draw_lines leaves out its text if it is too narrow. A unit whose single period
// covers the whole range therefore passes, which lets a search through coarser units come to an
// end.
bool layout_lines(double from, double to, int32_t unit, const std::string &format, DSStyle *style, double scale,
                  const DSCalendar &calendar)
{
    const std::vector<double> starts = period_starts(from, to, unit, calendar);
    if (starts.empty())
        return false;
    double end = to;
    for (size_t i = 0; i < starts.size(); ++i) {
        // The first, partial period is labelled only where its label fits.
        if (starts[i] <= from)
            break;
        // The text starts 4 to the right of its line, and the other 4 keep it off the next line.
        if (i > 0 && (end - starts[i]) * scale < label_width(style, texts().format(starts[i], format)) + 8)
            return false;
        end = starts[i];
    }
    return true;
}

// Draws one row of boundary lines with the label of each period to the right of its line. The
// caller uses first to allow or suppress the label of the earliest, cut period, and the result
// tells whether that label was drawn, so that a second row can follow the first.
bool draw_lines(double from, double to, int32_t unit, const std::string &format, DSStyle *style, int row,
                bool first, const QTransform &t, QPainter *context, const DSCalendar &calendar)
{
    const double axis = t.map(QPointF(0, 0)).y();
    const double scale = t.m11();
    bool drew_first = false;
    double end = to;
    for (double start : period_starts(from, to, unit, calendar)) {
        const bool partial = start <= from;
        const std::string text = texts().format(start, format);
        const bool fits = (end - start) * scale >= label_width(style, text) + 8;
        const double x = t.map(QPointF(start, 0)).x();
        if (!partial || first) {
            if (fits) {
                ds_draw_styled_line(context, *style, "TimelineValueTextStyle", qtext(text), 0, x + 4,
                                    axis - kLabelRow * (row + 1));
                drew_first = drew_first || partial;
            }
            // The cut period gets no line, as its start is the edge of the data and not a calendar
            // boundary.
            if (!partial) {
                // Lines of the second row start where those of the first end, so a shared boundary
                // looks like one long line. Row 0 runs from the axis to 14 beyond it, row 1 from
                // 14 to 26.
                const double top = row == 0 ? axis : axis - kLabelRow * row - 2;
                ds_stroke_line_for_key(context, *style, "TimelineLeadLine", QPointF(x, top),
                                       QPointF(x, axis - kLabelRow * (row + 1) - 2));
            }
        }
        end = start;
    }
    return drew_first;
}

// Shared by the label search and the overall rate, and built at the first call.
const DSCalendar &gmt_calendar()
{
    static DSCalendar calendar;
    return calendar;
}

} // namespace

// A column that is null or not a time column fails the cast and is refused. Survival times are
// refused too, although they are held in a time column.
bool DSStatTimelinePainter::willDrawColumn(DSColumn *column) const
{
    return dynamic_cast<DSTimeColumn *>(column) && !column->treat_as_survival_times();
}

std::optional<std::string> DSStatTimelinePainter::distributionStringForColumn(DSColumn *column)
{
    DSColumnCaches *caches = nullptr;
    if (auto *time = dynamic_cast<DSTimeColumn *>(column))
        caches = &time->caches();
    // Uses a summary that is already cached and does not compute one. Without it the unit is -1,
    // and where no adjective exists for the unit the title begins with "Time".
    const int64_t unit = caches && caches->temp_summary ? caches->temp_summary->time_unit : -1;
    const std::optional<std::string> adjective = ds_time_unit_adjective(int32_t(unit));
    return (adjective ? *adjective : std::string("Time")) + " distribution of " + column->longName();
}

std::vector<DSBinInfo> DSStatTimelinePainter::binsForCategories(
    const std::vector<std::shared_ptr<DSColumnCategory>> &categories)
{
    // Keeps the order of the categories. The other functions take the first bin's lower edge and
    // the last bin's upper edge as the range, so the categories have to come in order of time.
    std::vector<DSBinInfo> bins;
    for (const auto &c : categories) {
        const auto *time = dynamic_cast<const DSTimeColumnCategory *>(c.get());
        if (!time || !time->dateValue || c->is_missing)
            continue;
        const double start = time->dateValue->timeIntervalSinceReferenceDate();
        bins.push_back(DSBinInfo::binInfoWithCount(c->count, start, start + time->dateValue->duration(), c->index));
    }
    return bins;
}

// Maps time in seconds to x and records per second to y. The first bin's start lands on R.left()
// and a rate of zero on R.top(), which is why the label functions find the axis by mapping the
// origin. Without bins there is no range, and the matrix is filled with NaN.
QTransform DSStatTimelinePainter::transformForTimeline(const std::vector<DSBinInfo> &bins, const QRectF &R)
{
    if (bins.empty()) {
        const double nan = std::nan("");
        return QTransform(nan, 0, 0, nan, nan, nan);
    }
    std::map<int64_t, double> upper_of;
    double m = 0, W = 0;
    for (const DSBinInfo &bin : bins) {
        const double width = bin.upper() - bin.lower();
        // The interval depends on the count alone, so bins with equal counts share one
        // computation.
        auto it = upper_of.find(bin.count);
        if (it == upper_of.end()) {
            double interval[2];
            ds_poisson_confidence_interval(interval, double(bin.count), kScaleConfidence);
            it = upper_of.emplace(bin.count, interval[1]).first;
        }
        // The tallest value is the upper limit of a rate, not the rate itself, which leaves room
        // for the uncertain part of a bar. Bins without width are passed over because they would
        // divide by zero.
        if (width > 0)
            m = std::max(m, it->second / width);
        W = std::max(W, width);
    }
    const double t0 = bins.front().lower(), S = bins.back().upper() - t0;
    const double sy = m > 0 ? R.height() / m : 0;
    double sx = S > 0 ? R.width() / S : 0;
    // Limits the widest bin to a sixth of the plot, so a few periods do not become huge blocks.
    // Three equal bins of 10 seconds have S = 30 and W = 10, more than 5, so the scale is the plot
    // width over 60 and the bars fill its left half.
    if (W > S / kWidestShare && W > 0)
        sx = R.width() / (kWidestShare * W);
    return QTransform(sx, 0, 0, sy, R.left() - t0 * sx, R.top());
}

// Draws one chart, back to front: intervals, average line, bars, labels, axis. The axis line is
// drawn even without bins, but a rectangle without height gives no drawing at all. The list in
// bars is emptied first, so it holds one rectangle per bin of this call or nothing.
void DSStatTimelinePainter::drawTimeline(const std::vector<DSBinInfo> &bins, int32_t unit, int64_t relativeTo,
                                         double alpha, const QString &average, DSStyle *style, const QRectF &R,
                                         QPainter *context, std::vector<QRectF> *bars)
{
    if (bars)
        bars->clear();
    // Written as a negation so that a NaN height is refused as well.
    if (!(R.height() > 0))
        return;
    if (!bins.empty()) {
        const QTransform t = transformForTimeline(bins, R);
        int64_t N = 0;
        for (const DSBinInfo &bin : bins)
            N += bin.count;
        const double t0 = bins.front().lower(), t1 = bins.back().upper();
        const bool rates = !std::isnan(alpha);
        std::map<int64_t, std::pair<double, double>> intervals;
        auto interval_of = [&](int64_t count) {
            auto it = intervals.find(count);
            if (it == intervals.end()) {
                double out[2];
                ds_poisson_confidence_interval(out, double(count), 1 - alpha);
                it = intervals.emplace(count, std::make_pair(out[0], out[1])).first;
            }
            return it->second;
        };
        // Turns a span of rates over a bin into a rectangle. The inset separates neighbours
        // without swallowing thin bars: one 20 wide loses 0.5 on each side, one 4 wide loses 0.4
        // and keeps 3.2.
        auto bar = [&](const DSBinInfo &bin, double from, double to) {
            QRectF r = QRectF(t.map(QPointF(bin.lower(), from)), t.map(QPointF(bin.upper(), to))).normalized();
            const double inset = r.width() < 5 ? r.width() / 10 : 0.5;
            return r.adjusted(inset, 0, -inset, 0);
        };
        context->save();
        context->setPen(Qt::NoPen);
        if (rates) {
            const QColor uncertain = style->colorForKey("TimelineUncertainColorKey").value_or(QColor(255, 206, 158));
            for (const DSBinInfo &bin : bins) {
                const double width = bin.upper() - bin.lower();
                const auto [l, u] = interval_of(bin.count);
                context->fillRect(bar(bin, l / width, u / width), uncertain);
            }
        }
        context->restore();
        if (!average.isNull() && t1 > t0) {
            // Measured per second to match the vertical scale, while the text in average comes
            // ready from the caller and may be stated for another period. The line and its text
            // run past the right edge, so the caller has to leave that room free.
            const double rate = double(N) / (t1 - t0);
            const double y = t.map(QPointF(0, rate)).y();
            ds_stroke_line_for_key(context, *style, "TimelineRateLine", QPointF(t.map(QPointF(t0, 0)).x(), y),
                                   QPointF(R.right() + 4, y));
            ds_draw_styled_line(context, *style, "TimelineAverageTextStyle", average, 0, R.right() + 10, y - 3);
        }
        const QColor fill = style->colorForKey("TimelineFillColorKey").value_or(QColor(190, 100, 36));
        context->save();
        context->setPen(Qt::NoPen);
        for (const DSBinInfo &bin : bins) {
            const double width = bin.upper() - bin.lower();
            // In a chart of rates the solid bar ends at the lower limit, and the paler part drawn
            // before it shows up to the upper limit. A chart of counts also divides by the width,
            // so a month of 28 days and one of 31 with equal counts differ slightly in height,
            // though their labels show the plain counts.
            const double top = rates ? interval_of(bin.count).first / width : double(bin.count) / width;
            const QRectF r = bar(bin, 0, top);
            if (bars)
                bars->push_back(r);
            context->fillRect(r, fill);
        }
        context->restore();
        if (!rates && style->textStyleForKey("TimelineCountTextStyle")) {
            // The histogram's label code is reused with the timeline's formatter and text style
            // placed under the histogram's keys. The layer limits this to the one call, so each
            // push needs its pop.
            style->pushLayer();
            if (const DSNumberFormatterICU *f = style->numberFormatterForKey("TimelineCountFormatter"))
                style->setNumberFormatter(f, "HistogramCountFormatter");
            style->setTextStyle(*style->textStyleForKey("TimelineCountTextStyle"), "HistogramCountTextStyle");
            DSStatHistogramPainter::drawHistogramTopLabels(bins, t, style, context);
            style->popLayer();
        }
        // A style without this key gives a chart without date labels.
        if (style->textStyleForKey("TimelineValueTextStyle"))
            layoutAndDrawTimelineLabels(bins, t, style, unit, relativeTo, context);
    }
    ds_stroke_line_for_key(context, *style, "TimelineAxisLine", QPointF(R.left(), R.top()), QPointF(R.right(), R.top()));
}

// Tries the formats for the unit from the longest to the shortest and draws the first that fits
// all bins. Returns whether labels were drawn. A relativeTo of 0 gives calendar dates, 1 gives
// times of day without a date, and other values give no labels.
bool DSStatTimelinePainter::layoutAndDrawTimelineLabels(const std::vector<DSBinInfo> &bins, const QTransform &t,
                                                        DSStyle *style, int32_t u, int64_t relativeTo,
                                                        QPainter *context)
{
    const std::string P = style->stringValueForKey("TimelinePreferredDateTemplateString").value_or("MMMd");
    const double scale = t.m11();
    std::vector<Candidate> plain;
    // For each unit just one of the two lists is filled: plain names a period by its start, ranges
    // by its start and end.
    std::vector<std::pair<std::string, std::string>> ranges;
    if (relativeTo == 0) {
        bool as_ranges = false;
        std::vector<Candidate> c;
        if (u == 20)
            c = {{"y's'", ""}};
        else if (u == 17)
            c = {{"y", ""}, {"''yy", ""}};
        else if (u == 18 || u == 19 || (u >= 21 && u <= 26))
            c = {{"y", ""}, {"''yy", ""}}, as_ranges = true;
        else if (u == 16)
            c = {{P, ""}, {"MMMMd", ""}, {"MMMd", ""}, {"Md", ""}}, as_ranges = true;
        else if (u == 15)
            c = {{"QQQQ", "y"}, {"QQQ", "y"}, {"QQQ", "yy"}};
        else if (u == 14)
            c = {{"LLLL", "y"}, {"LLL", "y"}, {"LLL", "yy"}};
        else if (u == 13)
            c = {{P, ""}, {"MMMd", ""}, {"Md", ""}}, as_ranges = true;
        else if (u == 12)
            c = {{P, ""}, {"MMMMd", ""}, {"MMMd", ""}, {"Md", ""}};
        else if (u >= 4 && u <= 11)
            c = {{"jmm", P}, {"jmm", "MMMd"}, {"jmm", "Md"}}, as_ranges = u != 4;
        else
            c = {{"jmm", P}, {"jmmss", "MMMd"}, {"jmmss", "Md"}}, as_ranges = u != 0;
        // A range candidate labels each period from its start to its end,
        // both in the candidate's first format.
        if (as_ranges)
            for (const Candidate &k : c)
                ranges.push_back({k.format, k.format});
        else
            plain = c;
    } else if (relativeTo == 1) {
        // In the ranges below, the capital J asks for the hour without its AM or PM mark, so the
        // mark appears once, after the end time, as in 9:00 – 9:59 AM.
        if (u <= 0)
            plain = {{"jmmss", ""}};
        else if (u == 4)
            plain = {{"jmm", ""}};
        else if (u <= 3)
            ranges = {{"Jmmss", "jmmss"}};
        else
            ranges = {{"Jmm", "jmm"}};
    } else {
        return false;
    }
    for (const Candidate &c : plain)
        if (layout_plain(bins, c, style, scale)) {
            draw_plain(bins, c, style, t, context);
            return true;
        }
    for (const auto &[start, end] : ranges)
        if (layout_range(bins, start, end, style, scale)) {
            draw_range(bins, start, end, style, t, context);
            return true;
        }
    // The bins are too narrow for a label each, so the search goes on with the next coarser unit,
    // whose boundaries are further apart.
    return layoutAndDrawTimelineLabelsWithLinesFromTime(bins.front().lower(), bins.back().upper(), t, u + 1,
                                                        relativeTo, style, context);
}

// Looks for the finest unit, from the given one upwards, whose labels fit between its boundaries,
// and draws that one. Within a unit the shorter formats are tried before a coarser unit is taken.
bool DSStatTimelinePainter::layoutAndDrawTimelineLabelsWithLinesFromTime(double from, double to,
                                                                         const QTransform &t, int32_t unit,
                                                                         int64_t relativeTo, DSStyle *style,
                                                                         QPainter *context)
{
    const double scale = t.m11();
    const DSCalendar &calendar = gmt_calendar();
    const std::string P = style->stringValueForKey("TimelinePreferredDateTemplateString").value_or("MMMd");
    if (relativeTo == 1) {
        // Stops at 11 because the units from 12 on are days and longer, which a time of day
        // without a date cannot show. If none fits, the chart stays without labels.
        for (int32_t k = std::max(unit, 0); k <= 11; ++k) {
            const std::string format = k < 4 ? "jmmss" : "jmm";
            if (layout_lines(from, to, k, format, style, scale, calendar)) {
                draw_lines(from, to, k, format, style, 0, true, t, context, calendar);
                return true;
            }
        }
        return false;
    }
    for (int32_t i = std::max(unit, 0); i < ds_time_unit_count; ++i) {
        std::vector<std::string> formats;
        if (i >= 17)
            formats = {"y"};
        else if (i >= 14)
            formats = {"MMMMy", "MMMy", "MMMyy", "My"};
        else if (i >= 12)
            formats = {P, "MMMd"};
        else if (i >= 4)
            formats = {"jmm"};
        else
            formats = {"jmmss"};
        for (const std::string &format : formats) {
            if (!layout_lines(from, to, i, format, style, scale, calendar))
                continue;
            const bool first = draw_lines(from, to, i, format, style, 0, true, t, context, calendar);
            // Times alone do not tell the day, so a second row marks the days where these fit. Its
            // label for the cut first day appears only if the first row has labelled its own cut
            // period, which keeps a date from standing there without a time.
            if (i < 12 && layout_lines(from, to, 12, P, style, scale, calendar))
                draw_lines(from, to, 12, P, style, 1, first, t, context, calendar);
            return true;
        }
    }
    return false;
}

// Divides the count and its Poisson limits by the length of the span, measured in the period named
// by unit. Ten records in 7200 seconds with a unit below 12 give 10 / 2 = 5 hourly.
DSStatTimelinePainter::Rate DSStatTimelinePainter::overallRate(int64_t N, double first, double last, int32_t u,
                                                               double confidence)
{
    double interval[2];
    ds_poisson_confidence_interval(interval, double(N), confidence);
    const DSCalendar &calendar = gmt_calendar();
    double span = 0;
    Rate rate;
    if (u > 16) {
        const DSDateComponents years = calendar.componentsFromDate(DSCalendarUnitYear | DSCalendarUnitDay, first, last);
        // Full years come from the calendar and the remaining days are added as a fraction. From
        // January 1, 2000 to July 1, 2001 this is 1 + 181 / 365.25, about 1.496 years.
        span = double(years.year) + double(years.day) / 365.25;
        rate.unit = "Yearly";
    } else if (u >= 12) {
        const DSDateComponents days = calendar.componentsFromDate(DSCalendarUnitDay, first, last);
        static const std::map<int32_t, std::pair<double, const char *>> kPer = {
            {12, {1, "Daily"}}, {13, {7, "7-day"}}, {14, {30, "30-day"}}, {15, {90, "90-day"}}, {16, {180, "180-day"}}};
        // The table must hold each unit that reaches this branch, 12 to 16, since at() throws for
        // a missing key. Under 13, 91 days make 13 periods, so 26 records give a 7-day rate of 2.
        const auto &per = kPer.at(u);
        span = double(days.day) / per.first;
        rate.unit = per.second;
    } else {
        span = (last - first) / 3600;
        rate.unit = "Hourly";
    }
    rate.rate = double(N) / span;
    rate.lower = interval[0] / span;
    rate.upper = interval[1] / span;
    return rate;
}

void DSStatTimelinePainter::drawColumn(DSColumn *c, const DSColumnCategory *, const DSPictureMasks &masks,
                                       DSStyle *style, const QRectF &, const QRectF &bounds, bool,
                                       QPainter *context)
{
    // Cleared before the early returns, so that a column which cannot be drawn does not leave the
    // bars and bins of the previous one behind.
    temp_count_bars.clear();
    temp_rate_bars.clear();
    temp_bins.clear();
    auto *column = dynamic_cast<DSTimeColumn *>(c);
    if (!column || !style)
        return;
    const double alpha = ds_picture_significance(column);
    std::shared_ptr<DSColumnSummary> summary = ds_picture_summary(column, masks);
    if (!summary)
        return;
    const double first = summary->time_stats.min_start, last = summary->time_stats.max_end;
    // Without a finite start and end there is no span to divide by and no axis to draw.
    if (!std::isfinite(first) || !std::isfinite(last))
        return;
    temp_bins = binsForCategories(summary->categories);
    const int32_t u = int32_t(summary->time_unit);
    const int64_t relative = column->relativeTimeUnit();
    const double x = bounds.x(), y = bounds.y(), w = bounds.width(), h = bounds.height();

    const Rate rate = overallRate(summary->total_count, first, last, u, 1 - alpha);
    const DSNumberFormatterICU *rate_formatter = style->numberFormatterForKey("TimelineRateFormatter");
    std::string unit_word = rate.unit;
    // The cast to unsigned char matters because tolower is undefined for negative character
    // values.
    std::transform(unit_word.begin(), unit_word.end(), unit_word.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    const QString line = QStringLiteral("Estimated %1 arrival rate = [%2, %3]")
                             .arg(QString::fromStdString(unit_word),
                                  ds_picture_string_from_number(rate_formatter, rate.lower),
                                  ds_picture_string_from_number(rate_formatter, rate.upper));
    ds_draw_styled_line(context, *style, "SummaryTitleTextStyle", line, 0, 10, h / 2 - 16);

    // Counts take the half with larger y and rates the other, with the estimate between them. For
    // a height of 400 and y = 0, the counts run from 230 to 358, the rates from 30 to 158, and the
    // text is at 184. At a height of 144 or less the plots have no height left and drawTimeline
    // returns at once.
    QRectF counts = QRectF(x, y + h / 2, w, h / 2).adjusted(30, 36, -30, -36).translated(0, -6);
    QRectF rates = QRectF(x, y, w, h / 2).adjusted(30, 36, -30, -36).translated(0, -6);
    // The rate per second of the bins, shown per period of the summary.
    const QString average = ds_picture_string_from_number(rate_formatter, rate.rate);
    const double average_width = ds_styled_line_width(*style, "TimelineAverageTextStyle", average);
    // Only the rates show the average, but both plots give up the same width, so that a period has
    // the same x in each.
    counts.setRight(counts.right() - average_width);
    rates.setRight(rates.right() - average_width);

    // The column's own order of day and month becomes the preferred template for both charts, and
    // the pop gives the style back its former value.
    style->pushLayer();
    style->setStringValue(column->dayAndMonthFormatTemplate(), "TimelinePreferredDateTemplateString");
    drawTimeline(temp_bins, u, relative, std::nan(""), QString(), style, counts, context, &temp_count_bars);
    drawTimeline(temp_bins, u, relative, alpha, average, style, rates, context, &temp_rate_bars);
    style->popLayer();
}

// Builds the numbers behind the picture as a table, a heading row and then one row per bin. It
// makes its own bins from the summary, so it does not depend on an earlier drawing.
std::optional<DSPictureTable> DSStatTimelinePainter::infoForColumn(DSColumn *c, const DSColumnCategory *,
                                                                  const DSPictureMasks &masks)
{
    auto *column = dynamic_cast<DSTimeColumn *>(c);
    if (!column)
        return std::nullopt;
    std::shared_ptr<DSColumnSummary> summary = ds_picture_summary(column, masks);
    if (!summary || !std::isfinite(summary->time_stats.min_start) || !std::isfinite(summary->time_stats.max_end))
        return std::nullopt;
    const double confidence = ds_picture_confidence_level(column);
    DSPictureTable table;
    table.push_back({column->name(), std::string("count"), std::string("lower rate"), std::string("upper rate")});
    for (const DSBinInfo &bin : binsForCategories(summary->categories)) {
        double interval[2];
        ds_poisson_confidence_interval(interval, double(bin.count), confidence);
        // The limits belong to the count of the bin and are not divided by its width, so they mean
        // records per period and not per second as in the drawing.
        table.push_back({column->dateForTimeValue(bin.lower(), bin.upper() - bin.lower()), bin.count, interval[0],
                         interval[1]});
    }
    return table;
}
