#pragma once

#include "DSError.h"

// Failures of tables and columns.
enum class DSModelError : int64_t {
    NoSuchRecord = 1,  // an index past the column's records
    OutOfMemory,       // a column's buffer could not grow
    CompressFailed,    // a column's values could not be compressed for the store
    TextTooLong,       // a typed text longer than a value may be
};

constexpr const char *ds_error_domain(DSModelError) { return "KorvidModelErrorDomain"; }
