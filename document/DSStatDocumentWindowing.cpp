// The document window, its modules and their switching, the tally of changes
// that brings the changed module to the front, undo and redo, and teardown.
#include "DSStatDocument.h"

#include "DSServices.h"
#include "DSDocumentError.h"

#include "DSColumnImageGenerator.h"
#include "DSColumnImages.h"
#include "DSDocumentServices.h"
#include "DSEmptyModule.h"
#include "DSFilterControllerBase.h"
#include "DSNibRegistry.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentPopoverViewController.h"
#include "DSStatDocumentSheetDelegate.h"
#include "DSStatDocumentWindow.h"
#include "DSTutorialHooks.h"

#include "DSColumn.h"
#include "DSDataColumn.h"
#include "DSDataRoot.h"
#include "DSTable.h"
#include "DSTableState.h"
#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "DSUserDefaults.h"
#include "store/DSManagedObjectContext.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

// Watches the filters pane for the splitter's resizing: the height before a
// resize is the one to come back to, and a collapse or an opening by dragging
// turns the table's filters off or on.
class FiltersPaneWatcher : public QObject {
public:
    explicit FiltersPaneWatcher(DSStatDocument *document) : QObject(document), document_(document) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->oldSize().height() > 0 && resize->oldSize().height() != resize->size().height())
                document_->filtersSplitterWillResizeSubviews(resize->oldSize().height());
            document_->filtersSplitterDidResizeSubviews();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    DSStatDocument *document_;
};

DSManagedObject *follow(DSManagedObject *object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (!object)
            return nullptr;
        object = object->objectForKey(key);
    }
    return object;
}

} // namespace

// ---- Window

void DSStatDocument::makeWindowControllers()
{
    if (!ds_nib_named(windowNibName()))
        ds_register_nib(windowNibName(), DSStatDocument_nib);
    if (!window_)
        window_ = std::make_unique<DSStatDocumentWindow>(this);
    updateWindowTitle();
    window_->resize(1180, 760);
    if (DSApplicationServices *app = app_delegate())
        app->installMainMenu(window_.get(), this);
    QObjectList objects;
    if (ds_load_nib_named(windowNibName(), this, objects))
        window_top_level_objects = objects;
}

