/*
 * Builds and draws the points of a normal Q-Q plot for each coefficient set of an outcome. An
 * update filters the records by the mask, sorts each set's residuals and expands them by weight or
 * reduces them to quantiles, then pairs them with normal quantiles. The results stay in the member
 * vectors, which drawing only reads, so an update has to come before drawing. Setting needs_update
 * makes the next conditional update recompute them.
 */
#include "DSResidualQQPlotPainter.h"

#include <cmath>

#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "DSStyle.h"
#include "ds_quantiles.h"
#include "ds_sort.h"
#include "probdist.h"

namespace {

// Up to this many weighted records are plotted one by one; a larger
// sample by this many quantiles.
constexpr int64_t kQQBuckets = 100;

} // namespace

// The vectors start with 100 zeros to agree with the initial qq_buckets_, so reading set 0 before
// any update stays within them.
DSResidualQQPlotPainter::DSResidualQQPlotPainter()
    : qq_x_values_(size_t(kQQBuckets)), qq_y_values_(size_t(kQQBuckets))
{
}

bool DSResidualQQPlotPainter::wantsToDrawOutcome(DSOutcomeVariable *outcome)
{
    return outcome && outcome->model() && outcome->model()->int64ForKey("residual_scatterplot_type") == 2;
}

std::optional<QString> DSResidualQQPlotPainter::XLabelForOutcome(DSOutcomeVariable *, const DSColumnCategory *)
{
    return QStringLiteral("normal quantiles");
}

std::optional<QString> DSResidualQQPlotPainter::YLabelForOutcome(DSOutcomeVariable *outcome,
                                                                 const DSColumnCategory *category)
{
    return QStringLiteral("Residual %1 (quantiles)").arg(stringForOutcome(outcome, category));
}

bool DSResidualQQPlotPainter::updateValuesIfNeededForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                             int64_t length)
{
    // A different mask or outcome alone does not trigger a recompute; needs_update must have been
    // set.
    if (needs_update)
        updateValuesForOutcome(outcome, mask, length);
    return qq_buckets_ > 0;
}

void DSResidualQQPlotPainter::updateValuesForOutcome(DSOutcomeVariable *outcome, const uint8_t *mask,
                                                     int64_t length)
{
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    const int64_t r = regression ? regression->residuals_count : 0;
    const int64_t sets = outcome && outcome->hasMultipleCoefficientSets()
                             ? regression->numberOfCoefficientSetsForOutcome(outcome)
                             : 1;
    // Old points are cleared before the checks, so a failed update cannot leave them behind. The
    // early returns also leave needs_update as it was, so a stale painter tries again on the next
    // call.
    qq_y_values_.assign(size_t(sets * kQQBuckets), 0);
    qq_x_values_.assign(size_t(kQQBuckets), 0);
    if (r <= 0 || int64_t(regression->residual_values.size()) < r * sets) {
        qq_buckets_ = 0;
        return;
    }
    const std::vector<int32_t> weights = ds_residual_frequency_weights(outcome, r);
    int64_t m = 0, N = 0;
    for (int64_t j = 0; j < r; j++)
        if (ds_residual_mask_keeps(mask, length, j)) {
            m++;
            // m counts the kept records and N their total weight: weights 3, 1 and 2 give m = 3
            // and N = 6. m sizes the arrays, N decides how the points are made.
            N += weights[size_t(j)];
        }
    if (m == 0 || N == 0) {
        qq_buckets_ = 0;
        return;
    }
    int64_t n = 0;
    std::vector<double> sorted(static_cast<size_t>(m));
    std::vector<int32_t> records(static_cast<size_t>(m));
    std::vector<int32_t> sorted_weights(static_cast<size_t>(m));
    double cuts[kQQBuckets + 2];
    for (int64_t f = 0; f < sets; f++) {
        // Residuals are stored set after set, r values each, which is why the size check above
        // asks for r * sets.
        const double *residuals = regression->residual_values.data() + f * r;
        int64_t k = 0;
        for (int64_t j = 0; j < r; j++)
            if (ds_residual_mask_keeps(mask, length, j)) {
                sorted[size_t(k)] = residuals[j];
                records[size_t(k)] = int32_t(j);
                k++;
            }
        // The record numbers travel with the residuals through the sort, since the weights are
        // still in record order and are looked up by them afterwards.
        ds_parallel_sort(sorted.data(), records.data(), m);
        std::vector<double> points;
        if (N <= kQQBuckets) {
            // A record of weight 3 gives three equal points, and one of weight 0 gives none.
            for (int64_t i = 0; i < m; i++)
                for (int32_t w = 0; w < weights[size_t(records[size_t(i)])]; w++)
                    points.push_back(sorted[size_t(i)]);
        } else {
            for (int64_t i = 0; i < m; i++)
                sorted_weights[size_t(i)] = weights[size_t(records[size_t(i)])];
            ds_weighted_cutoffs(sorted.data(), sorted_weights.data(), m, cuts, kQQBuckets + 1);
            // Skips cuts[0] and takes the next 100 cut points, leaving out the last slot of the
            // array as well.
            points.assign(cuts + 1, cuts + 1 + kQQBuckets);
        }
        n = int64_t(points.size());
        if (int64_t(qq_y_values_.size()) < sets * n)
            qq_y_values_.resize(size_t(sets * n));
        // Weights and mask are the same for every set, so n is too, and set f can start at f * n.
        std::copy(points.begin(), points.end(), qq_y_values_.begin() + f * n);
    }
    qq_buckets_ = n;
    qq_x_values_.resize(size_t(std::max<int64_t>(n, kQQBuckets)));
    // Dividing by n + 1 keeps the probabilities strictly between 0 and 1, where the normal
    // quantile is finite: n = 4 gives 0.2, 0.4, 0.6 and 0.8.
    for (int64_t j = 0; j < n; j++)
        qq_x_values_[size_t(j)] = ppnd(double(j + 1) / double(n + 1));
    needs_update = false;
}

