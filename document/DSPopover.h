#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class DSPopoverDelegate;

// Where a popover opens beside the view it is anchored to, in the drawing
// coordinates of the application (y grows upward: the maximum-Y edge is the
// top of the view).
enum DSRectEdge : unsigned { DSMinXEdge = 0, DSMinYEdge = 1, DSMaxXEdge = 2, DSMaxYEdge = 3 };

// A popover: a Qt::Popup widget anchored to a view. The user may detach it,
// after which it stays open as a small tool window until closed.
class DSPopover : public QWidget {
    Q_OBJECT
public:
    explicit DSPopover(QWidget *parent = nullptr);

    void setDelegate(DSPopoverDelegate *delegate) { delegate_ = delegate; }
    DSPopoverDelegate *delegate() const { return delegate_; }

    // Content widget shown inside the popover (owned by the popover).
    void setContentView(QWidget *view);
    QWidget *contentView() const { return content_view; }

    bool isShown() const { return isVisible(); }
    bool isDetached() const { return detached; }

    // Shows the popover beside the rectangle of the view (the view's bounds
    // when the rectangle is empty) at the given edge.
    void showRelativeToRect(const QRect &rect, QWidget *view, DSRectEdge edge);

    // Turns the open popover into a window of its own that survives clicks
    // elsewhere, when its delegate lets it (popoverShouldDetach); tells the
    // delegate after. Dragging the popover by its background does this.
    void detach();

    // Closes the popover, asking its delegate first.
    void closePopover();

    // Escape closes the popover.
    void cancelOperation();

    // Full-screen toggling goes to the application's main window.
    void toggleFullScreen();

    // Where a popover of the given size opens beside the anchor rectangle
    // (in global coordinates).
    static QPoint positionFor(const QRect &anchor, const QSize &size, DSRectEdge edge);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void finishClosing();

    DSPopoverDelegate *delegate_ = nullptr;
    QWidget *content_view = nullptr;
    bool detached = false;
    bool closing = false;
    // A press on the background: where it was, and where the popover was.
    bool dragging_ = false;
    QPoint drag_origin_, drag_window_origin_;
};

// What a popover asks of and tells its controller.
class DSPopoverDelegate {
public:
    virtual ~DSPopoverDelegate() = default;
    virtual bool popoverShouldClose(DSPopover *) { return true; }
    virtual void popoverWillShow(DSPopover *) {}
    virtual void popoverDidShow(DSPopover *) {}
    virtual void popoverWillClose(DSPopover *) {}
    virtual void popoverDidClose(DSPopover *) {}
    virtual bool popoverShouldDetach(DSPopover *) { return false; }
    virtual void popoverDidDetach(DSPopover *) {}
};