void DSStatDocument::showWindows()
{
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void DSStatDocument::windowControllerDidLoadNib()
{
    closed = false;
    if (window_) {
        if (DSUserDefaults::standardUserDefaults().boolForKey("maximize_new_windows")) {
            if (QScreen *screen = window_->screen())
                window_->setGeometry(screen->availableGeometry());
        }
    }
    setActive_table(nullptr);
    is_refreshing_ = true;
    if (DSApplicationServices *app = app_delegate())
        app->hideWelcomeWindow();

    if (tables_table_) {
        tables_table_->setDocument(this);
        tables_table_->expandAll();
        if (DSApplicationServices *app = app_delegate()) {
            if (QMenu *menu = app->tables_menu()) {
                tables_table_->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(tables_table_, &QWidget::customContextMenuRequested, menu, [menu, this](const QPoint &where) {
                    tables_table_->setClickedRow(tables_table_->rowForItem(tables_table_->indexAt(where)));
                    menu->setProperty("ds_document", QVariant::fromValue(static_cast<QObject *>(this)));
                    menu->popup(tables_table_->viewport()->mapToGlobal(where));
                });
            }
        }
        tables_table_->registerForDraggedTypes(
            {QStringLiteral("org.quillfen.korvid.table"), QStringLiteral("org.quillfen.korvid.table-index"),
             QStringLiteral("org.quillfen.korvid.model-index"), QStringLiteral("org.quillfen.korvid.columns-index"),
             QStringLiteral("org.quillfen.korvid.records-index"),
             QStringLiteral("org.quillfen.korvid.outcome-variables-index"),
             QStringLiteral("org.quillfen.tessellon.fields"), QStringLiteral("text/uri-list")});
    }

    if (DSDataRoot *root = data_root()) {
        // A saved document shows again the table last active in it.
        DSTable *table = root->tableAtIndex(rememberedActiveTableIndex());
        setActive_table(table ? table : root->tableAtIndex(0));
    }
    repairTables();

    if (filters_splitter_ && filters_splitter_->count() > 1) {
        const int total = filters_splitter_->sizes().value(0) + filters_splitter_->sizes().value(1);
        filters_splitter_->setSizes({0, std::max(total, 1)});
    }
    last_filters_pane_height = 180;

    rebuildFilterViews();
    setupSheetDelegates();
    setupModules();
    setupImageGenerators();

    DSNotificationCenter &center = managedObjectContext()->notificationCenter();
    tally_observer = center.addObserver(DSManagedObjectContextObjectsDidChangeNotification, managedObjectContext(),
                                        [this](const DSNotification &note) { managedObjectsDidChange(note); });
    // Undo and redo are absorbed on the next turn of the event loop, after
    // the undo manager has finished its work.
    DSUndoManager *undo = undoManager();
    undo_observer = undo->notificationCenter().addObserver(
        DSUndoManagerDidUndoChangeNotification, undo, [this](const DSNotification &note) {
            const void *object = note.object;
            QTimer::singleShot(0, this, [this, object] { didUndoOrRedo(object); });
        });
    redo_observer = undo->notificationCenter().addObserver(
        DSUndoManagerDidRedoChangeNotification, undo, [this](const DSNotification &note) {
            const void *object = note.object;
            QTimer::singleShot(0, this, [this, object] { didUndoOrRedo(object); });
        });
    // From the start of an undo or redo the session gathers what it changes,
    // so that its absorption reads again only the columns it reached.
    will_undo_observer = undo->notificationCenter().addObserver(
        DSUndoManagerWillUndoChangeNotification, undo, [this](const DSNotification &) { session_->willUndoOrRedo(); });
    will_redo_observer = undo->notificationCenter().addObserver(
        DSUndoManagerWillRedoChangeNotification, undo, [this](const DSNotification &) { session_->willUndoOrRedo(); });

    rebuildToolbar();

    if (filters_pane_) {
        filters_watcher = std::make_unique<FiltersPaneWatcher>(this);
        filters_pane_->installEventFilter(filters_watcher.get());
    }
    defaults_observer = DSNotificationCenter::defaultCenter().addObserver(
        DSUserDefaultsDidChangeNotification, nullptr, [this](const DSNotification &) { defaultsChanged(); });
    observers_registered = true;

    is_refreshing_ = false;
    if (DSTable *table = active_table()) {
        willRefreshViewForNewTable(table);
        refreshView(this);
        didRefreshViewForNewTable(table);
    } else {
        refreshView(this);
    }
}

void DSStatDocument::repairTables()
{
    DSManagedObjectContext *moc = managedObjectContext();
    for (DSTable *table : rootTables()) {
        std::vector<DSManagedObject *> orphans;
        bool renumbered = false;
        int64_t j = 0;
        for (DSColumn *column : table->sortedColumns()) {
            for (DSManagedObject *input : column->objectsForKey("outputs")) {
                if (!input->objectForKey("owner"))
                    orphans.push_back(input);
            }
            if (column->int64ForKey("index") != j) {
                column->setInt64ForKey("index", j);
                renumbered = true;
            }
            column->makeDependencies();
            ++j;
        }
        for (DSManagedObject *orphan : orphans)
            moc->deleteObject(orphan);
        if (renumbered)
            table->tearDownColumnArray();
    }
}

void DSStatDocument::windowDidBecomeMain()
{
    if (initial_importer) {
        std::shared_ptr<DSInitialImporter> importer = std::move(initial_importer);
        initial_importer.reset();
        const auto &begin = DSServices::shared().beginImport;
        if (begin)
            begin(this, importer, 0);
        else
            presentError(ds_make_error(DSDocumentError::CannotImportYet, "This version of Korvid cannot import data files yet."));
    }
    if (DSApplicationServices *app = app_delegate()) {
        app->refreshEstimationCommandForDocument(this);
        app->refreshColumnFormatForDocument(this);
        app->refreshMainMenuForModule(active_module());
    }
}

void DSStatDocument::defaultsChanged()
{
    QTimer::singleShot(0, this, [this] {
        if (!closed)
            refreshView(nullptr);
    });
}

void DSStatDocument::showHideFormattingOptions(QObject *)
{
    DSApplicationServices *app = app_delegate();
    if (!app)
        return;
    if (app->isColumnFormatWindowVisible()) {
        app->hideColumnFormatWindow();
    } else {
        app->refreshColumnFormatForDocument(this);
        app->showColumnFormatWindow(this);
    }
}

void DSStatDocument::close()
{
    if (closed)
        return;
    rememberActiveTable();
    if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard && qobject_cast<QGuiApplication *>(qApp))
        clipboard->clear(QClipboard::Selection);
    teardownObservers();
    teardownDataRoot();
    closed = true;
    if (window_)
        window_->hide();
    teardownViews();
    emit documentClosed(this);
}

