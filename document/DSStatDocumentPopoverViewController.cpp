#include "DSStatDocumentPopoverViewController.h"

#include <QAbstractButton>

DSStatDocumentPopoverViewController::DSStatDocumentPopoverViewController(QObject *parent)
    : DSStatDocumentViewController(parent)
{
}

DSStatDocument *DSStatDocumentPopoverViewController::document() const
{
    if (DSStatDocument *own = DSStatDocumentViewController::document())
        return own;
    return owner_ ? owner_->document() : nullptr;
}

void DSStatDocumentPopoverViewController::setPopover(DSPopover *popover)
{
    popover_ = popover;
    if (popover)
        popover->setDelegate(this);
}

void DSStatDocumentPopoverViewController::showPopoverRelativeToRect(const QRect &rect, QWidget *view, DSRectEdge edge)
{
    calling_view_ = view;
    if (popover_) {
        if (popover_->isShown())
            popover_->closePopover();
        else
            popover_->showRelativeToRect(rect, view, edge);
    }
    refreshView(view);
}

void DSStatDocumentPopoverViewController::showPopoverRelativeToView(QWidget *view, DSRectEdge edge)
{
    showPopoverRelativeToRect(QRect(), view, edge);
}

void DSStatDocumentPopoverViewController::closePopover()
{
    if (popover_)
        popover_->closePopover();
}

void DSStatDocumentPopoverViewController::closePopoverIfAttached()
{
    if (popover_ && !popover_->isDetached())
        popover_->closePopover();
}

void DSStatDocumentPopoverViewController::popoverWillClose(DSPopover *)
{
    if (auto *button = qobject_cast<QAbstractButton *>(calling_view_.data())) {
        if (button->isCheckable())
            button->setChecked(false);
    }
    calling_view_ = nullptr;
}
