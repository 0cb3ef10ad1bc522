#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DSError.h"
#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "store/DSManagedObject.h"
#include "store/DSManagedObjectModel.h"

class DSPersistentStore;

// The objects of a context by temporary number, numbers being handed out
// one after another from 1: a slot per number, null once its object is
// gone or named otherwise.
class DSObjectNumbers {
public:
    DSManagedObject *find(int64_t number) const
    {
        return number > 0 && uint64_t(number) <= slots_.size() ? slots_[size_t(number - 1)] : nullptr;
    }
    // Room up to number, so that set() of numbers up to it cannot fail.
    void reserve(int64_t number)
    {
        if (number > 0 && uint64_t(number) > slots_.size()) {
            if (uint64_t(number) > slots_.capacity())
                slots_.reserve(std::max<size_t>(size_t(number), slots_.capacity() * 2));
            slots_.resize(size_t(number), nullptr);
        }
    }
    void set(int64_t number, DSManagedObject *object)
    {
        reserve(number);
        slots_[size_t(number - 1)] = object;
    }
    void erase(int64_t number)
    {
        if (number > 0 && uint64_t(number) <= slots_.size())
            slots_[size_t(number - 1)] = nullptr;
    }
    void clear() { slots_.clear(); }
    // Each object held, with its number, in the order of the numbers.
    template <class F> void forEach(F f) const
    {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i])
                f(int64_t(i + 1), slots_[i]);
    }

private:
    std::vector<DSManagedObject *> slots_;
};

// Posted by processPendingChanges (object: the context) when anything
// changed since the last batch. User info: the keys below, each a
// std::vector<DSManagedObject *> (read with note.info<DSObjectList>(key)).
extern const char *const DSManagedObjectContextObjectsDidChangeNotification;
extern const char *const DSManagedObjectContextDidSaveNotification;
extern const char *const DSInsertedObjectsKey;
extern const char *const DSUpdatedObjectsKey;
extern const char *const DSDeletedObjectsKey;
using DSObjectList = std::vector<DSManagedObject *>;

struct DSStoreOptions {
    bool readOnly = false; // the context refuses to save
};

// What a store file says about itself, read without loading it.
struct DSStoreMetadata {
    int64_t modelVersion = 0;
    std::string storeUUID;
    int64_t objectCount = 0;
};

// Stages of a save, for the failure hook of tests.
enum class DSSaveStage { WroteTemporaryFile, SyncedTemporaryFile, WillRename };

// A context holds and owns the objects of one object graph, tracks their
// changes (inserted, updated, deleted since the last save), registers the
// undo of every change with its undo manager, and reads and writes its store
// file. One thread at a time: a document's context on the main thread, an
// import's context on the import's thread.
//
//   DSManagedObjectContext context(&model);              // model outlives it
//   auto *root = context.insertNewObject("DSDataRoot");
//   ...
//   context.processPendingChanges();                      // posts did-change
//   if (!context.saveToPath(dir + "/Storage-009.sqlite", &error)) ...
//   context.undoManager()->undo();
//
//   DSManagedObjectContext reopened(&model);
//   if (!reopened.openStore(path, {}, &error)) ...        // loads every object
//   auto roots = reopened.fetchObjects("DSDataRoot");
//
// An import builds its tables in a detached context (no undo manager, its
// own notification centre); the document copies them in with
// duplicateManagedObject and lets the import context go:
//
//   auto scratch = DSManagedObjectContext::detached(&model);   // import thread
//   DSManagedObject *table = scratch->insertNewObject("DSDataTable");
//   ...
//   DSManagedObject *copy = root->duplicateManagedObject(table); // main thread
class DSManagedObjectContext {
public:
    explicit DSManagedObjectContext(const DSManagedObjectModel *model, DSNotificationCenter *center = nullptr);
    ~DSManagedObjectContext();

    // A context for objects made outside any document (an import on its own
    // thread): no undo manager, and a notification centre of its own, so
    // that nothing it does reaches observers on other threads.
    static std::unique_ptr<DSManagedObjectContext> detached(const DSManagedObjectModel *model);
    DSManagedObjectContext(const DSManagedObjectContext &) = delete;
    DSManagedObjectContext &operator=(const DSManagedObjectContext &) = delete;

