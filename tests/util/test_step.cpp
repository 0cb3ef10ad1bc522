#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ds_step.h"

namespace {

bool operator==(ds_exact_s a, ds_exact_s b)
{
    return a.unit == b.unit && a.multiplier == b.multiplier && a.base == b.base && a.exponent == b.exponent;
}

std::vector<double> ladder(int32_t scheme, ds_exact_s start, int steps, bool finer)
{
    std::vector<double> out;
    for (int i = 0; i < steps; ++i) {
        start = finer ? ds_step_finer(scheme, start) : ds_step_coarser(scheme, start);
        out.push_back(ds_step_value(start));
    }
    return out;
}

} // namespace

TEST(Step, Values)
{
    EXPECT_EQ(ds_step_value({60, 30, 10, 0}), 1800);
    EXPECT_EQ(ds_step_value({1, 5, 10, -1}), 0.5);
    EXPECT_EQ(ds_step_value({1, 2, 10, -3}), 0.002);
    EXPECT_EQ(ds_step_value({1, 1, 2, 10}), 1024);
    EXPECT_EQ(ds_step_value({1, 1, 2, -2}), 0.25);
    EXPECT_EQ(ds_step_value({86400, 5, 10, 2}), 43200000);
}

TEST(Step, Ladders)
{
    using V = std::vector<double>;
    // Scheme 2 from 1 hour down to 0.05 s.
    EXPECT_EQ(ladder(2, {3600, 1, 10, 0}, 14, true),
              (V{1800, 600, 300, 120, 60, 30, 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05}));
    // From 1 day up: days in scheme 2, weeks in scheme 3.
    EXPECT_EQ(ladder(2, {86400, 1, 10, 0}, 3, false), (V{2 * 86400., 5 * 86400., 10 * 86400.}));
    EXPECT_EQ(ladder(3, {86400, 1, 10, 0}, 4, false),
              (V{604800., 2 * 604800., 5 * 604800., 10 * 604800.}));
    // Up from a tenth of a second through minutes and hours to days.
    EXPECT_EQ(ladder(2, {1, 1, 10, -1}, 18, false),
              (V{0.2, 0.5, 1, 2, 5, 10, 30, 60, 120, 300, 600, 1800, 3600, 7200, 14400, 43200, 86400,
                 172800}));
    // Weeks down to a day, a day down to 12 hours.
    EXPECT_EQ(ladder(3, {604800, 5, 10, 0}, 4, true), (V{2 * 604800., 604800., 86400., 43200.}));
    // Decimal and binary.
    EXPECT_EQ(ladder(0, {1, 1, 10, 0}, 4, true), (V{0.5, 0.2, 0.1, 0.05}));
    EXPECT_EQ(ladder(0, {1, 5, 10, 0}, 3, false), (V{10, 20, 50}));
    EXPECT_EQ(ladder(0, {1, 4, 10, 0}, 1, false), (V{10}));
    EXPECT_EQ(ladder(1, {1, 1, 2, 3}, 2, true), (V{4, 2}));
    EXPECT_EQ(ladder(1, {1, 1, 2, 3}, 2, false), (V{16, 32}));
    // Unknown schemes do not move.
    EXPECT_TRUE(ds_step_finer(9, {1, 2, 10, 0}) == (ds_exact_s{1, 2, 10, 0}));
    EXPECT_TRUE(ds_step_coarser(9, {1, 2, 10, 0}) == (ds_exact_s{1, 2, 10, 0}));
}

