// The Q-Q plot: up to 100 quantiles of one numeric column against the
// normal or uniform quantiles (the column's continuous_distribution), or of
// the paired differences of two columns against normal quantiles, with a
// straight reference line. The dots are normally handed in sorted by the
// bottom line; the painter sorts the values itself only while it has none.
#pragma once

#include <QPointF>

#include <array>

#include "DSCovariatePicturePainter.h"

class DSNumericColumn;

class DSCovariateQQPlotPainter : public DSCovariatePicturePainter {
public:
    static constexpr int64_t kMaxDots = 100;

    std::optional<std::string> secondaryTitleForColumns(const DSColumnSelection &columns,
                                                        const DSColumnSelection &covariates) override;
    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;

    // Replaces the dots by those of sorted values with their frequency
    // weights (null: each value once).
    void setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count);
    void clearQuantiles() { qq_plot_points_count = 0; }
    // The dots another painter holds (for the copy an export draws).
    void takeDotsOf(const DSCovariateQQPlotPainter &other)
    {
        qq_plot_points = other.qq_plot_points;
        qq_plot_points_count = other.qq_plot_points_count;
    }

    const std::array<QPointF, kMaxDots> &points() const { return qq_plot_points; }
    int64_t count() const { return qq_plot_points_count; }
    // The dots in view points of the last drawing, and its reference line.
    std::vector<QPointF> temp_dots;
    QPointF temp_line[2];

private:
    // The two columns of the differences (second minus first) of a pair
    // selection, or the one column.
    static bool operands(const DSColumnSelection &columns, DSNumericColumn **a, DSNumericColumn **b);
    std::array<QPointF, kMaxDots> qq_plot_points{};
    int64_t qq_plot_points_count = 0;
};
