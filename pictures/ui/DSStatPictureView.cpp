/*
 * Draws one column's picture with a title and turns mouse input into a category selection. Drawing
 * and clicking both start from the active column and ask painterForColumn for the painter, so a
 * click is resolved by the same painter that drew the picture. clickAtPoint is the single place
 * where the selection changes; presses call it directly and pie chart drags call it repeatedly.
 * After a change, either the owner refreshes its views or the view repaints itself.
 */
#include "DSStatPictureView.h"

#include <QMouseEvent>
#include <QPainter>

#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSStatDocument.h"
#include "DSStatHistogramPainter.h"
#include "DSStatPieChartPainter.h"
#include "DSStatSurvivalCurvePainter.h"
#include "DSStatTimelinePainter.h"
#include "DSStatValueCountPainter.h"
#include "DSStyle.h"
#include "DSTableState.h"
#include "ds_text_drawing.h"

namespace {

// A drag selects once the pointer is this far from where the button went
// down (squared, in points).
constexpr double kDragStart = 9;

// Wraps a painter type in a function that makes a new instance at each call, so the list of
// factories itself holds no painters.
template <class T> DSStatDocumentSubview::PainterFactory painter_of()
{
    return [] { return std::make_unique<T>(); };
}

// The only category selected of the active column, or none.
std::shared_ptr<DSColumnCategory> active_column_category(DSTable *table)
{
    // No table, several selected columns, or several categories in the one column all give null,
    // so front() is reached only with exactly one category.
    DSColumnSelection *selection = table ? ds_table_state::column_selection(table) : nullptr;
    if (!selection || selection->count() != 1 || selection->numberOfCategoriesAtIndex(0) != 1)
        return nullptr;
    return selection->categoriesAtIndex(0).front();
}

} // namespace

DSStatPictureView::DSStatPictureView(QWidget *parent) : DSStatDocumentSubview(parent)
{
    // Without tracking, Qt sends move events only while a button is held, so mouseMoveEvent can
    // treat each one as part of a drag.
    setMouseTracking(false);
}

std::vector<DSStatDocumentSubview::PainterFactory> DSStatPictureView::painterClasses() const
{
    // The order matters: painterForColumn takes the first painter that accepts the column, so an
    // earlier entry wins when two would.
    return {painter_of<DSStatPieChartPainter>(), painter_of<DSStatHistogramPainter>(),
            painter_of<DSStatTimelinePainter>(), painter_of<DSStatSurvivalCurvePainter>(),
            painter_of<DSStatValueCountPainter>()};
}

std::unique_ptr<DSStatDocumentSubview> DSStatPictureView::makeFreshView() const
{
    // The new view has no picture owner until setPictureOwner is called, so clicks on it just
    // repaint it.
    return std::make_unique<DSStatPictureView>();
}

std::optional<QString> DSStatPictureView::suggestedFileName() const
{
    DSTable *table = active_table();
    DSColumn *column = table ? ds_table_state::active_column(table) : nullptr;
    if (!column)
        return std::nullopt;
    return QString::fromStdString(column->name()) + QStringLiteral(" summary");
}

DSStatPicturePainter *DSStatPictureView::painterForColumn(DSColumn *column) const
{
    // Painters that are not DSStatPicturePainter are passed over. The result is borrowed from
    // painters(), and null means that none draws this column.
    for (const auto &painter : painters())
        if (auto *p = dynamic_cast<DSStatPicturePainter *>(painter.get()); p && p->willDrawColumn(column))
            return p;
    return nullptr;
}

