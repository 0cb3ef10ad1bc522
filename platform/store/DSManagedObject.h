#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "DSData.h"
#include "DSError.h"
#include "store/DSEntityDescription.h"
#include "store/DSObjectSet.h"
#include "store/DSValue.h"

class DSManagedObject;
class DSManagedObjectContext;
class DSManagedObjectModel;

// What reading or writing a key that the entity does not declare does,
// besides reading null and refusing the write: Log writes one line to
// standard error per entity and key; Abort stops the program, naming both.
// Abort in debug builds and wherever KORVID_STRICT_KEYS=1 is set (the
// tests), else Log.
enum class DSUndeclaredKeyPolicy { Log, Abort };
DSUndeclaredKeyPolicy ds_undeclared_key_policy();
// Sets the policy and returns the one before (tests of the error itself).
DSUndeclaredKeyPolicy ds_set_undeclared_key_policy(DSUndeclaredKeyPolicy policy);

// An encoded object: "id" (the object's URI), "class" (its entity name), one
// key per non-null attribute (its value), one per set to-one relationship
// (the URI of the destination as a string) and one per to-many relationship
// (an array of URI strings, empty for an empty set).
using DSEncodedObject = DSValue::Dictionary;
// Object map: URI -> object.
using DSObjectMap = std::unordered_map<std::string, DSManagedObject *>;

// dynamic_cast<T *>(object) for a class of objects T, asking the cast once
// per class of object: the last class that was a T and the last that was
// not are noted per T (a wide table's columns are of one or two classes).
template <class T> T *ds_object_cast(DSManagedObject *object);
template <class T> const T *ds_object_cast(const DSManagedObject *object)
{
    return ds_object_cast<T>(const_cast<DSManagedObject *>(object));
}

// Identity of an object: temporary until the object's first save, then the
// number of its row in the store file.
struct DSManagedObjectID {
    int64_t number = 0;
    bool temporary = true;
    bool operator==(const DSManagedObjectID &) const = default;
};

// Base class of every entity's class. Objects live in a context
// (DSManagedObjectContext), which owns them; everyone else refers to them by
// plain pointers. An object "made outside any context" (an import on its own
// thread) lives in a context of its own with no store and no undo manager,
// and is copied into the document's context with duplicateManagedObject().
//
// Subclasses add typed accessors over the keyed ones and override the hooks;
// every override calls the base first. A subclass constructor must not touch
// attributes (the object has no entity yet): set defaults in awakeFromInsert.
// A destructor frees only what the object itself owns: when a context goes,
// the other objects of the context may already be gone.
//
//   class DSTable : public DSManagedObject {
//   public:
//       std::string name() const { return stringForKey("name"); }
//       void setName(const std::string &n) { setStringForKey("name", n); }
//       const DSObjectSet &columns() const { return objectsForKey("columns"); }
//       void awakeFromInsert() override { DSManagedObject::awakeFromInsert(); setupTable(); }
//   };
//   ds_register_managed_object_class<DSTable>("DSTable");
//
//   auto *t = context.insertNewObject<DSTable>("DSDataTable");
//   t->setName("New Table");
//   column->setObjectForKey("table", t);   // t->columns() now holds column
class DSManagedObject {
public:
    DSManagedObject() = default;
    virtual ~DSManagedObject();
    DSManagedObject(const DSManagedObject &) = delete;
    DSManagedObject &operator=(const DSManagedObject &) = delete;

    const DSEntityDescription *entity() const { return entity_; }
    DSManagedObjectContext *managedObjectContext() const { return context_; }
    const DSManagedObjectModel *model() const { return entity_ ? entity_->model() : nullptr; }
    bool isKindOfEntity(const std::string &entityName) const { return entity_->isKindOfEntity(entityName); }

    DSManagedObjectID objectID() const { return {id_.number, id_.temporary}; }
    // "x-korvid://<store or context uuid>/<entity>/p<n>" (t<n> while temporary).
    std::string objectURI() const;

