// The column picture: the picture of the active column of the active table
// by the first of five painters that takes it (pie chart, histogram,
// timeline, survival curve, value count), with a title above it. Clicks and
// drags on a pie chart select categories.
#pragma once

#include <QRectF>

#include "DSStatDocumentSubview.h"

class DSColumn;
class DSStatPicturePainter;

// What the view tells its owner after a click changed the category
// selection; the Summary's controller answers these.
class DSStatPictureViewOwner {
public:
    virtual ~DSStatPictureViewOwner() = default;
    virtual void refreshSummaryTableSelection(QObject *sender) = 0;
    virtual void refreshSummaryViewNoTable(QObject *sender) = 0;
    virtual void showHideFormattingOptions(QObject *sender) = 0;
};

class DSStatPictureView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSStatPictureView(QWidget *parent = nullptr);

    std::vector<PainterFactory> painterClasses() const override;
    std::unique_ptr<DSStatDocumentSubview> makeFreshView() const override;
    // "<column name> summary".
    std::optional<QString> suggestedFileName() const override;
    DSStatPicturePainter *painterForColumn(DSColumn *column) const;
    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;

    // The owner's answers to clicks; when the owner is not one, the view
    // redraws itself.
    void setPictureOwner(DSStatPictureViewOwner *owner) { picture_owner_ = owner; }

    // A click at a point in picture coordinates with a click count (what a
    // mouse press does).
    void clickAtPoint(QPointF point, int clickCount);
    bool is_dragging() const { return is_dragging_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DSStatPictureViewOwner *picture_owner_ = nullptr;
    bool is_dragging_ = false;
    QRectF drag_box;
    QPointF last_drag_point;
};
