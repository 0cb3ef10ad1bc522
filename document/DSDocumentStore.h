#pragma once

#include "DSError.h"
#include "DSHook.h"
#include "DSPackageLock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DSColumn;
class DSDataRoot;
class DSManagedObject;
class DSManagedObjectContext;
class DSManagedObjectModel;
class DSTable;
class DSUndoManager;

// A store file's model version, the versions this program reads, and the
// versions a migration step turns a store into.
inline constexpr int ds_current_model_version = 9;

// One migration step: turns the store file of one version (source path) into
// a new store file of the next version (destination path). The steps of the
// versions are installed by the migration code; a missing step fails the
// open with an error.
using DSMigrationStep = std::function<bool(const std::string &source_path, const DSManagedObjectModel *source_model,
                                           const std::string &destination_path,
                                           const DSManagedObjectModel *destination_model, DSError *error)>;

// What the store asks of the application, filled by ds_install_subsystems():
// the builder of the current object model (owner: app/, from the entities of
// every subsystem), and for each older version the builder of its model and
// the step that converts its store into the next version (owner: the
// migration code; without a step an older package fails to open with
// DSDocumentError::MissingMigrationStep). Qt-free like the store.
struct DSStoreServices {
    using ModelBuilder = std::unique_ptr<DSManagedObjectModel> (*)();
    ModelBuilder currentModel = nullptr;
    std::map<int, ModelBuilder> storeModels;
    std::map<int, DSMigrationStep> migrationSteps;
    // Optional, the links subsystem: anchors a table's link to the package
    // `to` when it points at a file (kept relative to the package `from`);
    // other links are left as they are. Without it Save As leaves links as
    // they were. Owner: app/DSInstallSubsystems.cpp.
    DSHook<void(DSManagedObject *link, const std::string &from, const std::string &to)> reanchorFileLink{
        "DSStoreServices::reanchorFileLink"};
    // Optional, the models subsystem: every column a regression model's
    // fits read; none for an object that is no model. Without it an undo
    // marks every model for a new fit. Owner: app/DSInstallSubsystems.cpp.
    DSHook<std::optional<std::vector<DSColumn *>>(const DSManagedObject *model)> modelColumns{
        "DSStoreServices::modelColumns"};

    // The services of this process.
    static DSStoreServices &shared();
};

// The kinds of save.
enum class DSSaveOperation { Save, SaveAs, SaveTo };

// The data of a document without its window: the package folder, the object
// store of the current model version (and the stores of older versions it was
// migrated from), the migration chain, saving, the count of unsaved changes
// and the active table's record masks. No Qt: paths are in the file system's
// encoding.
class DSDocumentStore {
public:
    static constexpr const char *DocumentType = "org.quillfen.korvid.doc";
    static constexpr const char *ReadOnlyDocumentType = "org.quillfen.korvid.doc-ro";
    static constexpr const char *PackageExtension = "korvid";

    // The store file of each model version (1 first), the object model and
    // migrator of each; the last file is the one written.
    static const std::vector<std::string> &storeFileNames();
    static const std::vector<std::string> &storeModels();
    static const std::vector<std::string> &storeMigrators();
    static std::string persistentStoreName();
    static std::string storePath(const std::string &package, const std::string &file_name);
    static bool typeIsDocument(const std::string &type);

    // The current object model, built once for the process by
    // DSStoreServices::currentModel.
    using ModelBuilder = DSStoreServices::ModelBuilder;
    static const DSManagedObjectModel *currentModel();

    DSDocumentStore();
    ~DSDocumentStore();
    DSDocumentStore(const DSDocumentStore &) = delete;
    DSDocumentStore &operator=(const DSDocumentStore &) = delete;

