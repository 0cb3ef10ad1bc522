#pragma once

#include "DSDocumentSession.h"
#include "DSDocumentStore.h"
#include "DSError.h"
#include "DSPopover.h"
#include "DSTablesSidebar.h"

#include <QAbstractButton>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSplitter>
#include <QStringList>
#include <QToolBar>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DSApplicationServices;
class DSColumn;
class DSColumnImageGenerator;
class DSDataRoot;
class DSExporterSheetDelegate;
class DSFilterControllerBase;
class DSInitialImporter;
class DSManagedObject;
class DSManagedObjectContext;
class DSManagedObjectModel;
class DSOutcomeVariable;
class DSRegressionModel;
class DSStatDocumentModule;
class DSStatDocumentPopoverViewController;
class DSStatDocumentSheetDelegate;
class DSStatDocumentWindow;
class DSStyle;
class DSTable;
class DSTutorialHooks;
class DSUndoManager;
struct DSNotification;
class QAction;

// A document: its data (a DSDocumentStore: the package, its object store,
// versions and saving), the session over it (DSDocumentSession: masks,
// purges, data events, import landing), its window, its five modules and
// everything that lives beside the data. The modules hear the session's
// events through the document, in module order.
class DSStatDocument : public QObject {
    Q_OBJECT
public:
    DSStatDocument();
    ~DSStatDocument() override;

    // ---- Document types and store files
    static constexpr const char *DocumentType = DSDocumentStore::DocumentType;
    static constexpr const char *ReadOnlyDocumentType = DSDocumentStore::ReadOnlyDocumentType;
    static constexpr const char *PackageExtension = DSDocumentStore::PackageExtension;
    static QStringList storeFileNames();
    static QStringList storeModels();
    static QStringList storeMigrators();
    static QString persistentStoreName();
    static QString storeURLFromURL(const QString &package, const QString &file_name);
    static bool autosavesInPlace() { return false; }
    // The type of what is at the path: a document type for a package folder,
    // otherwise the file's extension (a foreign file).
    static QString typeForContentsOfURL(const QString &path);
    static bool typeIsDocument(const QString &type);

    // The current object model (built once for the process from
    // DSStoreServices); the older versions' models and steps are there too.
    static const DSManagedObjectModel *currentModel();

    // ---- Creating, opening, saving
    // A new empty document: a root and, unless a foreign file is being
    // opened, one table named "New Table" that is active. Not undoable.
    [[nodiscard]] bool initWithType(const QString &type, DSError *error);
    // Opens a document package (migrating an older store one version at a
    // time), or makes an untitled document that imports a foreign file.
    [[nodiscard]] bool readFromURL(const QString &path, const QString &type, DSError *error);
    [[nodiscard]] bool migrateStoreFromURL(const QString &source, const DSManagedObjectModel *source_model,
                             const QString &destination, const DSManagedObjectModel *destination_model, int version,
                             DSError *error);
    // Writes the package at the path; a Save As elsewhere re-anchors the file
    // links of the tables to the new package and saves again.
    [[nodiscard]] bool saveToURL(const QString &path, const QString &type, DSSaveOperation operation, DSError *error);
    [[nodiscard]] bool save(DSError *error);
    // Reads the package again, dropping every change since the last save.
    [[nodiscard]] bool revertToContentsOfURL(const QString &path, const QString &type, DSError *error);
    // Revert to Saved: asks first when there are unsaved changes (a message
    // box on the window, "revert_alert"), then reads the saved file again.
    // False when the user cancels or the file can't be read (error filled).
    [[nodiscard]] bool revertDocumentToSaved(DSError *error);
    // Whether the document has changes that were not saved.
    bool isDocumentEdited() const;
    QString displayName() const;
    // The window's title: the document's name, marked while it has unsaved
    // changes.
    void updateWindowTitle();

    QString fileURL() const;
    void setFileURL(const QString &path);
    QString fileType() const;
    void setFileType(const QString &type);
    bool isReadOnly() const { return store_->isReadOnly(); }

    // The document's data, without the window, and the session over it.
    DSDocumentStore &store() const { return *store_; }
    DSDocumentSession &session() const { return *session_; }
    DSManagedObjectContext *managedObjectContext() const { return store_->context(); }
    DSUndoManager *undoManager() const;
    void processPendingChanges();
    DSApplicationServices *app_delegate() const;
    QString windowNibName() const { return QStringLiteral("DSStatDocument"); }
    DSInitialImporter *initialImporter() const { return initial_importer.get(); }

