#include "DSDataImporterReadStat.h"
#include "ds_c_callback.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <readstat.h>

#include "DSCalendar.h"
#include "DSColumnLink.h"
#include "DSImportError.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataTable.h"
#include "DSFileLocation.h"
#include "DSNumericDataColumn.h"
#include "DSTableLink.h"
#include "DSTextDataColumn.h"
#include "DSTimeDataColumn.h"
#include "ds_portable_records.h"
#include "ds_parallel.h"
#include "ds_portable_text.h"
#include "ds_time_units.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"
#include "store/DSValueArchive.h"
#include "tfs.h"

namespace {

std::string lower_extension(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// The file as ReadStat reads it: through a buffer of its own, since the
// library asks for a few bytes at a time (a Stata record per call), and with
// the byte patches that let it read what some writers write. The buffer is
// filled a page at first and after each seek out of it, twice as much at
// each refill after that, so a reader that reads on gets large reads; a
// reader that walks a file's pages backwards (SAS data sets) gets the bytes
// before the buffer the same way.
struct InputFile {
    static constexpr size_t kFirstFill = 4096;
    int fd = -1;
    std::vector<char> buffer = std::vector<char>(1 << 20);
    readstat_off_t buffer_start = 0; // the file offset of buffer[0]
    size_t buffered = 0, used = 0;
    size_t fill = kFirstFill;      // bytes the next refill asks for
    size_t back_fill = kFirstFill; // bytes a step back before the buffer reads
    std::vector<std::pair<readstat_off_t, char>> patches;
    bool ended_short = false; // a read met the end of the file before its bytes
    // A portable file's bytes its table lacks, turned into their stand-ins.
    const DSPortableStandIns *stand_ins = nullptr;
    // Where the library stood when it closed the file.
    readstat_off_t closed_at = -1;

    readstat_off_t position() const { return buffer_start + static_cast<readstat_off_t>(used); }
};

int input_open(const char *path, void *io_ctx)
{
    auto *f = static_cast<InputFile *>(io_ctx);
    f->fd = ::open(path, O_RDONLY | O_CLOEXEC);
    f->buffer_start = 0;
    f->buffered = f->used = 0;
    f->fill = f->back_fill = InputFile::kFirstFill;
    return f->fd;
}

int input_close(void *io_ctx)
{
    auto *f = static_cast<InputFile *>(io_ctx);
    if (f->fd >= 0)
        f->closed_at = f->position();
    const int result = f->fd >= 0 ? ::close(f->fd) : 0;
    f->fd = -1;
    return result;
}

readstat_off_t input_seek(readstat_off_t offset, readstat_io_flags_t whence, void *io_ctx)
{
    auto *f = static_cast<InputFile *>(io_ctx);
    readstat_off_t target = offset;
    if (whence == READSTAT_SEEK_CUR) {
        target = f->position() + offset;
    } else if (whence == READSTAT_SEEK_END) {
        // The size without moving the descriptor, which stands at the
        // buffer's end.
        struct stat info;
        if (::fstat(f->fd, &info) != 0)
            return -1;
        target = info.st_size + offset;
    }
    if (target < 0)
        return -1;
    // A seek within the buffer keeps it.
    if (target >= f->buffer_start && target <= f->buffer_start + static_cast<readstat_off_t>(f->buffered)) {
        f->used = static_cast<size_t>(target - f->buffer_start);
        return target;
    }
    // A short step back before the buffer (a reader walking pages towards
    // the start) reads the bytes before the buffer's start, more at each step.
    constexpr readstat_off_t kShortStep = 1 << 16;
    if (f->buffered > 0 && target < f->buffer_start && f->buffer_start - target <= kShortStep) {
        const readstat_off_t end = f->buffer_start;
        const readstat_off_t start =
            std::min(target, std::max<readstat_off_t>(0, end - static_cast<readstat_off_t>(f->back_fill)));
        f->back_fill = std::min(f->back_fill * 2, f->buffer.size());
        const size_t length = static_cast<size_t>(end - start);
        if (length <= f->buffer.size() && ::pread(f->fd, f->buffer.data(), length, start) ==
                                              static_cast<ssize_t>(length)) {
            if (::lseek(f->fd, end, SEEK_SET) < 0)
                return -1;
            f->buffer_start = start;
            f->buffered = length;
            f->used = static_cast<size_t>(target - start);
            return target;
        }
    } else {
        f->back_fill = InputFile::kFirstFill;
    }
    if (::lseek(f->fd, target, SEEK_SET) < 0)
        return -1;
    f->buffer_start = target;
    f->buffered = f->used = 0;
    f->fill = InputFile::kFirstFill;
    return target;
}

ssize_t read_patched(void *buf, size_t nbyte, void *io_ctx)
{
    auto *f = static_cast<InputFile *>(io_ctx);
    char *out = static_cast<char *>(buf);
    // The library asks for nothing into no buffer at times.
    if (nbyte == 0)
        return 0;
    const readstat_off_t first = f->position();
    // Most reads are a few bytes from the buffer, past every patch (a
    // portable file is read a byte at a time).
    if (nbyte <= f->buffered - f->used && (f->patches.empty() || first > f->patches.back().first)) {
        if (nbyte == 1)
            *out = f->buffer[f->used];
        else
            std::memcpy(out, f->buffer.data() + f->used, nbyte);
        f->used += nbyte;
        return static_cast<ssize_t>(nbyte);
    }
    size_t done = 0;
    while (done < nbyte) {
        if (f->used == f->buffered) {
            f->buffer_start += static_cast<readstat_off_t>(f->buffered);
            f->buffered = f->used = 0;
            // A large read goes straight to the caller.
            if (nbyte - done >= f->buffer.size()) {
                const ssize_t n = ::read(f->fd, out + done, nbyte - done);
                if (n < 0)
                    return -1;
                if (n == 0)
                    break;
                done += static_cast<size_t>(n);
                f->buffer_start += n;
                continue;
            }
            const size_t want = std::max(f->fill, nbyte - done);
            f->fill = std::min(f->fill * 2, f->buffer.size());
            const ssize_t n = ::read(f->fd, f->buffer.data(), want);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            f->buffered = static_cast<size_t>(n);
        }
        const size_t take = std::min(nbyte - done, f->buffered - f->used);
        std::memcpy(out + done, f->buffer.data() + f->used, take);
        f->used += take;
        done += take;
    }
    if (done < nbyte)
        f->ended_short = true;
    // The patches are few, sorted and near the start: most reads pass them.
    if (!f->patches.empty() && first <= f->patches.back().first) {
        auto it = std::lower_bound(f->patches.begin(), f->patches.end(), std::make_pair(first, char(0)),
                                   [](const auto &a, const auto &b) { return a.first < b.first; });
        for (; it != f->patches.end() && it->first < first + static_cast<readstat_off_t>(done); ++it)
            out[it->first - first] = it->second;
    }
    return static_cast<ssize_t>(done);
}

// Bytes left without a stand-in of their own become the one that marks
// lost characters, from the table's end on.
ssize_t input_read(void *buf, size_t nbyte, void *io_ctx)
{
    auto *f = static_cast<InputFile *>(io_ctx);
    const readstat_off_t first = f->position();
    const ssize_t n = read_patched(buf, nbyte, io_ctx);
    if (n <= 0 || !f->stand_ins || f->stand_ins->text_start < 0)
        return n;
    auto *out = static_cast<unsigned char *>(buf);
    for (ssize_t i = std::max<readstat_off_t>(0, f->stand_ins->text_start - first); i < n; ++i)
        out[i] = f->stand_ins->translate[out[i]];
    return n;
}

readstat_error_t input_update(long file_size, readstat_progress_handler progress_handler, void *user_ctx,
                              void *io_ctx)
{
    if (!progress_handler || file_size <= 0)
        return READSTAT_OK;
    const readstat_off_t at = static_cast<InputFile *>(io_ctx)->position();
    if (progress_handler(static_cast<double>(at) / static_cast<double>(file_size), user_ctx))
        return READSTAT_ERROR_USER_ABORT;
    return READSTAT_OK;
}

// A portable file begins with 200 bytes of vanity text and a table of the
// 256 characters as the file spells them. PSPP writes "0" for each character
// it has no byte for, and the library, which maps every byte of the table
// back to its character, then reads the digit 0 as something else. Each
// repeat of a byte already in the table becomes a byte the file never uses.
std::vector<std::pair<readstat_off_t, char>> portable_table_patches(const std::string &path)
{
    std::vector<std::pair<readstat_off_t, char>> patches;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return patches;
    std::vector<unsigned char> bytes(1 << 16);
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n <= 0)
        return patches;
    bytes.resize(static_cast<size_t>(n));
    // Offsets of the table's bytes: lines are 80 characters, their ends
    // not counted.
    const std::vector<int64_t> table = ds_portable_table_offsets(bytes.data(), bytes.size());
    if (table.empty())
        return patches;
    bool used[256] = {};
    for (unsigned char b : bytes)
        used[b] = true;
    int spare = -1;
    for (int b = 255; b >= 128 && spare < 0; --b)
        if (!used[b])
            spare = b;
    if (spare < 0)
        return patches;
    // Characters from 64 on (digits, letters, punctuation) keep their first
    // byte; the control characters before them never repeat one.
    bool seen[256] = {};
    for (size_t k = 64; k < 256; ++k) {
        const unsigned char b = bytes[static_cast<size_t>(table[k])];
        if (seen[b])
            patches.emplace_back(table[k], static_cast<char>(spare));
        seen[b] = true;
    }
    for (size_t k = 0; k < 64; ++k)
        if (seen[bytes[static_cast<size_t>(table[k])]])
            patches.emplace_back(table[k], static_cast<char>(spare));
    return patches;
}

// A system file whose header gives a negative case count says it does not
// know how many cases it holds; the library then reads none of an
// uncompressed file. The count it should have said is what the data after
// the dictionary holds in whole cases, so that count is patched in.
std::vector<std::pair<readstat_off_t, char>> system_file_count_patches(const std::string &path)
{
    std::vector<std::pair<readstat_off_t, char>> patches;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return patches;
    constexpr size_t kHeaderLength = 176, kCountAt = 80;
    struct stat info;
    std::vector<unsigned char> bytes(kHeaderLength);
    // Only a header that does not know its count has the dictionary read:
    // it comes first, and only its records are walked.
    const bool unknown = ::fstat(fd, &info) == 0 && ::pread(fd, bytes.data(), kHeaderLength, 0) ==
                                                         static_cast<ssize_t>(kHeaderLength) &&
                         std::memcmp(bytes.data(), "$FL2", 4) == 0 &&
                         (bytes[kCountAt + 3] & 0x80 || bytes[kCountAt] & 0x80);
    if (unknown) {
        bytes.resize(static_cast<size_t>(std::min<off_t>(info.st_size, 64 << 20)));
        const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    if (!unknown || bytes.size() < kHeaderLength)
        return patches;
    // Layout code 2 or 3 in the file's own byte order tells the order.
    int32_t layout;
    std::memcpy(&layout, bytes.data() + 64, 4);
    const bool swap = layout != 2 && layout != 3;
    size_t at = 0;
    bool ok = true;
    auto word = [&](size_t offset) {
        if (offset + 4 > bytes.size()) {
            ok = false;
            return int32_t(0);
        }
        uint32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        if (swap)
            v = __builtin_bswap32(v);
        return static_cast<int32_t>(v);
    };
    const int32_t compression = word(72), count = word(kCountAt);
    if (!ok || compression != 0 || count >= 0)
        return patches;
    // Each variable record (a continuation too) is one 8-byte unit of a case.
    int64_t units = 0;
    at = kHeaderLength;
    auto skip = [&](int64_t length) {
        if (length < 0 || static_cast<uint64_t>(length) > bytes.size() - std::min(at, bytes.size()))
            ok = false;
        else
            at += static_cast<size_t>(length);
    };
    for (;;) {
        const int32_t type = word(at);
        skip(4);
        if (!ok)
            return patches;
        if (type == 2) {
            const int32_t has_label = word(at + 4), missing = word(at + 8);
            skip(28);
            if (has_label) {
                const int32_t length = word(at);
                skip(4);
                skip((int64_t(length) + 3) / 4 * 4);
            }
            skip(int64_t(missing < 0 ? -int64_t(missing) : missing) * 8);
            ++units;
        } else if (type == 3) {
            const int32_t labels = word(at);
            skip(4);
            for (int32_t i = 0; ok && i < labels; ++i) {
                if (at + 9 > bytes.size()) {
                    ok = false;
                    break;
                }
                const unsigned length = bytes[at + 8];
                skip(9 + (length + 8) / 8 * 8 - 1);
            }
            if (word(at) != 4)
                return patches;
            skip(4);
            const int32_t variables = word(at);
            skip(4);
            skip(int64_t(variables) * 4);
        } else if (type == 6) {
            const int32_t lines = word(at);
            skip(4);
            skip(int64_t(lines) * 80);
        } else if (type == 7) {
            const int32_t size = word(at + 4), items = word(at + 8);
            skip(12);
            skip(int64_t(size) * items);
        } else if (type == 999) {
            skip(4);
            break;
        } else {
            return patches;
        }
        if (!ok)
            return patches;
    }
    if (units <= 0)
        return patches;
    const int64_t cases = (static_cast<int64_t>(info.st_size) - static_cast<int64_t>(at)) / (units * 8);
    if (cases < 0 || cases > INT32_MAX)
        return patches;
    uint32_t v = static_cast<uint32_t>(cases);
    if (swap)
        v = __builtin_bswap32(v);
    char out[4];
    std::memcpy(out, &v, 4);
    for (int k = 0; k < 4; ++k)
        patches.emplace_back(static_cast<readstat_off_t>(kCountAt + k), out[k]);
    return patches;
}

// Where the records of a transport file's first member begin (after the
// 80-byte card that heads its observations) and end (at the card that heads
// the next member, or the file's end); false when no such card is found.
bool transport_records_span(int fd, int64_t size, int64_t *start, int64_t *end)
{
    constexpr int64_t kCard = 80, kChunk = kCard * 16384;
    std::vector<char> chunk(static_cast<size_t>(kChunk));
    *start = -1;
    *end = size;
    for (int64_t base = 0; base < size; base += kChunk) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), base);
        if (n <= 0)
            return false;
        for (int64_t at = 0; at + kCard <= n; at += kCard) {
            const char *card = chunk.data() + at;
            if (*start < 0 && std::memcmp(card, "HEADER RECORD*******OBS", 23) == 0) {
                *start = base + at + kCard;
            } else if (*start >= 0 && std::memcmp(card, "HEADER RECORD*******MEMBER", 26) == 0) {
                *end = base + at;
                return true;
            }
        }
    }
    return *start >= 0;
}

