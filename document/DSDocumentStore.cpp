// The document's data: package folder, model versions and their migration,
// new stores, opening, saving, the count of unsaved changes and the record
// masks.
#include "DSDocumentStore.h"

#include "DSDocumentError.h"
#include "DSDocumentServices.h"

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSNotificationCenter.h"
#include "DSTableState.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"
#include "store/DSPersistentStore.h"
#include "ds_compress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::map<int, DSStoreServices::ModelBuilder> &storeModelBuilders()
{
    return DSStoreServices::shared().storeModels;
}
std::map<int, DSMigrationStep> &migrationSteps()
{
    return DSStoreServices::shared().migrationSteps;
}

// Reads the file once from start to end in 16 KiB blocks and drops the bytes,
// so the store then reads it from the page cache.
// Asks the kernel to read the file into its cache ahead of the reader, who
// then finds its pages there; nothing is copied here, and a file already in
// the cache costs nothing.
void readThrough(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

bool isFile(const std::string &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The last part of a path ("Sales.korvid" of "/data/Sales.korvid/").
std::string lastComponent(const std::string &path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return fs::path(trimmed).filename().string();
}

// The folder that holds the path ("/data/Sales.korvid" of
// "/data/Sales.korvid/Storage-004.sqlite").
std::string parentFolder(const std::string &path)
{
    return fs::path(path).parent_path().string();
}

// A killed save leaves its private folder beside the store it was writing;
// only the package's holder, who alone saves into it, removes them.
void removeInterruptedSaves(const std::string &package)
{
    for (const std::string &name : DSDocumentStore::storeFileNames())
        DSPersistentStore::removeInterruptedWrites(DSDocumentStore::storePath(package, name));
}

// The highest model version named by a store file in the package, 0 for none.
int newestVersionNamedInPackage(const std::string &package)
{
    static const std::string prefix = "Storage-";
    static const std::string suffix = ".sqlite";
    int newest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(package, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A number too long for an int names no version we know of.
        const long long version = digits.size() > 9 ? 0 : std::atoll(digits.c_str());
        newest = std::max(newest, int(version));
    }
    return newest;
}

std::string canonicalOrEmpty(const std::string &path)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? std::string() : canonical.string();
}

std::string newerVersionMessage(const std::string &package, int version)
{
    return "“" + lastComponent(package) + "” was saved by a newer version of Korvid (data model version " +
           std::to_string(version) + ") and cannot be opened by this version, which reads versions up to " +
           std::to_string(ds_current_model_version) + ".";
}

// All records kept: L bytes of ones with the bits past the last record clear.
void fillAllRecords(uint8_t *mask, int64_t records, uint64_t length)
{
    std::memset(mask, 0xFF, length);
    for (uint64_t bit = uint64_t(records); bit < length * 8; ++bit)
        mask[bit >> 3] &= uint8_t(~(1u << (bit & 7)));
}

// The most bytes of expanded columns an opened document keeps from checking
// its stored buffers: a quarter of the machine's memory.
uint64_t expansionBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) / 4 : 0;
}

// The mask of no record (a length of 0 with a buffer): what a mask that
// could not be made stands for, never "all records".
const uint8_t kNoRecords = 0;

} // namespace

// ---- Package and versions

const std::vector<std::string> &DSDocumentStore::storeFileNames()
{
    static const std::vector<std::string> names = {
        "Storage.innerkorvid", "Storage-002.sqlite", "Storage-003.sqlite", "Storage-004.sqlite", "Storage-005.sqlite",
        "Storage-006.sqlite",  "Storage-007.sqlite", "Storage-008.sqlite", "Storage-009.sqlite"};
    return names;
}

const std::vector<std::string> &DSDocumentStore::storeModels()
{
    static const std::vector<std::string> names = {"DSDataModel",    "DSDataModel002", "DSDataModel003",
                                                   "DSDataModel004", "DSDataModel005", "DSDataModel006",
                                                   "DSDataModel007", "DSDataModel008", "DSDataModel009"};
    return names;
}

const std::vector<std::string> &DSDocumentStore::storeMigrators()
{
    static const std::vector<std::string> names = {"DSDataMigrator002", "DSDataMigrator003", "DSDataMigrator004",
                                                   "DSDataMigrator005", "DSDataMigrator006", "DSDataMigrator007",
                                                   "DSDataMigrator008", "DSDataMigrator009"};
    return names;
}

