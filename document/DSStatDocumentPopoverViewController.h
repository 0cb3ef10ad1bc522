#pragma once

#include "DSPopover.h"
#include "DSStatDocumentViewController.h"

#include <QPointer>

// A popover toggled from the control that opened it.
class DSStatDocumentPopoverViewController : public DSStatDocumentViewController, public DSPopoverDelegate {
    Q_OBJECT
public:
    explicit DSStatDocumentPopoverViewController(QObject *parent = nullptr);

    // The controller's own document, else its owner's.
    DSStatDocument *document() const override;

    DSPopover *popover() const { return popover_; }
    void setPopover(DSPopover *popover);

    DSStatDocumentViewController *owner() const { return owner_; }
    void setOwner(DSStatDocumentViewController *owner) { owner_ = owner; }

    QWidget *calling_view() const { return calling_view_; }

    // Closes the popover when it is shown, else shows it beside the view's
    // rectangle at the edge; then refreshes with the view as sender.
    void showPopoverRelativeToRect(const QRect &rect, QWidget *view, DSRectEdge edge);
    void showPopoverRelativeToView(QWidget *view, DSRectEdge edge);

    void closePopover();
    // Closes it unless the user has detached it.
    void closePopoverIfAttached();

    // The toggle button that opened the popover pops back.
    void popoverWillClose(DSPopover *popover) override;
    bool popoverShouldClose(DSPopover *) override { return true; }

private:
    QPointer<DSPopover> popover_;
    DSStatDocumentViewController *owner_ = nullptr;
    QPointer<QWidget> calling_view_;
};