TEST(Step, Allowed)
{
    struct Case {
        int32_t scheme;
        ds_exact_s step;
        bool allowed;
    } cases[] = {
        {2, {3600, 4, 10, 0}, true},   {2, {60, 4, 10, 0}, false},   {2, {3600, 12, 10, 0}, true},
        {2, {86400, 3, 10, 0}, false}, {2, {86400, 5, 10, 0}, true}, {3, {86400, 5, 10, 0}, false},
        {3, {86400, 1, 10, 0}, true},  {3, {604800, 2, 10, 0}, true}, {2, {1, 5, 10, -1}, true},
        {2, {1, 5, 10, 1}, false},     {2, {86400, 1, 10, 1}, true},  {3, {86400, 1, 10, 1}, false},
        {3, {604800, 1, 10, 2}, true}, {2, {60, 1, 10, 1}, false},    {0, {1, 5, 10, -3}, true},
        {0, {1, 4, 10, 0}, false},     {0, {1, 1, 2, 0}, false},      {1, {1, 1, 2, -5}, true},
        {1, {1, 1, 10, 0}, false},     {7, {1, 1, 10, 0}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ds_step_is_allowed(c.scheme, c.step), c.allowed)
            << c.scheme << ": " << c.step.unit << " " << c.step.multiplier << " " << c.step.exponent;
}

TEST(Step, InitialAndForWidth)
{
    EXPECT_TRUE(ds_step_initial(0, 0, 100) == (ds_exact_s{1, 1, 10, 2}));
    EXPECT_TRUE(ds_step_initial(0, 0, 101) == (ds_exact_s{1, 1, 10, 3}));
    EXPECT_TRUE(ds_step_initial(1, 0, 100) == (ds_exact_s{1, 1, 2, 7}));
    EXPECT_TRUE(ds_step_initial(2, 0, 3600) == (ds_exact_s{86400, 1, 10, 0}));
    EXPECT_TRUE(ds_step_initial(2, 0, 86400 * 30.) == (ds_exact_s{86400, 1, 10, 2}));
    EXPECT_TRUE(ds_step_initial(3, 0, 0.5) == (ds_exact_s{1, 1, 10, 0}));
    EXPECT_TRUE(ds_step_initial(3, 0, 0.05) == (ds_exact_s{1, 1, 10, -1}));

    EXPECT_TRUE(ds_step_for_width(0, 0.2, 0, 1) == (ds_exact_s{1, 2, 10, -1}));
    EXPECT_TRUE(ds_step_for_width(0, 5000, 0, 1) == (ds_exact_s{1, 5, 10, 3}));
    EXPECT_TRUE(ds_step_for_width(0, NAN, 0, 1000) == (ds_exact_s{1, 1, 10, 1}));
    EXPECT_TRUE(ds_step_for_width(1, 8, 0, 1) == (ds_exact_s{1, 1, 2, 3}));
    EXPECT_TRUE(ds_step_for_width(1, NAN, 0, 64) == (ds_exact_s{1, 1, 2, 4}));
    EXPECT_TRUE(ds_step_for_width(2, 2 * 86400., 0, 1) == (ds_exact_s{86400, 2, 10, 0}));
    EXPECT_TRUE(ds_step_for_width(3, 2 * 604800., 0, 1) == (ds_exact_s{604800, 2, 10, 0}));
    EXPECT_TRUE(ds_step_for_width(2, 3600, 0, 1) == (ds_exact_s{1, 1, 10, 0}));
    EXPECT_TRUE(ds_step_for_width(2, 0.05, 0, 1) == (ds_exact_s{1, 5, 10, -2}));
}

TEST(ChooseBinStep, Cases)
{
    struct Case {
        const char *what;
        int64_t refinements, minimum;
        int32_t scheme;
        double low, high;
        int64_t bins;
        double new_low, new_high, step;
    } cases[] = {
        {"0 to 100", 1, 7, 0, 0, 100, 11, 0, 110, 10},
        {"0 to 100, 5 refinements", 5, 7, 0, 0, 100, 220, 0, 110, 0.5},
        {"5 to 5 opens to 0 to 10", 1, 7, 0, 5, 5, 11, 0, 11, 1},
        {"0 to 0 opens to -1 to 1", 1, 7, 0, 0, 0, 11, -1, 1.2, 0.2},
        {"-3 to -3 opens to -6 to 0", 1, 4, 0, -3, -3, 7, -6, 1, 1},
        {"binary", 1, 7, 1, 0, 100, 13, 0, 104, 8},
        {"a day of seconds", 1, 7, 2, 0, 86400, 13, 0, 93600, 7200},
        {"fractions", 1, 4, 0, 0.13, 0.57, 5, 0.1, 0.6, 0.1},
    };
    for (const Case &c : cases) {
        double lo = c.low, hi = c.high;
        ds_exact_s step{};
        int64_t bins = ds_choose_bin_step(c.refinements, c.minimum, c.scheme, &lo, &hi, &step);
        EXPECT_EQ(bins, c.bins) << c.what;
        EXPECT_DOUBLE_EQ(lo, c.new_low) << c.what;
        EXPECT_DOUBLE_EQ(hi, c.new_high) << c.what;
        EXPECT_DOUBLE_EQ(ds_step_value(step), c.step) << c.what;
        EXPECT_TRUE(ds_step_is_allowed(c.scheme, step)) << c.what;
    }
}

TEST(ChooseBinStep, NotFiniteRange)
{
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        double lo = 0, hi = bad;
        ds_exact_s step{5, 5, 5, 5};
        EXPECT_EQ(ds_choose_bin_step(1, 7, 1, &lo, &hi, &step), 0);
        EXPECT_EQ(lo, 0);
        EXPECT_TRUE(std::isnan(hi) == std::isnan(bad));
        EXPECT_EQ(step.base, 2);
        EXPECT_EQ(step.unit, 0);
        EXPECT_EQ(ds_choose_bin_step(1, 7, 0, &hi, &lo, nullptr), 0);
    }
}

TEST(ChooseBinStep, EndsWhenTheStepCannotBeRefined)
{
    // An unknown scheme never refines its step; the choice must still end.
    double lo = 0, hi = 3;
    ds_exact_s step{};
    EXPECT_EQ(ds_choose_bin_step(1, 7, 9, &lo, &hi, &step), 4);
    EXPECT_EQ(ds_step_value(step), 1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4);
}