std::string DSDocumentStore::persistentStoreName()
{
    return storeFileNames().back();
}

std::string DSDocumentStore::storePath(const std::string &package, const std::string &file_name)
{
    if (package.empty())
        return file_name;
    if (package.back() == '/')
        return package + file_name;
    return package + "/" + file_name;
}

bool DSDocumentStore::typeIsDocument(const std::string &type)
{
    return type == DocumentType || type == ReadOnlyDocumentType;
}

DSStoreServices &DSStoreServices::shared()
{
    static DSStoreServices services;
    return services;
}

const DSManagedObjectModel *DSDocumentStore::currentModel()
{
    // One model for the process: every document's objects share its
    // entities. The application assembles it from the entities of every
    // subsystem.
    static std::unique_ptr<DSManagedObjectModel> model;
    if (!model && DSStoreServices::shared().currentModel)
        model = DSStoreServices::shared().currentModel();
    return model.get();
}

// ---- Lifetime

void DSDocumentStore::FreeDeleter::operator()(uint8_t *p) const
{
    std::free(p);
}

DSDocumentStore::DSDocumentStore() = default;

DSDocumentStore::~DSDocumentStore()
{
    stopObservingChangesForEditing();
    // Expansions kept for columns that were never read go with the objects.
    context_.reset();
    ds_drop_stale_expansions();
}

DSUndoManager *DSDocumentStore::undoManager() const
{
    return context_ ? context_->undoManager() : nullptr;
}

void DSDocumentStore::processPendingChanges()
{
    if (context_)
        context_->processPendingChanges();
}

