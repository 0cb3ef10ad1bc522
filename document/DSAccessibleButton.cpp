#include "DSAccessibleButton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {

// A button as the accessibility tree sees it. Its press and toggle actions
// both click it, so a button acts the same however it is toggled; the
// state is read when asked, since a button may become checkable after the
// tree first met it.
class DSAccessibleButton : public QAccessibleWidget {
public:
    explicit DSAccessibleButton(QAbstractButton *button) : QAccessibleWidget(button, role_of(button))
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            QString name = button()->text();
            name.remove(QLatin1Char('&'));
            if (name.isEmpty())
                name = button()->toolTip();
            if (!name.isEmpty())
                return name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        if (button()->isDown())
            s.pressed = true;
        if (hasMenu())
            s.hasPopup = true;
        if (auto *push = qobject_cast<QPushButton *>(button()); push && push->isDefault())
            s.defaultButton = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            names << (button()->isCheckable() ? QAccessibleActionInterface::toggleAction()
                                              : QAccessibleActionInterface::pressAction());
            if (button()->isCheckable())
                names << QAccessibleActionInterface::pressAction();
            if (hasMenu())
                names << QAccessibleActionInterface::showMenuAction();
        }
        return names;
    }

    void doAction(const QString &name) override
    {
        if (!widget()->isEnabled())
            return;
        if (name == QAccessibleActionInterface::pressAction() || name == QAccessibleActionInterface::toggleAction()) {
            button()->click();
        } else if (name == QAccessibleActionInterface::showMenuAction()) {
            if (auto *tool = qobject_cast<QToolButton *>(button()))
                tool->showMenu();
            else if (auto *push = qobject_cast<QPushButton *>(button()))
                push->showMenu();
        }
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(object()); }

    bool hasMenu() const
    {
        if (auto *tool = qobject_cast<QToolButton *>(button()))
            return tool->menu() != nullptr;
        if (auto *push = qobject_cast<QPushButton *>(button()))
            return push->menu() != nullptr;
        return false;
    }

    static QAccessible::Role role_of(QAbstractButton *button)
    {
        if (qobject_cast<QRadioButton *>(button))
            return QAccessible::RadioButton;
        if (qobject_cast<QCheckBox *>(button))
            return QAccessible::CheckBox;
        return QAccessible::Button;
    }
};

QAccessibleInterface *make_interface(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    return button ? new DSAccessibleButton(button) : nullptr;
}

} // namespace

void ds_install_accessible_buttons()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(make_interface);
}
