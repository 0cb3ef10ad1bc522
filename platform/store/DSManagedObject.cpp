#include "store/DSManagedObject.h"

#include "store/DSManagedObjectContext.h"

#include "ds_compress.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>

namespace {

const DSValue kNull;
const DSObjectSet kEmptySet;

DSUndeclaredKeyPolicy initial_policy()
{
    const char *strict = std::getenv("KORVID_STRICT_KEYS");
    if (strict && std::strcmp(strict, "1") == 0)
        return DSUndeclaredKeyPolicy::Abort;
#ifdef NDEBUG
    return DSUndeclaredKeyPolicy::Log;
#else
    return DSUndeclaredKeyPolicy::Abort;
#endif
}

std::atomic<DSUndeclaredKeyPolicy> &policy()
{
    static std::atomic<DSUndeclaredKeyPolicy> p{initial_policy()};
    return p;
}

// Reports an access to key on an object whose entity declares no property
// of that name; what happens then is the policy's.
void report_undeclared(const DSEntityDescription *entity, const std::string &key)
{
    const std::string name = entity ? entity->name() : "(no entity)";
    if (policy().load() == DSUndeclaredKeyPolicy::Abort) {
        std::fprintf(stderr, "Korvid: the entity %s has no property \"%s\".\n", name.c_str(), key.c_str());
        std::abort();
    }
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> logged;
    std::lock_guard<std::mutex> lock(mutex);
    if (logged.emplace(name, key).second)
        std::fprintf(stderr, "Korvid: the entity %s has no property \"%s\".\n", name.c_str(), key.c_str());
}

// The attribute key names, or null, reported unless it is a relationship.
const DSAttributeDescription *declared_attribute(const DSEntityDescription *entity, const std::string &key)
{
    const DSAttributeDescription *a = entity ? entity->attributeNamed(key) : nullptr;
    if (!a && !(entity && entity->relationshipNamed(key)))
        report_undeclared(entity, key);
    return a;
}

// The relationship key names, or null, reported unless it is an attribute.
const DSRelationshipDescription *declared_relationship(const DSEntityDescription *entity, const std::string &key)
{
    const DSRelationshipDescription *r = entity ? entity->relationshipNamed(key) : nullptr;
    if (!r && !(entity && entity->attributeNamed(key)))
        report_undeclared(entity, key);
    return r;
}

// The property a key made once names, reported when it names none; inline
// for the keyed forms on an import's path.
inline DSEntityDescription::Property declared_property(const DSEntityDescription *entity, const DSKey &key)
{
    const DSEntityDescription::Property p = entity ? entity->propertyForKey(key) : DSEntityDescription::Property{};
    if (!p.attribute && !p.relationship)
        report_undeclared(entity, key.name());
    return p;
}

} // namespace

void ds_note_keyed_by_slot(DSManagedObject *object)
{
    object->keyed_by_slot_ = true;
}

DSUndeclaredKeyPolicy ds_undeclared_key_policy()
{
    return policy().load();
}

DSUndeclaredKeyPolicy ds_set_undeclared_key_policy(DSUndeclaredKeyPolicy p)
{
    return policy().exchange(p);
}

bool DSManagedObject::declaresKey(const std::string &key) const
{
    return entity_ && (entity_->attributeNamed(key) || entity_->relationshipNamed(key));
}

// A key that is no relationship reads as null or empty either way, so
// one lookup answers.
DSManagedObject *DSManagedObject::objectForOptionalKey(const std::string &key) const
{
    return objectForRelationship(entity_ ? entity_->relationshipNamed(key) : nullptr);
}

const DSObjectSet &DSManagedObject::objectsForOptionalKey(const std::string &key) const
{
    return objectsForRelationship(entity_ ? entity_->relationshipNamed(key) : nullptr);
}

DSManagedObject::~DSManagedObject()
{
    releaseValues();
    std::span<DSObjectSet> sets = toManySlots();
    std::destroy(sets.begin(), sets.end());
    if (!slotsInline())
        ::operator delete(slots_);
}