namespace {

// The user default that keeps, most recent first, the package path of each
// saved document with the index of the table last active in it.
constexpr const char *kLastActiveTablesKey = "last_active_tables";
constexpr size_t kRememberedDocuments = 100;

} // namespace

int64_t DSStatDocument::rememberedActiveTableIndex() const
{
    const QString path = fileURL();
    if (path.isEmpty())
        return 0;
    const std::string key = QFileInfo(path).absoluteFilePath().toStdString();
    const auto remembered = DSUserDefaults::standardUserDefaults().arrayForKey(kLastActiveTablesKey);
    for (const DSPropertyList &entry : remembered.value_or(DSPropertyList::Array())) {
        const DSPropertyList *entry_path = entry.objectForKey("path");
        const DSPropertyList *index = entry.objectForKey("table");
        if (entry_path && index && entry_path->stringValue() == key)
            return std::max<int64_t>(index->integerValue(), 0);
    }
    return 0;
}

void DSStatDocument::rememberActiveTable()
{
    const QString path = fileURL();
    DSTable *table = active_table();
    if (path.isEmpty() || !table || table->isDeleted())
        return;
    const std::string key = QFileInfo(path).absoluteFilePath().toStdString();
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    DSPropertyList::Array entries;
    entries.push_back(DSPropertyList::Dictionary{{"path", key}, {"table", table->index()}});
    for (const DSPropertyList &entry : defaults.arrayForKey(kLastActiveTablesKey).value_or(DSPropertyList::Array())) {
        const DSPropertyList *entry_path = entry.objectForKey("path");
        if (entries.size() < kRememberedDocuments && entry_path && entry_path->stringValue() != key)
            entries.push_back(entry);
    }
    const auto old = defaults.arrayForKey(kLastActiveTablesKey);
    if (old && *old == entries)
        return;
    DSError error;
    if (!defaults.setObject(entries, kLastActiveTablesKey, &error))
        qWarning("%s", error.message.c_str());
}

void DSStatDocument::teardownEverything()
{
    teardownObservers();
    teardownDataRoot();
    teardownViews();
    closed = true;
}

void DSStatDocument::teardownObservers()
{
    if (observers_registered) {
        if (filters_pane_ && filters_watcher)
            filters_pane_->removeEventFilter(filters_watcher.get());
        filters_watcher.reset();
        DSNotificationCenter::defaultCenter().removeObserver(defaults_observer);
        defaults_observer = 0;
        if (DSManagedObjectContext *context = managedObjectContext())
            context->notificationCenter().removeObserver(tally_observer);
        tally_observer = 0;
        observers_registered = false;
    }
    DSUndoManager *undo = undoManager();
    if (undo_observer && undo)
        undo->notificationCenter().removeObserver(undo_observer);
    undo_observer = 0;
    if (redo_observer && undo)
        undo->notificationCenter().removeObserver(redo_observer);
    redo_observer = 0;
    for (uint64_t *observer : {&will_undo_observer, &will_redo_observer}) {
        if (*observer && undo)
            undo->notificationCenter().removeObserver(*observer);
        *observer = 0;
    }
}

