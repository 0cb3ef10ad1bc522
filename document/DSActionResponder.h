#pragma once

#include <QString>

class QWidget;

// A view that answers the Edit menu's commands ("copy:", "paste:",
// "delete:", "cut:", "selectAll:") while it or a view inside it has the
// focus; the commands go to the first responder from the focus outwards.
class DSActionResponder {
public:
    virtual ~DSActionResponder() = default;
    // Whether the view handles the command at all; then validateAction says
    // whether it can act now.
    virtual bool respondsToAction(const QString &action) const = 0;
    virtual bool validateAction(const QString &action) const = 0;
    virtual void performAction(const QString &action) = 0;
};

// The first view from the window's focus outwards that handles the command
// (a responder, or a text field for the text commands); null when none.
QWidget *ds_responder_for_action(QWidget *window, const QString &action);
bool ds_validate_action(QWidget *window, const QString &action);
// False when no view handles the command.
bool ds_send_action(QWidget *window, const QString &action);