// A transport file is whole 80-byte cards, each member's last observation
// padded with blanks: a file cut short ends inside a card, or inside an
// observation whose bytes are not blanks.
bool transport_file_is_cut_short(const std::string &path, int64_t observation_length)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool cut = false;
    int64_t start = 0, end = 0;
    if (::fstat(fd, &info) == 0) {
        const int64_t size = info.st_size;
        if (size % 80 != 0) {
            cut = true;
        } else if (observation_length > 0 && transport_records_span(fd, size, &start, &end) && start <= end) {
            const int64_t tail = (end - start) % observation_length;
            std::vector<char> bytes(static_cast<size_t>(tail));
            if (tail > 0 && ::pread(fd, bytes.data(), bytes.size(), end - tail) == tail)
                cut = std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != ' '; });
        }
    }
    ::close(fd);
    return cut;
}

// Why the library failed, in the user's terms: a file that ended where the
// library wanted more was cut short, whatever the library calls it.
std::string failure_text(readstat_error_t result, bool ended_short)
{
    if (ended_short && result != READSTAT_ERROR_USER_ABORT)
        return "the file ends before its data does; it was cut short or is damaged.";
    return readstat_error_message(result);
}

// What our own reader of a portable file's records needs from the
// library's pass over its dictionary: the bytes patched, and where the
// library stopped, just after the tag that opens the data.
struct PortableLayout {
    std::vector<std::pair<readstat_off_t, char>> patches;
    readstat_off_t data_start = -1;
};

