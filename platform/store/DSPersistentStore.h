#pragma once

#include <functional>
#include <string>

#include "DSError.h"
#include "store/DSManagedObjectContext.h"

// The store file: one SQLite database with a fixed schema of our own,
// whatever the entities:
//
//   metadata(key TEXT PRIMARY KEY, value TEXT)     format, model version, store uuid, next id
//   objects(id INTEGER PRIMARY KEY, entity TEXT)   one row per object
//   attributes(object, key, kind, value)           one row per non-null stored attribute
//   relationships(object, key, target)             one row per member of each side
//
// PRAGMA user_version holds the model version and PRAGMA application_id
// marks the file as ours. Reading opens the file read-only, with
// trusted_schema off, checks that the schema is exactly ours (no triggers,
// no views) and checks every row against the model, so a foreign or damaged
// file gives an error and changes nothing. Writing makes a new file in a
// private folder beside the target, syncs it and renames it over the target.
//
// Used through DSManagedObjectContext (openStore, save, saveToPath).
class DSPersistentStore {
public:
    [[nodiscard]] static bool read(const std::string &path, DSManagedObjectContext *context, DSError *error);
    [[nodiscard]] static bool write(const std::string &path, DSManagedObjectContext *context,
                      const std::function<bool(DSSaveStage)> &failureHook, DSError *error);
    [[nodiscard]] static bool readMetadata(const std::string &path, DSStoreMetadata *metadata, DSError *error);
    // Removes what writes of path that were killed midway left beside it
    // (their private folders and the files a write makes in them). Only the
    // one process that writes path may call it: a write in progress looks
    // the same.
    static void removeInterruptedWrites(const std::string &path);

    // Value kinds as stored in attributes.kind (DSValue::Kind numbers).
    static constexpr int kFormatVersion = 1;
};