    // The root entity: fetched once and kept; a root that cannot be fetched
    // is reported once per document.
    DSDataRoot *data_root();
    DSTable *active_table() const;
    void setActive_table(DSTable *table);
    DSColumn *columnAtIndex(int64_t index) const;

    // Shows the error to the user (a message box on the document window; in
    // a test, recorded only).
    void presentError(const DSError &error);
    QStringList presentedErrors() const { return presented_errors; }

    // ---- Window and lifetime
    void makeWindowControllers();
    DSStatDocumentWindow *document_window() const { return window_.get(); }
    void showWindows();
    void windowControllerDidLoadNib();
    void windowDidBecomeMain();
    void defaultsChanged();
    // Asks whether to save an edited document; false when the user cancels
    // (or a save fails), so the window stays open.
    bool canClose();
    void close();
    void teardownEverything();
    void teardownObservers();
    void teardownDataRoot();
    void teardownViews();
    void showHideFormattingOptions(QObject *sender);
    bool isClosed() const { return closed; }

    // The answer of the save question: 0 save, 1 don't save, 2 cancel.
    enum class SaveAnswer { Save, DontSave, Cancel };
    // The save question is a message box on the window; the path of an
    // untitled document's first save comes from DSServices::chooseSavePath.
    QString chooseSavePath();

    // ---- Modules
    // The modules come from DSServices::shared(), registered there by
    // identifier (an empty module for one not registered).
    void setupModules();
    void teardownModules();
    QList<DSStatDocumentModule *> loadedModules() const;
    DSStatDocumentModule *activeModuleForTable(DSTable *table) const;
    DSStatDocumentModule *active_module() const;
    int64_t indexOfActiveModule() const;
    bool shouldEnableModuleAtIndex(int64_t index) const;
    void replaceActiveModule(DSStatDocumentModule *old_module, DSStatDocumentModule *new_module);
    void activateModule(DSStatDocumentModule *module);
    void activateTable(DSTable *table);
    void showModule(int64_t index);
    void didChangeActiveModel();
    void setupImageGenerators();
    void teardownImageGenerators();

    // ---- Models needing a new fit
    void allModelsNeedRegression(QObject *sender);
    void activeModelNeedsRegression(QObject *sender);
    void activeModelNeedsUnload(QObject *sender);
    void activeModelNeedsPanelsRebuilt(QObject *sender);
    void activeOutcomeNeedsSecondaryBuffersRebuilt(QObject *sender);
    void activeModelDidModifyVariableList(QObject *sender);

    // ---- Change tracking
    void managedObjectsDidChange(const DSNotification &notification);
    // Absorbs an undo or redo of the undo manager given (the notification's object).
    void didUndoOrRedo(const void *object);

    // ---- Masks, asked of the session (the mask stays valid until the next
    // request of its kind); an excluded button names its filter slot.
    uint64_t getMask(const uint8_t **mask);
    uint64_t getMask(const uint8_t **mask, QAbstractButton *exclude, uint32_t flags);
    uint64_t getMask(const uint8_t **mask, DSOutcomeVariable *outcome);
    uint64_t getZoomMask(const uint8_t **mask);
    int64_t numberOfBitClearingFiltersWhenExcludingButton(QAbstractButton *button, uint32_t flags) const;
    bool isIncludeMaskNullWhenExcludingButton(QAbstractButton *button, uint32_t flags) const;
    // Why the last mask could not be made; such a mask keeps no record.
    const DSError &lastMaskError() const { return session_->lastMaskError(); }
    std::string activeConditionString() const;
    // The slot of the filter controller whose button is given; NoSlot for
    // none.
    int64_t filterSlotOfButton(QAbstractButton *button) const;
    DSFilterControllerBase *filterControllerAtIndex(int64_t index) const;

    // ---- Refresh
    void refreshView(QObject *sender);
    void refreshViewNoTable(QObject *sender);
    void refreshModuleViews(QObject *sender);
    void willRefreshViewForNewTable(DSTable *table);
    void didRefreshViewForNewTable(DSTable *table);
    static void setEnabled(bool flag, const QList<QWidget *> &controls);

