// The picture of a column treated as survival times: the estimated
// survival function as a filled step curve with a dashed extension over the
// censored tail, its confidence band below, and the interval of the median
// between them. The class operations serve the survival thumbnail too.
#pragma once

#include <QPointF>

#include <vector>

#include "DSStatPicturePainter.h"
#include "ds_step.h"
#include "ds_survival.h"

class DSSurvivalFunction;

// A column's survival function over a mask: steps with their times and the
// number of leading steps up to the last one with events.
struct DSSurvivalSteps {
    std::vector<ds_survival_s> steps;
    std::vector<double> times;
    int64_t uncensored = 0;
    // Whether there is something to draw: steps, events and somebody at risk
    // at the first step.
    bool drawable() const { return !steps.empty() && uncensored > 0 && steps.front().at_risk > 0; }
};

class DSStatSurvivalCurvePainter : public DSStatPicturePainter {
public:
    bool willDrawColumn(DSColumn *column) const override;
    std::optional<std::string> distributionStringForColumn(DSColumn *column) override;
    void drawColumn(DSColumn *column, const DSColumnCategory *category, const DSPictureMasks &masks,
                    DSStyle *style, const QRectF &rect, const QRectF &bounds, bool screen,
                    QPainter *context) override;
    std::optional<DSPictureTable> infoForColumn(DSColumn *column, const DSColumnCategory *category,
                                                const DSPictureMasks &masks) override;

    static DSSurvivalSteps survivalFunction(DSColumn *column, const DSPictureMasks &masks);
    // The 2n + 1 vertices of the step curve of n steps over an axis from min.
    static std::vector<QPointF> stepPoints(const std::vector<double> &levels, const double *times, int64_t count,
                                           double min);
    static void drawSurvivalCurve(const ds_survival_s *steps, const double *times, int64_t count, double min,
                                  double max, ds_exact_s resolution, DSColumn *column, DSStyle *style,
                                  const QRectF &bounds, QPainter *context);
    static void drawSurvivalBands(const ds_survival_s *steps, const double *times, int64_t count, double min,
                                  double max, ds_exact_s resolution, double significance, DSColumn *column,
                                  DSStyle *style, const QRectF &bounds, QPainter *context);
    static void drawSurvivalExtension(const ds_survival_s *steps, const double *times, int64_t count, double min,
                                      double max, DSStyle *style, const QRectF &bounds, QPainter *context);
    static void drawPoints(const std::vector<QPointF> &points, double min, double max, DSStyle *style,
                           const QRectF &bounds, QPainter *context);
    // Levels of the band: Si (1 + D ci) and Si (1 - D ci), ci = 1 + N0 Vi,
    // D the Kolmogorov-Smirnov critical value of N0 at the significance.
    static void bandLevels(const ds_survival_s *steps, int64_t count, int64_t riskCount, double significance,
                           std::vector<double> *lower, std::vector<double> *upper);
    static double medianForSurvivalFunction(const ds_survival_s *steps, const double *times, int64_t count);
    static double lowerMedianForSurvivalFunction(const ds_survival_s *steps, const double *times, int64_t count,
                                                 int64_t riskCount, double significance);
    static double upperMedianForSurvivalFunction(const ds_survival_s *steps, const double *times, int64_t count,
                                                 int64_t riskCount, double significance);
    // The point median with the median band in brackets; the point alone
    // when the band never reaches one half.
    static std::optional<std::string> medianRangeStringForColumn(DSColumn *column, const ds_survival_s *steps,
                                                                 const double *times, int64_t count,
                                                                 int64_t riskCount);
    static std::string secondaryTitleForColumn(DSColumn *column, const ds_survival_s *steps, const double *times,
                                               int64_t count, int64_t riskCount);
    static std::optional<DSPictureTable> infoForColumn(DSColumn *column, const DSPictureMasks &masks);

    ds_exact_s temp_resolution{1, 1, 10, 0};
    double temp_min = 0, temp_max = 0;
    // The vertices of the last drawing's curve, in (time, level).
    std::vector<QPointF> temp_curve;
};

// The axis of a survival picture over the zoom mask: a numeric column's
// range widened by the bin-step rule at a level, a time column's first
// start to last end. False for any other column.
bool ds_survival_axis(DSColumn *column, const DSPictureMasks &masks, int64_t level, double *min, double *max,
                      ds_exact_s *step);
