#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "DSCompressDataTransformer.h"
#include "ds_compress.h"
#include "ds_thread_pool.h"

namespace {

std::vector<uint8_t> bytes_of(const char *text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

// A stream with another wrapper, made directly with zlib.
std::vector<uint8_t> deflate_with_window_bits(const std::vector<uint8_t> &raw, int window_bits)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::vector<uint8_t> out(deflateBound(&s, raw.size()) + 32);
    s.next_in = const_cast<Bytef *>(raw.data());
    s.avail_in = uInt(raw.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// A stream of pieces as a parallel writer makes them: raw deflate data of
// `piece` bytes at a time, each ended by a sync flush, behind one zlib header
// and before the whole buffer's Adler-32. A primed piece may reach back into
// the one before it.
// The last piece may take `last_more` bytes more than the others.
std::vector<uint8_t> pieced_stream(const std::vector<uint8_t> &raw, size_t piece, int level, bool primed,
                                   size_t last_more = 0, int mem_level = 8)
{
    std::vector<uint8_t> out = {0x78, uint8_t(level == 0 ? 0x01 : 0x9c)};
    for (size_t at = 0, length; at < raw.size(); at += length) {
        length = std::min(piece, raw.size() - at);
        if (raw.size() - at <= piece + last_more)
            length = raw.size() - at;
        const bool last = at + length == raw.size();
        z_stream s{};
        EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, mem_level, Z_DEFAULT_STRATEGY), Z_OK);
        if (primed && at > 0) {
            const size_t window = std::min<size_t>(at, 32768);
            EXPECT_EQ(deflateSetDictionary(&s, raw.data() + at - window, uInt(window)), Z_OK);
        }
        std::vector<uint8_t> block(deflateBound(&s, length) + 64);
        s.next_in = const_cast<Bytef *>(raw.data() + at);
        s.avail_in = uInt(length);
        s.next_out = block.data();
        s.avail_out = uInt(block.size());
        EXPECT_EQ(deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
        out.insert(out.end(), block.data(), s.next_out);
        deflateEnd(&s);
    }
    const uLong sum = adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(sum >> shift));
    return out;
}

// What zlib's own reader makes of a stream: its bytes, or nothing.
std::optional<std::vector<uint8_t>> zlib_reads(const std::vector<uint8_t> &stream, size_t most)
{
    std::vector<uint8_t> back(most + 1);
    uLongf n = back.size();
    uLong used = stream.size();
    if (uncompress2(back.data(), &n, stream.data(), &used) != Z_OK)
        return std::nullopt;
    back.resize(n);
    return back;
}

} // namespace

TEST(Compress, EmptyStaysEmpty)
{
    std::vector<uint8_t> none;
    auto packed = zlibDeflate(none);
    ASSERT_TRUE(packed.has_value());
    EXPECT_TRUE(packed->empty());
    auto unpacked = zlibInflate(none);
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_TRUE(unpacked->empty());
}

TEST(Compress, RoundTrips)
{
    // From one byte up, across the 16 KiB first block (random bytes do not
    // compress, so their streams outgrow it), and a highly compressible
    // buffer whose expansion outgrows 1.5 times its stream many times over.
    std::vector<std::vector<uint8_t>> inputs = {
        {0x42}, bytes_of("hello, hello, hello"), random_bytes(16383, 1), random_bytes(100000, 2),
        std::vector<uint8_t>(1 << 20, 7)};
    for (const auto &raw : inputs) {
        auto packed = zlibDeflate(raw);
        ASSERT_TRUE(packed.has_value()) << raw.size();
        ASSERT_GE(packed->size(), 2u);
        // RFC 1950 header: deflate, 32K window, check bits.
        EXPECT_EQ(packed->data()[0] & 0x0f, 8);
        EXPECT_EQ(((packed->data()[0] << 8) | packed->data()[1]) % 31, 0);
        auto unpacked = zlibInflate(*packed);
        ASSERT_TRUE(unpacked.has_value()) << raw.size();
        EXPECT_EQ(std::vector<uint8_t>(unpacked->data(), unpacked->data() + unpacked->size()), raw);
    }
}

