#include "tfs.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A format read into a neutral form: fields with their styles and the
// literal text between them.
struct Token {
    int field = 0; // 0 for literal text
    int style = 0;
    std::string text;
};

using Tokens = std::vector<Token>;

// Fields that no bit of the mask stands for.
constexpr int kDayOfYear = 1 << 16;
constexpr int kIgnored = 1 << 17; // time zones and eras: read, never shown

void add_literal(Tokens &tokens, const std::string &text)
{
    if (text.empty())
        return;
    if (!tokens.empty() && tokens.back().field == 0)
        tokens.back().text += text;
    else
        tokens.push_back({0, 0, text});
}

void add_field(Tokens &tokens, int field, int style)
{
    tokens.push_back({field, style, {}});
}

// Length of the UTF-8 character starting at s.
size_t utf8_length(const char *s)
{
    const unsigned char c = static_cast<unsigned char>(*s);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    for (size_t i = 1; i < n; ++i)
        if (!s[i])
            return i;
    return n;
}

size_t run_length(const char *s, char c)
{
    size_t n = 0;
    while (s[n] == c)
        ++n;
    return n;
}

size_t run_length_ci(const char *s, char c)
{
    size_t n = 0;
    while (s[n] && std::tolower(static_cast<unsigned char>(s[n])) == c)
        ++n;
    return n;
}

