#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a widget's window by a press and drag on the widget: through the
// window system where it can, else by following the drag (offscreen, some
// compositors). Each handler answers whether it took the event.
class DSWindowDrag {
public:
    bool press(QWidget *widget, QMouseEvent *event);
    bool move(QWidget *widget, QMouseEvent *event);
    bool release(QMouseEvent *event);

private:
    bool dragging_ = false;
    QPoint grab_; // the press's offset from the window's top left, global
};