// A few values an object changed, with their slots. A chunk never moves
// and neither does a value in it, so that a reference to a value stays
// good while the object changes others, as in a block of one per slot.
struct DSManagedObject::ValueChunk {
    static constexpr int kValues = 4;
    ValueChunk *next = nullptr;
    uint8_t count = 0;
    uint16_t slots[kValues] = {};
    DSValue values[kValues];
};

// An entity of few attributes starts with a chunk of one (40 bytes in
// place of up to five values): most such objects change one value, as a
// pivot partition its quantile count.
struct DSManagedObject::FirstValueChunk {
    static constexpr int kValues = 1;
    ValueChunk *next = nullptr;
    uint8_t count = 0;
    uint16_t slots[kValues] = {};
    DSValue values[kValues];
};

namespace {

// Below this many attributes an object's own values are one block.
constexpr int kFewestSparseValues = 3;

template <class Chunk> DSValue *find_in_chunk(Chunk *chunk, int slot)
{
    for (int i = 0; i < chunk->count; ++i)
        if (chunk->slots[i] == slot)
            return &chunk->values[i];
    return nullptr;
}

template <class Chunk> DSValue &add_to_chunk(Chunk *chunk, int slot, const DSValue &value)
{
    const int i = chunk->count++;
    chunk->slots[i] = uint16_t(slot);
    chunk->values[i] = value;
    return chunk->values[i];
}

} // namespace

bool DSManagedObject::firstChunkIsSmall() const
{
    return value_count_ * sizeof(DSValue) <= sizeof(ValueChunk);
}

void DSManagedObject::makeSlots(const DSEntityDescription *entity, bool own)
{
    static_assert(alignof(DSObjectSet) <= alignof(std::max_align_t) &&
                  alignof(DSManagedObject *) <= alignof(DSObjectSet));
    static_assert(sizeof(DSObjectSet) == sizeof(void *) && alignof(DSObjectSet) <= alignof(void *),
                  "one slot of either kind fits in the object's slot word");
    const size_t many = size_t(entity->toManyCount());
    const size_t ones = size_t(entity->toOneCount());
    const size_t bytes = many * sizeof(DSObjectSet) + ones * sizeof(DSManagedObject *);
    // The block is made before the counts are set, so that on bad_alloc
    // the object holds no slots and the destructor frees nothing.
    void *block = many + ones > 1 ? ::operator new(bytes) : nullptr;
    to_many_count_ = uint16_t(many);
    to_one_count_ = uint16_t(ones);
    if (block)
        slots_ = block;
    DSObjectSet *sets = slotBlock();
    std::uninitialized_value_construct_n(sets, many);
    std::uninitialized_fill_n(reinterpret_cast<DSManagedObject **>(sets + many), ones, nullptr);
    const std::vector<DSValue> &defaults = entity->defaultValues();
    values_ = const_cast<DSValue *>(defaults.data());
    value_count_ = uint16_t(defaults.size());
    values_mode_ = kSharedValues;
    // Objects read from a file hold every value of their own (the store
    // writes its reads where they lie), and so do those of an entity whose
    // defaults hold blocks.
    if (own || !entity->sharesDefaultValues())
        ownValues(true); // on bad_alloc the destructor frees the block
}

void DSManagedObject::ownValues(bool dense)
{
    if (values_mode_ != kSharedValues || value_count_ == 0)
        return;
    if (!dense && value_count_ >= kFewestSparseValues && values_ == entity_->defaultValues().data()) {
        chunks_ = nullptr;
        values_mode_ = kSparseValues;
        return;
    }
    auto *values = static_cast<DSValue *>(::operator new(value_count_ * sizeof(DSValue)));
    // Copies share what they hold and cannot fail.
    std::uninitialized_copy_n(values_, value_count_, values);
    values_ = values;
    values_mode_ = kDenseValues;
}

DSValue *DSManagedObject::sparseFind(int slot) const
{
    ValueChunk *rest = chunks_;
    if (firstChunkIsSmall() && first_chunk_) {
        if (DSValue *held = find_in_chunk(first_chunk_, slot))
            return held;
        rest = first_chunk_->next;
    }
    for (ValueChunk *c = rest; c; c = c->next)
        if (DSValue *held = find_in_chunk(c, slot))
            return held;
    return nullptr;
}

