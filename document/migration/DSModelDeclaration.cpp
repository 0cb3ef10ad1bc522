#include "DSModelDeclaration.h"

#include "store/DSManagedObjectModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void declarationMistake(const std::string &what)
{
    std::fprintf(stderr, "A data model declaration is wrong: %s\n", what.c_str());
    std::abort();
}

} // namespace

DSEntityDeclaration &DSEntityDeclaration::attribute(const std::string &key, DSAttributeType type, DSValue defaultValue)
{
    attributes.push_back({key, type, std::move(defaultValue), false});
    return *this;
}

DSEntityDeclaration &DSEntityDeclaration::toOne(const std::string &key, const std::string &destination, const std::string &inverse,
                                  DSDeleteRule rule)
{
    relationships.push_back({key, destination, false, inverse, rule});
    return *this;
}

DSEntityDeclaration &DSEntityDeclaration::toMany(const std::string &key, const std::string &destination,
                                   const std::string &inverse, DSDeleteRule rule)
{
    relationships.push_back({key, destination, true, inverse, rule});
    return *this;
}

bool DSEntityDeclaration::declares(const std::string &key) const
{
    return std::any_of(attributes.begin(), attributes.end(), [&](const auto &a) { return a.name == key; }) ||
           std::any_of(relationships.begin(), relationships.end(), [&](const auto &r) { return r.name == key; });
}

DSEntityDeclaration &DSEntityDeclaration::remove(const std::string &key)
{
    const size_t before = attributes.size() + relationships.size();
    std::erase_if(attributes, [&](const auto &a) { return a.name == key; });
    std::erase_if(relationships, [&](const auto &r) { return r.name == key; });
    if (attributes.size() + relationships.size() == before)
        declarationMistake(name + " declares no " + key);
    return *this;
}

DSEntityDeclaration &DSEntityDeclaration::retarget(const std::string &relationship, const std::string &destination)
{
    for (DSRelationshipDeclaration &r : relationships)
        if (r.name == relationship) {
            r.destination = destination;
            return *this;
        }
    declarationMistake(name + " has no relationship " + relationship);
}

DSEntityDeclaration &DSModelDeclaration::add(const std::string &name, const std::string &superentity, bool abstract)
{
    if (find(name))
        declarationMistake(name + " is declared twice");
    entities_.push_back(DSEntityDeclaration{name, superentity, abstract, {}, {}});
    return entities_.back();
}

const DSEntityDeclaration *DSModelDeclaration::find(const std::string &name) const
{
    for (const DSEntityDeclaration &e : entities_)
        if (e.name == name)
            return &e;
    return nullptr;
}

DSEntityDeclaration &DSModelDeclaration::entity(const std::string &name)
{
    for (DSEntityDeclaration &e : entities_)
        if (e.name == name)
            return e;
    declarationMistake("no entity " + name);
}

void DSModelDeclaration::remove(const std::string &name)
{
    const size_t before = entities_.size();
    std::erase_if(entities_, [&](const DSEntityDeclaration &e) { return e.name == name; });
    if (entities_.size() == before)
        declarationMistake("no entity " + name + " to remove");
}

std::unique_ptr<DSManagedObjectModel> DSModelDeclaration::build(int64_t version) const
{
    auto model = std::make_unique<DSManagedObjectModel>(version);
    model->setUsesRegisteredClasses(false);
    for (const DSEntityDeclaration &e : entities_) {
        DSEntityDescription *entity = model->addEntity(e.name, e.superentity, e.abstract);
        if (!entity)
            declarationMistake(e.name + " cannot be added");
        for (const DSAttributeDeclaration &a : e.attributes)
            entity->addAttribute(a.name, a.type, a.defaultValue, a.transient);
        for (const DSRelationshipDeclaration &r : e.relationships)
            entity->addRelationship(r.name, r.destination, r.toMany, r.inverse, r.rule);
    }
    DSError error;
    if (!model->finalize(&error))
        declarationMistake("model version " + std::to_string(version) + ": " + error.message);
    return model;
}

DSModelDeclaration DSModelDeclaration::of(const DSManagedObjectModel &model)
{
    DSModelDeclaration declaration;
    for (const DSEntityDescription *e : model.entities()) {
        DSEntityDeclaration &s = declaration.add(e->name(), e->superentity() ? e->superentity()->name() : std::string(),
                                   e->isAbstract());
        for (const DSAttributeDescription *a : e->attributes())
            if (a->entity == e)
                s.attributes.push_back({a->name, a->type, a->defaultValue, a->transient});
        for (const DSRelationshipDescription *r : e->relationships())
            if (r->entity == e)
                s.relationships.push_back({r->name, r->destinationName, r->toMany, r->inverseName, r->deleteRule});
    }
    return declaration;
}