void DSStatDocument::teardownDataRoot()
{
    store_->forgetDataRoot();
}

void DSStatDocument::teardownViews()
{
    for (DSStatDocumentPopoverViewController **controller :
         {&numeric_partition_controller, &text_partition_controller, &time_partition_controller}) {
        if (*controller)
            (*controller)->teardown();
        *controller = nullptr;
    }
    if (filter_set_controller_)
        filter_set_controller_->teardown();
    filter_set_controller_ = nullptr;
    teardownFilterViews();
    teardownSheetDelegates();
    if (DSApplicationServices *app = app_delegate()) {
        app->hideColumnFormatWindow();
        app->refreshMainMenuForModule(nullptr);
    }
    teardownModules();
    teardownImageGenerators();
    if (tutorial_controller_) {
        if (QWidget *window = tutorial_controller_->window())
            window->hide();
        tutorial_controller_->setDocument(nullptr);
    }
    tables_table_ = nullptr;
    stat_view_ = nullptr;
    import_data_message_ = nullptr;
    if (window_) {
        if (QWidget *focus = window_->focusWidget())
            focus->clearFocus();
        if (QToolBar *toolbar = current_toolbar)
            window_->removeToolBar(toolbar);
        current_toolbar = nullptr;
        if (QWidget *central = window_->takeCentralWidget())
            central->deleteLater();
    }
    for (QObject *object : window_top_level_objects) {
        if (object)
            object->deleteLater();
    }
    window_top_level_objects.clear();
    summary_toolbar_ = nullptr;
    summary_toolbar_no_model_ = nullptr;
}

// ---- Modules

void DSStatDocument::setupModules()
{
    teardownModules();
    for (const DSServices::ModuleFactory &factory : DSServices::shared().moduleFactories()) {
        std::unique_ptr<DSStatDocumentModule> module = factory();
        if (!module)
            continue;
        module->initWithDocument(this);
        modules.push_back(std::move(module));
    }
    const QList<DSStatDocumentModule *> all = loadedModules();
    for (DSStatDocumentModule *module : all)
        module->didLoadModules(all);
    if (!modules.empty())
        activateModule(modules.front().get());
}

void DSStatDocument::teardownModules()
{
    // The module array is emptied first, so a module's teardown that asks the
    // document for modules finds none.
    std::vector<std::unique_ptr<DSStatDocumentModule>> going;
    going.swap(modules);
    going.clear();
}

QList<DSStatDocumentModule *> DSStatDocument::loadedModules() const
{
    QList<DSStatDocumentModule *> list;
    for (const auto &module : modules)
        list.append(module.get());
    return list;
}

void DSStatDocument::forEachModule(const std::function<void(DSStatDocumentModule *)> &fn) const
{
    // A copy of the list: a module's notice may rebuild the modules.
    const QList<DSStatDocumentModule *> all = loadedModules();
    for (DSStatDocumentModule *module : all)
        fn(module);
}

DSStatDocumentModule *DSStatDocument::moduleAt(int64_t index) const
{
    if (index < 0 || index >= int64_t(modules.size()))
        return nullptr;
    return modules[size_t(index)].get();
}

DSStatDocumentModule *DSStatDocument::activeModuleForTable(DSTable *table) const
{
    for (const auto &module : modules) {
        if (module->isActiveForTable(table))
            return module.get();
    }
    return nullptr;
}

DSStatDocumentModule *DSStatDocument::active_module() const
{
    return activeModuleForTable(active_table());
}

int64_t DSStatDocument::indexOfActiveModule() const
{
    DSStatDocumentModule *active = active_module();
    for (size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].get() == active && active)
            return int64_t(i);
    }
    return -1;
}