// Runs the reader of the file's kind through an InputFile; ended_short says
// whether a read met the end of the file.
readstat_error_t run_reader(DSReadStatFileKind kind, readstat_parser_t *parser, const char *path, void *context,
                            bool *ended_short, DSPortableStandIns *stand_ins = nullptr,
                            PortableLayout *layout = nullptr)
{
    InputFile file;
    // The handlers restore texts through the stand-ins as they come.
    DSPortableStandIns own;
    DSPortableStandIns &portable = stand_ins ? *stand_ins : own;
    if (kind == DSReadStatFileKind::SPSSPortable) {
        file.patches = portable_table_patches(path);
        portable = ds_portable_stand_ins(path, file.patches);
        file.patches.insert(file.patches.end(), portable.patches.begin(), portable.patches.end());
        file.stand_ins = &portable;
    }
    else if (kind == DSReadStatFileKind::SPSSSystem)
        file.patches = system_file_count_patches(path);
    std::sort(file.patches.begin(), file.patches.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    readstat_set_open_handler(parser, ds_c_callback<input_open, -1>);
    readstat_set_close_handler(parser, ds_c_callback<input_close, -1>);
    readstat_set_seek_handler(parser, ds_c_callback<input_seek, -1>);
    readstat_set_read_handler(parser, ds_c_callback<input_read, -1>);
    readstat_set_update_handler(parser, ds_c_callback<input_update, READSTAT_ERROR_USER_ABORT>);
    readstat_set_io_ctx(parser, &file);
    readstat_error_t result = READSTAT_ERROR_OPEN;
    switch (kind) {
    case DSReadStatFileKind::Stata:
        result = readstat_parse_dta(parser, path, context);
        break;
    case DSReadStatFileKind::SPSSSystem:
        result = readstat_parse_sav(parser, path, context);
        break;
    case DSReadStatFileKind::SPSSPortable:
        result = readstat_parse_por(parser, path, context);
        break;
    case DSReadStatFileKind::SAS7BDAT:
        result = readstat_parse_sas7bdat(parser, path, context);
        break;
    case DSReadStatFileKind::SASTransport:
        result = readstat_parse_xport(parser, path, context);
        break;
    case DSReadStatFileKind::None:
        break;
    }
    if (file.fd >= 0)
        input_close(&file);
    *ended_short = file.ended_short;
    if (layout) {
        layout->patches = file.patches;
        layout->data_start = file.closed_at;
    }
    return result;
}

bool is_valid_utf8(const char *s) { return ds_is_valid_utf8(s, std::strlen(s)); }

// ReadStat writes its messages into buffers of this size; some end without
// a terminator and run on into what follows.
constexpr size_t kLibraryMessageLength = 1024;

} // namespace

std::string ds_readstat_message_text(const char *message)
{
    const size_t length = message ? strnlen(message, kLibraryMessageLength) : 0;
    size_t end = 0;
    while (end < length) {
        const auto c = static_cast<unsigned char>(message[end]);
        if (c < 0x20 && c != '\t')
            break;
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || end + n > length || !ds_is_valid_utf8(message + end, n))
            break;
        end += n;
    }
    while (end > 0 && message[end - 1] == ' ')
        --end;
    return std::string(message ? message : "", end);
}

