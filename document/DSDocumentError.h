#pragma once

#include "DSError.h"

// Failures of documents: opening, converting and saving packages.
enum class DSDocumentError : int64_t {
    NoDataModel = 1,      // the object model could not be built
    CannotImportYet,      // a data file that no importer is installed for
    UnknownFileKind,      // a file that no importer reads
    NewerModelVersion,    // a package saved by a newer version
    NoDataStore,          // a package that holds no store
    MissingMigrationStep, // an older version with no step to convert it
    PackageUnwritable,    // the package folder could not be made
    NoData,               // saving a document without a context
    ReadOnly,             // Save on a read-only document
    SaveCancelled,        // the user dismissed the save panel
    FetchFailed,          // the data root could not be fetched
    MaskOutOfMemory,      // a record mask could not be made
    RevertCancelled,      // Revert to Saved answered with Cancel, or nothing saved to revert to
    InUse,                // a package another process has open for editing
    OpenCancelled,        // the user declined to open a package read-only
    ChangedOnDisk,        // a Save over a store changed on disk since it was read or saved
    ExportFailed,         // an exported table or picture could not be written
};

constexpr const char *ds_error_domain(DSDocumentError) { return "KorvidDocumentErrorDomain"; }
