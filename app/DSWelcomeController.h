#pragma once

#include "DSStatDocumentViewController.h"

#include <QLabel>
#include <QPointer>

class QCheckBox;
class QMenu;
class QPushButton;
class QWidget;

// The review link of the welcome window: the whole field shows the pointing
// hand, and a click remembers that the user followed it (the window hides
// the link at its next refresh) before the link is followed.
class DSDisappearingTextField : public QLabel {
    Q_OBJECT
public:
    explicit DSDisappearingTextField(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The welcome window: open a file, reopen a recent document, start the
// tutorial, or keep the window from showing at launch.
class DSWelcomeController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    explicit DSWelcomeController(QObject *parent = nullptr);

    QString nibName() const override { return QStringLiteral("Welcome"); }
    void didLoadNib() override;

    static QString welcomeMessage();
    static QString exclamatoryWelcomeMessage();
    // "Open an existing Korvid document, ..., or R workspace."
    static QString openExistingFileToolTip();
    // The review page: the user default "review_url".
    static QString reviewURL();

    void refreshView(QObject *sender) override;
    void beginTutorial(QObject *sender);
    void toggleAlwaysOpenWelcome(QObject *sender);
    void openRecentDocument(const QString &path);
    void menuNeedsUpdate(QMenu *menu);
    void windowDidBecomeKey();

    QWidget *window() const { return window_; }

    // ---- Outlets
    QPointer<QWidget> window_;
    QPointer<QLabel> welcome_message_text_field;
    QPointer<DSDisappearingTextField> rate_in_app_store_text_field;
    QPointer<QCheckBox> always_show_splash_button;
    QPointer<QPushButton> open_existing_file_button;
    QPointer<QPushButton> open_recent_file_button;
    QPointer<QPushButton> tutorial_button;
    QPointer<QWidget> tutorial_message_view;
    QPointer<QLabel> icon_image_view;
};

// Registers the layout "Welcome".
void ds_install_welcome_window();
