/*
 * Builds an object model from named entity descriptions, checks and resolves it once, and then
 * makes objects of its entities. Entities are added first; finalize() then links super-entities,
 * gives properties their slots, pairs inverses and builds the name tables. After that addEntity()
 * and entityNamedForDeclaring() return null, so slots and tables stay fixed. makeInstance() draws
 * on a registry of factories shared by the models, guarded by a mutex, with a counter that shows
 * when the factory noted in an entity is out of date.
 */
#include "store/DSManagedObjectModel.h"
#include "DSStoreError.h"

#include <algorithm>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>

#include "store/DSManagedObject.h"

namespace {

// Made on first use, so a registration run from another file's static initialiser finds it ready.
std::unordered_map<std::string, DSManagedObjectFactory> &registry()
{
    static std::unordered_map<std::string, DSManagedObjectFactory> map;
    return map;
}

std::mutex &registry_mutex()
{
    static std::mutex m;
    return m;
}

// Counts registrations, so that a factory noted for an entity is looked up
// again after any.
std::atomic<uint64_t> &registry_generation()
{
    static std::atomic<uint64_t> generation{1};
    return generation;
}

} // namespace

// A second registration under the same name replaces the first factory in place. The counter goes
// up after the map is written, so whoever reads the new count and then looks up the name finds the
// new factory.
void ds_register_managed_object_class(const std::string &entityName, DSManagedObjectFactory factory)
{
    std::lock_guard lock(registry_mutex());
    registry()[entityName] = std::move(factory);
    registry_generation().fetch_add(1, std::memory_order_release);
}

// The pointer outlives the lock: an unordered_map keeps the addresses of its elements when later
// insertions rehash it, so makeInstance() can note it in an entity.
const DSManagedObjectFactory *ds_managed_object_factory(const std::string &entityName)
{
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(entityName);
    return it == registry().end() ? nullptr : &it->second;
}

DSManagedObjectModel::DSManagedObjectModel(int64_t version) : version_(version) {}

DSManagedObjectModel::~DSManagedObjectModel() = default;

// The super-entity is stored as a name and not looked up here, so it may be added after its
// sub-entities. The model owns the description that the returned pointer refers to.
DSEntityDescription *DSManagedObjectModel::addEntity(const std::string &name, const std::string &superentity,
                                                     bool abstract)
{
    if (finalized_ || name.empty() || entities_.count(name))
        return nullptr;
    auto e = std::unique_ptr<DSEntityDescription>(new DSEntityDescription());
    e->name_ = name;
    e->super_name_ = superentity;
    e->abstract_ = abstract;
    e->model_ = this;
    DSEntityDescription *raw = e.get();
    entities_.emplace(name, std::move(e));
    entity_list_.push_back(raw);
    return raw;
}

