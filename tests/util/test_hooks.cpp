// Hooks that a higher layer installs: an installed hook is called with its
// arguments; calling one that nobody installed stops a test run (ctest sets
// KORVID_STRICT_HOOKS) instead of quietly doing nothing.
#include "DSHook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Hooks, InstalledHookIsCalledAndCanBeReset)
{
    DSHook<std::string(int, const std::string &)> hook{"Tests::label"};
    EXPECT_FALSE(hook);
    hook = [](int n, const std::string &unit) { return std::to_string(n) + " " + unit; };
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook(3, "days"), "3 days");
    hook.reset();
    EXPECT_FALSE(hook);
}

TEST(HooksDeathTest, CallingAnUninstalledHookIsAFault)
{
    // The program may run outside ctest: the case sets the variable itself,
    // and each death runs in a fresh process, which reads it on its first
    // missing hook.
    ASSERT_EQ(setenv("KORVID_STRICT_HOOKS", "1", 1), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DSHook<int(int)> hook{"Tests::twice"};
    EXPECT_DEATH(hook(2), "the hook Tests::twice was called but nobody installed it");
    DSHook<void()> quiet{"Tests::notify"};
    EXPECT_DEATH(quiet(), "Tests::notify");
}
