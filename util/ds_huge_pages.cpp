#include "ds_huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

void ds_advise_huge_pages(void *block, size_t length)
{
    constexpr size_t kHuge = size_t(2) << 20;
    if (!block || length < 2 * kHuge)
        return;
    const auto start = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~uintptr_t(kHuge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + length) & ~uintptr_t(kHuge - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}
