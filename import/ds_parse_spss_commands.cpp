#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ds_commands_lexer.h"
#include "ds_parse_commands.h"

namespace {

constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxTextBytes = 1024;
constexpr size_t kMaxValueBytes = 255;
constexpr size_t kMaxGroupNames = 1024;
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

struct SPSSParser {
    DSCommandLexer lex;
    void *context;
    ds_commands_setting_callback setting;
    ds_commands_variable_callback variable;
    ds_commands_label_callback label;
    ds_commands_value_label_callback value_label;
    int32_t error_line = 0;
    bool failed = false;
    uint64_t labelled = 0; // (variable, value) pairs labelled so far

    bool fail(const DSCommandToken &t)
    {
        if (!failed) {
            failed = true;
            error_line = t.line;
            std::fprintf(stderr, "Error parsing SPSS file around line #%d, col #%ld (%c)\n", t.line,
                         static_cast<long>(t.column), t.kind == DSCommandToken::End ? 0 : lex.byteAt(t.pos));
        }
        return false;
    }

    // Skips the rest of a command that is accepted and ignored.
    bool skip_command()
    {
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.kind == DSCommandToken::End)
                return fail(t);
            if (t.is('.'))
                return true;
        }
    }

    bool expect_mark(char c)
    {
        DSCommandToken t = lex.next();
        return t.is(c) || fail(t);
    }

    bool whole_number(const DSCommandToken &t, int64_t *out, int64_t max)
    {
        if (t.kind != DSCommandToken::Number || !t.integral || t.number > static_cast<double>(max))
            return fail(t);
        *out = static_cast<int64_t>(t.number);
        return true;
    }

    // "(A)", "(A10)", "(2)", "(F8.2)": sets the type and implied decimals.
    bool data_list_format(int32_t *type, int32_t *decimals)
    {
        lex.next(); // (
        DSCommandToken t = lex.next();
        if (t.kind == DSCommandToken::Number) {
            int64_t d = 0;
            if (!whole_number(t, &d, 16))
                return false;
            *decimals = static_cast<int32_t>(d);
        } else if (t.kind == DSCommandToken::Word && (t.text[0] == 'A' || t.text[0] == 'a') &&
                   t.text.find_first_not_of("0123456789", 1) == std::string::npos) {
            *type = 0;
        } else if (t.kind == DSCommandToken::Word && (t.text[0] == 'F' || t.text[0] == 'f')) {
            const size_t point = t.text.find('.');
            if (point != std::string::npos) {
                const std::string d = t.text.substr(point + 1);
                if (d.empty() || d.size() > 2 || d.find_first_not_of("0123456789") != std::string::npos)
                    return fail(t);
                *decimals = std::stoi(d);
            } else {
                *decimals = 0;
            }
        } else {
            return fail(t);
        }
        return expect_mark(')');
    }

    bool data_list()
    {
        int options = 0;
        for (;;) {
            DSCommandToken t = lex.peek();
            if (t.is('/'))
                break;
            lex.next();
            if (t.isWord("FILE")) {
                if (!expect_mark('='))
                    return false;
                DSCommandToken f = lex.next();
                if (f.kind != DSCommandToken::Quoted && f.kind != DSCommandToken::Word)
                    return fail(f);
            } else if (t.isWord("FIXED") || t.isWord("TABLE") || t.isWord("NOTABLE")) {
            } else if (t.isWord("RECORDS") || t.isWord("RECORD")) {
                if (!expect_mark('='))
                    return false;
                int64_t n = 0;
                if (!whole_number(lex.next(), &n, 4096))
                    return false;
            } else {
                return fail(t);
            }
            ++options;
        }
        if (options == 0)
            return fail(lex.peek());
        int64_t record = 0;
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is('.'))
                return true;
            if (!t.is('/'))
                return fail(t);
            if (lex.peek().kind == DSCommandToken::Number) {
                int64_t n = 0;
                const DSCommandToken number = lex.next();
                if (!whole_number(number, &n, 4096))
                    return false;
                if (n < 1)
                    return fail(number);
                record = n - 1;
            }
            // The record's variables.
            while (lex.peek().kind == DSCommandToken::Word) {
                DSCommandToken name = lex.next();
                DSCommandToken start_token = lex.next();
                int64_t start = 0, end = 0;
                if (!whole_number(start_token, &start, kMaxColumn))
                    return false;
                if (start < 1)
                    return fail(start_token);
                end = start;
                if (lex.peek().is('-')) {
                    lex.next();
                    DSCommandToken end_token = lex.next();
                    if (!whole_number(end_token, &end, kMaxColumn))
                        return false;
                    if (end < start)
                        return fail(end_token);
                }
                int32_t type = 5, decimals = -1;
                if (lex.peek().is('(') && !data_list_format(&type, &decimals))
                    return false;
                if (variable)
                    variable(cut(name.text, kMaxNameBytes).c_str(), record, start - 1, end - start + 1, type,
                             decimals, context);
            }
        }
    }

    // "A10", "ADATE10", "DATE10", "F8", "F8.2".
    bool get_data_format(const DSCommandToken &t, int32_t *type, int32_t *decimals)
    {
        if (t.kind != DSCommandToken::Word)
            return fail(t);
        size_t letters = 0;
        while (letters < t.text.size() && std::isalpha(static_cast<unsigned char>(t.text[letters])))
            ++letters;
        std::string head = t.text.substr(0, letters);
        for (char &ch : head)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string rest = t.text.substr(letters);
        const size_t point = rest.find('.');
        const std::string width = rest.substr(0, point);
        if (width.find_first_not_of("0123456789") != std::string::npos)
            return fail(t);
        *decimals = -1;
        if (head == "A" || head == "ADATE") {
            *type = 0;
        } else if (head == "DATE" || head == "F") {
            *type = 5;
        } else {
            return fail(t);
        }
        if (point != std::string::npos) {
            const std::string d = rest.substr(point + 1);
            if (head != "F" || d.empty() || d.size() > 2 || d.find_first_not_of("0123456789") != std::string::npos)
                return fail(t);
            *decimals = std::stoi(d);
        }
        return true;
    }

    bool get_data()
    {
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is('.'))
                return true;
            if (!t.is('/'))
                return fail(t);
            DSCommandToken key = lex.next();
            if (key.kind != DSCommandToken::Word)
                return fail(key);
            if (!expect_mark('='))
                return false;
            if (key.isWord("VARIABLES")) {
                while (lex.peek().kind == DSCommandToken::Word) {
                    DSCommandToken name = lex.next();
                    int32_t type = 5, decimals = -1;
                    if (!get_data_format(lex.next(), &type, &decimals))
                        return false;
                    if (variable)
                        variable(cut(name.text, kMaxNameBytes).c_str(), 0, 0, 0, type, decimals, context);
                }
                continue;
            }
            DSCommandToken value = lex.next();
            if (value.kind != DSCommandToken::Quoted && value.kind != DSCommandToken::Number &&
                value.kind != DSCommandToken::Word)
                return fail(value);
            if (key.isWord("FIRSTCASE")) {
                int64_t n = 0;
                if (!whole_number(value, &n, INT32_MAX))
                    return false;
                if (setting)
                    setting(DS_COMMANDS_SETTING_FIRST_LINE, n, context);
            } else if (key.isWord("DELIMITERS")) {
                if (value.kind != DSCommandToken::Quoted)
                    return fail(value);
                if (!value.text.empty() && setting)
                    setting(DS_COMMANDS_SETTING_DELIMITER, static_cast<unsigned char>(value.text[0]), context);
            }
            // Other subcommands may hold several values.
            while (!lex.peek().is('/') && !lex.peek().is('.')) {
                if (lex.next().kind == DSCommandToken::End)
                    return fail(lex.peek());
            }
        }
    }

    bool variable_labels()
    {
        for (;;) {
            DSCommandToken t = lex.next();
            if (t.is('.'))
                return true;
            if (t.is('/'))
                continue;
            if (t.kind != DSCommandToken::Word)
                return fail(t);
            DSCommandToken text = lex.next();
            if (text.kind != DSCommandToken::Quoted)
                return fail(text);
            if (label)
                label(cut(t.text, kMaxNameBytes).c_str(), cut(text.text, kMaxTextBytes).c_str(), context);
        }
    }

    // An integer value, with "-" written directly before a negative one.
    bool integer_value(double *out)
    {
        DSCommandToken t = lex.next();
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

    // False, failing at the label, past the bound on labelled values.
    bool report(const std::vector<std::string> &names, const void *value, int32_t type, const DSCommandToken &text)
    {
        labelled += names.size();
        if (labelled > DS_COMMANDS_MAX_VALUE_LABELS)
            return fail(text);
        if (!value_label)
            return true;
        const std::string l = cut(text.text, kMaxTextBytes);
        for (const std::string &name : names)
            value_label(name.c_str(), value, type, l.c_str(), context);
        return true;
    }

    bool value_labels()
    {
        for (;;) {
            std::vector<std::string> names;
            // After a "/", VARIABLE LEVEL and its list are accepted and ignored.
            if (lex.peek().isWord("VARIABLE")) {
                lex.next();
                if (!lex.next().isWord("LEVEL"))
                    return fail(lex.peek());
                while (!lex.peek().is('/') && !lex.peek().is('.'))
                    if (lex.next().kind == DSCommandToken::End)
                        return fail(lex.peek());
            }
            while (lex.peek().kind == DSCommandToken::Word) {
                DSCommandToken name = lex.next();
                if (names.size() < kMaxGroupNames)
                    names.push_back(cut(name.text, kMaxNameBytes));
            }
            for (;;) {
                DSCommandToken t = lex.peek();
                if (t.is('/')) {
                    lex.next();
                    break;
                }
                if (t.is('.')) {
                    lex.next();
                    DSCommandToken after = lex.peek();
                    if (after.kind != DSCommandToken::Quoted)
                        return true;
                    // "." is the system-missing value.
                    const double missing = NAN;
                    if (!report(names, &missing, 5, lex.next()))
                        return false;
                    continue;
                }
                if (names.empty())
                    return fail(t);
                if (t.kind == DSCommandToken::Quoted) {
                    lex.next();
                    DSCommandToken text = lex.next();
                    if (text.kind != DSCommandToken::Quoted)
                        return fail(text);
                    const std::string value = cut(t.text, kMaxValueBytes);
                    if (!report(names, value.c_str(), 0, text))
                        return false;
                    continue;
                }
                double low = 0;
                if (!integer_value(&low))
                    return false;
                double high = low;
                bool range = false;
                DSCommandToken dash = lex.peek();
                if ((dash.is('-') && dash.spaced) || dash.isWord("THRU")) {
                    lex.next();
                    if (!integer_value(&high))
                        return false;
                    range = true;
                }
                DSCommandToken text = lex.next();
                if (text.kind != DSCommandToken::Quoted)
                    return fail(text);
                if (!range) {
                    if (!report(names, &low, 5, text))
                        return false;
                    continue;
                }
                if (low != std::floor(low) || high != std::floor(high))
                    return fail(text);
                if (high - low >= DS_COMMANDS_MAX_RANGE ||
                    (high >= low && labelled + names.size() * static_cast<uint64_t>(high - low + 1) >
                                        DS_COMMANDS_MAX_VALUE_LABELS))
                    return fail(text);
                for (double v = low; v <= high; v += 1)
                    if (!report(names, &v, 5, text))
                        return false;
            }
        }
    }

    bool command()
    {
        if (lex.current() == '*') {
            if (!lex.skipPast('.', true))
                return fail(lex.here());
            return true;
        }
        DSCommandToken first = lex.next();
        if (first.kind != DSCommandToken::Word)
            return fail(first);
        if (first.text == "COMMENT") {
            if (!lex.skipPast('.', false))
                return fail(lex.here());
            return true;
        }
        auto second = [&](const char *w) {
            if (!lex.peek().isWord(w))
                return false;
            lex.next();
            return true;
        };
        if (first.isWord("DATA")) {
            if (second("LIST"))
                return data_list();
        } else if (first.isWord("GET")) {
            if (second("DATA"))
                return get_data();
            if (second("FILE"))
                return skip_command();
        } else if (first.isWord("VARIABLE")) {
            if (second("LABELS") || second("LABEL"))
                return variable_labels();
            if (second("LEVEL"))
                return skip_command();
        } else if (first.isWord("VALUE")) {
            if (second("LABELS"))
                return value_labels();
        } else if (first.isWord("DATASET") || first.isWord("FILE") || first.isWord("SELECT") ||
                   first.isWord("MISSING") || first.isWord("SAVE") || first.isWord("INPUT") || first.isWord("END")) {
            if ((first.isWord("DATASET") && second("NAME")) || (first.isWord("FILE") && second("HANDLE")) ||
                (first.isWord("SELECT") && second("IF")) || (first.isWord("MISSING") && second("VALUES")) ||
                (first.isWord("SAVE") && (second("OUTFILE") || second("DICTIONARY"))) ||
                (first.isWord("INPUT") && second("PROGRAM")) ||
                (first.isWord("END") && second("INPUT") && second("PROGRAM")))
                return skip_command();
        } else if (first.isWord("DISPLAY") || first.isWord("EXECUTE") || first.isWord("LIST") ||
                   first.isWord("FORMATS") || first.isWord("RECODE") || first.isWord("SET")) {
            return skip_command();
        }
        return fail(first);
    }

    bool parse()
    {
        for (;;) {
            if (!lex.skipBlank())
                return fail(lex.here());
            if (lex.atEnd())
                return true;
            if (!command())
                return false;
        }
    }
};

} // namespace

extern "C" int32_t ds_parse_spss_commands(const char *text, uint64_t length, void *context,
                                          ds_commands_setting_callback setting,
                                          ds_commands_variable_callback variable, ds_commands_label_callback label,
                                          ds_commands_value_label_callback value_label, int32_t *error_line)
{
    SPSSParser p{DSCommandLexer(text ? text : "", text ? length : 0, false), context, setting, variable, label,
                 value_label};
    if (p.parse())
        return 0;
    if (error_line)
        *error_line = p.error_line;
    return 1;
}
