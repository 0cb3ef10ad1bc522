/*
 * Computes and draws the ROC curve of a binary outcome from the predicted values of its
 * regression. updateValuesForOutcome takes the records the mask keeps, marks the positive ones,
 * sorts them by predicted value and stores one point per cutoff in parallel vectors. The area, the
 * table and the drawing read only those vectors, so they must be brought up to date before
 * drawOutcome or areaText is called. needs_update guards the stored points, but
 * residualInfoForOutcome recomputes them on each call.
 */
#include "DSResidualROCCurvePainter.h"

#include <cmath>
#include <cstdio>

#include <QPainterPath>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSIndicatorColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSPlotFunctions.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "DSStyle.h"
#include "ds_sort.h"
#include "ds_text_drawing.h"

namespace {

// The graph type of the model that asks for the ROC curve.
constexpr int64_t kROCGraphType = 12;
// Predicted values this close are one cutoff.
constexpr double kTieTolerance = 1e-9;

} // namespace

bool DSResidualROCCurvePainter::wantsToDrawOutcome(DSOutcomeVariable *outcome)
{
    return outcome && outcome->is_binary_response() && outcome->model() &&
           outcome->model()->int64ForKey("residual_binary_graph_type") == kROCGraphType;
}

std::optional<QString> DSResidualROCCurvePainter::XLabelForOutcome(DSOutcomeVariable *, const DSColumnCategory *)
{
    return QStringLiteral("False Positive Rate (1 \u2212 Specificity)");
}

std::optional<QString> DSResidualROCCurvePainter::YLabelForOutcome(DSOutcomeVariable *, const DSColumnCategory *)
{
    return QStringLiteral("True Positive Rate (Sensitivity)");
}

bool DSResidualROCCurvePainter::updateValuesIfNeededForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                               int64_t length)
{
    // While the flag is down the arguments are not looked at, so a new mask counts only after one
    // of the setters has raised it. A run that ends early leaves the flag up and is tried again at
    // the next call.
    if (needs_update)
        updateValuesForOutcome(outcome, mask, length);
    return values_count_ > 0;
}

void DSResidualROCCurvePainter::updateValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                       int64_t length)
{
    // The old points go first, so each early return below leaves an empty curve and not the
    // previous one.
    values_count_ = 0;
    x_values_.clear();
    y_values_.clear();
    fitted_values_.clear();
    group_values_.clear();
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    const int64_t r = regression ? regression->residuals_count : 0;
    if (r <= 0 || regression->residual_values.empty() || int64_t(regression->predicted_values.size()) < r)
        return;
    std::vector<int32_t> records;
    for (int64_t j = 0; j < r; j++)
        if (ds_residual_mask_keeps(mask, length, j))
            records.push_back(int32_t(j));
    if (records.empty())
        return;
    const std::vector<int32_t> weights = ds_residual_frequency_weights(outcome, r);

    // Which records are positive.
    std::vector<bool> positive(size_t(r), false);
    DSColumn *column = outcome->column();
    if (outcome->treat_as_categories()) {
        // Only an outcome with two categories has a positive one here, the category that is not
        // the base. Records past the end of the column keep the initial false.
        DSColumnCategory *category = outcome->category_count == 2 ? outcome->nonBaseCategory() : nullptr;
        const int32_t *indexes = nullptr;
        int64_t bins = 0;
        const int64_t n = column && category ? column->getIndexedValues(&indexes, &bins) : 0;
        for (int64_t j = 0; indexes && j < std::min(n, r); j++)
            positive[size_t(j)] = indexes[j] == category->index;
    } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
        const uint8_t *bytes = nullptr, *missing = nullptr;
        const int64_t n = indicator->getBytes(&bytes, &missing);
        // The bytes hold one bit per record, lowest bit first: record 10 is bit 2 of byte 1.
        for (int64_t j = 0; bytes && j < std::min(n, r); j++)
            positive[size_t(j)] = ((bytes[j >> 3] >> (j & 7)) & 1) != 0;
    } else {
        return;
    }
    double P = 0, N = 0;
    // P and N are sums of frequency weights, not record counts, and become the denominators of the
    // two rates.
    for (int32_t j : records)
        (positive[size_t(j)] ? P : N) += weights[size_t(j)];

    fitted_values_.resize(records.size());
    for (size_t i = 0; i < records.size(); i++)
        fitted_values_[i] = regression->predicted_values[size_t(records[i])];
    // The records move along with their predicted values, so records[i] still belongs to
    // fitted_values_[i]. The sweep below needs ascending order to find ties side by side.
    ds_parallel_sort(fitted_values_.data(), records.data(), int64_t(records.size()));

    // Below the lowest prediction every record counts as positive, so the sweep starts at P and N
    // and takes off each record as the cutoff passes it. With unit weights, negatives at 0.2 and
    // 0.4 and positives at 0.4 and 0.9 give P = N = 2 and the points (0.5, 1), (0, 0.5) and (0,
    // 0).
    double C = P, B = N;
    for (size_t i = 0; i < records.size(); i++) {
        const int32_t j = records[i];
        (positive[size_t(j)] ? C : B) -= weights[size_t(j)];
        // A point is stored only after the last record of a tie, as the order inside a tie means
        // nothing. Neighbours are compared, so a chain of tiny gaps forms one group, and its
        // cutoff is the largest value.
        const bool ends = i + 1 == records.size() || fitted_values_[i + 1] - fitted_values_[i] > kTieTolerance;
        if (ends) {
            // If N or P is 0 the division is 0 / 0 and gives NaN, which areaText prints as nan.
            x_values_.push_back(B / N);
            y_values_.push_back(C / P);
            group_values_.push_back(fitted_values_[i]);
        }
    }
    values_count_ = int64_t(x_values_.size());
    needs_update = false;
}

