#include "DSDataImporterCSV.h"
#include "DSImportError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <csv.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf8.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DSDataImporterCSVParse.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSColumnLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_huge_pages.h"
#include "ds_parallel.h"
#include "ds_parse_number.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

DSTextEncoding skipByteOrderMark(std::FILE *file)
{
    const long start = std::ftell(file);
    unsigned char mark[3];
    const size_t n = std::fread(mark, 1, 3, file);
    if (n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return DSTextEncoding::UTF8;
    if (n == 3 && mark[0] == 0xFF && mark[1] == 0xFE) {
        std::fseek(file, start + 2, SEEK_SET);
        return DSTextEncoding::UTF16LittleEndian;
    }
    if (n == 3 && mark[0] == 0xFE && mark[1] == 0xFF) {
        std::fseek(file, start + 2, SEEK_SET);
        return DSTextEncoding::UTF16BigEndian;
    }
    std::fseek(file, start, SEEK_SET);
    return DSTextEncoding::UTF8;
}

namespace {

const char kNoEncoding[] = "Unable to determine the file encoding";
const char kNoData[] = "No data found in CSV file";

// Pieces of this many bytes are validated or read on the pool.
constexpr size_t kPieceBytes = size_t(8) << 20;

bool valid_utf8_piece(const uint8_t *p, int32_t n)
{
    int32_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

// Whether p[0 .. n - 1] is UTF-8, checked in pieces that start on a
// character (a piece of stray continuation bytes fails as it should).
bool valid_utf8(const char *text, size_t n)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    const size_t pieces = (n + kPieceBytes - 1) / kPieceBytes;
    if (pieces <= 1)
        return valid_utf8_piece(p, static_cast<int32_t>(n));
    auto start_of = [&](size_t k) {
        size_t at = std::min(n, k * kPieceBytes);
        for (int back = 0; back < 3 && at > 0 && at < n && (p[at] & 0xC0) == 0x80; ++back)
            --at;
        return at;
    };
    std::atomic<bool> valid{true};
    ds_parallel_apply(pieces, [&](size_t k) {
        const size_t from = start_of(k), to = start_of(k + 1);
        if (valid.load(std::memory_order_relaxed) && !valid_utf8_piece(p + from, static_cast<int32_t>(to - from)))
            valid.store(false, std::memory_order_relaxed);
    });
    return valid.load();
}

bool is_valid_utf8(const std::string &s) { return valid_utf8(s.data(), s.size()); }

// Whether p[0 .. n - 1] holds a NUL byte.
bool has_nul(const char *p, size_t n)
{
    const size_t pieces = (n + kPieceBytes - 1) / kPieceBytes;
    std::atomic<bool> found{false};
    auto look = [&](size_t k) {
        const size_t from = k * kPieceBytes, to = std::min(n, from + kPieceBytes);
        if (!found.load(std::memory_order_relaxed) && std::memchr(p + from, 0, to - from))
            found.store(true, std::memory_order_relaxed);
    };
    if (pieces <= 1)
        look(0);
    else
        ds_parallel_apply(pieces, look);
    return found.load();
}

// Converts with ICU, failing on any byte sequence that is not valid in the
// source encoding.
std::optional<std::string> convert_to_utf8(const std::string &bytes, const char *encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *source = ucnv_open(encoding, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UConverter *target = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) {
        ucnv_close(source);
        return std::nullopt;
    }
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char *o = out.data();
    const char *in = bytes.data();
    status = U_ZERO_ERROR;
    for (;;) {
        char *limit = out.data() + out.size();
        ucnv_convertEx(target, source, &o, limit, &in, bytes.data() + bytes.size(), nullptr, nullptr, nullptr,
                       nullptr, true, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            const size_t used = o - out.data();
            out.resize(out.size() * 2);
            o = out.data() + used;
            status = U_ZERO_ERROR;
            continue;
        }
        break;
    }
    ucnv_close(source);
    ucnv_close(target);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(o - out.data());
    return out;
}

// The file's name as messages show it.
std::string file_name(const std::string &path)
{
    return std::filesystem::path(path).filename().string();
}

// Line ends in text[from, to): CR LF counts once.
int64_t count_lines(const char *text, size_t from, size_t to)
{
    int64_t lines = 0;
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && !(i + 1 < to && text[i + 1] == '\n')))
            ++lines;
    }
    return lines;
}

// Leading comment and blank lines of text[0 .. n - 1]: where the data
// start, or npos when nothing follows them.
size_t data_start(const char *text, size_t n)
{
    size_t p = 0;
    while (p < n && (text[p] == '#' || text[p] == '\r' || text[p] == '\n')) {
        const void *end = std::memchr(text + p, '\n', n - p);
        if (!end)
            return std::string::npos;
        p = size_t(static_cast<const char *>(end) - text);
        while (p < n && (text[p] == '\r' || text[p] == '\n'))
            ++p;
    }
    return p >= n ? std::string::npos : p;
}

size_t data_start(const std::string &text) { return data_start(text.data(), text.size()); }

// The kind of a column, decided by its first value that is not empty.
enum class Kind { None, Text, Number, Duration, TimeOfDay, Date, OrderedDate };

bool is_empty_field(const char *p, size_t n)
{
    return n == 0 || (n == 4 && std::memcmp(p, "NULL", 4) == 0);
}

// R writes NA for every missing value: it leaves a column's kind undecided,
// and in a column of text it stays the text it is.
bool is_undecided_field(const char *p, size_t n)
{
    return is_empty_field(p, n) || (n == 2 && p[0] == 'N' && p[1] == 'A');
}

Kind decide_kind(const std::string &text, bool detect_dates, const std::string &date_order)
{
    double resolution = 1;
    if (!std::isnan(ds_parse_number(text.c_str(), "$,", nullptr)))
        return Kind::Number;
    if (!std::isnan(ds_parse_time_of_day(text.c_str(), &resolution)))
        return Kind::TimeOfDay;
    if (detect_dates && !std::isnan(ds_parse_iso_date_time(text.c_str(), &resolution)))
        return Kind::Date;
    if (detect_dates && !date_order.empty() &&
        !std::isnan(ds_parse_date_with_format(text.c_str(), &resolution, date_order.c_str())))
        return Kind::OrderedDate;
    if (!std::isnan(ds_parse_duration(text.c_str())))
        return Kind::Duration;
    return Kind::Text;
}

