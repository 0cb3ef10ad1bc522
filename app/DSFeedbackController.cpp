#include "DSFeedbackController.h"

#include "DSDesktopOpen.h"
#include "DSNibRegistry.h"

#include "DSUserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWidget>

#ifndef KORVID_VERSION
#define KORVID_VERSION "0.1"
#endif

namespace {

using C = DSFeedbackController;

bool Feedback_nib(QObject *owner_object, QObjectList &top_level_objects)
{
    auto *owner = qobject_cast<C *>(owner_object);
    if (!owner)
        return false;
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("feedback_window"));
    window->setWindowTitle(QStringLiteral("Send Feedback"));
    owner->feedback_window = window;
    auto *layout = new QVBoxLayout(window);
    owner->instructions_text_field = new QLabel;
    owner->instructions_text_field->setWordWrap(true);
    owner->email_address_text_field = new QLineEdit;
    owner->email_address_text_field->setReadOnly(true);
    owner->email_address_text_field->setObjectName(QStringLiteral("email_address_text_field"));
    layout->addWidget(owner->instructions_text_field);
    layout->addWidget(owner->email_address_text_field);
    auto *buttons = new QHBoxLayout;
    auto add = [owner, buttons](const QString &title, void (C::*action)(QObject *)) {
        auto *button = new QPushButton(title);
        QObject::connect(button, &QPushButton::clicked, owner, [owner, button, action] { (owner->*action)(button); });
        buttons->addWidget(button);
    };
    add(QStringLiteral("Open Mail"), &C::openMailURL);
    add(QStringLiteral("Open Gmail"), &C::openGmailURL);
    add(QStringLiteral("Copy Address"), &C::copyEmailToClipboard);
    layout->addLayout(buttons);
    window->resize(440, 170);
    top_level_objects.append(window);
    return true;
}

} // namespace

void ds_install_feedback_window()
{
    ds_register_nib(QStringLiteral("Feedback"), Feedback_nib);
}

DSFeedbackController::DSFeedbackController(QObject *parent) : DSNibController(parent) {}

QString DSFeedbackController::feedbackAddress()
{
    return QString::fromStdString(DSUserDefaults::standardUserDefaults().stringForKey("feedback_address").value_or(""));
}

QString DSFeedbackController::feedbackSubject()
{
    return QStringLiteral("Korvid %1 Feedback").arg(QStringLiteral(KORVID_VERSION));
}

QUrl DSFeedbackController::mailURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(feedbackAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), feedbackSubject());
    url.setQuery(query);
    return url;
}

QUrl DSFeedbackController::gmailURL()
{
    // The compose page of the web-mail service: view=cm, fs=1, to, su.
    QUrl url(QString::fromStdString(
        DSUserDefaults::standardUserDefaults().stringForKey("webmail_compose_url").value_or("")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("view"), QStringLiteral("cm"));
    query.addQueryItem(QStringLiteral("fs"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("to"), feedbackAddress());
    query.addQueryItem(QStringLiteral("su"), feedbackSubject());
    url.setQuery(query);
    return url;
}

void DSFeedbackController::showFeedbackWindow(QObject *)
{
    if (!feedback_window)
        return;
    instructions_text_field->setText(
        QStringLiteral("We would love to hear what you think of Korvid. Please write to the address below, "
                       "and put “%1” in the subject line of your e-mail.")
            .arg(feedbackSubject()));
    email_address_text_field->setText(feedbackAddress());
    feedback_window->show();
    feedback_window->raise();
    feedback_window->activateWindow();
}

void DSFeedbackController::openMailURL(QObject *)
{
    ds_open_with_desktop(mailURL(), QStringLiteral("an e-mail program"), feedbackAddress(), feedback_window);
}

void DSFeedbackController::openGmailURL(QObject *)
{
    ds_open_with_desktop(gmailURL(), QStringLiteral("a web browser"), feedbackAddress(), feedback_window);
}

void DSFeedbackController::copyEmailToClipboard(QObject *)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        QApplication::beep();
        return;
    }
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(feedbackAddress());
    clipboard->setMimeData(data);
    if (clipboard->text() != feedbackAddress())
        QApplication::beep();
}
