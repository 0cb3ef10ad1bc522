#include "DSMigrationSteps.h"

#include "DSDataMigrator002.h"
#include "DSDataMigrator003.h"
#include "DSDataMigrator004.h"
#include "DSDataMigrator005.h"
#include "DSDataMigrator006.h"
#include "DSDataMigrator007.h"
#include "DSDataMigrator008.h"
#include "DSDataMigrator009.h"
#include "DSDocumentError.h"
#include "DSDocumentStore.h"
#include "DSMigrationError.h"
#include "DSModelDeclaration.h"
#include "DSOlderDataModels.h"

#include "store/DSManagedObjectModel.h"
#include "store/DSMigrationManager.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::function<bool(DSSaveStage)> &saveFailureHook()
{
    static std::function<bool(DSSaveStage)> hook;
    return hook;
}

std::string fileName(const std::string &path)
{
    return fs::path(path).filename().string();
}

template <class Policy> DSEntityMigrationPolicyFactory factory()
{
    return [] { return std::unique_ptr<DSEntityMigrationPolicy>(new Policy()); };
}

} // namespace

void ds_install_data_migrators(DSStoreServices &services)
{
    ds_register_migration_policy("DSDataMigrator002", factory<DSDataMigrator002>());
    ds_register_migration_policy("DSDataMigrator003", factory<DSDataMigrator003>());
    ds_register_migration_policy("DSDataMigrator004", factory<DSDataMigrator004>());
    ds_register_migration_policy("DSDataMigrator005", factory<DSDataMigrator005>());
    ds_register_migration_policy("DSDataMigrator006", factory<DSDataMigrator006>());
    ds_register_migration_policy("DSDataMigrator007", factory<DSDataMigrator007>());
    ds_register_migration_policy("DSDataMigrator008", factory<DSDataMigrator008>());
    ds_register_migration_policy("DSDataMigrator009", factory<DSDataMigrator009>());
    for (int version = 1; version < ds_current_model_version; ++version)
        services.storeModels[version] = ds_older_data_model_builder(version);
    for (int version = 2; version <= ds_current_model_version; ++version)
        services.migrationSteps[version] = [version](const std::string &source, const DSManagedObjectModel *from,
                                                     const std::string &destination, const DSManagedObjectModel *to,
                                                     DSError *error) {
            return ds_migrate_store_step(version, source, from, destination, to, error);
        };
}

bool ds_migrate_store_step(int version, const std::string &source, const DSManagedObjectModel *source_model,
                           const std::string &destination, const DSManagedObjectModel *destination_model,
                           DSError *error)
{
    if (!source_model || !destination_model) {
        ds_set_error(error, DSDocumentError::NoDataModel,
                     "The data model of version " + std::to_string(source_model ? version : version - 1) +
                         " could not be built.");
        return false;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(destination, ec)) || fs::equivalent(source, destination, ec)) {
        ds_set_error(error, DSMigrationError::WouldOverwrite,
                     "The document cannot be converted to data model version " + std::to_string(version) + ": “" +
                         fileName(destination) + "” is already in the package and is not written over.");
        return false;
    }
    // The step builds plain objects: the classes of the current model would
    // give new objects their own defaults and dependent objects, which a
    // step must not (it sets exactly what its version needs).
    std::unique_ptr<DSManagedObjectModel> plain;
    if (destination_model->usesRegisteredClasses()) {
        plain = DSModelDeclaration::of(*destination_model).build(destination_model->version());
        destination_model = plain.get();
    }
    const std::vector<std::string> &migrators = DSDocumentStore::storeMigrators();
    const std::string policy = migrators[size_t(version - 2)];
    DSMigrationManager manager(source_model, destination_model);
    manager.destinationContext().setSaveFailureHook(saveFailureHook());
    DSEntityMapping mapping;
    mapping.name = policy;
    mapping.sourceEntityName = "DSDataRoot";
    mapping.destinationEntityName = "DSDataRoot";
    mapping.sourceExpression = [](DSMigrationManager &m) {
        // The first root, or none: the step rebuilds everything from it.
        const std::vector<DSManagedObject *> roots = m.sourceContext().fetchObjects("DSDataRoot");
        return roots.empty() ? roots : std::vector<DSManagedObject *>{roots.front()};
    };
    mapping.policy = ds_migration_policy_named(policy);
    return manager.migrateStore(source, destination, {mapping}, error);
}

void ds_set_migration_save_failure_hook(std::function<bool(DSSaveStage)> hook)
{
    saveFailureHook() = std::move(hook);
}
