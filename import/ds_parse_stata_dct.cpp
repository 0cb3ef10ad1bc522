/*
 * Builds a ds_stata_dct_s from dictionary text with a recursive-descent parser that makes one
 * forward pass over a caller-owned buffer. Control runs through preamble, header and body in that
 * order, and body hands each item to a directive or a variable. Directives change only schema
 * settings or the running row and column; a variable is stamped with that position and then moves
 * the column on, so the order of items in the text decides the layout. Every syntax failure goes
 * through fail(), which returns false and unwinds the whole parse, after which the half-built
 * schema is freed.
 */
#include "ds_parse_stata_dct.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Directive arguments past this are refused: they would make a line or an
// observation no file has.
constexpr int64_t kMaxNumber = 1 << 24;

struct Parser {
    const char *text;
    uint64_t length;
    // Byte index of the next unread character. Failed optional matches must put it back, since the
    // next alternative starts from it.
    uint64_t pos = 0;
    int32_t line = 1;
    // Value of pos at the start of the current line, kept only to work out the column in the error
    // message.
    uint64_t line_start = 0;
    ds_stata_dct_s *schema = nullptr;
    // Zero-based row and column where the next variable goes. The column is 64-bit so that adding
    // a width to it cannot overflow before the limit check.
    int32_t current_row = 0;
    int64_t current_column = 0;
    bool failed = false;

    bool at_end() const { return pos >= length; }
    // Reads 0 past the end, so lookahead needs no bounds check. A NUL byte in the text looks the
    // same, which is why loops that must tell them apart test at_end() too.
    char peek(uint64_t ahead = 0) const { return pos + ahead < length ? text[pos + ahead] : 0; }
    bool is_space(char c) const { return c == ' ' || c == '\t'; }

    // Reports only the first failure and returns false, so callers can write "return fail()". The
    // position printed is wherever pos stands, so call it before moving on.
    bool fail()
    {
        if (!failed) {
            failed = true;
            const char c = at_end() ? 0 : text[pos];
            std::fprintf(stderr, "Error parsing .dct file around line #%d, col #%ld (%c)\n", line,
                         static_cast<long>(pos - line_start + 1), c);
        }
        return false;
    }

