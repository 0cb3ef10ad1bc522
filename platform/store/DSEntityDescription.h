#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/DSKey.h"
#include "store/DSNameTable.h"
#include "store/DSValue.h"

class DSManagedObjectModel;

// Attribute types. Integers of every width are held as 64-bit values (so
// nothing ever wraps); the width is the model's declaration. Dates are
// seconds since 1 January 2001 GMT. Transformable attributes hold arrays,
// dictionaries, index sets or predicates (DSValue kinds Array, Dictionary,
// IndexSet, Predicate).
enum class DSAttributeType : uint8_t {
    Integer16,
    Integer32,
    Integer64,
    Double,
    Boolean,
    String,
    Binary,
    Date,
    Transformable,
};

enum class DSDeleteRule : uint8_t {
    Nullify,  // the deleted object leaves the inverse relationship of each destination
    Cascade,  // each destination is deleted too
    Deny,     // deletion fails while the relationship holds any object
    NoAction, // destinations keep pointing at the deleted object
};

struct DSAttributeDescription {
    std::string name;
    DSAttributeType type = DSAttributeType::Integer64;
    DSValue defaultValue;       // null: none
    bool transient = false;     // kept in memory and undoable, never stored
    // Set by the model when it is finalised.
    const class DSEntityDescription *entity = nullptr;
    int slot = -1;              // position in every object of the entity and its sub-entities

    // Whether value may be stored in an attribute of this type (null always may).
    bool accepts(const DSValue &value) const;
    // value converted to this type (integers for integer and boolean types,
    // doubles for double and date), or null when it cannot be without loss.
    DSValue coerce(const DSValue &value) const;
    // Whether coerce gives a value of kind k back as it is.
    bool holdsAsIs(DSValue::Kind k) const
    {
        using K = DSValue::Kind;
        switch (type) {
        case DSAttributeType::Integer16:
        case DSAttributeType::Integer32:
        case DSAttributeType::Integer64:
            return k == K::Integer;
        case DSAttributeType::Double:
            return k == K::Double;
        case DSAttributeType::Boolean:
            return k == K::Boolean;
        case DSAttributeType::String:
            return k == K::String;
        case DSAttributeType::Binary:
            return k == K::Data;
        case DSAttributeType::Date:
            return k == K::Date;
        case DSAttributeType::Transformable:
            return true;
        }
        return false;
    }
};

struct DSRelationshipDescription {
    std::string name;
    std::string destinationName;
    bool toMany = false;
    std::string inverseName;    // empty: none
    DSDeleteRule deleteRule = DSDeleteRule::Nullify;
    // Set by the model when it is finalised.
    const class DSEntityDescription *entity = nullptr;
    const class DSEntityDescription *destination = nullptr;
    const DSRelationshipDescription *inverse = nullptr;
    int slot = -1;              // position among the entity's relationships of its kind (to-many or to-one)
};

// One entity of a model: its name (also the name of its class), its super-
// entity, and its attributes and relationships, inherited ones first. Built
// through DSManagedObjectModel::addEntity, frozen by finalize().
class DSEntityDescription {
public:
    const std::string &name() const { return name_; }
    const DSManagedObjectModel *model() const { return model_; }
    const DSEntityDescription *superentity() const { return super_; }
    const std::vector<const DSEntityDescription *> &subentities() const { return subs_; }
    bool isAbstract() const { return abstract_; }

    // This entity or one of its sub-entities, at any depth.
    bool isKindOfEntity(const DSEntityDescription *other) const;
    bool isKindOfEntity(const std::string &name) const;

    // All attributes and relationships, inherited first, in declaration
    // order (the attributes' slot order).
    const std::vector<const DSAttributeDescription *> &attributes() const { return all_attributes_; }
    const std::vector<const DSRelationshipDescription *> &relationships() const { return all_relationships_; }
    const DSAttributeDescription *attributeNamed(const std::string &name) const;
    // Every attribute's default in slot order, and as many nulls: the values
    // that objects share until they change one (set by finalize()).
    const std::vector<DSValue> &defaultValues() const { return default_values_; }
    const std::vector<DSValue> &nullValues() const { return null_values_; }
    // Whether objects may share the defaults: no default holds a block
    // that a write in place would change.
    bool sharesDefaultValues() const { return shares_defaults_; }
    const DSRelationshipDescription *relationshipNamed(const std::string &name) const;
    // What key names here: an attribute, a relationship or neither (both
    // null), found by name the first time this entity is asked.
    struct Property {
        const DSAttributeDescription *attribute = nullptr;
        const DSRelationshipDescription *relationship = nullptr;
    };
    Property propertyForKey(const DSKey &key) const
    {
        if (properties_.empty())
            return {attributeNamed(key.name()), relationshipNamed(key.name())};
        unsigned kind;
        uint32_t index;
        if (!key.noted(serial_, &kind, &index))
            return findKey(key);
        switch (kind) {
        case 1:
            return {all_attributes_[index], nullptr};
        case 2:
            return {nullptr, all_relationships_[index]};
        default:
            return {};
        }
    }
    // How many to-many and to-one relationships there are: a relationship's
    // slot numbers it among those of its kind.
    int toManyCount() const { return to_many_count_; }
    int toOneCount() const { return to_one_count_; }

    // Declaring (before the model is finalised). Names must be unique along
    // the inheritance chain; "id" and "class" are reserved.
    DSAttributeDescription &addAttribute(const std::string &name, DSAttributeType type,
                                         DSValue defaultValue = {}, bool transient = false);
    DSRelationshipDescription &addRelationship(const std::string &name, const std::string &destination,
                                               bool toMany, const std::string &inverse = {},
                                               DSDeleteRule rule = DSDeleteRule::Nullify);

private:
    friend class DSManagedObjectModel;
    DSEntityDescription() = default;
    Property findKey(const DSKey &key) const;

    const uint64_t serial_ = DSKey::nextSerial();

    std::string name_;
    std::string super_name_;
    bool abstract_ = false;
    DSManagedObjectModel *model_ = nullptr;
    const DSEntityDescription *super_ = nullptr;
    std::vector<const DSEntityDescription *> subs_;
    std::vector<std::unique_ptr<DSAttributeDescription>> own_attributes_;
    std::vector<std::unique_ptr<DSRelationshipDescription>> own_relationships_;
    std::vector<const DSAttributeDescription *> all_attributes_;
    std::vector<const DSRelationshipDescription *> all_relationships_;
    std::vector<DSValue> default_values_;
    std::vector<DSValue> null_values_;
    bool shares_defaults_ = false;
    int to_many_count_ = 0;
    int to_one_count_ = 0;
    std::unordered_map<std::string, const DSAttributeDescription *> attributes_by_name_;
    std::unordered_map<std::string, const DSRelationshipDescription *> relationships_by_name_;
    // Both kinds by name, for the lookups once the model is finalised (the
    // maps above are its checks while it is built).
    DSNameTable<Property> properties_;
    // The model's note of the factory that makes this entity's objects
    // (null: plain objects), valid for one generation of the registry.
    mutable std::atomic<uint64_t> factory_generation_{0};
    mutable std::atomic<const void *> factory_{nullptr};
};
