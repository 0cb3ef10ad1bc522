#pragma once

#include "DSStatDocumentMenuDelegate.h"

class DSPivotModule;

// The Pivot menu: new, delete and materialise pivots, and ranking within
// the first input.
class DSPivotMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSPivotModule *pivot_module = nullptr;

    void menuNeedsUpdate(QMenu *menu) override;
    void createPivot();
    void deletePivot();
    void createTableFromPivot();
    void toggleSortWithinFirstPivotColumn();
};

// The module's entry of the View menu: shows or hides the pivots pane.
class DSPivotViewMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void togglePivotDrawer();
};

// The menu of input slot counts, items tagged with the count (1 to 6).
class DSPivotColumnCountMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void setNumberOfPivotInputColumns(QAction *sender);
};

// Registers the module's menu layout ("PivotMenus").
void ds_install_pivot_menus();
