#include "DSActionResponder.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMetaObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

// Text fields answer the text commands through their own slots.
const char *textSlot(const QString &action)
{
    if (action == QLatin1String("cut:"))
        return "cut";
    if (action == QLatin1String("copy:"))
        return "copy";
    if (action == QLatin1String("paste:"))
        return "paste";
    if (action == QLatin1String("selectAll:"))
        return "selectAll";
    if (action == QLatin1String("delete:"))
        return "delete";
    return nullptr;
}

bool isTextField(QWidget *widget)
{
    return qobject_cast<QLineEdit *>(widget) || qobject_cast<QTextEdit *>(widget) ||
           qobject_cast<QPlainTextEdit *>(widget);
}

bool validateText(QWidget *widget, const QString &action)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        if (action == QLatin1String("paste:"))
            return !line->isReadOnly() && QGuiApplication::clipboard()->mimeData() &&
                   QGuiApplication::clipboard()->mimeData()->hasText();
        if (action == QLatin1String("selectAll:"))
            return !line->text().isEmpty();
        if (action == QLatin1String("copy:"))
            return line->hasSelectedText();
        return line->hasSelectedText() && !line->isReadOnly();
    }
    return true;
}

} // namespace

QWidget *ds_responder_for_action(QWidget *window, const QString &action)
{
    if (!window)
        return nullptr;
    QWidget *focus = window->focusWidget();
    if (!focus && QApplication::focusWidget() && QApplication::focusWidget()->window() == window)
        focus = QApplication::focusWidget();
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (auto *responder = dynamic_cast<DSActionResponder *>(widget); responder && responder->respondsToAction(action))
            return widget;
        if (isTextField(widget) && textSlot(action))
            return widget;
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget); spin && textSlot(action))
            return widget;
        if (widget == window)
            return nullptr;
    }
    // With nothing focused the window itself answers, when it can.
    if (auto *responder = dynamic_cast<DSActionResponder *>(window); responder && responder->respondsToAction(action))
        return window;
    return nullptr;
}

bool ds_validate_action(QWidget *window, const QString &action)
{
    QWidget *widget = ds_responder_for_action(window, action);
    if (!widget)
        return false;
    if (auto *responder = dynamic_cast<DSActionResponder *>(widget))
        return responder->validateAction(action);
    return validateText(widget, action);
}

bool ds_send_action(QWidget *window, const QString &action)
{
    QWidget *widget = ds_responder_for_action(window, action);
    if (!widget)
        return false;
    if (auto *responder = dynamic_cast<DSActionResponder *>(widget)) {
        responder->performAction(action);
        return true;
    }
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
        if (QLineEdit *line = spin->findChild<QLineEdit *>())
            widget = line;
    }
    if (action == QLatin1String("delete:")) {
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            line->del();
        else if (auto *text = qobject_cast<QTextEdit *>(widget))
            text->textCursor().removeSelectedText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
            plain->textCursor().removeSelectedText();
        return true;
    }
    return QMetaObject::invokeMethod(widget, textSlot(action));
}
