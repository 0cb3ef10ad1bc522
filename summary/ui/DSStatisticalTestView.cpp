/*
 * Draws the density of a test statistic under the null hypothesis, shaded on either side of the
 * observed value, with labelled lines at the observed and critical values. The test and the
 * numbers cached with it are the shared state: range() derives the plotted interval from them, and
 * drawRect maps that interval to the picture. Without a test, or when the statistic or critical
 * value is NaN, drawing stops after the axes. The label code picks a side for each text according
 * to the room left between the lines.
 */
#include "DSStatisticalTestView.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSStatisticalTest.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"

namespace {

// Samples of the density path, over one more step than samples.
constexpr int kSamples = 400;
// Label alignments of the text-line drawing.
constexpr int32_t kAlignLeft = 0, kAlignRight = 1;

// The count is handed to the test's density function as its second argument. With no table or
// working state it falls back to 1, a single test.
int64_t test_count_of(DSTable *table)
{
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    return state ? state->multipleTestsCount() : 1;
}

} // namespace

DSStatisticalTestView::DSStatisticalTestView(QWidget *parent) : DSStatDocumentSubview(parent) {}

void DSStatisticalTestView::transferAttributesFromView(const DSStatDocumentSubview &view)
{
    // The cast gives null for another kind of view, and then only the base class's attributes are
    // taken over. The cached numbers must travel with the test, since range() reads them without
    // recomputing.
    if (auto *other = dynamic_cast<const DSStatisticalTestView *>(&view)) {
        test_ = other->test_;
        critical_value_ = other->critical_value_;
        critical_value_lo_ = other->critical_value_lo_;
        critical_value_hi_ = other->critical_value_hi_;
        pdf_at_maximum_ = other->pdf_at_maximum_;
    }
    DSStatDocumentSubview::transferAttributesFromView(view);
}

// The new view does not receive this view's test here; transferAttributesFromView copies it.
std::unique_ptr<DSStatDocumentSubview> DSStatisticalTestView::makeFreshView() const
{
    return std::make_unique<DSStatisticalTestView>();
}

std::optional<QString> DSStatisticalTestView::suggestedFileName() const
{
    DSTable *table = active_table();
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    if (!state || !test_)
        return std::nullopt;
    const DSColumnSelection &selection = state->column_selection();
    // The first column is read only when exactly one is selected, so an empty selection is never
    // indexed. Three columns give "3 column" followed by the test's short name.
    const QString first = selection.count() == 1 ? QString::fromStdString(selection[0]->name())
                                                 : QStringLiteral("%1 column").arg(selection.count());
    // Passing both texts in one call keeps a column name that contains "%2" from being taken for a
    // placeholder.
    return QStringLiteral("%1 %2").arg(first, QString::fromStdString(test_->shortName().value_or(std::string())));
}

// Builds a closed shape in data coordinates, starting and ending on the zero line so that it can
// be filled. From 0 to 401 the step h is 1 and the samples lie at 0.5, 1.5 and so on to 399.5. A
// NaN density is skipped, and the outline runs straight between its neighbours.
QPainterPath DSStatisticalTestView::testDistributionPath(const DSStatisticalTest &test, int64_t m, double a, double b)
{
    QPainterPath path;
    path.moveTo(a, 0);
    const double h = (b - a) / (kSamples + 1);
    for (int i = 0; i < kSamples; ++i) {
        const double x = a + (i + 0.5) * h;
        const double y = test.pdfAtValue(x, m);
        if (!std::isnan(y))
            path.lineTo(x, y);
    }
    path.lineTo(b, 0);
    path.closeSubpath();
    return path;
}

DSStatisticalTestView::Range DSStatisticalTestView::range() const
{
    Range r;
    if (!test_)
        return r;
    r.top = pdf_at_maximum_;
    // The height is already set at this point; without a critical value the horizontal limits keep
    // their initial values.
    if (std::isnan(critical_value_))
        return r;
    // Leaves room beyond the critical value: 1.96 gives a maximum of 3.136. The limit is lowered
    // to the largest value the statistic can take, which also replaces a maximum of 0.
    r.max = 1.6 * critical_value_hi_;
    const double largest = test_->maximumPossibleStatisticValue();
    if (r.max == 0 || largest < r.max)
        r.max = largest;
    // A negative lower critical value makes the interval symmetric, here -3.136 to 3.136;
    // otherwise it starts at 0.
    r.min = critical_value_lo_ < 0 ? -r.max : 0;
    return r;
}

