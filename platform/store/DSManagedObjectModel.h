#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "DSError.h"
#include "store/DSEntityDescription.h"

class DSManagedObject;

// Makes an instance of the C++ class of an entity.
using DSManagedObjectFactory = std::function<std::unique_ptr<DSManagedObject>()>;

// Entity name -> C++ class. An object of an entity gets the class registered
// under its entity's name, else that of the nearest super-entity with one,
// else plain DSManagedObject. Register before the first object is made (for
// example where the model is built); registration is not thread-safe against
// concurrent object creation.
//
//   ds_register_managed_object_class<DSTable>("DSTable");
void ds_register_managed_object_class(const std::string &entityName, DSManagedObjectFactory factory);
// Notes that object's class keeps the base's keyed reads and writes, so
// that the DSKey forms go by slot.
void ds_note_keyed_by_slot(DSManagedObject *object);
namespace ds_detail {
// The class that declares the member found as T::name.
template <class C> C *value_reader_of(DSValue (C::*)(const std::string &) const);
template <class C> C *value_writer_of(bool (C::*)(const std::string &, const DSValue &));
template <class C> C *object_writer_of(bool (C::*)(const std::string &, DSManagedObject *));
} // namespace ds_detail
template <class T> void ds_register_managed_object_class(const std::string &entityName)
{
    constexpr bool by_slot =
        std::is_same_v<decltype(ds_detail::value_reader_of(&T::valueForKey)), DSManagedObject *> &&
        std::is_same_v<decltype(ds_detail::value_writer_of(&T::setValueForKey)), DSManagedObject *> &&
        std::is_same_v<decltype(ds_detail::object_writer_of(&T::setObjectForKey)), DSManagedObject *>;
    ds_register_managed_object_class(entityName, [] {
        auto object = std::unique_ptr<DSManagedObject>(new T());
        if (by_slot)
            ds_note_keyed_by_slot(object.get());
        return object;
    });
}
// The registered factory for exactly this name, or null.
const DSManagedObjectFactory *ds_managed_object_factory(const std::string &entityName);

// A versioned object model: a set of entity descriptions. Build it, then
// finalize() it once (resolves super-entities, inherited properties and
// inverses, and checks them); only a finalised model can make objects.
//
//   DSManagedObjectModel model(9);
//   DSEntityDescription *table = model.addEntity("DSTable", "", true);
//   table->addAttribute("index", DSAttributeType::Integer64, DSValue::integer(0));
//   table->addAttribute("name", DSAttributeType::String);
//   table->addRelationship("columns", "DSColumn", true, "table", DSDeleteRule::Cascade);
//   model.addEntity("DSDataTable", "DSTable");
//   DSEntityDescription *column = model.addEntity("DSColumn");
//   column->addRelationship("table", "DSTable", false, "columns");
//   if (!model.finalize(&error)) ...
class DSManagedObjectModel {
public:
    explicit DSManagedObjectModel(int64_t version = 1);
    ~DSManagedObjectModel();
    DSManagedObjectModel(const DSManagedObjectModel &) = delete;
    DSManagedObjectModel &operator=(const DSManagedObjectModel &) = delete;

    int64_t version() const { return version_; }

    // Returns null when the name is taken or the model is finalised.
    DSEntityDescription *addEntity(const std::string &name, const std::string &superentity = {},
                                   bool abstract = false);
    [[nodiscard]] bool finalize(DSError *error = nullptr);
    bool isFinalized() const { return finalized_; }

    const DSEntityDescription *entityNamed(const std::string &name) const;
    // The same by a name made once, found by name once per model.
    const DSEntityDescription *entityForKey(const DSKey &key) const
    {
        unsigned kind;
        uint32_t index;
        if (finalized_ && key.noted(serial_, &kind, &index))
            return kind == 1 ? entity_list_[index] : nullptr;
        return findEntityKey(key);
    }
    // For a layer that declares a relationship on an entity of a lower
    // layer; null once the model is finalised.
    DSEntityDescription *entityNamedForDeclaring(const std::string &name);
    const std::vector<const DSEntityDescription *> &entities() const { return entity_list_; }

    // When false, every object of this model is a plain DSManagedObject
    // whatever is registered (used for the models of older store versions
    // read by a migration, whose entities share names with current classes).
    void setUsesRegisteredClasses(bool flag) { uses_registered_classes_ = flag; }
    bool usesRegisteredClasses() const { return uses_registered_classes_; }

    // A new instance of the entity's class, not yet attached to a context.
    std::unique_ptr<DSManagedObject> makeInstance(const DSEntityDescription *entity) const;

private:
    const DSEntityDescription *findEntityKey(const DSKey &key) const;

    const uint64_t serial_ = DSKey::nextSerial();
    int64_t version_;
    bool finalized_ = false;
    bool uses_registered_classes_ = true;
    std::map<std::string, std::unique_ptr<DSEntityDescription>> entities_;
    DSNameTable<const DSEntityDescription *> entities_by_name_; // once finalised
    std::vector<const DSEntityDescription *> entity_list_;
};