std::optional<DSPictureTable> DSResidualQQPlotPainter::residualInfoForOutcome(DSOutcomeVariable *outcome,
                                                                              int64_t coefficientSet,
                                                                              const uint8_t *mask, int64_t length)
{
    // Recomputes whatever needs_update says, because the caller's mask may differ from the one
    // last used. This also replaces the points that drawOutcome reads.
    updateValuesForOutcome(outcome, mask, length);
    DSPictureTable rows;
    rows.push_back({std::string("normal quantile"), std::string("residual quantile")});
    const int64_t n = qq_buckets_;
    for (int64_t i = 0; i < n; i++) {
        const size_t y = size_t(coefficientSet * n + i);
        rows.push_back({qq_x_values_[size_t(i)], y < qq_y_values_.size() ? qq_y_values_[y] : std::nan("")});
    }
    return rows;
}

QTransform DSResidualQQPlotPainter::drawOutcome(DSOutcomeVariable *, int64_t f, int64_t, double M, DSStyle *style,
                                                const QRectF &R, const QRectF &, QPainter *context)
{
    const int64_t n = qq_buckets_;
    // Covers both an empty result and a set index beyond the stored sets; the caller then gets the
    // identity transform.
    if (n <= 0 || !style || int64_t(qq_y_values_.size()) < (f + 1) * n)
        return QTransform();
    const double rho = style->doubleValueForKey("ResidualCircleRadius").value_or(5);
    const double x_a = ppnd(1.0 / double(n + 1)), x_b = ppnd(double(n) / double(n + 1));
    const double *y = qq_y_values_.data() + f * n;
    const double y_a = y[0], y_b = y[n - 1];
    // Both y and the normal quantiles ascend, so the first and last points are the extremes. With
    // width 320 and M = 10, the x range is stretched over 300 points.
    const double s_x = (R.width() - 2 * M) / (x_b - x_a);
    const double s_y = (R.height() - 2 * M) / (y_b - y_a);
    const QTransform T(s_x, 0, 0, s_y, M - x_a * s_x, M - y_a * s_y);
    context->setPen(Qt::NoPen);
    context->setBrush(style->colorForKey("ResidualFillColor").value_or(QColor(0, 0, 0, 51)));
    for (int64_t i = 0; i < n; i++) {
        // Mapped by hand: an infinite scale (all residuals equal) gives NaN here.
        QPointF p(M + (qq_x_values_[size_t(i)] - x_a) * s_x, M + (y[i] - y_a) * s_y);
        // A single point has x_a equal to x_b, so 0 times an infinite scale gives NaN and the
        // point goes to the middle.
        if (!std::isfinite(p.x()))
            p.setX(R.center().x());
        if (!std::isfinite(p.y()))
            p.setY(R.center().y());
        // At a radius this small the mark is a square of at most 1 point a side instead of an
        // ellipse.
        if (rho <= 0.5)
            context->drawRect(QRectF(p.x() - rho, p.y() - rho, 2 * rho, 2 * rho));
        else
            context->drawEllipse(p, rho, rho);
    }
    return T;
}
