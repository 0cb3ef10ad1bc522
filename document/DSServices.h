#pragma once

#include "DSError.h"
#include "DSHook.h"
#include "DSPopover.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DSColumn;
class DSColumnImageGenerator;
class DSFilterControllerBase;
class DSInitialImporter;
class DSManagedObject;
class DSOutcomeVariable;
class DSRawDataViewController;
class DSStatDocument;
class DSStatDocumentModule;
class DSStatDocumentPopoverViewController;
class DSStyle;
class DSTable;
class QMenu;
class QWidget;

// What the File menu's import items ask of the application: the active
// document, a new untitled document (shown at once when asked), closing one
// again, and the open panel (paths chosen, none when cancelled).
struct DSFileMenuServices {
    std::function<DSStatDocument *()> activeDocument;
    std::function<DSStatDocument *(bool display, DSError *error)> makeDocument;
    std::function<void(DSStatDocument *)> closeDocument;
    std::function<QStringList(const QStringList &extensions, const QString &title, QWidget *accessory)> openFiles;
    std::function<void(const DSError &)> presentApplicationError;
    std::function<bool()> showITunesImporter;
    std::function<bool()> isWelcomeWindowKey;
    std::function<void()> showWelcomeWindow;
};

// What the application wires for its documents and modules, filled in one
// place: ds_install_subsystems() (app/) at start-up, and the same function in
// test fixtures. Documents read it; nothing registers from a static
// initialiser.
class DSServices {
public:
    // ---- Modules, registered by identifier. The identifiers in module
    // order: raw_data, pivot, summary, model, predict (the modules' toolbar
    // identifiers). A module not registered is an empty module in its place.
    using ModuleFactory = std::function<std::unique_ptr<DSStatDocumentModule>()>;
    static const std::vector<std::string> &moduleIdentifiers();
    // False (and nothing registered) for an identifier not in the list.
    bool registerModule(const std::string &identifier, ModuleFactory factory);
    bool hasModule(const std::string &identifier) const { return modules_.count(identifier) != 0; }
    // One factory per identifier, in module order.
    std::vector<ModuleFactory> moduleFactories() const;

    // ---- Document commands of the import subsystem, none until installed:
    // choosing files to import into the document (the toolbar's Import),
    // and reloading its active table from its source, warning first when
    // linked columns were edited (Reload, Table > Refresh Table Data).
    std::function<void(DSStatDocument *)> importFile;
    // The toolbar's Web (an address to download and import) and Database
    // (the import sheet of a database server).
    std::function<void(DSStatDocument *)> importURL;
    std::function<void(DSStatDocument *)> importDatabase;
    // The database import sheet opened on a server address (the recent
    // servers menu); a null document means the active one or a new one.
    std::function<void(DSStatDocument *, const std::string &url)> importDatabaseURL;
    // Fills the File menu's "Import From Recent Server" submenu.
    std::function<void(QMenu *)> fillRecentServersMenu;
    // Asks for the password of a database link before its refresh (a sheet
    // that refreshes when the user goes on); false when it cannot ask.
    std::function<bool(DSStatDocument *, DSManagedObject *link, const std::string &short_error,
                       const std::string &long_error)>
        askDatabasePassword;
    std::function<void(DSStatDocument *)> checkForEditsThenReloadData;
    // Shows the active table's link sheet in its Refresh mode (a linked file
    // that has gone, a refresh that found no table): saving it refreshes the
    // table. False when it cannot be shown.
    std::function<bool(DSStatDocument *)> showLinkSheetForRefresh;
    // A short description of a table's link to its source (the file's name,
    // "Web resource", ...), empty when it has none.
    std::function<std::string(DSManagedObject *link)> linkName;
    // ---- Hooks: what documents ask of the layers above them. Each names the
    // one place that installs it, and ds_install_subsystems() runs those
    // places. A hook marked optional belongs to a subsystem this program may
    // be built without: its caller asks `if (hook)` first. Calling any other
    // before it is installed is a fault (DSHook). To add one: a DSHook member
    // here with its name, its owner's install function called from
    // ds_install_subsystems(), and a reset in clear().

