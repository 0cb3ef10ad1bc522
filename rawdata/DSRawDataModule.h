#pragma once

#include "DSStatDocumentModule.h"

class DSRawDataViewController;

// The first module of the document window: the records of the active table,
// editable, with added rows and columns, and records dragged onto models.
// Its view work is done by its controller.
class DSRawDataModule : public DSStatDocumentModule {
public:
    static constexpr const char *RecordsIndexType = "org.quillfen.korvid.records-index";

    DSStatDocumentViewController *mainControllerClass() const override;
    QString mainMenuNibName() const override { return QStringLiteral("RawDataMenus"); }
    DSRawDataViewController *raw_data_controller() const;

    void loadInterface() override;
    void didPerformUndoOperation() override;
    void activateModuleForTable(DSTable *table) override;
    bool isActiveForTable(DSTable *table) const override;
    void didFinishImportingTable(DSTable *table) override;
    void didDeleteColumns() override;
    void didReorderColumnsOfTable(DSTable *table) override;
    void didChangeNameOfColumn(DSColumn *column) override;
    void didDeleteTable() override;
    QList<DSColumn *> clickedOrSelectedColumns() override;
    QList<DSColumn *> selectedColumns() override;
    void willDisplayColumnMenu() override;
    void didDisplayColumnMenu() override;
    void didCreateNewColumns(const QList<DSColumn *> &columns, DSTable *table) override;
    void willSelectNewColumns(const QList<DSColumn *> &columns, DSTable *table) override;
    void selectNewColumns(const QList<DSColumn *> &columns, DSTable *table) override;
    void willRefreshViewForNewTable(DSTable *table) override;
    void refreshViewForTable(DSTable *table) override;
    // Records from this module's table onto a model of the active table.
    int validateDropOfPasteboardItem(const QMimeData *item, void *target, int64_t child_index,
                                     QObject *source) override;
    // The first dropped record becomes a new prediction of the model.
    bool acceptDropOfPasteboardItem(const QMimeData *item, void *target, int64_t child_index) override;
    bool hasFormattingOptions() const override { return true; }
    QString name() const override { return QStringLiteral("Raw Data"); }
    QString toolbarItemIdentifier() const override { return QStringLiteral("raw_data"); }
    QWidget *main_view() const override;

    // The drop operation that accepts every kind of drop.
    static constexpr int DragOperationEvery = -1;
};

class DSServices;

// Registers the Raw Data module (identifier "raw_data") and its records
// layout.
void ds_install_raw_data_module(DSServices &services);
