#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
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
template <class T> void ds_register_managed_object_class(const std::string &entityName)
{
    ds_register_managed_object_class(entityName, [] { return std::unique_ptr<DSManagedObject>(new T()); });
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
    int64_t version_;
    bool finalized_ = false;
    bool uses_registered_classes_ = true;
    std::map<std::string, std::unique_ptr<DSEntityDescription>> entities_;
    DSNameTable<const DSEntityDescription *> entities_by_name_; // once finalised
    std::vector<const DSEntityDescription *> entity_list_;
};