    bool isInserted() const; // inserted since the last save
    bool isUpdated() const;  // changed since the last save, not inserted or deleted
    bool isDeleted() const;  // deleted (or its insertion undone), not yet saved or faulted
    // Gone from its context: its insertion was undone, or its deletion was
    // processed. Its attributes and own relationships stay readable while
    // undo or redo may bring it back (which runs awakeFromFetch again); once
    // nothing can (removeAllActions, or a context without undo manager) they
    // are released and read as null, and only the object itself remains.
    bool isFault() const { return fault_; }
    bool hasChanges() const;

    // --- Attributes (key-value access; the setters are tracked and undoable)
    // A key that the entity declares neither as an attribute nor as a
    // relationship is a mistake of the caller: it is reported (see
    // DSUndeclaredKeyPolicy), reads as null and is refused on setting. A key
    // that names a relationship reads as null here and is refused too.
    // A value of the wrong kind is refused (false) unless it converts without
    // loss (numbers between integer, boolean, double and date types).
    virtual DSValue valueForKey(const std::string &key) const;
    virtual bool setValueForKey(const std::string &key, const DSValue &value);
    // The stored value, bypassing any override of valueForKey.
    const DSValue &primitiveValueForKey(const std::string &key) const;
    const DSValue &primitiveValueAtSlot(int slot) const { return valueAt(slot); }
    bool setValueAtSlot(int slot, const DSValue &value);

    // Writes `bytes` over the raw bytes [offset, offset + bytes.size()) of a
    // data attribute, where they lie: tracked and undoable, the undo keeping
    // only the bytes it overwrote. An attribute held as a zlib stream is
    // first put in its unpacked form (unpackedDataForKey), which the save
    // compresses again; a block that anything else holds too (another
    // object, the undo history, an encoded copy, a reader) is copied first,
    // so that they keep what they hold. Bytes equal to those there change
    // nothing. False, changing nothing, when the range lies outside the raw
    // bytes or memory runs out.
    //
    //   double v = 2.5;  // record 7 of a buffer of doubles
    //   column->replaceBytesOfDataKey("values", 7 * 8, {(const uint8_t *)&v, 8});
    [[nodiscard]] bool replaceBytesOfDataKey(const std::string &key, size_t offset, std::span<const uint8_t> bytes);
    // Appends `bytes` to the raw bytes of a data attribute, in its unpacked
    // form as above: tracked and undoable, the undo keeping only the length
    // to cut back to. A block held alone grows where it lies. False,
    // changing nothing, when memory runs out.
    //
    //   column->appendBytesToDataKey("text_values", {(const uint8_t *)"new", 4});
    [[nodiscard]] bool appendBytesToDataKey(const std::string &key, std::span<const uint8_t> bytes);

    int64_t int64ForKey(const std::string &key, int64_t otherwise = 0) const;
    double doubleForKey(const std::string &key, double otherwise = 0) const;
    bool boolForKey(const std::string &key, bool otherwise = false) const;
    std::string stringForKey(const std::string &key) const;  // empty when null
    bool hasValueForKey(const std::string &key) const;        // not null
    // Whether the entity declares key, as an attribute or a relationship:
    // the question to ask before reading a key that only some entities have.
    bool declaresKey(const std::string &key) const;
    bool setInt64ForKey(const std::string &key, int64_t v) { return setValueForKey(key, DSValue::integer(v)); }
    bool setDoubleForKey(const std::string &key, double v) { return setValueForKey(key, DSValue::real(v)); }
    bool setBoolForKey(const std::string &key, bool v) { return setValueForKey(key, DSValue::boolean(v)); }
    bool setStringForKey(const std::string &key, const std::string &v) { return setValueForKey(key, DSValue::string(v)); }

