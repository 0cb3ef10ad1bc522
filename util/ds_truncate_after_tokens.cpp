#include "ds_truncate_after_tokens.h"

namespace {

// Length of the separator (space or punctuation) starting at i, 0 for a
// character of a word.
size_t separator_at(std::string_view t, size_t i)
{
    auto b = (unsigned char)t[i];
    if (b < 0x80) {
        bool word = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
        return word ? 0 : 1;
    }
    // U+00A0 no-break space.
    if (b == 0xC2 && i + 1 < t.size() && (unsigned char)t[i + 1] == 0xA0)
        return 2;
    // U+2000 to U+206F: spaces, dashes, quotes, ellipsis.
    if (b == 0xE2 && i + 2 < t.size()) {
        auto b1 = (unsigned char)t[i + 1];
        if (b1 == 0x80 || b1 == 0x81)
            return 3;
    }
    // U+3000 ideographic space.
    if (b == 0xE3 && i + 2 < t.size() && (unsigned char)t[i + 1] == 0x80 && (unsigned char)t[i + 2] == 0x80)
        return 3;
    return 0;
}

bool apostrophe_inside_word(std::string_view t, size_t i, size_t word_start, bool in_word)
{
    if (!in_word || i == word_start || i + 1 >= t.size())
        return false;
    size_t len = 0;
    if (t[i] == '\'')
        len = 1;
    else if (t.substr(i, 3) == "\u2019")
        len = 3;
    return len > 0 && i + len < t.size() && separator_at(t, i + len) == 0;
}

} // namespace

std::vector<ds_token_range> ds_word_tokens(std::string_view text)
{
    std::vector<ds_token_range> words;
    size_t i = 0, start = 0;
    bool in_word = false;
    while (i < text.size()) {
        size_t sep = separator_at(text, i);
        if (sep > 0 && apostrophe_inside_word(text, i, start, in_word)) {
            i += sep;
            continue;
        }
        if (sep > 0) {
            if (in_word)
                words.push_back({start, i - start});
            in_word = false;
            i += sep;
        } else {
            if (!in_word) {
                start = i;
                in_word = true;
            }
            ++i;
        }
    }
    if (in_word)
        words.push_back({start, text.size() - start});
    return words;
}

bool ds_truncate_after_tokens(std::string &text, size_t n, const DSWordTokenizer &tokenizer)
{
    if (n == 0)
        return false;
    std::vector<ds_token_range> words = tokenizer(text);
    if (words.size() < n)
        return false;
    size_t end = words[n - 1].location + words[n - 1].length;
    if (end >= text.size())
        return false;
    text.resize(end);
    return true;
}
