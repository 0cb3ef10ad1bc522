// The Model module's menus: the Model menu, the context menus of the
// outcome and explanatory lists with their submenus, the column menus of
// the two lists' headers and the module's View menu items.
#pragma once

#include <QPointer>

#include <functional>

#include "DSStatDocumentMenuDelegate.h"

class DSModelModule;
class DSModelViewController;
class QMenu;

class DSModelMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSModelModule *model_module = nullptr;
    DSModelViewController *model_controller() const;
    QPointer<QMenu> outcome_variable_table_menu, explanatory_variable_table_menu, outcome_variable_menu,
        explanatory_variable_menu;

    void menuNeedsUpdate(QMenu *menu) override;
    void deleteModel();
    void duplicateModel();
    void copyResidualsToTable();
    void copyPredictedValuesToTable();
};

// A list's column menu: one item per column with its bit in the model's
// mask; the explanatory list's three interval columns exclude each other.
class DSModelColumnMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    DSModelColumnMenuDelegate(bool outcomes, QObject *parent)
        : DSStatDocumentMenuDelegate(parent), outcomes_(outcomes)
    {
    }
    DSModelModule *model_module = nullptr;
    void menuNeedsUpdate(QMenu *menu) override;
    int64_t columnDisplayMask() const;
    void setColumnDisplayMask(int64_t mask);
    // The mask after choosing the item of that identifier.
    int64_t maskAfterChoosing(const QString &identifier, int64_t mask) const;
    void saveToDefaults();

private:
    bool outcomes_;
};

// Adds the View menu item Show/Hide Predictions, which opens or closes the
// results pane of the controller it is given; answers the item's delegate.
DSStatDocumentMenuDelegate *ds_add_show_predictions_item(QMenu *view,
                                                        std::function<DSModelViewController *()> controller);

void ds_install_model_menus();