TEST(Compress, MatchesZlibCompress)
{
    // A buffer of less than two pieces is a default-level zlib stream, byte
    // for byte as zlib's own compress(): a short text, random bytes (which
    // grow) and a text just under two pieces.
    std::string text;
    for (int i = 0; text.size() < (2u << 20) - 100; ++i)
        text += "value " + std::to_string(i * 7919 % 100003) + "\n";
    text.resize((2u << 20) - 1);
    const std::vector<std::vector<uint8_t>> inputs = {
        bytes_of("The quick brown fox jumps over the lazy dog, again and again and again."),
        random_bytes(300000, 14), std::vector<uint8_t>(text.begin(), text.end())};
    for (const auto &raw : inputs) {
        std::vector<uint8_t> expected(compressBound(raw.size()));
        uLongf n = expected.size();
        ASSERT_EQ(compress(expected.data(), &n, raw.data(), raw.size()), Z_OK);
        expected.resize(n);
        auto packed = zlibDeflate(raw);
        ASSERT_TRUE(packed.has_value());
        EXPECT_EQ(std::vector<uint8_t>(packed->data(), packed->data() + packed->size()), expected) << raw.size();
    }
}

TEST(Compress, LargeBuffersAreOneStreamForZlib)
{
    // Large buffers are compressed in pieces; zlib's own uncompress() must
    // read each as one stream with a sound check sum, and the pieces must
    // reach back across their boundaries (the size stays near compress()'s).
    std::string records;
    for (int i = 0; records.size() < (11u << 19); ++i)
        records += "record " + std::to_string(i % 9973) + ", label a" + std::to_string(i % 97) + "\n";
    const std::vector<uint8_t> text(records.begin(), records.end());
    std::vector<std::vector<uint8_t>> inputs = {std::vector<uint8_t>(2u << 20, 3), random_bytes((2u << 20) + 1, 4),
                                                random_bytes(3u << 20, 5), text};
    for (const auto &raw : inputs) {
        auto packed = zlibDeflate(raw);
        ASSERT_TRUE(packed.has_value()) << raw.size();
        std::vector<uint8_t> back(raw.size() + 1);
        uLongf n = back.size();
        ASSERT_EQ(uncompress(back.data(), &n, packed->data(), packed->size()), Z_OK) << raw.size();
        back.resize(n);
        EXPECT_EQ(back, raw);
        auto ours = zlibInflate(*packed);
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(std::vector<uint8_t>(ours->data(), ours->data() + ours->size()), raw);
    }
    std::vector<uint8_t> whole(compressBound(text.size()));
    uLongf n = whole.size();
    ASSERT_EQ(compress(whole.data(), &n, text.data(), text.size()), Z_OK);
    EXPECT_LT(double(zlibDeflate(text)->size()), 1.01 * double(n));
    // Damage to the check sum of a pieced stream is caught.
    auto packed = zlibDeflate(text);
    std::vector<uint8_t> bad(packed->data(), packed->data() + packed->size());
    bad.back() ^= 1;
    EXPECT_FALSE(zlibInflate(bad).has_value());
}

