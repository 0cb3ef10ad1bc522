#pragma once

#include "DSError.h"

// Failures of a migration step.
enum class DSMigrationError : int64_t {
    UnmappedObject = 1, // the newer model has no counterpart for an object
    Interrupted,        // the step was stopped before it was complete
    WouldOverwrite,     // the step's new store would replace a file already there
};

constexpr const char *ds_error_domain(DSMigrationError) { return "KorvidMigrationErrorDomain"; }
