/*
 * Plots the residuals of a regression against a column, the active explanatory variable or the
 * predicted values, as the model's scatterplot type says. updateValuesIfNeededForOutcome fills
 * weights, y and x values, each behind its own flag, and must run before drawOutcome, which reads
 * them and their ranges. drawPoints draws discs or, for very many records, the density image from
 * scatterplot, and drawTickLabels writes the ends of both ranges. Residuals and predicted values
 * lie in blocks of one value per record, so set c or p starts at c * n or p * n.
 */
#include "DSResidualScatterplotPainter.h"

#include <algorithm>
#include <cmath>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnStatistics.h"
#include "DSCovariateScatterplotPainter.h"
#include "DSDateFormatterICU.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSIndicatorColumn.h"
#include "DSNumericColumn.h"
#include "DSNumberFormatterICU.h"
#include "DSOutcomeVariable.h"
#include "DSPictureText.h"
#include "DSRegression.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeColumn.h"
#include "ds_parallel.h"
#include "ds_text_drawing.h"
#include "ds_time_units.h"

namespace {

// Past this many records the points are a density image.
constexpr int64_t kMaxCircles = 50000;
// Past this many the circles shrink by the square root of the ratio.
constexpr int64_t kFullSizeCircles = 1000;
// The density image adds into this many private buffers in parallel.
constexpr unsigned kDensityChunks = 16;
// The kernel reaches pixels within this squared distance (3.5 pixels).
constexpr double kKernelReach = 12.25;
// Entries of the kernel table, spread evenly over the squared distance: one step is 12.25 / 1000 =
// 0.01225.
constexpr int kKernelEntries = 1000;

int64_t type_of(const DSOutcomeVariable *outcome)
{
    // -1 matches none of the types handled below, so an outcome without a model is not drawn and
    // gets no x label.
    return outcome && outcome->model() ? outcome->model()->int64ForKey("residual_scatterplot_type") : -1;
}

DSColumn *plot_against(const DSOutcomeVariable *outcome)
{
    return outcome && outcome->model() ? outcome->model()->objectForKeyAs<DSColumn>("plot_against_column") : nullptr;
}

int64_t sets_of(DSOutcomeVariable *outcome, DSRegression *regression)
{
    return outcome->hasMultipleCoefficientSets() ? regression->numberOfCoefficientSetsForOutcome(outcome) : 1;
}

} // namespace

bool DSResidualScatterplotPainter::wantsToDrawOutcome(DSOutcomeVariable *outcome)
{
    if (!outcome)
        return false;
    // Each coefficient set has its own block of residuals, so one category must be active, with a
    // count above 0, before a block can be chosen.
    if (outcome->hasMultipleCoefficientSets() && (!outcome->active_category || outcome->active_category->count == 0))
        return false;
    const int64_t t = type_of(outcome);
    if (t == 0 || t == 1)
        return true;
    // Predicted values can come in several sets as well, and then an active category is needed to
    // choose among them.
    if (t == 3)
        return !outcome->hasMultiplePredictionSets() || outcome->active_category;
    return false;
}

std::optional<QString> DSResidualScatterplotPainter::XLabelForOutcome(DSOutcomeVariable *outcome,
                                                                      const DSColumnCategory *category)
{
    switch (type_of(outcome)) {
    case 0:
        if (DSColumn *column = plot_against(outcome))
            return QString::fromStdString(column->longName());
        return std::nullopt;
    case 1:
        // The type came from the model, so the model is not null in this case.
        if (DSExplanatoryVariable *v = outcome->model()->active_explanatory)
            return QString::fromStdString(v->longName());
        return std::nullopt;
    case 3:
        return QStringLiteral("Predicted %1").arg(stringForOutcome(outcome, category));
    default:
        return std::nullopt;
    }
}

std::optional<QString> DSResidualScatterplotPainter::YLabelForOutcome(DSOutcomeVariable *outcome,
                                                                      const DSColumnCategory *category)
{
    return QStringLiteral("Residual %1")
        .arg(stringForOutcome(outcome, outcome->hasMultipleCoefficientSets() ? category : nullptr));
}

