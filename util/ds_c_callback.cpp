#include "ds_c_callback.h"

namespace {
thread_local std::string callback_failure;
}

void ds_log_callback_failure(const char *what)
{
    std::fprintf(stderr, "Korvid: a callback of a C library threw (%s); the library was told it failed\n", what);
    callback_failure = what;
}

const std::string &ds_callback_failure() { return callback_failure; }

void ds_clear_callback_failure() { callback_failure.clear(); }
