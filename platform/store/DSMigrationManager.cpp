/*
 * Copies a store from one model version to another by running migration policies over its objects.
 * migrateStore() opens the source read-only in one context, lets the policy of each mapping create
 * objects in a second context, and saves that second context at the end. Policies can record which
 * destination objects came from which source object and ask for them later. Policy factories are
 * kept by name in a map guarded by a mutex.
 */
#include "store/DSMigrationManager.h"
#include "DSStoreError.h"

#include <sys/stat.h>

#include <mutex>

namespace {

std::unordered_map<std::string, DSEntityMigrationPolicyFactory> &policies()
{
    static std::unordered_map<std::string, DSEntityMigrationPolicyFactory> map;
    return map;
}

std::mutex &policies_mutex()
{
    static std::mutex m;
    return m;
}

} // namespace

void ds_register_migration_policy(const std::string &name, DSEntityMigrationPolicyFactory factory)
{
    std::lock_guard lock(policies_mutex());
    policies()[name] = std::move(factory);
}

// Returns a copy, so the caller uses it without the lock. An unknown name gives an empty factory,
// which migrateStore() reports as NoMigrationPolicy when it reaches that mapping.
DSEntityMigrationPolicyFactory ds_migration_policy_named(const std::string &name)
{
    std::lock_guard lock(policies_mutex());
    auto it = policies().find(name);
    return it == policies().end() ? DSEntityMigrationPolicyFactory() : it->second;
}

DSMigrationManager::DSMigrationManager(const DSManagedObjectModel *sourceModel,
                                       const DSManagedObjectModel *destinationModel, DSNotificationCenter *center)
    : source_(sourceModel, center), destination_(destinationModel, center)
{
    // Neither side of a migration is undoable.
    source_.setUndoManager(nullptr);
    destination_.setUndoManager(nullptr);
}

// Associations are kept per source object and not per mapping, so a later mapping can find what an
// earlier one made. A null on either side is ignored, and a pair given twice is listed twice.
void DSMigrationManager::associateSourceInstance(DSManagedObject *source, DSManagedObject *destination,
                                                 const DSEntityMapping &)
{
    if (source && destination)
        associations_[source].push_back(destination);
}

std::vector<DSManagedObject *> DSMigrationManager::destinationInstancesForSourceInstance(
    DSManagedObject *source) const
{
    auto it = associations_.find(source);
    return it == associations_.end() ? std::vector<DSManagedObject *>() : it->second;
}

bool DSMigrationManager::migrateStore(const std::string &sourcePath, const std::string &destinationPath,
                                      const std::vector<DSEntityMapping> &mappings, DSError *error)
{
    if (!source_.registeredObjects().empty() || !destination_.registeredObjects().empty()) {
        ds_set_error(error, DSStoreError::MigrationMisused, "A migration manager migrates one store.");
        return false;
    }
    DSStoreOptions options;
    options.readOnly = true;
    if (!source_.openStore(sourcePath, options, error))
        return false;
    for (const DSEntityMapping &mapping : mappings) {
        std::vector<DSManagedObject *> sources;
        if (mapping.sourceExpression) {
            sources = mapping.sourceExpression(*this);
        } else {
            sources = source_.fetchObjects(mapping.sourceEntityName, true, error);
            if (!source_.model()->entityNamed(mapping.sourceEntityName))
                return false;
        }
        if (!mapping.policy) {
            ds_set_error(error, DSStoreError::NoMigrationPolicy, "The migration step " + mapping.name + " has no migration policy.");
            return false;
        }
        // One policy object serves the whole mapping, so state it keeps lasts from one source
        // object to the next but not into the next mapping.
        std::unique_ptr<DSEntityMigrationPolicy> policy = mapping.policy();
        if (!policy) {
            ds_set_error(error, DSStoreError::NoMigrationPolicy, "The migration step " + mapping.name + " has no migration policy.");
            return false;
        }
        for (DSManagedObject *s : sources)
            if (!policy->createDestinationInstancesForSourceInstance(s, mapping, *this, error))
                return false;
    }
    // The one place that writes the destination: a mapping that fails returns before it, with its
    // objects still just in the context.
    return destination_.saveToPath(destinationPath, error);
}
