/*
 * Gives the base pane class fixed minimum sizes and relative priorities, one small subclass per
 * pane. The subclasses hold no state: each overrides a few virtual getters and leaves the rest,
 * constructors included, to DSPaneView.
 */
#pragma once

#include "DSPaneView.h"

// The panes of the Pivot view and the sizes by which its split views share
// space between them.
class DSPivotPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumWidthForPane() const override { return 500; }
};

class DSPivotAggregationPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumWidthForPane() const override { return 190; }
    // Counted from the base value, so this pane stays one step above a pane that keeps the
    // default, whatever that default is.
    float holdingPriority() const override { return DSPaneView::holdingPriority() + 1; }
};

class DSPivotTablePaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumHeightForPane() const override { return 300; }
};

class DSPivotListPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumHeightForPane() const override { return 100; }
    float holdingPriority() const override { return DSPaneView::holdingPriority() + 1; }
    // The other panes here keep the base class's answer.
    bool isCollapsible() const override { return true; }
};

class DSPivotAggregationListPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumHeightForPane() const override { return 100; }
};

class DSPivotAggregationSearchPaneView : public DSPaneView {
    Q_OBJECT
public:
    using DSPaneView::DSPaneView;
    double minimumHeightForPane() const override { return 140; }
    float holdingPriority() const override { return DSPaneView::holdingPriority() + 1; }
};
