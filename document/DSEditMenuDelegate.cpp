#include "DSEditMenuDelegate.h"

#include "DSActionResponder.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSUndoManager.h"

#include <QAction>
#include <QMenu>

void DSEditMenuDelegate::populateMenu(QMenu *menu)
{
    addItem(menu, QStringLiteral("Undo"), "undo:", [this] { undo(); }, QKeySequence::Undo);
    addItem(menu, QStringLiteral("Redo"), "redo:", [this] { redo(); }, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    menu->addSeparator();
    addItem(menu, QStringLiteral("Cut"), "cut:", [this] { sendAction("cut:"); }, QKeySequence::Cut);
    addItem(menu, QStringLiteral("Copy"), "copy:", [this] { sendAction("copy:"); }, QKeySequence::Copy);
    addItem(menu, QStringLiteral("Paste"), "paste:", [this] { sendAction("paste:"); }, QKeySequence::Paste);
    QAction *remove = addItem(menu, QStringLiteral("Delete"), "delete:", [this] { sendAction("delete:"); });
    remove->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    addItem(menu, QStringLiteral("Select All"), "selectAll:", [this] { sendAction("selectAll:"); },
            QKeySequence::SelectAll);
    attachToMenu(menu);
    menuNeedsUpdate(menu);
}

void DSEditMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSStatDocument *doc = document();
    DSUndoManager *undo = doc ? doc->undoManager() : nullptr;
    QWidget *window = doc ? doc->document_window() : nullptr;
    for (QAction *item : menu->actions()) {
        const QString action = item->objectName();
        if (action == QLatin1String("undo:")) {
            const bool can = undo && undo->canUndo();
            const QString name = can ? QString::fromStdString(undo->undoActionName()) : QString();
            item->setText(name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo %1").arg(name));
            item->setEnabled(can);
        } else if (action == QLatin1String("redo:")) {
            const bool can = undo && undo->canRedo();
            const QString name = can ? QString::fromStdString(undo->redoActionName()) : QString();
            item->setText(name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo %1").arg(name));
            item->setEnabled(can);
        } else if (!action.isEmpty()) {
            item->setEnabled(ds_validate_action(window, action));
        }
    }
}

void DSEditMenuDelegate::undo() { step(false); }
void DSEditMenuDelegate::redo() { step(true); }

void DSEditMenuDelegate::step(bool redoing)
{
    DSStatDocument *doc = document();
    DSUndoManager *undo = doc ? doc->undoManager() : nullptr;
    if (!undo)
        return;
    // The changes of the current event make the step that is undone.
    doc->processPendingChanges();
    undo->endEventGroup();
    if (redoing && undo->canRedo())
        undo->redo();
    else if (!redoing && undo->canUndo())
        undo->undo();
}

void DSEditMenuDelegate::sendAction(const char *action)
{
    DSStatDocument *doc = document();
    if (doc)
        ds_send_action(doc->document_window(), QString::fromLatin1(action));
}
