#include "store/DSManagedObjectContext.h"
#include "DSStoreError.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <unordered_set>

#include "DSNotificationCenter.h"
#include "DSUndoManager.h"
#include "store/DSPersistentStore.h"

const char *const DSManagedObjectContextObjectsDidChangeNotification =
    "DSManagedObjectContextObjectsDidChangeNotification";
const char *const DSManagedObjectContextDidSaveNotification = "DSManagedObjectContextDidSaveNotification";
const char *const DSInsertedObjectsKey = "inserted";
const char *const DSUpdatedObjectsKey = "updated";
const char *const DSDeletedObjectsKey = "deleted";

namespace {

// Change bits: since the last save (state_) and since the last batch (pending_).
enum : uint8_t { kInserted = 1, kUpdated = 2, kDeleted = 4, kListed = 0x80 };

std::string make_uuid()
{
    std::random_device rd;
    uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        uint32_t r = rd();
        for (int j = 0; j < 4; ++j)
            b[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

} // namespace

DSManagedObjectContext::DSManagedObjectContext(const DSManagedObjectModel *model, DSNotificationCenter *center)
    : model_(model), center_(center ? center : &DSNotificationCenter::defaultCenter()),
      context_uuid_(make_uuid())
{
    undo_ = std::make_unique<DSUndoManager>(center_);
    observeUndoManager();
}

std::unique_ptr<DSManagedObjectContext> DSManagedObjectContext::detached(const DSManagedObjectModel *model)
{
    auto center = std::make_unique<DSNotificationCenter>();
    auto context = std::make_unique<DSManagedObjectContext>(model, center.get());
    context->own_center_ = std::move(center);
    context->setUndoManager(nullptr);
    return context;
}

DSManagedObjectContext::~DSManagedObjectContext()
{
    if (undo_ && undo_checkpoint_token_)
        undo_->notificationCenter().removeObserver(undo_checkpoint_token_);
    // The undo actions refer to the objects: drop them first.
    undo_.reset();
    objects_.clear();
}

void DSManagedObjectContext::observeUndoManager()
{
    if (!undo_)
        return;
    // Changes made by an undo or redo are announced before the undo
    // manager's did-undo notification, as after every group boundary.
    undo_checkpoint_token_ = undo_->notificationCenter().addObserver(
        DSUndoManagerCheckpointNotification, undo_.get(), [this](const DSNotification &) { processPendingChanges(); });
    undo_->setDidRemoveAllActionsHook([this] { freeUnreachableFaults(); });
}

void DSManagedObjectContext::setUndoManager(std::unique_ptr<DSUndoManager> undoManager)
{
    if (undo_ && undo_checkpoint_token_)
        undo_->notificationCenter().removeObserver(undo_checkpoint_token_);
    if (undo_)
        undo_->setDidRemoveAllActionsHook(nullptr);
    undo_checkpoint_token_ = 0;
    undo_ = std::move(undoManager);
    observeUndoManager();
}

// --- Objects

DSManagedObject *DSManagedObjectContext::adopt(std::unique_ptr<DSManagedObject> object,
                                               const DSEntityDescription *entity)
{
    DSManagedObject *o = object.get();
    o->context_ = this;
    o->entity_ = entity;
    // Objects read from a file take their values at once; new ones share
    // their entity's defaults until they change one.
    o->makeSlots(entity, loading_);
    // Either the object is registered in both, or in neither and freed.
    if (objects_.size() == objects_.capacity())
        objects_.reserve(std::max<size_t>(64, objects_.capacity() * 2));
    o->id_ = {next_temporary_++, true};
    by_temporary_.set(o->id_.number, o);
    o->live_ = true;
    objects_.push_back(std::move(object));
    return o;
}

DSManagedObject *DSManagedObjectContext::insertNewObject(const std::string &entityName)
{
    return insertNewObject(model_ ? model_->entityNamed(entityName) : nullptr);
}

DSManagedObject *DSManagedObjectContext::insertNewObject(const DSEntityDescription *entity)
{
    if (!entity || entity->isAbstract() || entity->model() != model_ || !model_->isFinalized())
        return nullptr;
    DSManagedObject *o = adopt(model_->makeInstance(entity), entity);
    try {
        if (undo_ && !loading_)
            registerUndo(o, [this, o] { removeFromContext(o); });
    } catch (...) {
        // Never inserted: it goes again, unseen.
        by_temporary_.erase(o->id_.number);
        objects_.pop_back();
        throw;
    }
    // Only an insertion that undo takes back spares its changes their undo.
    o->inserted_in_group_ = undo_ && !loading_ && undo_->isUndoRegistrationEnabled() ? undo_->openGroupSerial() : 0;
    o->state_ = kInserted;
    notePending(o, kInserted);
    o->awakeFromInsert();
    return o;
}

void DSManagedObjectContext::notePending(DSManagedObject *o, uint8_t bits)
{
    if (loading_)
        return;
    uint8_t p = o->pending_;
    if (bits & kInserted) {
        // Removed and back within one batch: only its changes count.
        if (p & kDeleted)
            p = static_cast<uint8_t>((p & ~kDeleted) | kUpdated);
        else
            p |= kInserted;
    }
    if (bits & kDeleted) {
        // Inserted and removed within one batch: nothing to announce.
        if (p & kInserted)
            p &= kListed;
        else
            p = static_cast<uint8_t>((p & ~kUpdated) | kDeleted);
    }
    if ((bits & kUpdated) && !(p & (kInserted | kDeleted)))
        p |= kUpdated;
    if ((p & ~kListed) && !(p & kListed)) {
        p |= kListed;
        pending_.push_back(o);
    }
    o->pending_ = p;
}

void DSManagedObjectContext::noteChangedFurther(DSManagedObject *o)
{
    static_assert(kInserted == kInsertedBit && kListed == kListedBit);
    if (!(o->state_ & (kInserted | kDeleted)))
        o->state_ |= kUpdated;
    notePending(o, kUpdated);
}

void DSManagedObjectContext::registerUndo(DSManagedObject *target, std::function<void()> action)
{
    if (loading_ || !undo_)
        return;
    // An object inserted in the group still open needs no undo of its own
    // changes: undoing the group takes it out whole, and redoing brings it
    // back with the values it had at the group's end. A table of 100,000
    // columns lands without an undo action for each of their values.
    if (target && target->inserted_in_group_ != 0 && target->inserted_in_group_ == undo_->openGroupSerial())
        return;
    undo_->registerUndo(target, std::move(action));
}

void DSManagedObjectContext::removeFromContext(DSManagedObject *o)
{
    if (!o->live_)
        return;
    registerUndo(o, [this, o] { returnToContext(o); });
    o->live_ = false;
    o->state_ = o->in_store_ ? static_cast<uint8_t>(kDeleted) : static_cast<uint8_t>(0);
    notePending(o, kDeleted);
}

void DSManagedObjectContext::returnToContext(DSManagedObject *o)
{
    if (o->live_)
        return;
    registerUndo(o, [this, o] { removeFromContext(o); });
    o->live_ = true;
    o->state_ = o->in_store_ ? static_cast<uint8_t>(kUpdated) : static_cast<uint8_t>(kInserted);
    notePending(o, kInserted);
    if (o->fault_) {
        // Back from a fault: its transient state is rebuilt as on loading,
        // which is no change of its own to undo.
        o->fault_ = false;
        if (undo_)
            undo_->disableUndoRegistration();
        o->awakeFromFetch();
        if (undo_)
            undo_->enableUndoRegistration();
    }
}

void DSManagedObjectContext::removeBatchFromContext(const ObjectBatch &objects)
{
    registerUndo(nullptr, [this, objects] { returnBatchToContext(objects); });
    for (DSManagedObject *o : *objects) {
        if (o->context_ != this || !o->live_)
            continue;
        o->live_ = false;
        o->state_ = o->in_store_ ? static_cast<uint8_t>(kDeleted) : static_cast<uint8_t>(0);
        notePending(o, kDeleted);
    }
}

void DSManagedObjectContext::returnBatchToContext(const ObjectBatch &objects)
{
    registerUndo(nullptr, [this, objects] { removeBatchFromContext(objects); });
    // All are back before any rebuilds its transient state from the others.
    std::vector<DSManagedObject *> faults;
    for (DSManagedObject *o : *objects) {
        if (o->context_ != this || o->live_)
            continue;
        o->live_ = true;
        o->state_ = o->in_store_ ? static_cast<uint8_t>(kUpdated) : static_cast<uint8_t>(kInserted);
        notePending(o, kInserted);
        if (o->fault_)
            faults.push_back(o);
    }
    if (faults.empty())
        return;
    if (undo_)
        undo_->disableUndoRegistration();
    for (DSManagedObject *o : faults) {
        o->fault_ = false;
        o->awakeFromFetch();
    }
    if (undo_)
        undo_->enableUndoRegistration();
}

DSManagedObject *DSManagedObjectContext::moveObjectGraph(DSManagedObject *source)
{
    DSManagedObjectContext *from = source ? source->context_ : nullptr;
    if (!from || from == this || from->undo_ || from->model_ != model_ || from->loading_ || from->processing_ ||
        loading_)
        return nullptr;
    // Each object once, in the order of the dependency list; mark_ tells
    // the graph's objects while this runs.
    std::vector<DSManagedObject *> list = source->managedObjectDependencies();
    auto objects = std::make_shared<std::vector<DSManagedObject *>>();
    objects->reserve(list.size());
    struct Unmark {
        std::vector<DSManagedObject *> &objects;
        bool done = false; // the move took the marks off on its way
        ~Unmark()
        {
            if (!done)
                for (DSManagedObject *o : objects)
                    o->mark_ = false;
        }
    } unmark{*objects};
    // The objects lie all over the heap: each loop over them asks for the
    // ones a few steps ahead while it works on this one.
    constexpr size_t kAhead = 16;
    // The fields the checks read span two cache lines.
    auto prefetch_object = [](const DSManagedObject *o) {
        __builtin_prefetch(o);
        __builtin_prefetch(&o->mark_);
    };
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + kAhead < list.size() && list[i + kAhead])
            __builtin_prefetch(&list[i + kAhead]->mark_);
        DSManagedObject *o = list[i];
        if (o && !o->mark_) {
            o->mark_ = true;
            objects->push_back(o);
        }
    }
    std::vector<DSManagedObject *>().swap(list);
    // The graph moves whole or not at all: no link may leave it, nor come
    // into it from an object left behind.
    auto links_only = [](const DSManagedObject *o, bool inside) {
        for (const DSManagedObject *d : o->toOneSlots())
            if (d && d->mark_ != inside)
                return false;
        for (const DSObjectSet &set : o->toManySlots())
            for (const DSManagedObject *d : set)
                if (d->mark_ != inside)
                    return false;
        return true;
    };
    // What may fail comes first, leaving both contexts as they were.
    const size_t n = objects->size();
    // The graph's objects are distinct objects of the old context (checked
    // below): as many as it holds are all of them (an import's graph, as a
    // rule), and no object is left behind there to check or to pass over.
    // Their old numbers then stay in the old context's number table, which
    // a revert finds them by; other graphs keep a list of them.
    const bool whole = n == from->objects_.size();
    std::vector<int64_t> numbers(whole ? 0 : n);
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n)
            prefetch_object((*objects)[i + kAhead]);
        const DSManagedObject *o = (*objects)[i];
        if (o->context_ != from || !o->live_ || o->fault_ || o->in_store_ || !o->id_.temporary ||
            !links_only(o, true))
            return nullptr;
        if (!whole)
            numbers[i] = o->id_.number;
    }
    if (!whole)
        for (const auto &o : from->objects_)
            if (!o->mark_ && !links_only(o.get(), false))
                return nullptr;
    objects_.reserve(objects_.size() + n);
    // With room for the few objects the caller changes before the batch is
    // processed (the landed table's place among the document's tables), so
    // that the list does not double for them.
    pending_.reserve(pending_.size() + n + 64);
    const bool tentative = tentative_from_ != 0;
    if (tentative)
        moved_.reserve(moved_.size() + 1);
    const int64_t first = next_temporary_;
    by_temporary_.reserve(first + int64_t(n));
    registerUndo(nullptr, [this, batch = ObjectBatch(objects)] { removeBatchFromContext(batch); });

    next_temporary_ = first + int64_t(n);
    if (whole) {
        for (auto &owned : from->objects_)
            (void)owned.release();
        from->objects_.clear();
        // The old context never announces them: it is nobody's but the
        // importer's, and they are news here. Its pending objects are
        // among them.
        std::vector<DSManagedObject *>().swap(from->pending_);
    } else {
        for (auto &owned : from->objects_)
            if (owned->mark_)
                (void)owned.release();
        std::erase_if(from->objects_, [](const auto &owned) { return !owned; });
        std::erase_if(from->pending_, [](const DSManagedObject *o) { return o->mark_; });
        if (from->pending_.empty())
            std::vector<DSManagedObject *>().swap(from->pending_);
    }
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n)
            prefetch_object((*objects)[i + kAhead]);
        DSManagedObject *o = (*objects)[i];
        objects_.emplace_back(o);
        by_temporary_.set(first + int64_t(i), o);
        o->context_ = this;
        o->id_ = {first + int64_t(i), true};
        // Its changes from here on are undone one by one, which a revert
        // needs to give it back as it was.
        o->inserted_in_group_ = 0;
        o->state_ = kInserted;
        o->pending_ = 0;
        o->mark_ = false;
        notePending(o, kInserted);
    }
    unmark.done = true;
    if (tentative) {
        // Its old context still maps its old numbers until the changes are
        // kept, so that a revert gives it back without allocating there.
        moved_.push_back({from, objects, std::move(numbers)});
    } else if (from->objects_.empty()) {
        // Nothing is left there to find or list.
        std::vector<std::unique_ptr<DSManagedObject>>().swap(from->objects_);
        from->by_temporary_ = DSObjectNumbers();
    } else {
        for (size_t i = 0; i < n; ++i)
            from->by_temporary_.erase(numbers[i]);
    }
    return source;
}