// Powers of ten that doubles hold exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common number, [-]digits[.digits] with a digit on one side at least,
// whose digits make an integer below 2^53 and whose fraction has at most 22
// digits: the integer and the power of ten are exact doubles, so their
// quotient is rounded once, as from_chars rounds the text. False for any
// other text.
bool read_short_decimal(const char *p, size_t n, double *value, int32_t *decimals)
{
    size_t i = 0;
    const bool negative = n > 0 && p[0] == '-';
    i += negative;
    uint64_t digits = 0;
    int significant = 0; // digits from the first that is not 0
    int32_t fraction = 0;
    bool any = false, point = false;
    for (; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(p[i]) - unsigned('0');
        if (d <= 9) {
            any = true;
            fraction += point;
            significant += significant > 0 || d != 0;
            if (significant > 16)
                return false;
            digits = digits * 10 + d;
        } else if (p[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!any || digits > (uint64_t(1) << 53) || fraction > 22)
        return false;
    const double magnitude = fraction > 0 ? double(digits) / kExactPowersOfTen[fraction] : double(digits);
    *value = negative ? -magnitude : magnitude;
    *decimals = fraction;
    return true;
}

// A field that starts at text[pos] and holds a plain decimal of at most 16
// digits that ends the field: no blanks around it, and a delimiter, a line
// end or the end of the text just after it. Its value is read_short_decimal's
// (the same quotient of exact doubles); *stop receives where the field ends.
// False, with nothing written, for any other field. The delimiter is none of
// the characters a decimal holds.
inline bool scan_short_decimal(const char *text, size_t pos, size_t end, unsigned char delimiter, double *value,
                               int32_t *decimals, size_t *stop)
{
    size_t i = pos;
    const bool negative = i < end && text[i] == '-';
    i += negative;
    uint64_t digits = 0;
    int count = 0;
    int32_t fraction = 0;
    bool point = false;
    for (; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned d = c - unsigned('0');
        if (d <= 9) {
            digits = digits * 10 + d;
            ++count;
            fraction += point;
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == delimiter || ds_csv::is_line_end(c)) {
            break;
        } else {
            return false;
        }
    }
    // Sixteen digits hold at most 16 significant ones and stay in 64 bits.
    if (count == 0 || count > 16 || digits > (uint64_t(1) << 53))
        return false;
    const double magnitude = fraction > 0 ? double(digits) / kExactPowersOfTen[fraction] : double(digits);
    *value = negative ? -magnitude : magnitude;
    *decimals = fraction;
    *stop = i;
    return true;
}

// A field that starts at text[pos] and is a date alone as yyyy-MM-dd with a
// year of 1000 to 2999, ended as scan_short_decimal's: its value and
// resolution as ds_parse_iso_date_time_n gives them (a day the month lacks
// is NaN of resolution 0), and where it ends. False for any other field.
inline bool scan_iso_day(const char *text, size_t pos, size_t end, unsigned char delimiter, double *value,
                         double *resolution, size_t *stop)
{
    if (end - pos < 10)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text + pos);
    const auto digit = [p](int k) { return unsigned(p[k]) - unsigned('0'); };
    for (int k : {0, 1, 2, 3, 5, 6, 8, 9})
        if (digit(k) > 9)
            return false;
    if (p[4] != '-' || p[7] != '-' || (p[0] != '1' && p[0] != '2'))
        return false;
    if (end - pos > 10 && p[10] != delimiter && !ds_csv::is_line_end(p[10]))
        return false;
    const int64_t year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    const int64_t month = digit(5) * 10 + digit(6), day = digit(8) * 10 + digit(9);
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    const double v = ds_compose_gmt_time(year, month, day, 0, 0, 0.0);
    *value = v;
    *resolution = std::isnan(v) ? 0 : 86400;
    *stop = pos + 10;
    return true;
}

// A number as the stored numeric column reads it (thousands grouping and
// currency signs allowed), with the digits after its decimal point. Plain
// decimal numbers are read in place; anything else goes through
// ds_parse_number on a copy.
double read_number(const char *p, size_t n, int32_t *decimals)
{
    *decimals = 0;
    if (n == 0)
        return NAN;
    double quick;
    if (n < 200 && read_short_decimal(p, n, &quick, decimals))
        return quick;
    const unsigned char c0 = static_cast<unsigned char>(p[0]);
    bool plain = n < 200 && (std::isdigit(c0) || c0 == '-' || c0 == '.');
    int32_t fraction = 0;
    bool in_fraction = false;
    for (size_t i = 0; plain && i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c >= '0' && c <= '9') {
            if (in_fraction)
                ++fraction;
        } else if (c == '.') {
            in_fraction = true;
        } else if (c == 'e' || c == 'E') {
            in_fraction = false;
        } else if (c != '+' && c != '-') {
            plain = false;
        }
    }
    if (plain) {
        double value;
        const std::from_chars_result r = std::from_chars(p, p + n, value, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == p + n && std::isfinite(value)) {
            *decimals = fraction;
            return value;
        }
    }
    if (n >= 200)
        return NAN;
    char copy[200];
    std::memcpy(copy, p, n);
    copy[n] = '\0';
    return ds_parse_number(copy, "$,", decimals);
}

// Where the values of one field go: the column's own buffers, record r of
// the table at index r. A text's offset counts first from the start of its
// chunk's texts; they move by where those land once every chunk is read.
struct Destination {
    double *values = nullptr;    // numbers, durations and times
    double *intervals = nullptr; // times
    int64_t *offsets = nullptr;  // texts
};

// What one chunk keeps of one field beside the column's buffers.
struct ChunkColumn {
    std::vector<char> bytes; // texts, each with its NUL
    int32_t decimals = 0;    // the most digits after the point of a number read
};

struct Chunk {
    size_t begin = 0, end = 0;
    bool final = false;
    int64_t first = 0;   // the table's index of the chunk's first record
    int64_t records = 0; // counted before the values are read
    bool quoted = true;  // holds a quote: read by the full record reader
    std::vector<ChunkColumn> columns;
};

// What every chunk reader shares.
struct Shared {
    const char *text = nullptr;
    size_t total = 0;
    unsigned char delimiter = ',';
    size_t fields = 0; // header fields
    std::vector<Kind> kinds;
    std::vector<Destination> destinations;
    std::string date_order;
    DSDataImporterCSV *importer = nullptr;
    std::atomic<bool> failed{false};   // out of memory in a reader
    std::atomic<size_t> consumed{0};   // bytes read, for the progress
    std::atomic<bool> reporting{false}; // one reader reports at a time
    bool stopped() const { return failed.load(std::memory_order_relaxed) || importer->asyncAbort(); }
    void report(size_t bytes)
    {
        const size_t done = consumed.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (!reporting.exchange(true, std::memory_order_acquire)) {
            if (total)
                importer->updateTableDataProgress(static_cast<double>(done) / static_cast<double>(total));
            reporting.store(false, std::memory_order_release);
        }
    }
};

// Finds, per column, the first value that is not empty in one chunk.
struct FirstValues {
    Shared *shared = nullptr;
    std::vector<int64_t> first; // -1: none yet
    std::vector<std::string> text;
    size_t missing = 0;
    int64_t row = 0;
    size_t index = 0;
    void field(const char *p, size_t n)
    {
        if (index < first.size() && first[index] < 0 && !is_undecided_field(p, n)) {
            first[index] = row;
            text[index].assign(p, n);
            --missing;
        }
        ++index;
    }
    bool record(size_t)
    {
        ++row;
        index = 0;
        return missing > 0 && !shared->importer->asyncAbort();
    }
    void unclosed(size_t) {}
};

