// The scatterplot of one numeric column (vertical) against one numeric or
// time covariate (horizontal). Records on the same pair of single-precision
// values are one point whose weight is their summed frequency weights; the
// disc radius falls with the number of records on the axes, and beyond
// 64,000 records a shaded density cloud replaces the discs. A weighted
// least-squares line is drawn always, never or when the correlation is
// significant (the table's show_best_fit_line_mode: 1, 0, 2).
#pragma once

#include <QTransform>

#include <vector>

#include "DSCovariatePicturePainter.h"

// A point of the scatterplot: covariate value, column value; NaN: not drawn.
struct ds_point_s {
    float x;
    float y;
};

// The records of one drawing, gathered in two passes.
struct DSScatterplotData {
    std::vector<ds_point_s> points;
    std::vector<float> weights;
    // Ranges over the zoom mask and their record count.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    int64_t zoom_count = 0;
    // Weighted moments over the include mask.
    double W = 0, Sx = 0, Sxx = 0, Sy = 0, Syy = 0, Sxy = 0;
    int64_t included = 0;
    double alpha = 0, beta = 0, r = 0;
};

class DSCovariateScatterplotPainter : public DSCovariatePicturePainter {
public:
    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    bool confidenceAffectsDrawing() const override { return true; }
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;

    // Both passes over the records of the column against the covariate.
    static DSScatterplotData gatherPoints(DSColumn *column, DSColumn *covariate, const DSPictureMasks &masks);
    // The disc radius for the number of records on the axes: 4 points up to
    // 1,000 records, 4 sqrt(1000 / N) beyond; below 0.5 the cloud is drawn.
    static double radiusForCount(int64_t zoomCount);
    // The number of bitmaps the discs are drawn into on screen.
    static int bitmapCountForPoints(int64_t count);
    // The radius of a point of weight w among weights wmin ... wmax.
    static double pointRadius(double R, double w, double wmin, double wmax);
    // Answers the number of bitmaps used; 0 when drawn straight into the context.
    static int drawCircularPoints(const ds_point_s *points, const float *weights, int64_t count, DSStyle *style,
                                   const QTransform &transform, const QRectF &bounds, bool screen,
                                   QPainter *context);
    static void drawCloudPoints(const ds_point_s *points, const float *weights, int64_t count,
                                const QTransform &transform, const QRectF &plot, const QRectF &image,
                                QPainter *context);
    static void layoutAndDrawVerticalLabels(double first, double last, double position, const QTransform &transform,
                                            DSStyle *style, ds_exact_s resolution, int32_t scheme,
                                            QPainter *context);

    // What the last drawing did, for the callers that test it.
    double temp_radius = 0;
    bool temp_cloud = false;
    bool temp_line = false;
    int64_t temp_point_count = 0;
    int temp_bitmaps = 0;
};