bool starts_with_ci(const char *s, const char *prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (!*s || std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// --- Excel

// Excel's "m" is a minute right after an hour or right before a second
// (literals between do not count), else a month; resolved after reading.
constexpr int kExcelM = 1 << 18;

int excel_read(const char *s, Tokens &tokens)
{
    bool am_pm = false;
    while (*s && *s != ';') {
        const char c = *s;
        const char lower = char(std::tolower(static_cast<unsigned char>(c)));
        if (c == '"') {
            const char *end = std::strchr(s + 1, '"');
            if (!end)
                return TFS_ERROR_SYNTAX;
            add_literal(tokens, std::string(s + 1, end));
            s = end + 1;
        } else if (c == '\\') {
            if (!s[1])
                return TFS_ERROR_SYNTAX;
            const size_t n = utf8_length(s + 1);
            add_literal(tokens, std::string(s + 1, n));
            s += 1 + n;
        } else if (c == '_') {
            // Space as wide as the next character.
            if (!s[1])
                return TFS_ERROR_SYNTAX;
            add_literal(tokens, " ");
            s += 1 + utf8_length(s + 1);
        } else if (c == '*') {
            // Fill character: nothing of the date.
            if (!s[1])
                return TFS_ERROR_SYNTAX;
            s += 1 + utf8_length(s + 1);
        } else if (c == '[') {
            const char *end = std::strchr(s, ']');
            if (!end)
                return TFS_ERROR_SYNTAX;
            const std::string inner(s + 1, end);
            std::string low;
            for (char ch : inner)
                low += char(std::tolower(static_cast<unsigned char>(ch)));
            // Elapsed hours, minutes or seconds.
            if (!low.empty() && low.find_first_not_of('h') == std::string::npos)
                add_field(tokens, TFS_FIELD_HOUR, low.size() >= 2 ? 2 : 1);
            else if (!low.empty() && low.find_first_not_of('m') == std::string::npos)
                add_field(tokens, TFS_FIELD_MINUTE, low.size() >= 2 ? 2 : 1);
            else if (!low.empty() && low.find_first_not_of('s') == std::string::npos)
                add_field(tokens, TFS_FIELD_SECOND, low.size() >= 2 ? 2 : 1);
            // Colours, conditions and locale tags show no field.
            s = end + 1;
        } else if (starts_with_ci(s, "am/pm")) {
            add_field(tokens, TFS_FIELD_AM_PM, std::islower(static_cast<unsigned char>(c)) ? TFS_STYLE_LOWER_CASE
                                                                                             : TFS_STYLE_ABBREVIATED);
            am_pm = true;
            s += 5;
        } else if (starts_with_ci(s, "a/p")) {
            add_field(tokens, TFS_FIELD_AM_PM, TFS_STYLE_NARROW);
            am_pm = true;
            s += 3;
        } else if (lower == 'y' || lower == 'e') {
            const size_t n = run_length_ci(s, lower);
            add_field(tokens, TFS_FIELD_YEAR, lower == 'e' || n > 2 ? 4 : 2);
            s += n;
        } else if (lower == 'm') {
            const size_t n = run_length_ci(s, 'm');
            const int style = n == 1 ? 1 : n == 2 ? 2 : n == 3 ? 5 : n == 4 ? 6 : 8;
            add_field(tokens, n <= 2 ? kExcelM : TFS_FIELD_MONTH, style);
            s += n;
        } else if (lower == 'd') {
            const size_t n = run_length_ci(s, 'd');
            if (n <= 2)
                add_field(tokens, TFS_FIELD_DAY, int(n));
            else
                add_field(tokens, TFS_FIELD_WEEKDAY, n == 3 ? 5 : 6);
            s += n;
        } else if (lower == 'h') {
            const size_t n = run_length_ci(s, 'h');
            add_field(tokens, TFS_FIELD_HOUR, n >= 2 ? 2 : 1);
            s += n;
        } else if (lower == 's') {
            const size_t n = run_length_ci(s, 's');
            add_field(tokens, TFS_FIELD_SECOND, n >= 2 ? 2 : 1);
            s += n;
        } else if (c == '.' && s[1] == '0' && !tokens.empty() && tokens.back().field == TFS_FIELD_SECOND) {
            const size_t n = run_length(s + 1, '0');
            add_literal(tokens, ".");
            add_field(tokens, TFS_FIELD_FRACTION, int(n));
            s += 1 + n;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '0' || c == '#' || c == '?' || c == '@' ||
                   c == '%') {
            // Number placeholders and letters Excel does not take bare.
            return TFS_ERROR_SYNTAX;
        } else {
            const size_t n = utf8_length(s);
            add_literal(tokens, std::string(s, n));
            s += n;
        }
    }
    // Minutes or months.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].field != kExcelM)
            continue;
        int before = 0, after = 0;
        for (size_t j = i; j-- > 0;)
            if (tokens[j].field) {
                before = tokens[j].field;
                break;
            }
        for (size_t j = i + 1; j < tokens.size(); ++j)
            if (tokens[j].field) {
                after = tokens[j].field;
                break;
            }
        tokens[i].field = before == TFS_FIELD_HOUR || after == TFS_FIELD_SECOND ? TFS_FIELD_MINUTE : TFS_FIELD_MONTH;
    }
    // Excel's hours follow the 12-hour clock when the format shows AM/PM.
    if (am_pm)
        for (Token &t : tokens)
            if (t.field == TFS_FIELD_HOUR)
                t.style = t.style == 2 ? TFS_STYLE_HOUR12_TWO_DIGITS : TFS_STYLE_HOUR12;
    bool any_field = false;
    for (const Token &t : tokens)
        any_field = any_field || t.field;
    return any_field ? TFS_OK : TFS_ERROR_SYNTAX;
}

// No-break spaces of locale patterns (U+00A0, U+202F) are spaces to the
// other notations.
size_t no_break_space_length(const std::string &text, size_t i)
{
    if (text.compare(i, 2, "\xC2\xA0") == 0)
        return 2;
    if (text.compare(i, 3, "\xE2\x80\xAF") == 0)
        return 3;
    return 0;
}

// Characters Excel shows as they are in a date format.
bool excel_plain(unsigned char c)
{
    return std::strchr(" -/:,.()+$'&^~{}<>=!", c) != nullptr && c != 0;
}

int excel_write(const Tokens &tokens, std::string &out)
{
    bool am_pm = false;
    for (const Token &t : tokens)
        am_pm = am_pm || t.field == TFS_FIELD_AM_PM;
    for (const Token &t : tokens) {
        const int s = t.style;
        switch (t.field) {
        case 0:
            for (size_t i = 0; i < t.text.size();) {
                const unsigned char c = static_cast<unsigned char>(t.text[i]);
                if (size_t space = no_break_space_length(t.text, i)) {
                    out += ' ';
                    i += space;
                    continue;
                }
                const size_t n = utf8_length(t.text.c_str() + i);
                if (!excel_plain(c))
                    out += '\\';
                out.append(t.text, i, n);
                i += n;
            }
            break;
        case TFS_FIELD_YEAR: out += s == 2 ? "yy" : "yyyy"; break;
        case TFS_FIELD_MONTH: out += s == 1 ? "m" : s == 2 ? "mm" : s == 5 || s == 9 ? "mmm" : s == 8 ? "mmmmm" : "mmmm"; break;
        case TFS_FIELD_DAY: out += s == 2 ? "dd" : "d"; break;
        case TFS_FIELD_WEEKDAY:
            if (s == 1)
                return TFS_ERROR_UNSUPPORTED;
            out += s == 6 || s == 7 ? "dddd" : "ddd";
            break;
        case TFS_FIELD_HOUR: {
            const bool twelve = s >= TFS_STYLE_HOUR12;
            // Excel has one kind of hour: its clock is set by AM/PM.
            if (twelve != am_pm)
                return TFS_ERROR_UNSUPPORTED;
            out += s == 2 || s == TFS_STYLE_HOUR12_TWO_DIGITS ? "hh" : "h";
            break;
        }
        case TFS_FIELD_MINUTE: out += s == 2 ? "mm" : "m"; break;
        case TFS_FIELD_SECOND: out += s == 2 ? "ss" : "s"; break;
        case TFS_FIELD_FRACTION:
            if (out.empty() || out.back() != '.')
                out += '.';
            out.append(size_t(s > 0 ? s : 1), '0');
            break;
        case TFS_FIELD_AM_PM: out += s == TFS_STYLE_NARROW ? "A/P" : s == TFS_STYLE_LOWER_CASE ? "am/pm" : "AM/PM"; break;
        case kIgnored: break;
        default: return TFS_ERROR_UNSUPPORTED;
        }
    }
    return TFS_OK;
}

// --- UTS #35

int uts_read(const char *s, Tokens &tokens)
{
    while (*s) {
        const char c = *s;
        if (c == '\'') {
            if (s[1] == '\'') {
                add_literal(tokens, "'");
                s += 2;
                continue;
            }
            std::string text;
            const char *p = s + 1;
            for (;;) {
                if (!*p)
                    return TFS_ERROR_SYNTAX;
                if (*p == '\'') {
                    if (p[1] == '\'') {
                        text += '\'';
                        p += 2;
                        continue;
                    }
                    break;
                }
                text += *p++;
            }
            add_literal(tokens, text);
            s = p + 1;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            const size_t n = utf8_length(s);
            add_literal(tokens, std::string(s, n));
            s += n;
            continue;
        }
        const int n = int(run_length(s, c));
        s += n;
        switch (c) {
        case 'y': case 'Y': case 'u': case 'U': case 'r':
            add_field(tokens, TFS_FIELD_YEAR, n == 2 ? 2 : n == 4 ? 4 : 1);
            break;
        case 'M': case 'L':
            add_field(tokens, TFS_FIELD_MONTH,
                      n == 1 ? 1 : n == 2 ? 2 : n == 3 ? 5 : n == 4 ? (c == 'L' ? 7 : 6) : 8);
            break;
        case 'Q': case 'q':
            add_field(tokens, TFS_FIELD_QUARTER, n <= 2 ? n : n == 3 ? 5 : n == 4 ? 6 : 8);
            break;
        case 'w': case 'W':
            add_field(tokens, TFS_FIELD_WEEK, n >= 2 ? 2 : 1);
            break;
        case 'd': add_field(tokens, TFS_FIELD_DAY, n >= 2 ? 2 : 1); break;
        case 'D': add_field(tokens, kDayOfYear, n >= 3 ? 3 : 1); break;
        case 'E': add_field(tokens, TFS_FIELD_WEEKDAY, n <= 3 ? 5 : n == 4 ? 6 : 8); break;
        case 'e': case 'c':
            add_field(tokens, TFS_FIELD_WEEKDAY, n <= 2 ? 1 : n == 3 ? 5 : n == 4 ? (c == 'c' ? 7 : 6) : 8);
            break;
        case 'a': case 'b': case 'B': add_field(tokens, TFS_FIELD_AM_PM, n >= 5 ? 8 : 5); break;
        case 'h': case 'K': add_field(tokens, TFS_FIELD_HOUR, n >= 2 ? 12 : 11); break;
        case 'H': case 'k': add_field(tokens, TFS_FIELD_HOUR, n >= 2 ? 2 : 1); break;
        case 'm': add_field(tokens, TFS_FIELD_MINUTE, n >= 2 ? 2 : 1); break;
        case 's': add_field(tokens, TFS_FIELD_SECOND, n >= 2 ? 2 : 1); break;
        case 'S': add_field(tokens, TFS_FIELD_FRACTION, n); break;
        case 'G': case 'z': case 'Z': case 'v': case 'V': case 'O': case 'X': case 'x':
            add_field(tokens, kIgnored, n);
            break;
        default: return TFS_ERROR_SYNTAX;
        }
    }
    return TFS_OK;
}

int uts_write(const Tokens &tokens, std::string &out)
{
    for (const Token &t : tokens) {
        const int s = t.style;
        switch (t.field) {
        case 0: {
            bool quote = false;
            for (char ch : t.text)
                quote = quote || std::isalpha(static_cast<unsigned char>(ch));
            if (quote)
                out += '\'';
            for (char ch : t.text)
                out += ch == '\'' ? std::string("''") : std::string(1, ch);
            if (quote)
                out += '\'';
            break;
        }
        case TFS_FIELD_YEAR: out += s == 2 ? "yy" : s == 4 ? "yyyy" : "y"; break;
        case TFS_FIELD_MONTH:
            out += s == 1 ? "M" : s == 2 ? "MM" : s == 5 || s == 9 ? "MMM" : s == 7 ? "LLLL" : s == 8 ? "MMMMM" : "MMMM";
            break;
        case TFS_FIELD_QUARTER: out += s == 2 ? "QQ" : s == 5 ? "QQQ" : s == 6 ? "QQQQ" : "Q"; break;
        case TFS_FIELD_WEEK: out += s == 2 ? "ww" : "w"; break;
        case TFS_FIELD_DAY: out += s == 2 ? "dd" : "d"; break;
        case kDayOfYear: out += s == 3 ? "DDD" : "D"; break;
        case TFS_FIELD_WEEKDAY: out += s == 1 ? "e" : s == 6 ? "EEEE" : s == 7 ? "cccc" : s == 8 ? "EEEEE" : "EEE"; break;
        case TFS_FIELD_HOUR: out += s == 1 ? "H" : s == 2 ? "HH" : s == 12 ? "hh" : "h"; break;
        case TFS_FIELD_MINUTE: out += s == 2 ? "mm" : "m"; break;
        case TFS_FIELD_SECOND: out += s == 2 ? "ss" : "s"; break;
        case TFS_FIELD_FRACTION: out.append(size_t(s > 0 ? s : 1), 'S'); break;
        case TFS_FIELD_AM_PM: out += s == 8 ? "aaaaa" : "a"; break;
        case kIgnored: break;
        default: return TFS_ERROR_UNSUPPORTED;
        }
    }
    return TFS_OK;
}

// --- Stata

struct StataCode {
    const char *code;
    int field;
    int style;
};

// Longer codes first, so that "Month" is not read as "Mon" and "th".
const StataCode kStataCodes[] = {
    {"DAYNAME", TFS_FIELD_WEEKDAY, 6}, {"Dayname", TFS_FIELD_WEEKDAY, 6},
    {"Month", TFS_FIELD_MONTH, 6},     {"month", TFS_FIELD_MONTH, 6},
    {"A.M.", TFS_FIELD_AM_PM, 5},      {"a.m.", TFS_FIELD_AM_PM, 9},
    {".sss", TFS_FIELD_FRACTION, 3},   {".ss", TFS_FIELD_FRACTION, 2},
    {".s", TFS_FIELD_FRACTION, 1},     {"JJJ", kDayOfYear, 3},
    {"jjj", kDayOfYear, 1},            {"Mon", TFS_FIELD_MONTH, 5},
    {"mon", TFS_FIELD_MONTH, 9},       {"Day", TFS_FIELD_WEEKDAY, 5},
    {"day", TFS_FIELD_WEEKDAY, 9},     {"Da", TFS_FIELD_WEEKDAY, 8},
    {"da", TFS_FIELD_WEEKDAY, 8},      {"CC", TFS_FIELD_CENTURY, 2},
    {"cc", TFS_FIELD_CENTURY, 1},      {"YY", TFS_FIELD_YEAR, 2},
    {"yy", TFS_FIELD_YEAR, 2},         {"NN", TFS_FIELD_MONTH, 2},
    {"nn", TFS_FIELD_MONTH, 1},        {"DD", TFS_FIELD_DAY, 2},
    {"dd", TFS_FIELD_DAY, 1},          {"WW", TFS_FIELD_WEEK, 2},
    {"ww", TFS_FIELD_WEEK, 1},         {"HH", TFS_FIELD_HOUR, 2},
    {"Hh", TFS_FIELD_HOUR, 12},        {"hH", TFS_FIELD_HOUR, 1},
    {"hh", TFS_FIELD_HOUR, 11},        {"MM", TFS_FIELD_MINUTE, 2},
    {"mm", TFS_FIELD_MINUTE, 1},       {"SS", TFS_FIELD_SECOND, 2},
    {"ss", TFS_FIELD_SECOND, 1},       {"AM", TFS_FIELD_AM_PM, 5},
    {"am", TFS_FIELD_AM_PM, 9},        {"h", TFS_FIELD_HALF_YEAR, 1},
    {"q", TFS_FIELD_QUARTER, 1},
};

// The details each Stata type shows when none are given.
const char *stata_default_details(char type)
{
    switch (type) {
    case 'c': case 'C': return "DDmonCCYY_HH:MM:SS.sss";
    case 'd': return "DDmonCCYY";
    case 'w': return "CCYY!www";
    case 'm': return "CCYY!mnn";
    case 'q': return "CCYY!qq";
    case 'h': return "CCYY!hh";
    case 'y': return "CCYY";
    default: return nullptr;
    }
}

int stata_read_details(const char *s, Tokens &tokens)
{
    while (*s) {
        bool matched = false;
        for (const StataCode &code : kStataCodes) {
            const size_t n = std::strlen(code.code);
            if (std::strncmp(s, code.code, n) == 0) {
                if (code.field == TFS_FIELD_FRACTION)
                    add_literal(tokens, ".");
                add_field(tokens, code.field, code.style);
                s += n;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        const char c = *s;
        if (c == '_') {
            add_literal(tokens, " ");
            ++s;
        } else if (c == '+') {
            ++s;
        } else if (c == '!') {
            if (!s[1])
                return TFS_ERROR_SYNTAX;
            const size_t n = utf8_length(s + 1);
            add_literal(tokens, std::string(s + 1, n));
            s += 1 + n;
        } else if (std::strchr(".,:-/\\ ", c)) {
            add_literal(tokens, std::string(1, c));
            ++s;
        } else {
            return TFS_ERROR_SYNTAX;
        }
    }
    // A century right before a two-digit year is the full year.
    Tokens merged;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].field == TFS_FIELD_CENTURY && i + 1 < tokens.size() && tokens[i + 1].field == TFS_FIELD_YEAR) {
            merged.push_back({TFS_FIELD_YEAR, tokens[i].style == 2 ? 4 : 1, {}});
            ++i;
        } else {
            merged.push_back(tokens[i]);
        }
    }
    tokens.swap(merged);
    return TFS_OK;
}

