#include "ds_c_callback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

int compare_ints_but_not_thirteen(const void *a, const void *b)
{
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    if (x == 13 || y == 13)
        throw std::runtime_error("thirteen");
    return (x > y) - (x < y);
}

int halve_a_count(int count)
{
    if (count < 0)
        throw 7;
    if (count > 1000)
        throw std::length_error("too many");
    return count / 2;
}

} // namespace

// qsort is a C library calling back into C++: what the comparator throws
// must stay on this side of it.
TEST(CCallback, WhatACallbackThrowsIsLoggedAndNeverCrossesTheLibrary)
{
    ds_clear_callback_failure();
    int plain[] = {3, 1, 2};
    std::qsort(plain, 3, sizeof(int), ds_c_callback<compare_ints_but_not_thirteen, 0>);
    EXPECT_EQ(plain[0], 1);
    EXPECT_EQ(plain[2], 3);
    EXPECT_TRUE(ds_callback_failure().empty());

    int unlucky[] = {5, 13, 2, 8};
    std::qsort(unlucky, 4, sizeof(int), ds_c_callback<compare_ints_but_not_thirteen, 0>);
    EXPECT_EQ(ds_callback_failure(), "thirteen");
    ds_clear_callback_failure();
    EXPECT_TRUE(ds_callback_failure().empty());
}

TEST(CCallback, AFailingCallbackGivesTheLibraryItsFailureValue)
{
    constexpr auto guarded = ds_c_callback<halve_a_count, -1>;
    static_assert(noexcept(guarded(0)));
    struct Case {
        int count;
        int returned;
        const char *failure;
    };
    const Case cases[] = {{10, 5, ""}, {-3, -1, "something that is not an exception"}, {5000, -1, "too many"}};
    for (const Case &c : cases) {
        ds_clear_callback_failure();
        EXPECT_EQ(guarded(c.count), c.returned) << c.count;
        EXPECT_EQ(ds_callback_failure(), c.failure) << c.count;
    }
}
