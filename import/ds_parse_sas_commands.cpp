#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ds_commands_lexer.h"
#include "ds_parse_commands.h"

namespace {

constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxFormatBytes = 64;
constexpr size_t kMaxTextBytes = 1024;
constexpr size_t kMaxValueBytes = 255;
constexpr int64_t kMaxColumn = 1 << 24;

std::string cut(const std::string &s, size_t n)
{
    if (s.size() <= n)
        return s;
    size_t k = n;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80)
        --k;
    return s.substr(0, k);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_name(const DSCommandToken &t)
{
    return t.kind == DSCommandToken::Word && !t.text.empty() && t.text.back() != '.' &&
           (std::isalpha(static_cast<unsigned char>(t.text[0])) || t.text[0] == '_') &&
           t.text.find_first_of("$&%#@", 1) == std::string::npos;
}

// An informat or format: "$10.", "$CHAR10.", "8.", "8.2", "COMMA10.2",
// "sexfmt.". Answers whether it is one, with its name part (letters, with a
// leading "$"), width and decimals (-1 when not written).
struct Informat {
    bool string = false;
    std::string name;
    int64_t width = -1;
    int32_t decimals = -1;
};

bool read_informat(const DSCommandToken &t, Informat *out)
{
    if ((t.kind != DSCommandToken::Word && t.kind != DSCommandToken::Number) || t.text.find('.') == std::string::npos)
        return false;
    const std::string &s = t.text;
    size_t i = 0;
    if (s[0] == '$') {
        out->string = true;
        ++i;
    }
    const size_t name_start = i;
    while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_'))
        ++i;
    out->name = s.substr(0, i);
    const size_t width_start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    if (i > width_start) {
        if (i - width_start > 7)
            return false;
        out->width = std::atoll(s.substr(width_start, i - width_start).c_str());
    }
    // A name that ends in digits (fmt1.) keeps them in its name.
    if (i >= s.size() || s[i] != '.')
        return false;
    ++i;
    const size_t decimals_start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i;
    if (i != s.size())
        return false;
    if (i > decimals_start) {
        if (i - decimals_start > 2)
            return false;
        out->decimals = std::atoi(s.substr(decimals_start).c_str());
    }
    (void)name_start;
    return true;
}

struct SASParser {
    DSCommandLexer lex;
    void *context;
    ds_commands_setting_callback setting;
    ds_commands_variable_callback variable;
    ds_commands_label_callback label;
    ds_commands_value_label_callback value_label;
    ds_commands_format_callback format;
    int32_t error_line = 0;
    bool failed = false;
    uint64_t labelled = 0; // values labelled so far

    bool fail(const DSCommandToken &t)
    {
        if (!failed) {
            failed = true;
            error_line = t.line;
            std::fprintf(stderr, "Error parsing SAS file around line #%d, col #%ld (%c)\n", t.line,
                         static_cast<long>(t.column), t.kind == DSCommandToken::End ? 0 : lex.byteAt(t.pos));
        }
        return false;
    }

    void report_variable(const std::string &name, int64_t row, int64_t start, int64_t width, int32_t type,
                         int32_t decimals)
    {
        if (variable)
            variable(lower(cut(name, kMaxNameBytes)).c_str(), row, start, width, type, decimals, context);
    }