std::string DSDocumentStore::displayName() const
{
    if (path_.empty())
        return "Untitled";
    const std::string name = lastComponent(path_);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// ---- Creating

bool DSDocumentStore::initWithType(const std::string &type, bool with_table, DSError *error)
{
    type_ = type;
    const DSManagedObjectModel *model = currentModel();
    if (!model) {
        ds_set_error(error, DSDocumentError::NoDataModel, "The data model could not be built.");
        return false;
    }
    stopObservingChangesForEditing();
    context_ = std::make_unique<DSManagedObjectContext>(model);
    data_root_ = nullptr;
    change_count_ = 0;
    DSUndoManager *undo = context_->undoManager();
    undo->disableUndoRegistration();
    auto *root = context_->insertNewObject<DSDataRoot>("DSDataRoot");
    data_root_ = root;
    if (with_table) {
        auto *table = context_->insertNewObject<DSDataTable>("DSDataTable");
        table->setDefaultValues();
        ds_table_state::setEdit_data_unlocked(table, true);
        table->setInt64ForKey("index", 0);
        table->setObjectForKey("data_root", root);
        table->makeDependencies();
        table->setStringForKey("name", "New Table");
        root->setActive_table(table);
    }
    context_->processPendingChanges();
    undo->enableUndoRegistration();
    observeChangesForEditing();
    return true;
}

// ---- Opening

bool DSDocumentStore::readPackage(const std::string &path, const std::string &type, DSError *error)
{
    // A store written by a newer version is refused before anything is read
    // or written, so the package stays exactly as it was.
    const int named = newestVersionNamedInPackage(path);
    if (named > ds_current_model_version) {
        ds_set_error(error, DSDocumentError::NewerModelVersion, newerVersionMessage(path, named));
        return false;
    }
    // Editing, and migrating, need the package to ourselves; a read-only
    // reader leaves it and its writer alone.
    DSPackageLock lock;
    if (type != ReadOnlyDocumentType && fs::is_directory(path)) {
        if (!lock.acquire(path, error))
            return false;
        removeInterruptedSaves(path);
    }
    if (!readStores(path, type, error))
        return false;
    lock_ = std::move(lock);
    return true;
}

bool DSDocumentStore::readStores(const std::string &path, const std::string &type, DSError *error)
{

    const std::vector<std::string> &names = storeFileNames();
    int newest = 0;
    for (int version = ds_current_model_version; version >= 1; --version) {
        if (isFile(storePath(path, names[version - 1]))) {
            newest = version;
            break;
        }
    }
    if (newest == 0) {
        ds_set_error(error, DSDocumentError::NoDataStore,
                     "“" + lastComponent(path) + "” is not a Korvid document: it holds no data store.");
        return false;
    }

    DSStoreMetadata metadata;
    const std::string newest_store = storePath(path, names[newest - 1]);
    if (newest > 1 && DSManagedObjectContext::readStoreMetadata(newest_store, &metadata, nullptr) &&
        metadata.modelVersion > ds_current_model_version) {
        ds_set_error(error, DSDocumentError::NewerModelVersion, newerVersionMessage(path, metadata.modelVersion));
        return false;
    }

    // An older store is brought up one version at a time; every step leaves
    // its source in the package, so an interrupted chain resumes where it
    // stopped.
    for (int version = newest; version < ds_current_model_version; ++version) {
        auto source_builder = storeModelBuilders().find(version);
        auto destination_builder = storeModelBuilders().find(version + 1);
        std::unique_ptr<DSManagedObjectModel> source_model;
        std::unique_ptr<DSManagedObjectModel> destination_model;
        if (source_builder != storeModelBuilders().end() && source_builder->second)
            source_model = source_builder->second();
        const DSManagedObjectModel *destination = nullptr;
        if (version + 1 == ds_current_model_version) {
            destination = currentModel();
        } else if (destination_builder != storeModelBuilders().end() && destination_builder->second) {
            destination_model = destination_builder->second();
            destination = destination_model.get();
        }
        if (!migrateStore(storePath(path, names[version - 1]), source_model.get(), storePath(path, names[version]),
                          destination, version + 1, error))
            return false;
    }

    return openPackage(path, type, error);
}

bool DSDocumentStore::migrateStore(const std::string &source, const DSManagedObjectModel *source_model,
                                   const std::string &destination, const DSManagedObjectModel *destination_model,
                                   int version, DSError *error)
{
    auto step = migrationSteps().find(version);
    if (step == migrationSteps().end() || !step->second) {
        const std::vector<std::string> &migrators = storeMigrators();
        const std::string migrator =
            version >= 2 && size_t(version - 2) < migrators.size() ? migrators[size_t(version - 2)] : std::string();
        ds_set_error(error, DSDocumentError::MissingMigrationStep,
                     "“" + lastComponent(parentFolder(source)) + "” uses data model version " +
                         std::to_string(version - 1) + ", which this version of Korvid cannot convert (the step " +
                         migrator + " is missing).");
        return false;
    }
    readThrough(source);
    return step->second(source, source_model, destination, destination_model, error);
}

bool DSDocumentStore::openPackage(const std::string &path, const std::string &type, DSError *error)
{
    const std::string store = storePath(path, persistentStoreName());
    readThrough(store);
    auto opened = std::make_unique<DSManagedObjectContext>(currentModel());
    DSStoreOptions options;
    options.readOnly = type == ReadOnlyDocumentType;
    const DiskStamp stamp = stampOf(store);
    // Checking the stored buffers expands each of them, on the thread pool:
    // the columns take those bytes at their first read instead of expanding
    // them again.
    bool opened_store;
    {
        DSKeptExpansions keep(expansionBudget());
        opened_store = opened->openStore(store, options, error);
    }
    if (!opened_store) {
        opened.reset();
        ds_drop_stale_expansions();
        expressInDocumentTerms(path, error);
        return false;
    }
    stopObservingChangesForEditing();
    context_ = std::move(opened);
    data_root_ = nullptr;
    path_ = path;
    type_ = type;
    change_count_ = 0;
    disk_stamp_ = stamp;
    observeChangesForEditing();
    return true;
}

void DSDocumentStore::observeChangesForEditing()
{
    // Any change made while undo registration is on is an edit of the user,
    // and so is an undo or redo; the document's own set-up runs with
    // registration off and leaves the document unedited.
    did_change_observer_ = context_->notificationCenter().addObserver(
        DSManagedObjectContextObjectsDidChangeNotification, context_.get(), [this](const DSNotification &) {
            DSUndoManager *undo = context_ ? context_->undoManager() : nullptr;
            if (!undo || (undo->isUndoRegistrationEnabled() && !undo->isUndoing() && !undo->isRedoing()))
                ++change_count_;
        });
    if (DSUndoManager *undo = context_->undoManager()) {
        auto counted = [this](const DSNotification &) { ++change_count_; };
        edit_undo_observer_ =
            undo->notificationCenter().addObserver(DSUndoManagerDidUndoChangeNotification, undo, counted);
        edit_redo_observer_ =
            undo->notificationCenter().addObserver(DSUndoManagerDidRedoChangeNotification, undo, counted);
    }
}

void DSDocumentStore::stopObservingChangesForEditing()
{
    if (!context_)
        return;
    if (did_change_observer_)
        context_->notificationCenter().removeObserver(did_change_observer_);
    if (DSUndoManager *undo = context_->undoManager()) {
        if (edit_undo_observer_)
            undo->notificationCenter().removeObserver(edit_undo_observer_);
        if (edit_redo_observer_)
            undo->notificationCenter().removeObserver(edit_redo_observer_);
    }
    did_change_observer_ = edit_undo_observer_ = edit_redo_observer_ = 0;
}

// ---- Saving

bool DSDocumentStore::writePackage(const std::string &path, DSError *error)
{
    const std::string store = storePath(path, persistentStoreName());
    const bool written = context_->storePath() == store ? context_->save(error) : context_->saveToPath(store, error);
    if (!written)
        expressInDocumentTerms(path, error);
    return written;
}

DSDocumentStore::DiskStamp DSDocumentStore::stampOf(const std::string &file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, true};
}