    // --- The same by a key made once (DSKey), which finds its slot once per
    // entity; the rules are those of the keyed forms above. An object whose
    // class overrides valueForKey, setValueForKey or setObjectForKey is
    // read and written through its overrides, by the key's name.
    const DSValue &primitiveValueForKey(const DSKey &key) const;
    DSValue valueForKey(const DSKey &key) const;
    bool setValueForKey(const DSKey &key, const DSValue &value);
    int64_t int64ForKey(const DSKey &key, int64_t otherwise = 0) const { return valueForKey(key).toInt64(otherwise); }
    bool boolForKey(const DSKey &key, bool otherwise = false) const { return valueForKey(key).toBool(otherwise); }
    bool setInt64ForKey(const DSKey &key, int64_t v) { return setValueForKey(key, DSValue::integer(v)); }
    bool setBoolForKey(const DSKey &key, bool v) { return setValueForKey(key, DSValue::boolean(v)); }
    DSManagedObject *objectForKey(const DSKey &key) const;
    template <class T> T *objectForKeyAs(const DSKey &key) const { return ds_object_cast<T>(objectForKey(key)); }
    const DSObjectSet &objectsForKey(const DSKey &key) const;
    DSManagedObject *objectForOptionalKey(const DSKey &key) const;
    const DSObjectSet &objectsForOptionalKey(const DSKey &key) const;
    bool setObjectForKey(const DSKey &key, DSManagedObject *object);
    bool addObjectForKey(const DSKey &key, DSManagedObject *object);

    // --- Relationships (tracked and undoable; the inverse follows)
    DSManagedObject *objectForKey(const std::string &key) const; // to-one; null when empty or not one
    template <class T> T *objectForKeyAs(const std::string &key) const { return ds_object_cast<T>(objectForKey(key)); }
    const DSObjectSet &objectsForKey(const std::string &key) const; // to-many; empty when not one
    // The same for a relationship that only some models declare (one that a
    // higher layer adds): null or empty, unreported, where it is not declared.
    DSManagedObject *objectForOptionalKey(const std::string &key) const;
    const DSObjectSet &objectsForOptionalKey(const std::string &key) const;
    // The same by a relationship of this object's entity (null: none, read
    // as null or empty), for callers that look the name up once.
    DSManagedObject *objectForRelationship(const DSRelationshipDescription *r) const
    {
        return r && !r->toMany ? toOne(r->slot) : nullptr;
    }
    const DSObjectSet &objectsForRelationship(const DSRelationshipDescription *r) const;
    // A destination of the wrong entity, or a key that is no such
    // relationship, is refused (false).
    virtual bool setObjectForKey(const std::string &key, DSManagedObject *object);
    virtual bool setObjectsForKey(const std::string &key, const std::vector<DSManagedObject *> &objects);
    bool addObjectForKey(const std::string &key, DSManagedObject *object);
    bool removeObjectForKey(const std::string &key, DSManagedObject *object);

    // --- Life-cycle hooks
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    virtual void prepareForDeletion() {}
    virtual void didTurnIntoFault() {}
    // Drops transient references to objects that have become faults; nothing here.
    virtual void removeFaultedObjects() {}
    // Asked by the store of every object it read, once the whole graph is in
    // place and before awakeFromFetch: false, with the reason in *problem,
    // when the stored values cannot be what this object saved (a buffer that
    // does not fit its record count or kind), which makes the file a damaged
    // one. Reads only; objects are asked in parallel.
    virtual bool validateStoredValues(std::string *problem) const
    {
        (void)problem;
        return true;
    }

    // --- Object-graph encoding and duplication
    // The objects that travel with this one, itself first.
    std::vector<DSManagedObject *> managedObjectDependencies();
    // The same appended to list, which is what a walk over many objects
    // asks of each (a wide table's columns), making no list per object. The
    // base appends the object itself; overrides call it first, then append
    // the dependencies of what the entity owns (appendDependencies).
    virtual void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list);
    virtual DSEncodedObject encodedManagedObject() const;
    // One encoded object per object of the dependency list (each once), in order.
    std::vector<DSEncodedObject> encodedManagedObjectDependencies();
    // Every attribute of this entity holding a non-null value in encoded is
    // set through setValueForKey; other keys are ignored (a subclass may
    // read its own transient keys).
    virtual void decodeAttributes(const DSEncodedObject &encoded);
    // Sets copy's attributes from this object's non-null values, by name, as
    // duplication does; a subclass whose encoding adds a value adds it here.
    virtual void copyAttributesTo(DSManagedObject *copy) const;
    // Every relationship of this entity named in encoded is set to the mapped
    // objects (URIs missing from map are skipped; a to-one becomes null);
    // relationships without a key are left alone.
    void decodeRelationships(const DSEncodedObject &encoded, const DSObjectMap &map);
    // URI -> object for this object's dependency list.
    DSObjectMap managedObjectDictionary();
    // Called on a fresh copy once its graph is complete; nothing here.
    virtual void transferTransientRelationshipsFromObject(DSManagedObject *source) { (void)source; }
    // Copies source's graph into context (objects of this object's graph that
    // the copied graph refers to are linked, not copied) and returns the copy
    // of source, or null when source's entity is not in model.
    DSManagedObject *duplicateManagedObject(DSManagedObject *source, const DSManagedObjectModel *model,
                                            DSManagedObjectContext *context);
    // The same into this object's own context and model.
    DSManagedObject *duplicateManagedObject(DSManagedObject *source);

