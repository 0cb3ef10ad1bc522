#include "DSStatDocumentViewController.h"

#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSTutorialHooks.h"

DSStatDocumentViewController::DSStatDocumentViewController(QObject *parent) : DSNibController(parent) {}

void DSStatDocumentViewController::refreshView(QObject *) {}

void DSStatDocumentViewController::refreshTutorial(QObject *)
{
    DSStatDocument *doc = document();
    if (!doc || !doc->tutorial_controller())
        return;
    DSTable *table = doc->active_table();
    DSStatDocumentModule *module = doc->active_module();
    doc->tutorial_controller()->willRefreshViewForTable(table, module);
    doc->tutorial_controller()->didRefreshViewForTable(table, module);
}

DSDocumentSession *DSStatDocumentViewController::session() const
{
    DSStatDocument *doc = document();
    return doc ? &doc->session() : nullptr;
}

uint64_t DSStatDocumentViewController::getMask(const uint8_t **mask) const
{
    DSDocumentSession *from = session();
    if (!from) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    return from->mask(mask);
}

uint64_t DSStatDocumentViewController::getMask(const uint8_t **mask, DSOutcomeVariable *outcome) const
{
    DSStatDocument *doc = document();
    if (!doc) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    return doc->getMask(mask, outcome);
}

DSStyle *DSStatDocumentViewController::style()
{
    const auto &builder = DSServices::shared().styleBuilder;
    if (!style_ && builder)
        style_ = builder();
    return style_.get();
}

void DSStatDocumentViewController::teardown()
{
    document_ = nullptr;
    DSNibController::teardown();
}

QString DSStatDocumentViewController::nibName() const
{
    if (metaObject() == &DSStatDocumentViewController::staticMetaObject)
        return QString();
    return DSNibController::nibName();
}