// Converts the values of one chunk into the columns' buffers.
struct ChunkReader {
    Shared *shared = nullptr;
    Chunk *chunk = nullptr;
    const char *text = nullptr; // holds the chunk's bytes
    int64_t row = 0; // in the chunk
    size_t field_index = 0;
    size_t last_report = 0;

    // Field j of the table's record r holds no value.
    void missing(size_t j, int64_t r)
    {
        const Destination &d = shared->destinations[j];
        switch (shared->kinds[j]) {
        case Kind::None:
            break;
        case Kind::Text:
            d.offsets[r] = -1;
            break;
        case Kind::Number:
        case Kind::Duration:
            d.values[r] = NAN;
            break;
        default:
            d.values[r] = NAN;
            d.intervals[r] = 0;
        }
    }

    void field(const char *p, size_t n)
    {
        const size_t j = field_index++;
        if (j >= shared->fields)
            return;
        const Kind kind = shared->kinds[j];
        if (kind == Kind::None)
            return;
        const Destination &d = shared->destinations[j];
        const int64_t r = chunk->first + row;
        const bool empty = is_empty_field(p, n) || (kind != Kind::Text && is_undecided_field(p, n));
        switch (kind) {
        case Kind::Number: {
            int32_t decimals = 0;
            double v = empty ? NAN : read_number(p, n, &decimals);
            ChunkColumn &c = chunk->columns[j];
            if (!std::isnan(v) && decimals > c.decimals)
                c.decimals = decimals;
            d.values[r] = std::isfinite(v) ? v : NAN;
            break;
        }
        case Kind::Duration: {
            double v = NAN;
            if (!empty) {
                const std::string copy(p, n);
                v = ds_parse_duration(copy.c_str());
            }
            d.values[r] = std::isfinite(v) ? v : NAN;
            break;
        }
        case Kind::Text:
            if (empty) {
                d.offsets[r] = -1;
            } else {
                std::vector<char> &bytes = chunk->columns[j].bytes;
                d.offsets[r] = static_cast<int64_t>(bytes.size());
                bytes.insert(bytes.end(), p, p + n);
                bytes.push_back('\0');
            }
            break;
        default: {
            double resolution = 1;
            double v = NAN;
            if (!empty) {
                if (kind == Kind::TimeOfDay)
                    v = ds_parse_time_of_day_n(p, n, &resolution);
                else if (kind == Kind::OrderedDate)
                    v = ds_parse_date_with_format_n(p, n, &resolution, shared->date_order.c_str());
                else
                    v = ds_parse_iso_date_time_n(p, n, &resolution);
            }
            if (std::isnan(v))
                resolution = 0;
            d.values[r] = v;
            d.intervals[r] = resolution;
        }
        }
    }

    // Reads text[pos, end), which holds no quote, as ds_csv::read_records
    // reads it, with numbers and dates of the common forms read where they
    // lie in one pass.
    void read_unquoted(size_t pos, size_t end)
    {
        const char *text = this->text;
        const unsigned char delimiter = shared->delimiter;
        const auto at = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
        const bool fast = std::memchr("0123456789.-", delimiter, 12) == nullptr;
        while (pos < end) {
            const unsigned char first = at(pos);
            if (ds_csv::is_blank(first, delimiter) || ds_csv::is_line_end(first)) {
                ++pos;
                continue;
            }
            for (;;) {
                const size_t j = field_index;
                const Kind kind = fast && j < shared->fields ? shared->kinds[j] : Kind::None;
                size_t stop = 0;
                bool read = false;
                if (kind == Kind::Number) {
                    double v;
                    int32_t decimals;
                    if ((read = scan_short_decimal(text, pos, end, delimiter, &v, &decimals, &stop))) {
                        ChunkColumn &c = chunk->columns[j];
                        if (decimals > c.decimals)
                            c.decimals = decimals;
                        shared->destinations[j].values[chunk->first + row] = v;
                    }
                } else if (kind == Kind::Date) {
                    double v, resolution;
                    if ((read = scan_iso_day(text, pos, end, delimiter, &v, &resolution, &stop))) {
                        const Destination &d = shared->destinations[j];
                        d.values[chunk->first + row] = v;
                        d.intervals[chunk->first + row] = resolution;
                    }
                }
                if (read) {
                    ++field_index;
                    pos = stop;
                } else {
                    while (pos < end && ds_csv::is_blank(at(pos), delimiter))
                        ++pos;
                    if (pos >= end) {
                        field(text + pos, 0);
                        record(pos);
                        return;
                    }
                    unsigned char c = at(pos);
                    if (c == delimiter) {
                        field(text + pos, 0);
                        ++pos;
                        continue;
                    }
                    if (ds_csv::is_line_end(c)) {
                        field(text + pos, 0);
                        ++pos;
                        if (!record(pos))
                            return;
                        break;
                    }
                    const size_t start = pos;
                    while (pos < end && at(pos) != delimiter && !ds_csv::is_line_end(at(pos)))
                        ++pos;
                    stop = pos;
                    while (stop > start && (at(stop - 1) == ' ' || at(stop - 1) == '\t'))
                        --stop;
                    field(text + start, stop - start);
                }
                // After a field: a delimiter, a line end or the end.
                if (pos >= end) {
                    record(pos);
                    return;
                }
                const unsigned char c = at(pos);
                ++pos;
                if (c == delimiter)
                    continue;
                if (!record(pos))
                    return;
                break;
            }
        }
    }

    bool record(size_t next)
    {
        // The fields a short record lacks.
        for (size_t j = field_index; j < shared->fields; ++j)
            missing(j, chunk->first + row);
        ++row;
        field_index = 0;
        if (next - last_report >= 65536) {
            shared->report(next - last_report);
            last_report = next;
        }
        // The count said how many records the chunk holds.
        return row < chunk->records && !shared->stopped();
    }
    void unclosed(size_t) {}
};

// Reads one chunk, whose bytes are text[begin, end), into the columns;
// false when memory ran out.
bool read_chunk(Shared &shared, Chunk &chunk, const char *text, size_t begin, size_t end)
{
    if (chunk.records == 0)
        return true;
    try {
        chunk.columns.resize(shared.fields);
        ChunkReader reader;
        reader.shared = &shared;
        reader.chunk = &chunk;
        reader.text = text;
        reader.last_report = begin;
        if (chunk.quoted) {
            std::string scratch;
            ds_csv::read_records(text, begin, end, chunk.final, shared.delimiter, reader, scratch);
        } else {
            reader.read_unquoted(begin, end);
        }
        // The reading and the count apply the same rules; should they part,
        // no record is left unwritten.
        for (; reader.row < chunk.records && !shared.stopped(); ++reader.row)
            for (size_t j = 0; j < shared.fields; ++j)
                reader.missing(j, chunk.first + reader.row);
        shared.report(end - reader.last_report);
        return true;
    } catch (const std::bad_alloc &) {
        shared.failed.store(true);
        return false;
    }
}

