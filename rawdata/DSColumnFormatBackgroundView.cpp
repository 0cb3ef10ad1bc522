/*
 * Switches a panel's window between refusing and taking the keyboard, and lets a press on its
 * background drag it. A press on a watched field reaches eventFilter, which lets the window take
 * keys; its deactivation reaches event, which stops that again. Mouse events go to the drag first
 * and to the base class when the drag declines them.
 */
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
    // The flag has to change first, since a window that refuses focus cannot be activated.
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
    if (!drag_.press(this, event))
        DSView::mousePressEvent(event);
}

void DSColumnFormatBackgroundView::mouseMoveEvent(QMouseEvent *event)
{
    if (!drag_.move(this, event))
        DSView::mouseMoveEvent(event);
}

void DSColumnFormatBackgroundView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!drag_.release(event))
        DSView::mouseReleaseEvent(event);
}
