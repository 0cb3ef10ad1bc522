// Starts the application on a real display (Xvfb) under a window manager,
// opens a saved document, changes it and writes a picture of the whole
// screen, the window's title bar with its unsaved-changes marker included.
#include "DSAppDelegate.h"
#include "DSDocumentController.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "screenshot_app.h"
#include "DSTableMenuDelegate.h"

#include "DSDataRoot.h"
#include "DSTable.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

using screenshot_app::waitForEvents;

// The exit status is 2 without an output argument and 1 when the document can't be made or saved
// or the picture can't be written. Otherwise it follows the window's modified flag, so a run
// without the marker fails too.
int main(int argc, char **argv)
{
    const char *output = screenshot_app::outputArgument(argc, argv, "picture.png");
    if (!output)
        return 2;
    const QString picture = QString::fromLocal8Bit(output);
    // The output path is read first because QApplication takes the options it recognises out of
    // argc and argv.
    QApplication application(argc, argv);
    screenshot_app::prepareApplication();
    DSAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    DSDocumentController *controller = delegate.documentController();

    // Holds the saved package for this run only: the folder is deleted when main returns.
    QTemporaryDir folder;
    const QString package = QDir(folder.path()).filePath(QStringLiteral("Survey.korvid"));
    DSError error;
    DSStatDocument *document = controller->openUntitledDocumentAndDisplay(true, &error);
    if (!document) {
        std::fprintf(stderr, "no document: %s\n", error.message.c_str());
        return 1;
    }
    document->data_root()->tableAtIndex(0)->setName("Survey 2026");
    // The rename is processed and saved here, which leaves the table added later as the change
    // behind the marker.
    document->processPendingChanges();
    if (!document->saveToURL(package, QString::fromLatin1(DSStatDocument::DocumentType), DSSaveOperation::SaveAs,
                             &error)) {
        std::fprintf(stderr, "not saved: %s\n", error.message.c_str());
        return 1;
    }
    DSStatDocumentWindow *window = document->document_window();
    window->resize(900, 500);
    window->move(40, 40);
    window->show();
    waitForEvents(800);
    // An unsaved change: a new table.
    ds_document_tables::createEmptyTable(document);
    document->processPendingChanges();
    waitForEvents(1200);
    std::printf("title \"%s\", modified %d\n", qPrintable(window->windowTitle()), int(window->isWindowModified()));

    QScreen *screen = QGuiApplication::primaryScreen();
    // Window id 0 means the screen itself, so the frame drawn by the window manager is in the
    // picture. The window's contents need 40 + 900 = 940 by 40 + 500 = 540 pixels, which leaves 60
    // each way within 1000 by 600 for the frame.
    const QPixmap shot = screen ? screen->grabWindow(0, 0, 0, 1000, 600) : QPixmap();
    if (shot.isNull() || !shot.save(picture, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", output);
        return 1;
    }
    std::printf("%s: %dx%d\n", output, shot.width(), shot.height());
    document->close();
    return window->isWindowModified() ? 0 : 1;
}
