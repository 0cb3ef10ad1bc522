// Horizontal bar charts of one column without covariates: a column treated
// as categories or an indicator column gets one bar per category with its
// count, its share or its share with a confidence interval (the table's
// bar_chart_type 0, 1, 2); a time column one bar per period with its count
// or its arrival rate and interval. The chart itself also serves the
// response pictures.
#pragma once

#include <QTransform>

#include <vector>

#include "DSCovariatePicturePainter.h"
#include "DSPlotFunctions.h"

class DSColumnSummary;

class DSCovariateBarChartPainter : public DSCovariatePicturePainter {
public:
    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    bool confidenceAffectsDrawing() const override { return true; }
    bool confidenceAffectsMinimumSize() const override { return true; }
    QSizeF minimumSizeForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                 DSStyle *style, const uint8_t *mask, uint64_t length) override;
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;

    // The bars of the categories by the table's settings; value labels
    // only when a style is given.
    virtual std::vector<DSBarInfo> barsForCategories(const std::vector<std::shared_ptr<DSColumnCategory>> &categories,
                                                     DSTable *table, DSStyle *style);
    double maximumRangeWidth(DSStyle *style) const;
    double maximumCountWidth(DSStyle *style) const;

    static void drawBar(const DSBarInfo &bar, const QRectF &cell, double lo, double hi, double maxWidth, double zero,
                        double lineHeight, bool faded, DSStyle *style, QPainter *context);
    // Answers the transform from (value, row from the bottom) to the
    // picture; the zero transform without bars. Label and value widths and
    // the maximum may be NaN (measured or found); overflow bit 0 asks for
    // label rows over the bars when the chart is narrow, bit 1 always.
    static QTransform drawBarChart(const std::vector<DSBarInfo> &bars, DSStyle *style, int64_t highlightBar,
                                   double maxLabelWidth, double maxValueWidth, double maxValue, uint32_t overflow,
                                   const QRectF &bounds, const QRectF &dirty, QPainter *context,
                                   std::vector<QRectF> *drawn = nullptr);

    double max_label_width = 60, max_count_width = 0, max_range_width = 0;
    // The bars of the last drawing and their solid rectangles.
    std::vector<DSBarInfo> temp_bars;
    std::vector<QRectF> temp_bar_rects;

protected:
    // The categories of the column's summary in the order they are drawn.
    std::vector<std::shared_ptr<DSColumnCategory>> sortedCategories(DSColumnSummary &summary, DSTable *table) const;
};

// Periods of a time column: counts, or rates per hour, day, 7, 30, 90 or
// 180 days or year by the summary's time unit.
class DSCovariateTimeBarChartPainter : public DSCovariateBarChartPainter {
public:
    std::optional<std::string> secondaryTitleForColumns(const DSColumnSelection &columns,
                                                        const DSColumnSelection &covariates) override;
    bool confidenceAffectsMinimumSize() const override { return false; }
    bool willDrawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates) const override;
    QSizeF minimumSizeForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                 DSStyle *style, const uint8_t *mask, uint64_t length) override;
    std::vector<DSBarInfo> barsForCategories(const std::vector<std::shared_ptr<DSColumnCategory>> &categories,
                                             DSTable *table, DSStyle *style) override;
    std::optional<DSPictureTable> infoForColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                                                 const DSPictureMasks &masks) override;
    void drawColumns(const DSColumnSelection &columns, const DSColumnSelection &covariates,
                     const DSPictureMasks &masks, DSStyle *style, const QRectF &bounds, const QRectF &dirty,
                     bool screen, QPainter *context) override;

    int32_t temp_time_unit = 12;
};
