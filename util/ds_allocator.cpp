#include "ds_allocator.h"

// The programs are linked with mimalloc; builds with the sanitizers are
// not, and there the call does nothing.
extern "C" void mi_collect(bool force) __attribute__((weak));

void ds_release_free_memory()
{
    if (mi_collect)
        mi_collect(true);
}
