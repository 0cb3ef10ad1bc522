// The picture of free text: the number of observations and of distinct
// values, in one line at the centre.
#pragma once

#include "DSStatPicturePainter.h"

class DSStatValueCountPainter : public DSStatPicturePainter {
public:
    bool willDrawColumn(DSColumn *column) const override;
    void drawColumn(DSColumn *column, const DSColumnCategory *category, const DSPictureMasks &masks,
                    DSStyle *style, const QRectF &rect, const QRectF &bounds, bool screen,
                    QPainter *context) override;

    // Observations (the sum of the counts) and values with a count above 0.
    static void countValues(DSColumn *column, const DSPictureMasks &masks, int64_t *observations, int64_t *values);
    // "(n observations, k values)" with the singular words for exactly 1.
    static QString countText(DSStyle *style, int64_t observations, int64_t values);
};