double DSResidualROCCurvePainter::areaUnderCurve() const
{
    // Sums trapezoids from (1, 1), which is not among the stored points. The points (0.5, 1), (0,
    // 0.5) and (0, 0) give 0.5 + 0.375 + 0 = 0.875.
    double area = 0, x = 1, y = 1;
    for (int64_t i = 0; i < values_count_; i++) {
        area += (x - x_values_[size_t(i)]) * (y + y_values_[size_t(i)]) / 2;
        x = x_values_[size_t(i)];
        y = y_values_[size_t(i)];
    }
    return area;
}

QString DSResidualROCCurvePainter::areaText() const
{
    char text[64];
    // The C form of the number, whatever the locale.
    const double area = areaUnderCurve();
    if (std::isnan(area))
        std::snprintf(text, sizeof text, "Area Under Curve = nan");
    else
        std::snprintf(text, sizeof text, "Area Under Curve = %.4f", area);
    QString s = QString::fromLatin1(text);
    // snprintf follows LC_NUMERIC; the text is always written with a point.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

std::optional<DSPictureTable> DSResidualROCCurvePainter::residualInfoForOutcome(DSOutcomeVariable *outcome, int64_t,
                                                                                const uint8_t *mask, int64_t length)
{
    updateValuesForOutcome(outcome, mask, length);
    if (values_count_ == 0)
        return std::nullopt;
    DSPictureTable rows;
    rows.push_back({std::string("cutoff"), std::string("sensitivity"), std::string("specificity")});
    for (int64_t i = 0; i < values_count_; i++)
        rows.push_back({group_values_[size_t(i)], y_values_[size_t(i)], 1 - x_values_[size_t(i)]});
    return rows;
}

QTransform DSResidualROCCurvePainter::drawOutcome(DSOutcomeVariable *, int64_t, int64_t, double M, DSStyle *style,
                                                  const QRectF &R, const QRectF &, QPainter *context)
{
    if (!style)
        return QTransform();
    QRectF box = R.adjusted(M + 0.5, M + 0.5, -(M + 0.5), -(M + 0.5));
    box.setTop(box.top() + 20); // y upward: the bottom edge is top() here
    const double W = box.width(), H = box.height();
    // Maps the unit square to W by H with its origin at (M, 20 + M). The 20 leaves a strip for the
    // axis numbers, which are drawn 15 below the origin.
    const QTransform T(W, 0, 0, H, M, 20 + M);
    auto at = [&](double x, double y) { return T.map(QPointF(x, y)); };

    if (const auto grid = style->lineStyleForKey("ROCCurveGridLine")) {
        ds_configure_line(context, *grid);
        for (int i = 1; i <= 9; i++) {
            context->drawLine(at(0.1 * i, 0), at(0.1 * i, 1));
            context->drawLine(at(0, 0.1 * i), at(1, 0.1 * i));
        }
    }
    // The points run from (1, 1) down to (0, 0). The added corner (1, 0) bounds the region under
    // the curve, since filling joins the last point to the first.
    QPainterPath area;
    area.moveTo(at(1, 1));
    for (int64_t i = 0; i < values_count_; i++)
        area.lineTo(at(x_values_[size_t(i)], y_values_[size_t(i)]));
    area.lineTo(at(1, 0));
    const QColor fill = style->colorForKey("ROCCurveFillColor").value_or(QColor(208, 255, 200));
    context->setPen(Qt::NoPen);
    context->setBrush(fill);
    context->drawPath(area);
    if (const auto outline = style->lineStyleForKey("ROCCurveGridOutline")) {
        ds_configure_line(context, *outline);
        context->drawRect(QRectF(at(0, 0), at(1, 1)));
        // The curve is a path of its own, because stroking the filled one would also draw its
        // lower edge.
        QPainterPath curve;
        curve.moveTo(at(1, 1));
        for (int64_t i = 0; i < values_count_; i++)
            curve.lineTo(at(x_values_[size_t(i)], y_values_[size_t(i)]));
        context->drawPath(curve);
    }
    if (const auto diagonal = style->lineStyleForKey("ROCCurveNoDiscriminationLine")) {
        ds_configure_line(context, *diagonal);
        context->drawLine(at(0, 0), at(1, 1));
    }
    const QPointF lower_left = at(0, 0), upper_right = at(1, 1);
    const char *numbers = "ROCCurveNumberTextStyle";
    ds_draw_styled_line(context, *style, numbers, QStringLiteral("0"), ds_align_center, lower_left.x(),
                        lower_left.y() - 15);
    ds_draw_styled_line(context, *style, numbers, QStringLiteral("1.0"), ds_align_center, upper_right.x(),
                        lower_left.y() - 15);
    ds_draw_styled_line(context, *style, numbers, QStringLiteral("0"), ds_align_right, lower_left.x() - 6,
                        lower_left.y() - 4);
    ds_draw_styled_line(context, *style, numbers, QStringLiteral("1.0"), ds_align_right, lower_left.x() - 6,
                        upper_right.y() - 4);
    const QRectF square(box.x(), 14.5, 12, 12);
    context->setPen(Qt::NoPen);
    context->setBrush(fill);
    context->drawRect(square);
    if (const auto legend = style->lineStyleForKey("ROCCurveLegendLine")) {
        ds_configure_line(context, *legend);
        context->drawRect(square);
    }
    ds_draw_styled_line(context, *style, "ROCCurveAUCTextStyle", areaText(), ds_align_left, square.right() + 6,
                        square.y() + 1);
    return T;
}
