// Hooks that a higher layer installs: an installed hook is called with its
// arguments; calling one that nobody installed stops a test run (the test
// environment sets KORVID_STRICT_HOOKS) instead of quietly doing nothing.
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
    ASSERT_NE(std::getenv("KORVID_STRICT_HOOKS"), nullptr);
    DSHook<int(int)> hook{"Tests::twice"};
    EXPECT_DEATH(hook(2), "the hook Tests::twice was called but nobody installed it");
    DSHook<void()> quiet{"Tests::notify"};
    EXPECT_DEATH(quiet(), "Tests::notify");
}