    bool skip_statement()
    {
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.kind == DSCommandToken::End)
                return fail(t);
            if (t.is(';'))
                return true;
        }
    }

    // keyword = value, the options of INFILE, FILENAME, OPTIONS, PROC and
    // VALUE; a bare word is an option too (MISSOVER, DSD).
    bool option(const DSCommandToken &key)
    {
        if (!lex.peek().is('='))
            return true;
        lex.next();
        DSCommandToken value = lex.next();
        if (value.kind == DSCommandToken::End || value.kind == DSCommandToken::Mark)
            return fail(value);
        const std::string k = lower(key.text);
        if (k == "firstobs") {
            if (value.kind != DSCommandToken::Number || !value.integral || value.number > INT32_MAX)
                return fail(value);
            if (setting)
                setting(DS_COMMANDS_SETTING_FIRST_LINE, static_cast<int64_t>(value.number), context);
        } else if (k == "dlm" || k == "delimiter") {
            int64_t c = 0;
            if (value.kind == DSCommandToken::Number && value.integral && value.number < 256) {
                c = static_cast<int64_t>(value.number);
            } else if (value.kind == DSCommandToken::Hex) {
                c = std::strtol(value.text.c_str(), nullptr, 16) & 0xFF;
            }
            if (c == 0 && value.kind == DSCommandToken::Quoted && !value.text.empty())
                c = static_cast<unsigned char>(value.text[0]);
            if (c != 0 && setting)
                setting(DS_COMMANDS_SETTING_DELIMITER, c, context);
        }
        return true;
    }

    bool options_to_end()
    {
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is(';'))
                return true;
            if (t.kind == DSCommandToken::End)
                return fail(t);
            if (t.kind == DSCommandToken::Word && !option(t))
                return false;
        }
    }

    bool whole(const DSCommandToken &t, int64_t *out, int64_t min)
    {
        if (t.kind != DSCommandToken::Number || !t.integral || t.number > kMaxColumn || t.number < min)
            return fail(t);
        *out = static_cast<int64_t>(t.number);
        return true;
    }

    bool input()
    {
        int64_t row = 0, start = 0;
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is(';'))
                return true;
            if (t.is('#')) {
                int64_t n = 0;
                if (!whole(lex.next(), &n, 1) || n > 4096)
                    return false;
                row = n - 1;
                start = 0;
                continue;
            }
            if (t.is('@')) {
                int64_t n = 0;
                if (!whole(lex.next(), &n, 1))
                    return false;
                start = n - 1;
                continue;
            }
            if (t.is('+')) {
                int64_t n = 0;
                if (!whole(lex.next(), &n, 0))
                    return false;
                start += n;
                continue;
            }
            if (!is_name(t))
                return fail(t);
            bool string = false;
            DSCommandToken next = lex.peek();
            if (next.kind == DSCommandToken::Word && next.text == "$") {
                lex.next();
                string = true;
                next = lex.peek();
            }
            Informat informat;
            if (next.kind == DSCommandToken::Number && next.integral) {
                // Column input: start-end.
                lex.next();
                int64_t first = 0, last = 0;
                if (!whole(next, &first, 1))
                    return false;
                last = first;
                if (lex.peek().is('-')) {
                    lex.next();
                    DSCommandToken end = lex.next();
                    if (!whole(end, &last, first))
                        return false;
                }
                int32_t decimals = -1;
                // An optional .d after the columns gives implied decimals.
                if (lex.peek().kind == DSCommandToken::Number && lex.peek().text.size() >= 2 &&
                    lex.peek().text.size() <= 3 && lex.peek().text[0] == '.') {
                    DSCommandToken d = lex.next();
                    decimals = std::atoi(d.text.c_str() + 1);
                }
                report_variable(t.text, row, first - 1, last - first + 1, string ? 0 : 5, decimals);
                start = last;
            } else if (read_informat(next, &informat)) {
                lex.next();
                if (informat.width <= 0 || informat.width > kMaxColumn)
                    return fail(next);
                const bool is_string = string || informat.string;
                report_variable(t.text, row, start, informat.width, is_string ? 0 : 5,
                                is_string ? -1 : std::max(informat.decimals, 0));
                start += informat.width;
            }
            // A name alone (list input) declares nothing.
        }
    }

    bool length()
    {
        std::string name;
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is(';'))
                return true;
            if (is_name(t)) {
                name = t.text;
                continue;
            }
            bool string = false;
            if (t.kind == DSCommandToken::Word && t.text == "$") {
                string = true;
                t = lex.next();
            }
            if (t.kind != DSCommandToken::Number || name.empty())
                return fail(t);
            int64_t n = 0;
            if (!whole(t, &n, 1))
                return false;
            report_variable(name, -1, -1, n, string ? 0 : 5, -1);
        }
    }

    bool label_statement()
    {
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is(';'))
                return true;
            if (!is_name(t))
                return fail(t);
            if (!lex.next().is('='))
                return fail(lex.peek());
            DSCommandToken text = lex.next();
            if (text.kind != DSCommandToken::Quoted)
                return fail(text);
            if (label)
                label(lower(cut(t.text, kMaxNameBytes)).c_str(), cut(text.text, kMaxTextBytes).c_str(), context);
        }
    }

    bool attrib()
    {
        std::string name;
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is(';'))
                return true;
            if (name.empty() || !(t.isWord("FORMAT") || t.isWord("LABEL") || t.isWord("LENGTH") ||
                                  t.isWord("INFORMAT"))) {
                if (!is_name(t))
                    return fail(t);
                name = t.text;
                continue;
            }
            if (!lex.next().is('='))
                return fail(lex.peek());
            if (t.isWord("LABEL")) {
                DSCommandToken text = lex.next();
                if (text.kind != DSCommandToken::Quoted)
                    return fail(text);
                report_variable(name, -1, -1, 0, -1, -1);
                if (label)
                    label(lower(cut(name, kMaxNameBytes)).c_str(), cut(text.text, kMaxTextBytes).c_str(), context);
            } else if (t.isWord("LENGTH")) {
                DSCommandToken v = lex.next();
                bool string = false;
                if (v.kind == DSCommandToken::Word && v.text == "$") {
                    string = true;
                    v = lex.next();
                }
                int64_t n = 0;
                if (!whole(v, &n, 1))
                    return false;
                report_variable(name, -1, -1, n, string ? 0 : 5, -1);
            } else {
                Informat f;
                DSCommandToken v = lex.next();
                if (!read_informat(v, &f))
                    return fail(v);
                report_variable(name, -1, -1, 0, -1, -1);
                if (t.isWord("FORMAT") && format && !f.name.empty())
                    format(lower(cut(name, kMaxNameBytes)).c_str(), cut(f.name, kMaxFormatBytes).c_str(), context);
            }
        }
    }

    bool format_statement()
    {
        std::vector<std::string> names;
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is(';'))
                return true;
            Informat f;
            if (read_informat(t, &f)) {
                if (names.empty())
                    return fail(t);
                // The format applies to every name of its group.
                if (format && !f.name.empty() && f.name != "$")
                    for (const std::string &name : names)
                        format(lower(cut(name, kMaxNameBytes)).c_str(), cut(f.name, kMaxFormatBytes).c_str(),
                               context);
                names.clear();
                continue;
            }
            if (!is_name(t))
                return fail(t);
            names.push_back(t.text);
        }
    }

    bool integer_value(const DSCommandToken &first, double *out)
    {
        DSCommandToken t = first;
        bool negative = false;
        if (t.is('-')) {
            DSCommandToken n = lex.peek();
            if (n.kind != DSCommandToken::Number || n.spaced)
                return fail(n);
            negative = true;
            t = lex.next();
        }
        if (t.kind != DSCommandToken::Number)
            return fail(t);
        *out = negative ? -t.number : t.number;
        return true;
    }

    bool value_statement(bool invalue)
    {
        DSCommandToken name = lex.next();
        if (name.kind != DSCommandToken::Word || name.text.back() == '.')
            return fail(name);
        const std::string format_name = cut(name.text, kMaxFormatBytes);
        if (lex.peek().is('(')) {
            lex.next();
            for (;;) {
                DSCommandToken t = lex.next();
                if (t.is(')'))
                    break;
                if (t.kind == DSCommandToken::End)
                    return fail(t);
                if (t.kind == DSCommandToken::Word && !option(t))
                    return false;
            }
        }
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is(';'))
                return true;
            std::string text_value;
            double low = 0, high = 0;
            int kind = 0; // 0 none, 1 text, 2 number, 3 range
            if (t.kind == DSCommandToken::Quoted) {
                text_value = cut(t.text, kMaxValueBytes);
                kind = 1;
            } else if (t.kind == DSCommandToken::Word && is_name(t)) {
                // LOW, HIGH, OTHER: no single value to label.
                kind = 0;
                while (lex.peek().is('-') || lex.peek().kind == DSCommandToken::Number ||
                       (lex.peek().kind == DSCommandToken::Word && is_name(lex.peek())))
                    lex.next();
            } else {
                if (!integer_value(t, &low))
                    return false;
                high = low;
                kind = 2;
                if (lex.peek().is('-')) {
                    lex.next();
                    DSCommandToken h = lex.next();
                    if (h.kind == DSCommandToken::Word && is_name(h)) {
                        kind = 0; // 10 - HIGH
                    } else {
                        if (!integer_value(h, &high))
                            return false;
                        kind = 3;
                    }
                }
            }
            if (!lex.next().is('='))
                return fail(lex.peek());
            DSCommandToken text = lex.next();
            if (text.kind != DSCommandToken::Quoted && !(invalue && text.kind != DSCommandToken::End &&
                                                         !text.is(';')))
                return fail(text);
            if (invalue || kind == 0)
                continue;
            if (kind == 3 &&
                (low != std::floor(low) || high != std::floor(high) || high - low >= DS_COMMANDS_MAX_RANGE))
                return fail(text);
            labelled += kind != 3 ? 1 : high >= low ? static_cast<uint64_t>(high - low + 1) : 0;
            if (labelled > DS_COMMANDS_MAX_VALUE_LABELS)
                return fail(text);
            if (!value_label)
                continue;
            const std::string l = cut(text.text, kMaxTextBytes);
            if (kind == 1) {
                value_label(format_name.c_str(), text_value.c_str(), 0, l.c_str(), context);
            } else if (kind == 2) {
                value_label(format_name.c_str(), &low, 5, l.c_str(), context);
            } else {
                for (double v = low; v <= high; v += 1)
                    value_label(format_name.c_str(), &v, 5, l.c_str(), context);
            }
        }
    }

    bool statement()
    {
        if (lex.current() == '*') {
            if (!lex.skipPast(';', false))
                return fail(lex.here());
            return true;
        }
        DSCommandToken first = lex.next();
        if (first.is(';'))
            return true;
        if (first.kind != DSCommandToken::Word)
            return fail(first);
        const std::string w = lower(first.text);
        if (w == "input")
            return input();
        if (w == "length")
            return length();
        if (w == "label")
            return label_statement();
        if (w == "attrib")
            return attrib();
        if (w == "format")
            return format_statement();
        if (w == "value")
            return value_statement(false);
        if (w == "invalue")
            return value_statement(true);
        if (w == "infile" || w == "filename" || w == "options" || w == "libname")
            return options_to_end();
        if (w == "proc") {
            DSCommandToken which = lex.next();
            if (!(which.isWord("CONTENTS") || which.isWord("FORMAT") || which.isWord("PRINT")))
                return fail(which);
            return options_to_end();
        }
        if (w == "%let" || w == "data" || w == "footnote" || w == "if" || w == "missing" || w == "run")
            return skip_statement();
        return fail(first);
    }

    bool parse()
    {
        for (;;) {
            if (!lex.skipBlank())
                return fail(lex.here());
            if (lex.atEnd())
                return true;
            if (!statement())
                return false;
        }
    }
};

} // namespace

extern "C" int32_t ds_parse_sas_commands(const char *text, uint64_t length, void *context,
                                         ds_commands_setting_callback setting, ds_commands_variable_callback variable,
                                         ds_commands_label_callback label,
                                         ds_commands_value_label_callback value_label,
                                         ds_commands_format_callback format, int32_t *error_line)
{
    SASParser p{DSCommandLexer(text ? text : "", text ? length : 0, true), context, setting, variable, label,
                value_label, format};
    if (p.parse())
        return 0;
    if (error_line)
        *error_line = p.error_line;
    return 1;
}
