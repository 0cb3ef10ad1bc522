#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Cutting a text after its first words.

struct ds_token_range {
    size_t location;   // byte offset in the UTF-8 text
    size_t length;
};

// The words of a text, in order.
using DSWordTokenizer = std::function<std::vector<ds_token_range>(std::string_view)>;

// Words of UTF-8 text: runs of letters and digits (every non-ASCII character
// counts as a letter, except spaces and punctuation of the general
// punctuation block), apostrophes inside a word belonging to it.
std::vector<ds_token_range> ds_word_tokens(std::string_view text);

// Cuts the text right after its n-th word and answers true; false, with the
// text unchanged, when n is 0, the text has fewer than n words or nothing
// follows the n-th word.
bool ds_truncate_after_tokens(std::string &text, size_t n, const DSWordTokenizer &tokenizer = ds_word_tokens);
