// The painters of the column picture: each says whether it draws a column
// and draws it into a painter whose coordinates are points with y growing
// upward. The view asks them in a fixed order; the first that accepts
// draws. Painters count the records of the include mask and take the range
// of their axes from the records of the zoom mask (null: all records).
#pragma once

#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DSDate.h"
#include "DSPicturePainterBase.h"

class DSColumn;
class DSColumnCategory;
class DSStyle;

// One cell of a picture's data table: none, a number, a count, a text or a
// period.
using DSPictureCell = std::variant<std::monostate, double, int64_t, std::string, DSDate>;
// Rows of cells; the first row is the header.
using DSPictureTable = std::vector<std::vector<DSPictureCell>>;

// What one drawing of a column reads: the masks with their lengths in bytes.
struct DSPictureMasks {
    const uint8_t *include = nullptr;
    uint64_t include_length = 0;
    const uint8_t *zoom = nullptr;
    uint64_t zoom_length = 0;
};

class DSStatPicturePainter : public DSPicturePainterBase {
public:

    virtual bool willDrawColumn(DSColumn *column) const;
    // rect: the part to draw; bounds: the view's bounds; screen: drawing
    // for the screen rather than for export.
    virtual void drawColumn(DSColumn *column, const DSColumnCategory *category, const DSPictureMasks &masks,
                            DSStyle *style, const QRectF &rect, const QRectF &bounds, bool screen,
                            QPainter *context);
    virtual int64_t maximumNumberOfTitleLines() const { return 1; }
    // The category under a point of the view; none here.
    virtual std::shared_ptr<DSColumnCategory> mouseDownAtPoint(QPointF point, DSColumn *column,
                                                               const QRectF &bounds);
    // "Distribution of <long name>".
    virtual std::optional<std::string> distributionStringForColumn(DSColumn *column);
    // The data behind the picture; none here.
    virtual std::optional<DSPictureTable> infoForColumn(DSColumn *column, const DSColumnCategory *category,
                                                        const DSPictureMasks &masks);
};

// The significance of a table's confidence level: 1 - level (0.05 when
// the table has none).
double ds_picture_significance(const DSColumn *column);
double ds_picture_confidence_level(const DSColumn *column);
// The column's category summary, computed over the include mask at the
// table's significance and cached on the column when absent.
std::shared_ptr<class DSColumnSummary> ds_picture_summary(DSColumn *column, const DSPictureMasks &masks);