// Collects the header's fields.
struct HeaderReader {
    std::vector<std::string> names;
    size_t next = 0;
    bool has_unclosed = false;
    size_t unclosed_quote = 0;
    void field(const char *p, size_t n) { names.emplace_back(p, n); }
    bool record(size_t at)
    {
        next = at;
        return false;
    }
    void unclosed(size_t quote)
    {
        has_unclosed = true;
        unclosed_quote = quote;
    }
};

// Finds the first values of chunk, whose bytes are text[begin, end), and
// counts its records.
void scan_chunk(Shared &shared, Chunk &chunk, FirstValues &f, const char *text, size_t begin, size_t end)
{
    if (begin == end)
        return;
    f.shared = &shared;
    f.first.assign(shared.fields, -1);
    f.text.assign(shared.fields, std::string());
    f.missing = shared.fields;
    std::string local;
    if (f.missing > 0)
        ds_csv::read_records(text, begin, end, chunk.final, shared.delimiter, f, local);
    if (!shared.importer->asyncAbort())
        chunk.records = ds_csv::count_records(text, begin, end, chunk.final, shared.delimiter, &chunk.quoted);
}

void names_callback(void *bytes, size_t length, void *context)
{
    auto *names = static_cast<std::vector<std::string> *>(context);
    names->emplace_back(static_cast<const char *>(bytes), length);
}

std::string file_stem(const std::string &path)
{
    return std::filesystem::path(path).stem().string();
}

} // namespace

std::optional<std::string> DSDataImporterCSV::decodeText(std::string bytes, DSTextEncoding preferred, bool announced,
                                                         DSError *error)
{
    if (preferred == DSTextEncoding::UTF8 && is_valid_utf8(bytes))
        return bytes;
    if (preferred != DSTextEncoding::UTF8) {
        const char *name = preferred == DSTextEncoding::UTF16LittleEndian ? "UTF-16LE" : "UTF-16BE";
        if (std::optional<std::string> text = convert_to_utf8(bytes, name))
            return text;
    }
    // A byte-order mark says what the text is: bytes that are not valid in
    // it are a broken file, not a hint to guess another encoding.
    if (announced) {
        ds_set_error(error, DSImportError::UnknownEncoding, kNoEncoding);
        return std::nullopt;
    }
    // Not valid in the announced encoding: ask the detector, best match first.
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&status);
    if (U_FAILURE(status)) {
        ds_set_error(error, DSImportError::UnknownEncoding, kNoEncoding);
        return std::nullopt;
    }
    const int32_t sample = static_cast<int32_t>(std::min<size_t>(bytes.size(), 1u << 20));
    ucsdet_setText(detector, bytes.data(), sample, &status);
    int32_t found = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector, &found, &status);
    std::optional<std::string> text;
    for (int32_t i = 0; U_SUCCESS(status) && matches && i < found && !text; ++i) {
        UErrorCode name_status = U_ZERO_ERROR;
        const char *name = ucsdet_getName(matches[i], &name_status);
        if (U_SUCCESS(name_status) && name)
            text = convert_to_utf8(bytes, name);
    }
    ucsdet_close(detector);
    if (!text)
        ds_set_error(error, DSImportError::UnknownEncoding, kNoEncoding);
    return text;
}

namespace {

// A file's text from its first line that is neither blank nor a comment:
// the bytes as read where they are UTF-8 already, otherwise decoded.
struct CSVText {
    std::unique_ptr<char[]> raw;
    std::string decoded;
    size_t begin = 0, end = 0;