bool DSManagedObjectModel::finalize(DSError *error)
{
    if (finalized_)
        return true;
    auto fail = [&](const std::string &message) {
        ds_set_error(error, DSStoreError::InconsistentModel, "The object model is inconsistent: " + message);
        return false;
    };
    // Super-entities, and no cycles among them.
    for (const DSEntityDescription *ce : entity_list_) {
        auto *e = const_cast<DSEntityDescription *>(ce);
        if (e->super_name_.empty())
            continue;
        auto it = entities_.find(e->super_name_);
        if (it == entities_.end())
            return fail("entity " + e->name_ + " has an unknown super-entity " + e->super_name_ + ".");
        e->super_ = it->second.get();
        it->second->subs_.push_back(e);
    }
    // Must come before the properties are built, because build recurses to the super-entity and
    // would not end on a cycle. With A under B and B under A, the walk from A visits A, B and A
    // again, where the insert fails.
    for (const DSEntityDescription *e : entity_list_) {
        std::set<const DSEntityDescription *> seen;
        for (const DSEntityDescription *s = e; s; s = s->super_)
            if (!seen.insert(s).second)
                return fail("entity " + e->name_ + " inherits from itself.");
    }
    // Properties, inherited first; a name is used once along a chain.
    std::set<const DSEntityDescription *> done;
    // Builds the super-entity before the entity itself, so the order of declaration does not
    // matter. The done set keeps an entity already built on behalf of a sub-entity from having its
    // properties appended a second time.
    std::function<bool(DSEntityDescription *)> build = [&](DSEntityDescription *e) -> bool {
        if (done.count(e))
            return true;
        if (e->super_) {
            if (!build(const_cast<DSEntityDescription *>(e->super_)))
                return false;
            e->all_attributes_ = e->super_->all_attributes_;
            e->all_relationships_ = e->super_->all_relationships_;
        }
        for (auto &a : e->own_attributes_)
            e->all_attributes_.push_back(a.get());
        for (auto &r : e->own_relationships_)
            e->all_relationships_.push_back(r.get());
        // Inherited attributes come first, so an attribute has the same index in a super-entity
        // and its sub-entities. If the super-entity declares two, they have slots 0 and 1, and the
        // first one added by a sub-entity gets 2.
        for (size_t i = 0; i < e->all_attributes_.size(); ++i) {
            const DSAttributeDescription *a = e->all_attributes_[i];
            if (a->name.empty() || a->name == "id" || a->name == "class")
                return fail("entity " + e->name_ + " has an attribute with a reserved or empty name.");
            if (!e->attributes_by_name_.emplace(a->name, a).second)
                return fail("entity " + e->name_ + " declares " + a->name + " twice.");
            if (a->entity == e)
                const_cast<DSAttributeDescription *>(a)->slot = static_cast<int>(i);
            if (!a->defaultValue.isNull() && !a->accepts(a->defaultValue))
                return fail("the default value of " + e->name_ + "." + a->name + " does not fit its type.");
            if (!a->defaultValue.isNull())
                const_cast<DSAttributeDescription *>(a)->defaultValue = a->coerce(a->defaultValue);
        }
        e->default_values_.assign(e->all_attributes_.size(), DSValue());
        e->null_values_.assign(e->all_attributes_.size(), DSValue());
        e->shares_defaults_ = true;
        for (const DSAttributeDescription *a : e->all_attributes_) {
            e->default_values_[size_t(a->slot)] = a->defaultValue;
            // One Data default clears the flag for the whole entity, even when the attribute is
            // inherited.
            if (a->defaultValue.kind() == DSValue::Kind::Data)
                e->shares_defaults_ = false;
        }
        // To-many and to-one relationships are numbered apart, each kind in
        // declaration order, inherited first: an object keeps a set per
        // to-many slot and a pointer per to-one slot.
        e->to_many_count_ = 0;
        e->to_one_count_ = 0;
        for (const DSRelationshipDescription *r : e->all_relationships_) {
            if (r->name.empty() || r->name == "id" || r->name == "class")
                return fail("entity " + e->name_ + " has a relationship with a reserved or empty name.");
            if (e->attributes_by_name_.count(r->name) || !e->relationships_by_name_.emplace(r->name, r).second)
                return fail("entity " + e->name_ + " declares " + r->name + " twice.");
            // A reference, so that the slot and the increment below use the count of this
            // relationship's own kind. To-many a, to-one b and to-many c get slots 0, 0 and 1, and
            // leave counts of 2 and 1.
            int &count = r->toMany ? e->to_many_count_ : e->to_one_count_;
            if (r->entity == e)
                const_cast<DSRelationshipDescription *>(r)->slot = count;
            ++count;
        }
        // An object keeps these counts in 16 bits.
        if (e->all_attributes_.size() > UINT16_MAX || e->to_many_count_ > UINT16_MAX || e->to_one_count_ > UINT16_MAX)
            return fail("entity " + e->name_ + " declares more than 65535 attributes or relationships of a kind.");
        done.insert(e);
        return true;
    };
    for (const DSEntityDescription *e : entity_list_)
        if (!build(const_cast<DSEntityDescription *>(e)))
            return false;
    // Destinations and inverses: an inverse names a relationship of the
    // destination that points back at this relationship's entity (or one of
    // its super-entities) and names this relationship as its inverse, or
    // names none.
    for (const DSEntityDescription *e : entity_list_) {
        for (auto &ro : e->own_relationships_) {
            DSRelationshipDescription *r = ro.get();
            auto it = entities_.find(r->destinationName);
            if (it == entities_.end())
                return fail(e->name_ + "." + r->name + " has an unknown destination " + r->destinationName + ".");
            r->destination = it->second.get();
            if (r->inverseName.empty())
                continue;
            const DSRelationshipDescription *inv = r->destination->relationshipNamed(r->inverseName);
            if (!inv)
                return fail(e->name_ + "." + r->name + " has an unknown inverse " + r->inverseName + ".");
            // Compares by name, since the inverse's destination pointer may not be set yet: this
            // loop may reach its entity later.
            if (inv->destinationName.empty() || !e->isKindOfEntity(inv->destinationName))
                return fail(e->name_ + "." + r->name + " and its inverse do not point at each other.");
            if (!inv->inverseName.empty() && inv->inverseName != r->name)
                return fail(e->name_ + "." + r->name + " and " + r->destinationName + "." + inv->name +
                            " name different inverses.");
            r->inverse = inv;
        }
    }
    // An inverse declared on one side only is completed on the other.
    for (const DSEntityDescription *e : entity_list_)
        for (auto &ro : e->own_relationships_)
            if (ro->inverse && !ro->inverse->inverse) {
                // Waits until the loop above has ended, so that its checks see the inverses as
                // declared. If columns names table as its inverse and table names none, table gets
                // columns here.
                auto *inv = const_cast<DSRelationshipDescription *>(ro->inverse);
                inv->inverse = ro.get();
                inv->inverseName = ro->name;
            }
    // The lookups of names from here on go through tables built once.
    std::vector<std::pair<const std::string *, const DSEntityDescription *>> entities;
    // The tables borrow pointers to the keys. Those of entities_ stay put, because std::map nodes
    // do not move and addEntity() refuses new names once the model is finalised.
    for (const auto &[name, e] : entities_) {
        entities.emplace_back(&name, e.get());
        std::vector<std::pair<const std::string *, DSEntityDescription::Property>> properties;
        for (const auto &[key, a] : e->attributes_by_name_)
            properties.push_back({&key, {a, nullptr}});
        for (const auto &[key, r] : e->relationships_by_name_)
            properties.push_back({&key, {nullptr, r}});
        e->properties_.build(properties);
    }
    entities_by_name_.build(entities);
    // Set last, so a model that fails a check does not count as finalised.
    finalized_ = true;
    return true;
}