bool DSResidualScatterplotPainter::updateValuesIfNeededForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                                  int64_t length)
{
    // Values of another outcome are never reused.
    if (outcome != outcome_ || type_of(outcome) != type_) {
        // A change of type needs new values just as a change of outcome does, since the type
        // decides what x holds. All three flags go up together.
        outcome_ = outcome;
        type_ = type_of(outcome);
        x_needs_update = y_needs_update = w_needs_update = true;
    }
    bool ok = true;
    // The order matters: updateYValuesForOutcome raises x_needs_update when x holds predicted
    // values, so y must come before x. The calls stand to the left of && so that each one runs
    // even if an earlier one failed.
    if (w_needs_update)
        ok = updateWeightValuesForOutcome(outcome, mask, length);
    if (y_needs_update)
        ok = updateYValuesForOutcome(outcome, mask, length) && ok;
    if (x_needs_update)
        ok = updateXValuesForOutcome(outcome) && ok;
    return ok;
}

bool DSResidualScatterplotPainter::updateWeightValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                                int64_t length)
{
    w_needs_update = false;
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    const int64_t n = regression ? regression->residuals_count : 0;
    // Set before the test for no records, so that without a regression the count is 0 and
    // drawPoints draws nothing.
    values_count_ = n;
    if (n == 0)
        return false;
    const std::vector<int32_t> frequencies = ds_residual_frequency_weights(outcome, n);
    const double *analytic = nullptr;
    int64_t analytic_count = 0;
    if (outcome->doWeight())
        if (DSNumericColumn *w = outcome->weight_column())
            analytic_count = w->getValues(&analytic);
    // Only kept records get a weight below. A 0 therefore marks a record the mask leaves out, for
    // the discs and for the density image alike.
    weights_.assign(size_t(n), 0);
    // Here length counts bytes of the mask, each holding eight records: record 10 is bit 2 of byte
    // 1 and needs a length of at least 2. A null mask keeps every record.
    for (int64_t i = 0; i < n; i++) {
        // A mask without length excludes every record.
        const bool kept = !mask || ((i >> 3) < length && ((mask[i >> 3] >> (i & 7)) & 1));
        if (!kept)
            continue;
        double w = frequencies[size_t(i)];
        // The two kinds of weight multiply: a frequency of 2 and a weight of 1.5 give 3. Records
        // past the end of the weight column keep their frequency alone.
        if (analytic && i < analytic_count)
            w *= analytic[i];
        weights_[size_t(i)] = float(w);
    }
    return true;
}

bool DSResidualScatterplotPainter::updateYValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                           int64_t length)
{
    y_needs_update = false;
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    const int64_t n = regression ? regression->residuals_count : 0;
    if (n == 0 || regression->residual_values.empty())
        return false;
    const int64_t sets = sets_of(outcome, regression);
    // Limited to what is stored, so a vector shorter than n * sets is not read past its end.
    // drawPoints later refuses a set that is incomplete.
    const size_t total = size_t(std::min<int64_t>(n * sets, int64_t(regression->residual_values.size())));
    y_values_.assign(regression->residual_values.begin(), regression->residual_values.begin() + total);
    // The predicted values come from the same regression as the residuals, so new residuals make
    // the x values stale too.
    if (type_ == 3)
        x_needs_update = true;
    y_min_ = y_max_ = std::nan("");
    for (size_t k = 0; k < total; k++) {
        // k runs through the sets block after block, and k % n is the record that the mask knows:
        // with n = 100, k = 250 is record 50 of the third set. The range spans all sets, so the y
        // axis stays the same when another category is shown.
        const int64_t i = int64_t(k) % n;
        const double v = y_values_[k];
        if (std::isnan(v) || !ds_residual_mask_keeps(mask, length, i))
            continue;
        // The negated comparison is true while the bound is still NaN, so the first usable value
        // sets both ends.
        if (!(y_min_ <= v))
            y_min_ = v;
        if (!(y_max_ >= v))
            y_max_ = v;
    }
    return true;
}