const DSValue &DSManagedObject::sparseValueAt(int slot) const
{
    if (const DSValue *held = sparseFind(slot))
        return *held;
    return entity_->defaultValues()[size_t(slot)];
}

DSValue &DSManagedObject::ownedValueAt(int slot)
{
    ownValues();
    if (values_mode_ != kSparseValues)
        return values_[slot];
    if (DSValue *held = sparseFind(slot))
        return *held;
    const DSValue &initial = entity_->defaultValues()[size_t(slot)];
    ValueChunk **link = &chunks_;
    if (firstChunkIsSmall()) {
        if (!first_chunk_)
            first_chunk_ = new FirstValueChunk;
        if (first_chunk_->count < FirstValueChunk::kValues)
            return add_to_chunk(first_chunk_, slot, initial);
        link = &first_chunk_->next;
    }
    // Only the last chunk has room; a full one gets a new chunk after it.
    while (*link && (*link)->count == ValueChunk::kValues)
        link = &(*link)->next;
    if (!*link)
        *link = new ValueChunk;
    return add_to_chunk(*link, slot, initial);
}

void DSManagedObject::releaseValues()
{
    if (values_mode_ == kDenseValues) {
        std::destroy_n(values_, value_count_);
        ::operator delete(values_);
    } else if (values_mode_ == kSparseValues) {
        ValueChunk *rest = chunks_;
        if (firstChunkIsSmall() && first_chunk_) {
            rest = first_chunk_->next;
            delete first_chunk_;
        }
        while (rest) {
            ValueChunk *next = rest->next;
            delete rest;
            rest = next;
        }
    }
    values_mode_ = kSharedValues;
    if (entity_ && value_count_ == entity_->nullValues().size()) {
        values_ = const_cast<DSValue *>(entity_->nullValues().data());
    } else {
        values_ = nullptr;
        value_count_ = 0;
    }
}

std::string DSManagedObject::objectURI() const
{
    if (!context_ || !entity_)
        return {};
    const std::string &authority = id_.temporary ? context_->contextUUID() : context_->storeUUID();
    return "x-korvid://" + authority + "/" + entity_->name() + "/" + (id_.temporary ? "t" : "p") +
           std::to_string(id_.number);
}

// State bits, since the last save.
enum : uint8_t { kInserted = 1, kUpdated = 2, kDeleted = 4 };

bool DSManagedObject::isInserted() const
{
    return state_ & kInserted;
}

bool DSManagedObject::isUpdated() const
{
    return state_ & kUpdated;
}

bool DSManagedObject::isDeleted() const
{
    // Gone from the context and not yet done with: a stored object until the
    // save that removes it, a new one until its batch is processed.
    return !live_ && ((state_ & kDeleted) || !fault_);
}

bool DSManagedObject::hasChanges() const
{
    return state_ != 0;
}

// --- Attributes

DSValue DSManagedObject::valueForKey(const std::string &key) const
{
    return primitiveValueForKey(key);
}

const DSValue &DSManagedObject::primitiveValueForKey(const std::string &key) const
{
    const DSAttributeDescription *a = declared_attribute(entity_, key);
    if (!a)
        return kNull;
    return valueAt(a->slot);
}

bool DSManagedObject::setValueForKey(const std::string &key, const DSValue &value)
{
    const DSAttributeDescription *a = declared_attribute(entity_, key);
    if (!a)
        return false;
    return setValueAtSlot(a->slot, value);
}