    // ---- Purging
    void purgeStatsForColumns(const std::vector<DSColumn *> &columns);
    void purgeStatsForAllColumns(QObject *sender);
    void purgeStatsAndRefreshModuleViewForColumns(const std::vector<DSColumn *> &columns);
    void purgeStatsAndRefreshModuleViewForActiveColumn();
    void purgeStatsAndRefreshModuleViewForAllColumns();

    // ---- Column pictures: made at once for tables of up to 100,000 records,
    // on the next turn of the event loop for larger ones (then the callback
    // runs once the picture is made). A column with a picture is left alone.
    struct ImageRequest {
        DSColumn *column;
        DSStyle *style;
        std::vector<uint8_t> include;
        std::vector<uint8_t> zoom;
        std::function<void()> callback;
    };
    void refreshImageForColumn(DSColumn *column, DSStyle *style, const uint8_t *include, uint64_t include_length,
                               const uint8_t *zoom, uint64_t zoom_length, std::function<void()> callback);
    void updateImage(const ImageRequest &request);


    // ---- Column events, passed to every module in module order
    void didDeleteColumnAtIndex(int64_t index);
    void didDeleteColumns();
    void didReorderColumns();
    void expandColumn(DSColumn *column);
    void selectNewColumns(const QList<DSColumn *> &columns);
    void didDeleteTable();
    void didDeleteRegressionModel();

    // ---- Selections, asked of the active module
    QList<DSColumn *> clickedOrSelectedColumns();
    QList<DSColumn *> selectedColumns();

    // ---- Column commands
    // All on go off; otherwise every column that can be turned on is.
    void toggleTreatAsCategoriesForColumns(const QList<DSColumn *> &columns);
    void toggleTreatAsSurvivalTimesForColumns(const QList<DSColumn *> &columns);

    // ---- Sheets and toolbar
    struct SheetInfo {
        const char *key;
        const char *class_name;
    };
    static const std::vector<SheetInfo> &sheetDelegateInfo();
    using SheetFactory = std::function<DSStatDocumentSheetDelegate *()>;
    // Sheet controllers of other subsystems are found by class name.
    static void registerSheetClass(const QString &class_name, SheetFactory factory);
    void setupSheetDelegates();
    void teardownSheetDelegates();
    DSStatDocumentSheetDelegate *sheetDelegate(const QString &key) const;
    DSExporterSheetDelegate *exporter_sheet_delegate() const;
    QList<DSStatDocumentSheetDelegate *> sheetDelegates() const;

    void rebuildToolbar();
    // Whether the toolbar item of that identifier is enabled, with its tip.
    bool validateToolbarItem(QAction *item);
    QList<QToolBar *> toolbars() const;
    // The toolbar the window shows.
    QToolBar *currentToolbar() const;
    QToolBar *summary_toolbar() const { return summary_toolbar_; }
    QToolBar *summary_toolbar_no_model() const { return summary_toolbar_no_model_; }

    // ---- Filters pane
    void rebuildFilterViews();
    void teardownFilterViews();
    int64_t numberOfFilters() const;
    void createFilter(QObject *sender);
    void toggleZoomToFilteredValues(QAbstractButton *button);
    void togglePinTableFilters(QAbstractButton *button);
    void showHideFilters(QObject *sender);
    void showFiltersPane();
    void hideFiltersPane();
    void didShowFilters();
    void didHideFilters();
    void filtersSplitterWillResizeSubviews(double pane_height);
    void filtersSplitterDidResizeSubviews();
    void showFilterSetPopover(QWidget *view);
    // Shows the popover of the partition's kind (numeric, time or text) with
    // the row mask when filtered; false for a partition of another kind.
    bool showPopoverForPartition(DSManagedObject *partition, bool filtered, QWidget *view, DSRectEdge edge);
    void closePopovers(QObject *sender);
    void closeAttachedPopovers(QObject *sender);
    void updateFilterSelections();
    void refreshFilters(QObject *sender);
    void refreshFiltersAndUpdateColumnList(QObject *sender);
    void refreshFilterButtons(QObject *sender);
    bool isFiltersPaneCollapsed() const;
    double lastFiltersPaneHeight() const { return last_filters_pane_height; }

