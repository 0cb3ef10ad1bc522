#pragma once

#include "DSNibController.h"

#include <cstdint>
#include <memory>

class DSDocumentSession;
class DSStatDocument;
class DSStyle;
class DSOutcomeVariable;

// A controller that belongs to one document: refresh hook, the document's
// record masks and the drawing style of its pictures.
class DSStatDocumentViewController : public DSNibController {
    Q_OBJECT
public:
    explicit DSStatDocumentViewController(QObject *parent = nullptr);

    // The document owns its controllers, so this is a plain reference.
    virtual DSStatDocument *document() const { return document_; }
    virtual void setDocument(DSStatDocument *document) { document_ = document; }
    // The plain controller of a module that builds its own view has no
    // layout; subclasses have theirs by the naming rule.
    QString nibName() const override;

    // Redraws from the document's current state; the base does nothing.
    virtual void refreshView(QObject *sender);

    // Tells the document's tutorial that the view of the active table and
    // module is being refreshed.
    void refreshTutorial(QObject *sender);

    // The document's session: masks, statistics and data events; none
    // without a document.
    DSDocumentSession *session() const;

    // The active table's record mask from the session: the length in
    // bytes, the mask written through the pointer (null for all records).
    uint64_t getMask(const uint8_t **mask) const;
    uint64_t getMask(const uint8_t **mask, DSOutcomeVariable *outcome) const;

    // The drawing style sheet of the document's pictures, asked of the
    // document once and kept; previews use the same unless a subclass says.
    virtual DSStyle *style();
    virtual DSStyle *previewStyle() { return style(); }

    // The sheet is built by DSServices::styleBuilder; without one,
    // controllers have no style.

    bool is_refreshing() const { return is_refreshing_; }

    void teardown() override;

protected:
    void setIs_refreshing(bool flag) { is_refreshing_ = flag; }

private:
    DSStatDocument *document_ = nullptr;
    std::shared_ptr<DSStyle> style_;
    bool is_refreshing_ = false;
};
