#include "DSJSONSerialization.h"
#include "DSPlatformError.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const DSPropertyList::Data &bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool base64_decode(const std::string &text, DSPropertyList::Data *out)
{
    if (text.size() % 4 != 0)
        return false;
    out->clear();
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '=') {
            if (i + 2 < text.size())
                return false;
            padding++;
            continue;
        }
        if (padding)
            return false;
        const char *p = std::strchr(kBase64, c);
        if (!p || c == '\0')
            return false;
        acc = (acc << 6) | uint32_t(p - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(uint8_t((acc >> bits) & 0xFF));
        }
    }
    return padding <= 2;
}

void write_string(std::string &out, const std::string &s)
{
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buffer[8];
                snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

void write_newline(std::string &out, bool pretty, int depth)
{
    if (!pretty)
        return;
    out += '\n';
    out.append(size_t(depth) * 2, ' ');
}

void write_value(std::string &out, const DSPropertyList &v, bool pretty, int depth)
{
    using Type = DSPropertyList::Type;
    switch (v.type()) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += v.boolValue() ? "true" : "false"; break;
    case Type::Integer: out += v.stringValue(); break;
    case Type::Double: {
        double d = v.doubleValue();
        if (!std::isfinite(d)) {
            out += "{\"$double\":";
            write_string(out, v.stringValue());
            out += '}';
            break;
        }
        std::string text = v.stringValue();
        if (text.find_first_of(".eE") == std::string::npos)
            text += ".0";
        out += text;
        break;
    }
    case Type::String: write_string(out, *v.string()); break;
    case Type::Data:
        out += "{\"$data\":";
        write_string(out, base64_encode(*v.dataBytes()));
        out += '}';
        break;
    case Type::Array: {
        const auto &array = *v.array();
        out += '[';
        for (size_t i = 0; i < array.size(); i++) {
            if (i)
                out += ',';
            write_newline(out, pretty, depth + 1);
            write_value(out, array[i], pretty, depth + 1);
        }
        if (!array.empty())
            write_newline(out, pretty, depth);
        out += ']';
        break;
    }
    case Type::Dictionary: {
        const auto &dict = *v.dictionary();
        out += '{';
        bool first = true;
        for (const auto &[key, member] : dict) {
            if (!first)
                out += ',';
            first = false;
            write_newline(out, pretty, depth + 1);
            write_string(out, key);
            out += pretty ? ": " : ":";
            write_value(out, member, pretty, depth + 1);
        }
        if (!dict.empty())
            write_newline(out, pretty, depth);
        out += '}';
        break;
    }
    }
}

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 512;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool parse(DSPropertyList *out)
    {
        skip_space();
        if (!value(out, 0))
            return false;
        skip_space();
        if (pos_ != text_.size())
            return fail("unexpected text after the value");
        return true;
    }

    std::string message;

