#pragma once

#include "DSStatDocumentMenuDelegate.h"

class QMenu;
class QWidget;

// The Include in Model submenu: one item per model of the active table;
// choosing one includes the clicked or selected columns as explanatory
// variables of that model (already there: included again).
class DSColumnIncludeInModelMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override;
    void addColumnsToModel(QAction *sender);
};

void ds_add_include_in_model_menu(QMenu *menu, QWidget *window);
