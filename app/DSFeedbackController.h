#pragma once

#include "DSNibController.h"

#include <QPointer>
#include <QString>
#include <QUrl>

class QLabel;
class QLineEdit;
class QWidget;

// The feedback window: how to send feedback by e-mail, with three ways to
// do it. Nothing is sent from here: the user's mail program or browser
// opens with the address and subject filled in, or the address is copied.
// The address and the web-mail page are user defaults ("feedback_address",
// "webmail_compose_url").
class DSFeedbackController : public DSNibController {
    Q_OBJECT
public:
    explicit DSFeedbackController(QObject *parent = nullptr);

    QString nibName() const override { return QStringLiteral("Feedback"); }

    static QString feedbackAddress();
    // "Korvid <version> Feedback".
    static QString feedbackSubject();
    static QUrl mailURL();
    static QUrl gmailURL();

    void showFeedbackWindow(QObject *sender);
    void openMailURL(QObject *sender);
    void openGmailURL(QObject *sender);
    void copyEmailToClipboard(QObject *sender);

    QWidget *window() const { return feedback_window; }

    QPointer<QWidget> feedback_window;
    QPointer<QLabel> instructions_text_field;
    QPointer<QLineEdit> email_address_text_field;
};

// Registers the layout "Feedback".
void ds_install_feedback_window();
