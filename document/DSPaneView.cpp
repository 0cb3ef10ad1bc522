#include "DSPaneView.h"

#include "DSStatDocument.h"
#include "DSStatDocumentPopoverViewController.h"

#include <QEvent>
#include <QMouseEvent>

DSPaneView::DSPaneView(QWidget *parent) : DSView(parent) {}

void DSMainPaneView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        event->accept();
        return;
    }
    DSPaneView::changeEvent(event);
}

void DSStatDocumentPaneView::mouseReleaseEvent(QMouseEvent *event)
{
    if (document_) {
        if (DSStatDocumentPopoverViewController *popover = document_->filter_set_controller())
            popover->closePopoverIfAttached();
    }
    DSPaneView::mouseReleaseEvent(event);
}
