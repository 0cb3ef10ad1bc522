#include "DSCovariateQQPlotPainter.h"

#include <cmath>
#include <cstdlib>

#include "DSColumnSelection.h"
#include "DSNumericColumn.h"
#include "DSNumericStatistics.h"
#include "DSPlotFunctions.h"
#include "DSStyle.h"
#include "DSTable.h"
#include "probdist.h"

namespace {

// continuous_distribution: 0 uniform, 1 normal.
bool uniform_for(const DSColumnSelection &columns)
{
    return columns.count() == 1 && columns[0]->continuous_distribution() == 0;
}

} // namespace

std::optional<std::string> DSCovariateQQPlotPainter::secondaryTitleForColumns(const DSColumnSelection &,
                                                                              const DSColumnSelection &)
{
    return std::string("Q-Q plot");
}

bool DSCovariateQQPlotPainter::willDrawColumns(const DSColumnSelection &columns,
                                               const DSColumnSelection &covariates) const
{
    if (!columns.allNumeric() || columns.anyCategories() || columns.anySurvivalTimes())
        return false;
    if (columns.count() == 1)
        return covariates.count() == 0;
    DSTable *table = ds_selection_table(columns);
    return columns.count() == 2 && table && table->show_paired_differences() &&
           table->paired_differences_graph_type() == 8;
}

bool DSCovariateQQPlotPainter::operands(const DSColumnSelection &columns, DSNumericColumn **a, DSNumericColumn **b)
{
    *a = *b = nullptr;
    if (columns.count() == 1) {
        *a = dynamic_cast<DSNumericColumn *>(columns[0]);
        return *a != nullptr;
    }
    const auto pairs = columns.columnPairs();
    if (pairs.empty())
        return false;
    // The differences are the pair's second column minus its first.
    *a = dynamic_cast<DSNumericColumn *>(pairs.front().second);
    *b = dynamic_cast<DSNumericColumn *>(pairs.front().first);
    return *a && *b;
}

void DSCovariateQQPlotPainter::setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count)
{
    qq_plot_points_count = 0;
    if (!values || count < 1)
        return;
    double W = 0;
    if (weights) {
        for (int64_t i = 0; i < count; ++i)
            W += double(weights[i]);
    } else {
        W = double(count);
    }
    if (W > kMaxDots) {
        // 101 evenly spaced weighted cut points: position floor(i W / 101)
        // of the values repeated by their weights, from 0.
        int64_t j = 0;
        double before = 0;   // weight of the values before j
        for (int64_t i = 1; i <= kMaxDots; ++i) {
            const double position = std::floor(double(i) * W / double(kMaxDots + 1));
            while (j < count - 1 && before + (weights ? double(std::max<int64_t>(weights[j], 0)) : 1.0) <= position) {
                before += weights ? double(std::max<int64_t>(weights[j], 0)) : 1.0;
                ++j;
            }
            qq_plot_points[size_t(i - 1)] = QPointF(ppnd(double(i) / double(kMaxDots + 1)), values[j]);
        }
        qq_plot_points_count = kMaxDots;
        return;
    }
    // Every value of weight 1 or more gives as many dots as its weight; a
    // negative weight can shrink W below the dots asked for, so the store
    // is never written past its end.
    int64_t k = 0;
    for (int64_t i = 0; i < count && k < kMaxDots; ++i) {
        const int64_t w = weights ? weights[i] : 1;
        for (int64_t r = 0; r < w && k < kMaxDots; ++r) {
            ++k;
            qq_plot_points[size_t(k - 1)] = QPointF(ppnd(double(k) / (W + 1)), values[i]);
        }
    }
    qq_plot_points_count = k;
}

std::optional<DSPictureTable> DSCovariateQQPlotPainter::infoForColumns(const DSColumnSelection &columns,
                                                                       const DSColumnSelection &,
                                                                       const DSPictureMasks &)
{
    DSNumericColumn *a = nullptr, *b = nullptr;
    if (!operands(columns, &a, &b))
        return std::nullopt;
    const bool uniform = uniform_for(columns);
    const std::string y = b ? a->name() + " \u2212 " + b->name() + " quantiles" : a->name() + " quantiles";
    DSPictureTable table;
    table.push_back({std::string(uniform ? "uniform quantiles" : "normal quantiles"), y});
    const int64_t K = qq_plot_points_count;
    for (int64_t i = 0; i < K; ++i) {
        const double x = uniform ? (K > 1 ? double(i) / double(K - 1) : 0.5) : qq_plot_points[size_t(i)].x();
        table.push_back({x, qq_plot_points[size_t(i)].y()});
    }
    return table;
}

