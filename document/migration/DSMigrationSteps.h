#pragma once

#include <functional>
#include <string>

#include "DSError.h"
#include "store/DSManagedObjectContext.h"

class DSManagedObjectModel;
struct DSStoreServices;

// Installs the models of versions 1 to 8, the eight migration steps and
// their policies DSDataMigrator002 ... DSDataMigrator009.
void ds_install_data_migrators(DSStoreServices &services);

// One step: turns the store at `source` (model version - 1) into a new store
// at `destination` (model `version`). The new store is written in a private
// folder beside its place and renamed into it only once complete, so a
// failure leaves the package as it was, and no file already there (the
// source above all) is ever written over.
[[nodiscard]] bool ds_migrate_store_step(int version, const std::string &source,
                                         const DSManagedObjectModel *source_model, const std::string &destination,
                                         const DSManagedObjectModel *destination_model, DSError *error);

// Tests: the save of every step's new store asks this at each stage of the
// write (see DSManagedObjectContext::setSaveFailureHook).
void ds_set_migration_save_failure_hook(std::function<bool(DSSaveStage)> hook);