namespace {

// Each file is read in several passes that meet the same fault: a message
// like the one logged just before it on this thread is not logged again.
thread_local std::string last_logged_message;

void log_readstat_message(const char *message, void *)
{
    std::string text = ds_readstat_message_text(message);
    if (text.empty() || text == last_logged_message)
        return;
    syslog(LOG_ERR, "%s", text.c_str());
    last_logged_message = std::move(text);
}

// The name of a SAS or SPSS format without its width and decimals.
std::string format_stem(const char *format)
{
    std::string s;
    for (const char *p = format; *p; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')
            break;
        s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
    }
    return s;
}

struct PackageFormat {
    const char *name;
    int32_t finest;
    int32_t coarsest;
};

// Date and time formats of SAS and SPSS by the finest and coarsest
// calendar field they show. Formats of durations and of single fields
// (MONTH, WKDAY, SAS WEEKDAY, QTR) are no dates.
const PackageFormat kSPSSFormats[] = {
    {"DATE", ds_unit_day, ds_unit_year},         {"ADATE", ds_unit_day, ds_unit_year},
    {"EDATE", ds_unit_day, ds_unit_year},        {"JDATE", ds_unit_day, ds_unit_year},
    {"SDATE", ds_unit_day, ds_unit_year},        {"DATETIME", ds_unit_second, ds_unit_year},
    {"YMDHMS", ds_unit_second, ds_unit_year},    {"MOYR", ds_unit_month, ds_unit_year},
    {"QYR", ds_unit_quarter, ds_unit_year},      {"WKYR", ds_unit_week, ds_unit_year},
    {"TIME", ds_unit_second, ds_unit_hour},      {"MTIME", ds_unit_second, ds_unit_minute},
};

const PackageFormat kSASFormats[] = {
    {"DATE", ds_unit_day, ds_unit_year},         {"DDMMYY", ds_unit_day, ds_unit_year},
    {"DDMMYYB", ds_unit_day, ds_unit_year},      {"DDMMYYC", ds_unit_day, ds_unit_year},
    {"DDMMYYD", ds_unit_day, ds_unit_year},      {"DDMMYYN", ds_unit_day, ds_unit_year},
    {"DDMMYYP", ds_unit_day, ds_unit_year},      {"DDMMYYS", ds_unit_day, ds_unit_year},
    {"MMDDYY", ds_unit_day, ds_unit_year},       {"MMDDYYB", ds_unit_day, ds_unit_year},
    {"MMDDYYC", ds_unit_day, ds_unit_year},      {"MMDDYYD", ds_unit_day, ds_unit_year},
    {"MMDDYYN", ds_unit_day, ds_unit_year},      {"MMDDYYP", ds_unit_day, ds_unit_year},
    {"MMDDYYS", ds_unit_day, ds_unit_year},      {"YYMMDD", ds_unit_day, ds_unit_year},
    {"YYMMDDB", ds_unit_day, ds_unit_year},      {"YYMMDDC", ds_unit_day, ds_unit_year},
    {"YYMMDDD", ds_unit_day, ds_unit_year},      {"YYMMDDN", ds_unit_day, ds_unit_year},
    {"YYMMDDP", ds_unit_day, ds_unit_year},      {"YYMMDDS", ds_unit_day, ds_unit_year},
    {"E8601DA", ds_unit_day, ds_unit_year},      {"B8601DA", ds_unit_day, ds_unit_year},
    {"IS8601DA", ds_unit_day, ds_unit_year},     {"WEEKDATE", ds_unit_day, ds_unit_year},
    {"WEEKDATX", ds_unit_day, ds_unit_year},     {"WORDDATE", ds_unit_day, ds_unit_year},
    {"WORDDATX", ds_unit_day, ds_unit_year},     {"JULIAN", ds_unit_day, ds_unit_year},
    {"EURDFDE", ds_unit_day, ds_unit_year},      {"NLDATE", ds_unit_day, ds_unit_year},
    {"MONYY", ds_unit_month, ds_unit_year},      {"MMYY", ds_unit_month, ds_unit_year},
    {"YYMM", ds_unit_month, ds_unit_year},       {"YYMON", ds_unit_month, ds_unit_year},
    {"YYQ", ds_unit_quarter, ds_unit_year},      {"YYQC", ds_unit_quarter, ds_unit_year},
    {"YYQD", ds_unit_quarter, ds_unit_year},     {"YEAR", ds_unit_year, ds_unit_year},
    {"DATETIME", ds_unit_second, ds_unit_year},  {"E8601DT", ds_unit_second, ds_unit_year},
    {"B8601DT", ds_unit_second, ds_unit_year},   {"IS8601DT", ds_unit_second, ds_unit_year},
    {"DATEAMPM", ds_unit_second, ds_unit_year},  {"MDYAMPM", ds_unit_second, ds_unit_year},
    {"NLDATM", ds_unit_second, ds_unit_year},    {"TIME", ds_unit_second, ds_unit_hour},
    {"HHMM", ds_unit_minute, ds_unit_hour},      {"TOD", ds_unit_second, ds_unit_hour},
    {"HOUR", ds_unit_hour, ds_unit_hour},        {"E8601TM", ds_unit_second, ds_unit_hour},
    {"TIMEAMPM", ds_unit_second, ds_unit_hour},
};

template <size_t N>
const PackageFormat *find_format(const PackageFormat (&table)[N], const std::string &stem)
{
    for (const PackageFormat &f : table)
        if (stem == f.name)
            return &f;
    return nullptr;
}

// Week w of a Stata %tw value: year 1960 + w div 52, week w mod 52 of that
// year, weeks counted from 1 January (its 52nd week takes the last 8 or 9
// days of the year). Not floored to the weeks of the time ladder, which
// begin on other days and would move every date.
double stata_week(double v)
{
    const double whole = std::floor(v);
    if (!(std::fabs(whole) < 1e12))
        return NAN;
    const int64_t w = static_cast<int64_t>(whole);
    int64_t year = w / 52, week = w % 52;
    if (week < 0) {
        week += 52;
        --year;
    }
    return static_cast<double>(DSCalendar::daysFromCivil(1960 + year, 1, 1) + 7 * week) * 86400.0;
}

struct ValueContext {
    DSDataImporterReadStat *importer = nullptr;
    DSManagedObjectContext *context = nullptr;
    const DSEntityDescription *numeric_entity = nullptr;
    const DSEntityDescription *text_entity = nullptr;
    const DSEntityDescription *time_entity = nullptr;
    const DSEntityDescription *column_link_entity = nullptr;
    DSDataTable *table = nullptr;
    DSReadStatFileKind kind = DSReadStatFileKind::None;
    int format_version = 0;
    DSCalendar calendar;
    double epoch = 0;
    int64_t record_count = 0;
    int64_t weight_index = -1;
    std::vector<DSColumn *> columns;
    std::vector<DSNumericDataColumn *> numeric;
    std::vector<DSTextDataColumn *> text;
    std::vector<DSTimeDataColumn *> time;
    std::vector<std::string> label_sets;
    std::vector<DSReadStatTimeKind> time_kinds;
    // The missing ranges of each number variable, low and high.
    std::vector<std::vector<std::pair<double, double>>> missing_ranges;
    // Numbers and times wait here, a short run per column, and go into
    // their column a run at a time.
    std::vector<std::vector<double>> pending_values, pending_intervals;
    size_t run_length = 1024;
    std::map<std::string, DSValue::Dictionary> value_labels;
    bool append_failed = false;
    bool bad_index = false;
    // A portable file's texts go through these on their way in.
    DSPortableStandIns stand_ins;
    // The bytes of one observation, as the variables' storage widths add up.
    int64_t observation_length = 0;
    // More variables than a table may have columns.
    int64_t variable_count = 0;
    bool too_wide = false;
};

DSPredicateRef comparison(DSComparisonPredicate::OperatorType op, DSPredicateValue right)
{
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue("value")),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
}

void set_missing_ranges(DSColumn *column, readstat_variable_t *variable, bool numeric)
{
    using Op = DSComparisonPredicate::OperatorType;
    std::vector<DSPredicateRef> tests;
    const int count = readstat_variable_get_missing_ranges_count(variable);
    for (int i = 0; i < count; ++i) {
        readstat_value_t lo = readstat_variable_get_missing_range_lo(variable, i);
        readstat_value_t hi = readstat_variable_get_missing_range_hi(variable, i);
        if (numeric) {
            const double l = readstat_double_value(lo), h = readstat_double_value(hi);
            if (std::isinf(l) && l < 0)
                tests.push_back(comparison(Op::LessThanOrEqualTo, h));
            else if (std::isinf(h) && h > 0)
                tests.push_back(comparison(Op::GreaterThanOrEqualTo, l));
            else if (l == h)
                tests.push_back(comparison(Op::EqualTo, l));
            else
                tests.push_back(comparison(Op::Between, DSPredicateValue::Array{l, h}));
        } else {
            const char *l = readstat_string_value(lo), *h = readstat_string_value(hi);
            if (!l || !h)
                continue;
            // SPSS pads the missing strings to the variable's width; the
            // values arrive without the padding.
            const std::string low = ds_readstat_label_key_for_text(l), high = ds_readstat_label_key_for_text(h);
            if (low == high)
                tests.push_back(comparison(Op::EqualTo, low));
            else
                tests.push_back(comparison(Op::Between, DSPredicateValue::Array{low, high}));
        }
    }
    if (tests.empty())
        return;
    column->setApply_missing_values_predicate(true);
    column->setMissing_values_predicate(
        DSValue::predicate(DSCompoundPredicate::orPredicateWithSubpredicates(std::move(tests))->storedString()));
}

// The name of a label set. ReadStat hands Stata's straight from the file,
// fields of a width fixed by the release (the variables' table of names,
// the head of each label table), with no NUL after a name that fills its
// field.
std::string label_set_name(const ValueContext &s, const char *name, bool table_head)
{
    if (!name)
        return std::string();
    if (s.kind != DSReadStatFileKind::Stata)
        return name;
    const int release = s.format_version;
    const size_t width = release >= 118 ? 129 : release >= 110 ? 33 : table_head ? (release >= 105 ? 33 : 12) : 9;
    return std::string(name, strnlen(name, width));
}

