#pragma once

#include "DSError.h"

// Failures of the platform layer (user defaults, JSON, predicates, operations).
enum class DSPlatformError : int64_t {
    DefaultsUnreadable = 1, // the user defaults file exists but cannot be read or parsed
    DefaultsUnwritable,     // the user defaults file could not be written
    JSONMalformed,          // text that is not JSON
    PredicateUnreadable,    // a stored predicate that is not one
    PredicateSyntax,        // predicate text with a syntax error
    OperationFailed,        // an operation's work threw
};

constexpr const char *ds_error_domain(DSPlatformError) { return "KorvidPlatformErrorDomain"; }