private:
    std::string_view text_;
    size_t pos_ = 0;

    bool fail(const char *what)
    {
        message = std::string(what) + " at offset " + std::to_string(pos_);
        return false;
    }

    void skip_space()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            pos_++;
    }

    bool literal(const char *word)
    {
        size_t n = std::strlen(word);
        if (text_.substr(pos_, n) != word)
            return false;
        pos_ += n;
        return true;
    }

    bool value(DSPropertyList *out, int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        if (pos_ >= text_.size())
            return fail("unexpected end of text");
        char c = text_[pos_];
        if (c == '{')
            return object(out, depth);
        if (c == '[')
            return array(out, depth);
        if (c == '"') {
            std::string s;
            if (!string(&s))
                return false;
            *out = DSPropertyList(std::move(s));
            return true;
        }
        if (literal("true")) {
            *out = DSPropertyList(true);
            return true;
        }
        if (literal("false")) {
            *out = DSPropertyList(false);
            return true;
        }
        if (literal("null")) {
            *out = DSPropertyList();
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(out);
        return fail("unexpected character");
    }

    bool number(DSPropertyList *out)
    {
        size_t start = pos_;
        if (text_[pos_] == '-')
            pos_++;
        if (pos_ >= text_.size() || !(text_[pos_] >= '0' && text_[pos_] <= '9'))
            return fail("malformed number");
        if (text_[pos_] == '0')
            pos_++;
        else
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                pos_++;
        bool integral = true;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            integral = false;
            pos_++;
            size_t digits = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                pos_++;
            if (pos_ == digits)
                return fail("malformed number");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            integral = false;
            pos_++;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                pos_++;
            size_t digits = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                pos_++;
            if (pos_ == digits)
                return fail("malformed number");
        }
        const char *first = text_.data() + start;
        const char *last = text_.data() + pos_;
        if (integral) {
            int64_t i = 0;
            auto result = std::from_chars(first, last, i);
            if (result.ec == std::errc() && result.ptr == last) {
                *out = DSPropertyList(i);
                return true;
            }
        }
        double d = 0;
        auto result = std::from_chars(first, last, d);
        if (result.ptr != last || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
            return fail("malformed number");
        if (result.ec == std::errc::result_out_of_range) {
            // Too large is infinite, too small is zero, with the number's sign.
            std::string_view digits(first, size_t(last - first));
            size_t e = digits.find_first_of("eE");
            bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
            d = tiny ? 0.0 : INFINITY;
            if (*first == '-')
                d = -d;
        }
        *out = DSPropertyList(d);
        return true;
    }

    static void append_utf8(std::string &s, uint32_t cp)
    {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(uint32_t *out)
    {
        if (pos_ + 4 > text_.size())
            return fail("malformed escape");
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            char c = text_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return fail("malformed escape");
        }
        *out = v;
        return true;
    }

    bool string(std::string *out)
    {
        pos_++; // opening quote
        std::string s;
        while (true) {
            if (pos_ >= text_.size())
                return fail("unterminated string");
            unsigned char c = (unsigned char)text_[pos_];
            if (c == '"') {
                pos_++;
                break;
            }
            if (c < 0x20)
                return fail("control character in string");
            if (c != '\\') {
                s += char(c);
                pos_++;
                continue;
            }
            pos_++;
            if (pos_ >= text_.size())
                return fail("unterminated string");
            char e = text_[pos_++];
            switch (e) {
            case '"': s += '"'; break;
            case '\\': s += '\\'; break;
            case '/': s += '/'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                uint32_t cp = 0;
                if (!hex4(&cp))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low = 0;
                    if (text_.substr(pos_, 2) != "\\u")
                        return fail("unpaired surrogate");
                    pos_ += 2;
                    if (!hex4(&low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("unpaired surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return fail("unpaired surrogate");
                }
                append_utf8(s, cp);
                break;
            }
            default: return fail("malformed escape");
            }
        }
        *out = std::move(s);
        return true;
    }

    bool array(DSPropertyList *out, int depth)
    {
        pos_++;
        DSPropertyList::Array items;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            pos_++;
            *out = DSPropertyList(std::move(items));
            return true;
        }
        while (true) {
            skip_space();
            DSPropertyList item;
            if (!value(&item, depth + 1))
                return false;
            items.push_back(std::move(item));
            skip_space();
            if (pos_ >= text_.size())
                return fail("unterminated array");
            if (text_[pos_] == ',') {
                pos_++;
                continue;
            }
            if (text_[pos_] == ']') {
                pos_++;
                break;
            }
            return fail("expected ',' or ']'");
        }
        *out = DSPropertyList(std::move(items));
        return true;
    }

    bool object(DSPropertyList *out, int depth)
    {
        pos_++;
        DSPropertyList::Dictionary dict;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            pos_++;
            *out = DSPropertyList(std::move(dict));
            return true;
        }
        while (true) {
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != '"')
                return fail("expected a member name");
            std::string key;
            if (!string(&key))
                return false;
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != ':')
                return fail("expected ':'");
            pos_++;
            skip_space();
            DSPropertyList member;
            if (!value(&member, depth + 1))
                return false;
            dict[std::move(key)] = std::move(member);
            skip_space();
            if (pos_ >= text_.size())
                return fail("unterminated object");
            if (text_[pos_] == ',') {
                pos_++;
                continue;
            }
            if (text_[pos_] == '}') {
                pos_++;
                break;
            }
            return fail("expected ',' or '}'");
        }
        // The two tagged forms of values JSON cannot hold.
        if (dict.size() == 1) {
            const auto &[key, member] = *dict.begin();
            if (key == "$data" && member.string()) {
                DSPropertyList::Data bytes;
                if (!base64_decode(*member.string(), &bytes))
                    return fail("malformed base64 data");
                *out = DSPropertyList::data(std::move(bytes));
                return true;
            }
            if (key == "$double" && member.string()) {
                const std::string &s = *member.string();
                double d;
                if (s == "nan")
                    d = NAN;
                else if (s == "inf")
                    d = INFINITY;
                else if (s == "-inf")
                    d = -INFINITY;
                else
                    return fail("malformed $double");
                *out = DSPropertyList(d);
                return true;
            }
        }
        *out = DSPropertyList(std::move(dict));
        return true;
    }
};

} // namespace

std::string DSJSONSerialization::dataWithJSONObject(const DSPropertyList &object, bool pretty)
{
    std::string out;
    write_value(out, object, pretty, 0);
    if (pretty)
        out += '\n';
    return out;
}

std::optional<DSPropertyList> DSJSONSerialization::JSONObjectWithData(std::string_view text, DSError *error)
{
    Reader reader(text);
    DSPropertyList result;
    if (!reader.parse(&result)) {
        ds_set_error(error, DSPlatformError::JSONMalformed, "Error parsing JSON: " + reader.message);
        return std::nullopt;
    }
    return result;
}
