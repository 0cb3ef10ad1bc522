// Starts the application on a real display (Xvfb) and writes a picture of
// each of its own windows to the folder given: the welcome window at launch,
// Preferences, the feedback window, and the tutorial on its sample document.
#include "DSApplicationMenus.h"
#include "DSDocumentController.h"
#include "DSFeedbackController.h"
#include "DSPreferencesController.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "screenshot_app.h"
#include "DSTutorialController.h"
#include "DSWelcomeController.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace {

using screenshot_app::waitForEvents;

// Shows the window, lets events run so that it is laid out and painted, and saves it as PNG. A
// null window gives false and prints nothing, while a failed grab or save still prints its line
// before false is returned.
bool shoot(QWidget *window, const QString &path)
{
    if (!window)
        return false;
    window->show();
    window->raise();
    waitForEvents(800);
    // QWidget::grab renders the widget itself, so the picture has no title bar and nothing that
    // overlaps it on the screen.
    QPixmap shot = window->grab();
    const bool ok = !shot.isNull() && shot.save(path, "PNG");
    std::printf("%s: %dx%d\n", qPrintable(path), shot.width(), shot.height());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const char *output = screenshot_app::outputArgument(argc, argv, "folder");
    if (!output)
        return 2;
    const QDir folder(QString::fromLocal8Bit(output));
    QApplication application(argc, argv);
    screenshot_app::prepareApplication();
    DSApplicationMenus delegate;
    DSAppDelegate::installStyleFormatters();
    delegate.applicationDidFinishLaunching();

    // Failures add up in ok instead of ending the run, so one bad window doesn't cost the other
    // pictures. The cast gives null for a missing controller or one of another class, and the &&
    // then skips the shot.
    bool ok = true;
    auto *welcome = qobject_cast<DSWelcomeController *>(delegate.controllerNamed("welcome"));
    ok &= welcome && shoot(welcome->window(), folder.filePath("welcome_window.png"));

    delegate.showPreferences();
    auto *preferences = qobject_cast<DSPreferencesController *>(delegate.controllerNamed("preferences"));
    ok &= preferences && shoot(preferences->window(), folder.filePath("preferences_window.png"));
    // Hidden again so that it can't cover the document in the screen grab at the end.
    if (preferences)
        preferences->window()->hide();

    delegate.openFeedbackURL();
    auto *feedback = qobject_cast<DSFeedbackController *>(delegate.controllerNamed("feedback"));
    ok &= feedback && shoot(feedback->window(), folder.filePath("feedback_window.png"));
    if (feedback)
        feedback->window()->hide();

    // The tutorial: its document window with the panel over its corner.
    DSError error;
    // Unlike a missing window, this failure ends the run, because the steps below use the
    // tutorial's document and controller without a null check.
    if (!delegate.beginTutorial(&error)) {
        std::fprintf(stderr, "no tutorial: %s\n", error.message.c_str());
        return 1;
    }
    auto *tutorial = qobject_cast<DSTutorialController *>(delegate.controllerNamed("tutorial"));
    DSStatDocument *document = delegate.tutorialDocument();
    DSStatDocumentWindow *window = document->document_window();
    window->resize(1180, 720);
    window->move(0, 0);
    window->show();
    tutorial->stepForward(nullptr);
    // Puts the panel inside the document window's right edge. With a frame from 0 to 1179 and a
    // panel 300 wide, its left edge is at 1179 - 300 - 30 = 849.
    tutorial->window()->move(window->frameGeometry().right() - tutorial->window()->width() - 30, 90);
    tutorial->window()->show();
    waitForEvents(1500);
    ok &= shoot(tutorial->window(), folder.filePath("tutorial_panel.png"));
    // The panel is a window of its own, so grabbing the document window alone would leave it out.
    // The screen area of 1200 by 760 takes in both.
    QPixmap whole = window->screen()->grabWindow(0, 0, 0, 1200, 760);
    ok &= !whole.isNull() && whole.save(folder.filePath("tutorial_document.png"), "PNG");
    std::printf("%s: %dx%d\n", qPrintable(folder.filePath("tutorial_document.png")), whole.width(), whole.height());
    delegate.documentController()->reviewUnsavedDocumentsAndClose();
    return ok ? 0 : 1;
}
