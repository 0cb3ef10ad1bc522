#pragma once

#include "DSStatDocumentMenuDelegate.h"

// The Edit menu: Undo and Redo of the document's undo manager, titled with
// its action names, and the commands that go to the view with the focus
// (cut, copy, paste, delete, select all).
class DSEditMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void populateMenu(QMenu *menu);
    void menuNeedsUpdate(QMenu *menu) override;

    void undo();
    void redo();
    // Sends the command to the responder of the document's window.
    void sendAction(const char *action);

private:
    void step(bool redoing);
};