protected:
    // For overrides of appendManagedObjectDependencies: appends object's list
    // (nothing for null).
    static void appendDependencies(std::vector<DSManagedObject *> &list, DSManagedObject *object);

    // --- Hooks of replaceBytesOfDataKey (also run by its undo and redo)
    // The unpacked buffer (ds_unpacked_buffer) of the raw bytes of the data
    // attribute `key`, which holds a zlib stream: the base expands the
    // stream; an object that holds the expansion already answers it.
    virtual std::shared_ptr<const DSData> unpackedDataForKey(const std::string &key) const;
    // Before the write: an object drops the references it keeps to the
    // attribute's block, so that the block is written where it lies.
    virtual void willReplaceBytesOfDataKey(const std::string &key) { (void)key; }
    // After it (or after a write that failed, with length 0): the raw bytes
    // [offset, offset + length) of the attribute changed. An append or its
    // undo reports the bytes it added or cut off.
    virtual void didReplaceBytesOfDataKey(const std::string &key, size_t offset, size_t length)
    {
        (void)key;
        (void)offset;
        (void)length;
    }

private:
    friend class DSManagedObjectContext;
    friend class DSPersistentStore;
    friend void ds_note_keyed_by_slot(DSManagedObject *object);

    // One side of a relationship, tracked and undoable; the two-sided
    // operations above are made of these.
    void linkOneSide(const DSRelationshipDescription *r, DSManagedObject *destination);
    void unlinkOneSide(const DSRelationshipDescription *r, DSManagedObject *destination);
    bool acceptsDestination(const DSRelationshipDescription *r, const DSManagedObject *destination) const;
    void addToMany(const DSRelationshipDescription *r, DSManagedObject *destination);
    void removeToMany(const DSRelationshipDescription *r, DSManagedObject *destination);
    void setToOne(const DSRelationshipDescription *r, DSManagedObject *destination);
    // setObjectForKey and addObjectForKey once the key is looked up (r null: undeclared).
    bool setObjectForRelationship(const DSRelationshipDescription *r, DSManagedObject *destination);
    bool addObjectForRelationship(const DSRelationshipDescription *r, DSManagedObject *destination);
    bool replaceBytesAtSlot(int slot, size_t offset, std::span<const uint8_t> bytes);
    // The raw bytes of a data slot, put into their unpacked form first; none
    // for a slot that does not expand.
    std::optional<std::span<const uint8_t>> unpackedBytesAtSlot(int slot, std::shared_ptr<const DSData> *unpacked);
    // Resizes the unpacked block of a data slot to raw length `length`
    // (copying it first when anything else holds it); a grown block gets
    // `tail` (length - old length bytes) at its end. The undo resizes back.
    bool resizeBytesAtSlot(int slot, size_t length, std::span<const uint8_t> tail);

    // Gives the object its entity's slots, the attributes at their
    // defaults, which it shares with the entity unless `own` or the entity
    // does not share them; bad_alloc leaves it without any.
    void makeSlots(const DSEntityDescription *entity, bool own);
    // Before any write to the values: the object takes values of its own,
    // all of them (`dense`, or an entity of few attributes) or, while it
    // still shares its entity's defaults, only those it changes
    // (ownedValueAt adds them). bad_alloc changes nothing.
    void ownValues(bool dense = false);
    // Values read as null, freeing those the object owned.
    void releaseValues();

    // The value at slot, wherever it is held.
    const DSValue &valueAt(int slot) const { return values_mode_ != kSparseValues ? values_[slot] : sparseValueAt(slot); }
    const DSValue &sparseValueAt(int slot) const;
    // The object's own value at slot, to write to: ownValues first, then
    // the default copied in where the object held none. The place never
    // moves while the object keeps its values. bad_alloc changes nothing.
    DSValue &ownedValueAt(int slot);

    // The relationship slots: the to-many sets, then the to-one destinations.
    // One slot (a partition's column, say) lies in the object itself.
    bool slotsInline() const { return to_many_count_ + to_one_count_ <= 1; }
    DSObjectSet *slotBlock() const
    {
        return slotsInline() ? reinterpret_cast<DSObjectSet *>(const_cast<std::byte *>(slot_word_))
                             : static_cast<DSObjectSet *>(slots_);
    }
    std::span<DSObjectSet> toManySlots() const { return {slotBlock(), to_many_count_}; }
    std::span<DSManagedObject *> toOneSlots() const
    {
        return {reinterpret_cast<DSManagedObject **>(slotBlock() + to_many_count_), to_one_count_};
    }
    DSObjectSet &toMany(int slot) const { return slotBlock()[slot]; }
    DSManagedObject *&toOne(int slot) const { return toOneSlots()[size_t(slot)]; }

    // An object is made for every column, partition and formatter of a
    // table (hundreds of thousands in a wide one), so its members are kept
    // few: the spans' lengths are the entity's counts, kept here too so that
    // the destructor never reads the entity.
    struct PackedID {
        int64_t number : 63;
        bool temporary : 1;
    };
    DSManagedObjectContext *context_ = nullptr;
    const DSEntityDescription *entity_ = nullptr;
    PackedID id_{0, true};
    // The relationship slots lie in one block of the object's own, or
    // where there is one slot, in the word that would point to it. The
    // attribute values lie in the entity's defaults until the first change
    // (kSharedValues), then in a block of the object's own, one per slot
    // (kDenseValues), or, for an entity of three attributes or more, in
    // chunks that hold only the values the object changed (kSparseValues).
    union {
        void *slots_ = nullptr;
        alignas(void *) std::byte slot_word_[sizeof(void *)];
    };
    struct ValueChunk;      // four changed values
    struct FirstValueChunk; // the first changed value of an entity of few attributes
    bool firstChunkIsSmall() const;
    DSValue *sparseFind(int slot) const;
    union {
        DSValue *values_ = nullptr;
        ValueChunk *chunks_;
        FirstValueChunk *first_chunk_;
    };
    uint64_t inserted_in_group_ = 0; // the undo group open when it was inserted
    uint16_t value_count_ = 0;
    uint16_t to_many_count_ = 0;
    uint16_t to_one_count_ = 0;
    bool fault_ = false;
    bool live_ = false;    // registered and not deleted
    bool in_store_ = false; // written to the store file by the last save (or read from it)
    uint8_t state_ = 0;    // change-tracking bits, owned by the context
    uint8_t pending_ = 0;  // bits of the current processPendingChanges batch
    bool mark_ = false;    // scratch of the context's walks over many objects, false between them
    bool keyed_by_slot_ = false; // the class keeps the base's keyed reads and writes (DSKey forms)
    enum : uint8_t { kSharedValues, kDenseValues, kSparseValues };
    uint8_t values_mode_ = kSharedValues;
};

template <class T> T *ds_object_cast(DSManagedObject *object)
{
    static_assert(std::is_base_of_v<DSManagedObject, T>);
    if (!object)
        return nullptr;
    // Any thread may note either: a class is a T for every thread alike.
    static std::atomic<const std::type_info *> is{nullptr}, is_not{nullptr};
    const std::type_info *type = &typeid(*object);
    if (type == is.load(std::memory_order_relaxed))
        return static_cast<T *>(object);
    if (type == is_not.load(std::memory_order_relaxed))
        return nullptr;
    T *cast = dynamic_cast<T *>(object);
    (cast ? is : is_not).store(type, std::memory_order_relaxed);
    return cast;
}