bool DSManagedObject::setValueAtSlot(int slot, const DSValue &value)
{
    if (slot < 0 || slot >= value_count_)
        return false;
    const DSAttributeDescription *a = entity_->attributes()[slot];
    // Most values come of their attribute's kind, and are set as they are.
    const DSValue *wanted = &value;
    DSValue coerced;
    if (const DSValue::Kind kind = value.kind(); kind != DSValue::Kind::Null && !a->holdsAsIs(kind)) {
        coerced = a->coerce(value);
        if (coerced.isNull())
            return false;
        wanted = &coerced;
    }
    // A value the object holds already is written where it lies; a sparse
    // object that holds none has its entity's default there.
    DSValue *own = nullptr;
    const DSValue *held;
    if (values_mode_ == kSparseValues) {
        own = sparseFind(slot);
        held = own ? own : &entity_->defaultValues()[size_t(slot)];
    } else {
        held = &values_[slot];
    }
    if (*wanted == *held)
        return true;
    DSValue &target = own ? *own : ownedValueAt(slot);
    // The undo is registered before the change, here as wherever an object
    // changes: memory that runs out on the way then leaves the change either
    // not made or undoable, never made and lost to undo.
    if (context_ && context_->keepsUndo(this))
        context_->registerUndo(this, [this, slot, old = target] { setValueAtSlot(slot, old); });
    if (wanted == &coerced)
        target = std::move(coerced);
    else
        target = value;
    if (context_)
        context_->noteChanged(this);
    return true;
}

std::shared_ptr<const DSData> DSManagedObject::unpackedDataForKey(const std::string &key) const
{
    const DSValue &stored = primitiveValueForKey(key);
    if (stored.kind() != DSValue::Kind::Data || stored.dataValue().empty())
        return nullptr;
    std::optional<DSData> unpacked = zlibInflateUnpacked(stored.dataValue().span());
    if (!unpacked)
        return nullptr;
    return std::make_shared<DSData>(std::move(*unpacked));
}

bool DSManagedObject::replaceBytesOfDataKey(const std::string &key, size_t offset, std::span<const uint8_t> bytes)
{
    const DSAttributeDescription *a = declared_attribute(entity_, key);
    return a && replaceBytesAtSlot(a->slot, offset, bytes);
}

std::optional<std::span<const uint8_t>> DSManagedObject::unpackedBytesAtSlot(int slot,
                                                                           std::shared_ptr<const DSData> *unpacked)
{
    if (slot < 0 || slot >= value_count_ || valueAt(slot).kind() != DSValue::Kind::Data)
        return std::nullopt;
    if (std::optional<std::span<const uint8_t>> raw = ds_unpacked_bytes(valueAt(slot).dataValue().span()))
        return raw;
    *unpacked = unpackedDataForKey(entity_->attributes()[slot]->name);
    return *unpacked ? ds_unpacked_bytes((*unpacked)->span()) : std::nullopt;
}

bool DSManagedObject::replaceBytesAtSlot(int slot, size_t offset, std::span<const uint8_t> bytes)
{
    // A zlib stream is written in its unpacked form, which holds the same
    // bytes: the document does not change by that, so nothing is tracked.
    std::shared_ptr<const DSData> unpacked;
    const std::optional<std::span<const uint8_t>> raw = unpackedBytesAtSlot(slot, &unpacked);
    if (!raw)
        return false;
    const std::string &key = entity_->attributes()[slot]->name;
    if (offset > raw->size() || bytes.size() > raw->size() - offset)
        return false;
    if (std::memcmp(raw->data() + offset, bytes.data(), bytes.size()) == 0)
        return true;
    DSValue *stored = nullptr;
    try {
        stored = &ownedValueAt(slot);
    } catch (const std::bad_alloc &) {
        return false;
    }
    std::vector<uint8_t> old(raw->begin() + offset, raw->begin() + offset + bytes.size());
    if (context_)
        context_->registerUndo(this, [this, slot, offset, old = std::move(old)] {
            (void)replaceBytesAtSlot(slot, offset, old);
        });

    willReplaceBytesOfDataKey(key);
    if (unpacked) {
        *stored = DSValue::data(std::move(unpacked));
        unpacked.reset();
    }
    // Whoever else holds the block keeps it as it is.
    if (!stored->holdsDataAlone()) {
        try {
            *stored = DSValue::data(DSData(stored->dataValue().span()));
        } catch (const std::bad_alloc &) {
            didReplaceBytesOfDataKey(key, offset, 0);
            return false;
        }
    }
    // The block is this attribute's alone: its bytes (malloc'd, never a
    // const object) are written in place.
    const DSData &block = stored->dataValue();
    auto *target = const_cast<uint8_t *>(block.data()) + (block.size() - raw->size()) + offset;
    std::memcpy(target, bytes.data(), bytes.size());
    if (context_)
        context_->noteChanged(this);
    didReplaceBytesOfDataKey(key, offset, bytes.size());
    return true;
}