TEST(Compress, LargeBuffersAreIndependentPiecesWhateverTheThreads)
{
    // Each 1 MiB piece is raw deflate data that expands alone (with an
    // empty window) to its piece of the input, and every piece but the last
    // ends at a byte boundary with an empty stored block, not in a final
    // block. The bytes are the same however the pieces of several buffers
    // are spread over threads.
    std::vector<uint8_t> text = random_bytes((5u << 20) + 12345, 11);
    for (uint8_t &b : text)
        b = uint8_t('a' + b % 19);
    const std::vector<std::vector<uint8_t>> inputs = {
        text, random_bytes((3u << 20) + 1, 12), std::vector<uint8_t>(2u << 20, 0), random_bytes(4u << 20, 13)};
    auto bytes_of_stream = [](const std::optional<DSData> &d) {
        return d ? std::vector<uint8_t>(d->data(), d->data() + d->size()) : std::vector<uint8_t>{9};
    };
    std::vector<std::vector<uint8_t>> expected;
    for (const auto &raw : inputs)
        expected.push_back(bytes_of_stream(zlibDeflate(raw)));
    const uint8_t flush_end[4] = {0, 0, 0xff, 0xff};
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> &stream = expected[i];
        const std::vector<uint8_t> &raw = inputs[i];
        const size_t pieces = (raw.size() + (1u << 20) - 1) >> 20;
        // The pieces, found by expanding from the start one at a time.
        size_t at = 2;
        for (size_t k = 0; k < pieces; ++k) {
            const bool last = k + 1 == pieces;
            z_stream z{};
            ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
            std::vector<uint8_t> out((1u << 20) + 1);
            z.next_in = const_cast<Bytef *>(stream.data() + at);
            z.avail_in = uInt(stream.size() - at - 4);
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            const size_t whole = std::min<size_t>(1u << 20, raw.size() - (k << 20));
            // A piece before the last is taken to its first block boundary on
            // a byte, with all its bytes out, just after an empty stored block.
            auto at_flush = [&] {
                const Bytef *end = z.next_in;
                return (z.data_type & (128 | 64 | 63)) == 128 && z.total_out == whole &&
                       end - (stream.data() + at) >= 4 && std::equal(flush_end, flush_end + 4, end - 4);
            };
            int status;
            do
                status = inflate(&z, Z_BLOCK);
            while (status == Z_OK && (last || !at_flush()));
            const size_t used = size_t(z.next_in - (stream.data() + at));
            const size_t produced = z.total_out;
            const int state = z.data_type;
            inflateEnd(&z);
            const size_t from = k << 20, length = std::min<size_t>(1u << 20, raw.size() - from);
            ASSERT_EQ(produced, length) << k;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(length), raw.begin() + std::ptrdiff_t(from))) << k;
            if (last) {
                EXPECT_EQ(status, Z_STREAM_END);
                EXPECT_EQ(at + used + 4, stream.size());
            } else {
                EXPECT_EQ(status, Z_OK) << k;
                EXPECT_EQ(state & (128 | 64 | 63), 128) << k;
            }
            at += used;
        }
    }
    // All buffers' pieces in one parallel loop, and backwards on one thread
    // (a stream that closed a buffer makes a middle piece next).
    for (const bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "one loop" : "backwards");
        std::vector<std::unique_ptr<DSDeflatePieces>> pieces;
        std::vector<std::pair<size_t, size_t>> order;
        for (size_t i = 0; i < inputs.size(); ++i) {
            pieces.push_back(std::make_unique<DSDeflatePieces>(inputs[i]));
            for (size_t k = 0; k < pieces[i]->pieceCount(); ++k)
                order.emplace_back(i, k);
        }
        if (parallel) {
            ds_parallel_apply(order.size(), [&](size_t j) { pieces[order[j].first]->makePiece(order[j].second); });
        } else {
            for (size_t j = order.size(); j-- > 0;)
                pieces[order[j].first]->makePiece(order[j].second);
        }
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(bytes_of_stream(pieces[i]->join()), expected[i]) << i;
    }
}

TEST(Compress, RefusesWhatIsNotOneZlibStream)
{
    auto raw = random_bytes(5000, 3);
    auto good = zlibDeflate(raw);
    ASSERT_TRUE(good.has_value());
    std::vector<uint8_t> stream(good->data(), good->data() + good->size());

    std::vector<uint8_t> truncated(stream.begin(), stream.end() - 1);
    std::vector<uint8_t> bad_checksum = stream;
    bad_checksum[stream.size() - 1] ^= 0x01;
    std::vector<uint8_t> corrupt = stream;
    corrupt[stream.size() / 2] ^= 0xff;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short by one byte", truncated},
        {"wrong Adler-32", bad_checksum},
        {"corrupt deflate data", corrupt},
        {"gzip", deflate_with_window_bits(raw, 15 + 16)},
        {"raw deflate", deflate_with_window_bits(raw, -15)},
        {"plain text", bytes_of("not compressed at all")},
    };
    for (const Case &c : cases) {
        DSError error;
        EXPECT_FALSE(zlibInflate(c.bytes, &error).has_value()) << c.what;
        EXPECT_TRUE(ds_error_is(error, DSCompressError::NotOneZlibStream)) << c.what;
    }
}

TEST(Compress, IgnoresBytesAfterTheStream)
{
    auto raw = bytes_of("values of a stored column");
    auto packed = zlibDeflate(raw);
    ASSERT_TRUE(packed.has_value());
    std::vector<uint8_t> padded(packed->data(), packed->data() + packed->size());
    padded.insert(padded.end(), {1, 2, 3, 4, 5});
    auto unpacked = zlibInflate(padded);
    ASSERT_TRUE(unpacked.has_value());
    EXPECT_EQ(std::vector<uint8_t>(unpacked->data(), unpacked->data() + unpacked->size()), raw);
}

TEST(Compress, Crc32)
{
    // The check value of CRC-32/ISO-HDLC.
    auto digits = bytes_of("123456789");
    EXPECT_EQ(crc32(digits), 0xCBF43926u);
    EXPECT_EQ(crc32(std::vector<uint8_t>{}), 0u);
    // Continuing from a partial CRC gives the CRC of the whole.
    std::span<const uint8_t> all(digits);
    EXPECT_EQ(crc32withInitialCrc32(all.subspan(4), crc32(all.first(4))), 0xCBF43926u);
}

