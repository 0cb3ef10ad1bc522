// The programs' operator new and delete, on the C library's interface
// (mimalloc's where it is linked). mimalloc's own operator new stops the
// program when memory runs out; these throw std::bad_alloc as the language
// says, so that an import or a fit too large for memory ends with an error
// and the document stays as it was. They are weak: a test program that
// makes allocations fail on purpose defines its own.
#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// An alignment of 0 is the plain forms': malloc's.
void *allocate(std::size_t size, std::size_t alignment)
{
    size = std::max<std::size_t>(size, 1);
    alignment = alignment == 0 ? 0 : std::max(alignment, sizeof(void *));
    for (;;) {
        void *block = nullptr;
        if (alignment == 0)
            block = std::malloc(size);
        else if (posix_memalign(&block, alignment, size) != 0)
            block = nullptr;
        if (block)
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void *allocate_or_null(std::size_t size, std::size_t alignment) noexcept
{
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

constexpr std::size_t kPlain = 0;

} // namespace

#define KORVID_WEAK __attribute__((weak))

KORVID_WEAK void *operator new(std::size_t size) { return allocate(size, kPlain); }
KORVID_WEAK void *operator new[](std::size_t size) { return allocate(size, kPlain); }
KORVID_WEAK void *operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
KORVID_WEAK void *operator new[](std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a)); }
KORVID_WEAK void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate_or_null(size, kPlain); }
KORVID_WEAK void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate_or_null(size, kPlain); }
KORVID_WEAK void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return allocate_or_null(size, std::size_t(a));
}
KORVID_WEAK void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept
{
    return allocate_or_null(size, std::size_t(a));
}

KORVID_WEAK void operator delete(void *block) noexcept { std::free(block); }
KORVID_WEAK void operator delete[](void *block) noexcept { std::free(block); }
KORVID_WEAK void operator delete(void *block, std::size_t) noexcept { std::free(block); }
KORVID_WEAK void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
KORVID_WEAK void operator delete(void *block, std::align_val_t) noexcept { std::free(block); }
KORVID_WEAK void operator delete[](void *block, std::align_val_t) noexcept { std::free(block); }
KORVID_WEAK void operator delete(void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
KORVID_WEAK void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { std::free(block); }
KORVID_WEAK void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
KORVID_WEAK void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
KORVID_WEAK void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }
KORVID_WEAK void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { std::free(block); }