bool DSStatDocument::shouldEnableModuleAtIndex(int64_t index) const
{
    DSStatDocumentModule *module = moduleAt(index);
    return module && module->isEnabledForTable(active_table());
}

void DSStatDocument::replaceActiveModule(DSStatDocumentModule *old_module, DSStatDocumentModule *new_module)
{
    if (!new_module)
        return;
    if (new_module == old_module) {
        new_module->willActivateModuleForTable(active_table());
        new_module->activateModuleForTable(active_table());
        new_module->didActivateModuleForTable(active_table());
        return;
    }
    if (old_module)
        old_module->willDeactivateModule();
    new_module->willActivateModuleForTable(active_table());
    new_module->activateModuleForTable(active_table());
    new_module->didActivateModuleForTable(active_table());
}

void DSStatDocument::activateModule(DSStatDocumentModule *module)
{
    replaceActiveModule(active_module(), module);
}

void DSStatDocument::showModule(int64_t index)
{
    DSStatDocumentModule *module = moduleAt(index);
    if (!module)
        return;
    activateModule(module);
    closeAttachedPopovers(nullptr);
    refreshView(nullptr);
}

void DSStatDocument::activateTable(DSTable *table)
{
    DSStatDocumentModule *old_module = active_module();
    setActive_table(table);
    if (table && !table->active_filter_set()) {
        if (DSManagedObject *first = table->filterSetAtIndex(0))
            table->setActive_filter_set(first);
    }
    replaceActiveModule(old_module, active_module());
}

void DSStatDocument::didChangeActiveModel()
{
    session_->post(DSSessionEvent(DSSessionEventKind::ModelChanged, active_table()));
}

void DSStatDocument::setupImageGenerators()
{
    teardownImageGenerators();
    image_generators = ds_standard_column_image_generators();
}

void DSStatDocument::teardownImageGenerators()
{
    image_generators.clear();
}

// ---- Models needing a new fit

void DSStatDocument::allModelsNeedRegression(QObject *sender)
{
    session_->allModelsNeedRegression();
    refreshViewNoTable(sender);
}

void DSStatDocument::activeModelNeedsRegression(QObject *sender)
{
    session_->activeModelNeedsRegression();
    refreshViewNoTable(sender);
}

void DSStatDocument::activeModelNeedsUnload(QObject *sender)
{
    DSTable *table = active_table();
    DSManagedObject *model = table ? table->active_model() : nullptr;
    if (model && DSServices::shared().unloadDataMatrix)
        DSServices::shared().unloadDataMatrix(model);
    activeModelNeedsRegression(sender);
}

void DSStatDocument::activeModelNeedsPanelsRebuilt(QObject *sender)
{
    DSTable *table = active_table();
    if (DSManagedObject *model = table ? table->active_model() : nullptr)
        model->setBoolForKey("needs_panels_rebuilt", true);
    activeModelNeedsRegression(sender);
}

void DSStatDocument::activeOutcomeNeedsSecondaryBuffersRebuilt(QObject *sender)
{
    DSTable *table = active_table();
    DSManagedObject *model = table ? table->active_model() : nullptr;
    // The model's active outcome is transient, not a relationship: the
    // wiring finds it.
    if (model && DSServices::shared().unloadBuffers)
        DSServices::shared().unloadBuffers(model);
    activeModelNeedsRegression(sender);
}

void DSStatDocument::activeModelDidModifyVariableList(QObject *sender)
{
    DSTable *table = active_table();
    auto *model = reinterpret_cast<DSRegressionModel *>(table ? table->active_model() : nullptr);
    forEachModule([model](DSStatDocumentModule *module) { module->didModifyVariablesForModel(model); });
    activeModelNeedsUnload(sender);
}

// ---- Change tracking