TEST(Compress, Transformer)
{
    DSCompressDataTransformer transformer;
    EXPECT_TRUE(DSCompressDataTransformer::allowsReverseTransformation());
    EXPECT_FALSE(transformer.transformedValue(std::nullopt).has_value());
    EXPECT_FALSE(transformer.reverseTransformedValue(std::nullopt).has_value());
    auto raw = bytes_of("transformable attribute");
    DSData value(raw.data(), raw.size());
    auto forward = transformer.transformedValue(value);
    ASSERT_TRUE(forward.has_value());
    EXPECT_EQ(*forward, *zlibDeflate(raw));
    auto back = transformer.reverseTransformedValue(forward);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
}

// Streams expanded ahead are kept, within the budget, only while keeping,
// and only when they are whole zlib streams; the first reader takes them.
TEST(Compress, ExpansionsAheadAreKeptForTheirFirstReader)
{
    std::vector<uint8_t> raw(5 << 20);
    for (size_t k = 0; k < raw.size(); ++k)
        raw[k] = uint8_t((k * 2654435761u) >> 11);
    auto stream = std::make_shared<const DSData>(*zlibDeflate(raw));
    auto zeros = std::make_shared<const DSData>(*zlibDeflate(std::vector<uint8_t>(64 << 20, 0)));
    auto cut = std::make_shared<const DSData>(stream->span().first(stream->size() / 2));
    {
        DSKeptExpansions keep(uint64_t(32) << 20);
        ds_inflate_ahead(stream);
        ds_wait_for_expansions_ahead();
        ds_inflate_ahead(zeros);
        ds_inflate_ahead(cut);
        ds_wait_for_expansions_ahead();
        EXPECT_EQ(ds_kept_expansion_bytes(), raw.size() + 8) << "only the whole stream within the budget";
        EXPECT_FALSE(ds_kept_expansion(zeros));
        EXPECT_FALSE(ds_kept_expansion(cut));
    }
    ds_inflate_ahead(std::make_shared<const DSData>(stream->span())); // outside a scope: nothing
    std::shared_ptr<const DSData> kept = ds_kept_expansion(stream);
    ASSERT_TRUE(kept);
    EXPECT_EQ(ds_take_kept_expansion(stream), kept);
    std::optional<std::span<const uint8_t>> bytes = ds_unpacked_bytes(kept->span());
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), raw.size());
    EXPECT_EQ(std::memcmp(bytes->data(), raw.data(), raw.size()), 0);
    EXPECT_FALSE(ds_take_kept_expansion(stream));
    EXPECT_EQ(ds_kept_expansion_bytes(), 0u);
}

