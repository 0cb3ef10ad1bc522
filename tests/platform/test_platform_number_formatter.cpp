#include "DSNumberFormatterICU.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

// Expected texts are the locales' published conventions (CLDR): grouping
// and decimal signs, percent and currency placement, pattern letters.
// "\u00a0" is the no-break space, "\u202f" the narrow no-break space.

using F = DSNumberFormatterICU;

TEST(PlatformNumberFormatter, WritesEachStyleInItsLocale)
{
    struct Case {
        const char *locale;
        int style;
        double value;
        const char *expected;
    };
    const Case cases[] = {
        {"en_US", F::DecimalStyle, 1234.5678, "1,234.568"},
        {"de_DE", F::DecimalStyle, 1234.5678, "1.234,568"},
        {"fr_FR", F::DecimalStyle, 1234.5678, "1\u202f234,568"},
        {"de_CH", F::DecimalStyle, 1234.5678, "1\u2019234.568"},
        {"en_US", F::DecimalStyle, -0.5, "-0.5"},
        {"en_US", F::DecimalStyle, -0.0, "0"},
        {"en_US", F::NoStyle, 1234.5, "1234"}, // whole numbers, half to even
        {"en_US", F::NoStyle, 1235.5, "1236"},
        {"en_US", F::PercentStyle, 0.256, "26%"},
        {"de_DE", F::PercentStyle, 0.256, "26\u00a0%"},
        {"en_US", F::CurrencyStyle, 1234.5, "$1,234.50"},
        {"de_DE", F::CurrencyStyle, 1234.5, "1.234,50\u00a0\u20ac"},
        {"en_US", F::ScientificStyle, 0.0004, "4E-4"},
        {"en_US", F::ScientificStyle, 12345, "1.2345E4"},
        {"en_US", F::SpellOutStyle, 123, "one hundred twenty-three"},
        {"fr_FR", F::SpellOutStyle, 80, "quatre-vingts"},
        // Styles of the formatters built on this one write as no style.
        {"en_US", 500, 1234.5678, "1235"},
    };
    for (const Case &c : cases) {
        F f(c.locale);
        f.setNumberStyle(c.style);
        EXPECT_EQ(f.stringFromNumber(c.value), c.expected) << c.locale << " style " << c.style;
    }
}

TEST(PlatformNumberFormatter, DigitSettings)
{
    struct Case {
        const char *what;
        std::function<void(F &)> configure;
        double value;
        const char *expected;
    };
    const Case cases[] = {
        {"no grouping", [](F &f) { f.setUsesGroupingSeparator(false); }, 1234567.891, "1234567.891"},
        {"no fraction", [](F &f) { f.setMinimumFractionDigits(0); f.setMaximumFractionDigits(0); }, 1.5, "2"},
        {"at most 4", [](F &f) { f.setMinimumFractionDigits(0); f.setMaximumFractionDigits(4); }, 1.5, "1.5"},
        {"2 to 4", [](F &f) { f.setMinimumFractionDigits(2); f.setMaximumFractionDigits(4); }, 1.5, "1.50"},
        {"half to even down", [](F &f) { f.setMaximumFractionDigits(2); }, 0.125, "0.12"},
        {"half to even up", [](F &f) { f.setMaximumFractionDigits(2); }, 0.375, "0.38"},
        {"minimum raises maximum", [](F &f) { f.setMaximumFractionDigits(1); f.setMinimumFractionDigits(3); }, 1.5, "1.500"},
        {"maximum lowers minimum", [](F &f) { f.setMinimumFractionDigits(3); f.setMaximumFractionDigits(1); }, 1.25, "1.2"},
        {"significant", [](F &f) { f.setUsesSignificantDigits(true); f.setMaximumSignificantDigits(3); }, 1234.5678, "1,230"},
        {"significant small", [](F &f) { f.setUsesSignificantDigits(true); f.setMaximumSignificantDigits(3); }, 0.00012345, "0.000123"},
        {"significant minimum", [](F &f) { f.setUsesSignificantDigits(true); f.setMinimumSignificantDigits(4); }, 1.5, "1.500"},
        {"two integer digits", [](F &f) { f.setMinimumIntegerDigits(2); }, 5.5, "05.5"},
        {"padding", [](F &f) { f.setPaddingCharacter("*"); f.setFormatWidth(8); f.setPaddingPosition(F::PadBeforePrefix); }, 12.5, "****12.5"},
        {"multiplier", [](F &f) { f.setMultiplier(1000); }, 1.5, "1,500"},
        {"affixes", [](F &f) { f.setPositivePrefix("+"); f.setNegativePrefix("("); f.setNegativeSuffix(")"); }, -2, "(2)"},
        {"positive prefix", [](F &f) { f.setPositivePrefix("+"); }, 2, "+2"},
        {"pattern", [](F &f) { f.setPositiveFormat("0.00"); }, 1234.5, "1234.50"},
        {"digits after pattern", [](F &f) { f.setPositiveFormat("0.00"); f.setMaximumFractionDigits(1); }, 1234.56, "1234.6"},
        {"pattern after digits", [](F &f) { f.setMaximumFractionDigits(1); f.setPositiveFormat("0.00"); }, 1234.56, "1234.56"},
        {"bad pattern ignored", [](F &f) { f.setPositiveFormat("#.#.#"); }, 1.5, "1.5"},
    };
    for (const Case &c : cases) {
        F f("en_US");
        f.setNumberStyle(F::DecimalStyle);
        c.configure(f);
        EXPECT_EQ(f.stringFromNumber(c.value), c.expected) << c.what;
    }
}