    const char *base() const { return raw ? raw.get() : decoded.data(); }
    const char *data() const { return base() + begin; }
    size_t size() const { return end - begin; }
};

// Reads want bytes from offset start into out, in pieces side by side:
// the bytes read before the first short piece, or -1 with errno in *code.
int64_t read_pieces(int fd, char *out, size_t want, off_t start, int *code)
{
    const size_t pieces = std::max<size_t>(1, (want + kPieceBytes - 1) / kPieceBytes);
    std::vector<size_t> got(pieces, 0);
    std::atomic<int> failure{0};
    auto read_piece = [&](size_t k) {
        const size_t from = k * kPieceBytes, to = std::min(want, from + kPieceBytes);
        size_t at = from;
        while (at < to) {
            const ssize_t n = ::pread(fd, out + at, to - at, start + off_t(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failure.store(errno);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        got[k] = at - from;
    };
    if (pieces == 1)
        read_piece(0);
    else
        ds_parallel_apply(pieces, read_piece);
    if (const int e = failure.load()) {
        *code = e;
        return -1;
    }
    size_t total = 0;
    for (size_t k = 0; k < pieces; ++k) {
        total += got[k];
        if (got[k] < std::min(want, (k + 1) * kPieceBytes) - k * kPieceBytes)
            break;
    }
    return int64_t(total);
}

std::optional<CSVText> read_csv_text(const std::string &path, int64_t maximumLength, DSError *error,
                                     int64_t *skipped)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        const int code = errno;
        ds_set_error(error, ds_make_posix_error(code, "The file “" + file_stem(path) +
                                                          std::filesystem::path(path).extension().string() +
                                                          "” couldn’t be opened: " + std::strerror(code) + "."));
        return std::nullopt;
    }
    const DSTextEncoding encoding = skipByteOrderMark(file);
    const long start = std::ftell(file);
    const bool announced = start > 0;
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    size_t want = end > start ? static_cast<size_t>(end - start) : 0;
    if (maximumLength >= 0 && want > static_cast<size_t>(maximumLength))
        want = static_cast<size_t>(maximumLength);
    // Read straight into a block that is not cleared first.
    CSVText text;
    text.raw.reset(new char[want + 1]);
    ds_advise_huge_pages(text.raw.get(), want);
    int code = 0;
    const int64_t read = want ? read_pieces(fileno(file), text.raw.get(), want, off_t(start), &code) : 0;
    std::fclose(file);
    if (read < 0) {
        ds_set_error(error, ds_make_posix_error(code, "The file “" + std::filesystem::path(path).filename().string() +
                                                          "” couldn’t be read: " + std::strerror(code) + "."));
        return std::nullopt;
    }
    const size_t got = size_t(read);
    size_t size = got;
    char *bytes = text.raw.get();
    // A byte limit may cut a character in two: drop the incomplete tail.
    if (maximumLength >= 0 && got == want && encoding == DSTextEncoding::UTF8) {
        size_t keep = size;
        size_t back = 0;
        while (back < 4 && keep > 0 && (static_cast<unsigned char>(bytes[keep - 1]) & 0xC0) == 0x80) {
            --keep;
            ++back;
        }
        if (keep > 0 && static_cast<unsigned char>(bytes[keep - 1]) >= 0xC0)
            size = keep - 1;
    } else if (maximumLength >= 0 && encoding != DSTextEncoding::UTF8 && (size & 1)) {
        --size;
    }
    if (encoding != DSTextEncoding::UTF8 || !valid_utf8(bytes, size)) {
        std::optional<std::string> decoded =
            DSDataImporterCSV::decodeText(std::string(bytes, size), encoding, announced, error);
        if (!decoded)
            return std::nullopt;
        text.raw.reset();
        text.decoded = std::move(*decoded);
        size = text.decoded.size();
    }
    text.end = size;
    // Text has no NUL characters: an executable, an archive or an image
    // would give records of garbage.
    if (has_nul(text.base(), size)) {
        ds_set_error(error, DSImportError::NotText, "The file “" + file_name(path) + "” is not a text file.");
        return std::nullopt;
    }
    const size_t from = data_start(text.base(), size);
    if (from == std::string::npos) {
        ds_set_error(error, DSImportError::NoData, kNoData);
        return std::nullopt;
    }
    if (skipped)
        *skipped = count_lines(text.base(), 0, from);
    text.begin = from;
    return text;
}

} // namespace

std::optional<std::string> DSDataImporterCSV::stringForCSVAtURL(const std::string &path, int64_t maximumLength,
                                                                DSError *error)
{
    std::optional<CSVText> text = read_csv_text(path, maximumLength, error, nullptr);
    if (!text)
        return std::nullopt;
    return std::string(text->data(), text->size());
}

std::optional<std::string> DSDataImporterCSV::stringForCSVAtURL(const std::string &path, int64_t byteLimit,
                                                                int64_t rowLimit, DSError *error,
                                                                unsigned char delimiter)
{
    std::optional<std::string> text = stringForCSVAtURL(path, byteLimit, error);
    if (!text || rowLimit <= 0)
        return text;
    text->resize(ds_csv::end_of_records(text->data(), text->size(), delimiter, rowLimit));
    return text;
}

std::optional<std::string> DSDataImporterCSV::headerStringForCSVAtURL(const std::string &path, DSError *error)
{
    return stringForCSVAtURL(path, 1048576, 1, error);
}

std::optional<std::string> DSDataImporterCSV::stripEmptyCSVLines(const std::string &text, DSError *error)
{
    const size_t p = data_start(text);
    if (p == std::string::npos) {
        ds_set_error(error, DSImportError::NoData, kNoData);
        return std::nullopt;
    }
    return p == 0 ? text : text.substr(p);
}

bool DSDataImporterCSV::parseCSVString(const std::string &text, unsigned char delimiter,
                                       FieldHandler observationHandler, RowHandler rowHandler, void *context,
                                       DSError *error)
{
    struct csv_parser parser;
    if (csv_init(&parser, CSV_APPEND_NULL) != 0) {
        ds_set_error(error, DSImportError::ParserFailed, "Failed to initialize CSV parser");
        return false;
    }
    csv_set_delim(&parser, delimiter);
    const size_t parsed = csv_parse(&parser, text.data(), text.size(), observationHandler, rowHandler, context);
    if (parsed != text.size()) {
        const int code = csv_error(&parser);
        ds_set_error(error, DSImportError::ParserFailed, std::string("CSV error: ") + csv_strerror(code));
        csv_free(&parser);
        return false;
    }
    csv_fini(&parser, observationHandler, rowHandler, context);
    csv_free(&parser);
    return true;
}

std::optional<std::vector<DSExternalTableLink *>>
DSDataImporterCSV::tableLinksForURL(const std::string &path, const DSManagedObjectModel *model, DSError *error)
{
    int64_t delimiter = delimiter_;
    if (delimiter == 0) {
        std::optional<std::string> header = headerStringForCSVAtURL(path, error);
        if (!header)
            return std::nullopt;
        const size_t lf = header->find('\n');
        const size_t tab = header->find('\t');
        delimiter = tab != std::string::npos && (lf == std::string::npos || tab < lf) ? 9 : 44;
    }
    DSError length_error;
    const uint64_t size = lengthOfURL(path, &length_error);
    if (size == 0) {
        // An empty file is an error of its own, so that an import of several
        // files says which one had nothing to read.
        if (length_error.code != 0) {
            if (error)
                *error = length_error;
        } else {
            ds_set_error(error, DSImportError::NoData, kNoData);
        }
        return std::nullopt;
    }
    DSExternalTableLink *link = makeTableLink(path, model);
    if (!link) {
        ds_set_error(error, DSImportError::NoTableLinks, "The document's model has no table links.");
        return std::nullopt;
    }
    link->setField_delimiter(delimiter);
    link->setRelative_size(static_cast<int64_t>(size));
    return std::vector<DSExternalTableLink *>{link};
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterCSV::columnLinksForTableLink(DSExternalTableLink *link, const std::string &path,
                                           const DSManagedObjectModel *model, DSError *error)
{
    std::optional<std::string> header = headerStringForCSVAtURL(path, error);
    if (!header)
        return std::nullopt;
    std::vector<std::string> names;
    const unsigned char delimiter = static_cast<unsigned char>(link->field_delimiter() & 0xFF);
    if (!parseCSVString(*header, delimiter, names_callback, nullptr, &names, error))
        return std::nullopt;
    std::vector<DSExternalColumnLink *> links;
    DSManagedObjectContext *context = scratchContext(model);
    for (const std::string &name : names) {
        if (!is_valid_utf8(name))
            continue;
        auto *columnLink = context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
        if (!columnLink)
            break;
        columnLink->setSource_column_name(name);
        columnLink->setSource_column_index(static_cast<int64_t>(links.size()));
        links.push_back(columnLink);
    }
    return links;
}

namespace {

// The entities of the stored columns, looked up once for all the columns.
struct ColumnEntities {
    explicit ColumnEntities(const DSManagedObjectModel *model)
        : numeric(model->entityNamed("DSNumericDataColumn")), text(model->entityNamed("DSTextDataColumn")),
          time(model->entityNamed("DSTimeDataColumn")), link(model->entityNamed("DSExternalColumnLink"))
    {
    }
    const DSEntityDescription *numeric, *text, *time, *link;
};

// Makes the stored column of a field whose first value decided its kind.
DSColumn *make_column(DSManagedObjectContext *context, const ColumnEntities &entities, Kind kind,
                      const std::string &first, const std::string &name, int64_t index,
                      const std::string &date_order)
{
    DSColumn *column = nullptr;
    if (kind == Kind::Number || kind == Kind::Duration) {
        auto *numeric = ds_object_cast<DSNumericDataColumn>(context->insertNewObject(entities.numeric));
        numeric->setDefaultValues();
        numeric->makeDependencies();
        if (auto *format = ds_object_cast<DSNumberFormatter>(numeric->number_formatter())) {
            if (kind == Kind::Duration)
                format->setNumber_style(DSNumberFormatter::kDurationStyle);
            else if (first.find('%') != std::string::npos)
                format->setNumber_style(3);
            else if (first.find('$') != std::string::npos)
                format->setNumber_style(2);
        }
        column = numeric;
    } else if (kind == Kind::Text) {
        auto *text = ds_object_cast<DSTextDataColumn>(context->insertNewObject(entities.text));
        text->setDefaultValues();
        column = text;
    } else {
        auto *time = ds_object_cast<DSTimeDataColumn>(context->insertNewObject(entities.time));
        time->setDefaultValues();
        if (kind == Kind::TimeOfDay)
            time->setRelative_time_unit(1);
        column = time;
    }
    column->setName(name);
    column->setIndex(index);
    column->makeDataLink(entities.link, index);
    static const DSKey kDateFormat("source_column_date_format");
    if (auto *link = ds_object_cast<DSExternalColumnLink>(column->data_link()))
        link->setValueForKey(kDateFormat, kind == Kind::OrderedDate ? DSValue::string(date_order) : DSValue());
    return column;
}

// Gives the column of a field room for every record and points the
// field's destination at it; false when memory runs out.
bool open_destination(DSColumn *column, Kind kind, int64_t records, Destination *d)
{
    if (kind == Kind::Number || kind == Kind::Duration) {
        d->values = ds_object_cast<DSNumericDataColumn>(column)->appendValuesInPlace(records);
        return d->values != nullptr;
    }
    if (kind == Kind::Text) {
        d->offsets = ds_object_cast<DSTextDataColumn>(column)->appendOffsetsInPlace(records);
        return d->offsets != nullptr;
    }
    return ds_object_cast<DSTimeDataColumn>(column)->appendValuesInPlace(records, &d->values, &d->intervals);
}

// Once every chunk is read: the text columns take the chunks' texts (each
// chunk's offsets move by where its texts land, and its texts are freed)
// and the time columns put their values in form; false when memory runs
// out.
bool finish_columns(const std::vector<DSColumn *> &made, const std::vector<size_t> &fields, Shared &shared,
                    std::vector<Chunk> &chunks)
{
    struct Texts {
        size_t column; // in made
        char *bytes;
        std::vector<int64_t> starts; // per chunk, where its texts land
    };
    std::vector<Texts> texts;
    std::vector<DSTimeDataColumn *> times;
    for (size_t m = 0; m < made.size(); ++m) {
        const size_t j = fields[m];
        if (shared.kinds[j] == Kind::Text) {
            Texts t{m, nullptr, std::vector<int64_t>(chunks.size(), 0)};
            int64_t bytes = 0;
            for (size_t k = 0; k < chunks.size(); ++k) {
                t.starts[k] = bytes;
                if (!chunks[k].columns.empty())
                    bytes += static_cast<int64_t>(chunks[k].columns[j].bytes.size());
            }
            int64_t at = 0;
            t.bytes = ds_object_cast<DSTextDataColumn>(made[m])->appendTextsInPlace(bytes, &at);
            if (!t.bytes)
                return false;
            for (int64_t &start : t.starts)
                start += at;
            texts.push_back(std::move(t));
        } else if (shared.kinds[j] == Kind::TimeOfDay) {
            times.push_back(ds_object_cast<DSTimeDataColumn>(made[m]));
        }
    }
    if (texts.empty() && times.empty())
        return true;
    ds_parallel_apply(chunks.size(), [&](size_t k) {
        Chunk &chunk = chunks[k];
        if (chunk.columns.empty())
            return;
        for (Texts &t : texts) {
            const size_t j = fields[t.column];
            std::vector<char> &bytes = chunk.columns[j].bytes;
            const int64_t start = t.starts[k];
            std::memcpy(t.bytes + (start - t.starts[0]), bytes.data(), bytes.size());
            int64_t *offsets = shared.destinations[j].offsets + chunk.first;
            for (int64_t i = 0; i < chunk.records; ++i)
                if (offsets[i] >= 0)
                    offsets[i] += start;
            std::vector<char>().swap(bytes);
        }
        for (DSTimeDataColumn *time : times)
            time->finishValuesWrittenInPlace(chunk.first, chunk.records);
    });
    return true;
}

// A piece's buffer, mapped from the kernel and handed back when it goes:
// taken from the heap, the freed buffers would stay resident in the
// allocator's arenas after the import.
class PieceBuffer {
public:
    PieceBuffer() = default;
    explicit PieceBuffer(size_t bytes) : bytes_(bytes)
    {
        void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<char *>(p);
    }
    PieceBuffer(PieceBuffer &&other) noexcept : data_(other.data_), bytes_(other.bytes_)
    {
        other.data_ = nullptr;
        other.bytes_ = 0;
    }
    PieceBuffer &operator=(PieceBuffer &&other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(bytes_, other.bytes_);
        return *this;
    }
    PieceBuffer(const PieceBuffer &) = delete;
    PieceBuffer &operator=(const PieceBuffer &) = delete;
    ~PieceBuffer()
    {
        if (data_)
            ::munmap(data_, bytes_);
    }
    char *get() const { return data_; }

private:
    char *data_ = nullptr;
    size_t bytes_ = 0;
};

// Large delimited text without quotes is read in pieces, the whole text
// never held: a first pass reads each chunk into one of a few buffers, checks
// that it is UTF-8 without NULs or quotes, counts its records and finds its
// first values; a second reads each chunk again straight into the columns.
// Any other text (another encoding, a mark of UTF-16, quotes, whose line
// ends only a reading from the start can place, a header or line longer
// than the pieces look ahead) is read whole, which decides what it holds.
// Positions count from the first byte after a UTF-8 mark.
class TextPieces {
public:
    TextPieces() = default;
    TextPieces(const TextPieces &) = delete;
    TextPieces &operator=(const TextPieces &) = delete;
    ~TextPieces()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Reads the header and the chunks' counts and first values; false when
    // the text is to be read whole.
    bool scan(const std::string &path, Shared &shared, HeaderReader &header, std::vector<Chunk> &chunks,
              std::vector<FirstValues> &firsts);
    // Reads a chunk into the columns; false when the file ended early.
    bool read(Shared &shared, Chunk &chunk);
    // Whether the file is still the one scanned.
    bool unchanged() const
    {
        struct stat now;
        return ::fstat(fd_, &now) == 0 && now.st_size == seen_.st_size &&
               now.st_mtim.tv_sec == seen_.st_mtim.tv_sec && now.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.clear();
    }

private:
    // The header is looked for in this many bytes; a record that crosses a
    // chunk's end ends within this many bytes after it (a longer one sends
    // the text to be read whole), which each buffer holds beside its chunk.
    static constexpr size_t kHeadBytes = size_t(1) << 20;
    static constexpr size_t kLookAhead = size_t(64) << 10;
    // Chunks of about this many bytes keep the buffers small.
    static constexpr size_t kChunkBytes = size_t(4) << 20;

    int fd_ = -1;
    off_t start_ = 0;   // the mark's length
    size_t length_ = 0; // of the text
    struct stat seen_ {};
    size_t buffer_bytes_ = 0;
    std::mutex mutex_;
    std::vector<PieceBuffer> free_;

    PieceBuffer take()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                PieceBuffer b = std::move(free_.back());
                free_.pop_back();
                return b;
            }
        }
        return PieceBuffer(buffer_bytes_);
    }
    void give(PieceBuffer b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(b));
    }
    // Reads text[at, at + n) into out; false when fewer bytes came.
    bool read_text(char *out, size_t n, size_t at) const
    {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, out + got, n - got, start_ + off_t(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    }
};

