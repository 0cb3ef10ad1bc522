#include "DSShortNumberFormatter.h"
#include "ds_expat_guard.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include <expat.h>
#include <unistd.h>

namespace {

// Reads the property list: a dict of locale keys, each an array of dicts of
// string values. Anything else in the file makes it unreadable.
struct PlistReader {
    DSShortNumberFormatter::Patterns patterns;
    std::vector<std::string> elements;
    std::string text, key, locale, entry_key;
    DSShortNumberFormatter::Entry entry;
    bool failed = false;

    static void start(void *data, const XML_Char *name, const XML_Char **)
    {
        auto *r = static_cast<PlistReader *>(data);
        r->elements.emplace_back(name);
        r->text.clear();
        if (r->elements.size() == 4 && r->elements.back() == "dict")
            r->entry = {};
    }
    static void end(void *data, const XML_Char *name)
    {
        auto *r = static_cast<PlistReader *>(data);
        const std::string element = name;
        const size_t depth = r->elements.size();
        // plist > dict > key (a locale), plist > dict > array > dict > key/string.
        if (depth == 3 && element == "key") {
            r->locale = r->text;
            r->patterns[r->locale];
        } else if (depth == 5 && element == "key") {
            r->entry_key = r->text;
        } else if (depth == 5 && element == "string") {
            if (r->entry_key == "type")
                r->entry.type = r->text;
            else if (r->entry_key == "count")
                r->entry.count = r->text;
            else if (r->entry_key == "pattern")
                r->entry.pattern = r->text;
        } else if (depth == 4 && element == "dict") {
            r->patterns[r->locale].push_back(r->entry);
        } else if (depth > 5 || (depth == 3 && element != "array")) {
            r->failed = true;
        }
        r->elements.pop_back();
        r->text.clear();
    }
    static void characters(void *data, const XML_Char *s, int length)
    {
        static_cast<PlistReader *>(data)->text.append(s, size_t(length));
    }
};

// share/korvid beside the program's bin/.
std::string resourcePath()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    std::string path(exe, size_t(n));
    path.erase(path.find_last_of('/'));
    return path + "/../share/korvid/patterns.plist";
}

} // namespace

std::shared_ptr<const DSShortNumberFormatter::Patterns> DSShortNumberFormatter::readPatterns(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    PlistReader reader;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    DSExpatGuard guard(parser, &reader, PlistReader::start, PlistReader::end, PlistReader::characters);
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        const bool last = got < sizeof buffer;
        if (XML_Parse(parser, buffer, int(got), last) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (last)
            break;
    }
    XML_ParserFree(parser);
    std::fclose(file);
    if (!ok || reader.failed)
        return nullptr;
    return std::make_shared<const Patterns>(std::move(reader.patterns));
}

std::shared_ptr<const DSShortNumberFormatter::Patterns> DSShortNumberFormatter::resourcePatterns()
{
    static std::once_flag once;
    static std::shared_ptr<const Patterns> patterns;
    std::call_once(once, [] { patterns = readPatterns(resourcePath()); });
    return patterns;
}

DSShortNumberFormatter::DSShortNumberFormatter() : pattern_dict_(resourcePatterns()) {}

DSShortNumberFormatter::DSShortNumberFormatter(const std::string &localeIdentifier)
    : DSNumberFormatterICU(localeIdentifier), pattern_dict_(resourcePatterns())
{
}

DSShortNumberFormatter::DSShortNumberFormatter(const std::string &localeIdentifier,
                                               std::shared_ptr<const Patterns> patterns)
    : DSNumberFormatterICU(localeIdentifier), pattern_dict_(std::move(patterns))
{
}

const std::vector<DSShortNumberFormatter::Entry> *
DSShortNumberFormatter::patternsForLocale(const std::string &localeIdentifier) const
{
    if (!pattern_dict_)
        return nullptr;
    for (const std::string &key : {localeIdentifier, localeIdentifier.substr(0, localeIdentifier.find('_')),
                                   std::string("root")}) {
        auto found = pattern_dict_->find(key);
        if (found != pattern_dict_->end() && !found->second.empty())
            return &found->second;
    }
    return nullptr;
}

std::optional<std::string> DSShortNumberFormatter::stringFromNumber(double number) const
{
    if (numberStyle() == PercentStyle || numberStyle() == ScientificStyle)
        return DSNumberFormatterICU::stringFromNumber(number);
    const std::string locale =
        localeIdentifier().empty() ? DSNumberFormatterICU().localeIdentifier() : localeIdentifier();
    const std::vector<Entry> *entries = patternsForLocale(locale);
    const double v = std::fabs(number);
    // The settings change on a copy, so this formatter keeps its own.
    DSNumberFormatterICU formatter(*this);
    const std::string positive = positiveFormat(), negative = negativeFormat(), prefix = negativePrefix();
    bool compact = false;
    for (const Entry &e : entries ? *entries : std::vector<Entry>()) {
        if (e.count != "other")
            continue;
        char *end = nullptr;
        const double magnitude = std::strtod(e.type.c_str(), &end);
        if (end == e.type.c_str() || magnitude > v)
            continue;
        const size_t first = e.pattern.find('0');
        if (first == std::string::npos)
            continue;
        size_t zeros = 0;
        while (first + zeros < e.pattern.size() && e.pattern[first + zeros] == '0')
            ++zeros;
        const long digits = long(e.type.size());
        formatter.setMultiplier(std::pow(10.0, double(long(zeros) - digits)));
        std::string p = e.pattern, n = e.pattern;
        p.replace(first, zeros, positive);
        n.replace(first, zeros, negative);
        formatter.setPositiveFormat(p);
        formatter.setNegativeFormat(n);
        formatter.setNegativePrefix(prefix);
        compact = true;
    }
    return compact ? formatter.stringFromNumber(number) : DSNumberFormatterICU::stringFromNumber(number);
}