void DSStatisticalTestView::drawRect(const QRectF &, DSStyle *style, bool, QPainter *context)
{
    if (!style || !context)
        return;
    const QSizeF size = pictureSize();
    const double W = size.width(), H = size.height();
    // The plot area leaves margins for the title and the line labels. A picture of 300 by 200
    // gives x from 10 to 290 and y from 24 to 170.
    QRectF P(10, 24, W - 20, H - 48);
    P.setHeight(P.height() - 6);
    const Range r = range();
    // Both scales divide by these numbers, so a density maximum that is zero, infinite or NaN, or
    // an empty interval, is replaced by 1.
    const double top = (r.top > 0 && std::isfinite(r.top)) ? r.top : 1;
    const double span = r.max - r.min > 0 ? r.max - r.min : 1;
    // X and Y place clips and labels, while the transform below maps paths and lines. They express
    // the same mapping and have to be changed together.
    const auto X = [&](double x) { return P.x() + 0.5 + (x - r.min) * P.width() / span; };
    const auto Y = [&](double y) { return P.y() + 0.5 + y * P.height() / top; };
    const QTransform transform(P.width() / span, 0, 0, P.height() / top, P.x() + 0.5 - r.min * P.width() / span,
                               P.y() + 0.5);
    DSTable *table = active_table();
    const int64_t m = test_count_of(table);
    const double confidence = table ? table->confidence_level() : 0.95;

    if (test_) {
        const QString title = QStringLiteral("Distribution of %1 under the null")
                                  .arg(QString::fromStdString(test_->shortStatisticName().value_or(std::string())));
        ds_draw_styled_line(context, *style, "HypothesisTitleTextStyle", title, kAlignLeft, 10, H - 18);
    }
    const double s = test_ ? test_->statisticValue() : NAN;
    const double c = critical_value_;
    // Everything after the early return below relies on this flag, including the uses of the test
    // without a null check.
    const bool shaded = test_ && !std::isnan(s) && !std::isnan(c);
    if (shaded) {
        const QPainterPath path = transform.map(testDistributionPath(*test_, m, r.min, r.max));
        context->save();
        context->setClipRect(QRectF(QPointF(X(r.min), Y(0)), QPointF(X(r.max), Y(top))).normalized());
        context->fillPath(path, style->colorForKey("HypothesisOuterFillColor").value_or(Qt::darkCyan));
        // For a descending p-value the inner colour runs from the left limit to the statistic.
        // With limits 0 to 3 and a statistic of 2 it covers 0 to 2, and the outer colour stays
        // visible from 2 to 3, the area the legend marks "p".
        double from = r.min, width = s - r.min;
        if (!test_->isPValueDescending()) {
            from = s;
            width = test_->isTwoSided() ? r.max - 2 * s : r.max - s;
        }
        // Intersecting with the clip already set keeps the inner colour within the plotted
        // interval even when the statistic lies outside it.
        context->setClipRect(QRectF(QPointF(X(from), Y(0)), QPointF(X(from + width), Y(top))).normalized(),
                             Qt::IntersectClip);
        context->fillPath(path, style->colorForKey("HypothesisFillColor").value_or(Qt::cyan));
        context->restore();
    }
    if (const std::optional<DSLineStyle> axis = style->lineStyleForKey("HypothesisAxisLine")) {
        // The vertical axis stands at the value 0, which is the left edge for an interval starting
        // at 0 and the middle for a symmetric one.
        const QPointF vertical[2] = {{0, 0}, {0, top}};
        const QPointF horizontal[2] = {{r.min, 0}, {r.max, 0}};
        ds_plot_stroke_segment(vertical, *axis, context, transform);
        ds_plot_stroke_segment(horizontal, *axis, context, transform);
    }
    // Cleared before the early return, so the labels of an earlier drawing do not remain when none
    // are drawn.
    last_statistic_label.clear();
    last_critical_label.clear();
    if (!shaded)
        return;
    context->fillRect(QRectF(W - 38, H - 20, 10, 10), style->colorForKey("HypothesisOuterFillColor").value_or(Qt::darkCyan));
    ds_draw_styled_line(context, *style, "HypothesisLegendLHSTextStyle", QStringLiteral("p"), kAlignLeft, W - 20, H - 18);
    context->save();
    // The value lines are given from top to -top, far past the plot. This clip cuts them 18 units
    // outside the area, so they reach down into the label row.
    context->setClipRect(P.adjusted(0, -18, 0, 18));
    // A statistic outside the interval gets no line; its label carries an arrow instead.
    if (const std::optional<DSLineStyle> observed = style->lineStyleForKey("StatisticalTestObservedValueLine"))
        if (r.min <= s && s < r.max) {
            const QPointF line[2] = {{s, top}, {s, -top}};
            ds_plot_stroke_segment(line, *observed, context, transform);
        }
    if (const std::optional<DSLineStyle> critical = style->lineStyleForKey("StatisticalTestCriticalValueLine")) {
        const QPointF line[2] = {{c, top}, {c, -top}};
        ds_plot_stroke_segment(line, *critical, context, transform);
    }
    context->restore();

    const std::string label_key = "StatisticalTestLineLabelTextStyle";
    QString S = QString::fromStdString(test_->shortStatisticName().value_or(std::string()));
    // A confidence of 0.95 gives "C @ 5%". Rounding is needed because 1 - 0.95 is not exactly 0.05
    // in floating point.
    const QString C = QStringLiteral("C @ %1%").arg(std::lround(100 * (1 - confidence)));
    const double baseline = Y(0) - 16;
    const double wS = ds_styled_line_width(*style, label_key, S), wC = ds_styled_line_width(*style, label_key, C);
    const double Xs = X(s), Xc = X(c), Xmin = X(r.min), Xmax = X(r.max);
    auto right_of = [&](const QString &text, double x) {
        ds_draw_styled_line(context, *style, label_key, text, kAlignLeft, x + 5, baseline);
    };
    auto left_of = [&](const QString &text, double x) {
        ds_draw_styled_line(context, *style, label_key, text, kAlignRight, x - 5, baseline);
    };
    if (s < r.min) {
        S = QStringLiteral("\u2190 %1").arg(S);
        ds_draw_styled_line(context, *style, label_key, S, kAlignLeft, Xmin, baseline);
        right_of(C, Xc);
    } else if (s < c) {
        // The statistic's label goes between the two lines only if it fits with 5 units on each
        // side. A width of 30 needs 40, so a gap of 35 moves it to the left.
        if (wS + 10 > Xc - Xs)
            left_of(S, Xs);
        else
            right_of(S, Xs);
        right_of(C, Xc);
    } else if (s < r.max) {
        // With the statistic at or past the critical value, its label needs room up to the right
        // limit. If it has to go left, it takes the space between the lines, so the critical label
        // moves left of its own line too.
        if (wS + 10 > Xmax - Xs) {
            left_of(S, Xs);
            left_of(C, Xc);
        } else {
            right_of(S, Xs);
            if (wC + 10 > Xs - Xc)
                left_of(C, Xc);
            else
                right_of(C, Xc);
        }
    } else {
        S = QStringLiteral("%1 \u2192").arg(S);
        ds_draw_styled_line(context, *style, label_key, S, kAlignRight, Xmax, baseline);
        const double wArrow = ds_styled_line_width(*style, label_key, S);
        // The arrow label ends at the right limit, so the critical label stays right of its line
        // only if both widths plus 20 units fit in between.
        if (wC + wArrow + 20 > Xmax - Xc)
            left_of(C, Xc);
        else
            right_of(C, Xc);
    }
    // Keeps the texts as drawn, including an arrow added to the statistic's name.
    last_statistic_label = S;
    last_critical_label = C;
}
