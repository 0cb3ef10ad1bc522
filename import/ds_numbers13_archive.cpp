/*
 * Unpacks stored object files and walks the objects inside them. Decompression measures each block
 * first and decodes in a second loop, giving one flat stream. The walk moves a single offset
 * through that stream and hands payload views to a visitor, whose answers decide whether it goes
 * on. The locator lookup is such a walk, over an already decompressed metadata stream, with a
 * visitor that collects entry names.
 */
#include "ds_numbers13_archive.h"

#include <snappy.h>

#include "DSImportError.h"
#include "DSNumbers13TSP.pb.h"

namespace {

constexpr uint32_t kPackageMetadata = 11006;

// Snappy writes at most a 3-byte copy for 64 output bytes: no valid block
// expands more than this many times, whatever its header claims.
constexpr uint64_t kMaximumSnappyRatio = 24;

// Seven bits per byte, lowest group first, with the top bit set while more follow: AC 02 gives
// 0x2c + (2 << 7) = 300. Fails when the bytes run out or the tenth still asks for more; by then at
// has moved past what was read.
bool read_varint(std::string_view s, size_t &at, uint64_t &value)
{
    value = 0;
    for (int shift = 0; shift < 64 && at < s.size(); shift += 7) {
        const uint8_t byte = static_cast<uint8_t>(s[at++]);
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

} // namespace

bool ds_numbers13_decompress(std::string_view stored, std::string &out, const std::string &entry, DSError *error,
                             uint64_t maximumBytes)
{
    out.clear();
    if (stored.size() <= 4)
        return true;
    const std::string where = " in “" + entry + "”";
    // First every block's claimed length, so that nothing is allocated for
    // a file that cannot be what it says.
    struct Block {
        size_t offset, length, expanded;
    };
    std::vector<Block> blocks;
    uint64_t total = 0;
    // Four bytes or fewer left over at the end cannot hold a header and data, so they end the loop
    // without an error.
    for (size_t at = 0; at + 4 < stored.size();) {
        const auto *h = reinterpret_cast<const uint8_t *>(stored.data() + at);
        const uint32_t word = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16 | uint32_t(h[3]) << 24;
        if ((word & 0xff) != 0) {
            ds_set_error(error, DSImportError::ParserFailed, "Unknown chunk kind in snappy stream" + where);
            return false;
        }
        // The low byte was the kind, the upper three are the block's length: 00 05 00 00 reads as
        // 0x500, a block of 5 bytes.
        const size_t length = word >> 8;
        if (length > stored.size() - at - 4) {
            ds_set_error(error, DSImportError::ParserFailed, "Bad chunk length in snappy stream" + where);
            return false;
        }
        const char *block = stored.data() + at + 4;
        size_t expanded = 0;
        if (!snappy::GetUncompressedLength(block, length, &expanded)) {
            ds_set_error(error, DSImportError::ParserFailed, "Error while decompressing snappy chunk" + where);
            return false;
        }
        // The 64 bytes of slack leave room for tiny blocks: 10 stored bytes may claim up to 24 *
        // 10 + 64 = 304. Each accepted block keeps total within maximumBytes, so the subtraction
        // cannot wrap.
        if (expanded > kMaximumSnappyRatio * length + 64 || expanded > maximumBytes - total) {
            ds_set_error(error, DSImportError::EntryTooLarge,
                         "A snappy chunk" + where + " expands past the size allowed.");
            return false;
        }
        total += expanded;
        blocks.push_back({at + 4, length, expanded});
        at += 4 + length;
    }
    // Sized once for all blocks, so each can be decoded straight into its place.
    out.resize(total);
    size_t written = 0;
    for (const Block &b : blocks) {
        if (b.expanded > 0 && !snappy::RawUncompress(stored.data() + b.offset, b.length, out.data() + written)) {
            // Blocks decoded so far are dropped, so a failure leaves no partial output.
            out.clear();
            ds_set_error(error, DSImportError::ParserFailed, "Error while decompressing snappy chunk" + where);
            return false;
        }
        written += b.expanded;
    }
    return true;
}

// A visitor's false gives Stopped with no error set here, so a visitor that stops because of a
// failure has to remember that itself. Stopping inside an object also skips its endObject call.
DSNumbers13Walk ds_numbers13_walk(std::string_view stream, DSNumbers13Visitor &visitor, DSError *error)
{
    size_t at = 0;
    while (at < stream.size()) {
        uint64_t header = 0;
        if (!read_varint(stream, at, header)) {
            ds_set_error(error, DSImportError::ParserFailed, "Failed to read archive info length");
            return DSNumbers13Walk::Failed;
        }
        const uint32_t length = static_cast<uint32_t>(header);
        TSP::ArchiveInfo info;
        // Since at is at most stream.size(), the subtraction cannot wrap; the length is tested
        // before substr, which would quietly shorten the view.
        if (length > stream.size() - at || !ds_numbers13_parse(info, stream.substr(at, length))) {
            ds_set_error(error, DSImportError::ParserFailed, "Failed to read archive info");
            return DSNumbers13Walk::Failed;
        }
        at += length;
        const uint64_t object = info.identifier();
        if (!visitor.beginObject(object))
            return DSNumbers13Walk::Stopped;
        for (const TSP::MessageInfo &m : info.message_infos()) {
            if (m.length() > stream.size() - at) {
                ds_set_error(error, DSImportError::ParserFailed,
                             "A message runs past the end of its object file");
                return DSNumbers13Walk::Failed;
            }
            // A view into stream, not a copy: a visitor that keeps the bytes must copy them or
            // keep the stream alive.
            const std::string_view bytes = stream.substr(at, m.length());
            // Moved on before the visitor is asked, so that an unwanted payload is stepped over as
            // well.
            at += m.length();
            if (visitor.wants(m.type()) && !visitor.payload(object, m.type(), bytes))
                return DSNumbers13Walk::Stopped;
        }
        if (!visitor.endObject(object))
            return DSNumbers13Walk::Stopped;
    }
    return DSNumbers13Walk::Done;
}

namespace {

// Both pointers are borrowed and must be set before the walk, as payload uses them unchecked.
struct LocatorVisitor : DSNumbers13Visitor {
    const std::string *wanted = nullptr;
    std::vector<std::string> *paths = nullptr;
    // Tells a damaged payload from an ordinary stop, since both reach the caller as Stopped.
    bool failed = false;

    bool wants(uint32_t type) const override { return type == kPackageMetadata; }
    bool payload(uint64_t, uint32_t, std::string_view bytes) override
    {
        TSP::PackageMetadata metadata;
        if (!ds_numbers13_parse(metadata, bytes)) {
            failed = true;
            return false;
        }
        for (const TSP::ComponentInfo &c : metadata.components()) {
            if (c.preferred_locator() != *wanted)
                continue;
            // The component's own locator wins over the preferred one: preferred "A" with locator
            // "A-7" gives "Index/A-7.iwa", without a locator "Index/A.iwa".
            paths->push_back("Index/" + (c.has_locator() ? c.locator() : c.preferred_locator()) + ".iwa");
        }
        return true;
    }
};

} // namespace

// Names are appended to paths, which is not cleared first, and those found before a failure stay
// there. Finding no match is a success that adds nothing.
bool ds_numbers13_locator_paths(std::string_view metadata, const std::string &preferredLocator,
                                std::vector<std::string> &paths, DSError *error)
{
    LocatorVisitor v;
    v.wanted = &preferredLocator;
    v.paths = &paths;
    const DSNumbers13Walk walk = ds_numbers13_walk(metadata, v, error);
    if (v.failed) {
        ds_set_error(error, DSImportError::ParserFailed, "Error parsing the metadata stream");
        return false;
    }
    return walk != DSNumbers13Walk::Failed;
}