void DSManagedObjectContext::giveBackMoved()
{
    for (auto m = moved_.rbegin(); m != moved_.rend(); ++m) {
        const std::vector<DSManagedObject *> &objects = *m->objects;
        for (DSManagedObject *o : objects)
            o->mark_ = true;
        std::erase_if(pending_, [](const DSManagedObject *o) { return o->mark_; });
        for (DSManagedObject *o : objects)
            if (by_temporary_.find(o->id_.number) == o)
                by_temporary_.erase(o->id_.number);
        for (auto &owned : objects_)
            if (owned->mark_)
                (void)owned.release();
        std::erase_if(objects_, [](const auto &owned) { return !owned; });
        // The old context's list has room for them still: it only shrank.
        for (size_t i = 0; i < objects.size(); ++i) {
            DSManagedObject *o = objects[i];
            o->mark_ = false;
            m->from->objects_.emplace_back(o);
            o->context_ = m->from;
            if (!m->numbers.empty())
                o->id_ = {m->numbers[i], true};
            o->live_ = true;
            o->state_ = kInserted;
            o->pending_ = 0;
            o->inserted_in_group_ = 0;
        }
        // A whole context's graph: its old context's table still maps each
        // object to its old number (and those of graphs moved from there
        // before it in this tentative change, which are given back after).
        if (m->numbers.empty())
            m->from->by_temporary_.forEach([from = m->from](int64_t number, DSManagedObject *o) {
                if (o->context_ == from)
                    o->id_ = {number, true};
            });
        for (DSManagedObject *o : objects) {
            if (o->fault_) {
                o->fault_ = false;
                o->awakeFromFetch();
            }
        }
    }
    moved_.clear();
}

