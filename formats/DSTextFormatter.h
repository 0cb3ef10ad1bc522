#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "store/DSManagedObject.h"

// The stored format of a column's texts and labels: an optional change of
// case and optional limits on words and characters. Strings are UTF-8.
class DSTextFormatter : public DSManagedObject {
public:
    DSTextFormatter();
    ~DSTextFormatter() override;

    bool apply_case_transformation() const { return boolForKey("apply_case_transformation"); }
    void setApply_case_transformation(bool f) { setBoolForKey("apply_case_transformation", f); }
    // 0 capitalise each word, 1 upper case, -1 lower case; others change nothing.
    int64_t case_transformation() const { return int64ForKey("case_transformation"); }
    void setCase_transformation(int64_t t) { setInt64ForKey("case_transformation", t); }
    bool apply_word_limit() const { return boolForKey("apply_word_limit"); }
    void setApply_word_limit(bool f) { setBoolForKey("apply_word_limit", f); }
    int64_t word_limit() const { return int64ForKey("word_limit"); }
    void setWord_limit(int64_t n) { setInt64ForKey("word_limit", n); }
    bool apply_character_limit() const { return boolForKey("apply_character_limit"); }
    void setApply_character_limit(bool f) { setBoolForKey("apply_character_limit", f); }
    // In UTF-16 code units.
    int64_t character_limit() const { return int64ForKey("character_limit"); }
    void setCharacter_limit(int64_t n) { setInt64ForKey("character_limit", n); }
    bool add_ellipses() const { return boolForKey("add_ellipses"); }
    void setAdd_ellipses(bool f) { setBoolForKey("add_ellipses", f); }

    // The case change alone: values shown in full (cells, pivot values).
    std::optional<std::string> formatString(const std::optional<std::string> &string);
    // The case change, then the limits: labels.
    std::optional<std::string> formatAndTruncateString(const std::optional<std::string> &string);
    // The ends of a text range: one value when both are the same text,
    // else "first – last", each side formatted and truncated.
    std::string formatAndTruncateRange(const DSValue &first, const DSValue &last);

    // SAS: "$UPCASE" when upper case is applied, else "$"; a string that
    // begins "$UPCASE" turns upper case on, any other changes nothing.
    std::optional<std::string> SASFormatString() const;
    void setSASFormatString(const std::string &format);

    // The two steps, in place.
    void transformCaseOfString(std::string &string);
    void truncateString(std::string &string);

    // The user's current locale and a word tokenizer for it, made again:
    // else made when a text is first changed, released when the object
    // turns into a fault.
    void setupLocale();
    void didTurnIntoFault() override;

private:
    struct Tokenizer;
    Tokenizer &tokenizer();
    std::mutex tokenizer_mutex_;
    std::unique_ptr<Tokenizer> tokenizer_;
};