bool DSResidualScatterplotPainter::updateXValuesForOutcome(DSOutcomeVariable *outcome)
{
    // Emptied on each run, because drawOutcome takes a non-empty list as the sign that x holds
    // category indexes.
    plot_against_categories_.clear();
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    const int64_t n = regression ? regression->residuals_count : 0;
    if (!regression || regression->observation_count == 0 || n == 0)
        return false;
    int64_t blocks = 1;
    // NaN stands for no x value. Such records are left out of the range and of the plot.
    x_values_.assign(size_t(n), std::nan(""));
    if (type_ == 1) {
        DSExplanatoryVariable *v = outcome->model()->active_explanatory;
        if (!v || !v->addDataToVector(x_values_.data(), n))
            return false;
    } else if (type_ == 3) {
        blocks = regression->numberOfPredictedValueSetsForOutcome(outcome);
        const size_t total = size_t(std::min<int64_t>(n * blocks, int64_t(regression->predicted_values.size())));
        x_values_.assign(regression->predicted_values.begin(), regression->predicted_values.begin() + total);
        // Only whole blocks count, because the range loop below reads blocks * n values. With n =
        // 100, three sets and 250 stored values, total is 250 and blocks becomes 2.
        blocks = int64_t(total) / n;
    } else if (type_ == 0) {
        DSColumn *column = plot_against(outcome);
        if (!column)
            return false;
        if (column->treat_as_categories() || dynamic_cast<DSTextColumn *>(column)) {
            // In this case x holds category indexes. drawOutcome uses them as positions in this
            // list to find the labels of the two ends, so list and indexes must agree.
            plot_against_categories_ = DSColumnStatistics::categoriesForMask(column, nullptr, 0);
            const int32_t *indexes = nullptr;
            int64_t bins = 0;
            const int64_t count = std::min(n, column->getIndexedValues(&indexes, &bins));
            for (int64_t i = 0; indexes && i < count; i++)
                x_values_[size_t(i)] = indexes[i];
        } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            const double *values = nullptr;
            const int64_t count = std::min(n, numeric->getValues(&values));
            std::copy(values, values + count, x_values_.begin());
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
            const double *values = nullptr, *intervals = nullptr;
            const int64_t count = std::min(n, time->getTimeValues(&values, &intervals));
            std::copy(values, values + count, x_values_.begin());
        } else if (auto *indicator = dynamic_cast<DSIndicatorColumn *>(column)) {
            const uint8_t *bytes = nullptr, *missing = nullptr;
            const int64_t count = std::min(n, indicator->getBytes(&bytes, &missing));
            for (int64_t i = 0; i < n; i++)
                x_values_[size_t(i)] = bytes && i < count && ((bytes[i >> 3] >> (i & 7)) & 1) ? 1 : 0;
        } else {
            return false;
        }
    } else {
        return false;
    }
    // Lowered only once x is filled, so an update that failed above is tried again at the next
    // call.
    x_needs_update = false;
    // The x range over the records of the outcome's own model.
    const uint8_t *own = nullptr;
    // The mask given for weights and y values plays no part here, so the horizontal scale does not
    // move when that mask changes.
    const int64_t own_length = outcome->getModelMask(&own, nullptr, 0);
    x_min_ = x_max_ = std::nan("");
    for (int64_t b = 0; b < blocks; b++)
        for (int64_t i = 0; i < n; i++) {
            const double v = x_values_[size_t(b * n + i)];
            if (std::isnan(v) || !ds_residual_mask_keeps(own, own ? own_length : 0, i))
                continue;
            if (!(x_min_ <= v))
                x_min_ = v;
            if (!(x_max_ >= v))
                x_max_ = v;
        }
    return true;
}