void DSManagedObjectContext::forgetMoved()
{
    for (const Moved &m : moved_) {
        if (m.from->objects_.empty()) {
            // Nothing is left there to find or list.
            std::vector<std::unique_ptr<DSManagedObject>>().swap(m.from->objects_);
            m.from->by_temporary_ = DSObjectNumbers();
            continue;
        }
        if (m.numbers.empty()) {
            // A whole context's graph, and the context made objects since:
            // its table forgets the numbers of those that left it.
            std::vector<int64_t> gone;
            m.from->by_temporary_.forEach([&gone, from = m.from](int64_t number, DSManagedObject *o) {
                if (o->context_ != from)
                    gone.push_back(number);
            });
            for (int64_t number : gone)
                m.from->by_temporary_.erase(number);
            continue;
        }
        for (size_t i = 0; i < m.numbers.size(); ++i) {
            if (m.from->by_temporary_.find(m.numbers[i]) == (*m.objects)[i])
                m.from->by_temporary_.erase(m.numbers[i]);
        }
    }
    moved_.clear();
}

bool DSManagedObjectContext::deleteObject(DSManagedObject *object, DSError *error)
{
    if (!object || object->context_ != this || !object->live_)
        return true;
    // Everything the deletion cascades to, to check Deny rules before any change.
    std::vector<DSManagedObject *> closure{object};
    std::unordered_set<DSManagedObject *> in_closure{object};
    for (size_t i = 0; i < closure.size(); ++i) {
        DSManagedObject *x = closure[i];
        for (const DSRelationshipDescription *r : x->entity_->relationships()) {
            if (r->deleteRule != DSDeleteRule::Cascade)
                continue;
            auto visit = [&](DSManagedObject *d) {
                if (d && d->live_ && in_closure.insert(d).second)
                    closure.push_back(d);
            };
            if (r->toMany)
                for (DSManagedObject *d : x->toMany(r->slot))
                    visit(d);
            else
                visit(x->toOne(r->slot));
        }
    }
    for (DSManagedObject *x : closure) {
        for (const DSRelationshipDescription *r : x->entity_->relationships()) {
            if (r->deleteRule != DSDeleteRule::Deny)
                continue;
            auto blocks = [&](DSManagedObject *d) { return d && d->live_ && !in_closure.count(d); };
            bool denied = false;
            if (r->toMany)
                denied = std::any_of(x->toMany(r->slot).begin(), x->toMany(r->slot).end(), blocks);
            else
                denied = blocks(x->toOne(r->slot));
            if (denied) {
                ds_set_error(error, DSStoreError::DeleteDenied,
                             "The " + x->entity_->name() + " cannot be deleted while its " + r->name +
                                 " relationship holds objects.");
                return false;
            }
        }
    }
    deleteOne(object);
    return true;
}

