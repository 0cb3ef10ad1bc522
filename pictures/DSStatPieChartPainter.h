// The picture of a column treated as categories and of an indicator column:
// the observed sample as one pie of counts and the estimated population as
// a pie of the lower ends of the proportions' intervals with "Uncertain"
// wedges between them. Labels never overlap each other or the titles.
#pragma once

#include <QColor>

#include <string>
#include <vector>

#include "DSStatPicturePainter.h"

class DSColumnSummary;

// One wedge of a pie.
struct DSPieSlice {
    double value = 0;
    std::string label;
    std::string label2;
    QColor color = Qt::white;
    QColor text_color = Qt::black;
    double width = 0;
    double priority = 0;
    bool high_priority = false;
};

// Where a wedge went: its angles in radians, counter-clockwise from the
// x axis (y upward), the first starting straight up for offset 0.
struct DSPieWedge {
    double start = 0, end = 0;
};

class DSStatPieChartPainter : public DSStatPicturePainter {
public:
    bool willDrawColumn(DSColumn *column) const override;
    int64_t maximumNumberOfTitleLines() const override { return 2; }
    void drawColumn(DSColumn *column, const DSColumnCategory *category, const DSPictureMasks &masks,
                    DSStyle *style, const QRectF &rect, const QRectF &bounds, bool screen,
                    QPainter *context) override;
    std::shared_ptr<DSColumnCategory> mouseDownAtPoint(QPointF point, DSColumn *column,
                                                       const QRectF &bounds) override;
    std::optional<DSPictureTable> infoForColumn(DSColumn *column, const DSColumnCategory *category,
                                                const DSPictureMasks &masks) override;

    static std::shared_ptr<DSColumnCategory> categoryAtAngle(double angle, const DSColumnSummary &summary,
                                                             bool showMissing);
    // The category whose wedge of the estimated pie (slices as drawn)
    // holds the angle; none in an uncertain wedge.
    static std::shared_ptr<DSColumnCategory> categoryAtEstimatedAngle(double angle, const DSColumnSummary &summary,
                                                                      const std::vector<DSPieSlice> &slices);
    // The slices of the two pies for a summary.
    static std::vector<DSPieSlice> observedSlices(const DSColumnSummary &summary, const DSColumnCategory *active,
                                                  bool show, DSStyle *style);
    static std::vector<DSPieSlice> estimatedSlices(const DSColumnSummary &summary, const DSColumnCategory *active,
                                                   DSStyle *style);
    // The angles of each slice (empty for a value of 0).
    static std::vector<DSPieWedge> wedgeAngles(const std::vector<DSPieSlice> &slices, double offset);
    // Draws one pie in the rectangle; answers its radius (0 when none fits).
    // labelBounds: the occupied rectangles, shared by the pies of a picture;
    // without it no labels are drawn.
    static double drawPieChart(const std::vector<DSPieSlice> &slices, double offset,
                               std::vector<QRectF> *labelBounds, const std::string *title,
                               double horizontalMargin, double verticalMargin, DSStyle *style,
                               const QRectF &bounds, bool screen, QPainter *context);

    double temp_pie_radius = 0;
    // The slices of the last drawing, observed and estimated.
    std::vector<DSPieSlice> temp_observed, temp_estimated;
};
