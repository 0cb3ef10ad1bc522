#pragma once

#include "DSError.h"

#include <QList>
#include <QObject>
#include <QString>

class DSServices;
class DSStatDocument;
class QWidget;

// Installs the save panel that asks for an untitled document's first path.
void ds_install_save_panel(DSServices &services);

// The application's list of open documents: makes new untitled documents,
// opens packages and foreign files, and asks every edited document whether
// to save before the application quits.
class DSDocumentController : public QObject {
    Q_OBJECT
public:
    DSDocumentController();
    ~DSDocumentController() override;

    static DSDocumentController *shared();

    QList<DSStatDocument *> documents() const { return documents_; }
    DSStatDocument *documentForURL(const QString &path) const;

    // A new untitled document with its window (shown when display is set).
    DSStatDocument *openUntitledDocumentAndDisplay(bool display, DSError *error);
    // Opens a document package or a foreign file; a document already open is
    // brought to the front.
    DSStatDocument *openDocumentWithContentsOfURL(const QString &path, bool display, DSError *error);
    // A document with no file of its own read from the path as the type
    // given (the tutorial's read-only sample), with its window made and not
    // shown; it is not among the recent documents.
    DSStatDocument *makeDocumentWithContentsOfURL(const QString &path, const QString &type, DSError *error);
    // Opens each path given on the command line, reporting failures.
    void openFiles(const QStringList &paths);

    // Document packages opened or saved lately, the newest first (the user
    // default "recent_document_urls"; at most ten, each once).
    QStringList recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const QString &path);

    // Closes every document, asking each edited one whether to save; false
    // when the user cancels one, which stops the quit.
    bool reviewUnsavedDocumentsAndClose();

    // The File menu's commands on the active document.
    void newDocument();
    void openDocument();
    void saveDocument(DSStatDocument *document);
    void saveDocumentAs(DSStatDocument *document);
    void revertDocument(DSStatDocument *document);

    // What a choice in the open panel opens: the document package that
    // holds the path (a package is one document), else the path itself.
    static QString documentPathForChosenPath(const QString &path);
    // Where a document is saved: a package folder named with the extension.
    static QString packagePathForChosenPath(const QString &path);
    // Shows an error of opening to the user.
    static void presentError(const DSError &error, QWidget *parent = nullptr);

signals:
    void documentsChanged();

private:
    // Asked when the package is open for editing in another process.
    static bool askToOpenReadOnly(const QString &path);
    void addDocument(DSStatDocument *document);
    void removeDocument(DSStatDocument *document);

    QList<DSStatDocument *> documents_;
};