void DSManagedObjectContext::deleteOne(DSManagedObject *x)
{
    if (!x->live_)
        return;
    // Leaving the context first keeps cascades through cycles finite; its
    // undo, registered first, runs last.
    removeFromContext(x);
    x->prepareForDeletion();
    for (const DSRelationshipDescription *r : x->entity_->relationships()) {
        if (r->deleteRule != DSDeleteRule::Cascade)
            continue;
        std::vector<DSManagedObject *> targets =
            r->toMany ? x->toMany(r->slot).toVector() : std::vector<DSManagedObject *>{x->toOne(r->slot)};
        for (DSManagedObject *d : targets)
            if (d)
                deleteOne(d);
    }
    // The deleted object leaves the other side of each relationship; its own
    // side stays as it was, so observers of the deletion can still see where
    // it belonged.
    for (const DSRelationshipDescription *r : x->entity_->relationships()) {
        if (!r->inverse || r->deleteRule == DSDeleteRule::NoAction)
            continue;
        std::vector<DSManagedObject *> targets =
            r->toMany ? x->toMany(r->slot).toVector() : std::vector<DSManagedObject *>{x->toOne(r->slot)};
        for (DSManagedObject *d : targets)
            if (d)
                d->unlinkOneSide(r->inverse, x);
    }
}

