#pragma once

#include "DSStatDocumentModule.h"

class DSPivotViewController;
class DSServices;

// The second module of the document window: pivot tables of the active
// table. It keeps no state; its controller does the view's work.
class DSPivotModule : public DSStatDocumentModule {
public:
    DSStatDocumentViewController *mainControllerClass() const override;
    QString mainMenuNibName() const override { return QStringLiteral("PivotMenus"); }
    QString name() const override { return QStringLiteral("Pivot"); }
    QString toolbarItemIdentifier() const override { return QStringLiteral("pivot"); }
    DSPivotViewController *pivot_controller() const;
    QWidget *main_view() const override;
    bool hasZoomableGraphics() const override { return true; }
    bool hasFormattingOptions() const override { return true; }

    void loadInterface() override;
    bool isActiveForTable(DSTable *table) const override;
    void activateModuleForTable(DSTable *table) override;
    void didActivateModuleForTable(DSTable *table) override;
    void refreshViewForTable(DSTable *table) override;
    void didReorderColumnsOfTable(DSTable *table) override;
    void didDeleteColumns() override;
    void didRefreshViewForNewTable(DSTable *table) override;
    void didPerformUndoOperation() override;
    QList<DSColumn *> clickedOrSelectedColumns() override;
    QList<DSColumn *> selectedColumns() override;
    QList<DSAggregation *> selectedAggregations() override;
    QList<DSTextFormatter *> selectedTextFormatters() override;
    QList<DSNumberFormatter *> selectedNumberFormatters() override;
    QList<DSTimeOfDayFormatter *> selectedTimeOfDayFormatters() override;
    QList<DSDateFormatter *> selectedDateFormatters() override;
};

// Registers the Pivot module (identifier "pivot"), its view and its menus.
void ds_install_pivot_module(DSServices &services);
