// Writes patterns.plist, the compact number patterns of every locale ICU
// knows, from ICU's own locale data (CLDR). Run by hand when ICU changes:
//   g++ -std=c++20 resources/make_patterns.cpp -o /tmp/make_patterns \
//       $(pkg-config --cflags --libs icu-uc icu-i18n) && /tmp/make_patterns > resources/patterns.plist
// Each locale lists its "decimalFormat" short patterns, ascending by
// magnitude, with the plural category "other" only; a pattern of a single
// "0" (no compact form) is left out. A locale whose list equals its
// language's is left out too: the reader falls back to the language.
#include <unicode/uloc.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>; // type, pattern

std::string utf8(const UChar *s, int32_t length)
{
    char buffer[512];
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(buffer, sizeof buffer, &n, s, length, &status);
    return U_SUCCESS(status) ? std::string(buffer, size_t(n)) : std::string();
}

std::string xml(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

Entries entriesFor(const char *locale)
{
    Entries entries;
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle *bundle = ures_open(nullptr, locale, &status);
    // Each step of the path in the locale's own data; a locale without the
    // table inherits its language's (the reader falls back the same way).
    UResourceBundle *r = bundle;
    std::vector<UResourceBundle *> steps;
    for (const char *key : {"NumberElements", "latn", "patternsShort", "decimalFormat"}) {
        r = ures_getByKey(r, key, nullptr, &status);
        steps.push_back(r);
        if (U_FAILURE(status))
            break;
    }
    if (U_SUCCESS(status)) {
        const int32_t n = ures_getSize(r);
        for (int32_t i = 0; i < n; ++i) {
            UErrorCode s2 = U_ZERO_ERROR;
            UResourceBundle *magnitude = ures_getByIndex(r, i, nullptr, &s2);
            const char *type = ures_getKey(magnitude);
            UErrorCode s3 = U_ZERO_ERROR;
            int32_t length = 0;
            const UChar *pattern = ures_getStringByKey(magnitude, "other", &length, &s3);
            if (U_SUCCESS(s3) && type) {
                const std::string p = utf8(pattern, length);
                if (p != "0")
                    entries.emplace_back(type, p);
            }
            ures_close(magnitude);
        }
    }
    for (UResourceBundle *step : steps)
        ures_close(step);
    ures_close(bundle);
    return entries;
}

} // namespace

int main()
{
    std::map<std::string, Entries> all;
    all["root"] = entriesFor("root");
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const std::string id = uloc_getAvailable(i);
        Entries entries = entriesFor(id.c_str());
        const std::string language = id.substr(0, id.find('_'));
        const auto parent = all.find(language);
        if (id != language && parent != all.end() && parent->second == entries)
            continue;
        if (entries.empty())
            continue;
        if (id == language || entries != all["root"])
            all[id] = entries;
    }
    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n");
    for (const auto &[id, entries] : all) {
        std::printf("<key>%s</key>\n<array>\n", id.c_str());
        for (const auto &[type, pattern] : entries)
            std::printf("<dict><key>type</key><string>%s</string><key>count</key><string>other</string>"
                        "<key>pattern</key><string>%s</string></dict>\n",
                        type.c_str(), xml(pattern).c_str());
        std::printf("</array>\n");
    }
    std::printf("</dict>\n</plist>\n");
    return 0;
}