// Streams of independent pieces are expanded side by side; whatever else
// looks like them (pieces that reach back, "00 00 ff ff" inside the data,
// damage, bytes after the stream) reads exactly as zlib reads it, in every
// reader of streams.
TEST(Compress, StreamsOfPiecesReadAsZlibReadsThem)
{
    // Letters of a random text, that shrink to about three fifths.
    std::vector<uint8_t> text = random_bytes(5u << 20, 8);
    for (uint8_t &b : text)
        b = uint8_t('a' + b % 19);
    // Random bytes with the end of an empty stored block written into them
    // every 50,000 bytes: stored as they are, they show flush points that are
    // none.
    std::vector<uint8_t> marked = random_bytes(3u << 20, 9);
    for (size_t at = 1000; at + 4 < marked.size(); at += 50000) {
        const uint8_t mark[4] = {0, 0, 0xff, 0xff};
        std::memcpy(marked.data() + at, mark, 4);
    }
    std::vector<uint8_t> independent = pieced_stream(text, 1 << 20, Z_DEFAULT_COMPRESSION, false);
    std::vector<uint8_t> damaged_piece = independent;
    damaged_piece[independent.size() * 3 / 5] ^= 0x5a;
    std::vector<uint8_t> wrong_sum = independent;
    wrong_sum[wrong_sum.size() - 2] ^= 0x01;
    const uint8_t flush_end[4] = {0, 0, 0xff, 0xff};
    const auto flush = std::search(independent.begin() + std::ptrdiff_t(independent.size() / 2), independent.end(), flush_end, flush_end + 4);
    ASSERT_NE(flush, independent.end());
    const std::vector<uint8_t> cut_after_flush(independent.begin(), flush + 4);
    std::vector<uint8_t> trailing = independent;
    trailing.insert(trailing.end(), {0, 0, 0xff, 0xff, 9});
    struct Case {
        const char *what;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"independent pieces", independent},
        {"pieces of 64 KiB", pieced_stream(text, 1 << 16, Z_DEFAULT_COMPRESSION, false)},
        {"pieces of 1.5 MiB", pieced_stream(text, 3 << 19, Z_DEFAULT_COMPRESSION, false)},
        {"a longer last piece", pieced_stream(text, 1 << 20, Z_DEFAULT_COMPRESSION, false, 1 << 20)},
        {"a shorter last piece",
         pieced_stream(std::vector<uint8_t>(text.begin(), text.end() - 1000), 1 << 20, Z_DEFAULT_COMPRESSION, false)},
        {"pieces that reach back", pieced_stream(text, 1 << 20, Z_DEFAULT_COMPRESSION, true)},
        {"stored with chance marks", pieced_stream(marked, 1 << 20, 0, false)},
        {"one piece with chance marks", pieced_stream(marked, marked.size(), 0, false)},
        {"ours", [&] { auto d = zlibDeflate(text); return std::vector<uint8_t>(d->data(), d->data() + d->size()); }()},
        {"bytes after the stream", trailing},
        {"a damaged piece", damaged_piece},
        {"a wrong Adler-32", wrong_sum},
        {"cut short", std::vector<uint8_t>(independent.begin(), independent.end() - 3)},
        {"cut after a flush point", cut_after_flush},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<uint8_t>> expected = zlib_reads(c.stream, 8u << 20);
        std::optional<DSData> ours = zlibInflate(c.stream);
        ASSERT_EQ(ours.has_value(), expected.has_value());
        std::optional<DSData> unpacked = zlibInflateUnpacked(c.stream);
        ASSERT_EQ(unpacked.has_value(), expected.has_value());
        auto stream = std::make_shared<const DSData>(c.stream.data(), c.stream.size());
        std::vector<uint8_t> looked;
        DSKeptExpansions keep(uint64_t(1) << 30);
        const bool whole = ds_inflate_pieces_keeping(stream, 1 << 20, [&](std::span<const uint8_t> bytes) {
            looked.insert(looked.end(), bytes.begin(), bytes.end());
            return true;
        });
        EXPECT_EQ(whole, expected.has_value());
        if (!expected)
            continue;
        EXPECT_EQ(std::vector<uint8_t>(ours->data(), ours->data() + ours->size()), *expected);
        std::optional<std::span<const uint8_t>> bytes = ds_unpacked_bytes(unpacked->span());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->end()), *expected);
        EXPECT_EQ(looked, *expected);
        std::shared_ptr<const DSData> kept = ds_take_kept_expansion(stream);
        ASSERT_TRUE(kept);
        bytes = ds_unpacked_bytes(kept->span());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->end()), *expected);
    }
}

// The search for flush points runs in chunks of about 1 MiB, 32 places at a
// time: markers planted across both kinds of boundary, at the very start and
// at the very end, must all be found, as a byte-by-byte search finds them.
TEST(Compress, PieceStartsAreEveryFlushPointAByteSearchFinds)
{
    const uint8_t mark[4] = {0, 0, 0xff, 0xff};
    auto byte_search = [&](const std::vector<uint8_t> &b) {
        std::vector<size_t> found{2};
        for (size_t at = 2; at + 4 <= b.size(); ++at)
            if (std::memcmp(b.data() + at, mark, 4) == 0 && at + 4 < b.size())
                found.push_back(at + 4);
        return found;
    };
    std::vector<uint8_t> bytes = random_bytes((3u << 20) + 77, 21);
    // Apart by at least 4, so that no planted marker spoils another.
    std::vector<size_t> planted = {2, 29, 33, 60, 64, 1000};
    // Near where the 1 MiB chunks of this length meet.
    for (size_t chunk = 1; chunk < 3; ++chunk)
        for (size_t back = 0; back < 40; back += 5)
            planted.push_back(2 + (bytes.size() - 2) * chunk / 3 - back);
    planted.push_back(bytes.size() - 4); // ends at the last byte: no piece after it
    planted.push_back(bytes.size() - 9);
    for (size_t at : planted)
        std::memcpy(bytes.data() + at, mark, 4);
    // Runs of zeros and 0xff around the marker's bytes without making one more.
    std::memset(bytes.data() + 5000, 0, 100);
    std::memset(bytes.data() + 5100, 0xff, 100);
    const std::vector<size_t> expected = byte_search(bytes);
    EXPECT_GT(expected.size(), planted.size() - 2);
    EXPECT_EQ(ds_deflate_piece_starts(bytes), expected);
    for (size_t size : {size_t(0), size_t(2), size_t(6), size_t(40), size_t(70000)}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(ds_deflate_piece_starts(head), byte_search(head));
    }
}
