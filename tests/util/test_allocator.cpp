#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "../ds_address_sanitizer.h"

// More than any process can map: every form of operator new must fail.
constexpr std::size_t kTooLarge = std::size_t(1) << 50;

TEST(Allocator, AnAllocationTooLargeThrowsOrIsNullInEveryForm)
{
    DS_SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
    const std::align_val_t wide{256};
    EXPECT_THROW((void)::operator new(kTooLarge), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](kTooLarge), std::bad_alloc);
    EXPECT_THROW((void)::operator new(kTooLarge, wide), std::bad_alloc);
    EXPECT_THROW((void)::operator new[](kTooLarge, wide), std::bad_alloc);
    EXPECT_EQ(::operator new(kTooLarge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](kTooLarge, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(kTooLarge, wide, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](kTooLarge, wide, std::nothrow), nullptr);
}

TEST(Allocator, AFailedAllocationCallsTheNewHandlerAndTriesAgain)
{
    DS_SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
    static int calls;
    calls = 0;
    // The handler gives up on its second call, as a handler that freed a
    // reserve and has none left does.
    std::new_handler previous = std::set_new_handler([] {
        if (++calls == 2)
            std::set_new_handler(nullptr);
    });
    EXPECT_THROW((void)::operator new(kTooLarge), std::bad_alloc);
    std::set_new_handler(previous);
    EXPECT_EQ(calls, 2);
}

TEST(Allocator, BlocksKeepTheAlignmentAskedFor)
{
    for (std::size_t alignment : {std::size_t(1), std::size_t(16), std::size_t(64), std::size_t(4096)}) {
        for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(1) << 20}) {
            void *block = ::operator new(size, std::align_val_t(alignment));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << alignment << " " << size;
            ::operator delete(block, std::align_val_t(alignment));
        }
    }
}