TEST(PlatformNumberFormatter, ExplicitSettingsOutliveAStyleChange)
{
    // A duration formatter switches to the decimal style for one call and
    // back to its own; its grouping and digits must stay.
    F f("en_US");
    f.setNumberStyle(F::DecimalStyle);
    f.setUsesGroupingSeparator(false);
    f.setMaximumFractionDigits(1);
    f.setNumberStyle(500);
    f.setNumberStyle(F::DecimalStyle);
    EXPECT_EQ(f.stringFromNumber(12345.26), "12345.3");
    EXPECT_FALSE(f.usesGroupingSeparator());
    EXPECT_EQ(f.maximumFractionDigits(), 1);
    // A copy is independent of the original.
    F copy = f;
    f.setMaximumFractionDigits(3);
    EXPECT_EQ(copy.stringFromNumber(1.2345), "1.2");
    EXPECT_EQ(f.stringFromNumber(1.2345), "1.234"); // 1.2345 is just below the half in binary
    // The style's own digits show when nothing overrides them.
    F percent("en_US");
    percent.setNumberStyle(F::PercentStyle);
    EXPECT_EQ(percent.maximumFractionDigits(), 0);
    percent.setNumberStyle(F::DecimalStyle);
    EXPECT_EQ(percent.maximumFractionDigits(), 3);
}

TEST(PlatformNumberFormatter, PatternsSwappedForAMomentAreRestored)
{
    // The compact writer swaps the patterns and the multiplier for one
    // number and puts them back.
    F f("en_US");
    f.setNumberStyle(F::DecimalStyle);
    f.setMaximumFractionDigits(2);
    EXPECT_EQ(f.positiveFormat(), "#,##0.##");
    EXPECT_EQ(f.negativeFormat(), "-#,##0.##");
    std::string positive = f.positiveFormat(), negative = f.negativeFormat(), prefix = f.negativePrefix();
    double multiplier = f.multiplier();
    auto compact = [&](double value, const char *pattern, double scale) {
        f.setMultiplier(scale);
        std::string p = pattern;
        size_t zero = p.find('0');
        f.setPositiveFormat(p.substr(0, zero) + positive + p.substr(zero + 1));
        f.setNegativeFormat(p.substr(0, zero) + negative + p.substr(zero + 1));
        f.setNegativePrefix(prefix);
        std::optional<std::string> text = f.stringFromNumber(value);
        f.setPositiveFormat(positive);
        f.setNegativeFormat(negative);
        f.setNegativePrefix(prefix);
        f.setMultiplier(multiplier);
        return text.value_or("");
    };
    EXPECT_EQ(compact(1500, "0K", 1e-3), "1.5K");
    EXPECT_EQ(compact(-25000, "0K", 1e-3), "-25K");
    EXPECT_EQ(compact(1000000, "0M", 1e-6), "1M");
    EXPECT_EQ(f.stringFromNumber(999), "999");
    EXPECT_EQ(f.stringFromNumber(1234.567), "1,234.57");
    EXPECT_EQ(f.positiveFormat(), positive);

    F currency("de_DE");
    currency.setNumberStyle(F::CurrencyStyle);
    EXPECT_EQ(currency.positiveFormat(), "#,##0.00\u00a0\u00a4");
    EXPECT_EQ(currency.currencyCode(), "EUR");
    currency.setCurrencyCode("CHF");
    EXPECT_EQ(currency.stringFromNumber(2), "2,00\u00a0CHF");
}

TEST(PlatformNumberFormatter, ReadsWholeNumbersOnly)
{
    struct Case {
        const char *locale;
        int style;
        const char *text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"en_US", F::DecimalStyle, "1,234.5", 1234.5},
        {"en_US", F::DecimalStyle, "1234.5", 1234.5},
        {"en_US", F::DecimalStyle, "-0.25", -0.25},
        {"de_DE", F::DecimalStyle, "1.234,5", 1234.5},
        {"de_DE", F::DecimalStyle, "1234,5", 1234.5},
        {"en_US", F::PercentStyle, "50%", 0.5},
        {"en_US", F::CurrencyStyle, "$3.20", 3.2},
        {"en_US", F::ScientificStyle, "4E-4", 0.0004},
        {"en_US", F::DecimalStyle, "12abc", std::nullopt},
        {"en_US", F::DecimalStyle, "", std::nullopt},
        {"en_US", F::DecimalStyle, "abc", std::nullopt},
        {"en_US", F::DecimalStyle, "1.5 ", std::nullopt},
    };
    for (const Case &c : cases) {
        F f(c.locale);
        f.setNumberStyle(c.style);
        EXPECT_EQ(f.numberFromString(c.text), c.expected) << c.locale << " " << c.text;
    }
    F scaled("en_US");
    scaled.setNumberStyle(F::DecimalStyle);
    scaled.setMultiplier(1e-3);
    EXPECT_EQ(scaled.numberFromString("1.5"), 1500.0);
    F de("de_DE");
    EXPECT_EQ(de.decimalSeparator(), ",");
    EXPECT_EQ(de.groupingSeparator(), ".");
}

TEST(PlatformNumberFormatter, SharedFormatterServesSeveralThreads)
{
    F f("en_US");
    f.setNumberStyle(F::DecimalStyle);
    f.setMaximumFractionDigits(2);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; i++) {
                int whole = t * 10000 + i;
                char expected[32];
                if (whole >= 1000)
                    snprintf(expected, sizeof expected, "%d,%03d.25", whole / 1000, whole % 1000);
                else
                    snprintf(expected, sizeof expected, "%d.25", whole);
                if (f.stringFromNumber(whole + 0.25) != expected)
                    wrong++;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
