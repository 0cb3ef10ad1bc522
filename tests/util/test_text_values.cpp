#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "DSError.h"
#include "ds_hue.h"
#include "ds_number_text.h"
#include "ds_parse_number.h"
#include "ds_truncate_after_tokens.h"

namespace {

// A fixed-point formatter of our own, without the process locale.
DSNumberFormatter fixed(int digits)
{
    return [digits](double x) {
        char buffer[64];
        auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, digits);
        return std::string(buffer, r.ptr);
    };
}

const double kInf = INFINITY;

} // namespace

TEST(Hue, Strings)
{
    // reference/hue.py, output in reference/hue.out.
    struct Case {
        const char *text;
        int hue;
    } cases[] = {{"", 261}, {"a", 842}, {"abc", 291}, {"Female", 663}, {"Male", 288}};
    for (const Case &c : cases)
        EXPECT_EQ(ds_hue_for_string(c.text), c.hue / 1024.0) << c.text;
    EXPECT_TRUE(std::isnan(ds_hue_for_string(nullptr)));
}

TEST(Hue, Numbers)
{
    unsigned char key[11];
    EXPECT_EQ(ds_number_hue_key(key, 1.0), 10);
    const unsigned char one[11] = {1, 2, 4, 8, 1, 2, 244, 63, 240, 248, 0};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(key[i], one[i]) << i;

    struct Case {
        double x;
        int hue;
    } cases[] = {{1.0, 38}, {2.0, 315}, {-1.5, 462}, {1e300, 65}, {NAN, 142}};
    for (const Case &c : cases)
        EXPECT_EQ(ds_hue_for_number(key, c.x), c.hue / 1024.0) << c.x;
    EXPECT_EQ(ds_hue_for_number(key, 0.0), 0.3);
    EXPECT_EQ(ds_hue_for_number(key, -0.0), 0.3);
}

TEST(Hue, HslToRgbMatchesColorsys)
{
    // reference/hsl.py, output in reference/hsl.out.
    std::ifstream in(KORVID_TEST_SOURCE_DIR "/reference/hsl.out");
    ASSERT_TRUE(in.good());
    double h, s, l, r, g, b;
    int rows = 0;
    while (in >> h >> s >> l >> r >> g >> b) {
        ds_color_s c = ds_hsl_to_rgb(h, s, l);
        EXPECT_NEAR(c.red, r, 1e-15) << h << " " << s << " " << l;
        EXPECT_NEAR(c.green, g, 1e-15) << h << " " << s << " " << l;
        EXPECT_NEAR(c.blue, b, 1e-15) << h << " " << s << " " << l;
        EXPECT_EQ(c.alpha, 1);
        ++rows;
    }
    EXPECT_EQ(rows, 6);
    for (int i = 0; i < 1024; i += 37) {
        ds_color_s c = ds_light_rgb_for_hue(i / 1024.0);
        for (double channel : {c.red, c.green, c.blue})
            EXPECT_GE(channel, 0.86 - 0.7 * 0.14 - 1e-12);
    }
}

TEST(NumberText, NoNegativeZero)
{
    auto two = fixed(2);
    EXPECT_EQ(ds_string_from_number(two, -0.001), "0.00");
    EXPECT_EQ(ds_string_from_number(two, -0.0), "0.00");
    EXPECT_EQ(ds_string_from_number(two, -0.01), "-0.01");
    EXPECT_EQ(ds_string_from_number(two, 3.14159), "3.14");
    EXPECT_EQ(ds_string_from_absolute_time([](double t) { return std::to_string(int(t)); }, 60), "60");
    EXPECT_EQ(ds_ellipsis_string(), "\u2026 ");
}

