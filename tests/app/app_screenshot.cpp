// Starts the application on a real display (Xvfb), opens a saved document
// and writes a picture of its window to the path given.
#include "DSAppDelegate.h"
#include "DSDocumentController.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "screenshot_app.h"

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "store/DSManagedObjectContext.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

using screenshot_app::waitForEvents;

int main(int argc, char **argv)
{
    const char *output = screenshot_app::outputArgument(argc, argv, "picture.png");
    if (!output)
        return 2;
    const QString picture = QString::fromLocal8Bit(output);
    QApplication application(argc, argv);
    screenshot_app::prepareApplication();
    DSAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    DSDocumentController *controller = delegate.documentController();

    // A document with two tables, saved and closed ...
    QTemporaryDir folder;
    const QString package = QDir(folder.path()).filePath(QStringLiteral("Survey.korvid"));
    {
        DSError error;
        DSStatDocument *document = controller->openUntitledDocumentAndDisplay(false, &error);
        if (!document) {
            std::fprintf(stderr, "no document: %s\n", error.message.c_str());
            return 1;
        }
        DSDataRoot *root = document->data_root();
        root->tableAtIndex(0)->setName("Survey 2026");
        auto *second = document->managedObjectContext()->insertNewObject<DSDataTable>("DSDataTable");
        second->setDefaultValues();
        second->setName("Households");
        root->insertTable(second, 1);
        second->setData_root(root);
        second->makeDependencies();
        document->processPendingChanges();
        if (!document->saveToURL(package, QString::fromLatin1(DSStatDocument::DocumentType), DSSaveOperation::SaveAs,
                                 &error)) {
            std::fprintf(stderr, "not saved: %s\n", error.message.c_str());
            return 1;
        }
        document->close();
    }
    // ... then opened as the user would.
    DSError error;
    DSStatDocument *document = controller->openDocumentWithContentsOfURL(package, true, &error);
    if (!document) {
        std::fprintf(stderr, "not opened: %s\n", error.message.c_str());
        return 1;
    }
    DSStatDocumentWindow *window = document->document_window();
    window->resize(1180, 720);
    window->show();
    window->raise();
    waitForEvents(1500);

    QPixmap shot;
    if (QScreen *screen = window->screen())
        shot = screen->grabWindow(window->winId());
    if (shot.isNull() || shot.width() < 100)
        shot = window->grab();
    if (!shot.save(picture, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", output);
        return 1;
    }
    std::printf("%s: %dx%d\n", output, shot.width(), shot.height());
    controller->reviewUnsavedDocumentsAndClose();
    return 0;
}
