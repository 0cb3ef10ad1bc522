/*
 * Offers each mouse event to the window drag first and passes it on to QTabWidget only when the
 * drag returns false, so each event has one handler.
 */
#include "DSFormattingTabView.h"

#include <QMouseEvent>

DSFormattingTabView::DSFormattingTabView(QWidget *parent) : QTabWidget(parent) {}

void DSFormattingTabView::mousePressEvent(QMouseEvent *event)
{
    if (!drag_.press(this, event))
        QTabWidget::mousePressEvent(event);
}

void DSFormattingTabView::mouseMoveEvent(QMouseEvent *event)
{
    if (!drag_.move(this, event))
        QTabWidget::mouseMoveEvent(event);
}

void DSFormattingTabView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!drag_.release(event))
        QTabWidget::mouseReleaseEvent(event);
}