void DSDocumentStore::stampStore()
{
    disk_stamp_ = path_.empty() ? DiskStamp() : stampOf(storePath(path_, persistentStoreName()));
}

bool DSDocumentStore::changedOnDisk() const
{
    if (path_.empty() || !disk_stamp_.exists)
        return false;
    const DiskStamp now = stampOf(storePath(path_, persistentStoreName()));
    // A store removed since holds nothing a save would lose.
    return now.exists && !(now == disk_stamp_);
}

void DSDocumentStore::acceptChangesOnDisk()
{
    stampStore();
}

// The store's errors name its file inside the package; the user knows the
// document.
void DSDocumentStore::expressInDocumentTerms(const std::string &package, DSError *error) const
{
    if (!error)
        return;
    const std::string document = "“" + lastComponent(package) + "”";
    for (const std::string &name : storeFileNames()) {
        const std::string file = "“" + name + "”";
        const std::pair<std::string, std::string> phrases[] = {
            {"The document could not be saved to " + file, "The document " + document + " could not be saved"},
            {"The store file " + file, "The document " + document},
            {"The document " + file, "The document " + document},
            {file, document},
        };
        for (const auto &[from, to] : phrases)
            for (size_t at; (at = error->message.find(from)) != std::string::npos;)
                error->message.replace(at, from.size(), to);
    }
}

bool DSDocumentStore::saveToPath(const std::string &path, const std::string &type, DSSaveOperation operation,
                                 DSError *error)
{
    if (!context_) {
        ds_set_error(error, DSDocumentError::NoData, "The document has no data to save.");
        return false;
    }
    if (isReadOnly() && operation == DSSaveOperation::Save) {
        ds_set_error(error, DSDocumentError::ReadOnly,
                     "“" + displayName() + "” is read-only; use Save As to keep a copy.");
        return false;
    }
    const std::string before = path_;
    const bool same = !before.empty() && canonicalOrEmpty(before) == canonicalOrEmpty(path);
    const bool own = same && !isReadOnly();
    if (own && changedOnDisk()) {
        ds_set_error(error, DSDocumentError::ChangedOnDisk,
                     "“" + lastComponent(path) + "” was changed by another application since it was opened or saved.");
        return false;
    }
    // The package folder, made when it is new (and removed again when the
    // save fails, so that no empty package is left), marked as ours.
    std::error_code ec;
    bool made = false;
    if (!fs::is_directory(path, ec)) {
        std::error_code made_ec;
        fs::create_directories(path, made_ec);
        if (made_ec || !fs::is_directory(path, ec)) {
            ds_set_error(error, DSDocumentError::PackageUnwritable,
                         "The folder of “" + lastComponent(path) + "” could not be made.");
            return false;
        }
        made = true;
    }
    DSPackageLock lock;
    if (own && lock_.holds()) {
        lock = std::move(lock_);
    } else if (!lock.acquire(path, error)) {
        if (made)
            fs::remove(path, ec);
        return false;
    }
    removeInterruptedSaves(path);
    auto failed = [&] {
        if (made)
            fs::remove(path, ec); // only when empty
        if (own)
            lock_ = std::move(lock);
        return false;
    };
    if (!writePackage(path, error))
        return failed();
    const std::string saved_type = typeIsDocument(type) && type != ReadOnlyDocumentType ? type : DocumentType;

    if (operation == DSSaveOperation::SaveAs) {
        const auto &reanchor = DSStoreServices::shared().reanchorFileLink;
        if (!same && !before.empty() && reanchor) {
            // File links are kept relative to the package: anchor them to the
            // new one, then save again.
            DSUndoManager *undo = context_->undoManager();
            undo->disableUndoRegistration();
            for (DSTable *table : rootTables()) {
                if (DSManagedObject *link = table->objectForOptionalKey("data_link"))
                    reanchor(link, before, path);
            }
            context_->processPendingChanges();
            undo->enableUndoRegistration();
            if (!writePackage(path, error))
                return false;
        }
    }
    if (operation != DSSaveOperation::SaveTo) {
        path_ = path;
        type_ = saved_type;
        change_count_ = 0;
        lock_ = std::move(lock);
        stampStore();
    }
    return true;
}