void DSStatPictureView::drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context)
{
    DSTable *table = active_table();
    DSColumn *column = table ? ds_table_state::active_column(table) : nullptr;
    DSStatDocument *doc = document();
    if (!column || !doc || !style)
        return;
    const std::shared_ptr<DSColumnCategory> category = active_column_category(table);
    DSPictureMasks masks;
    // Each call returns the length and fills in the matching mask pointer, so length and mask
    // always come as a pair.
    masks.include_length = doc->session().mask(&masks.include);
    masks.zoom_length = doc->session().zoomMask(&masks.zoom);
    DSStatPicturePainter *painter = painterForColumn(column);
    if (!painter)
        return;
    // Painting and hit testing both use this rectangle, from (0, 0) with the picture's size; they
    // must agree for clicks to land on what was drawn.
    const QRectF bounds(QPointF(0, 0), pictureSize());
    painter->drawColumn(column, category.get(), masks, style, rect, bounds, screen, context);
    std::optional<std::string> title = painter->distributionStringForColumn(column);
    if (!title)
        return;
    const std::string condition = doc->session().activeConditionString();
    if (!condition.empty())
        *title += " [" + condition + "]";
    // The title is drawn after the column, so it lies on top. Its area is inset by 10 at the sides
    // and 8 above and below: a 400 by 300 picture leaves 380 by 284. A style without this key
    // gives no title.
    if (const std::optional<DSTextStyle> text = style->textStyleForKey("SummaryTitleTextStyle")) {
        const QColor color = text->color;
        ds_draw_framed_text(QString::fromStdString(*title), int(painter->maximumNumberOfTitleLines()), 0,
                            text->font(), &color, context, bounds.adjusted(10, 8, -10, -8));
    }
}

void DSStatPictureView::clickAtPoint(QPointF point, int clickCount)
{
    // Each click starts a new, empty drag box, even when there is no active column. mouseMoveEvent
    // has to save the box around its call for this reason.
    drag_box = QRectF(point, QSizeF(0, 0));
    DSTable *table = active_table();
    DSColumn *column = table ? ds_table_state::active_column(table) : nullptr;
    if (!column)
        return;
    std::shared_ptr<DSColumnCategory> category;
    if (DSStatPicturePainter *painter = painterForColumn(column))
        category = painter->mouseDownAtPoint(point, column, QRectF(QPointF(0, 0), pictureSize()));
    DSColumnSelection *selection = ds_table_state::column_selection(table);
    // The old selection goes first, so a click replaces it, and a click that hits no category
    // leaves nothing selected.
    selection->removeAllCategories();
    if (category)
        selection->addCategory(category);
    if (picture_owner_) {
        picture_owner_->refreshSummaryTableSelection(this);
        picture_owner_->refreshSummaryViewNoTable(this);
        if (category && clickCount == 2)
            picture_owner_->showHideFormattingOptions(this);
    } else {
        update();
    }
}

void DSStatPictureView::mousePressEvent(QMouseEvent *event)
{
    last_drag_point = event->position();
    // QWidget's default double-click handler passes its event on to mousePressEvent, so the event
    // type tells the second press from a single one. The drag point stays in widget coordinates,
    // while the click needs picture coordinates.
    clickAtPoint(pictureLocation(event->position()), event->type() == QEvent::MouseButtonDblClick ? 2 : 1);
}

void DSStatPictureView::mouseMoveEvent(QMouseEvent *event)
{
    DSTable *table = active_table();
    DSColumn *column = table ? ds_table_state::active_column(table) : nullptr;
    if (!column || !dynamic_cast<DSStatPieChartPainter *>(painterForColumn(column))) {
        DSStatDocumentSubview::mouseMoveEvent(event);
        return;
    }
    const QPointF delta = event->position() - last_drag_point;
    last_drag_point = event->position();
    // The box's width grows with the motion right, its height with the
    // motion up.
    drag_box.setWidth(drag_box.width() + delta.x());
    // Widget y grows downwards, hence the minus sign.
    drag_box.setHeight(drag_box.height() - delta.y());
    // Moving 2 right and 2 up gives 8, still below 9, and selects nothing; 3 right gives 9 and
    // starts the drag. Once started, the drag goes on even if the pointer returns to its origin.
    if (!is_dragging_ && drag_box.width() * drag_box.width() + drag_box.height() * drag_box.height() < kDragStart)
        return;
    is_dragging_ = true;
    const QRectF keep = drag_box;
    // A count of 1 keeps a drag from opening the formatting options. The box is put back
    // afterwards because clickAtPoint empties it.
    clickAtPoint(pictureLocation(event->position()), 1);
    drag_box = keep;
}

void DSStatPictureView::mouseReleaseEvent(QMouseEvent *event)
{
    is_dragging_ = false;
    DSStatDocumentSubview::mouseReleaseEvent(event);
}