std::vector<DSManagedObject *> DSManagedObjectContext::fetchObjects(const std::string &entityName,
                                                                    bool includesSubentities, DSError *error) const
{
    std::vector<DSManagedObject *> out;
    const DSEntityDescription *entity = model_ ? model_->entityNamed(entityName) : nullptr;
    if (!entity) {
        ds_set_error(error, DSStoreError::NoSuchEntity, "The data store has no entity named " + entityName + ".");
        return out;
    }
    for (const auto &o : objects_) {
        if (!o->live_)
            continue;
        if (includesSubentities ? o->entity_->isKindOfEntity(entity) : o->entity_ == entity)
            out.push_back(o.get());
    }
    return out;
}

DSManagedObject *DSManagedObjectContext::objectWithURI(const std::string &uri) const
{
    const std::string prefix = "x-korvid://";
    if (uri.compare(0, prefix.size(), prefix) != 0)
        return nullptr;
    size_t a = prefix.size();
    size_t b = uri.find('/', a);
    size_t c = uri.rfind('/');
    if (b == std::string::npos || c <= b || c + 2 > uri.size())
        return nullptr;
    std::string authority = uri.substr(a, b - a);
    std::string entity = uri.substr(b + 1, c - b - 1);
    char kind = uri[c + 1];
    int64_t number = 0;
    for (size_t i = c + 2; i < uri.size(); ++i) {
        if (uri[i] < '0' || uri[i] > '9' || number > (INT64_MAX - 9) / 10)
            return nullptr;
        number = number * 10 + (uri[i] - '0');
    }
    DSManagedObject *o = nullptr;
    if (kind == 't' && authority == context_uuid_) {
        o = by_temporary_.find(number);
    } else if (kind == 'p' && !store_uuid_.empty() && authority == store_uuid_) {
        auto it = by_permanent_.find(number);
        o = it == by_permanent_.end() ? nullptr : it->second;
    }
    if (!o || o->entity_->name() != entity)
        return nullptr;
    // A temporary URI names the object only while it is temporary, and a
    // graph moved out is named where it went.
    return o->id_.temporary == (kind == 't') && o->context_ == this ? o : nullptr;
}