    const DSManagedObjectModel *model() const { return model_; }
    DSNotificationCenter &notificationCenter() const { return *center_; }
    // A context makes its own undo manager; null switches undo off.
    DSUndoManager *undoManager() const { return undo_.get(); }
    void setUndoManager(std::unique_ptr<DSUndoManager> undoManager);

    // --- Objects
    // A new object of a concrete entity, inserted and sent awakeFromInsert;
    // null for an unknown or abstract entity.
    DSManagedObject *insertNewObject(const std::string &entityName);
    DSManagedObject *insertNewObject(const DSEntityDescription *entity);
    template <class T> T *insertNewObject(const std::string &entityName)
    {
        return dynamic_cast<T *>(insertNewObject(entityName));
    }
    // Moves source's dependency graph (managedObjectDependencies) out of the
    // detached context it was made in into this one, where its objects are
    // inserted as they are, without a copy; one undo action takes them all
    // out again. Null, moving nothing, where the graph cannot move whole:
    // its context is this one, has an undo manager or another model, or an
    // object of the graph is linked with one outside it. Changes made to the
    // moved objects afterwards are undoable one by one, so that a revert of
    // tentative changes undoes them and gives the objects back to the
    // context they came from, as they were.
    //
    //   DSManagedObject *table = document.moveObjectGraph(imported);
    //   if (!table) table = root->duplicateManagedObject(imported);
    DSManagedObject *moveObjectGraph(DSManagedObject *source);

    // Deletes object (prepareForDeletion, then the delete rules of its
    // relationships, cascading). Fails, changing nothing, when a Deny
    // relationship of an object to be deleted holds an object that is not
    // itself being deleted.
    bool deleteObject(DSManagedObject *object, DSError *error = nullptr);

    // Live (not deleted) objects of the entity, and of its sub-entities when
    // asked, in order of creation. An unknown entity gives an error.
    std::vector<DSManagedObject *> fetchObjects(const std::string &entityName, bool includesSubentities = true,
                                                DSError *error = nullptr) const;
    template <class T> std::vector<T *> fetchObjectsAs(const std::string &entityName) const
    {
        std::vector<T *> out;
        for (DSManagedObject *o : fetchObjects(entityName))
            if (T *t = dynamic_cast<T *>(o))
                out.push_back(t);
        return out;
    }
    // The live or faulted object with that URI in this context, or null.
    DSManagedObject *objectWithURI(const std::string &uri) const;
    // Every live object, in order of creation.
    std::vector<DSManagedObject *> registeredObjects() const;

    // --- Change tracking
    // Posts the did-change notification for the changes since the last
    // call (if any), then turns deleted objects that were never saved into faults.
    void processPendingChanges();
    bool hasChanges() const;
    DSObjectList insertedObjects() const;
    DSObjectList updatedObjects() const;
    DSObjectList deletedObjects() const;

    // --- Changes that may yet be reverted (a landing that runs out of
    // memory): revertTentativeChanges undoes what was done since
    // beginTentativeChanges, leaving the undo and redo stacks as they were,
    // and frees the objects made meanwhile; keepTentativeChanges keeps it
    // all, as one group inside whatever group is open. One at a time; false
    // from begin without an undo manager, which could revert nothing.
    [[nodiscard]] bool beginTentativeChanges();
    void keepTentativeChanges();
    void revertTentativeChanges();

    // --- Store file
    // Loads every object of the store file at path into this empty context.
    // A file of a newer model version, of an older one, not of ours or
    // damaged gives an error and is left as it was.
    bool openStore(const std::string &path, const DSStoreOptions &options = {}, DSError *error = nullptr);
    // Writes the whole graph to the store path: into a new file beside it,
    // synced, then renamed over it. Runs processPendingChanges and willSave
    // first; objects get their permanent identity.
    [[nodiscard]] bool save(DSError *error = nullptr);
    // The same to another path, which becomes the store path (Save As, or the
    // first save of a new document).
    [[nodiscard]] bool saveToPath(const std::string &path, DSError *error = nullptr);
    const std::string &storePath() const { return store_path_; }
    bool isReadOnly() const { return read_only_; }
    [[nodiscard]] static bool readStoreMetadata(const std::string &path, DSStoreMetadata *metadata, DSError *error = nullptr);

    // Tests: called at each stage of a save; answering true makes the save
    // fail there as if it had been cut off (the previous file stays).
    void setSaveFailureHook(std::function<bool(DSSaveStage)> hook) { save_failure_hook_ = std::move(hook); }