std::optional<DSPictureTable> DSResidualScatterplotPainter::residualInfoForOutcome(DSOutcomeVariable *outcome,
                                                                                   int64_t coefficientSet,
                                                                                   const uint8_t *mask,
                                                                                   int64_t length)
{
    // The update methods below read type_, so it has to be set before they are called. They are
    // called whatever their flags say.
    outcome_ = outcome;
    type_ = type_of(outcome);
    std::string title;
    if (type_ == 1 && outcome->model()->active_explanatory)
        title = outcome->model()->active_explanatory->name();
    else if (type_ == 3)
        title = "predicted";
    else if (type_ == 0 && plot_against(outcome))
        title = plot_against(outcome)->name();
    if (!updateYValuesForOutcome(outcome, mask, length) || !updateXValuesForOutcome(outcome))
        return std::nullopt;
    DSPictureTable rows;
    rows.push_back({title, std::string("residual")});
    // The weight update, which otherwise sets the count, is not run for the table, so the count is
    // set here.
    const int64_t n = values_count_ = outcome->temp_regression()->residuals_count;
    for (int64_t i = 0; i < n; i++) {
        // The rows cover all n records, as the mask only narrows the y range. A set past the
        // stored residuals gives NaN.
        const size_t y = size_t(coefficientSet * n + i);
        rows.push_back({x_values_[size_t(i)], y < y_values_.size() ? y_values_[y] : std::nan("")});
    }
    return rows;
}

QRectF DSResidualScatterplotPainter::drawPoints(int64_t c, int64_t p, double focus, QTransform *transform, double M,
                                                DSStyle *style, const QRectF &R, QPainter *context)
{
    const int64_t n = values_count_;
    double rho = style->doubleValueForKey("ResidualCircleRadius").value_or(5);
    // The y range is made symmetric, so that a residual of 0 lies at mid-height. Ends of -2 and 3
    // give Y = 3; with a height of 300 and M = 50, s_y is 200 / 6 and 0 maps to 50 + 100 = 150.
    const double Y = std::max(std::fabs(y_min_), std::fabs(y_max_));
    const QRectF values(x_min_, -Y, x_max_ - x_min_, 2 * Y);
    const double s_x = (R.width() - 2 * M) / (x_max_ - x_min_);
    const double s_y = (R.height() - 2 * M) / (2 * Y);
    const QTransform T(s_x, 0, 0, s_y, M - x_min_ * s_x, M + Y * s_y);
    if (transform)
        *transform = T;
    // An incomplete set draws no points, but the caller already has the transform and still gets
    // the range for its labels.
    if (n <= 0 || int64_t(x_values_.size()) < (p + 1) * n || int64_t(y_values_.size()) < (c + 1) * n)
        return values;
    const double *x = x_values_.data() + p * n;
    const double *y = y_values_.data() + c * n;
    const QColor fill = style->colorForKey("ResidualFillColor").value_or(QColor(0, 0, 0, 51));
    temp_drew_density = n > kMaxCircles;
    if (temp_drew_density) {
        // The image is 3 pixels wider than the plot on each side, so that the blur around points
        // at the edge is not cut off. The last argument of scatterplot and the target rectangle
        // must use the same 3.
        const QSize size(int(std::floor(R.width() - 2 * M + 6)), int(std::floor(R.height() - 2 * M + 6)));
        const QImage image = scatterplot(x, y, weights_.data(), n, values, focus, size, 3);
        context->save();
        // The image's rows run top-down; the painter's y runs upward.
        const QRectF target = R.adjusted(M - 3, M - 3, -(M - 3), -(M - 3));
        context->translate(target.x(), target.bottom());
        context->scale(1, -1);
        context->drawImage(QRectF(0, 0, target.width(), target.height()), image);
        context->restore();
        return values;
    }
    // With 4000 records the factor is the square root of 1000 / 4000, so a radius of 5 becomes
    // 2.5.
    if (n > kFullSizeCircles)
        rho *= std::sqrt(double(kFullSizeCircles) / double(n));
    temp_radius = rho;
    // The covariate scatterplot's discs: weights size them, a weight of 0
    // (a record the mask leaves out) draws none.
    const float kNaNf = std::numeric_limits<float>::quiet_NaN();
    // A record without x, or outside the focus, keeps its NaN point and is not removed, so points
    // and weights stay aligned by index. A focus of NaN means no focus.
    std::vector<ds_point_s> points(size_t(n), ds_point_s{kNaNf, kNaNf});
    for (int64_t i = 0; i < n; i++)
        if (!std::isnan(x[i]) && (std::isnan(focus) || x[i] == focus))
            points[size_t(i)] = ds_point_s{float(x[i]), float(y[i])};
    std::vector<float> ones;
    // If there are fewer weights than records, each record counts as 1, so that drawCircularPoints
    // does not read past the end.
    if (int64_t(weights_.size()) < n)
        ones.assign(size_t(n), 1.0f);
    // The fill and radius are lent to the other painter under the keys it reads. The layer keeps
    // them from outliving this call, so push and pop must stay paired.
    style->pushLayer();
    style->setColor(fill, "ScatterplotFillColor");
    style->setDoubleValue(rho, "ScatterplotDefaultRadius");
    DSCovariateScatterplotPainter::drawCircularPoints(points.data(), ones.empty() ? weights_.data() : ones.data(), n,
                                                      style, T, R, true, context);
    style->popLayer();
    return values;
}

