#include "ds_portable_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <sys/stat.h>
#include <unistd.h>

#include "ds_parallel.h"

namespace {

constexpr int kLineLength = 80;
// The library reads a number's characters into 100 bytes, the first two
// before it looks for the '/': the '/' stands at index 1 to 98.
constexpr size_t kNumberBytes = 100;
// The text lengths the library accepts, 0 to 20000, a fraction cut off.
constexpr double kLongestText = 20000;
// The library writes a text's characters into 256 bytes and its NUL after
// them: a longer text keeps its first 256 bytes.
constexpr size_t kTextRoom = 256;
// Bytes of the file read at a time: a batch of records.
constexpr size_t kBlockBytes = size_t(4) << 20;
// The fewest records a thread decodes of a batch.
constexpr int64_t kRecordsPerChunk = 2048;

// The characters of the portable set by place: 64 to 155 spell ASCII,
// 156 to 188 the rest (the ones ASCII has among them), the others none.
constexpr char kASCIIPlaces[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                " .<(+|&[]!$*);^-/|,%_>?`:#@'=\"";
constexpr int kFirstASCIIPlace = 64;
constexpr uint16_t kOtherPlaces[] = {
    0x2264, 0x25A1, 0x00B1, 0x25A0, 0x00B0, 0x2020, '~',    0x2013, 0x2514, 0x250C, 0x2265,
    0x2070, 0x2071, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079, 0x2518,
    0x2510, 0x2260, 0x2014, 0x207D, 0x207E, 0x2E38, '{',    '}',    '\\',   0x00A2, 0x2022,
};
constexpr int kFirstOtherPlace = kFirstASCIIPlace + int(sizeof(kASCIIPlaces)) - 1;
static_assert(kFirstOtherPlace == 156);

uint16_t place_character(int place)
{
    if (place >= kFirstASCIIPlace && place < kFirstOtherPlace)
        return static_cast<unsigned char>(kASCIIPlaces[place - kFirstASCIIPlace]);
    if (place >= kFirstOtherPlace && place < kFirstOtherPlace + int(std::size(kOtherPlaces)))
        return kOtherPlaces[place - kFirstOtherPlace];
    return 0;
}

int trig_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'T')
        return c - 'A' + 10;
    return -1;
}

enum class Field {
    Ok,
    Finished, // the data's end mark
    Need,     // runs past the bytes at hand
    NeedText, // runs past them inside a text's characters
    Bad,      // no number, or a text length out of range
};

struct Span {
    const unsigned char *at;
    const unsigned char *end;
};

// The number field at the start of s; *missing for the system-missing
// mark. maybe: the data's end mark may stand here.
Field number_field(const DSPortableCharacters &ch, Span s, bool maybe, const unsigned char **next, bool *missing)
{
    const unsigned char *p = s.at;
    const size_t have = size_t(s.end - p);
    *missing = false;
    if (have == 0)
        return Field::Need;
    if (maybe && ch.code[p[0]] == 'Z') {
        *next = p + 1;
        return Field::Finished;
    }
    if (have < 2)
        return Field::Need;
    if (ch.code[p[0]] == '*' && ch.code[p[1]] == '.') {
        *missing = true;
        *next = p + 2;
        return Field::Ok;
    }
    const size_t last = std::min(have, kNumberBytes - 1);
    if (ch.slash >= 0) {
        if (const void *slash = std::memchr(p + 1, ch.slash, last - 1)) {
            *next = static_cast<const unsigned char *>(slash) + 1;
            return Field::Ok;
        }
    } else {
        for (size_t k = 1; k < last; ++k)
            if (ch.code[p[k]] == '/') {
                *next = p + k + 1;
                return Field::Ok;
            }
    }
    // The library reads the 100th byte before it gives up.
    return have >= kNumberBytes ? Field::Bad : Field::Need;
}

// The number of the field from at to end (its '/' included).
bool convert_number(const DSPortableCharacters &ch, const unsigned char *at, const unsigned char *end, double *value)
{
    char ascii[kNumberBytes];
    const size_t n = size_t(end - at);
    for (size_t i = 0; i < n; ++i) {
        ascii[i] = ch.number[at[i]];
        if (ascii[i] == 0)
            return false;
    }
    return ds_portable_number(ascii, n, value);
}

