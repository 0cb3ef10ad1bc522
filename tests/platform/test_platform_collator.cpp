#include "DSCollator.h"
#include "DSLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

// Orders are the locales' published collation rules (CLDR): Swedish puts
// å, ä, ö after z; German sorts ä with a; Spanish keeps ñ after n; the
// root order ignores case at first and puts lower case first on a tie.

namespace {

std::vector<std::string> sorted(const DSCollator &collator, std::vector<std::string> words)
{
    std::sort(words.begin(), words.end(), [&](const std::string &a, const std::string &b) { return collator.compare(a, b) < 0; });
    return words;
}

} // namespace

TEST(PlatformCollator, OrdersTextsByTheNamedLocale)
{
    struct Case {
        const char *locale;
        std::vector<std::string> words;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"sv_SE", {"öl", "zebra", "år", "ägg", "apa"}, {"apa", "zebra", "år", "ägg", "öl"}},
        {"de_DE", {"öl", "zebra", "år", "ägg", "apa"}, {"ägg", "apa", "år", "öl", "zebra"}},
        {"es_ES", {"ñu", "nube", "oso"}, {"nube", "ñu", "oso"}},
        {"en_US", {"b", "B", "a", "A", "10", "9"}, {"10", "9", "a", "A", "b", "B"}},
        {"en_US", {"résumé", "resume", "Resume", "rest"}, {"rest", "resume", "Resume", "résumé"}},
    };
    for (const Case &c : cases) {
        DSCollator collator(c.locale);
        EXPECT_EQ(sorted(collator, c.words), c.expected) << c.locale;
    }
    DSCollator english("en_US");
    EXPECT_EQ(english.compare("a", "b"), -1);
    EXPECT_EQ(english.compare("b", "a"), 1);
    EXPECT_EQ(english.compare("same", "same"), 0);
    EXPECT_EQ(english.compare("", "a"), -1);
    // Canonically equal texts (precomposed é and e with a combining accent)
    // are equal to the collator; the order stays total by their bytes.
    int c = english.compare("\xc3\xa9", "e\xcc\x81");
    EXPECT_NE(c, 0);
    EXPECT_EQ(english.compare("e\xcc\x81", "\xc3\xa9"), -c);
    // Malformed UTF-8 compares without harm.
    EXPECT_NE(english.compare("\xff\xfe", "a"), 0);
}

TEST(PlatformCollator, CurrentCollatorFollowsTheCurrentLocale)
{
    DSLocale::setCurrentLocaleIdentifier("sv_SE");
    EXPECT_EQ(DSLocale::currentLocaleIdentifier(), "sv_SE");
    auto swedish = DSCollator::currentCollator();
    EXPECT_EQ(swedish->localeIdentifier(), "sv_SE");
    EXPECT_EQ(swedish->compare("ö", "z"), 1);
    EXPECT_EQ(DSCollator::currentCollator(), swedish); // made once per locale
    DSLocale::setCurrentLocaleIdentifier("de_DE");
    auto german = DSCollator::currentCollator();
    EXPECT_EQ(german->compare("ö", "z"), -1);
    // The old one stays usable by whoever holds it.
    EXPECT_EQ(swedish->compare("ö", "z"), 1);
    DSLocale::setCurrentLocaleIdentifier("");
    EXPECT_FALSE(DSLocale::currentLocaleIdentifier().empty());
}

TEST(PlatformCollator, OneCollatorServesSeveralThreads)
{
    DSCollator collator("de_DE");
    std::vector<std::string> words;
    for (int i = 0; i < 2000; i++)
        words.push_back((i % 2 ? "Ä" : "a") + std::to_string(i * 7919 % 2000));
    std::vector<std::string> expected = sorted(collator, words);
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; t++)
        threads.emplace_back([&, t] { results[t] = sorted(collator, words); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &r : results)
        EXPECT_EQ(r, expected);
}