QImage DSResidualScatterplotPainter::scatterplot(const double *x, const double *y, const float *weights,
                                                 int64_t count, const QRectF &V, double focus, QSize size, int m)
{
    const int w = std::max(size.width(), 1), h = std::max(size.height(), 1);
    // A Gaussian with a deviation of one pixel, exp(-d2 / 2), looked up by squared distance so
    // that no root or exponential is needed per pixel. It is built once, at the first call, and
    // then only read.
    static const std::vector<float> kernel = [] {
        std::vector<float> table(kKernelEntries);
        for (int k = 0; k < kKernelEntries; k++)
            table[size_t(k)] = float(std::exp(-(double(k) / kKernelEntries) * kKernelReach / 2));
        return table;
    }();
    // The lowest x falls on column m and the highest on w - 1 - m: with w = 406 and m = 3 these
    // are 3 and 402.
    const double sx = (w - 2 * m - 1) / V.width(), sy = (h - 2 * m - 1) / V.height();
    // A buffer per chunk lets the chunks add without locks, at the price of memory: for 500 by 400
    // pixels the sixteen take 12.8 MB.
    std::vector<std::vector<float>> buffers(kDensityChunks, std::vector<float>(size_t(w) * size_t(h), 0.0f));
    ds_parallel_for(kDensityChunks, uint64_t(count), [&](unsigned chunk, int64_t start, int64_t end) {
        std::vector<float> &buffer = buffers[chunk];
        for (int64_t i = start; i < end; i++) {
            // Written as a negation, the weight test drops a NaN weight as well as 0.
            if (std::isnan(x[i]) || (!std::isnan(focus) && x[i] != focus) || !(weights[i] > 0))
                continue;
            const double c = (x[i] - V.left()) * sx + m, r = (y[i] - V.top()) * sy + m;
            const int ci = int(std::lround(c)), ri = int(std::lround(r));
            for (int py = std::max(0, ri - 2); py <= std::min(h - 1, ri + 2); py++)
                for (int px = std::max(0, ci - 2); px <= std::min(w - 1, ci + 2); px++) {
                    // Rounding shifts the centre by up to 0.5, so a corner pixel can be 2.5 away
                    // on both axes, a squared distance of 12.5. The test drops it, which also
                    // keeps the index inside the table.
                    const double d2 = (px - c) * (px - c) + (py - r) * (py - r);
                    if (d2 < kKernelReach)
                        buffer[size_t(h - 1 - py) * size_t(w) + size_t(px)] +=
                            kernel[size_t(d2 * kKernelEntries / kKernelReach)] * weights[i];
                }
        }
    });
    // Each pixel starts at 1 so that its logarithm is never below 0 and an untouched pixel comes
    // out fully transparent.
    std::vector<float> sum(size_t(w) * size_t(h), 1.0f);
    float v_max = 1;
    for (size_t k = 0; k < sum.size(); k++) {
        for (const auto &buffer : buffers)
            sum[k] += buffer[k];
        v_max = std::max(v_max, sum[k]);
    }
    QImage image(w, h, QImage::Format_ARGB32);
    const double log_max = std::log(double(v_max));
    // Row 0 holds the largest y, because the buffers were filled from row h - 1 - py.
    for (int row = 0; row < h; row++) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int col = 0; col < w; col++) {
            const double v = sum[size_t(row) * size_t(w) + size_t(col)];
            // Opacity follows the logarithm, so that sparse places still show beside dense ones:
            // with a maximum of 1000, a sum of 10 gives 255 / 3 = 85. If nothing was added log_max
            // is 0, and the test avoids dividing by it.
            const int alpha = log_max > 0 ? int(std::lround(std::log(v) / log_max * 255)) : 0;
            line[col] = qRgba(0, 0, 0, std::clamp(alpha, 0, 255));
        }
    }
    return image;
}