int stata_read(const char *s, Tokens &tokens)
{
    if (s[0] == '%') {
        const char *p = s + 1;
        if (*p == '-')
            ++p;
        if (p[0] != 't' || !p[1])
            return TFS_ERROR_SYNTAX;
        const char type = p[1];
        const char *defaults = stata_default_details(type);
        if (!defaults)
            return TFS_ERROR_SYNTAX;
        const char *details = p + 2;
        return stata_read_details(*details ? details : defaults, tokens);
    }
    return stata_read_details(s, tokens);
}

int stata_write(const Tokens &tokens, std::string &out)
{
    for (const Token &t : tokens) {
        const int s = t.style;
        switch (t.field) {
        case 0:
            for (size_t i = 0; i < t.text.size();) {
                const char c = t.text[i];
                if (size_t space = no_break_space_length(t.text, i)) {
                    out += '_';
                    i += space;
                    continue;
                }
                const size_t n = utf8_length(t.text.c_str() + i);
                if (c == ' ')
                    out += '_';
                else if (n == 1 && std::strchr(".,:-/\\", c))
                    out += c;
                else
                    out += '!' + t.text.substr(i, n);
                i += n;
            }
            break;
        case TFS_FIELD_YEAR: out += s == 2 ? "YY" : "CCYY"; break;
        case TFS_FIELD_CENTURY: out += s == 1 ? "cc" : "CC"; break;
        case TFS_FIELD_MONTH: out += s == 1 ? "nn" : s == 2 ? "NN" : s == 9 ? "mon" : s == 5 || s == 8 ? "Mon" : "Month"; break;
        case TFS_FIELD_DAY: out += s == 2 ? "DD" : "dd"; break;
        case kDayOfYear: out += s == 3 ? "JJJ" : "jjj"; break;
        case TFS_FIELD_WEEKDAY:
            if (s == 1)
                return TFS_ERROR_UNSUPPORTED;
            out += s == 6 || s == 7 ? "Dayname" : s == 8 ? "Da" : s == 9 ? "day" : "Day";
            break;
        case TFS_FIELD_WEEK: out += s == 2 ? "WW" : "ww"; break;
        case TFS_FIELD_QUARTER: out += "q"; break;
        case TFS_FIELD_HALF_YEAR: out += "h"; break;
        case TFS_FIELD_HOUR: out += s == 1 ? "hH" : s == 2 ? "HH" : s == 12 ? "Hh" : "hh"; break;
        case TFS_FIELD_MINUTE: out += s == 2 ? "MM" : "mm"; break;
        case TFS_FIELD_SECOND: out += s == 2 ? "SS" : "ss"; break;
        case TFS_FIELD_FRACTION:
            // Stata's fraction codes carry their own point.
            if (!out.empty() && out.back() == '.')
                out.pop_back();
            out += s <= 1 ? ".s" : s == 2 ? ".ss" : ".sss";
            break;
        case TFS_FIELD_AM_PM: out += s == 9 ? "am" : "AM"; break;
        case kIgnored: break;
        default: return TFS_ERROR_UNSUPPORTED;
        }
    }
    return TFS_OK;
}