std::vector<DSManagedObject *> DSManagedObjectContext::registeredObjects() const
{
    std::vector<DSManagedObject *> out;
    out.reserve(objects_.size());
    for (const auto &o : objects_)
        if (o->live_)
            out.push_back(o.get());
    return out;
}

// --- Change tracking

void DSManagedObjectContext::processPendingChanges()
{
    if (processing_)
        return;
    processing_ = true;
    // Observers may change objects again; those changes form the next batch.
    for (int round = 0; round < 100 && !pending_.empty(); ++round) {
        std::vector<DSManagedObject *> batch;
        batch.swap(pending_);
        // The lists are made at their size: a landed table's batch holds
        // every object of its graph, and a list grown by doubling would
        // hold it twice over while it grows.
        size_t inserts = 0, deletes = 0, updates = 0;
        // The objects lie all over the heap: each pass asks for the ones a
        // few steps ahead while it reads this one.
        constexpr size_t kAhead = 16;
        const size_t n = batch.size();
        auto ahead = [&](size_t i) {
            if (i + kAhead < n)
                __builtin_prefetch(&batch[i + kAhead]->pending_);
        };
        for (size_t i = 0; i < n; ++i) {
            ahead(i);
            const DSManagedObject *o = batch[i];
            const uint8_t p = o->pending_;
            inserts += (p & kInserted) != 0;
            deletes += !(p & kInserted) && (p & kDeleted);
            updates += !(p & (kInserted | kDeleted)) && (p & kUpdated);
        }
        DSObjectList inserted, updated, deleted;
        inserted.reserve(inserts);
        updated.reserve(updates);
        deleted.reserve(deletes);
        for (size_t i = 0; i < n; ++i) {
            ahead(i);
            DSManagedObject *o = batch[i];
            uint8_t p = o->pending_;
            o->pending_ = 0;
            if (p & kInserted)
                inserted.push_back(o);
            else if (p & kDeleted)
                deleted.push_back(o);
            else if (p & kUpdated)
                updated.push_back(o);
        }
        if (!inserted.empty() || !updated.empty() || !deleted.empty()) {
            std::map<std::string, std::any> info;
            info[DSInsertedObjectsKey] = std::move(inserted);
            info[DSUpdatedObjectsKey] = std::move(updated);
            info[DSDeletedObjectsKey] = std::move(deleted);
            center_->post(DSManagedObjectContextObjectsDidChangeNotification, this, std::move(info));
        }
        // Objects gone from the context that the store never held are done
        // with: they turn into faults (undo may still bring them back).
        for (size_t i = 0; i < n; ++i) {
            ahead(i);
            DSManagedObject *o = batch[i];
            if (!o->live_ && !o->in_store_ && !o->fault_) {
                o->fault_ = true;
                o->didTurnIntoFault();
            }
        }
    }
    processing_ = false;
    if (!undo_)
        releaseFaultValues();
}