namespace {

enum Kind {
    KindColumn,
    KindTable,
    KindPivot,
    KindPivotInput,
    KindTableFilter,
    KindCovariatePartition,
    KindPivotPartition,
    KindFilterPartition,
    KindRegressionModel,
    KindVariable,
    KindPrediction,
    KindPredictionAssumption,
    KindColumnCondition,
    KindJoinColumnCondition,
    KindAggregation,
    KindColumnInput,
    KindTableInput,
    KindCount,
    KindNone = -1,
};

// The kind of a changed object and the table it belongs to; the first kind
// that matches counts.
Kind classify(DSManagedObject *object, DSManagedObject **table)
{
    *table = nullptr;
    if (object->isKindOfEntity("DSColumn")) {
        *table = object->objectForKey("table");
        return KindColumn;
    }
    if (object->isKindOfEntity("DSTable")) {
        *table = object;
        return KindTable;
    }
    if (object->isKindOfEntity("DSPivot")) {
        *table = object->objectForKey("owner");
        return KindPivot;
    }
    if (object->isKindOfEntity("DSPivotInput")) {
        *table = follow(object, {"owner", "owner"});
        return KindPivotInput;
    }
    if (object->isKindOfEntity("DSTableFilter")) {
        *table = follow(object, {"owner", "owner"});
        return KindTableFilter;
    }
    if (object->isKindOfEntity("DSPartition")) {
        DSManagedObject *column = object->objectForKey("column");
        *table = column ? column->objectForKey("table") : nullptr;
        if (!column)
            return KindNone;
        if (column->objectForKey("covariate_partition") == object)
            return KindCovariatePartition;
        if (column->objectForKey("pivot_partition") == object)
            return KindPivotPartition;
        if (column->objectForKey("filter_partition") == object)
            return KindFilterPartition;
        return KindNone;
    }
    if (object->isKindOfEntity("DSRegressionModel")) {
        *table = object->objectForKey("table");
        return KindRegressionModel;
    }
    if (object->isKindOfEntity("DSExplanatoryVariable") || object->isKindOfEntity("DSOutcomeVariable")) {
        *table = follow(object, {"model", "table"});
        return KindVariable;
    }
    if (object->isKindOfEntity("DSPrediction")) {
        *table = follow(object, {"model", "table"});
        return KindPrediction;
    }
    if (object->isKindOfEntity("DSPredictionAssumption")) {
        *table = follow(object, {"prediction", "model", "table"});
        return KindPredictionAssumption;
    }
    if (object->isKindOfEntity("DSColumnCondition")) {
        DSManagedObject *owner = object->objectForKey("owner_indicator");
        if (!owner)
            return KindNone;
        *table = owner->objectForKey("table");
        return KindColumnCondition;
    }
    if (object->isKindOfEntity("DSJoinColumnCondition")) {
        *table = follow(object, {"local_column", "table"});
        return KindJoinColumnCondition;
    }
    if (object->isKindOfEntity("DSAggregation")) {
        *table = object->objectForKey("table");
        return KindAggregation;
    }
    if (object->isKindOfEntity("DSColumnInput")) {
        *table = follow(object, {"owner", "table"});
        return KindColumnInput;
    }
    if (object->isKindOfEntity("DSTableInput")) {
        *table = object->objectForKey("owner");
        return KindTableInput;
    }
    return KindNone;
}

enum Set { Inserted, Deleted, Updated, SetCount };
enum Side { Active, Other, SideCount };

struct Tally {
    std::array<std::array<std::array<int64_t, SideCount>, KindCount>, SetCount> counts{};

    int64_t at(Set set, Kind kind, Side side) const { return counts[set][kind][side]; }
    // Added or removed on a side.
    bool changed(Kind kind, Side side = Active) const { return at(Inserted, kind, side) + at(Deleted, kind, side) > 0; }
    bool updated(Kind kind, Side side = Active) const { return at(Updated, kind, side) > 0; }
    bool anyChangedOnOtherSide() const
    {
        for (int kind = 0; kind < KindCount; ++kind) {
            if (changed(Kind(kind), Other))
                return true;
        }
        return false;
    }
};

} // namespace

