#include "DSColumnFormatBackgroundView.h"

#include <QMouseEvent>
#include <QWindow>

DSColumnFormatBackgroundView::DSColumnFormatBackgroundView(QWidget *parent) : DSView(parent) {}

void DSColumnFormatBackgroundView::takeKeysFor(const QList<QWidget *> &fields)
{
    for (QWidget *field : fields)
        field->installEventFilter(this);
}

void DSColumnFormatBackgroundView::acceptKeys(bool accept)
{
    // The window's own flag: the widget's would hide and show the panel.
    if (QWindow *handle = windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, !accept);
    if (accept)
        activateWindow();
}

bool DSColumnFormatBackgroundView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        acceptKeys(true);
    return DSView::eventFilter(watched, event);
}

bool DSColumnFormatBackgroundView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate)
        acceptKeys(false);
    return DSView::event(event);
}

void DSColumnFormatBackgroundView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        DSView::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow *handle = window()->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    // No window system move (offscreen, some compositors): follow the drag.
    dragging_ = true;
    grab_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void DSColumnFormatBackgroundView::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_) {
        DSView::mouseMoveEvent(event);
        return;
    }
    window()->move(event->globalPosition().toPoint() - grab_);
    event->accept();
}

void DSColumnFormatBackgroundView::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        event->accept();
        return;
    }
    DSView::mouseReleaseEvent(event);
}
