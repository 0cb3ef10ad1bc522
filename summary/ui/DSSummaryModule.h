#pragma once

#include <functional>
#include <vector>

#include "DSStatDocumentModule.h"

class DSColumn;
class DSStatDocument;
class DSSummaryViewController;
class DSServices;

// The third module of the document window: statistics of the selected
// columns of the active table, their picture, their relation to covariates
// and the bottom line's test. It forwards the document's events to its
// controller and answers the estimation command of the bottom line's test.
class DSSummaryModule : public DSStatDocumentModule {
public:
    DSStatDocumentViewController *mainControllerClass() const override;
    QString mainMenuNibName() const override { return QStringLiteral("SummaryMenus"); }
    DSSummaryViewController *summary_controller() const;
    // The control groups the tutorial enables and disables: the controls of
    // the summary picture's option panes, of the covariate picture's panes
    // without covariates, of the bottom line, and the covariates table. The
    // layout names a container of each after its group.
    QList<QWidget *> stat_picture_options_subviews() const;
    QList<QWidget *> covariate_picture_options_subviews() const;
    QList<QWidget *> the_bottom_line_subviews() const;
    QList<QWidget *> covariate_table_views() const;

    void loadInterface() override;
    void willDeactivateModule() override;
    void willActivateModuleForTable(DSTable *table) override;
    void activateModuleForTable(DSTable *table) override;
    bool isActiveForTable(DSTable *table) const override;
    bool canHaveEstimationCommand() const override { return true; }
    void didPerformUndoOperation() override;
    void didFinishImportingTable(DSTable *table) override;
    void willDeleteColumns() override;
    void didDeleteColumnAtIndex(int64_t index) override;
    void didReorderColumnsOfTable(DSTable *table) override;
    void didChangeNameOfColumn(DSColumn *column) override;
    void didDeleteTable() override;
    QList<DSColumn *> clickedOrSelectedColumns() override;
    QVariantList valuesOfClickedOrSelectedCategories() override;
    QList<DSColumn *> selectedColumns() override;
    void willSelectNewColumns(const QList<DSColumn *> &columns, DSTable *table) override;
    void selectNewColumns(const QList<DSColumn *> &columns, DSTable *table) override;
    void expandColumn(DSColumn *column) override;
    void didRefreshViewForNewTable(DSTable *table) override;
    void refreshViewForTable(DSTable *table) override;
    // Columns of the statistics table onto a model of the active table, or
    // onto another table of the sidebar to be joined into it.
    int validateDropOfPasteboardItem(const QMimeData *item, void *target, int64_t child_index,
                                     QObject *source) override;
    bool acceptDropOfPasteboardItem(const QMimeData *item, void *target, int64_t child_index) override;
    QString estimationCommandForTable(DSTable *table, int32_t syntax) override;
    bool hasZoomableGraphics() const override { return true; }
    bool hasFormattingOptions() const override { return true; }
    QString name() const override { return QStringLiteral("Summary"); }
    QString toolbarItemIdentifier() const override { return QStringLiteral("summary"); }
    QWidget *main_view() const override;

    static constexpr int DragOperationEvery = -1;

    // Opens the sheet that joins columns of the foreign table (the active
    // one) into the local table, the columns new; answers whether it opened.
    // Installed by the join sheet; while none is, drops onto tables are
    // refused.
    using JoinSheetOpener = std::function<bool(DSStatDocument *document, DSTable *local, DSTable *foreign,
                                               const std::vector<DSColumn *> &columns)>;
    static JoinSheetOpener &joinSheetOpener();
};

// Registers the Summary module (identifier "summary"), its layouts and
// its menus.
void ds_install_summary_module(DSServices &services);