// The text field at the start of s: its characters from *chars to *next.
Field text_field(const DSPortableCharacters &ch, Span s, const unsigned char **chars, const unsigned char **next)
{
    bool missing = false;
    const unsigned char *after = nullptr;
    const Field f = number_field(ch, s, true, &after, &missing);
    if (f != Field::Ok)
        return f;
    double length = 0;
    if (missing || !convert_number(ch, s.at, after, &length) || !(length >= 0 && length <= kLongestText))
        return Field::Bad;
    const auto n = static_cast<size_t>(length);
    if (size_t(s.end - after) < n)
        return Field::NeedText;
    *chars = after;
    *next = after + n;
    return Field::Ok;
}

// A text's characters as the library writes them: each into the room left
// of 256 bytes (the reader stops at the first that does not fit), cut at a
// NUL, without the spaces that pad it. Returns its length in out.
size_t decode_text(const DSPortableCharacters &ch, const unsigned char *at, const unsigned char *end, char *out)
{
    size_t o = 0;
    for (; at < end; ++at) {
        const DSPortableCharacters::Text &t = ch.text[*at];
        if (o + t.room > kTextRoom)
            break;
        // The library's snprintf keeps the last byte of its room for the NUL.
        const size_t kept = std::min<size_t>(t.length, kTextRoom - o - 1);
        std::memcpy(out + o, t.bytes, kept);
        if (kept < t.length)
            out[o + kept] = 0;
        o += t.length;
    }
    o = std::min(o, kTextRoom);
    out[o] = 0;
    size_t length = std::strlen(out);
    while (length > 0 && out[length - 1] == ' ')
        --length;
    return length;
}

// Reads one record from s.at: every field's extent, and, with a sink,
// every value into it. *column is the field where it stopped.
template <class Sink>
Field read_record(const DSPortableCharacters &ch, const std::vector<bool> &is_text, Span s, Sink *sink,
                  const unsigned char **next, int64_t *column)
{
    const unsigned char *p = s.at;
    for (size_t c = 0; c < is_text.size(); ++c) {
        *column = int64_t(c);
        const unsigned char *after = nullptr;
        Field f;
        if (is_text[c]) {
            const unsigned char *chars = nullptr;
            f = text_field(ch, {p, s.end}, &chars, &after);
            if (f == Field::Ok && sink)
                sink->text(c, chars, after);
        } else {
            bool missing = false;
            f = number_field(ch, {p, s.end}, true, &after, &missing);
            if (f == Field::Ok && sink) {
                double v = NAN;
                if (!missing && !convert_number(ch, p, after, &v))
                    return Field::Bad;
                sink->number(c, v);
            }
        }
        if (f == Field::Finished)
            return c == 0 ? Field::Finished : Field::Bad;
        if (f != Field::Ok)
            return f;
        p = after;
    }
    *next = p;
    return Field::Ok;
}

// The library takes the highest double, the lowest and the one above it
// (SPSS's system-missing and range ends) for system-missing, as in a
// system file.
bool system_missing(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0x7FEFFFFFFFFFFFFFull || bits == 0xFFEFFFFFFFFFFFFFull || bits == 0xFFEFFFFFFFFFFFFEull;
}

struct NoSink {
    void text(size_t, const unsigned char *, const unsigned char *) {}
    void number(size_t, double) {}
};

// Writes the values of record r of a batch.
struct BatchSink {
    const DSPortableCharacters *ch;
    DSPortableBatch *batch;
    size_t part;
    int64_t record;
    char scratch[kTextRoom + 1];

    void number(size_t c, double v) { batch->numbers[c][size_t(record)] = system_missing(v) ? NAN : v; }
    void text(size_t c, const unsigned char *at, const unsigned char *end)
    {
        DSPortableTexts &t = batch->texts[c][part];
        const size_t n = decode_text(*ch, at, end, scratch);
        if (n == 0) {
            t.offsets.push_back(-1);
            return;
        }
        t.offsets.push_back(int64_t(t.bytes.size()));
        t.bytes.insert(t.bytes.end(), scratch, scratch + n);
        t.bytes.push_back(0);
    }
};

// Joins the file's lines as the library reads them: a line's end is LF or
// CR LF, a shorter line is padded with the file's space to 80 columns, and
// a line longer than that ends what can be read.
struct Lines {
    int column = 0;
    bool after_cr = false;
    bool bad = false;