void DSCovariateQQPlotPainter::drawColumns(const DSColumnSelection &columns, const DSColumnSelection &,
                                           const DSPictureMasks &masks, DSStyle *style, const QRectF &B,
                                           const QRectF &, bool, QPainter *context)
{
    temp_dots.clear();
    DSNumericColumn *a = nullptr, *b = nullptr;
    if (!operands(columns, &a, &b))
        return;
    const bool uniform = uniform_for(columns);
    const uint8_t *mask = masks.include;
    const int64_t length = int64_t(masks.include_length);
    if (qq_plot_points_count == 0) {
        if (!b) {
            double *values = nullptr;
            int64_t *weights = nullptr;
            int64_t total = 0;
            const int64_t n = a->getSortedValues(&values, &weights, &total, mask, length);
            setQQPlotQuantiles(values, weights, n);
            std::free(values);
            std::free(weights);
        } else {
            double *values = nullptr;
            int32_t *weights32 = nullptr;
            const int64_t n = a->getSortedDifferences(&values, &weights32, b, mask, length);
            std::vector<int64_t> weights(size_t(std::max<int64_t>(n, 0)));
            for (int64_t i = 0; i < n; ++i)
                weights[size_t(i)] = weights32 ? weights32[i] : 1;
            setQQPlotQuantiles(values, weights.data(), n);
            std::free(values);
            std::free(weights32);
        }
    }
    const unsigned options = kDSStatsMinMax | (uniform ? 0u : unsigned(kDSStatsMoments));
    const ds_stats_s stats = b ? DSNumericStatistics::calculateStatsForDifferencesOverColumn(a, b, mask, length, options)
                               : DSNumericStatistics::calculateStatsWithMask(a, mask, length, options);
    const int64_t K = qq_plot_points_count;
    const double x0 = uniform ? 0 : ppnd(1.0 / double(K + 1)), x1 = uniform ? 1 : ppnd(double(K) / double(K + 1));
    const double y0 = stats.min, y1 = stats.max;
    const QRectF P(B.x() + 40, B.y() + 36, B.width() - 80, B.height() - 60);
    const double sx = P.width() / (x1 - x0), sy = P.height() / (y1 - y0);
    const QTransform T(sx, 0, 0, sy, P.x() - x0 * sx, P.y() - y0 * sy);
    if (K > 0) {
        if (const std::optional<DSLineStyle> line = style->lineStyleForKey("QQPlotLine")) {
            QPointF seg[2];
            if (uniform) {
                const double half = (stats.max - stats.min) / (2.0 * double(stats.count));
                seg[0] = QPointF(0, stats.min - half);
                seg[1] = QPointF(1, stats.max + half);
            } else {
                const double s = std::sqrt(stats.var_unbiased);
                seg[0] = QPointF(qq_plot_points[0].x(), stats.avg + x0 * s);
                seg[1] = QPointF(qq_plot_points[size_t(K - 1)].x(), stats.avg + x1 * s);
            }
            temp_line[0] = seg[0];
            temp_line[1] = seg[1];
            context->save();
            context->setClipRect(P, Qt::IntersectClip);
            ds_plot_stroke_segment(seg, *line, context, T);
            context->restore();
        }
        context->save();
        context->setRenderHint(QPainter::Antialiasing, true);
        context->setPen(Qt::NoPen);
        context->setBrush(style->colorForKey("QQPlotFillColor").value_or(QColor(0, 0, 0, 102)));
        for (int64_t i = 0; i < K; ++i) {
            const double x = uniform ? (K > 1 ? double(i) / double(K - 1) : 0.5) : qq_plot_points[size_t(i)].x();
            QPointF at = T.map(QPointF(x, qq_plot_points[size_t(i)].y()));
            // A single dot or a flat range lands in the middle of the box.
            if (!std::isfinite(at.x()))
                at.setX(P.center().x());
            if (!std::isfinite(at.y()))
                at.setY(P.center().y());
            temp_dots.push_back(at);
            context->drawEllipse(at, 4.0, 4.0);
        }
        context->restore();
    }
    if (const std::optional<DSTextStyle> text = style->textStyleForKey("CovariateAxisLabelTextStyle")) {
        const QString y = b ? QString::fromStdString(a->name() + " \u2212 " + b->name() + " quantiles")
                            : QString::fromStdString(a->name() + " quantiles");
        drawXLabel(uniform ? QStringLiteral("uniform quantiles") : QStringLiteral("normal quantiles"), 10, y, 10,
                   *text, B, context);
    }
}
