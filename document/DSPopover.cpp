#include "DSPopover.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

DSPopover::DSPopover(QWidget *parent) : QWidget(parent, Qt::Popup)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
}

void DSPopover::setContentView(QWidget *view)
{
    if (content_view == view)
        return;
    delete content_view;
    content_view = view;
    if (view)
        layout()->addWidget(view);
}

QPoint DSPopover::positionFor(const QRect &anchor, const QSize &size, DSRectEdge edge)
{
    const int centred_x = anchor.x() + (anchor.width() - size.width()) / 2;
    const int centred_y = anchor.y() + (anchor.height() - size.height()) / 2;
    switch (edge) {
    case DSMinXEdge:
        return QPoint(anchor.x() - size.width(), centred_y);
    case DSMaxXEdge:
        return QPoint(anchor.x() + anchor.width(), centred_y);
    case DSMinYEdge:
        return QPoint(centred_x, anchor.y() + anchor.height());
    case DSMaxYEdge:
    default:
        return QPoint(centred_x, anchor.y() - size.height());
    }
}

void DSPopover::showRelativeToRect(const QRect &rect, QWidget *view, DSRectEdge edge)
{
    if (delegate_)
        delegate_->popoverWillShow(this);
    QRect local = rect.isEmpty() && view ? view->rect() : rect;
    QRect anchor = view ? QRect(view->mapToGlobal(local.topLeft()), local.size()) : local;
    adjustSize();
    QPoint origin = positionFor(anchor, size(), edge);
    if (QScreen *screen = view ? view->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        origin.setX(qBound(available.left(), origin.x(), qMax(available.left(), available.right() - width())));
        origin.setY(qBound(available.top(), origin.y(), qMax(available.top(), available.bottom() - height())));
    }
    move(origin);
    show();
    if (delegate_)
        delegate_->popoverDidShow(this);
}

void DSPopover::detach()
{
    if (detached || !delegate_ || !delegate_->popoverShouldDetach(this))
        return;
    const QPoint where = pos();
    const bool shown = isVisible();
    detached = true;
    // Changing the flags hides the window for a moment; that is no close.
    closing = true;
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    move(where);
    if (shown)
        show();
    closing = false;
    delegate_->popoverDidDetach(this);
}

void DSPopover::closePopover()
{
    if (!isVisible())
        return;
    if (delegate_ && !delegate_->popoverShouldClose(this))
        return;
    closing = true;
    if (delegate_)
        delegate_->popoverWillClose(this);
    hide();
    closing = false;
    finishClosing();
}

void DSPopover::finishClosing()
{
    if (detached) {
        // Changing the window flags inside a hide is not safe; the popover
        // becomes a popup again on the next turn of the event loop.
        detached = false;
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                setWindowFlags(Qt::Popup);
        });
    }
    if (delegate_)
        delegate_->popoverDidClose(this);
}

void DSPopover::cancelOperation()
{
    closePopover();
}

void DSPopover::toggleFullScreen()
{
    QWidget *main = QApplication::activeWindow();
    if (!main || main == this)
        return;
    if (main->isFullScreen())
        main->showNormal();
    else
        main->showFullScreen();
}

void DSPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DSPopover::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        drag_origin_ = event->globalPosition().toPoint();
        drag_window_origin_ = pos();
    }
    QWidget::mousePressEvent(event);
}

void DSPopover::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint moved = event->globalPosition().toPoint() - drag_origin_;
    if (!detached && moved.manhattanLength() >= QApplication::startDragDistance())
        detach();
    // Once detached, the window follows the pointer.
    if (detached)
        move(drag_window_origin_ + moved);
    event->accept();
}

void DSPopover::mouseReleaseEvent(QMouseEvent *event)
{
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void DSPopover::closeEvent(QCloseEvent *event)
{
    if (!closing && delegate_ && !delegate_->popoverShouldClose(this)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void DSPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A popup hidden by Qt itself (a click outside it) goes through the same
    // closing notices as an explicit close.
    if (!closing && !event->spontaneous() && delegate_) {
        closing = true;
        delegate_->popoverWillClose(this);
        closing = false;
        finishClosing();
    }
}