void DSManagedObjectContext::releaseFaultValues(const std::function<bool(const DSManagedObject *)> &among)
{
    // A fault that no undo action can bring back keeps only its shell, so
    // that pointers still held to it can ask isFault(); its values (column
    // buffers above all) are freed.
    for (const auto &o : objects_) {
        if (!o->fault_ || o->live_ || (among && !among(o.get())))
            continue;
        o->releaseValues();
        std::fill(o->toOneSlots().begin(), o->toOneSlots().end(), nullptr);
        for (DSObjectSet &set : o->toManySlots())
            set.clear();
    }
}

void DSManagedObjectContext::freeUnreachableFaults()
{
    // Only when no undo or redo is left can nothing bring a fault back.
    if (undo_ && (undo_->canUndo() || undo_->canRedo()))
        return;
    freeFaults(nullptr);
}

void DSManagedObjectContext::freeFaults(const std::function<bool(const DSManagedObject *)> &among)
{
    auto freeable = [&](const DSManagedObject *o) {
        return o->fault_ && !o->live_ && o->pending_ == 0 && (!among || among(o));
    };
    if (std::none_of(objects_.begin(), objects_.end(), [&](const auto &o) { return freeable(o.get()); }))
        return;
    releaseFaultValues(among);
    // The live objects let go of the faults they point at before these go:
    // their transient references, and relationships without an inverse,
    // which the deletion left pointing at them (the store writes neither).
    for (const auto &o : objects_) {
        if (!o->live_)
            continue;
        o->removeFaultedObjects();
        for (DSManagedObject *&target : o->toOneSlots())
            if (target && freeable(target))
                target = nullptr;
        for (DSObjectSet &set : o->toManySlots()) {
            std::vector<DSManagedObject *> gone;
            for (DSManagedObject *target : set)
                if (freeable(target))
                    gone.push_back(target);
            for (DSManagedObject *target : gone)
                set.erase(target);
        }
    }
    for (const auto &o : objects_) {
        if (!freeable(o.get()))
            continue;
        if (o->id_.temporary) {
            if (by_temporary_.find(o->id_.number) == o.get())
                by_temporary_.erase(o->id_.number);
        } else if (auto it = by_permanent_.find(o->id_.number); it != by_permanent_.end() && it->second == o.get()) {
            by_permanent_.erase(it);
        }
    }
    std::erase_if(objects_, [&](const auto &o) { return freeable(o.get()); });
}

bool DSManagedObjectContext::beginTentativeChanges()
{
    if (!undo_ || tentative_from_ != 0)
        return false;
    undo_->beginTentativeGroup();
    tentative_from_ = next_temporary_;
    return true;
}

void DSManagedObjectContext::keepTentativeChanges()
{
    if (tentative_from_ == 0)
        return;
    tentative_from_ = 0;
    forgetMoved();
    undo_->keepTentativeGroup();
}

void DSManagedObjectContext::revertTentativeChanges()
{
    if (tentative_from_ == 0)
        return;
    const int64_t from = tentative_from_;
    tentative_from_ = 0;
    undo_->revertTentativeGroup();
    giveBackMoved();
    // The objects made since are out of the context again; no undo step
    // names them, so once they are faults they go.
    processPendingChanges();
    freeFaults([from](const DSManagedObject *o) { return o->id_.temporary && o->id_.number >= from; });
}

bool DSManagedObjectContext::hasChanges() const
{
    for (const auto &o : objects_)
        if (o->state_ & (kInserted | kUpdated | kDeleted))
            return true;
    return !pending_.empty();
}