TEST(NumberText, BinLabels)
{
    auto plain = fixed(0);
    const std::vector<double> cuts = {10, 20, 30};
    struct Case {
        int first, last;
        std::vector<double> cutoffs;
        double minimum, maximum, step;
        const char *label;   // null: no label
    } cases[] = {
        {0, 0, cuts, 3, 41, NAN, "3 \u2264 x < 10"},
        {1, 1, cuts, 3, 41, NAN, "10 \u2264 x < 20"},
        {3, 3, cuts, 3, 41, NAN, "30 \u2264 x \u2264 41"},
        {1, 2, cuts, 3, 41, NAN, "10 \u2264 x < 30"},
        {2, 1, cuts, 3, 41, NAN, nullptr},
        {4, 4, cuts, 3, 41, NAN, nullptr},
        {-1, 0, cuts, 3, 41, NAN, nullptr},
        {0, 0, cuts, 3, 41, 10, "0 \u2264 x < 10"},
        {3, 3, cuts, 3, 41, 10, "30 \u2264 x \u2264 40"},
        {0, 0, cuts, -kInf, kInf, NAN, "x < 10"},
        {3, 3, cuts, -kInf, kInf, NAN, "30 \u2264 x"},
        {3, 3, cuts, 3, 30, NAN, "x = 30"},
        {0, 0, cuts, 10, 41, NAN, "x < 10"},
        {0, 0, {}, 5, 5, NAN, "x = 5"},
        {7, 9, {}, 1, 5, NAN, "1 \u2264 x \u2264 5"},
        // One cut-off and a step: the step is not used.
        {0, 0, {10}, 3, 41, 10, "3 \u2264 x < 10"},
        // The whole run of bins.
        {0, 3, cuts, 3, 41, NAN, "3 \u2264 x \u2264 41"},
        {0, 3, cuts, -kInf, kInf, NAN, "x"},
        {0, 3, cuts, -kInf, 41, NAN, "x \u2264 41"},
        {0, 3, cuts, 3, 41, 10, "0 \u2264 x \u2264 40"},
    };
    for (const Case &c : cases) {
        auto label = ds_bin_range_label(c.first, c.last, c.cutoffs, "x", plain, c.minimum, c.maximum, c.step);
        if (!c.label) {
            EXPECT_FALSE(label.has_value()) << c.first << "-" << c.last;
        } else {
            ASSERT_TRUE(label.has_value()) << c.label;
            EXPECT_EQ(*label, c.label);
        }
    }
    EXPECT_EQ(ds_bin_label(1, cuts, "x", plain, 3, 41, NAN), "10 \u2264 x < 20");
    // A negative zero bound reads as zero.
    EXPECT_EQ(ds_bin_label(1, std::vector<double>{-0.001, 1}, "x", fixed(2), -1, 2, NAN), "0.00 \u2264 x < 1.00");
}

TEST(ParseNumber, Cases)
{
    std::string long199(199, '1'), long200(200, '1');
    struct Case {
        const char *text;
        const char *remove;
        double value;   // NaN: not a number
        int decimals;
    } cases[] = {
        {"$1,234.5", "$,", 1234.5, 1},
        {"12.5%", "$,", 0.125, 1},
        {"3   ", "$,", 3, 0},
        {"3\xEF\xBB\xBF", "$,", 3, 0},
        {"3 \xEF\xBB\xBF\xEF\xBB\xBF", nullptr, 3, 0},
        {"3\xEF\xBB", nullptr, NAN, 0},
        {"3\xEF", nullptr, NAN, 0},
        {"12.5 %", "$,", NAN, 0},
        {"abc", "$,", NAN, 0},
        {"", nullptr, NAN, 0},
        {"12abc", nullptr, NAN, 0},
        {"nan", nullptr, NAN, 0},
        {"1e3", nullptr, 1000, 0},
        {"  -2.250", nullptr, -2.25, 3},
        {"+.5", nullptr, 0.5, 1},
        {"0x1p4", nullptr, 16, 0},
        {"-inf", nullptr, -kInf, 0},
        {"1.234", ". ", 1234, 0},
        {"1 234", ". ", 1234, 0},
        {"1 234,5", " ", NAN, 0},
        {"1,5", nullptr, NAN, 0},
        // Commas are dropped only where they group thousands.
        {"1,5", "$,", NAN, 0},
        {"2,25", "$,", NAN, 0},
        {"12,345,678.5", "$,", 12345678.5, 1},
        {"-1,000", "$,", -1000, 0},
        {"1234,567", "$,", NAN, 0},
        {"1,234,56", "$,", NAN, 0},
        {",123", "$,", NAN, 0},
        {"1.5,0", "$,", NAN, 0},
        {"1.50e2", nullptr, 150, 2},
        {long199.c_str(), nullptr, 1.11111111111111111e198, 0},
        {long200.c_str(), nullptr, NAN, 0},
    };
    for (const Case &c : cases) {
        int32_t decimals = -1;
        double v = ds_parse_number(c.text, c.remove, &decimals);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(v)) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
            EXPECT_EQ(decimals, c.decimals) << c.text;
        }
    }
    EXPECT_EQ(ds_parse_number("7", nullptr, nullptr), 7);
}

