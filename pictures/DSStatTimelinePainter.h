// The picture of a time column: records per calendar period as bars with
// count labels, the arrival rate per period with its Poisson interval and
// a line at the average rate, the overall rate between them, and date
// labels chosen to fit the periods. The class operation that draws one
// timeline also draws the time thumbnail.
#pragma once

#include <QTransform>

#include <string>
#include <vector>

#include "DSBinInfo.h"
#include "DSStatPicturePainter.h"

class DSColumnCategory;
class DSTimeColumn;
class DSAbsoluteTimeFormatter;

class DSStatTimelinePainter : public DSStatPicturePainter {
public:
    bool willDrawColumn(DSColumn *column) const override;
    std::optional<std::string> distributionStringForColumn(DSColumn *column) override;
    void drawColumn(DSColumn *column, const DSColumnCategory *category, const DSPictureMasks &masks,
                    DSStyle *style, const QRectF &rect, const QRectF &bounds, bool screen,
                    QPainter *context) override;
    std::optional<DSPictureTable> infoForColumn(DSColumn *column, const DSColumnCategory *category,
                                                const DSPictureMasks &masks) override;

    // One bin per category: its period's start and end, count and index.
    static std::vector<DSBinInfo> binsForCategories(const std::vector<std::shared_ptr<DSColumnCategory>> &categories);
    static QTransform transformForTimeline(const std::vector<DSBinInfo> &bins, const QRectF &bounds);
    // significance NaN: counts; else rates with their intervals. average:
    // the text of the average rate, or none.
    static void drawTimeline(const std::vector<DSBinInfo> &bins, int32_t unit, int64_t relativeTo,
                             double significance, const QString &average, DSStyle *style, const QRectF &bounds,
                             QPainter *context, std::vector<QRectF> *bars = nullptr);
    static bool layoutAndDrawTimelineLabels(const std::vector<DSBinInfo> &bins, const QTransform &transform,
                                            DSStyle *style, int32_t unit, int64_t relativeTo, QPainter *context);
    static bool layoutAndDrawTimelineLabelsWithLinesFromTime(double from, double to, const QTransform &transform,
                                                             int32_t unit, int64_t relativeTo, DSStyle *style,
                                                             QPainter *context);

    // The rate of the overall count over the column's span and its unit
    // word ("Daily", "7-day", ...).
    struct Rate {
        std::string unit;
        double rate, lower, upper;
    };
    static Rate overallRate(int64_t count, double first, double last, int32_t unit, double confidence);

    // Bars of the last drawing: counts, then rates.
    std::vector<QRectF> temp_count_bars, temp_rate_bars;
    std::vector<DSBinInfo> temp_bins;
};
