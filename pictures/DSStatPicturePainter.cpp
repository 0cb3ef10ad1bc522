/*
 * Gives the painters their default behaviour, which is to refuse the column, draw nothing and
 * answer no category or table, so a subclass overrides what it supports. The free functions supply
 * the confidence level and the category summary that the painters share.
 */
#include "DSStatPicturePainter.h"

#include <cmath>

#include "DSColumn.h"
#include "DSColumnStatistics.h"
#include "DSColumnCaches.h"
#include "DSTable.h"

bool DSStatPicturePainter::willDrawColumn(DSColumn *) const
{
    return false;
}

void DSStatPicturePainter::drawColumn(DSColumn *, const DSColumnCategory *, const DSPictureMasks &, DSStyle *,
                                      const QRectF &, const QRectF &, bool, QPainter *)
{
}

std::shared_ptr<DSColumnCategory> DSStatPicturePainter::mouseDownAtPoint(QPointF, DSColumn *, const QRectF &)
{
    return nullptr;
}

std::optional<std::string> DSStatPicturePainter::distributionStringForColumn(DSColumn *column)
{
    return "Distribution of " + column->longName();
}

std::optional<DSPictureTable> DSStatPicturePainter::infoForColumn(DSColumn *, const DSColumnCategory *,
                                                                 const DSPictureMasks &)
{
    return std::nullopt;
}

double ds_picture_confidence_level(const DSColumn *column)
{
    const DSTable *table = column ? column->table() : nullptr;
    const double level = table ? table->confidence_level() : std::nan("");
    // A NaN from a missing table fails isfinite, so it takes the same 0.95 fallback as a level of
    // 0, 1 or outside that range.
    return std::isfinite(level) && level > 0 && level < 1 ? level : 0.95;
}

double ds_picture_significance(const DSColumn *column)
{
    return 1 - ds_picture_confidence_level(column);
}

std::shared_ptr<DSColumnSummary> ds_picture_summary(DSColumn *column, const DSPictureMasks &masks)
{
    DSColumnCaches *caches = DSColumnStatistics::caches(column);
    // A cached summary is returned without comparing masks or significance, so temp_summary has to
    // be reset when either changes.
    if (caches && caches->temp_summary)
        return caches->temp_summary;
    std::shared_ptr<DSColumnSummary> summary = DSColumnStatistics::summaryForMask(
        column, masks.include, int64_t(masks.include_length), ds_picture_significance(column));
    if (caches)
        caches->temp_summary = summary;
    return summary;
}
