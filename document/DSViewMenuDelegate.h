#pragma once

#include "DSStatDocumentMenuDelegate.h"

class DSTable;

// The View menu, rebuilt each time it opens: one item per module (Ctrl+1 to
// Ctrl+5), the active module's own View items, the filter items, the
// formatting and estimation command windows and full screen.
class DSViewMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;

    void menuNeedsUpdate(QMenu *menu) override;

    void showModule(QAction *item);
    void showHideDataFilters();
    void toggleZoomGraphicsToFilteredValues(QAction *item);
    void togglePinTableFilters(QAction *item);
    void showFormattingOptions();
    void hideFormattingOptions();
    void showEstimationCommand();
    void hideEstimationCommand();
    void toggleFullScreen();

private:
    void toggleTableFlag(QAction *item, void (DSTable::*set)(bool));
};