int variable_handler(int, readstat_variable_t *variable, const char *val_labels, void *ctx)
{
    ValueContext &s = *static_cast<ValueContext *>(ctx);
    if (s.importer->asyncAbort())
        return READSTAT_HANDLER_ABORT;
    s.observation_length += static_cast<int64_t>(readstat_variable_get_storage_width(variable));
    const int index = readstat_variable_get_index(variable);
    // Variables come in order; an index out of step would put values in
    // the wrong column.
    if (index != static_cast<int>(s.columns.size())) {
        s.bad_index = true;
        return READSTAT_HANDLER_ABORT;
    }
    const char *format = readstat_variable_get_format(variable);
    const std::string restored_label = s.stand_ins.any() && readstat_variable_get_label(variable)
                                           ? ds_portable_restore(s.stand_ins, readstat_variable_get_label(variable))
                                           : std::string();
    const char *label = s.stand_ins.any() && readstat_variable_get_label(variable) ? restored_label.c_str()
                                                                                    : readstat_variable_get_label(variable);
    const char *name = readstat_variable_get_name(variable);
    const bool numeric = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_NUMERIC;
    const DSReadStatTimeKind time_kind =
        numeric && format ? ds_readstat_time_kind(s.kind, format) : DSReadStatTimeKind{};

    DSColumn *column = nullptr;
    DSNumericDataColumn *numeric_column = nullptr;
    DSTextDataColumn *text_column = nullptr;
    DSTimeDataColumn *time_column = nullptr;
    if (numeric && time_kind.kind != DSReadStatTime::None) {
        time_column = dynamic_cast<DSTimeDataColumn *>(s.context->insertNewObject(s.time_entity));
        if (!time_column)
            return READSTAT_HANDLER_ABORT;
        time_column->setDefaultValues();
        time_column->setRelative_time_unit(0);
        column = time_column;
    } else if (numeric) {
        numeric_column = dynamic_cast<DSNumericDataColumn *>(s.context->insertNewObject(s.numeric_entity));
        if (!numeric_column)
            return READSTAT_HANDLER_ABORT;
        numeric_column->setDefaultValues();
        set_missing_ranges(numeric_column, variable, true);
        column = numeric_column;
    } else {
        text_column = dynamic_cast<DSTextDataColumn *>(s.context->insertNewObject(s.text_entity));
        if (!text_column)
            return READSTAT_HANDLER_ABORT;
        text_column->setDefaultValues();
        set_missing_ranges(text_column, variable, false);
        column = text_column;
    }
    if (name && is_valid_utf8(name))
        column->setName(name);
    else
        syslog(LOG_WARNING, "Nil variable name: %s", name ? name : "");
    column->setIndex(index);
    column->makeDependencies();
    if (label && *label && is_valid_utf8(label))
        column->setTitle(label);
    if (format && *format) {
        switch (s.kind) {
        case DSReadStatFileKind::Stata:
            column->setStataFormatString(format);
            break;
        case DSReadStatFileKind::SAS7BDAT:
        case DSReadStatFileKind::SASTransport:
            column->setSASFormatString(format);
            break;
        case DSReadStatFileKind::SPSSSystem:
        case DSReadStatFileKind::SPSSPortable:
            column->setSPSSFormatString(format);
            break;
        case DSReadStatFileKind::None:
            break;
        }
    }
    column->makeDataLink(s.column_link_entity, index);
    column->setTable(s.table);
    s.columns.push_back(column);
    s.numeric.push_back(numeric_column);
    s.text.push_back(text_column);
    s.time.push_back(time_column);
    s.time_kinds.push_back(time_kind);
    s.missing_ranges.emplace_back();
    if (numeric)
        for (int i = 0; i < readstat_variable_get_missing_ranges_count(variable); ++i)
            s.missing_ranges.back().emplace_back(
                readstat_double_value(readstat_variable_get_missing_range_lo(variable, i)),
                readstat_double_value(readstat_variable_get_missing_range_hi(variable, i)));
    s.pending_values.emplace_back();
    s.pending_intervals.emplace_back();
    s.label_sets.push_back(label_set_name(s, val_labels, false));
    return READSTAT_HANDLER_OK;
}

double time_value(const ValueContext &s, const DSReadStatTimeKind &k, double v)
{
    if (std::isnan(v))
        return NAN;
    switch (k.kind) {
    case DSReadStatTime::Milliseconds:
    case DSReadStatTime::MillisecondsLeap:
        return v / 1000.0 + s.epoch;
    case DSReadStatTime::Seconds:
        return v + s.epoch;
    case DSReadStatTime::Days:
        return v * 86400.0 + s.epoch;
    case DSReadStatTime::StataWeeks:
        return stata_week(v);
    case DSReadStatTime::Months:
    case DSReadStatTime::Quarters:
    case DSReadStatTime::HalfYears: {
        const double months = std::trunc(v * (k.kind == DSReadStatTime::Months ? 1 : k.kind == DSReadStatTime::Quarters ? 3 : 6));
        if (!(std::fabs(months) < 1e12))
            return NAN;
        DSDateComponents c;
        c.month = static_cast<int64_t>(months);
        return s.calendar.dateByAddingComponents(c, s.epoch);
    }
    case DSReadStatTime::Years: {
        const double years = std::trunc(v - 2001);
        if (!(std::fabs(years) < 1e9))
            return NAN;
        DSDateComponents c;
        c.year = static_cast<int64_t>(years);
        return s.calendar.dateByAddingComponents(c, 0);
    }
    default:
        return NAN;
    }
}

// Moves the waiting values of column index into it.
bool flush_pending(ValueContext &s, size_t index)
{
    std::vector<double> &values = s.pending_values[index];
    if (values.empty())
        return true;
    bool ok = true;
    if (DSNumericDataColumn *numeric = s.numeric[index])
        ok = numeric->appendValues(values.data(), static_cast<int64_t>(values.size()));
    else if (DSTimeDataColumn *time = s.time[index])
        ok = time->appendTimeValues(values.data(), s.pending_intervals[index].data(),
                                    static_cast<int64_t>(values.size()));
    values.clear();
    s.pending_intervals[index].clear();
    return ok;
}

bool flush_all_pending(ValueContext &s)
{
    bool ok = true;
    for (size_t i = 0; i < s.pending_values.size(); ++i)
        ok = flush_pending(s, i) && ok;
    return ok;
}

// Queues a value of column index, handing the run on when it is full.
bool append_pending(ValueContext &s, size_t index, double value, double interval, bool timed)
{
    std::vector<double> &values = s.pending_values[index];
    if (values.capacity() == 0)
        values.reserve(s.run_length);
    values.push_back(value);
    if (timed) {
        std::vector<double> &intervals = s.pending_intervals[index];
        if (intervals.capacity() == 0)
            intervals.reserve(s.run_length);
        intervals.push_back(interval);
    }
    return values.size() < s.run_length || flush_pending(s, index);
}

// The time of value v of a time column of kind k, floored to the unit its
// format shows, and the length of that unit (0 for none).
double floored_time(const ValueContext &s, const DSReadStatTimeKind &k, double v, double *interval)
{
    double t = time_value(s, k, v);
    *interval = 0;
    if (!std::isnan(t)) {
        if (k.unit < 0) {
            // Stata date-times count milliseconds: kept to the millisecond.
            *interval = 0.001;
        } else if (k.kind == DSReadStatTime::StataWeeks) {
            *interval = 604800;
        } else {
            t = ds_time_floor(k.unit, &s.calendar, interval, t);
        }
    }
    if (std::isnan(t))
        *interval = 0;
    return t;
}

// A weight that is no whole number weights nothing.
void check_weight(ValueContext &s, int64_t index, double v)
{
    if (index == s.weight_index && !std::isnan(v) && v != std::floor(v)) {
        s.table->setApply_frequency_weights(false);
        s.table->setFrequency_weights_column(nullptr);
        s.weight_index = -1;
    }
}

int value_handler(int obs_index, readstat_variable_t *variable, readstat_value_t value, void *ctx)
{
    ValueContext &s = *static_cast<ValueContext *>(ctx);
    const int index = readstat_variable_get_index(variable);
    if (index == 0 && s.importer->asyncAbort())
        return READSTAT_HANDLER_ABORT;
    if (obs_index < 0 || index < 0 || index >= static_cast<int>(s.columns.size())) {
        s.bad_index = true;
        return READSTAT_HANDLER_ABORT;
    }
    bool ok = true;
    const bool tagged = readstat_value_is_system_missing(value) || readstat_value_is_tagged_missing(value);
    if (DSTextDataColumn *text = s.text[index]) {
        const char *string = readstat_value_type(value) == READSTAT_TYPE_STRING ? readstat_string_value(value)
                                                                                 : nullptr;
        if (string && s.stand_ins.any())
            ok = text->appendTextValue(ds_portable_restore(s.stand_ins, string).c_str());
        else
            ok = string ? text->appendTextValue(string) : text->appendEmptyValue();
    } else if (s.numeric[index]) {
        const double v = tagged ? NAN : readstat_double_value(value);
        ok = append_pending(s, static_cast<size_t>(index), v, 0, false);
        check_weight(s, index, v);
    } else if (s.time[index]) {
        const DSReadStatTimeKind &k = s.time_kinds[index];
        const double v = tagged || readstat_value_is_defined_missing(value, variable) ? NAN
                                                                                        : readstat_double_value(value);
        double interval = 0;
        const double t = floored_time(s, k, v, &interval);
        ok = append_pending(s, static_cast<size_t>(index), t, interval, true);
    }
    s.record_count = std::max<int64_t>(s.record_count, static_cast<int64_t>(obs_index) + 1);
    if (!ok) {
        s.append_failed = true;
        return READSTAT_HANDLER_ABORT;
    }
    return READSTAT_HANDLER_OK;
}