    static void append(const unsigned char *bytes, size_t n, const unsigned char *translate,
                       std::vector<unsigned char> &out)
    {
        const size_t at = out.size();
        out.insert(out.end(), bytes, bytes + n);
        if (translate)
            for (size_t k = at; k < out.size(); ++k)
                out[k] = translate[out[k]];
    }

    void feed(const unsigned char *raw, size_t n, const unsigned char *translate, unsigned char space,
              std::vector<unsigned char> &out)
    {
        size_t i = 0;
        while (i < n && !bad) {
            // Most lines are whole in the block: their bytes, a CR, the LF.
            if (!after_cr) {
                const size_t room = size_t(kLineLength - column);
                const auto *lf =
                    static_cast<const unsigned char *>(std::memchr(raw + i, '\n', std::min(n - i, room + 2)));
                if (lf) {
                    const size_t length = size_t(lf - (raw + i));
                    const size_t body = length > 0 && lf[-1] == '\r' ? length - 1 : length;
                    if (body <= room && !std::memchr(raw + i, '\r', body)) {
                        append(raw + i, body, translate, out);
                        out.insert(out.end(), room - body, space);
                        column = 0;
                        i += length + 1;
                        continue;
                    }
                }
            }
            const unsigned char b = raw[i];
            if (after_cr) {
                after_cr = false;
                if (b != '\n') {
                    bad = true;
                    break;
                }
            }
            if (b == '\n') {
                out.insert(out.end(), size_t(kLineLength - column), space);
                column = 0;
                ++i;
                continue;
            }
            if (b == '\r') {
                after_cr = true;
                ++i;
                continue;
            }
            if (column == kLineLength) {
                bad = true;
                break;
            }
            size_t run = 0;
            const size_t room = std::min(size_t(kLineLength - column), n - i);
            while (run < room && raw[i + run] != '\n' && raw[i + run] != '\r')
                ++run;
            append(raw + i, run, translate, out);
            column += int(run);
            i += run;
        }
    }
};

} // namespace

DSPortableCharacters ds_portable_characters(const unsigned char table[256])
{
    DSPortableCharacters ch;
    for (int place = 0; place < 256; ++place)
        if (const uint16_t c = place_character(place))
            ch.code[table[place]] = c;
    // The digit 0 keeps its byte: writers put it for every character they
    // have no byte for.
    ch.code[table[kFirstASCIIPlace]] = '0';
    ch.space = table[126];
    for (int b = 0; b < 256; ++b)
        if (ch.code[b] == '/')
            ch.slash = ch.slash == -1 ? b : -2;
    if (ch.slash < 0)
        ch.slash = -1;
    for (int b = 0; b < 256; ++b) {
        DSPortableCharacters::Text &t = ch.text[b];
        // A byte the table lacks reads as the replacement character.
        const uint16_t c = ch.code[b] ? ch.code[b] : 0xFFFD;
        if (c <= 0x7F) {
            t.bytes[0] = char(c);
            t.length = t.room = 1;
        } else {
            t.room = c <= 0x7FF ? 2 : 3;
            char buffer[MB_LEN_MAX + 1];
            const int printed = std::snprintf(buffer, sizeof buffer, "%lc", wint_t(c));
            if (printed > 0 && size_t(printed) < sizeof t.bytes) {
                std::memcpy(t.bytes, buffer, size_t(printed));
                t.length = uint8_t(printed);
            } else {
                t.bytes[0] = ' ';
                t.length = 1;
            }
        }
        ch.number[b] = t.length == 1 && uint8_t(t.bytes[0]) < 0x80 ? t.bytes[0] : 0;
    }
    return ch;
}

