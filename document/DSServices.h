#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DSManagedObject;
class DSStatDocument;
class DSStatDocumentModule;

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
    std::function<void(DSStatDocument *)> checkForEditsThenReloadData;
    // A short description of a table's link to its source (the file's name,
    // "Web resource", ...), empty when it has none.
    std::function<std::string(DSManagedObject *link)> linkName;

    // Forgets everything registered (tests, between fixtures).
    void clear();

    // The services of this process.
    static DSServices &shared();

private:
    std::map<std::string, ModuleFactory> modules_;
};