int value_label_handler(const char *val_labels, readstat_value_t value, const char *label, void *ctx)
{
    ValueContext &s = *static_cast<ValueContext *>(ctx);
    if (s.importer->asyncAbort())
        return READSTAT_HANDLER_ABORT;
    if (!val_labels || !label)
        return READSTAT_HANDLER_OK;
    if (s.stand_ins.any()) {
        std::string key;
        if (readstat_value_type(value) == READSTAT_TYPE_STRING && readstat_string_value(value))
            key = ds_readstat_label_key_for_text(ds_portable_restore(s.stand_ins, readstat_string_value(value)).c_str());
        else if (!ds_readstat_label_key(value, &key))
            return READSTAT_HANDLER_OK;
        s.value_labels[label_set_name(s, val_labels, true)][key] =
            DSValue::string(ds_portable_restore(s.stand_ins, label));
        return READSTAT_HANDLER_OK;
    }
    if (!is_valid_utf8(label))
        return READSTAT_HANDLER_OK;
    std::string key;
    if (!ds_readstat_label_key(value, &key))
        return READSTAT_HANDLER_OK;
    s.value_labels[label_set_name(s, val_labels, true)][key] = DSValue::string(label);
    return READSTAT_HANDLER_OK;
}

int fweight_handler(readstat_variable_t *variable, void *ctx)
{
    ValueContext &s = *static_cast<ValueContext *>(ctx);
    const int index = readstat_variable_get_index(variable);
    if (index < 0 || index >= static_cast<int>(s.columns.size()))
        return READSTAT_HANDLER_OK;
    s.weight_index = index;
    DSColumn *column = s.columns[index];
    if (column->canBeTreatedAsRowMultiplier()) {
        s.table->setApply_frequency_weights(true);
        s.table->setFrequency_weights_column(column);
    }
    return READSTAT_HANDLER_OK;
}

int version_handler(readstat_metadata_t *metadata, void *ctx)
{
    ValueContext &s = *static_cast<ValueContext *>(ctx);
    s.format_version = readstat_get_file_format_version(metadata);
    s.variable_count = readstat_get_var_count(metadata);
    if (s.variable_count > kDSMaxColumns) {
        s.too_wide = true;
        return READSTAT_HANDLER_ABORT;
    }
    // At most about 4 MB of waiting values, however wide the table.
    s.run_length = static_cast<size_t>(std::clamp<int64_t>((int64_t(1) << 19) / std::max<int64_t>(s.variable_count, 1), 1, 1024));
    return READSTAT_HANDLER_OK;
}

int progress_handler(double progress, void *ctx)
{
    ValueContext &s = *static_cast<ValueContext *>(ctx);
    if (s.importer->asyncAbort())
        return READSTAT_HANDLER_ABORT;
    s.importer->updateTableDataProgress(progress);
    return READSTAT_HANDLER_OK;
}

struct ColumnContext {
    DSManagedObjectContext *context = nullptr;
    int64_t variable_count = 0;
    std::vector<DSExternalColumnLink *> links;
};

int metadata_handler(readstat_metadata_t *metadata, void *ctx)
{
    static_cast<ColumnContext *>(ctx)->variable_count = readstat_get_var_count(metadata);
    return READSTAT_HANDLER_OK;
}

int column_variable_handler(int, readstat_variable_t *variable, const char *, void *ctx)
{
    ColumnContext &s = *static_cast<ColumnContext *>(ctx);
    auto *link = s.context->insertNewObject<DSExternalColumnLink>("DSExternalColumnLink");
    if (!link)
        return READSTAT_HANDLER_ABORT;
    const char *name = readstat_variable_get_name(variable);
    link->setSource_column_name(name && is_valid_utf8(name) ? name : "");
    link->setSource_column_index(readstat_variable_get_index(variable));
    if (readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_NUMERIC)
        link->setSource_column_type(DSSourceColumnNumber);
    else if (readstat_variable_get_type(variable) == READSTAT_TYPE_STRING)
        link->setSource_column_type(DSSourceColumnText);
    s.links.push_back(link);
    if (s.variable_count > 0 && static_cast<int64_t>(s.links.size()) >= s.variable_count)
        return READSTAT_HANDLER_ABORT;
    return READSTAT_HANDLER_OK;
}

int catalog_value_label_handler(const char *val_labels, readstat_value_t value, const char *label, void *ctx)
{
    auto &sets = *static_cast<std::map<std::string, DSValue::Dictionary> *>(ctx);
    if (!val_labels || !label || !is_valid_utf8(label))
        return READSTAT_HANDLER_OK;
    // Special missing values (.A to .Z) get no labels.
    std::string key;
    if (!ds_readstat_label_key(value, &key))
        return READSTAT_HANDLER_OK;
    sets[val_labels][key] = DSValue::string(label);
    return READSTAT_HANDLER_OK;
}

// Moves a batch of a portable file's records into the columns, each value
// as value_handler takes the library's.
bool take_portable_batch(ValueContext &s, const DSPortableBatch &batch)
{
    if (s.importer->asyncAbort())
        return false;
    const auto n = static_cast<size_t>(batch.records);
    std::vector<double> times, intervals;
    bool ok = true;
    for (size_t i = 0; i < s.columns.size() && ok; ++i) {
        if (DSTextDataColumn *text = s.text[i]) {
            for (const DSPortableTexts &part : batch.texts[i]) {
                if (!s.stand_ins.any()) {
                    ok = ok && text->appendTextValues(part.bytes.data(), int64_t(part.bytes.size()),
                                                      part.offsets.data(), int64_t(part.offsets.size()));
                    continue;
                }
                for (const int64_t at : part.offsets)
                    ok = ok && text->appendTextValue(
                                   ds_portable_restore(s.stand_ins, at < 0 ? "" : part.bytes.data() + at).c_str());
            }
        } else if (DSNumericDataColumn *numeric = s.numeric[i]) {
            const std::vector<double> &values = batch.numbers[i];
            ok = numeric->appendValues(values.data(), int64_t(n));
            if (int64_t(i) == s.weight_index)
                for (size_t r = 0; r < n && s.weight_index >= 0; ++r)
                    check_weight(s, int64_t(i), values[r]);
        } else if (DSTimeDataColumn *time = s.time[i]) {
            const DSReadStatTimeKind &k = s.time_kinds[i];
            const auto &ranges = s.missing_ranges[i];
            times.resize(n);
            intervals.resize(n);
            ds_parallel_for(unsigned(ds_thread_pool_size()), n, [&](unsigned, int64_t first, int64_t last) {
                for (auto r = size_t(first); r < size_t(last); ++r) {
                    double v = batch.numbers[i][r];
                    for (const auto &[low, high] : ranges)
                        if (v >= low && v <= high) {
                            v = NAN;
                            break;
                        }
                    times[r] = floored_time(s, k, v, &intervals[r]);
                }
            });
            ok = time->appendTimeValues(times.data(), intervals.data(), int64_t(n));
        }
    }
    if (!ok) {
        s.append_failed = true;
        return false;
    }
    s.record_count += batch.records;
    return true;
}

