// Compact numbers: the patterns of a locale applied by magnitude, the
// resource beside the program, and the styles written plainly.
#include <gtest/gtest.h>

#include "DSShortNumberFormatter.h"

namespace {

std::shared_ptr<const DSShortNumberFormatter::Patterns> smallPatterns()
{
    auto patterns = std::make_shared<DSShortNumberFormatter::Patterns>();
    (*patterns)["en"] = {{"1000", "one", "0 thousand"},
                         {"1000", "other", "0K"},
                         {"10000", "other", "00K"},
                         {"1000000", "other", "0M"}};
    return patterns;
}

TEST(ShortNumbers, PatternsByMagnitude)
{
    DSShortNumberFormatter f("en_US", smallPatterns());
    f.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    f.setPositiveFormat("#,##0.##");
    struct Case {
        double x;
        const char *text;
    };
    const Case cases[] = {
        {1500, "1.5K"}, {25000, "25K"}, {999, "999"}, {-25000, "-25K"}, {1000000, "1M"}, {12.5, "12.5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.stringFromNumber(c.x), c.text) << c.x;
    // The formatter's own settings are untouched by a compact number.
    EXPECT_EQ(f.positiveFormat(), "#,##0.##");
    EXPECT_EQ(f.multiplier(), 1.0);
}

TEST(ShortNumbers, LocaleFallsBackToLanguageThenRoot)
{
    auto patterns = std::make_shared<DSShortNumberFormatter::Patterns>(*smallPatterns());
    (*patterns)["root"] = {{"1000", "other", "0k"}};
    DSShortNumberFormatter f("en_GB", patterns);
    ASSERT_TRUE(f.patternsForLocale("en_GB"));
    EXPECT_EQ(f.patternsForLocale("en_GB")->size(), 4u);
    EXPECT_EQ(f.patternsForLocale("fr_FR")->front().pattern, "0k");
    DSShortNumberFormatter none("en_US", nullptr);
    EXPECT_EQ(none.patternsForLocale("en_US"), nullptr);
    none.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    EXPECT_EQ(none.stringFromNumber(25000), "25,000");
}

TEST(ShortNumbers, PercentAndScientificArePlain)
{
    DSShortNumberFormatter f("en_US", smallPatterns());
    f.setNumberStyle(DSNumberFormatterICU::PercentStyle);
    EXPECT_EQ(f.stringFromNumber(25000), "2,500,000%");
}

TEST(ShortNumbers, ResourceHoldsTheLocalesPatterns)
{
    // Written by resources/make_patterns.cpp from ICU's locale data.
    std::shared_ptr<const DSShortNumberFormatter::Patterns> patterns = DSShortNumberFormatter::resourcePatterns();
    ASSERT_TRUE(patterns);
    DSShortNumberFormatter f("en_US");
    f.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    f.setMaximumFractionDigits(1);
    EXPECT_EQ(f.stringFromNumber(1500), "1.5K");
    EXPECT_EQ(f.stringFromNumber(2500000), "2.5M");
    DSShortNumberFormatter de("de_DE");
    de.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    EXPECT_EQ(de.stringFromNumber(1000).value_or(""), "1.000");
    ASSERT_TRUE(de.patternsForLocale("de_DE"));
    const std::string millions = de.stringFromNumber(2000000).value_or("");
    EXPECT_EQ(millions.front(), '2') << millions;
    EXPECT_EQ(millions.substr(millions.size() - 4), "Mio.") << millions;
}

} // namespace
