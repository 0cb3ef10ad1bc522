#pragma once

class DSTable;
class DSStatDocumentModule;
class QWidget;

// What the document and its controllers tell the tutorial while it runs; the
// tutorial controller implements it.
class DSTutorialHooks {
public:
    virtual ~DSTutorialHooks() = default;
    virtual void willRefreshViewForTable(DSTable *table, DSStatDocumentModule *module) = 0;
    virtual void didRefreshViewForTable(DSTable *table, DSStatDocumentModule *module) = 0;
    virtual void didActivateModule(DSStatDocumentModule *module) = 0;
    virtual void didShowFilters() = 0;
    virtual void didHideFilters() = 0;
    virtual bool shouldFadeView(QWidget *view) = 0;
    // Whether a row of the outline may be selected now; the Summary's
    // covariate table asks before each selection.
    virtual bool shouldSelectItem(class QObject *item, QWidget *outline_view)
    {
        (void)item;
        (void)outline_view;
        return true;
    }
    // The tutorial's window, ordered out when the document's views go.
    virtual QWidget *window() = 0;
    virtual void setDocument(class DSStatDocument *document) = 0;
};