// Reads the records of the portable file at path with our own reader, from
// where the library's pass over the dictionary stopped; the failure as the
// library's reader would have named it.
readstat_error_t read_portable_records(ValueContext &s, const std::string &path, const PortableLayout &layout,
                                       long long limit, bool *ended_short)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return READSTAT_ERROR_OPEN;
    // The table as the library read it, with the patches.
    std::vector<unsigned char> head(1 << 16);
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? size_t(n) : 0);
    const std::vector<int64_t> offsets = ds_portable_table_offsets(head.data(), head.size());
    // The columns of the data tag's line before the data, as the library
    // counts them (up to 80, after the last line end).
    std::vector<unsigned char> before(82);
    const readstat_off_t from = std::max<readstat_off_t>(0, layout.data_start - readstat_off_t(before.size()));
    const ssize_t got = layout.data_start > 0 ? ::pread(fd, before.data(), size_t(layout.data_start - from), from) : 0;
    if (offsets.size() != 256 || layout.data_start < 0 || got != layout.data_start - from) {
        ::close(fd);
        return READSTAT_ERROR_READ;
    }
    unsigned char table[256];
    for (size_t k = 0; k < 256; ++k) {
        table[k] = head[size_t(offsets[k])];
        for (const auto &[at, byte] : layout.patches)
            if (at == offsets[k])
                table[k] = static_cast<unsigned char>(byte);
    }
    int column = 0;
    while (column < got && before[size_t(got - 1 - column)] != '\n')
        ++column;

    DSPortableReadOptions options;
    options.fd = fd;
    options.data_start = layout.data_start;
    options.column = column;
    for (size_t i = 0; i < s.columns.size(); ++i)
        options.is_text.push_back(s.text[i] != nullptr);
    options.translate = s.stand_ins.text_start >= 0 ? s.stand_ins.translate : nullptr;
    options.row_limit = limit > 0 ? limit : 0;
    options.take = [&s](const DSPortableBatch &batch) { return take_portable_batch(s, batch); };
    options.progress = [&s](double progress) { s.importer->updateTableDataProgress(progress); };
    const DSPortableResult read = ds_portable_read_records(ds_portable_characters(table), options);
    ::close(fd);
    if (read.stop == DSPortableStop::BadField || read.stop == DSPortableStop::BadText ||
        read.stop == DSPortableStop::CutShort) {
        const DSColumn *where = read.column >= 0 && size_t(read.column) < s.columns.size()
                                    ? s.columns[size_t(read.column)]
                                    : nullptr;
        const std::string message = "Error in " + (where ? where->name() : std::string()) +
                                    " (row=" + std::to_string(read.record + 1) + ")";
        log_readstat_message(message.c_str(), nullptr);
    }
    switch (read.stop) {
    case DSPortableStop::End:
    case DSPortableStop::Limit:
        return READSTAT_OK;
    case DSPortableStop::Refused:
        return READSTAT_ERROR_USER_ABORT;
    case DSPortableStop::CutShort:
        *ended_short = true;
        return READSTAT_ERROR_PARSE;
    case DSPortableStop::BadField:
        return READSTAT_ERROR_PARSE;
    case DSPortableStop::BadText:
    case DSPortableStop::ReadFailed:
        return READSTAT_ERROR_READ;
    }
    return READSTAT_ERROR_PARSE;
}

double epoch_of(DSReadStatFileKind kind)
{
    if (kind == DSReadStatFileKind::SPSSSystem || kind == DSReadStatFileKind::SPSSPortable)
        return static_cast<double>(DSCalendar::daysFromCivil(1582, 10, 14)) * 86400.0;
    return static_cast<double>(DSCalendar::daysFromCivil(1960, 1, 1)) * 86400.0;
}

} // namespace

DSReadStatFileKind ds_readstat_file_kind(const std::string &path)
{
    const std::string ext = lower_extension(path);
    if (ext == "dta")
        return DSReadStatFileKind::Stata;
    if (ext == "sav" || ext == "zsav")
        return DSReadStatFileKind::SPSSSystem;
    if (ext == "por")
        return DSReadStatFileKind::SPSSPortable;
    if (ext == "sas7bdat")
        return DSReadStatFileKind::SAS7BDAT;
    if (ext == "xpt" || ext == "ssp")
        return DSReadStatFileKind::SASTransport;
    return DSReadStatFileKind::None;
}

DSReadStatTimeKind ds_readstat_time_kind(DSReadStatFileKind file, const char *format)
{
    DSReadStatTimeKind out;
    if (!format || !*format)
        return out;
    if (file == DSReadStatFileKind::Stata) {
        // A left-aligned format ("%-td") shows the same fields.
        std::string f = format;
        if (f.size() > 1 && f[0] == '%' && f[1] == '-')
            f.erase(1, 1);
        if (f.rfind("%t", 0) == 0) {
            if (f.size() < 3)
                return out;
            switch (f[2]) {
            case 'c': out = {DSReadStatTime::Milliseconds, -1}; break;
            case 'C': out = {DSReadStatTime::MillisecondsLeap, -1}; break;
            case 'd': out = {DSReadStatTime::Days, ds_unit_day}; break;
            case 'w': out = {DSReadStatTime::StataWeeks, ds_unit_week}; break;
            case 'm': out = {DSReadStatTime::Months, ds_unit_month}; break;
            case 'q': out = {DSReadStatTime::Quarters, ds_unit_quarter}; break;
            case 'h': out = {DSReadStatTime::HalfYears, ds_unit_half_year}; break;
            case 'y': out = {DSReadStatTime::Years, ds_unit_year}; break;
            default: return out;
            }
            if (f.size() > 3) {
                const int32_t finest = ds_finest_time_unit_in_format(f.c_str(), TFS_FORMAT_STATA);
                uint16_t mask = 0;
                const bool fraction = tfs_field_mask(f.c_str(), TFS_FORMAT_STATA, &mask) == 0 &&
                                      (mask & TFS_FIELD_FRACTION);
                // Seconds with their fraction keep the milliseconds.
                if (finest >= 0 && !(fraction && (out.kind == DSReadStatTime::Milliseconds || out.kind == DSReadStatTime::MillisecondsLeap)))
                    out.unit = finest;
            }
            return out;
        }
        if (f.rfind("%d", 0) == 0)
            return {DSReadStatTime::Days, ds_unit_day};
        return out;
    }
    const bool spss = file == DSReadStatFileKind::SPSSSystem || file == DSReadStatFileKind::SPSSPortable;
    const bool sas = file == DSReadStatFileKind::SAS7BDAT || file == DSReadStatFileKind::SASTransport;
    if (!spss && !sas)
        return out;
    const std::string stem = format_stem(format);
    const PackageFormat *f = spss ? find_format(kSPSSFormats, stem) : find_format(kSASFormats, stem);
    // Formats of clock times only (hours, minutes and seconds) are durations.
    if (!f || f->coarsest < ds_unit_day)
        return out;
    out.unit = f->finest;
    out.kind = spss || f->finest < ds_unit_day ? DSReadStatTime::Seconds : DSReadStatTime::Days;
    return out;
}

bool ds_readstat_label_key(readstat_value_t value, std::string *key)
{
    switch (readstat_value_type(value)) {
    case READSTAT_TYPE_STRING: {
        const char *text = readstat_string_value(value);
        if (!text || !is_valid_utf8(text))
            return false;
        *key = ds_readstat_label_key_for_text(text);
        return true;
    }
    case READSTAT_TYPE_INT8:
    case READSTAT_TYPE_INT16:
    case READSTAT_TYPE_INT32:
    case READSTAT_TYPE_FLOAT:
    case READSTAT_TYPE_DOUBLE: {
        // Stata's and SAS's special missing values (.a to .z) have no
        // number to stand for.
        const char tag = readstat_value_tag(value);
        if ((tag != 0 && tag != '.') || readstat_value_is_tagged_missing(value) ||
            readstat_value_is_system_missing(value))
            return false;
        *key = DSNumericColumn::labelKey(readstat_double_value(value));
        return true;
    }
    default:
        return false;
    }
}

