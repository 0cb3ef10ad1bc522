// The picture of a numeric column: a histogram with count and value labels,
// a strip of points over 2,000 fine bins, and the estimated mean as a t
// density with its confidence interval. The class operations also draw the
// numeric thumbnail and the value labels of the survival curve.
#pragma once

#include <QTransform>

#include <vector>

#include "DSBinInfo.h"
#include "DSColumnCaches.h"
#include "DSStatPicturePainter.h"
#include "ds_step.h"

class DSNumericColumn;

// What one drawing laid out, kept for the callers that test or hit-test it:
// the bins and step of the histogram, the bars in view points and the axis.
struct DSHistogramGeometry {
    std::vector<DSBinInfo> bins;
    ds_exact_s step{1, 1, 10, 0};
    std::vector<QRectF> bars;       // one per bin; empty for a bin of count 0
    double axis_min = 0, axis_max = 0;
    int64_t fine_bin_count = 0;     // non-empty bins of the point strip
};

// The estimated mean drawn under the histogram.
struct DSMeanStats {
    double min = 0, max = 0, var = 0, avg = 0;
    int64_t count = 0;
};

class DSStatHistogramPainter : public DSStatPicturePainter {
public:
    bool willDrawColumn(DSColumn *column) const override;
    void drawColumn(DSColumn *column, const DSColumnCategory *category, const DSPictureMasks &masks,
                    DSStyle *style, const QRectF &rect, const QRectF &bounds, bool screen,
                    QPainter *context) override;
    std::optional<DSPictureTable> infoForColumn(DSColumn *column, const DSColumnCategory *category,
                                                const DSPictureMasks &masks) override;

    // Bins of the last drawing.
    const DSHistogramGeometry &temp_geometry() const { return temp_geometry_; }

    // Statistics over the mask with the minimum and maximum widened to the
    // 99.5% t interval of the mean for samples of at most 99 values.
    static ds_stats_s minMaxStatsForMask(const uint8_t *mask, int64_t length, DSNumericColumn *column);
    // The bins of the histogram over the include mask and the axis of the
    // zoom mask at a refinement level, with the step; empty bins kept.
    static std::vector<DSBinInfo> histogramBins(DSNumericColumn *column, const DSPictureMasks &masks,
                                                int64_t level, ds_exact_s *step);
    // Draws the bars (and the labels the style holds) in the rectangle;
    // fills bars with the bar rectangles when given.
    static void drawHistogram(const std::vector<DSBinInfo> &bins, ds_exact_s resolution, int32_t scheme,
                              double maxHeight, DSStyle *style, const QRectF &bounds, QPainter *context,
                              std::vector<QRectF> *bars = nullptr);
    static void drawHistogramTopLabels(const std::vector<DSBinInfo> &bins, const QTransform &transform,
                                       DSStyle *style, QPainter *context);
    static bool layoutAndDrawHistogramLabelsFromValue(double from, double to, const QTransform &transform,
                                                      DSStyle *style, ds_exact_s resolution, int32_t scheme,
                                                      QPainter *context);
    static bool layoutHistogramLabelsFromValue(double from, double to, ds_exact_s resolution, double scale,
                                               DSStyle *style);
    static void drawHistogramLabelsFromValue(double from, double to, ds_exact_s resolution,
                                             const QTransform &transform, DSStyle *style, QPainter *context);
    static void drawPoints(const std::vector<DSBinInfo> &bins, double min, double max, DSStyle *style,
                           const QRectF &bounds, QPainter *context);
    static void drawStats(const DSMeanStats &stats, double confidence, double height, const QRectF &bounds,
                          DSStyle *style, QPainter *context);

private:
    DSHistogramGeometry temp_geometry_;
};

// The closed path under the t density of mean + standard error x T (T with
// df degrees of freedom) over [from, to], at the standardised density (peak
// 1 / (sqrt(df) B(1/2, df/2))), in data coordinates (value, density).
QPainterPath ds_t_distribution_path(double mean, double standard_error, double df, double beta, double from,
                                    double to);