    // A newline, or a carriage return followed by one.
    bool line_end()
    {
        if (peek() == '\n') {
            ++pos;
        } else if (peek() == '\r' && peek(1) == '\n') {
            pos += 2;
        } else {
            return false;
        }
        ++line;
        line_start = pos;
        return true;
    }
    bool at_line_end() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }

    // Stays on the current line, unlike skip_blank(). Use it where a line end has meaning.
    void skip_spaces()
    {
        while (!at_end() && is_space(peek()))
            ++pos;
    }
    // Whitespace and line ends; false at a lone carriage return.
    bool skip_blank()
    {
        // Callers that require a separator compare pos before and after the call, as success alone
        // does not show that anything was skipped.
        for (;;) {
            if (!at_end() && is_space(peek()))
                ++pos;
            else if (at_line_end())
                line_end();
            else if (peek() == '\r')
                return fail();
            else
                return true;
        }
    }

    // Plain prefix match: it moves pos only on success and does not look at what follows. The
    // length test must come before memcmp to keep the read inside the text.
    bool word(const char *w)
    {
        const size_t n = std::strlen(w);
        if (pos + n > length || std::memcmp(text + pos, w, n) != 0)
            return false;
        pos += n;
        return true;
    }
    // A word that is not the start of a longer name.
    bool keyword(const char *w)
    {
        const uint64_t start = pos;
        if (!word(w))
            return false;
        // "int" is thus not taken from the front of "interest". At the end of the text peek()
        // gives 0, which counts as the end of the word.
        const char c = peek();
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            pos = start;
            return false;
        }
        return true;
    }

    bool number(int64_t *out)
    {
        if (!std::isdigit(static_cast<unsigned char>(peek())))
            return fail();
        int64_t v = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            v = v * 10 + (peek() - '0');
            // Tested after each digit, so a long run of digits stops here well before v could
            // overflow. 16777216 passes, 16777217 fails.
            if (v > kMaxNumber)
                return fail();
            ++pos;
        }
        *out = v;
        return true;
    }

    bool line_comment()
    {
        // Stops in front of the line end and leaves it to the caller, so that line_end() can count
        // it.
        while (!at_end() && !at_line_end())
            ++pos;
        return true;
    }
    bool block_comment()
    {
        pos += 2;
        while (!at_end()) {
            if (peek() == '*' && peek(1) == '/') {
                pos += 2;
                return true;
            }
            // Line ends inside the comment go through line_end(), or later errors would name the
            // wrong line.
            if (at_line_end())
                line_end();
            else
                ++pos;
        }
        return fail();
    }

    // Accepts comments, then "infile dictionary" or plain "dictionary". Blanks are not skipped
    // between rounds, so each item must start exactly where the one before it ended.
    bool preamble()
    {
        for (;;) {
            if (peek() == '*') {
                line_comment();
                if (!line_end())
                    return fail();
            } else if (peek() == '/' && peek(1) == '*') {
                if (!block_comment())
                    return false;
                // A comment on a line of its own.
                line_end();
            } else if (keyword("infile")) {
                const uint64_t before = pos;
                if (!skip_blank())
                    return false;
                // An unchanged pos means nothing separated the two words.
                if (pos == before || !keyword("dictionary"))
                    return fail();
                return true;
            } else if (keyword("dictionary")) {
                return true;
            } else {
                return fail();
            }
        }
    }

    // Reads the optional "using" name and the opening brace. At least one blank or line end must
    // follow "dictionary", so "dictionary{" is refused.
    bool header()
    {
        uint64_t before = pos;
        if (!skip_blank())
            return false;
        if (pos == before)
            return fail();
        if (keyword("using")) {
            before = pos;
            if (!skip_blank())
                return false;
            if (pos == before)
                return fail();
            std::string name;
            if (peek() == '"') {
                ++pos;
                while (!at_end() && peek() != '"') {
                    // A quoted name may run over lines; CR LF is stored as a single newline and
                    // the line count is kept.
                    if (at_line_end()) {
                        name.push_back('\n');
                        line_end();
                        continue;
                    }
                    name.push_back(text[pos++]);
                }
                if (at_end())
                    return fail();
                ++pos;
            } else {
                while (!at_end()) {
                    const char c = peek();
                    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '\\' || c == '_' || c == '-' ||
                          c == '.' || c == '/'))
                        break;
                    name.push_back(c);
                    ++pos;
                }
                if (name.empty())
                    return fail();
            }
            if (!(is_space(peek()) || at_line_end()))
                return fail();
            // A longer name is not an error: it is left out of the schema and parsing goes on.
            if (name.size() <= 254)
                ds_stata_dct_copy_text(schema->name, sizeof schema->name, name.data(),
                                       static_cast<int64_t>(name.size()));
            if (!skip_blank())
                return false;
        }
        if (peek() != '{')
            return fail();
        ++pos;
        return true;
    }

    // Reads the rest of an argument once its opening parenthesis is consumed: "_column( 12 )"
    // gives 12. Spaces and tabs may surround the number, line ends may not.
    bool directive_argument(int64_t *n)
    {
        skip_spaces();
        if (!number(n))
            return false;
        skip_spaces();
        if (peek() != ')')
            return fail();
        ++pos;
        return true;
    }

    bool directive()
    {
        int64_t n = 0;
        // The parenthesis is part of the matched word, so "_line(" and "_lines(" cannot be
        // mistaken for each other whatever the order of the tests.
        if (word("_column(")) {
            if (!directive_argument(&n))
                return false;
            if (n < 1)
                return fail();
            // Columns count from 1 in the text and from 0 in the schema: _column(5) gives offset
            // 4.
            current_column = n - 1;
        } else if (word("_lines(")) {
            if (!directive_argument(&n))
                return false;
            if (n < 1 || n > DS_DCT_MAX_ROWS)
                return fail();
            schema->rows_per_observation = static_cast<int32_t>(n);
        } else if (word("_line(")) {
            if (!directive_argument(&n))
                return false;
            if (n < 1 || n > DS_DCT_MAX_ROWS)
                return fail();
            current_row = static_cast<int32_t>(n - 1);
        } else if (word("_lrecl(")) {
            if (!directive_argument(&n))
                return false;
            if (n > DS_DCT_MAX_LINE_LENGTH)
                return fail();
            schema->cols_per_observation = static_cast<int32_t>(n);
        } else if (word("_firstlineoffile(")) {
            if (!directive_argument(&n))
                return false;
            schema->first_line = static_cast<int32_t>(n);
        } else if (word("_newline")) {
            // The argument is optional: a bare _newline moves down one row, while _newline(2)
            // takes row 0 to row 2.
            n = 1;
            skip_spaces();
            if (peek() == '(' && !directive_argument_after_paren(&n))
                return false;
            if (current_row + n > DS_DCT_MAX_ROWS)
                return fail();
            current_row += static_cast<int32_t>(n);
        } else {
            return fail();
        }
        return true;
    }
    bool directive_argument_after_paren(int64_t *n)
    {
        ++pos;
        return directive_argument(n);
    }

    bool is_name_start(char c) const { return std::isalpha(static_cast<unsigned char>(c)); }
    bool is_name_char(char c) const { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

    bool read_name(std::string *out)
    {
        if (!is_name_start(peek()))
            return fail();
        out->clear();
        while (!at_end() && is_name_char(peek()))
            out->push_back(text[pos++]);
        return true;
    }

    // A storage type word; leaves pos after it.
    bool type_word(int32_t *type)
    {
        static const struct {
            const char *word;
            int32_t type;
        } kTypes[] = {{"byte", 1}, {"int", 2}, {"long", 3}, {"float", 4}, {"double", 5}};
        const uint64_t start = pos;
        for (const auto &t : kTypes) {
            if (keyword(t.word)) {
                *type = t.type;
                return true;
            }
        }
        // At least one digit must follow "str". The digits are skipped and their value is not
        // kept, as the field width comes from the format. "str8x" fails the test below and is read
        // as a name.
        if (word("str") && std::isdigit(static_cast<unsigned char>(peek()))) {
            while (std::isdigit(static_cast<unsigned char>(peek())))
                ++pos;
            if (!is_name_char(peek())) {
                *type = DS_DCT_TYPE_STRING;
                return true;
            }
        }
        pos = start;
        return false;
    }

    // Reads one line as type, name, format, label and comment, where only the name is required.
    // The entry is appended after all checks, so a refused line adds nothing to the schema.
    bool variable()
    {
        int32_t type = DS_DCT_TYPE_DOUBLE;
        std::string name;
        const uint64_t start = pos;
        int32_t typed = 0;
        // A type word counts as a type only when a name follows on the same line. "byte age" is a
        // byte variable called age; "byte %8f" is a double called byte.
        if (type_word(&typed) && is_space(peek())) {
            const uint64_t after_type = pos;
            skip_spaces();
            if (is_name_start(peek())) {
                type = typed;
            } else {
                // The type word is the name.
                pos = start;
            }
            (void)after_type;
        } else {
            pos = start;
        }
        if (!read_name(&name))
            return false;
        // Stays 0 without a format; the entry then records width 0 and the column does not move.
        int64_t width = 0;
        char decimal_char = '.';
        skip_spaces();
        if (peek() == '%') {
            ++pos;
            if (!number(&width))
                return false;
            const char c = peek();
            if (c == 's' || c == 'S' || c == 'e' || c == 'f' || c == 'g') {
                ++pos;
            } else if (c == '.' || c == ',') {
                ++pos;
                // The decimals are checked for form but not stored. In "%8,2f" only the width 8
                // and the decimal comma reach the entry.
                int64_t decimals = 0;
                if (!number(&decimals))
                    return false;
                if (peek() != 'e' && peek() != 'f' && peek() != 'g')
                    return fail();
                ++pos;
                if (c == ',')
                    decimal_char = ',';
            } else {
                return fail();
            }
            if (width > DS_DCT_MAX_WIDTH)
                return fail();
            skip_spaces();
        }
        std::string label;
        if (peek() == '"') {
            ++pos;
            while (!at_end() && peek() != '"' && !at_line_end())
                label.push_back(text[pos++]);
            if (peek() != '"')
                return fail();
            ++pos;
            skip_spaces();
        }
        // A block comment may close the line.
        if (peek() == '/' && peek(1) == '*') {
            const int32_t before = line;
            if (!block_comment())
                return false;
            // A comment that runs onto another line would hide the end of this variable's line, so
            // it is refused.
            if (line != before)
                return fail();
            skip_spaces();
        }
        // The end of the text does not count as a line end, and the closing brace cannot share a
        // variable's line.
        if (!at_line_end())
            return fail();
        if (current_row >= schema->rows_per_observation && current_row >= DS_DCT_MAX_ROWS)
            return fail();
        if (current_column + width > DS_DCT_MAX_LINE_LENGTH)
            return fail();
        ds_stata_dct_entry_s *entry = ds_stata_dct_append_entry(schema);
        if (!entry)
            return fail();
        entry->type = type;
        entry->row = current_row;
        entry->offset = static_cast<int32_t>(current_column);
        entry->width = static_cast<int32_t>(width);
        entry->decimal_char = decimal_char;
        ds_stata_dct_copy_text(entry->name, sizeof entry->name, name.data(), static_cast<int64_t>(name.size()));
        ds_stata_dct_copy_text(entry->label, sizeof entry->label, label.data(), static_cast<int64_t>(label.size()));
        // The next variable starts where this one ends: offset 10 with width 5 puts it at 15,
        // unless a _column comes between.
        current_column += width;
        return true;
    }

    // Only variable() insists on a line end, so several directives may stand before a variable on
    // one line. Reaching the end of the text before the brace is an error; whatever follows the
    // brace is not read.
    bool body()
    {
        for (;;) {
            if (!skip_blank())
                return false;
            if (at_end())
                return fail();
            const char c = peek();
            if (c == '}') {
                ++pos;
                return true;
            }
            if (c == '*') {
                line_comment();
            } else if (c == '/' && peek(1) == '*') {
                if (!block_comment())
                    return false;
            } else if (c == '_') {
                if (!directive())
                    return false;
            } else if (!variable()) {
                return false;
            }
        }
    }

    bool parse()
    {
        if (!preamble() || !header() || !body())
            return false;
        // Every variable lies on a line of the observation.
        for (int32_t i = 0; i < schema->entry_count; ++i)
            if (schema->entries[i].row >= schema->rows_per_observation)
                return fail();
        return true;
    }
};

} // namespace

extern "C" ds_stata_dct_s *ds_parse_stata_dct(const char *text, uint64_t length, int32_t *error_line)
{
    ds_stata_dct_s *schema = ds_stata_dct_new();
    if (!schema)
        return nullptr;
    Parser p{text, length};
    p.schema = schema;
    if (!text || !p.parse()) {
        if (!p.failed)
            p.fail();
        if (error_line)
            *error_line = p.line;
        // The caller gets a complete schema or none, and on success owns it.
        ds_stata_dct_free(schema);
        return nullptr;
    }
    return schema;
}