std::string ds_readstat_label_key_for_text(const char *text)
{
    std::string key = text ? text : "";
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

std::optional<std::vector<DSExternalColumnLink *>>
DSDataImporterReadStat::columnLinksForTableLink(DSExternalTableLink *, const std::string &path,
                                                const DSManagedObjectModel *model, DSError *error)
{
    const DSReadStatFileKind kind = ds_readstat_file_kind(path);
    ColumnContext s;
    s.context = scratchContext(model);
    readstat_parser_t *parser = readstat_parser_init();
    if (!parser) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to read the file.");
        return std::nullopt;
    }
    readstat_set_metadata_handler(parser, ds_c_callback<metadata_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_variable_handler(parser, ds_c_callback<column_variable_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_error_handler(parser, ds_c_callback<log_readstat_message, 0>);
    bool ended_short = false;
    const readstat_error_t result = run_reader(kind, parser, path.c_str(), &s, &ended_short);
    readstat_parser_free(parser);
    // The pass stops itself after the last variable; a reader that reaches
    // the end of a file whose variable count it does not know has seen them
    // all as well.
    if (result == READSTAT_ERROR_USER_ABORT && !s.links.empty() &&
        static_cast<int64_t>(s.links.size()) == s.variable_count)
        return s.links;
    if (result == READSTAT_OK && !s.links.empty())
        return s.links;
    ds_set_error(error, DSImportError::ParserFailed,
                 "Error parsing " + std::filesystem::path(path).filename().string() + ": " +
                     failure_text(result == READSTAT_OK ? READSTAT_ERROR_PARSE : result, ended_short));
    return std::nullopt;
}

DSDataTable *DSDataImporterReadStat::tableForLink(DSExternalTableLink *link, const std::string &documentURL,
                                                  const DSManagedObjectModel *model, DSError *error)
{
    const std::string path = ds_link_file(link, documentURL);
    const std::string file_name = std::filesystem::path(path).filename().string();
    const DSReadStatFileKind kind = ds_readstat_file_kind(path);

    ValueContext s;
    s.importer = this;
    s.context = scratchContext(model);
    s.numeric_entity = model->entityNamed("DSNumericDataColumn");
    s.text_entity = model->entityNamed("DSTextDataColumn");
    s.time_entity = model->entityNamed("DSTimeDataColumn");
    s.column_link_entity = model->entityNamed("DSExternalColumnLink");
    s.table = s.context->insertNewObject<DSDataTable>("DSDataTable");
    if (!s.table || !s.numeric_entity || !s.text_entity || !s.time_entity || !s.column_link_entity) {
        ds_set_error(error, DSImportError::NoStoredTables, "The document's model has no stored tables and columns.");
        return nullptr;
    }
    s.kind = kind;
    s.epoch = epoch_of(kind);

    readstat_parser_t *parser = readstat_parser_init();
    if (!parser) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to read " + file_name + ".");
        return nullptr;
    }
    readstat_set_metadata_handler(parser, ds_c_callback<version_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_variable_handler(parser, ds_c_callback<variable_handler, READSTAT_HANDLER_ABORT>);
    // The records of a portable file are ours to read: the library only
    // reads its dictionary.
    if (kind != DSReadStatFileKind::SPSSPortable)
        readstat_set_value_handler(parser, ds_c_callback<value_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_value_label_handler(parser, ds_c_callback<value_label_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_fweight_handler(parser, ds_c_callback<fweight_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_progress_handler(parser, ds_c_callback<progress_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_error_handler(parser, ds_c_callback<log_readstat_message, 0>);
    const long long limit = ds_effective_row_limit(link);
    if (limit > 0)
        readstat_set_row_limit(parser, limit);
    bool ended_short = false;
    PortableLayout layout;
    const bool portable = kind == DSReadStatFileKind::SPSSPortable;
    readstat_error_t result =
        run_reader(kind, parser, path.c_str(), &s, &ended_short, &s.stand_ins, portable ? &layout : nullptr);
    readstat_parser_free(parser);
    if (portable && result == READSTAT_OK && !s.too_wide && !s.bad_index && !asyncAbort())
        result = read_portable_records(s, path, layout, limit, &ended_short);
    if (!flush_all_pending(s))
        s.append_failed = true;

    auto drop_table = [&] {
        for (DSColumn *column : s.columns)
            column->setTable(nullptr);
    };
    if (asyncAbort()) {
        drop_table();
        return nullptr;
    }
    if (s.too_wide) {
        drop_table();
        ds_set_error(error, DSImportError::LayoutInvalid,
                     "“" + file_name + "” has " + std::to_string(s.variable_count) +
                         " variables; a table can have at most " + std::to_string(kDSMaxColumns) + " columns.");
        return nullptr;
    }
    if (result != READSTAT_OK || s.bad_index || s.append_failed) {
        drop_table();
        const std::string message = s.bad_index       ? "The file's variables are out of order."
                                    : s.append_failed ? "Not enough memory for the values."
                                                      : failure_text(result, ended_short);
        ds_set_error(error, s.append_failed ? DSImportError::OutOfMemory : DSImportError::ParserFailed,
                     "Error parsing " + file_name + ": " + message);
        return nullptr;
    }
    // The library reads the whole observations of a transport file and
    // stops quietly where it was cut.
    if (kind == DSReadStatFileKind::SASTransport && (limit <= 0 || s.record_count < limit) &&
        transport_file_is_cut_short(path, s.observation_length)) {
        drop_table();
        ds_set_error(error, DSImportError::ReadFailed,
                     "“" + file_name + "” ends before its last record: " + std::to_string(s.record_count) +
                         " records could be read.");
        return nullptr;
    }
    s.table->setName(std::filesystem::path(path).stem().string());
    if (!saveTable(s.table, s.record_count, link, error))
        return nullptr;
    for (size_t i = 0; i < s.columns.size(); ++i) {
        DSColumn *column = s.columns[i];
        const std::string &set = s.label_sets[i];
        if (set.empty() || !column->canBeTreatedAsCategories())
            continue;
        const DSValue::Dictionary *labels = nullptr;
        if (value_label_dict_) {
            auto it = value_label_dict_->find(set);
            if (it != value_label_dict_->end() && it->second.kind() == DSValue::Kind::Dictionary)
                labels = &it->second.dictionaryValue();
        } else {
            auto it = s.value_labels.find(set);
            if (it != s.value_labels.end())
                labels = &it->second;
        }
        column->setCategory_labels(labels ? DSValue::dictionary(*labels) : DSValue());
        column->setTreat_as_categories(true);
    }
    return s.table;
}

std::optional<DSValue::Dictionary> ds_readstat_read_catalog(const std::string &path, DSError *error)
{
    std::map<std::string, DSValue::Dictionary> sets;
    readstat_parser_t *parser = readstat_parser_init();
    if (!parser) {
        ds_set_error(error, DSImportError::OutOfMemory, "Not enough memory to read the catalog file.");
        return std::nullopt;
    }
    readstat_set_value_label_handler(parser, ds_c_callback<catalog_value_label_handler, READSTAT_HANDLER_ABORT>);
    readstat_set_error_handler(parser, ds_c_callback<log_readstat_message, 0>);
    const readstat_error_t result = readstat_parse_sas7bcat(parser, path.c_str(), &sets);
    readstat_parser_free(parser);
    if (result != READSTAT_OK) {
        ds_set_error(error, DSImportError::ParserFailed,
                     std::string("Error parsing catalog file: ") + readstat_error_message(result));
        return std::nullopt;
    }
    DSValue::Dictionary out;
    for (auto &[name, set] : sets)
        out[name] = DSValue::dictionary(std::move(set));
    return out;
}
