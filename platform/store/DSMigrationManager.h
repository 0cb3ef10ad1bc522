#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DSError.h"
#include "store/DSManagedObjectContext.h"

class DSMigrationManager;
class DSEntityMigrationPolicy;

using DSEntityMigrationPolicyFactory = std::function<std::unique_ptr<DSEntityMigrationPolicy>()>;

// One entity mapping of a migration step: which source objects the step
// visits (sourceExpression; by default every object of sourceEntityName and
// its sub-entities) and the policy that makes their destination objects.
struct DSEntityMapping {
    std::string name;
    std::string sourceEntityName;
    std::string destinationEntityName;
    std::function<std::vector<DSManagedObject *>(DSMigrationManager &)> sourceExpression;
    DSEntityMigrationPolicyFactory policy;
};

// A migration policy builds destination objects from a source object. The
// source objects are plain DSManagedObjects of the source model (that model
// should not use the registered classes), read by key.
class DSEntityMigrationPolicy {
public:
    virtual ~DSEntityMigrationPolicy() = default;
    [[nodiscard]] virtual bool createDestinationInstancesForSourceInstance(DSManagedObject *source, const DSEntityMapping &mapping,
                                                             DSMigrationManager &manager, DSError *error) = 0;
};

// Policy classes by name ("DSDataMigrator002" ...), so that a step can be
// named in a list of class names.
void ds_register_migration_policy(const std::string &name, DSEntityMigrationPolicyFactory factory);
DSEntityMigrationPolicyFactory ds_migration_policy_named(const std::string &name);

// One migration step: reads the store at sourcePath with the source model,
// runs each mapping's policy over its source objects into a destination
// context of the destination model, and writes the destination store at
// destinationPath (a new file, renamed into place). The source file is only
// read; a failing step leaves no destination file behind.
//
//   DSMigrationManager manager(&model8, &model9);
//   DSEntityMapping mapping{"root", "DSDataRoot", "DSDataRoot", nullptr,
//                           ds_migration_policy_named("DSDataMigrator009")};
//   if (!manager.migrateStore(dir + "/Storage-008.sqlite", dir + "/Storage-009.sqlite", {mapping}, &error)) ...
//
//   // inside the policy:
//   DSManagedObject *root = manager.destinationContext().insertNewObject("DSDataRoot");
//   manager.associateSourceInstance(source, root, mapping);
class DSMigrationManager {
public:
    DSMigrationManager(const DSManagedObjectModel *sourceModel, const DSManagedObjectModel *destinationModel,
                       DSNotificationCenter *center = nullptr);

    const DSManagedObjectModel *sourceModel() const { return source_.model(); }
    const DSManagedObjectModel *destinationModel() const { return destination_.model(); }
    DSManagedObjectContext &sourceContext() { return source_; }
    DSManagedObjectContext &destinationContext() { return destination_; }

    void associateSourceInstance(DSManagedObject *source, DSManagedObject *destination,
                                 const DSEntityMapping &mapping);
    // The destination objects associated with source, in order.
    std::vector<DSManagedObject *> destinationInstancesForSourceInstance(DSManagedObject *source) const;

    [[nodiscard]] bool migrateStore(const std::string &sourcePath, const std::string &destinationPath,
                      const std::vector<DSEntityMapping> &mappings, DSError *error = nullptr);

private:
    DSManagedObjectContext source_;
    DSManagedObjectContext destination_;
    std::unordered_map<DSManagedObject *, std::vector<DSManagedObject *>> associations_;
};