bool TextPieces::scan(const std::string &path, Shared &shared, HeaderReader &header, std::vector<Chunk> &chunks,
                      std::vector<FirstValues> &firsts)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || ::fstat(fd_, &seen_) != 0 || !S_ISREG(seen_.st_mode))
        return false;
    const size_t size = size_t(seen_.st_size);
    if (size < 2 * kHeadBytes)
        return false;
    std::string head(kHeadBytes, '\0');
    start_ = 0;
    if (!read_text(head.data(), head.size(), 0))
        return false;
    const unsigned char *mark = reinterpret_cast<const unsigned char *>(head.data());
    if ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))
        return false;
    if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
        start_ = 3;
        head.erase(0, 3);
    }
    length_ = size - size_t(start_);

    // The header, ended within the head.
    const size_t from = data_start(head.data(), head.size());
    if (from == std::string::npos)
        return false;
    std::string scratch;
    ds_csv::read_records(head.data(), from, head.size(), false, shared.delimiter, header, scratch);
    if (header.names.empty() || header.has_unclosed || header.next <= from || header.next >= head.size() ||
        static_cast<int64_t>(header.names.size()) > kDSMaxColumns)
        return false;
    const size_t body = header.next;
    if (std::memchr(head.data(), 0, body) ||
        !valid_utf8_piece(reinterpret_cast<const uint8_t *>(head.data()), static_cast<int32_t>(body)))
        return false;
    shared.fields = header.names.size();
    shared.total = length_;

    // Chunks as split_records cuts them: each starts after the first line
    // end at or after its share of the text.
    constexpr size_t kChunkBytesPerField = 64;
    const size_t threads = std::max<size_t>(ds_thread_pool_size(), 1);
    const size_t body_bytes = length_ - body;
    const size_t count = std::min({std::max(threads * 4, body_bytes / kChunkBytes), body_bytes / (256 * 1024),
                                   body_bytes / std::max<size_t>(shared.fields * kChunkBytesPerField, 1)});
    if (count < 2)
        return false;
    std::vector<size_t> wanted(count + 1);
    for (size_t k = 0; k < count; ++k)
        wanted[k] = k == 0 ? body : body + body_bytes / count * k;
    wanted[count] = length_;
    for (size_t k = 0; k < count; ++k)
        buffer_bytes_ = std::max(buffer_bytes_, std::min(wanted[k + 1] + kLookAhead, length_) - wanted[k]);
    chunks.assign(count, Chunk());
    firsts.assign(count, FirstValues());
    std::atomic<bool> whole{false};
    ds_parallel_apply(count, [&](size_t k) {
        if (whole.load(std::memory_order_relaxed) || shared.importer->asyncAbort())
            return;
        try {
            PieceBuffer buffer = take();
            const size_t at = wanted[k], n = std::min(wanted[k + 1] + kLookAhead, length_) - at;
            const size_t share = wanted[k + 1] - at;
            char *b = buffer.get();
            const auto line_end_after = [b, n](size_t p) {
                while (p < n && !ds_csv::is_line_end(static_cast<unsigned char>(b[p])))
                    ++p;
                return p;
            };
            bool ok = read_text(b, n, at);
            size_t begin = 0, end = n;
            if (ok && k > 0) {
                begin = line_end_after(0);
                ok = begin < share;
                ++begin;
            }
            if (ok && k + 1 < count) {
                end = line_end_after(share);
                ok = end < n || at + n == length_;
                end = std::min(end + 1, n);
            }
            Chunk &chunk = chunks[k];
            chunk.begin = at + begin;
            chunk.end = at + end;
            chunk.final = k + 1 == count;
            // A quote ends the pass at once: quoted text is read whole.
            ok = ok && !std::memchr(b + begin, '"', end - begin) && !std::memchr(b + begin, 0, end - begin) &&
                 valid_utf8_piece(reinterpret_cast<const uint8_t *>(b + begin), static_cast<int32_t>(end - begin));
            if (ok) {
                scan_chunk(shared, chunk, firsts[k], b, begin, end);
                ok = !chunk.quoted;
            }
            give(std::move(buffer));
            if (!ok)
                whole.store(true);
        } catch (const std::bad_alloc &) {
            whole.store(true);
        }
    });
    if (whole.load() || shared.importer->asyncAbort())
        return false;
    for (size_t k = 0; k + 1 < count; ++k)
        if (chunks[k].end != chunks[k + 1].begin)
            return false;
    return true;
}

