#include "ds_portable_text.h"

#include "store/DSValueArchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Places in the portable character set of ASCII characters that the
// library reads back as themselves and that numbers and the file's
// structure never spell (not digits, capitals, '/', '.', '*', '-', '+' or
// the space that pads text), rarest in text first.
constexpr struct {
    // Index into the 256 table bytes, so it serves both table[] (file offset) and spelled[] (byte
    // value).
    int place;
    char character;
} kStandInPlaces[] = {
    {162, '~'}, {184, '{'}, {185, '}'}, {186, '\\'}, {140, '^'}, {131, '|'}, {152, '@'}, {133, '['}, {134, ']'},
    {155, '"'}, {154, '='}, {146, '_'}, {136, '$'}, {132, '&'}, {128, '<'}, {147, '>'}, {139, ';'}, {145, '%'},
    {135, '!'}, {148, '?'}, {150, ':'}, {129, '('}, {138, ')'}, {144, ','}, {125, 'z'}, {116, 'q'}, {123, 'x'},
    {109, 'j'}, {110, 'k'}, {121, 'v'}, {101, 'b'}, {115, 'p'}, {124, 'y'}, {106, 'g'}, {105, 'f'}, {122, 'w'},
    {112, 'm'}, {120, 'u'}, {102, 'c'}, {111, 'l'}, {103, 'd'}, {117, 'r'}, {107, 'h'}, {118, 's'}, {113, 'n'},
    {108, 'i'}, {114, 'o'}, {100, 'a'}, {119, 't'}, {104, 'e'},
};

constexpr size_t kVanityLength = 200, kTableLength = 256;
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence at p (at most n bytes), 0 when none starts there.
size_t utf8_sequence(const unsigned char *p, size_t n)
{
    const unsigned char lead = p[0];
    // 0x80 to 0xC1 start no sequence (continuation bytes and overlong forms), nor does 0xF5 and
    // up, which lies past U+10FFFF.
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                        : lead >= 0xF0 && lead < 0xF5   ? 4
                                                                        : 0;
    if (length == 0 || length > n)
        return 0;
    return ds_is_valid_utf8(p, length) ? length : 0;
}

} // namespace

std::vector<int64_t> ds_portable_table_offsets(const unsigned char *bytes, size_t length)
{
    std::vector<int64_t> table;
    table.reserve(kTableLength);
    size_t logical = 0;
    for (size_t i = 0; i < length && table.size() < kTableLength; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n')
            continue;
        // Counts characters, not file bytes: with 80-column lines ended by LF, the first table
        // byte is character 200 at file offset 202.
        if (logical >= kVanityLength)
            table.push_back(static_cast<int64_t>(i));
        ++logical;
    }
    // All 256 offsets or none, so a caller may index any place once the result is not empty.
    if (table.size() < kTableLength)
        table.clear();
    return table;
}

DSPortableStandIns ds_portable_stand_ins(const std::string &path,
                                         const std::vector<std::pair<int64_t, char>> &patched)
{
    DSPortableStandIns out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    std::vector<unsigned char> chunk(1 << 16);
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // The table is looked for in the first read alone.
    const std::vector<int64_t> table =
        n > 0 ? ds_portable_table_offsets(chunk.data(), static_cast<size_t>(n)) : std::vector<int64_t>();
    if (table.empty()) {
        ::close(fd);
        return out;
    }
    // The table's bytes as the library will see them, the earlier patches in.
    unsigned char spelled[kTableLength];
    bool in_table[256] = {}, patched_value[256] = {};
    for (const auto &[offset, byte] : patched)
        patched_value[static_cast<unsigned char>(byte)] = true;
    for (size_t k = 0; k < kTableLength; ++k) {
        // Copied now because the scan below reuses chunk.
        spelled[k] = chunk[static_cast<size_t>(table[k])];
        for (const auto &[offset, byte] : patched)
            if (offset == table[k])
                spelled[k] = static_cast<unsigned char>(byte);
        in_table[spelled[k]] = true;
    }
    // Every byte after the table, to its end.
    bool used[256] = {};
    const int64_t text_start = table.back() + 1;
    int64_t at = 0;
    // The first pass handles the block already read for the table; at is the file offset where the
    // current block begins.
    while (n > 0) {
        for (ssize_t i = 0; i < n; ++i)
            if (at + i >= text_start)
                used[chunk[static_cast<size_t>(i)]] = true;
        at += n;
        n = ::read(fd, chunk.data(), chunk.size());
    }
    ::close(fd);
    std::vector<unsigned char> missing;
    for (int b = 0x80; b < 256; ++b)
        if (used[b] && !in_table[b])
            missing.push_back(static_cast<unsigned char>(b));
    if (missing.empty())
        return out;
    std::vector<std::pair<int64_t, unsigned char>> free;
    for (const auto &place : kStandInPlaces) {
        const auto c = static_cast<unsigned char>(place.character);
        const int64_t offset = table[static_cast<size_t>(place.place)];
        if (spelled[place.place] == c && !used[c] && !patched_value[c] &&
            std::none_of(patched.begin(), patched.end(), [&](const auto &p) { return p.first == offset; }))
            free.emplace_back(offset, c);
    }
    if (free.empty())
        return out;
    // With too few places the last one marks every byte left over: the
    // reader turns those into its byte, and the value shows the loss.
    const size_t own = missing.size() <= free.size() ? missing.size() : free.size() - 1;
    for (size_t k = 0; k < own; ++k) {
        out.patches.emplace_back(free[k].first, static_cast<char>(missing[k]));
        out.byte_for[free[k].second] = missing[k];
    }
    if (own < missing.size()) {
        const unsigned char marker = missing[own];
        out.patches.emplace_back(free[own].first, static_cast<char>(marker));
        out.lost = static_cast<char>(free[own].second);
        out.text_start = text_start;
        for (int b = 0; b < 256; ++b)
            out.translate[size_t(b)] = static_cast<unsigned char>(b);
        // Starts at own, so the marker maps to itself and the other leftover bytes become it.
        for (size_t k = own; k < missing.size(); ++k)
            out.translate[missing[k]] = marker;
    }
    return out;
}

std::string ds_portable_restore(const DSPortableStandIns &stand_ins, const char *text, bool *lost)
{
    std::string bytes = text ? text : "";
    bool any = false;
    for (char &c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 128 && stand_ins.byte_for[u]) {
            c = static_cast<char>(stand_ins.byte_for[u]);
            any = true;
        }
    }
    if (!any && (stand_ins.lost == 0 || bytes.find(stand_ins.lost) == std::string::npos))
        return bytes;
    std::string out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8_sequence(p + i, bytes.size() - i);
        if (length == 0 || (stand_ins.lost != 0 && bytes[i] == stand_ins.lost)) {
            out += kReplacement;
            if (lost)
                *lost = true;
            // Moves on by one byte, so a sequence broken after two bytes gives two replacement
            // characters and the text after it is kept.
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}
