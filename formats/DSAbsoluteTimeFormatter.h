#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class DSDateFormatterICU;

// Writes absolute times (seconds since 1 January 2001, GMT) by UTS #35
// patterns or skeleton templates, caching the locale's pattern of each
// template. Keeps the locale it was made with.
class DSAbsoluteTimeFormatter {
public:
    DSAbsoluteTimeFormatter();
    explicit DSAbsoluteTimeFormatter(const std::string &localeIdentifier);
    ~DSAbsoluteTimeFormatter();

    // The locale's pattern for a template ("M/d/yy" for "yyMd" in en_US),
    // converted once per template.
    std::string formatForTemplate(const std::string &skeleton);
    std::string formattedStringForTime(double time, const std::string &pattern);
    std::string formattedStringForTemplate(double time, const std::string &skeleton);
    // How many templates were converted so far.
    size_t cachedTemplateCount() const { return template2format_.size(); }

private:
    std::unique_ptr<DSDateFormatterICU> formatter_;
    std::map<std::string, std::string> template2format_;
};

// Whether a proposed text is allowed in a custom delimiter field: empty, or
// one UTF-16 code unit from 32 through 127.
bool ds_delimiter_text_is_valid(const std::u16string &proposed);
