#include "DSHook.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace {

bool strictHooks()
{
#ifndef NDEBUG
    return true;
#else
    static const bool strict = std::getenv("KORVID_STRICT_HOOKS") != nullptr;
    return strict;
#endif
}

} // namespace

void ds_hook_missing(const char *name)
{
    if (strictHooks()) {
        std::fprintf(stderr, "Korvid: the hook %s was called but nobody installed it\n", name);
        std::abort();
    }
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    if (told.insert(name).second)
        std::fprintf(stderr, "Korvid: the hook %s is not installed; the call did nothing\n", name);
}