    // The authority part of this context's temporary URIs.
    const std::string &contextUUID() const { return context_uuid_; }
    const std::string &storeUUID() const { return store_uuid_; }

private:
    friend class DSManagedObject;
    friend class DSPersistentStore;
    struct Impl;

    // Internals used by DSManagedObject (defined in DSManagedObjectContext.cpp).
    DSManagedObject *adopt(std::unique_ptr<DSManagedObject> object, const DSEntityDescription *entity);
    // Every change of an object goes through here: one that is new since
    // the last save and that the current batch lists already (each change
    // of a new table's objects after the first) has nothing to note.
    void noteChanged(DSManagedObject *object)
    {
        if (loading_ || !object->live_)
            return;
        if ((object->state_ & kInsertedBit) && (object->pending_ & (kInsertedBit | kListedBit)) == (kInsertedBit | kListedBit))
            return;
        noteChangedFurther(object);
    }
    void noteChangedFurther(DSManagedObject *object);
    // The change bits of an object that noteChanged reads (the others are
    // the context's own).
    static constexpr uint8_t kInsertedBit = 1, kListedBit = 0x80;
    void registerUndo(DSManagedObject *target, std::function<void()> action);
    // Whether registerUndo would keep an action for target: a caller asks
    // first to spare making one (an import's objects make hundreds of
    // thousands of changes, none of them undoable).
    bool keepsUndo(const DSManagedObject *target) const
    {
        return !loading_ && undo_ &&
               !(target && target->inserted_in_group_ != 0 && target->inserted_in_group_ == undo_->openGroupSerial());
    }
    void removeFromContext(DSManagedObject *object);
    void returnToContext(DSManagedObject *object);
    // The same for many objects at once, with one undo action.
    using ObjectBatch = std::shared_ptr<const std::vector<DSManagedObject *>>;
    void removeBatchFromContext(const ObjectBatch &objects);
    void returnBatchToContext(const ObjectBatch &objects);
    // A graph moved in during tentative changes: where it came from, and
    // the temporary numbers it had there.
    struct Moved {
        DSManagedObjectContext *from = nullptr;
        ObjectBatch objects;
        // The old numbers, in the order of objects; none for a graph that
        // was all of its old context, whose number table keeps them.
        std::vector<int64_t> numbers;
    };
    // Gives the graphs moved in since beginTentativeChanges back (their
    // insertion already undone), or lets their old context forget them.
    void giveBackMoved();
    void forgetMoved();
    void deleteOne(DSManagedObject *object);
    void notePending(DSManagedObject *object, uint8_t bits);
    void assignPermanentIDs();
    void didWriteStore();
    [[nodiscard]] bool writeStore(const std::string &path, DSError *error);
    void observeUndoManager();
    // Frees the values of the faults (those that among picks, or all).
    void releaseFaultValues(const std::function<bool(const DSManagedObject *)> &among = nullptr);
    // Frees the faults that no undo or redo can bring back (the context is
    // saved, or its undo history emptied): they leave objects_, so fetches
    // no longer pass over them.
    void freeUnreachableFaults();
    // Frees the faults among picks, which the caller knows no undo or redo
    // can bring back.
    void freeFaults(const std::function<bool(const DSManagedObject *)> &among);

    const DSManagedObjectModel *model_;
    std::unique_ptr<DSNotificationCenter> own_center_;
    DSNotificationCenter *center_;
    std::unique_ptr<DSUndoManager> undo_;
    uint64_t undo_checkpoint_token_ = 0;
    // Every object made here and not yet freed, in order of creation.
    std::vector<std::unique_ptr<DSManagedObject>> objects_;
    DSObjectNumbers by_temporary_;
    std::unordered_map<int64_t, DSManagedObject *> by_permanent_;
    bool loading_ = false;
    std::vector<DSManagedObject *> pending_; // objects with pending bits, in order first touched
    int64_t next_temporary_ = 1;
    int64_t tentative_from_ = 0; // the first temporary number of the tentative changes; 0: none open
    std::vector<Moved> moved_;   // graphs moved in since the tentative changes began
    int64_t next_permanent_ = 1;
    std::string context_uuid_;
    std::string store_uuid_;
    std::string store_path_;
    bool read_only_ = false;
    bool processing_ = false;
    std::function<bool(DSSaveStage)> save_failure_hook_;
};
