#pragma once

#include "DSError.h"

// Failures of the Raw Data module.
enum class DSRawDataError : int64_t {
    UnreadableValue = 1, // a typed text that the column's format does not read
};

constexpr const char *ds_error_domain(DSRawDataError) { return "KorvidRawDataErrorDomain"; }
