#pragma once

#include <cstdint>
#include <string>

// The user's locale, by its ICU identifier ("en_US", "de_CH"). It comes
// from the environment (LC_ALL, LC_MESSAGES, LANG, as ICU reads them) unless
// the application or a test sets one. Formatters and collators made
// without a locale take this one when they are made.
class DSLocale {
public:
    static std::string currentLocaleIdentifier();
    // The empty identifier goes back to the environment's locale.
    static void setCurrentLocaleIdentifier(const std::string &identifier);
    // Grows whenever the current locale is set, so that shared objects made
    // for the old locale can be made again.
    static uint64_t currentLocaleGeneration();

    // The locale that formats the same everywhere ("no locale").
    static constexpr const char *kPOSIXLocaleIdentifier = "en_US_POSIX";
};
