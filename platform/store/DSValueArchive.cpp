/*
 * Turns a value into tagged bytes and back. Writing walks the value recursively and emits a kind
 * byte, then the payload, with a count in front of texts, data and collections. Reading goes
 * through a Reader, whose methods check the bytes left before moving on; the first failure sets
 * the error and unwinds the whole recursion. The two switches over Kind must stay in step, since
 * the bytes carry no other description of their layout.
 */
#include "store/DSValueArchive.h"
#include "DSStoreError.h"

#include <cstring>

namespace {

// The outermost value has depth 0, so a value inside 64 containers is still read and one inside 65
// is refused. This bounds the reader's recursion and so its use of the stack.
constexpr int kMaxDepth = 64;

void put_u8(std::vector<uint8_t> &out, uint8_t v)
{
    out.push_back(v);
}

void put_u64(std::vector<uint8_t> &out, uint64_t v)
{
    // Shifting puts the lowest byte first whatever the machine's byte order: 258 is written as 2,
    // 1 and six zeros.
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_bytes(std::vector<uint8_t> &out, const void *p, size_t n)
{
    put_u64(out, n);
    const uint8_t *b = static_cast<const uint8_t *>(p);
    out.insert(out.end(), b, b + n);
}

void put_double(std::vector<uint8_t> &out, double d)
{
    // Copying the bits keeps NaN and negative zero as they are; a cast would convert the number.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put_u64(out, bits);
}

} // namespace

bool ds_is_valid_utf8(const void *bytes, size_t n)
{
    const uint8_t *s = static_cast<const uint8_t *>(bytes);
    size_t i = 0;
    while (i < n) {
        uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // The high bits of the first byte give the length, the rest the top of the code point. A
        // stray continuation byte (0x80 to 0xBF) and anything from 0xF8 up match no case.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        // Each further byte adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives 0xE9.
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // C0 AF, for example, decodes to 0x2F, which fits in one byte, so its two-byte form is
        // refused.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

namespace {

// A cursor over bytes it does not own: p and left move together, and the buffer must outlive the
// reader. After a failure the position means nothing, so callers return at once.
struct Reader {
    const uint8_t *p;
    size_t left;
    DSError *error;

    // Returns false so that a check can set the error and leave in one statement.
    bool fail(const char *what)
    {
        ds_set_error(error, DSStoreError::ValueDamaged, std::string("The archived value is damaged: ") + what + ".");
        return false;
    }
    bool u8(uint8_t &v)
    {
        if (left < 1)
            return fail("it ends too early");
        v = *p++;
        --left;
        return true;
    }
    bool u64(uint64_t &v)
    {
        if (left < 8)
            return fail("it ends too early");
        v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += 8;
        left -= 8;
        return true;
    }
    // Dividing left, rather than multiplying n, keeps the test from overflowing. With 40 bytes
    // left and items of at least 16, a count of 2 passes and 3 fails.
    bool count(uint64_t &n, size_t min_item_size)
    {
        if (!u64(n))
            return false;
        // Every item takes at least min_item_size bytes: a count beyond what
        // is left cannot be genuine, and would otherwise reserve huge memory.
        if (min_item_size && n > left / min_item_size)
            return fail("a length exceeds the data");
        return true;
    }
    bool text(std::string &s)
    {
        uint64_t n = 0;
        if (!count(n, 1))
            return false;
        // count() has shown that n bytes are there, so the check and the copy stay inside the
        // buffer.
        if (!ds_is_valid_utf8(p, n))
            return fail("a text is not UTF-8");
        s.assign(reinterpret_cast<const char *>(p), n);
        p += n;
        left -= n;
        return true;
    }
    bool value(DSValue &v, int depth)
    {
        if (depth > kMaxDepth)
            return fail("it nests too deeply");
        uint8_t tag = 0;
        if (!u8(tag))
            return false;
        uint64_t bits = 0, n = 0;
        switch (static_cast<DSValue::Kind>(tag)) {
        case DSValue::Kind::Null:
            v = DSValue();
            return true;
        case DSValue::Kind::Integer:
            if (!u64(bits))
                return false;
            v = DSValue::integer(static_cast<int64_t>(bits));
            return true;
        case DSValue::Kind::Double:
        case DSValue::Kind::Date: {
            if (!u64(bits))
                return false;
            double d;
            std::memcpy(&d, &bits, 8);
            v = tag == static_cast<uint8_t>(DSValue::Kind::Double) ? DSValue::real(d) : DSValue::date(d);
            return true;
        }
        case DSValue::Kind::Boolean: {
            uint8_t b = 0;
            if (!u8(b))
                return false;
            if (b > 1)
                return fail("a boolean is neither 0 nor 1");
            v = DSValue::boolean(b != 0);
            return true;
        }
        case DSValue::Kind::String:
        case DSValue::Kind::Predicate: {
            std::string s;
            if (!text(s))
                return false;
            v = tag == static_cast<uint8_t>(DSValue::Kind::String) ? DSValue::string(std::move(s))
                                                                   : DSValue::predicate(std::move(s));
            return true;
        }
        case DSValue::Kind::Data:
            if (!count(n, 1))
                return false;
            v = DSValue::data(p, n);
            p += n;
            left -= n;
            return true;
        case DSValue::Kind::Array: {
            if (!count(n, 1))
                return false;
            DSValue::Array items;
            // The smallest item is a null, one tag byte, so n is at most the number of bytes left
            // and the reservation stays in proportion to the input.
            items.reserve(n);
            for (uint64_t i = 0; i < n; ++i) {
                DSValue item;
                if (!value(item, depth + 1))
                    return false;
                items.push_back(std::move(item));
            }
            v = DSValue::array(std::move(items));
            return true;
        }
        case DSValue::Kind::Dictionary: {
            // An entry takes at least 9 bytes: 8 for the length of an empty key and 1 for the tag
            // of a null.
            if (!count(n, 9))
                return false;
            DSValue::Dictionary items;
            for (uint64_t i = 0; i < n; ++i) {
                std::string key;
                DSValue item;
                if (!text(key) || !value(item, depth + 1))
                    return false;
                if (!items.emplace(std::move(key), std::move(item)).second)
                    return fail("a dictionary holds a key twice");
            }
            v = DSValue::dictionary(std::move(items));
            return true;
        }
        case DSValue::Kind::IndexSet: {
            if (!count(n, 16))
                return false;
            DSValue::IndexRanges ranges;
            ranges.reserve(n);
            // Starting at -1 lets a first range at location 0 pass the test l <= end.
            int64_t end = -1;
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t loc = 0, len = 0;
                if (!u64(loc) || !u64(len))
                    return false;
                int64_t l = static_cast<int64_t>(loc), k = static_cast<int64_t>(len);
                // end is one past the previous range, so a range that touches it is refused as
                // well: after (0,3), location 3 fails and 4 passes. The test of k against
                // INT64_MAX - l keeps l + k below from overflowing.
                if (l < 0 || k <= 0 || k > INT64_MAX - l || l <= end)
                    return fail("an index set is out of order");
                ranges.emplace_back(l, k);
                end = l + k;
            }
            v = DSValue::indexSet(std::move(ranges));
            return true;
        }
        }
        // Tags above 10 match no case and end here.
        return fail("it holds an unknown kind of value");
    }
};

} // namespace

void ds_archive_value_append(const DSValue &value, std::vector<uint8_t> &out)
{
    // The tag is the number of the kind, so renumbering Kind would make existing archives read
    // wrongly.
    put_u8(out, static_cast<uint8_t>(value.kind()));
    switch (value.kind()) {
    case DSValue::Kind::Null:
        break;
    case DSValue::Kind::Integer:
        put_u64(out, static_cast<uint64_t>(value.toInt64()));
        break;
    case DSValue::Kind::Double:
        put_double(out, value.toDouble());
        break;
    case DSValue::Kind::Date:
        put_double(out, value.dateValue());
        break;
    case DSValue::Kind::Boolean:
        put_u8(out, value.toBool() ? 1 : 0);
        break;
    case DSValue::Kind::String:
    case DSValue::Kind::Predicate:
        put_bytes(out, value.stringValue().data(), value.stringValue().size());
        break;
    case DSValue::Kind::Data:
        put_bytes(out, value.dataValue().data(), value.dataValue().size());
        break;
    case DSValue::Kind::Array:
        put_u64(out, value.arrayValue().size());
        for (const DSValue &item : value.arrayValue())
            ds_archive_value_append(item, out);
        break;
    case DSValue::Kind::Dictionary:
        put_u64(out, value.dictionaryValue().size());
        // The map runs in key order, so the bytes do not depend on the order in which entries were
        // added.
        for (const auto &[key, item] : value.dictionaryValue()) {
            put_bytes(out, key.data(), key.size());
            ds_archive_value_append(item, out);
        }
        break;
    case DSValue::Kind::IndexSet:
        put_u64(out, value.indexRanges().size());
        for (const auto &[loc, len] : value.indexRanges()) {
            put_u64(out, static_cast<uint64_t>(loc));
            put_u64(out, static_cast<uint64_t>(len));
        }
        break;
    }
}

std::vector<uint8_t> ds_archive_value(const DSValue &value)
{
    std::vector<uint8_t> out;
    ds_archive_value_append(value, out);
    return out;
}

bool ds_unarchive_value(const uint8_t *bytes, size_t length, DSValue *value, DSError *error)
{
    Reader r{bytes, length, error};
    DSValue v;
    // Decoding into a local leaves the caller's value untouched on failure. With a null value
    // pointer the call only checks the bytes.
    if (!r.value(v, 0))
        return false;
    if (r.left != 0)
        return r.fail("it has bytes after its end");
    if (value)
        *value = std::move(v);
    return true;
}