void DSResidualScatterplotPainter::drawTickLabels(const QRectF &V, const QString &minLabel, const QString &maxLabel,
                                                  const DSStyle &style, const QRectF &R, QPainter *context)
{
    const std::optional<DSTextStyle> text = style.textStyleForKey("ResidualTickLabelTextStyle");
    if (!text)
        return;
    const QFont font = text->font();
    const QColor color = text->color;
    const double W = R.width(), H = R.height();
    const double c_x = std::floor(W / 2) + 0.5, c_y = std::floor(H / 2) + 0.5;
    // False for a NaN height too, so an unknown range gets no labels. With y running upward, the
    // largest residual is written near H and the smallest near 0.
    if (V.height() > 0) {
        const DSNumberFormatterICU *f = style.numberFormatterForKey("ResidualYValueFormatter");
        ds_draw_text_line(ds_picture_string_from_number(f, V.bottom()), ds_align_center, font, &color, context, c_x,
                          H - 50);
        ds_draw_text_line(ds_picture_string_from_number(f, V.top()), ds_align_center, font, &color, context, c_x,
                          50 - text->size);
    }
    if (V.width() > 0) {
        const DSNumberFormatterICU *f = style.numberFormatterForKey("ResidualXValueFormatter");
        // Only a null label falls back to the formatted number, so a caller passes a null string
        // to ask for it.
        const QString left = minLabel.isNull() ? ds_picture_string_from_number(f, V.left()) : minLabel;
        const QString right = maxLabel.isNull() ? ds_picture_string_from_number(f, V.right()) : maxLabel;
        context->save();
        // The origin moves to the label's place before the turn, so the text rotates about its own
        // anchor. Restoring the painter keeps this turn out of the second label.
        context->translate(50, c_y);
        context->rotate(90);
        ds_draw_text_line(left, ds_align_center, font, &color, context, 0, 0);
        context->restore();
        context->save();
        context->translate(W - 50, c_y);
        context->rotate(-90);
        ds_draw_text_line(right, ds_align_center, font, &color, context, 0, 0);
        context->restore();
    }
}