DSObjectList DSManagedObjectContext::insertedObjects() const
{
    DSObjectList out;
    for (const auto &o : objects_)
        if (o->state_ & kInserted)
            out.push_back(o.get());
    return out;
}

DSObjectList DSManagedObjectContext::updatedObjects() const
{
    DSObjectList out;
    for (const auto &o : objects_)
        if ((o->state_ & kUpdated) && !(o->state_ & (kInserted | kDeleted)))
            out.push_back(o.get());
    return out;
}

DSObjectList DSManagedObjectContext::deletedObjects() const
{
    DSObjectList out;
    for (const auto &o : objects_)
        if (o->state_ & kDeleted)
            out.push_back(o.get());
    return out;
}

// --- Store file

bool DSManagedObjectContext::openStore(const std::string &path, const DSStoreOptions &options, DSError *error)
{
    if (!objects_.empty()) {
        ds_set_error(error, DSStoreError::ContextNotEmpty, "A store can only be opened into an empty context.");
        return false;
    }
    loading_ = true;
    bool ok = DSPersistentStore::read(path, this, error);
    loading_ = false;
    if (!ok) {
        objects_.clear();
        by_temporary_.clear();
        by_permanent_.clear();
        store_uuid_.clear();
        return false;
    }
    store_path_ = path;
    read_only_ = options.readOnly;
    // Loading is nothing to undo, whatever awakeFromFetch sets up.
    if (undo_)
        undo_->disableUndoRegistration();
    for (size_t i = 0, n = objects_.size(); i < n; ++i)
        objects_[i]->awakeFromFetch();
    if (undo_)
        undo_->enableUndoRegistration();
    // Whatever awakeFromFetch touched is not a change of the document.
    for (DSManagedObject *o : pending_)
        o->pending_ = 0;
    pending_.clear();
    for (const auto &o : objects_)
        o->state_ = 0;
    return true;
}

void DSManagedObjectContext::assignPermanentIDs()
{
    if (store_uuid_.empty())
        store_uuid_ = make_uuid();
    for (const auto &o : objects_) {
        if (!o->live_ || !o->id_.temporary)
            continue;
        by_temporary_.erase(o->id_.number);
        o->id_ = {next_permanent_++, false};
        by_permanent_[o->id_.number] = o.get();
    }
}

bool DSManagedObjectContext::writeStore(const std::string &path, DSError *error)
{
    processPendingChanges();
    for (const auto &o : objects_)
        if (o->state_ & (kInserted | kUpdated | kDeleted))
            o->willSave();
    processPendingChanges();
    assignPermanentIDs();
    if (!DSPersistentStore::write(path, this, save_failure_hook_, error))
        return false;
    didWriteStore();
    return true;
}

void DSManagedObjectContext::didWriteStore()
{
    for (const auto &o : objects_) {
        o->state_ = 0;
        bool was_in_store = o->in_store_;
        o->in_store_ = o->live_;
        if (!o->live_ && was_in_store && !o->fault_) {
            o->fault_ = true;
            o->didTurnIntoFault();
        }
    }
    freeUnreachableFaults();
    center_->post(DSManagedObjectContextDidSaveNotification, this);
}

bool DSManagedObjectContext::save(DSError *error)
{
    if (read_only_) {
        ds_set_error(error, DSStoreError::ReadOnly, "The document is read-only and cannot be saved.");
        return false;
    }
    if (store_path_.empty()) {
        ds_set_error(error, DSStoreError::NoStoreFile, "The document has no store file to save to.");
        return false;
    }
    return writeStore(store_path_, error);
}

bool DSManagedObjectContext::saveToPath(const std::string &path, DSError *error)
{
    if (path.empty()) {
        ds_set_error(error, DSStoreError::NoFileGiven, "No file was given to save to.");
        return false;
    }
    if (!writeStore(path, error))
        return false;
    store_path_ = path;
    read_only_ = false;
    return true;
}

bool DSManagedObjectContext::readStoreMetadata(const std::string &path, DSStoreMetadata *metadata, DSError *error)
{
    return DSPersistentStore::readMetadata(path, metadata, error);
}