int read_format(const char *format, int notation, Tokens &tokens)
{
    if (!format)
        return TFS_ERROR_ARGUMENT;
    switch (notation) {
    case TFS_FORMAT_EXCEL: return excel_read(format, tokens);
    case TFS_FORMAT_STATA: return stata_read(format, tokens);
    case TFS_FORMAT_UTS35: return uts_read(format, tokens);
    default: return TFS_ERROR_ARGUMENT;
    }
}

} // namespace

extern "C" int tfs_convert(const char *format, int from, char *out, int to, size_t size)
{
    if (!out || size == 0)
        return TFS_ERROR_ARGUMENT;
    out[0] = '\0';
    Tokens tokens;
    if (int rc = read_format(format, from, tokens))
        return rc;
    std::string result;
    int rc;
    switch (to) {
    case TFS_FORMAT_EXCEL: rc = excel_write(tokens, result); break;
    case TFS_FORMAT_STATA: rc = stata_write(tokens, result); break;
    case TFS_FORMAT_UTS35: rc = uts_write(tokens, result); break;
    default: return TFS_ERROR_ARGUMENT;
    }
    if (rc)
        return rc;
    if (result.size() + 1 > size)
        return TFS_ERROR_BUFFER;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return TFS_OK;
}

extern "C" int tfs_field_mask(const char *format, int notation, uint16_t *mask)
{
    if (!mask)
        return TFS_ERROR_ARGUMENT;
    Tokens tokens;
    if (int rc = read_format(format, notation, tokens))
        return rc;
    unsigned bits = 0;
    for (const Token &t : tokens) {
        if (t.field == kDayOfYear)
            bits |= TFS_FIELD_DAY;
        else if (t.field > 0 && t.field <= TFS_FIELD_CENTURY)
            bits |= unsigned(t.field);
    }
    *mask = uint16_t(bits);
    return TFS_OK;
}

extern "C" int tfs_field_style(const char *format, int notation, int field, int32_t *style)
{
    if (!style || field <= 0)
        return TFS_ERROR_ARGUMENT;
    Tokens tokens;
    if (int rc = read_format(format, notation, tokens))
        return rc;
    for (const Token &t : tokens) {
        if (t.field == field) {
            *style = t.style;
            return TFS_OK;
        }
    }
    *style = TFS_STYLE_NONE;
    return TFS_OK;
}