// ---- The root

DSDataRoot *DSDocumentStore::dataRoot(DSError *error)
{
    if (data_root_)
        return data_root_;
    if (!context_)
        return nullptr;
    DSDataRoot *root = DSDataRoot::fetchDataRootFromContext(context_.get(), error);
    if (root)
        data_root_ = root;
    return root;
}

void DSDocumentStore::forgetDataRoot()
{
    if (data_root_)
        data_root_->setActive_table(nullptr);
    data_root_ = nullptr;
}

std::vector<DSTable *> DSDocumentStore::rootTables()
{
    DSDataRoot *root = dataRoot(nullptr);
    if (!root)
        return {};
    return root->sortedTables();
}

// ---- Masks

uint64_t DSDocumentStore::noRecordsMask(const uint8_t **mask, const char *why)
{
    if (last_mask_error_.message.empty())
        last_mask_error_ = ds_make_error(DSDocumentError::MaskOutOfMemory, why);
    std::fprintf(stderr, "%s\n", last_mask_error_.message.c_str());
    if (mask)
        *mask = &kNoRecords;
    return 0;
}

uint64_t DSDocumentStore::makeMask(uint8_t **buffer, uint64_t *capacity, const uint8_t **mask, int64_t records,
                                   const MaskFilter &filter)
{
    const uint64_t length = (uint64_t(records) + 7) / 8;
    last_mask_error_ = DSError();
    if (!*buffer || *capacity < length) {
        auto *grown = static_cast<uint8_t *>(std::realloc(*buffer, length));
        if (!grown)
            return noRecordsMask(mask, "There is not enough memory for the mask of the filtered records.");
        *buffer = grown;
        *capacity = length;
    }
    fillAllRecords(*buffer, records, length);
    DSError filter_error;
    if (filter && !filter(*buffer, length, &filter_error)) {
        last_mask_error_ = filter_error;
        return noRecordsMask(mask, "The records could not be filtered.");
    }
    if (mask)
        *mask = *buffer;
    return length;
}

uint64_t DSDocumentStore::tableMask(const uint8_t **mask, int64_t records, const MaskFilter &filter)
{
    if (records <= 0) {
        if (mask)
            *mask = table_mask_.get();
        return 0;
    }
    const uint64_t length = (uint64_t(records) + 7) / 8;
    if (table_mask_needs_update_ || table_mask_capacity_ < length) {
        uint8_t *buffer = table_mask_.release();
        const uint64_t made = makeMask(&buffer, &table_mask_capacity_, mask, records, filter);
        table_mask_.reset(buffer);
        if (made == 0)
            return 0;
        table_mask_needs_update_ = false;
    }
    if (mask)
        *mask = table_mask_.get();
    return length;
}

uint64_t DSDocumentStore::filteredMask(const uint8_t **mask, int64_t records, const MaskFilter &filter)
{
    if (records <= 0) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    uint8_t *buffer = filter_mask_.release();
    const uint64_t made = makeMask(&buffer, &filter_mask_capacity_, mask, records, filter);
    filter_mask_.reset(buffer);
    return made;
}
