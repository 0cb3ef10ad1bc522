// The words, numbers, quoted texts and marks of SPSS and SAS command text,
// shared by the two command-file parsers.
#pragma once

#include <cstdint>
#include <string>

struct DSCommandToken {
    enum Kind { End, Word, Number, Quoted, Hex, Mark };
    Kind kind = End;
    std::string text; // a word as written; a quoted text without its quotes
    char mark = 0;    // Mark: the character
    double number = 0;
    bool integral = false; // a number written without a point
    bool spaced = false;   // whitespace or a line end came before it
    uint64_t pos = 0;
    int32_t line = 1;
    int64_t column = 1;

    bool is(char c) const { return kind == Mark && mark == c; }
    // A word compared without regard to case.
    bool isWord(const char *w) const;
};

class DSCommandLexer {
public:
    // sas: names may begin with "_" and "$", "&" and "%" begin macro words,
    // texts are taken as they stand and a quoted text followed by x is
    // hexadecimal; otherwise backslash escapes are resolved in quoted texts.
    DSCommandLexer(const char *text, uint64_t length, bool sas) : text_(text), length_(length), sas_(sas) {}

    DSCommandToken next();
    DSCommandToken peek();
    // Skips whitespace and /* */ comments; false inside an unfinished one.
    bool skipBlank();
    bool atEnd() const { return pos_ >= length_; }
    char current() const { return pos_ < length_ ? text_[pos_] : 0; }
    // Skips to just after the first c (with the line ends on the way);
    // with endOfLine, only a c that only spaces, tabs and more c follow on
    // its line counts. False when the text ends first.
    bool skipPast(char c, bool endOfLine);

    // Where the lexer stands, for errors.
    int32_t line() const { return line_; }
    int64_t column() const { return static_cast<int64_t>(pos_ - line_start_) + 1; }
    uint64_t position() const { return pos_; }
    char byteAt(uint64_t pos) const { return pos < length_ ? text_[pos] : 0; }
    // An End token where the lexer stands, for errors.
    DSCommandToken here() const
    {
        DSCommandToken t;
        t.pos = pos_;
        t.line = line_;
        t.column = column();
        return t;
    }

private:
    void advance();
    DSCommandToken lex();

    const char *text_;
    uint64_t length_;
    bool sas_;
    uint64_t pos_ = 0;
    int32_t line_ = 1;
    uint64_t line_start_ = 0;
    bool has_peeked_ = false;
    DSCommandToken peeked_;
    bool unfinished_ = false;
};