QTransform DSResidualScatterplotPainter::drawOutcome(DSOutcomeVariable *outcome, int64_t c, int64_t p, double M,
                                                     DSStyle *style, const QRectF &R, const QRectF &,
                                                     QPainter *context)
{
    if (!style)
        return QTransform();
    const int64_t t = type_of(outcome);
    // Only predicted values come in several blocks. For the other types x has a single block, and
    // a p above 0 would point past it.
    if (t != 3)
        p = 0;
    QTransform T;
    QRectF values;
    DSExplanatoryVariable *variable = outcome->model()->active_explanatory;
    if (t == 1 && variable && variable->hasCategories() && variable->active_estimate) {
        context->save();
        // All points are first drawn faint as a background for the active category.
        context->setOpacity(0.2);
        values = drawPoints(c, p, std::nan(""), &T, M, style, R, context);
        context->restore();
        QTransform ignored;
        // The second pass draws only records whose x equals the index of the active estimate, at
        // full opacity. Its transform equals the first, so it is dropped.
        drawPoints(c, p, double(variable->active_estimate->index.value_or(-1)), &ignored, M, style, R, context);
    } else {
        values = drawPoints(c, p, std::nan(""), &T, M, style, R, context);
    }
    // End labels and the formatter of the horizontal ends.
    QString min_label, max_label;
    // Declared outside the branches, because the style is handed the bare pointer and the
    // formatter has to live until the labels are drawn.
    std::unique_ptr<DSNumberFormatterICU> formatter;
    // The range ends are cast to integers or turned into dates below, and neither can be done with
    // NaN.
    const bool known = !std::isnan(x_min_) && !std::isnan(x_max_);
    // The ends of a time axis as dates of the column's format.
    auto date_labels = [&](DSTimeColumn *time) {
        if (const DSDateFormatterICU *dates = time->formatterForTimeUnit(ds_unit_day)) {
            min_label = QString::fromStdString(dates->stringFromDate(x_min_));
            max_label = QString::fromStdString(dates->stringFromDate(x_max_));
        }
    };
    if (t == 1 && variable) {
        if (variable->hasCategories() && known) {
            // With categories the x values are estimate indexes, so the ends of the range name the
            // outermost estimates.
            if (DSRegressionEstimate *e = variable->estimateAtIndex(int64_t(x_min_)))
                min_label = QString::fromStdString(e->longValue().value_or(std::string()));
            if (DSRegressionEstimate *e = variable->estimateAtIndex(int64_t(x_max_)))
                max_label = QString::fromStdString(e->longValue().value_or(std::string()));
        } else if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(variable)) {
            if (auto *numeric = dynamic_cast<DSNumericColumn *>(cv->column()))
                formatter = ds_column_number_formatter(numeric);
            else if (auto *time = dynamic_cast<DSTimeColumn *>(cv->column()); time && known)
                date_labels(time);
        }
    } else if (t == 3) {
        if (!outcome->treat_as_categories()) {
            if (auto *numeric = dynamic_cast<DSNumericColumn *>(outcome->column()))
                formatter = ds_column_number_formatter(numeric);
            else if (auto *time = dynamic_cast<DSTimeColumn *>(outcome->column()); time && known)
                date_labels(time);
        }
    } else if (t == 0) {
        DSColumn *column = plot_against(outcome);
        if (!plot_against_categories_.empty() && known) {
            const auto at = [&](double v) {
                // A negative index turns into a huge unsigned number and fails the bound test. The
                // null string returned then makes drawTickLabels write the number.
                const size_t k = size_t(int64_t(v));
                return k < plot_against_categories_.size()
                           ? QString::fromStdString(plot_against_categories_[k]->longValue().value_or(std::string()))
                           : QString();
            };
            min_label = at(x_min_);
            max_label = at(x_max_);
        } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
            formatter = ds_column_number_formatter(numeric);
        } else if (auto *time = dynamic_cast<DSTimeColumn *>(column); time && known) {
            date_labels(time);
        }
    }
    temp_min_label = min_label;
    temp_max_label = max_label;
    // A NaN corner means that one of the ranges found no value, and then neither axis is labelled.
    if (!std::isnan(values.x()) && !std::isnan(values.y())) {
        style->pushLayer();
        // For an outcome treated as categories the predicted values on x are written as
        // percentages, not in the format of its column.
        if (t == 3 && outcome->treat_as_categories())
            style->setNumberFormatter(style->numberFormatterForKey("ResidualPercentageFormatter"),
                                      "ResidualXValueFormatter");
        else
            style->setNumberFormatter(formatter.get(), "ResidualXValueFormatter");   // none clears the key
        drawTickLabels(values, min_label, max_label, *style, R, context);
        style->popLayer();
    }
    return T;
}
