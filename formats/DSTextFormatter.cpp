#include "DSTextFormatter.h"

#include <map>
#include <mutex>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

struct DSTextFormatter::Tokenizer {
    icu::Locale locale;
    std::unique_ptr<icu::BreakIterator> words;
};

namespace {

std::string to_utf8(const icu::UnicodeString &s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Truncates after the count-th word token; false when the text has fewer
// words (then nothing changes) or the cut would remove nothing.
bool truncate_after_tokens(icu::UnicodeString &text, int64_t count, icu::BreakIterator *words)
{
    if (!words || count < 1)
        return false;
    words->setText(text);
    int32_t start = words->first();
    int64_t seen = 0;
    int32_t end = start;
    for (int32_t next = words->next(); next != icu::BreakIterator::DONE; start = next, next = words->next()) {
        if (words->getRuleStatus() == UBRK_WORD_NONE)
            continue;
        end = next;
        if (++seen == count)
            break;
    }
    if (seen < count || end >= text.length())
        return false;
    text.truncate(end);
    return true;
}

// A word tokenizer of the locale: a clone of one made once per locale,
// since making one reads the locale's rules afresh (several kilobytes for
// each of the many formatters of a wide table), while a clone shares them.
icu::BreakIterator *word_tokenizer(const icu::Locale &locale)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::BreakIterator>> made;
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<icu::BreakIterator> &first = made[locale.getName()];
    if (!first) {
        UErrorCode status = U_ZERO_ERROR;
        first.reset(icu::BreakIterator::createWordInstance(locale, status));
        if (U_FAILURE(status))
            first.reset();
    }
    return first ? first->clone() : nullptr;
}

} // namespace

DSTextFormatter::DSTextFormatter() = default;
DSTextFormatter::~DSTextFormatter() = default;

void DSTextFormatter::setupLocale()
{
    auto tokenizer = std::make_unique<Tokenizer>();
    tokenizer->locale = icu::Locale::getDefault();
    tokenizer->words.reset(word_tokenizer(tokenizer->locale));
    std::lock_guard<std::mutex> lock(tokenizer_mutex_);
    tokenizer_ = std::move(tokenizer);
}

DSTextFormatter::Tokenizer &DSTextFormatter::tokenizer()
{
    {
        std::lock_guard<std::mutex> lock(tokenizer_mutex_);
        if (tokenizer_)
            return *tokenizer_;
    }
    auto tokenizer = std::make_unique<Tokenizer>();
    tokenizer->locale = icu::Locale::getDefault();
    tokenizer->words.reset(word_tokenizer(tokenizer->locale));
    std::lock_guard<std::mutex> lock(tokenizer_mutex_);
    if (!tokenizer_)
        tokenizer_ = std::move(tokenizer);
    return *tokenizer_;
}

void DSTextFormatter::didTurnIntoFault()
{
    {
        std::lock_guard<std::mutex> lock(tokenizer_mutex_);
        tokenizer_.reset();
    }
    DSManagedObject::didTurnIntoFault();
}

void DSTextFormatter::transformCaseOfString(std::string &string)
{
    if (!apply_case_transformation())
        return;
    Tokenizer &tokens = tokenizer();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(string);
    switch (case_transformation()) {
    case 0: {
        // toTitle adopts nothing when given an iterator it does not own:
        // a fresh clone keeps the shared tokenizer's position alone.
        std::unique_ptr<icu::BreakIterator> words(tokens.words ? tokens.words->clone() : nullptr);
        text.toTitle(words.get(), tokens.locale);
        break;
    }
    case 1:
        text.toUpper(tokens.locale);
        break;
    case -1:
        text.toLower(tokens.locale);
        break;
    default:
        return;
    }
    string = to_utf8(text);
}

void DSTextFormatter::truncateString(std::string &string)
{
    if (!apply_character_limit() && !apply_word_limit())
        return;
    Tokenizer &tokens = tokenizer();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(string);
    bool cut = false;
    const int64_t characters = character_limit();
    if (apply_character_limit() && characters >= 0 && characters < text.length()) {
        text.truncate(int32_t(characters));
        cut = true;
    }
    if (apply_word_limit() && truncate_after_tokens(text, word_limit(), tokens.words.get()))
        cut = true;
    if (cut && add_ellipses())
        text.append(UChar32(0x2026));
    string = to_utf8(text);
}

std::optional<std::string> DSTextFormatter::formatString(const std::optional<std::string> &string)
{
    if (!string)
        return std::nullopt;
    std::string out = *string;
    transformCaseOfString(out);
    return out;
}

std::optional<std::string> DSTextFormatter::formatAndTruncateString(const std::optional<std::string> &string)
{
    if (!string)
        return std::nullopt;
    std::string out = *string;
    transformCaseOfString(out);
    truncateString(out);
    return out;
}

std::string DSTextFormatter::formatAndTruncateRange(const DSValue &first_value, const DSValue &last_value)
{
    const std::string first = first_value.stringValue();
    const std::string last = last_value.stringValue();
    if (first == last)
        return formatAndTruncateString(first).value_or(std::string());
    return formatAndTruncateString(first).value_or(std::string()) + " \u2013 " +
           formatAndTruncateString(last).value_or(std::string());
}

std::optional<std::string> DSTextFormatter::SASFormatString() const
{
    return std::string(apply_case_transformation() && case_transformation() == 1 ? "$UPCASE" : "$");
}

void DSTextFormatter::setSASFormatString(const std::string &format)
{
    if (format.rfind("$UPCASE", 0) != 0)
        return;
    setApply_case_transformation(true);
    setCase_transformation(1);
}