bool ds_portable_number(const char *text, size_t length, double *value)
{
    const char *p = text, *end = text + length;
    while (p < end && *p == ' ')
        ++p;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    double whole = 0;
    bool any_whole = false;
    for (int d; p < end && (d = trig_value(*p)) >= 0; ++p, any_whole = true)
        whole = 30 * whole + d;
    double fraction = 0, scale = 30;
    bool any_fraction = false;
    if (p < end && *p == '.') {
        ++p;
        for (int d; p < end && (d = trig_value(*p)) >= 0; ++p, any_fraction = true) {
            fraction += d / scale;
            scale *= 30;
        }
        if (!any_fraction)
            return false;
    }
    if (!any_whole && !any_fraction)
        return false;
    double exponent = 0;
    if (p < end && (*p == '+' || *p == '-')) {
        // The library takes no exponent after a bare fraction.
        if (!any_whole)
            return false;
        const bool down = *p == '-';
        ++p;
        bool any = false;
        for (int d; p < end && (d = trig_value(*p)) >= 0; ++p, any = true)
            exponent = 30 * exponent + d;
        if (!any)
            return false;
        if (down)
            exponent = -exponent;
    }
    if (p + 1 != end || *p != '/')
        return false;
    double v = whole + fraction;
    if (exponent != 0)
        v *= std::pow(30.0, exponent);
    *value = negative ? -v : v;
    return true;
}

namespace {

// One block of records joined from the file's lines: where each record
// begins, and why the run of whole records ends.
struct Block {
    std::vector<unsigned char> text;
    std::vector<size_t> starts;
    Field stop = Field::Ok;
    int64_t stop_column = -1;
    size_t used = 0;       // bytes of the whole records (the rest waits)
    bool waiting = false;  // the last record runs on into the next block
    bool limit = false;    // the run ends at the row limit
    double progress = 0;   // the share of the file read
};

// Reads the file from the records' start through one block after another.
struct Reader {
    Reader(const DSPortableCharacters &characters, const DSPortableReadOptions &read) : ch(characters), options(read) {}

    const DSPortableCharacters &ch;
    const DSPortableReadOptions &options;
    Lines lines;
    std::vector<unsigned char> raw = std::vector<unsigned char>(kBlockBytes);
    int64_t offset = 0;
    double file_size = 1;
    int64_t scanned = 0; // records found in the blocks before
    bool final = false;  // no more bytes to read: why
    DSPortableStop end_stop = DSPortableStop::CutShort;

    // Fills block b, after the bytes that wait from the block before.
    void fill(Block &b)
    {
        b.starts.clear();
        for (;;) {
            if (!final) {
                const ssize_t n = ::pread(options.fd, raw.data(), raw.size(), offset);
                if (n < 0) {
                    final = true;
                    end_stop = DSPortableStop::ReadFailed;
                } else {
                    offset += n;
                    lines.feed(raw.data(), size_t(n), options.translate, ch.space, b.text);
                    if (lines.bad) {
                        final = true;
                        end_stop = DSPortableStop::BadField;
                    } else if (n == 0) {
                        // A CR the file ends after was cut from its LF.
                        final = true;
                        end_stop = DSPortableStop::CutShort;
                    }
                }
            }
            const Span all{b.text.data(), b.text.data() + b.text.size()};
            const unsigned char *p = all.at;
            b.limit = false;
            for (;;) {
                if (options.row_limit > 0 && scanned + int64_t(b.starts.size()) >= options.row_limit) {
                    b.stop = Field::Finished;
                    b.limit = true;
                    break;
                }
                const unsigned char *next = nullptr;
                b.stop = read_record(ch, options.is_text, {p, all.end}, static_cast<NoSink *>(nullptr), &next,
                                     &b.stop_column);
                if (b.stop != Field::Ok)
                    break;
                b.starts.push_back(size_t(p - all.at));
                p = next;
            }
            b.used = size_t(p - all.at);
            b.waiting = !final && (b.stop == Field::Need || b.stop == Field::NeedText);
            // A record longer than a block reads on.
            if (!b.waiting || !b.starts.empty())
                break;
        }
        scanned += int64_t(b.starts.size());
        b.progress = std::min(1.0, double(offset) / file_size);
    }
};

// Decodes the records of block b into batch in parallel; false with the
// first record whose fields are no numbers.
bool decode(const DSPortableCharacters &ch, const std::vector<bool> &is_text, const Block &b, DSPortableBatch &batch,
            int64_t *bad_record, int64_t *bad_column)
{
    const auto records = int64_t(b.starts.size());
    const size_t columns = is_text.size();
    const size_t chunks = size_t(std::clamp<int64_t>(records / kRecordsPerChunk, 1, int64_t(ds_thread_pool_size()) * 2));
    batch.records = records;
    for (size_t c = 0; c < columns; ++c) {
        if (is_text[c]) {
            batch.numbers[c].clear();
            batch.texts[c].resize(chunks);
            for (DSPortableTexts &t : batch.texts[c]) {
                t.bytes.clear();
                t.offsets.clear();
            }
        } else {
            batch.numbers[c].resize(size_t(records));
            batch.texts[c].clear();
        }
    }
    std::vector<int64_t> bad(chunks, -1), where(chunks, -1);
    const Span all{b.text.data(), b.text.data() + b.text.size()};
    ds_parallel_for(unsigned(chunks), uint64_t(records), [&](unsigned part, int64_t first, int64_t last) {
        BatchSink sink{&ch, &batch, part, 0, {}};
        for (int64_t r = first; r < last; ++r) {
            sink.record = r;
            const unsigned char *next = nullptr;
            int64_t column = -1;
            if (read_record(ch, is_text, {all.at + b.starts[size_t(r)], all.end}, &sink, &next, &column) !=
                Field::Ok) {
                bad[part] = r;
                where[part] = column;
                return;
            }
        }
    });
    for (size_t part = 0; part < chunks; ++part)
        if (bad[part] >= 0) {
            *bad_record = bad[part];
            *bad_column = where[part];
            return false;
        }
    return true;
}

} // namespace

