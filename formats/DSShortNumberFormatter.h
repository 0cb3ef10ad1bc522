#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSNumberFormatterICU.h"

// Writes large numbers compactly ("1.5K", "25K", "1M") from the compact
// patterns of the user's locale, read from the resource patterns.plist
// beside the program (share/korvid/). Percent and scientific styles, and
// numbers below every pattern's magnitude, are written plainly.
class DSShortNumberFormatter : public DSNumberFormatterICU {
public:
    // One compact pattern: its magnitude written in digits ("1000"), its
    // plural category ("other") and the pattern ("0K").
    struct Entry {
        std::string type, count, pattern;
    };
    // Locale identifiers (and "root") to their entries, ascending by magnitude.
    using Patterns = std::map<std::string, std::vector<Entry>>;

    DSShortNumberFormatter();
    explicit DSShortNumberFormatter(const std::string &localeIdentifier);
    // With the given patterns in place of the resource's.
    DSShortNumberFormatter(const std::string &localeIdentifier, std::shared_ptr<const Patterns> patterns);

    std::optional<std::string> stringFromNumber(double number) const override;
    // The entries of the locale, else of its language, else of "root"; null
    // when none has any (or the resource is missing).
    const std::vector<Entry> *patternsForLocale(const std::string &localeIdentifier) const;

    // The patterns of the resource, read once per process; null when it is
    // missing or unreadable.
    static std::shared_ptr<const Patterns> resourcePatterns();
    // Reads a property list of that layout; null when it is not one.
    static std::shared_ptr<const Patterns> readPatterns(const std::string &path);

private:
    std::shared_ptr<const Patterns> pattern_dict_;
};