    // A new empty store: a root and, when asked, one table named "New Table"
    // that is active. Not undoable, and leaves the document unedited.
    [[nodiscard]] bool initWithType(const std::string &type, bool with_table, DSError *error);
    // Opens a document package, migrating an older store one version at a
    // time. A package of a newer version is refused and left as it was.
    [[nodiscard]] bool readPackage(const std::string &path, const std::string &type, DSError *error);
    [[nodiscard]] bool migrateStore(const std::string &source, const DSManagedObjectModel *source_model,
                      const std::string &destination, const DSManagedObjectModel *destination_model, int version,
                      DSError *error);
    // Writes the package at the path; a Save As elsewhere re-anchors the file
    // links of the tables to the new package and saves again. Save and Save
    // As make the path the document's own and leave it unedited.
    // A package open for editing is marked as this process's (DSPackageLock):
    // opening one another process has open fails with DSDocumentError::InUse
    // (it can still be opened read-only), as does saving over one. Saving
    // over the document's own store when it changed on disk since it was
    // read or saved fails with DSDocumentError::ChangedOnDisk until
    // acceptChangesOnDisk(). A package marked as ours loses the leftovers
    // of saves that were killed midway when it is opened or saved; a Save As
    // that fails removes the package folder it made.
    [[nodiscard]] bool saveToPath(const std::string &path, const std::string &type, DSSaveOperation operation, DSError *error);
    // Whether the document's store on disk is no longer the one it read or
    // last saved; acceptChangesOnDisk() lets the next save replace it.
    bool changedOnDisk() const;
    void acceptChangesOnDisk();

    const std::string &path() const { return path_; }
    void setPath(const std::string &path) { path_ = path; }
    const std::string &type() const { return type_; }
    void setType(const std::string &type) { type_ = type; }
    bool isReadOnly() const { return type_ == ReadOnlyDocumentType; }
    // The package's name without its extension; "Untitled" before a save.
    std::string displayName() const;

    DSManagedObjectContext *context() const { return context_.get(); }
    DSUndoManager *undoManager() const;
    void processPendingChanges();

    // Changes made with undo registration on, and every undo and redo, since
    // the store was made, opened or last saved.
    int64_t changeCount() const { return change_count_; }
    bool isEdited() const { return change_count_ > 0 && !isReadOnly(); }

    // The root: fetched once and kept. Null (with the fetch's error) when it
    // cannot be fetched.
    DSDataRoot *dataRoot(DSError *error);
    DSDataRoot *fetchedDataRoot() const { return data_root_; }
    // Drops the kept root, clearing its active table.
    void forgetDataRoot();
    std::vector<DSTable *> rootTables();

    // ---- Record masks of the active table, one bit a record, valid until the
    // next request of their kind. The filter clears the bits of the records it
    // drops; false (with the error) when it cannot.
    using MaskFilter = std::function<bool(uint8_t *mask, uint64_t length, DSError *error)>;
    // The mask of every filter, kept until invalidateTableMask().
    uint64_t tableMask(const uint8_t **mask, int64_t records, const MaskFilter &filter);
    // A mask made anew for each request (filters other than the kept one).
    uint64_t filteredMask(const uint8_t **mask, int64_t records, const MaskFilter &filter);
    void invalidateTableMask() { table_mask_needs_update_ = true; }
    // Why the last mask could not be made; such a mask keeps no record.
    const DSError &lastMaskError() const { return last_mask_error_; }

private:
    [[nodiscard]] bool readStores(const std::string &path, const std::string &type, DSError *error);
    [[nodiscard]] bool openPackage(const std::string &path, const std::string &type, DSError *error);
    [[nodiscard]] bool writePackage(const std::string &path, DSError *error);
    void observeChangesForEditing();
    void stopObservingChangesForEditing();
    uint64_t makeMask(uint8_t **buffer, uint64_t *capacity, const uint8_t **mask, int64_t records,
                      const MaskFilter &filter);
    uint64_t noRecordsMask(const uint8_t **mask, const char *why);

    // The store file as it was when read or last saved.
    struct DiskStamp {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified_ns = 0;
        bool exists = false;
        bool operator==(const DiskStamp &) const = default;
    };
    static DiskStamp stampOf(const std::string &file);
    void stampStore();
    void expressInDocumentTerms(const std::string &package, DSError *error) const;

    std::string path_;
    std::string type_;
    DSPackageLock lock_;
    DiskStamp disk_stamp_;
    std::unique_ptr<DSManagedObjectContext> context_;
    DSDataRoot *data_root_ = nullptr;
    int64_t change_count_ = 0;
    uint64_t did_change_observer_ = 0;
    uint64_t edit_undo_observer_ = 0;
    uint64_t edit_redo_observer_ = 0;

    struct FreeDeleter {
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, FreeDeleter> table_mask_;
    uint64_t table_mask_capacity_ = 0;
    bool table_mask_needs_update_ = true;
    std::unique_ptr<uint8_t, FreeDeleter> filter_mask_;
    uint64_t filter_mask_capacity_ = 0;
    DSError last_mask_error_;
};
