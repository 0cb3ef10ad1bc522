#pragma once

#include "DSView.h"

class DSStatDocument;

// A pane of a split view: its sizes decide how the split view shares a
// change of size between its panes.
class DSPaneView : public DSView {
    Q_OBJECT
public:
    explicit DSPaneView(QWidget *parent = nullptr);
    virtual double minimumWidthForPane() const { return 0; }
    virtual double minimumHeightForPane() const { return 0; }
    virtual float holdingPriority() const { return 250; }
    virtual bool isCollapsible() const { return false; }
};

class DSSidebarPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumWidthForPane() const override { return 150; }
    float holdingPriority() const override { return DSPaneView::holdingPriority() + 1; }
};

// The main pane; it does not redraw when the window gains or loses focus.
class DSMainPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumWidthForPane() const override { return 750; }

protected:
    void changeEvent(QEvent *event) override;
};

class DSStatPreviewPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumWidthForPane() const override { return 176; }
};

// The filter pane above the module views: it keeps its height when the
// window grows or shrinks, never gets lower than its lists need, and
// collapses to nothing when the filters are hidden.
class DSFilterPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    static constexpr double kMinimumHeight = 124;
    double minimumHeightForPane() const override { return kMinimumHeight; }
    bool isCollapsible() const override { return true; }
    float holdingPriority() const override { return DSPaneView::holdingPriority() + 1; }
};

// The pane of a document window; a click in it closes the filter-set popover
// unless the user detached it.
class DSStatDocumentPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    DSStatDocument *document() const { return document_; }
    void setDocument(DSStatDocument *document) { document_ = document; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    DSStatDocument *document_ = nullptr;
};
