#include "ds_commands_lexer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <strings.h>

bool DSCommandToken::isWord(const char *w) const { return kind == Word && strcasecmp(text.c_str(), w) == 0; }

void DSCommandLexer::advance()
{
    if (pos_ < length_ && text_[pos_] == '\n') {
        ++line_;
        line_start_ = pos_ + 1;
    }
    ++pos_;
}

bool DSCommandLexer::skipBlank()
{
    for (;;) {
        const char c = current();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            advance();
        } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '*') {
            advance();
            advance();
            bool closed = false;
            while (!atEnd()) {
                if (current() == '*' && pos_ + 1 < length_ && text_[pos_ + 1] == '/') {
                    advance();
                    advance();
                    closed = true;
                    break;
                }
                advance();
            }
            if (!closed)
                return false;
        } else {
            return true;
        }
    }
}

bool DSCommandLexer::skipPast(char c, bool endOfLine)
{
    has_peeked_ = false;
    while (!atEnd()) {
        const char here = current();
        advance();
        if (here != c)
            continue;
        if (!endOfLine)
            return true;
        uint64_t p = pos_;
        while (p < length_ && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == c))
            ++p;
        if (p >= length_ || text_[p] == '\n' || (text_[p] == '\r' && p + 1 < length_ && text_[p + 1] == '\n'))
            return true;
    }
    return false;
}

DSCommandToken DSCommandLexer::peek()
{
    if (!has_peeked_) {
        peeked_ = lex();
        has_peeked_ = true;
    }
    return peeked_;
}

DSCommandToken DSCommandLexer::next()
{
    if (has_peeked_) {
        has_peeked_ = false;
        return peeked_;
    }
    return lex();
}

DSCommandToken DSCommandLexer::lex()
{
    const uint64_t before = pos_;
    DSCommandToken t;
    if (!skipBlank()) {
        // An unfinished comment: the token is the end, where the text ends.
        t.pos = pos_;
        t.line = line_;
        t.column = column();
        return t;
    }
    t.spaced = pos_ != before;
    t.pos = pos_;
    t.line = line_;
    t.column = column();
    if (atEnd())
        return t;
    const char c = current();
    auto is_word_char = [&](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '#' || ch == '@' ||
               (sas_ && (ch == '&' || ch == '%'));
    };
    if (std::isalpha(static_cast<unsigned char>(c)) || (sas_ && (c == '_' || c == '$' || c == '&' || c == '%'))) {
        t.kind = DSCommandToken::Word;
        while (!atEnd()) {
            const char ch = current();
            if (is_word_char(ch)) {
                t.text.push_back(ch);
                advance();
            } else if (ch == '.' && pos_ + 1 < length_ && is_word_char(text_[pos_ + 1]) && !sas_) {
                // SPSS formats such as F8.2 are one word.
                t.text.push_back(ch);
                advance();
            } else if (ch == '.' && sas_) {
                // SAS formats and informats end with their period: sexfmt.
                // $10. 8.2
                t.text.push_back(ch);
                advance();
                while (!atEnd() && std::isdigit(static_cast<unsigned char>(current()))) {
                    t.text.push_back(current());
                    advance();
                }
                break;
            } else {
                break;
            }
        }
        return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < length_ && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
        t.kind = DSCommandToken::Number;
        std::string digits;
        bool point = false;
        while (!atEnd()) {
            const char ch = current();
            if (std::isdigit(static_cast<unsigned char>(ch))) {
                digits.push_back(ch);
            } else if (ch == '.' && !point &&
                       (sas_ || (pos_ + 1 < length_ && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))))) {
                point = true;
                digits.push_back(ch);
            } else {
                break;
            }
            advance();
        }
        t.text = digits;
        t.integral = !point;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), t.number).ec != std::errc()) {
            // Too many digits for a double: too big when a digit before the
            // point is not 0, else too small.
            const bool big = digits.find_first_of("123456789") < digits.find('.');
            t.number = big ? HUGE_VAL : 0;
        }
        if (sas_ && !atEnd() && std::isalpha(static_cast<unsigned char>(current()))) {
            // Not a number after all (an informat or a name part): a word.
            t.kind = DSCommandToken::Word;
            while (!atEnd() && (is_word_char(current()) || current() == '.')) {
                t.text.push_back(current());
                advance();
            }
        }
        return t;
    }
    if (c == '\'' || c == '"') {
        t.kind = DSCommandToken::Quoted;
        advance();
        bool closed = false;
        while (!atEnd()) {
            const char ch = current();
            if (ch == c) {
                advance();
                closed = true;
                break;
            }
            if (!sas_ && ch == '\\' && pos_ + 1 < length_) {
                advance();
                const char escaped = current();
                t.text.push_back(escaped == 't' ? '\t' : escaped);
                advance();
                continue;
            }
            t.text.push_back(ch);
            advance();
        }
        if (!closed) {
            t.kind = DSCommandToken::End;
            t.pos = pos_;
            t.line = line_;
            t.column = column();
            return t;
        }
        if (sas_ && (current() == 'x' || current() == 'X')) {
            advance();
            t.kind = DSCommandToken::Hex;
        }
        return t;
    }
    t.kind = DSCommandToken::Mark;
    t.mark = c;
    advance();
    return t;
}
