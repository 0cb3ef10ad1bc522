// Survival curves of columns treated as survival times: one column alone,
// its curve with its band and, when the table asks, the curve of a constant
// hazard; one column split by a categorical covariate into groups, or two
// columns, one curve per group (blue, then red) with Kolmogorov-Smirnov
// bands when bar_chart_type is 2, a grid and a legend.
#pragma once

#include <QColor>
#include <QTransform>

#include <vector>

#include "DSCovariatePicturePainter.h"
#include "ds_survival.h"

class DSColumnSummary;

class DSCovariateSurvivalCurvePainter : public DSCovariatePicturePainter {
public:
    // The area of the curves inside the usable bounds.
    static QRectF innerBoundsForBounds(const QRectF &r) { return QRectF(r.x() + 44, r.y() + 22, r.width() - 64, r.height() - 42); }
    std::optional<std::string> secondaryTitleForColumns(const DSColumnSelection &columns,
                                                        const DSColumnSelection &covariates) override;
    bool confidenceAffectsDrawing() const override { return true; }
    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;

    // The 101 levels of the constant-hazard line of the last drawing.
    std::vector<QPointF> temp_hazard_line;
};

// The groups of one drawing: a group index per record (or, for two
// columns, none) with the labels, and each group's steps on one grid.
struct DSSurvivalGroups {
    std::vector<std::string> labels;
    std::vector<double> times;                 // shared grid (one column)
    std::vector<ds_survival_s> steps;          // T steps per group, group after group
    std::vector<int64_t> counts, uncensored;   // steps per group, steps up to the last event
    // Two columns: each column's own times and steps.
    std::vector<std::vector<double>> own_times;
    std::vector<std::vector<ds_survival_s>> own_steps;
    int64_t T = 0;
    bool by_column = false;
    const ds_survival_s *stepsOf(size_t g) const
    {
        return by_column ? own_steps[g].data() : steps.data() + g * size_t(T);
    }
    const double *timesOf(size_t g) const { return by_column ? own_times[g].data() : times.data(); }
};

class DSCovariateMultipleSurvivalCurvePainter : public DSCovariatePicturePainter {
public:
    bool confidenceAffectsDrawing() const override { return true; }
    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    QSizeF minimumSizeForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                 DSStyle *style, const uint8_t *mask, uint64_t length) override;
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;

    // The groups of the selection over the include mask; summary: the
    // covariate's category summary.
    static DSSurvivalGroups groupsForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                             const DSColumnSummary *summary, const DSPictureMasks &masks);
    // The data table of groups: per shared time, each group's H, S and
    // band bounds.
    static DSPictureTable infoForGroups(const DSSurvivalGroups &groups, DSColumn *column, double significance);
    // The data table of the groups a cell index gives (cells past count
    // belong to none), and of several columns each its own group.
    static DSPictureTable infoForIndex(const std::vector<int32_t> &index, const std::vector<std::string> &labels,
                                       int64_t count, DSColumn *column, const DSPictureMasks &masks,
                                       double significance);
    static DSPictureTable infoForMultipleColumns(const DSColumnSelection &columns, const DSPictureMasks &masks,
                                                 double significance);
    // A band polygon, clamped to levels 0 ... 1.
    static void fillCDFBands(const std::vector<QPointF> &vertices, const QTransform &transform, const QColor &color,
                             QPainter *context);
    static void drawSurvivalCurve(const ds_survival_s *steps, const double *times, int64_t count, double min,
                                  double max, DSStyle *style, const QRectF &bounds, QPainter *context);
    static std::vector<QPointF> bandVertices(const ds_survival_s *steps, const double *times, int64_t count, double min,
                                             double significance);
    static void drawSurvivalBands(const ds_survival_s *steps, const double *times, int64_t count, double min,
                                  double max, double significance, const QColor &color, const QRectF &bounds,
                                  QPainter *context);

    std::shared_ptr<DSColumnSummary> temp_summary;
    // The legend labels of the last drawing.
    std::vector<std::string> temp_legend;
};