DSPortableResult ds_portable_read_records(const DSPortableCharacters &ch, const DSPortableReadOptions &options)
{
    DSPortableResult result;
    const size_t columns = options.is_text.size();
    if (columns == 0)
        return result;
    Reader reader(ch, options);
    reader.lines.column = std::clamp(options.column, 0, kLineLength);
    reader.offset = options.data_start;
    struct stat info;
    if (::fstat(options.fd, &info) == 0 && info.st_size > 0)
        reader.file_size = double(info.st_size);

    DSPortableBatch batch;
    batch.numbers.resize(columns);
    batch.texts.resize(columns);
    // While one block's records are decoded and taken, the next is read.
    Block blocks[2];
    for (Block &b : blocks)
        b.text.reserve(kBlockBytes + kBlockBytes / kLineLength + 1);
    reader.fill(blocks[0]);
    for (size_t now = 0;; now ^= 1) {
        Block &b = blocks[now], &next = blocks[now ^ 1];
        const bool more = b.waiting;
        int64_t bad_record = -1, bad_column = -1;
        bool decoded = true, taken = true;
        ds_parallel_apply(more ? 2 : 1, [&](size_t task) {
            if (task == 1) {
                next.text.assign(b.text.begin() + ptrdiff_t(b.used), b.text.end());
                reader.fill(next);
                return;
            }
            if (b.starts.empty())
                return;
            decoded = decode(ch, options.is_text, b, batch, &bad_record, &bad_column);
            taken = decoded && options.take(batch);
        });
        if (!decoded) {
            result.stop = DSPortableStop::BadField;
            result.record = result.records + bad_record;
            result.column = bad_column;
            return result;
        }
        if (!taken) {
            result.stop = DSPortableStop::Refused;
            return result;
        }
        result.records += int64_t(b.starts.size());
        if (!b.starts.empty() && options.progress)
            options.progress(b.progress);
        if (more)
            continue;
        if (b.stop == Field::Finished) {
            result.stop = b.limit ? DSPortableStop::Limit : DSPortableStop::End;
            return result;
        }
        // The record the run stops in: a number in it before the fault
        // that is no number is the first fault the library meets.
        Field stop = b.stop;
        int64_t stop_column = b.stop_column;
        NoSink check;
        const unsigned char *after = nullptr;
        int64_t column = -1;
        const Span rest{b.text.data() + b.used, b.text.data() + b.text.size()};
        if (read_record(ch, options.is_text, rest, &check, &after, &column) == Field::Bad && column < stop_column) {
            stop = Field::Bad;
            stop_column = column;
        }
        result.record = result.records;
        result.column = stop_column;
        result.stop = stop == Field::Bad                                  ? DSPortableStop::BadField
                      : reader.end_stop != DSPortableStop::BadField       ? reader.end_stop
                      : stop == Field::NeedText                           ? DSPortableStop::BadText
                                                                          : DSPortableStop::BadField;
        return result;
    }
}
