#include "DSStatDocumentSheetDelegate.h"

#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"

#include "DSUndoManager.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace {
const char *const attached_sheet_property = "ds_attached_sheet";
}

DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate(QObject *parent) : DSStatDocumentViewController(parent) {}

DSStatDocumentSheetDelegate::~DSStatDocumentSheetDelegate()
{
    if (DSUndoManager *undo = document() ? document()->undoManager() : nullptr)
        undo->removeAllActionsWithTarget(this);
}

QString DSStatDocumentSheetDelegate::nibName() const
{
    return nibNameByRule(className(), 8);
}

QDialog *DSStatDocumentSheetDelegate::attachedSheet(QWidget *window)
{
    if (!window)
        return nullptr;
    auto *sheet = window->window()->property(attached_sheet_property).value<QDialog *>();
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

void DSStatDocumentSheetDelegate::showSheet(QWidget *parent)
{
    QWidget *window = parent ? parent->window() : nullptr;
    if (attachedSheet(window)) {
        QApplication::beep();
        return;
    }
    awakeFromNib();
    if (!sheet_)
        return;
    DSUndoManager *undo = document() ? document()->undoManager() : nullptr;
    if (isMakingChanges() && undo) {
        undo->beginUndoGrouping();
        in_undo_group = true;
    }
    willShowSheet();
    parent_window = window;
    if (window) {
        if (sheet_->parentWidget() != window)
            sheet_->setParent(window, sheet_->windowFlags() | Qt::Dialog);
        window->setProperty(attached_sheet_property, QVariant::fromValue(sheet_.data()));
    }
    sheet_->setWindowModality(Qt::WindowModal);
    disconnect(sheet_, &QDialog::finished, this, nullptr);
    connect(sheet_, &QDialog::finished, this, &DSStatDocumentSheetDelegate::sheetFinished);
    sheet_->open();
    didShowSheet();
}

void DSStatDocumentSheetDelegate::sheetFinished(int code)
{
    if (parent_window)
        parent_window->setProperty(attached_sheet_property, QVariant());
    didEndSheet();
    if (code == 1)
        didSaveSheet();
    else
        didCloseSheet();
    // A sheet let go by Escape or its window's close button rather than by
    // its own buttons would leave its undo group open, and every later
    // change inside it, out of reach of Undo.
    if (code == 1)
        keepUndoGroup();
    else
        abandonUndoGroup();
}

void DSStatDocumentSheetDelegate::closeSheet(QObject *)
{
    if (!willCloseSheet())
        return;
    if (sheet_)
        sheet_->done(0);
    abandonUndoGroup();
    cycleDocumentFirstResponder();
}

void DSStatDocumentSheetDelegate::abandonUndoGroup()
{
    DSUndoManager *undo = document() ? document()->undoManager() : nullptr;
    if (!isMakingChanges() || !undo || !in_undo_group)
        return;
    in_undo_group = false;
    undo->endUndoGrouping();
    undo->undoNestedGroup();
    // The registration clears the redo side; its removal on the next
    // turn of the event loop leaves nothing to undo or redo.
    QPointer<DSStatDocumentSheetDelegate> self(this);
    undo->registerUndo(this, [self] {
        if (self)
            self->closeSheet(nullptr);
    });
    undo->endEventGroup();
    QPointer<DSStatDocument> doc(document());
    QTimer::singleShot(0, this, [this, doc] {
        if (doc && doc->undoManager())
            doc->undoManager()->removeAllActionsWithTarget(this);
    });
}

void DSStatDocumentSheetDelegate::keepUndoGroup()
{
    DSUndoManager *undo = document() ? document()->undoManager() : nullptr;
    if (!isMakingChanges() || !undo || !in_undo_group)
        return;
    in_undo_group = false;
    document()->processPendingChanges();
    undo->endUndoGrouping();
}

void DSStatDocumentSheetDelegate::saveSheet(QObject *sender)
{
    if (!willSaveSheet())
        return;
    keepUndoGroup();
    if (document())
        document()->refreshView(sender);
    if (sheet_)
        sheet_->done(1);
    cycleDocumentFirstResponder();
}

void DSStatDocumentSheetDelegate::cycleDocumentFirstResponder()
{
    QWidget *window = parent_window.data();
    if (!window && document())
        window = document()->document_window();
    if (!window)
        return;
    QWidget *responder = window->focusWidget();
    if (!responder)
        return;
    responder->clearFocus();
    responder->setFocus(Qt::OtherFocusReason);
}

void DSStatDocumentSheetDelegate::cycleFirstResponder(QWidget *responder)
{
    if (!sheet_)
        return;
    QWidget *focus = sheet_->focusWidget();
    if (focus && focus != responder)
        focus->clearFocus();
}

bool DSStatDocumentSheetDelegate::cycleFirstResponder(QWidget *responder, QLineEdit *control)
{
    if (sheet_ && control && sheet_->focusWidget() == control && !control->hasAcceptableInput()) {
        control->selectAll();
        return false;
    }
    cycleFirstResponder(responder);
    return true;
}
