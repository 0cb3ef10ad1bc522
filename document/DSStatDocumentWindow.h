#pragma once

#include "DSActionResponder.h"

#include <QMainWindow>
#include <QPointer>

class DSStatDocument;

// The document window. Closing it asks the document whether it may close
// (an edited document asks the user whether to save first). Its menus are
// brought up to date before a key equivalent is matched against them, and
// with no view answering it pastes a copied table into the sidebar.
class DSStatDocumentWindow : public QMainWindow, public DSActionResponder {
    Q_OBJECT
public:
    explicit DSStatDocumentWindow(DSStatDocument *document, QWidget *parent = nullptr);

    DSStatDocument *document() const { return document_; }
    void documentWillGo() { document_ = nullptr; }

    // Every menu of the menu bar is validated as when it opens.
    void updateMenus();

    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action) const override;
    void performAction(const QString &action) override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<DSStatDocument> document_;
};

// Builds the layout of the document window: the tables sidebar, the filters
// pane above the module pane, the import prompt and the two toolbars; the
// document's outlets are connected to them.
bool DSStatDocument_nib(QObject *owner, QObjectList &top_level_objects);

// The icons of the window by their resource names ("7-32px",
// "filter-badge-%ld-32px", the module items), drawn in code.
QIcon ds_bundle_image(const QString &name);
