#pragma once

#include "DSError.h"

// Failures of the object store: the model, the context, the store file,
// migration and copied object graphs.
enum class DSStoreError : int64_t {
    InconsistentModel = 1, // entity descriptions that contradict each other
    DeleteDenied,          // a deny rule holds the object
    NoSuchEntity,          // a fetch or insert names an entity the model lacks
    ContextNotEmpty,       // a store opened into a context that holds objects
    ReadOnly,              // saving a read-only document
    NoStoreFile,           // saving a context that has no file
    NoFileGiven,           // saving to an empty path
    StoreUnreadable,       // the file could not be opened
    StoreDamaged,          // not a store of ours, or damaged
    NewerStoreFormat,      // written in a store format newer than this program's
    NoObjectModel,         // reading without a finalized model
    NewerModelVersion,     // a model version newer than this program's
    NeedsMigration,        // an older model version, not yet migrated
    WriteFailed,           // the store file could not be written
    ValueDamaged,          // an archived value that cannot be decoded
    MigrationMisused,      // a migration manager asked to migrate twice
    NoMigrationPolicy,     // a migration step without its policy
    NotAnObjectGraph,      // pasted data that is not an object graph
    ObjectGraphUnreadable, // an object graph that does not fit the model
    UndeclaredKey,         // a property the entity does not declare
};

constexpr const char *ds_error_domain(DSStoreError) { return "KorvidStoreErrorDomain"; }
