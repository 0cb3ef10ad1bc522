#pragma once

#include "DSStatDocumentViewController.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QWidget;

// A document sheet: a window-modal dialog over the document window. A sheet
// that edits the document runs inside one undo group: saving makes it one
// undo step, cancelling reverts it and leaves nothing to undo or redo.
class DSStatDocumentSheetDelegate : public DSStatDocumentViewController {
    Q_OBJECT
public:
    explicit DSStatDocumentSheetDelegate(QObject *parent = nullptr);
    ~DSStatDocumentSheetDelegate() override;

    // The class name without "Delegate" and then "DS".
    QString nibName() const override;

    virtual bool isMakingChanges() const { return true; }

    // Shows the sheet on the parent window; beeps when that window already
    // has a sheet.
    void showSheet(QWidget *parent_window);
    // Cancel: ends the sheet and reverts what it changed.
    void closeSheet(QObject *sender = nullptr);
    // Accept: ends the sheet and keeps what it changed as one undo step.
    void saveSheet(QObject *sender = nullptr);

    virtual void willShowSheet() {}
    virtual void didShowSheet() {}
    // Answering false vetoes the cancel.
    virtual bool willCloseSheet() { return true; }
    virtual void didCloseSheet() {}
    // Answering false vetoes the save; used for validation.
    virtual bool willSaveSheet() { return true; }
    virtual void didSaveSheet() {}
    virtual void didEndSheet() {}

    // Commits a pending edit in the document window and keeps its focus.
    void cycleDocumentFirstResponder();
    // Commits the edit in progress in the sheet unless the focus is already
    // on the responder.
    void cycleFirstResponder(QWidget *responder);
    // Keeps the focus (text selected) in a field whose input is not valid and
    // answers false; otherwise cycles and answers true.
    bool cycleFirstResponder(QWidget *responder, QLineEdit *control);

    QDialog *sheet() const { return sheet_; }
    void setSheet(QDialog *sheet) { sheet_ = sheet; }

    // The sheet shown on a window, if any.
    static QDialog *attachedSheet(QWidget *window);

private:
    void sheetFinished(int code);
    // The undo group opened with the sheet: kept as one step, or undone
    // and left with nothing to undo or redo.
    void keepUndoGroup();
    void abandonUndoGroup();

    QPointer<QDialog> sheet_;
    QPointer<QWidget> parent_window;
    bool in_undo_group = false;
};
