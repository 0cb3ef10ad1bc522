#pragma once

#include <cstdint>
#include <string>

// The failure value handed back through a last `DSError *error` parameter
// (which may be null). Code 1 stands for most failures; the message is the
// text shown to the user.
struct DSError {
    int64_t code = 0;
    std::string message;
    // Every error of the application lives in one domain.
    std::string domain = "NSCocoaErrorDomain";
};

DSError ds_make_error(int64_t code, std::string message);

// Fills *error when the caller asked for one; a no-op for a null pointer.
void ds_set_error(DSError *error, int64_t code, std::string message);