bool DSManagedObject::appendBytesToDataKey(const std::string &key, std::span<const uint8_t> bytes)
{
    const DSAttributeDescription *a = declared_attribute(entity_, key);
    if (!a || valueAt(a->slot).kind() != DSValue::Kind::Data)
        return false;
    if (bytes.empty())
        return true;
    size_t length = 0;
    if (!valueAt(a->slot).dataValue().empty()) {
        std::shared_ptr<const DSData> unpacked;
        const std::optional<std::span<const uint8_t>> raw = unpackedBytesAtSlot(a->slot, &unpacked);
        if (!raw)
            return false;
        length = raw->size();
    }
    if (bytes.size() > SIZE_MAX / 2 - length)
        return false;
    return resizeBytesAtSlot(a->slot, length + bytes.size(), bytes);
}

bool DSManagedObject::resizeBytesAtSlot(int slot, size_t length, std::span<const uint8_t> tail)
{
    if (slot < 0 || slot >= value_count_ || valueAt(slot).kind() != DSValue::Kind::Data)
        return false;
    const std::string &key = entity_->attributes()[slot]->name;
    std::shared_ptr<const DSData> unpacked;
    std::span<const uint8_t> raw;
    if (!valueAt(slot).dataValue().empty()) {
        const std::optional<std::span<const uint8_t>> bytes = unpackedBytesAtSlot(slot, &unpacked);
        if (!bytes)
            return false;
        raw = *bytes;
    }
    const size_t old_length = raw.size();
    if (length > old_length ? tail.size() != length - old_length : !tail.empty())
        return false;
    if (length == old_length)
        return true;
    // What a shrink cuts off, for its undo to put back.
    std::vector<uint8_t> cut;
    DSValue *stored = nullptr;
    try {
        stored = &ownedValueAt(slot);
        if (length < old_length)
            cut.assign(raw.begin() + length, raw.end());
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (context_)
        context_->registerUndo(this, [this, slot, old_length, cut = std::move(cut)] {
            (void)resizeBytesAtSlot(slot, old_length, cut);
        });

    willReplaceBytesOfDataKey(key);
    if (unpacked)
        *stored = DSValue::data(std::move(unpacked));
    bool ok = true;
    try {
        if (length == 0) {
            *stored = DSValue::data(DSData());
        } else if (old_length == 0) {
            *stored = DSValue::data(ds_unpacked_buffer(tail));
        } else {
            const size_t mark = stored->dataValue().size() - old_length;
            if (stored->holdsDataAlone()) {
                // Held by this attribute alone, and never a const object.
                ok = const_cast<DSData &>(stored->dataValue()).resize(mark + length);
            } else {
                // Whoever else holds the block keeps it as it is.
                void *block = std::malloc(mark + length);
                if (!block)
                    throw std::bad_alloc();
                std::memcpy(block, stored->dataValue().data(), mark + std::min(old_length, length));
                *stored = DSValue::data(DSData::adopt(block, mark + length));
            }
            if (ok && length > old_length) {
                const DSData &block = stored->dataValue();
                std::memcpy(const_cast<uint8_t *>(block.data()) + mark + old_length, tail.data(), tail.size());
            }
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) {
        didReplaceBytesOfDataKey(key, std::min(old_length, length), 0);
        return false;
    }
    if (context_)
        context_->noteChanged(this);
    didReplaceBytesOfDataKey(key, std::min(old_length, length), length > old_length ? length - old_length
                                                                                   : old_length - length);
    return true;
}

int64_t DSManagedObject::int64ForKey(const std::string &key, int64_t otherwise) const
{
    return valueForKey(key).toInt64(otherwise);
}

double DSManagedObject::doubleForKey(const std::string &key, double otherwise) const
{
    return valueForKey(key).toDouble(otherwise);
}

bool DSManagedObject::boolForKey(const std::string &key, bool otherwise) const
{
    return valueForKey(key).toBool(otherwise);
}

std::string DSManagedObject::stringForKey(const std::string &key) const
{
    return valueForKey(key).stringValue();
}

bool DSManagedObject::hasValueForKey(const std::string &key) const
{
    return !valueForKey(key).isNull();
}

// --- By a key made once

const DSValue &DSManagedObject::primitiveValueForKey(const DSKey &key) const
{
    const DSAttributeDescription *a = declared_property(entity_, key).attribute;
    return a ? valueAt(a->slot) : kNull;
}

DSValue DSManagedObject::valueForKey(const DSKey &key) const
{
    return keyed_by_slot_ ? primitiveValueForKey(key) : valueForKey(key.name());
}

bool DSManagedObject::setValueForKey(const DSKey &key, const DSValue &value)
{
    if (!keyed_by_slot_)
        return setValueForKey(key.name(), value);
    const DSAttributeDescription *a = declared_property(entity_, key).attribute;
    return a && setValueAtSlot(a->slot, value);
}

DSManagedObject *DSManagedObject::objectForKey(const DSKey &key) const
{
    return objectForRelationship(declared_property(entity_, key).relationship);
}

const DSObjectSet &DSManagedObject::objectsForKey(const DSKey &key) const
{
    return objectsForRelationship(declared_property(entity_, key).relationship);
}

DSManagedObject *DSManagedObject::objectForOptionalKey(const DSKey &key) const
{
    return objectForRelationship(entity_ ? entity_->propertyForKey(key).relationship : nullptr);
}

const DSObjectSet &DSManagedObject::objectsForOptionalKey(const DSKey &key) const
{
    return objectsForRelationship(entity_ ? entity_->propertyForKey(key).relationship : nullptr);
}

bool DSManagedObject::setObjectForKey(const DSKey &key, DSManagedObject *object)
{
    if (!keyed_by_slot_)
        return setObjectForKey(key.name(), object);
    return setObjectForRelationship(declared_property(entity_, key).relationship, object);
}

bool DSManagedObject::addObjectForKey(const DSKey &key, DSManagedObject *object)
{
    return addObjectForRelationship(declared_property(entity_, key).relationship, object);
}

// --- Relationships

DSManagedObject *DSManagedObject::objectForKey(const std::string &key) const
{
    return objectForRelationship(declared_relationship(entity_, key));
}

const DSObjectSet &DSManagedObject::objectsForRelationship(const DSRelationshipDescription *r) const
{
    return r && r->toMany ? toMany(r->slot) : kEmptySet;
}

const DSObjectSet &DSManagedObject::objectsForKey(const std::string &key) const
{
    return objectsForRelationship(declared_relationship(entity_, key));
}

bool DSManagedObject::acceptsDestination(const DSRelationshipDescription *r, const DSManagedObject *d) const
{
    return !d || (d->context_ == context_ && d->entity_ && d->entity_->isKindOfEntity(r->destination));
}

void DSManagedObject::linkOneSide(const DSRelationshipDescription *r, DSManagedObject *d)
{
    if (r->toMany ? !d || toMany(r->slot).contains(d) : toOne(r->slot) == d)
        return;
    if (context_ && context_->keepsUndo(this)) {
        // Linking over an old destination: its undo relinks the old one.
        if (DSManagedObject *old = r->toMany ? nullptr : toOne(r->slot))
            context_->registerUndo(this, [this, r, old] { linkOneSide(r, old); });
        context_->registerUndo(this, [this, r, d] { unlinkOneSide(r, d); });
    }
    if (r->toMany)
        toMany(r->slot).insert(d);
    else
        toOne(r->slot) = d;
    if (context_)
        context_->noteChanged(this);
}

void DSManagedObject::unlinkOneSide(const DSRelationshipDescription *r, DSManagedObject *d)
{
    if (!d || (r->toMany ? !toMany(r->slot).contains(d) : toOne(r->slot) != d))
        return;
    if (context_ && context_->keepsUndo(this))
        context_->registerUndo(this, [this, r, d] { linkOneSide(r, d); });
    if (r->toMany)
        toMany(r->slot).erase(d);
    else
        toOne(r->slot) = nullptr;
    if (context_)
        context_->noteChanged(this);
}

void DSManagedObject::setToOne(const DSRelationshipDescription *r, DSManagedObject *d)
{
    DSManagedObject *old = toOne(r->slot);
    if (old == d)
        return;
    const DSRelationshipDescription *inv = r->inverse;
    if (old) {
        unlinkOneSide(r, old);
        if (inv)
            old->unlinkOneSide(inv, this);
    }
    if (!d)
        return;
    if (inv && !inv->toMany) {
        // One-to-one: d leaves whatever pointed at it before.
        if (DSManagedObject *prev = d->toOne(inv->slot); prev && prev != this) {
            prev->unlinkOneSide(inv->inverse, d);
            d->unlinkOneSide(inv, prev);
        }
    }
    linkOneSide(r, d);
    if (inv)
        d->linkOneSide(inv, this);
}

void DSManagedObject::addToMany(const DSRelationshipDescription *r, DSManagedObject *d)
{
    if (!d || toMany(r->slot).contains(d))
        return;
    const DSRelationshipDescription *inv = r->inverse;
    if (inv && !inv->toMany) {
        // One-to-many: d leaves its former owner.
        if (DSManagedObject *prev = d->toOne(inv->slot); prev && prev != this) {
            prev->unlinkOneSide(inv->inverse, d);
            d->unlinkOneSide(inv, prev);
        }
    }
    linkOneSide(r, d);
    if (inv)
        d->linkOneSide(inv, this);
}

void DSManagedObject::removeToMany(const DSRelationshipDescription *r, DSManagedObject *d)
{
    if (!d || !toMany(r->slot).contains(d))
        return;
    unlinkOneSide(r, d);
    if (r->inverse)
        d->unlinkOneSide(r->inverse, this);
}

bool DSManagedObject::setObjectForKey(const std::string &key, DSManagedObject *object)
{
    return setObjectForRelationship(declared_relationship(entity_, key), object);
}

bool DSManagedObject::setObjectForRelationship(const DSRelationshipDescription *r, DSManagedObject *object)
{
    if (!r || r->toMany || !acceptsDestination(r, object))
        return false;
    setToOne(r, object);
    return true;
}

bool DSManagedObject::setObjectsForKey(const std::string &key, const std::vector<DSManagedObject *> &objects)
{
    const DSRelationshipDescription *r = declared_relationship(entity_, key);
    if (!r || !r->toMany)
        return false;
    for (DSManagedObject *o : objects)
        if (!o || !acceptsDestination(r, o))
            return false;
    DSObjectSet wanted;
    for (DSManagedObject *o : objects)
        wanted.insert(o);
    std::vector<DSManagedObject *> current = toMany(r->slot).toVector();
    for (DSManagedObject *o : current)
        if (!wanted.contains(o))
            removeToMany(r, o);
    for (DSManagedObject *o : wanted)
        addToMany(r, o);
    return true;
}

bool DSManagedObject::addObjectForKey(const std::string &key, DSManagedObject *object)
{
    return addObjectForRelationship(declared_relationship(entity_, key), object);
}

bool DSManagedObject::addObjectForRelationship(const DSRelationshipDescription *r, DSManagedObject *object)
{
    if (!r || !r->toMany || !object || !acceptsDestination(r, object))
        return false;
    addToMany(r, object);
    return true;
}

bool DSManagedObject::removeObjectForKey(const std::string &key, DSManagedObject *object)
{
    const DSRelationshipDescription *r = declared_relationship(entity_, key);
    if (!r || !r->toMany)
        return false;
    removeToMany(r, object);
    return true;
}