const DSEntityDescription *DSManagedObjectModel::entityNamed(const std::string &name) const
{
    // Once built, the table has at least 8 slots, even for a model with no entities. Empty
    // therefore means not built yet, and the map answers instead.
    if (!entities_by_name_.empty())
        return entities_by_name_.find(name, nullptr);
    auto it = entities_.find(name);
    return it == entities_.end() ? nullptr : it->second.get();
}

// The slow path of entityForKey(). It notes kind 1 with the index in entity_list_, or kind 3 for
// an unknown name, which entityForKey() turns into null. Before finalize() nothing is noted, as
// the entity may still be added.
const DSEntityDescription *DSManagedObjectModel::findEntityKey(const DSKey &key) const
{
    const DSEntityDescription *entity = entityNamed(key.name());
    if (finalized_) {
        auto it = std::find(entity_list_.begin(), entity_list_.end(), entity);
        key.note(serial_, it == entity_list_.end() ? 3 : 1, uint64_t(it - entity_list_.begin()));
    }
    return entity;
}

DSEntityDescription *DSManagedObjectModel::entityNamedForDeclaring(const std::string &name)
{
    if (finalized_)
        return nullptr;
    auto it = entities_.find(name);
    return it == entities_.end() ? nullptr : it->second.get();
}

std::unique_ptr<DSManagedObject> DSManagedObjectModel::makeInstance(const DSEntityDescription *entity) const
{
    auto plain = [] {
        auto object = std::make_unique<DSManagedObject>();
        ds_note_keyed_by_slot(object.get());
        return object;
    };
    if (!uses_registered_classes_)
        return plain();
    // The factory is looked up along the entity chain once per entity and
    // registry generation, not for every object.
    const uint64_t generation = registry_generation().load(std::memory_order_acquire);
    const DSManagedObjectFactory *factory = nullptr;
    if (entity->factory_generation_.load(std::memory_order_acquire) == generation) {
        factory = static_cast<const DSManagedObjectFactory *>(entity->factory_.load(std::memory_order_relaxed));
    } else {
        // An empty factory is passed over, and the walk goes on to the super-entity.
        for (const DSEntityDescription *e = entity; e && !factory; e = e->superentity())
            if (const DSManagedObjectFactory *f = ds_managed_object_factory(e->name()); f && *f)
                factory = f;
        // The pointer is stored before the count, and the count with release, so a thread that
        // sees the matching count also sees the pointer. Null is noted too, which spares an entity
        // with no registered class the walk next time.
        entity->factory_.store(factory, std::memory_order_relaxed);
        entity->factory_generation_.store(generation, std::memory_order_release);
    }
    return factory ? (*factory)() : plain();
}
