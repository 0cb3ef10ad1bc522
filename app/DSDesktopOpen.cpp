#include "DSDesktopOpen.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace {

QStringList &failures()
{
    static QStringList messages;
    return messages;
}

} // namespace

bool ds_open_with_desktop(const QUrl &url, const QString &what, const QString &address, QWidget *parent)
{
    if (url.isValid() && !url.isEmpty() && QDesktopServices::openUrl(url))
        return true;
    const QString message =
        QStringLiteral("Korvid could not open %1: no program on this computer answered. You can copy the address "
                       "and open it yourself:\n\n%2")
            .arg(what, address);
    failures().append(message);
    if (qEnvironmentVariableIsSet("KORVID_NO_ALERTS")) {
        qWarning("%s", qPrintable(message));
        return false;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvid"), message, QMessageBox::Close, parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton *copy = box.addButton(QStringLiteral("Copy Address"), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() == copy) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(address);
    }
    return false;
}

QStringList ds_desktop_open_failures()
{
    return failures();
}