    // The package path for an untitled document's first save, empty when the
    // user cancels. Owner: app/DSDocumentController.cpp (the save panel).
    DSHook<QString(DSStatDocument *document)> chooseSavePath{"DSServices::chooseSavePath"};
    // The mask of an outcome for its model, from the document's rows.
    // Owner: app/DSRegressionWiring.cpp.
    DSHook<uint64_t(DSOutcomeVariable *outcome, const uint8_t **mask, const uint8_t *rows, uint64_t length)>
        outcomeMask{"DSServices::outcomeMask"};
    // Optional, the partitions views: shows the popover of a partition with
    // the row mask (none when unfiltered).
    DSHook<void(DSStatDocumentPopoverViewController *controller, DSManagedObject *partition, const uint8_t *mask,
                uint64_t length, QWidget *view, DSRectEdge edge)>
        partitionPopover{"DSServices::partitionPopover"};
    // Optional: the controller of a filter slot's view; without it the base
    // controller. The masks come from the document's session, not from it.
    DSHook<DSFilterControllerBase *(QWidget *superview, int64_t index, int64_t count)> filterController{
        "DSServices::filterController"};

    // Optional: the builder of the drawing style sheet each document
    // controller asks for once; without it controllers have no style.
    // Owner: app/DSInstallSubsystems.cpp (style/DSDefaultStyleSheet.cpp).
    DSHook<std::shared_ptr<DSStyle>()> styleBuilder{"DSServices::styleBuilder"};

    // Optional, the models subsystem: a model releases its data on the
    // fitting device; an outcome releases its secondary device buffers.
    // Owner: app/DSRegressionWiring.cpp.
    DSHook<void(DSManagedObject *model)> unloadDataMatrix{"DSServices::unloadDataMatrix"};
    DSHook<void(DSManagedObject *outcome)> unloadBuffers{"DSServices::unloadBuffers"};
    // Optional, the import subsystem: the importer for a file by its kind
    // (null when no importer reads it), and the start of an import into a
    // document at a table index. Without them foreign files cannot be
    // opened. Owner: import/ui/DSStatDocumentImport.cpp.
    DSHook<std::shared_ptr<DSInitialImporter>(const std::string &path)> importerForURL{"DSServices::importerForURL"};
    DSHook<bool(DSStatDocument *document, std::shared_ptr<DSInitialImporter> importer, long index)> beginImport{
        "DSServices::beginImport"};

    // Optional, the links subsystem: the friendly name of a database link's
    // server for the reload tip (empty for a link of another kind). No owner
    // in the program yet.
    DSHook<std::string(DSManagedObject *link)> reloadTipServer{"DSServices::reloadTipServer"};
    // Optional, the derived columns' sheets: opens the stacked-table sheet
    // for a table of the Raw Data view.
    DSHook<void(DSRawDataViewController *controller, DSTable *table)> stackedTableSheet{
        "DSServices::stackedTableSheet"};

    // Optional, the pictures subsystem: whether a column has its picture,
    // dropping it, and the generators of column pictures in the order they
    // are asked. No owner in the program yet.
    DSHook<bool(DSColumn *column)> columnHasImage{"DSServices::columnHasImage"};
    DSHook<void(DSColumn *column)> clearColumnImage{"DSServices::clearColumnImage"};
    DSHook<std::vector<std::shared_ptr<DSColumnImageGenerator>>()> columnImageGenerators{
        "DSServices::columnImageGenerators"};

    // The File menu's import items. Owner: app/DSApplicationMain.cpp, which
    // makes the application delegate they act through.
    DSFileMenuServices fileMenu;

    // Forgets everything registered (tests, between fixtures).
    void clear();

    // The services of this process.
    static DSServices &shared();

private:
    std::map<std::string, ModuleFactory> modules_;
};