bool TextPieces::read(Shared &shared, Chunk &chunk)
{
    if (chunk.records == 0 || shared.stopped())
        return true;
    PieceBuffer buffer;
    try {
        buffer = take();
    } catch (const std::bad_alloc &) {
        shared.failed.store(true);
        return true;
    }
    const size_t n = chunk.end - chunk.begin;
    if (!read_text(buffer.get(), n, chunk.begin))
        return false;
    read_chunk(shared, chunk, buffer.get(), 0, n);
    give(std::move(buffer));
    return true;
}

} // namespace

DSDataTable *DSDataImporterCSV::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                             const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    const unsigned char delimiter = static_cast<unsigned char>(link->field_delimiter() & 0xFF);
    const int64_t limit = ds_effective_row_limit(link);

    Shared shared;
    shared.delimiter = delimiter;
    shared.importer = this;
    shared.date_order = link->detect_dates_format().stringValue();
    const bool detect_dates = link->detect_dates();

    // Each field's kind comes from its first value that is not empty: each
    // chunk finds its own first values, and the earliest chunk's decides.
    // Each chunk counts its records too, so that its values go straight to
    // where they lie in the columns.
    HeaderReader header;
    std::vector<Chunk> chunks;
    std::vector<FirstValues> firsts;
    TextPieces pieces;
    std::optional<CSVText> text;
    const bool in_pieces = limit <= 0 && pieces.scan(path, shared, header, chunks, firsts);
    if (asyncAbort())
        return nullptr;
    if (!in_pieces) {
        pieces.release();
        header = HeaderReader();
        int64_t skipped_lines = 0;
        text = read_csv_text(path, -1, error, &skipped_lines);
        if (!text)
            return nullptr;
        if (limit > 0)
            text->end = text->begin + ds_csv::end_of_records(text->data(), text->size(), delimiter, limit + 1);

        // The header names the fields.
        std::string scratch;
        ds_csv::read_records(text->data(), 0, text->size(), true, delimiter, header, scratch);
        const size_t body = header.names.empty() ? text->size() : header.next;
        if (static_cast<int64_t>(header.names.size()) > kDSMaxColumns) {
            ds_set_error(error, DSImportError::LayoutInvalid,
                         "The file “" + file_name(path) + "” has " + std::to_string(header.names.size()) +
                             " columns; a table can have at most " + std::to_string(kDSMaxColumns) + ".");
            return nullptr;
        }

        // Chunks of the records, read in parallel; a quoted field that never
        // closes is an error, not the rest of the file as one value. Each
        // chunk keeps a few hundred bytes for every field, so a chunk holds
        // at least kChunkBytesPerField bytes of text for each: a wide file of
        // few records is read in few chunks, and its chunks cost a few times
        // its text.
        constexpr size_t kChunkBytesPerField = 64;
        const size_t threads = std::max<size_t>(ds_thread_pool_size(), 1);
        const size_t body_bytes = text->size() - body;
        const size_t chunk_count = std::max<size_t>(
            1, std::min({threads * 4, body_bytes / (256 * 1024),
                         body_bytes / std::max<size_t>(header.names.size() * kChunkBytesPerField, 1)}));
        size_t unclosed = header.unclosed_quote;
        std::vector<size_t> starts;
        if (!header.has_unclosed)
            starts = ds_csv::split_records(text->data(), body, text->size(), delimiter, chunk_count, &unclosed);
        if (starts.empty()) {
            const int64_t line = skipped_lines + count_lines(text->data(), 0, unclosed) + 1;
            ds_set_error(error, DSImportError::UnclosedQuote,
                         "The file “" + file_name(path) + "” ends inside a quoted field: the quote on line " +
                             std::to_string(line) + " is never closed.");
            return nullptr;
        }
        chunks.assign(starts.size() - 1, Chunk());
        for (size_t k = 0; k < chunks.size(); ++k) {
            chunks[k].begin = starts[k];
            chunks[k].end = starts[k + 1];
            chunks[k].final = k + 1 == chunks.size();
        }
        shared.text = text->data();
        shared.total = text->size();
        shared.fields = header.names.size();
        firsts.assign(chunks.size(), FirstValues());
        ds_parallel_apply(chunks.size(), [&](size_t k) {
            scan_chunk(shared, chunks[k], firsts[k], shared.text, chunks[k].begin, chunks[k].end);
        });
        if (asyncAbort())
            return nullptr;
    }

    DSManagedObjectContext *context = scratchContext(model);
    DSDataTable *table = context->insertNewObject<DSDataTable>("DSDataTable");
    if (!table || !model->entityNamed("DSTextDataColumn") || !model->entityNamed("DSNumericDataColumn") ||
        !model->entityNamed("DSTimeDataColumn") || !model->entityNamed("DSExternalColumnLink")) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    struct Made {
        size_t chunk;
        int64_t record;
        size_t field;
    };
    std::vector<Made> order;
    std::vector<std::string> first_text(shared.fields);
    shared.kinds.assign(shared.fields, Kind::None);
    for (size_t j = 0; j < shared.fields; ++j) {
        for (size_t k = 0; k < chunks.size(); ++k) {
            if (j < firsts[k].first.size() && firsts[k].first[j] >= 0) {
                first_text[j] = std::move(firsts[k].text[j]);
                shared.kinds[j] = decide_kind(first_text[j], detect_dates, shared.date_order);
                order.push_back({k, firsts[k].first[j], j});
                break;
            }
        }
    }
    firsts.clear();
    int64_t records = 0;
    for (Chunk &chunk : chunks) {
        chunk.first = records;
        records += chunk.records;
    }

    // The columns, made in the order their first values come in the file,
    // each with room for every record. The keys are unique (a field is
    // made once), and mostly in order already (one record's fields).
    const auto earlier = [](const Made &x, const Made &y) {
        return std::tie(x.chunk, x.record, x.field) < std::tie(y.chunk, y.record, y.field);
    };
    if (!std::is_sorted(order.begin(), order.end(), earlier))
        std::sort(order.begin(), order.end(), earlier);
    std::vector<DSColumn *> made(order.size());
    const ColumnEntities entities(model);
    for (size_t m = 0; m < order.size(); ++m) {
        const size_t j = order[m].field;
        made[m] = make_column(context, entities, shared.kinds[j], first_text[j], header.names[j],
                              static_cast<int64_t>(j), shared.date_order);
        made[m]->setTable(table);
    }
    shared.destinations.assign(shared.fields, Destination());
    std::atomic<bool> short_of_memory{false};
    // A few hundred columns to a turn of the pool: a column's room is one
    // block, too little work to hand out on its own.
    constexpr size_t kColumnsPerTurn = 256;
    ds_parallel_apply((order.size() + kColumnsPerTurn - 1) / kColumnsPerTurn, [&](size_t turn) {
        const size_t end = std::min(order.size(), (turn + 1) * kColumnsPerTurn);
        for (size_t m = turn * kColumnsPerTurn; m < end; ++m) {
            const size_t j = order[m].field;
            if (!short_of_memory.load(std::memory_order_relaxed) &&
                !open_destination(made[m], shared.kinds[j], records, &shared.destinations[j]))
                short_of_memory.store(true);
        }
    });
    std::atomic<bool> cut_short{false};
    if (!short_of_memory.load()) {
        ds_parallel_apply(chunks.size(), [&](size_t k) {
            if (!in_pieces)
                read_chunk(shared, chunks[k], shared.text, chunks[k].begin, chunks[k].end);
            else if (!pieces.read(shared, chunks[k]))
                cut_short.store(true);
        });
        short_of_memory.store(shared.failed.load());
    }
    if (asyncAbort())
        return nullptr;
    if (in_pieces && (cut_short.load() || !pieces.unchanged())) {
        ds_set_error(error, DSImportError::ReadFailed,
                     "The file “" + file_name(path) + "” changed while it was read.");
        return nullptr;
    }
    // The columns hold every value now but the texts: the file's text goes
    // before they take those.
    text.reset();
    pieces.release();
    std::vector<size_t> made_fields(order.size());
    for (size_t m = 0; m < order.size(); ++m)
        made_fields[m] = order[m].field;
    if (!short_of_memory.load() && !finish_columns(made, made_fields, shared, chunks))
        short_of_memory.store(true);
    const bool out_of_memory = short_of_memory.load();
    static const DSKey kFractionDigits("maximum_fractional_digits");
    std::vector<int32_t> decimals(order.size(), 0);
    for (size_t m = 0; m < order.size(); ++m)
        for (const Chunk &chunk : chunks)
            if (!chunk.columns.empty())
                decimals[m] = std::max(decimals[m], chunk.columns[order[m].field].decimals);
    for (size_t m = 0; m < order.size(); ++m) {
        // The format shows as many decimals as the most precise number read.
        auto *numeric = ds_object_cast<DSNumericDataColumn>(made[m]);
        DSManagedObject *formatter = numeric ? numeric->number_formatter() : nullptr;
        if (shared.kinds[order[m].field] == Kind::Number && formatter &&
            decimals[m] > formatter->int64ForKey(kFractionDigits))
            formatter->setInt64ForKey(kFractionDigits, decimals[m]);
    }
    chunks.clear();
    if (out_of_memory) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to import “" + file_stem(path) + "”.");
        return nullptr;
    }
    if (asyncAbort())
        return nullptr;
    table->setName(file_stem(path));
    if (!saveTable(table, records, link, error))
        return nullptr;
    return table;
}
