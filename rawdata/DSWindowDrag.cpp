/*
 * A left press is first offered to the window system; if that declines, the press records a grab
 * point, moves follow it, and a left release ends the drag.
 */
#include "DSWindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool DSWindowDrag::press(QWidget *widget, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    event->accept();
    QWidget *window = widget->window();
    QWindow *handle = window->windowHandle();
    if (handle && handle->startSystemMove())
        return true;
    dragging_ = true;
    // Measured from the frame because QWidget::move places the frame: press (130, 90), frame (100,
    // 50), grab (30, 40).
    grab_ = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    return true;
}

bool DSWindowDrag::move(QWidget *widget, QMouseEvent *event)
{
    if (!dragging_)
        return false;
    widget->window()->move(event->globalPosition().toPoint() - grab_);
    event->accept();
    return true;
}

bool DSWindowDrag::release(QMouseEvent *event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return false;
    dragging_ = false;
    event->accept();
    return true;
}