    // ---- Outlets of the window layout
    DSTutorialHooks *tutorial_controller() const { return tutorial_controller_; }
    void setTutorial_controller(DSTutorialHooks *controller) { tutorial_controller_ = controller; }
    DSStatDocumentPopoverViewController *filter_set_controller() const { return filter_set_controller_; }
    void setFilter_set_controller(DSStatDocumentPopoverViewController *c) { filter_set_controller_ = c; }
    DSStatDocumentPopoverViewController *numeric_partition_controller = nullptr;
    DSStatDocumentPopoverViewController *text_partition_controller = nullptr;
    DSStatDocumentPopoverViewController *time_partition_controller = nullptr;
    bool is_updating() const { return is_updating_; }
    void setIs_updating(bool flag) { is_updating_ = flag; }
    bool is_refreshing() const { return is_refreshing_; }

    // The window's parts that modules and delegates reach: the tables
    // sidebar, and the pane a module shows its view in.
    DSTablesSidebar *tables_table() const { return tables_table_; }
    QWidget *stat_pane() const { return stat_pane_; }

    // Number of changes since the document was opened or last saved.
    int64_t changeCount() const { return store_->changeCount(); }

signals:
    // The document's window closed and the document is gone from the
    // application's list.
    void documentClosed(DSStatDocument *document);

private:
    // The outlets that the layout "DSStatDocument" connects.
    friend bool DSStatDocument_nib(QObject *owner, QObjectList &top_level_objects);
    QPointer<DSTablesSidebar> tables_table_;
    QPointer<QWidget> stat_pane_;
    QPointer<QWidget> stat_view_;
    QPointer<QWidget> import_data_message_;
    QPointer<QSplitter> filters_splitter_;
    QPointer<QWidget> filters_pane_;
    QPointer<QWidget> filters_view_;
    QPointer<QAbstractButton> filter_add_button_;
    QPointer<QAbstractButton> filter_zoom_button_;
    QPointer<QAbstractButton> filter_pin_button_;
    QPointer<QAbstractButton> filter_drawer_button_;
    QPointer<QToolBar> summary_toolbar_;
    QPointer<QToolBar> summary_toolbar_no_model_;

    SaveAnswer askToSave();
    // The table shown when a saved document opens again: its index is kept
    // in the user defaults by the document's path when it is saved or closed.
    int64_t rememberedActiveTableIndex() const;
    void rememberActiveTable();
    bool askToRevert();
    // Asked before a Save replaces a store another application changed.
    bool askToSaveOverChanges();
    void repairTables();
    void tallyChanges(const DSNotification &notification);
    DSStatDocumentModule *moduleAt(int64_t index) const;
    void forEachModule(const std::function<void(DSStatDocumentModule *)> &fn) const;
    std::vector<DSTable *> rootTables();
    // Passes a session event on to every module, in module order.
    void tellModules(const DSSessionEvent &event);

    std::unique_ptr<DSDocumentStore> store_;
    std::unique_ptr<DSDocumentSession> session_;
    uint64_t session_listener_ = 0;
    std::shared_ptr<DSInitialImporter> initial_importer;
    bool did_present_fetch_error = false;
    QStringList presented_errors;
    bool closed = false;

    std::unique_ptr<DSStatDocumentWindow> window_;
    std::vector<std::unique_ptr<DSStatDocumentModule>> modules;
    std::vector<std::shared_ptr<DSColumnImageGenerator>> image_generators;
    std::vector<std::unique_ptr<DSFilterControllerBase>> filter_controllers;
    std::vector<std::unique_ptr<DSStatDocumentSheetDelegate>> sheet_delegates;
    QHash<QString, DSStatDocumentSheetDelegate *> sheet_properties;
    DSTutorialHooks *tutorial_controller_ = nullptr;
    DSStatDocumentPopoverViewController *filter_set_controller_ = nullptr;

    QObjectList window_top_level_objects;
    std::unique_ptr<QObject> filters_watcher;
    QPointer<QToolBar> current_toolbar;
    uint64_t tally_observer = 0;
    bool observers_registered = false;
    uint64_t undo_observer = 0;
    uint64_t redo_observer = 0;
    uint64_t will_undo_observer = 0;
    uint64_t will_redo_observer = 0;
    uint64_t defaults_observer = 0;
    bool is_refreshing_ = false;
    bool is_updating_ = false;
    double last_filters_pane_height = 180;
};
