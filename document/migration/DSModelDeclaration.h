#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/DSEntityDescription.h"
#include "store/DSValue.h"

class DSManagedObjectModel;

// A data model as plain declarations that can still be edited: the models
// of the older store versions are each declared as the next older one plus
// what changed, and built into object models whose objects are plain
// managed objects (they share entity names with the current classes).
struct DSAttributeDeclaration {
    std::string name;
    DSAttributeType type = DSAttributeType::Integer64;
    DSValue defaultValue;
    bool transient = false;
};

struct DSRelationshipDeclaration {
    std::string name;
    std::string destination;
    bool toMany = false;
    std::string inverse;
    DSDeleteRule rule = DSDeleteRule::Nullify;
};

struct DSEntityDeclaration {
    std::string name;
    std::string superentity;
    bool abstract = false;
    std::vector<DSAttributeDeclaration> attributes;
    std::vector<DSRelationshipDeclaration> relationships;

    DSEntityDeclaration &attribute(const std::string &key, DSAttributeType type, DSValue defaultValue = {});
    DSEntityDeclaration &toOne(const std::string &key, const std::string &destination, const std::string &inverse = {},
                        DSDeleteRule rule = DSDeleteRule::Nullify);
    DSEntityDeclaration &toMany(const std::string &key, const std::string &destination, const std::string &inverse = {},
                         DSDeleteRule rule = DSDeleteRule::Cascade);
    // Drops the attribute or relationship of that name; a name it does not
    // declare ends the program (a mistake in a declaration).
    DSEntityDeclaration &remove(const std::string &key);
    DSEntityDeclaration &retarget(const std::string &relationship, const std::string &destination);
    bool declares(const std::string &key) const;
};

class DSModelDeclaration {
public:
    DSEntityDeclaration &add(const std::string &name, const std::string &superentity = {}, bool abstract = false);
    // The declared entity; an unknown name ends the program.
    DSEntityDeclaration &entity(const std::string &name);
    const DSEntityDeclaration *find(const std::string &name) const;
    void remove(const std::string &name);
    const std::vector<DSEntityDeclaration> &entities() const { return entities_; }

    // A finalised model of the version whose objects are plain managed
    // objects; an inconsistent declaration ends the program, naming why.
    std::unique_ptr<DSManagedObjectModel> build(int64_t version) const;

    // The declarations of a built model (own properties of each entity).
    static DSModelDeclaration of(const DSManagedObjectModel &model);

private:
    std::vector<DSEntityDeclaration> entities_;
};