void DSStatDocument::managedObjectsDidChange(const DSNotification &notification)
{
    for (const char *key : {DSInsertedObjectsKey, DSDeletedObjectsKey, DSUpdatedObjectsKey})
        if (const DSObjectList *objects = notification.info<DSObjectList>(key))
            session_->noteChangedObjects(*objects);
    updateWindowTitle();
    DSTable *active = active_table();
    if (!active)
        return;
    if (!tutorial_controller_) {
        if (DSApplicationServices *app = app_delegate())
            app->incrementActionCount();
    }

    Tally tally;
    const char *const keys[SetCount] = {DSInsertedObjectsKey, DSDeletedObjectsKey, DSUpdatedObjectsKey};
    for (int set = 0; set < SetCount; ++set) {
        const DSObjectList *objects = notification.info<DSObjectList>(keys[set]);
        if (!objects)
            continue;
        for (DSManagedObject *object : *objects) {
            DSManagedObject *table = nullptr;
            const Kind kind = classify(object, &table);
            if (kind == KindNone)
                continue;
            const Side side = table && table == static_cast<DSManagedObject *>(active) ? Active : Other;
            ++tally.counts[set][kind][side];
        }
    }

    // The first rule that applies decides.
    if (tally.anyChangedOnOtherSide())
        return;
    if (tally.changed(KindTable))
        return;
    if (tally.changed(KindColumn)) {
        ds_table_state::setShowTable(active, true);
        return;
    }
    if (tally.changed(KindPivot)) {
        ds_table_state::setShowPivot(active, true);
        ds_table_state::setShow_pivots(active, true);
        return;
    }
    if (tally.changed(KindPivotInput) || tally.changed(KindAggregation)) {
        ds_table_state::setShowPivot(active, true);
        return;
    }
    if (tally.changed(KindTableFilter)) {
        ds_table_state::setShow_filters(active, true);
        return;
    }
    if (tally.changed(KindRegressionModel))
        return;
    if (tally.changed(KindVariable)) {
        ds_table_state::setShowModeler(active, true);
        return;
    }
    if (tally.changed(KindPrediction)) {
        ds_table_state::setShowModel(active, true);
        ds_table_state::setShow_results(active, true);
        return;
    }
    if (tally.changed(KindPredictionAssumption)) {
        ds_table_state::setShowModel(active, true);
        return;
    }
    if (tally.changed(KindColumnCondition) || tally.changed(KindJoinColumnCondition) ||
        tally.changed(KindColumnInput) || tally.changed(KindTableInput)) {
        ds_table_state::setShowTable(active, true);
        return;
    }
    if (tally.updated(KindTable, Active) || tally.updated(KindTable, Other))
        return;
    if (tally.updated(KindAggregation) || tally.updated(KindPivotInput)) {
        ds_table_state::setShowPivot(active, true);
        return;
    }
    if (tally.updated(KindTableFilter) || tally.updated(KindFilterPartition))
        return;
    if (tally.updated(KindCovariatePartition)) {
        ds_table_state::setShowSummary(active, true);
        return;
    }
    if (tally.updated(KindPivotPartition)) {
        ds_table_state::setShowPivot(active, true);
        return;
    }
}

void DSStatDocument::didUndoOrRedo(const void *object)
{
    DSManagedObjectContext *context = managedObjectContext();
    if (closed || !context)
        return;
    updateWindowTitle();
    DSUndoManager *undo = context->undoManager();
    const bool switched_off = object == undo && undo;
    if (switched_off)
        undo->disableUndoRegistration();

    // The changes of the undo are tallied first, so the flags bring the
    // changed module to the front.
    context->processPendingChanges();

    // The session mends the active table and the columns; the modules
    // hear of the undo while the window is not refreshed.
    is_updating_ = true;
    session_->didUndoOrRedo();
    is_updating_ = false;

    if (switched_off)
        undo->enableUndoRegistration();
    // A refresh of the whole window refreshes the filters with their column
    // lists first: once is enough.
    if (is_updating_ || is_refreshing_)
        refreshFiltersAndUpdateColumnList(this);
    refreshView(this);
}
