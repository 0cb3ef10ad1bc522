// Whether the test program is built with AddressSanitizer. Its allocator
// cannot be made to fail as an exhausted heap would: it reserves its shadow
// memory beyond any address-space cap, and its operator new stops the
// program instead of throwing std::bad_alloc.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define DS_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DS_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef DS_TEST_ADDRESS_SANITIZER
inline constexpr bool ds_test_allocations_can_fail = false;
#else
inline constexpr bool ds_test_allocations_can_fail = true;
#endif

#define DS_SKIP_UNLESS_ALLOCATIONS_CAN_FAIL()                                                  \
    do {                                                                                       \
        if (!ds_test_allocations_can_fail)                                                     \
            GTEST_SKIP() << "AddressSanitizer's allocator stops the program where it fails"; \
    } while (0)