TEST(ParseNumber, IgnoresTheProcessLocale)
{
    // A locale with a decimal comma, where the system has one.
    const char *names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8"};
    const char *set = nullptr;
    for (const char *name : names)
        if ((set = std::setlocale(LC_NUMERIC, name)))
            break;
    EXPECT_EQ(ds_parse_number("2.5", nullptr, nullptr), 2.5);
    EXPECT_TRUE(std::isnan(ds_parse_number("2,5", nullptr, nullptr)));
    std::setlocale(LC_NUMERIC, "C");
}

TEST(TruncateAfterTokens, Cases)
{
    struct Case {
        const char *text;
        size_t n;
        bool cut;
        const char *result;
    } cases[] = {
        {"one two three", 2, true, "one two"},
        {"one two", 2, false, "one two"},
        {"one two.", 2, true, "one two"},
        {"one", 0, false, "one"},
        {"one", 3, false, "one"},
        {"  Ålesund's \u2014 harbour, north", 2, true, "  Ålesund's \u2014 harbour"},
        {"", 1, false, ""},
    };
    for (const Case &c : cases) {
        std::string s = c.text;
        EXPECT_EQ(ds_truncate_after_tokens(s, c.n), c.cut) << c.text;
        EXPECT_EQ(s, c.result) << c.text;
    }
    // A tokenizer of the caller's.
    std::string s = "a-b-c";
    auto dashes = [](std::string_view) {
        return std::vector<ds_token_range>{{0, 1}, {2, 1}, {4, 1}};
    };
    EXPECT_TRUE(ds_truncate_after_tokens(s, 1, dashes));
    EXPECT_EQ(s, "a");
}

TEST(Error, Factory)
{
    DSError e = ds_make_error(1, "The file could not be read.");
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.message, "The file could not be read.");
    EXPECT_EQ(e.domain, "NSCocoaErrorDomain");
    ds_set_error(nullptr, 2, "ignored");
    DSError out;
    ds_set_error(&out, 7, "seven");
    EXPECT_EQ(out.code, 7);
    EXPECT_EQ(out.message, "seven");
}

namespace {
enum class FirstTestError : int64_t { Broken = 1, Missing };
enum class SecondTestError : int64_t { Broken = 1 };
constexpr const char *ds_error_domain(FirstTestError) { return "FirstTestDomain"; }
constexpr const char *ds_error_domain(SecondTestError) { return "SecondTestDomain"; }
} // namespace

TEST(Error, NamedCodesCarryTheirDomain)
{
    DSError e = ds_make_error(FirstTestError::Missing, "gone");
    EXPECT_EQ(e.domain, "FirstTestDomain");
    EXPECT_EQ(e.code, 2);
    EXPECT_TRUE(ds_error_is(e, FirstTestError::Missing));
    EXPECT_FALSE(ds_error_is(e, FirstTestError::Broken));

    // The same number in another domain is another failure.
    DSError first = ds_make_error(FirstTestError::Broken, "x");
    EXPECT_FALSE(ds_error_is(first, SecondTestError::Broken));
    EXPECT_FALSE(ds_error_is(ds_make_error(1, "x"), FirstTestError::Broken));

    DSError posix = ds_make_posix_error(ENOENT, "no file");
    EXPECT_TRUE(ds_error_is_posix(posix, ENOENT));
    EXPECT_FALSE(ds_error_is_posix(ds_make_error(ENOENT, "no file"), ENOENT));

    DSError out;
    ds_set_error(&out, SecondTestError::Broken, "two");
    EXPECT_TRUE(ds_error_is(out, SecondTestError::Broken));
    ds_set_error(nullptr, SecondTestError::Broken, "ignored");
}
