#include "ds_compress.h"
#include "ds_adler32.h"
#include "ds_huge_pages.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <syslog.h>
#include <vector>
#include <libdeflate.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ds_thread_pool.h"

namespace {

// zlib counts in 32 bits; buffers of 4 GiB and more are fed and drained in
// pieces of at most this size within the one stream.
constexpr size_t kMaxPiece = UINT_MAX;

uInt piece_length(size_t n)
{
    return uInt(std::min(n, kMaxPiece));
}

bool grow(uint8_t *&block, size_t &capacity)
{
    size_t bigger = capacity * 2;
    auto *p = static_cast<uint8_t *>(std::realloc(block, bigger));
    if (!p)
        return false;
    block = p;
    capacity = bigger;
    return true;
}

DSData finish(uint8_t *block, size_t length)
{
    if (length == 0) {
        std::free(block);
        return DSData();
    }
    auto *shrunk = static_cast<uint8_t *>(std::realloc(block, length));
    return DSData::adopt(shrunk ? shrunk : block, length);
}

} // namespace

namespace {

constexpr uint8_t kUnpackedMark[8] = {0, 'u', 'n', 'p', 'a', 'c', 'k', 0};

} // namespace

DSData ds_unpacked_buffer(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return DSData();
    auto *block = static_cast<uint8_t *>(std::malloc(bytes.size() + sizeof kUnpackedMark));
    if (!block)
        throw std::bad_alloc();
    ds_advise_huge_pages(block, bytes.size() + sizeof kUnpackedMark);
    std::memcpy(block, kUnpackedMark, sizeof kUnpackedMark);
    std::memcpy(block + sizeof kUnpackedMark, bytes.data(), bytes.size());
    return DSData::adopt(block, bytes.size() + sizeof kUnpackedMark);
}

DSData ds_unpacked_buffer_adopting(void *block, size_t length)
{
    if (length == 0) {
        std::free(block);
        return DSData();
    }
    auto *grown = static_cast<uint8_t *>(std::realloc(block, length + sizeof kUnpackedMark));
    if (!grown)
        throw std::bad_alloc();
    std::memmove(grown + sizeof kUnpackedMark, grown, length);
    std::memcpy(grown, kUnpackedMark, sizeof kUnpackedMark);
    return DSData::adopt(grown, length + sizeof kUnpackedMark);
}

DSData ds_unpacked_buffer_behind_room(void *block, size_t length)
{
    static_assert(sizeof kUnpackedMark == kDSUnpackedMarkLength);
    if (length == 0) {
        std::free(block);
        return DSData();
    }
    std::memcpy(block, kUnpackedMark, sizeof kUnpackedMark);
    return DSData::adopt(static_cast<uint8_t *>(block), length + sizeof kUnpackedMark);
}

std::optional<std::span<const uint8_t>> ds_unpacked_bytes(std::span<const uint8_t> block)
{
    if (block.size() < sizeof kUnpackedMark || std::memcmp(block.data(), kUnpackedMark, sizeof kUnpackedMark) != 0)
        return std::nullopt;
    return block.subspan(sizeof kUnpackedMark);
}

namespace {

// Buffers of at least two pieces are compressed a piece at a time on the
// thread pool, each piece a run of raw deflate blocks that reach back into
// no earlier piece, ended at a byte boundary (a sync flush), so that the
// pieces joined behind one zlib header and before the whole buffer's
// Adler-32 are one valid stream, and a reader can expand them side by side.
// The pieces do not depend on the number of threads.
constexpr size_t kDeflatePiece = size_t(1) << 20;
// zlib's largest hash table: faster at the default level than its default.
constexpr int kDeflateMemLevel = 9;

std::optional<DSData> deflate_whole(std::span<const uint8_t> bytes, DSError *error);

// The compressors of pieces, made once while any DSDeflatePieces lives:
// libdeflate's, and zlib's raw deflate streams for the pieces libdeflate
// cannot make, reset for each piece (a reset stream makes the same bytes as
// a new one, without allocating and clearing its window and tables again).
// They are freed when the last DSDeflatePieces goes.
struct PieceDeflaters {
    std::mutex mutex;
    std::vector<z_stream *> idle;                  // guarded by mutex
    std::vector<libdeflate_compressor *> idle_fast; // guarded by mutex
    size_t users = 0;                              // guarded by mutex
};
PieceDeflaters g_piece_deflaters;

// zlib's default level (Z_DEFAULT_COMPRESSION), which libdeflate names.
constexpr int kDefaultLevel = 6;

// libdeflate at the default level, about twice as fast as zlib's: null
// when there is no memory for one.
libdeflate_compressor *take_fast_deflater()
{
    {
        std::lock_guard lock(g_piece_deflaters.mutex);
        if (!g_piece_deflaters.idle_fast.empty()) {
            libdeflate_compressor *c = g_piece_deflaters.idle_fast.back();
            g_piece_deflaters.idle_fast.pop_back();
            return c;
        }
    }
    return libdeflate_alloc_compressor(kDefaultLevel);
}

void give_back_fast_deflater(libdeflate_compressor *c)
{
    std::lock_guard lock(g_piece_deflaters.mutex);
    g_piece_deflaters.idle_fast.push_back(c);
}

// The bit offsets in a raw deflate stream of its last block's header and of
// the end of that block, found by zlib's inflate a block at a time; false
// when the bytes are not one whole raw stream.
bool find_last_block(const uint8_t *data, size_t size, size_t &header_bit, size_t &end_bit)
{
    z_stream stream{};
    if (size > kMaxPiece || inflateInit2(&stream, -15) != Z_OK)
        return false;
    uint8_t scratch[1 << 14];
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = uInt(size);
    // Bits taken from the input less those zlib holds unused.
    auto bits_read = [&] { return (size - stream.avail_in) * 8 - size_t(stream.data_type & 63); };
    header_bit = 0;
    bool ended = false;
    int status;
    do {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        status = inflate(&stream, Z_BLOCK);
        // Between blocks: after one before the last the next begins here;
        // after the last its end is here (the stream's end, one call on,
        // is rounded up to a byte).
        if (status == Z_OK && (stream.data_type & 128)) {
            if (stream.data_type & 64) {
                end_bit = bits_read();
                ended = true;
            } else {
                header_bit = bits_read();
            }
        }
    } while (status == Z_OK);
    inflateEnd(&stream);
    return status == Z_STREAM_END && ended && stream.avail_in == 0 &&
           (data[header_bit / 8] >> (header_bit % 8) & 1) != 0;
}

// A piece made by libdeflate into out[0, room): its length, or no value
// when it does not fit or cannot be made. libdeflate ends its raw stream
// with a final block; a piece before the last has that block's final bit
// cleared and is then ended at a byte boundary by an empty stored block, as
// zlib's sync flush ends it.
std::optional<size_t> deflate_piece_fast(const uint8_t *in, size_t length, bool last, uint8_t *out, size_t room)
{
    constexpr size_t kFlushRoom = 5;
    if (room <= kFlushRoom)
        return std::nullopt;
    libdeflate_compressor *c = take_fast_deflater();
    if (!c)
        return std::nullopt;
    const size_t made = libdeflate_deflate_compress(c, in, length, out, room - kFlushRoom);
    give_back_fast_deflater(c);
    if (made == 0)
        return std::nullopt;
    if (last)
        return made;
    size_t header_bit = 0, end_bit = 0;
    if (!find_last_block(out, made, header_bit, end_bit))
        return std::nullopt;
    out[header_bit / 8] &= uint8_t(~(1u << (header_bit % 8)));
    size_t size = (end_bit + 7) / 8;
    const unsigned used = unsigned(end_bit % 8);
    if (used != 0)
        out[size - 1] &= uint8_t((1u << used) - 1);
    // The stored block's three header bits, then the byte boundary.
    if (used == 0 || used > 5)
        out[size++] = 0;
    for (uint8_t b : {0x00, 0x00, 0xff, 0xff})
        out[size++] = b;
    return size;
}

void free_deflater(z_stream *stream)
{
    deflateEnd(stream);
    delete stream;
}

// A stream as after deflateInit2 with the pieces' settings; null when zlib
// has no memory for it.
z_stream *take_piece_deflater()
{
    z_stream *stream = nullptr;
    {
        std::lock_guard lock(g_piece_deflaters.mutex);
        if (!g_piece_deflaters.idle.empty()) {
            stream = g_piece_deflaters.idle.back();
            g_piece_deflaters.idle.pop_back();
        }
    }
    if (stream) {
        if (deflateReset(stream) == Z_OK)
            return stream;
        free_deflater(stream);
    }
    stream = new (std::nothrow) z_stream{};
    if (stream &&
        deflateInit2(stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, kDeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        return nullptr;
    }
    return stream;
}

void give_back_piece_deflater(z_stream *stream)
{
    std::lock_guard lock(g_piece_deflaters.mutex);
    g_piece_deflaters.idle.push_back(stream);
}

void use_piece_deflaters()
{
    std::lock_guard lock(g_piece_deflaters.mutex);
    ++g_piece_deflaters.users;
}

void stop_using_piece_deflaters()
{
    std::vector<z_stream *> idle;
    std::vector<libdeflate_compressor *> fast;
    {
        std::lock_guard lock(g_piece_deflaters.mutex);
        if (--g_piece_deflaters.users > 0)
            return;
        idle.swap(g_piece_deflaters.idle);
        fast.swap(g_piece_deflaters.idle_fast);
    }
    for (z_stream *stream : idle)
        free_deflater(stream);
    for (libdeflate_compressor *c : fast)
        libdeflate_free_compressor(c);
}

// The room a piece's deflate blocks take at most: zlib's bound for the
// piece's settings, and the sync flush's empty stored block.
size_t piece_bound()
{
    static const size_t bound = [] {
        z_stream stream{};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, kDeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            return kDeflatePiece + kDeflatePiece / 4;
        const size_t n = deflateBound(&stream, uLong(kDeflatePiece)) + 64;
        deflateEnd(&stream);
        return n;
    }();
    return bound;
}

} // namespace

// The pieces are made into slots of one block, each as large as the most a
// piece can take, behind room for the zlib header. As the pieces are made,
// whichever thread finds the next ones in order made moves them together
// (the mover); the join writes the check sum after them, so the block
// becomes the stream without another copy of it. A piece that outgrows its
// slot (zlib's bound says none can) goes on in a block of its own, and the
// join copies what follows it into a new block.
DSDeflatePieces::DSDeflatePieces(std::span<const uint8_t> bytes) : bytes_(bytes)
{
    const size_t count = bytes.size() >= 2 * kDeflatePiece ? (bytes.size() + kDeflatePiece - 1) / kDeflatePiece : 1;
    pieces_.resize(count);
    if (count > 1) {
        slot_ = piece_bound();
        block_ = static_cast<uint8_t *>(std::malloc(2 + count * slot_ + 4));
        use_piece_deflaters();
    }
}

DSDeflatePieces::~DSDeflatePieces()
{
    std::free(block_);
    if (pieces_.size() > 1)
        stop_using_piece_deflaters();
}

void DSDeflatePieces::makePiece(size_t k)
{
    if (pieces_.size() == 1) {
        whole_ = deflate_whole(bytes_, &whole_error_);
        return;
    }
    deflatePiece(k);
    settle(k);
}

void DSDeflatePieces::deflatePiece(size_t k)
{
    Piece &piece = pieces_[k];
    const size_t at = k * kDeflatePiece, length = std::min(kDeflatePiece, bytes_.size() - at);
    piece.sum = ds_adler32(1, bytes_.data() + at, length);
    if (!block_)
        return;
    const bool last = k + 1 == pieces_.size();
    uint8_t *out = block_ + 2 + k * slot_;
    if (std::optional<size_t> made = deflate_piece_fast(bytes_.data() + at, length, last, out, slot_)) {
        piece.length = *made;
        piece.made = true;
        return;
    }
    // zlib makes what libdeflate could not.
    z_stream *stream = take_piece_deflater();
    if (!stream)
        return;
    stream->next_in = const_cast<Bytef *>(bytes_.data() + at);
    stream->avail_in = uInt(length);
    stream->next_out = out;
    stream->avail_out = uInt(slot_);
    for (;;) {
        const int status = deflate(stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (last ? status == Z_STREAM_END : (status == Z_OK && stream->avail_out > 0 && stream->avail_in == 0)) {
            if (piece.more)
                piece.more_length = size_t(stream->next_out - piece.more.get());
            else
                piece.length = size_t(stream->next_out - out);
            piece.made = true;
            give_back_piece_deflater(stream);
            return;
        }
        if (status != Z_OK && status != Z_BUF_ERROR)
            break;
        // Out of room: the rest goes into a block of the piece's own.
        size_t produced = 0;
        if (piece.more)
            produced = size_t(stream->next_out - piece.more.get());
        else
            piece.length = size_t(stream->next_out - out);
        const size_t capacity = std::max(piece.more_capacity * 2, size_t(1) << 16);
        auto *grown = static_cast<uint8_t *>(std::realloc(piece.more.get(), capacity));
        if (!grown)
            break;
        (void)piece.more.release();
        piece.more.reset(grown);
        piece.more_capacity = capacity;
        stream->next_out = grown + produced;
        stream->avail_out = uInt(capacity - produced);
    }
    free_deflater(stream);
}

void DSDeflatePieces::settle(size_t k)
{
    std::unique_lock lock(move_mutex_);
    pieces_[k].settled = true;
    if (moving_)
        return;
    moving_ = true;
    while (next_move_ < pieces_.size() && pieces_[next_move_].settled) {
        const size_t j = next_move_;
        lock.unlock();
        // Piece j lands after every piece before it and at or before its
        // own slot, so it overwrites no slot still to be moved.
        Piece &p = pieces_[j];
        if (in_place_ && p.made && p.more_length == 0) {
            std::memmove(block_ + moved_end_, block_ + 2 + j * slot_, p.length);
            moved_end_ += p.length;
            ++moved_;
        } else {
            in_place_ = false;
        }
        lock.lock();
        ++next_move_;
    }
    moving_ = false;
    lock.unlock();
    move_done_.notify_all();
}

std::optional<DSData> DSDeflatePieces::join(DSError *error)
{
    if (pieces_.size() == 1) {
        if (!whole_ && error)
            *error = whole_error_;
        return std::move(whole_);
    }
    {
        // Every piece is settled; the mover may still be moving the last.
        std::unique_lock lock(move_mutex_);
        move_done_.wait(lock, [&] { return !moving_; });
    }
    auto failed = [&]() -> std::optional<DSData> {
        syslog(LOG_ERR, "Error compressing data");
        ds_set_error(error, DSCompressError::CompressFailed, "Error compressing data");
        return std::nullopt;
    };
    size_t total = 2 + 4;
    uLong sum = adler32(0, nullptr, 0);
    for (size_t k = 0; k < pieces_.size(); ++k) {
        if (!pieces_[k].made)
            return failed();
        total += pieces_[k].length + pieces_[k].more_length;
        const size_t length = std::min(kDeflatePiece, bytes_.size() - k * kDeflatePiece);
        sum = adler32_combine(sum, pieces_[k].sum, z_off_t(length));
    }
    uint8_t *stream = block_;
    size_t at = moved_end_;
    if (moved_ < pieces_.size()) {
        // A piece spilled over: the pieces moved so far, and the others
        // from their slots and blocks, are copied into a block of the
        // stream's size.
        stream = static_cast<uint8_t *>(std::malloc(total));
        if (!stream)
            return failed();
        std::memcpy(stream, block_, moved_end_);
        for (size_t k = moved_; k < pieces_.size(); ++k) {
            Piece &p = pieces_[k];
            std::memcpy(stream + at, block_ + 2 + k * slot_, p.length);
            at += p.length;
            if (p.more_length > 0)
                std::memcpy(stream + at, p.more.get(), p.more_length);
            at += p.more_length;
        }
    }
    // The header zlib writes for the default level and a 32 KiB window.
    stream[0] = 0x78;
    stream[1] = 0x9c;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream[at++] = uint8_t(sum >> shift);
    for (Piece &p : pieces_)
        p.more.reset();
    if (stream == block_) {
        block_ = nullptr;
        auto *shrunk = static_cast<uint8_t *>(std::realloc(stream, total));
        return DSData::adopt(shrunk ? shrunk : stream, total);
    }
    return DSData::adopt(stream, total);
}

std::optional<DSData> zlibDeflate(std::span<const uint8_t> bytes, DSError *error)
{
    DSDeflatePieces pieces(bytes);
    if (pieces.pieceCount() == 1)
        pieces.makePiece(0);
    else
        ds_parallel_apply(pieces.pieceCount(), [&](size_t k) { pieces.makePiece(k); });
    return pieces.join(error);
}

namespace {

// One stream made on the calling thread: for buffers of less than two pieces.
std::optional<DSData> deflate_whole(std::span<const uint8_t> bytes, DSError *error)
{
    if (bytes.empty())
        return DSData();
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        ds_set_error(error, DSCompressError::CompressFailed, "Error compressing data");
        return std::nullopt;
    }

    // zlib's bound: the stream fits in one block, which is not grown.
    size_t capacity = deflateBound(&stream, uLong(std::min(bytes.size(), kMaxPiece)));
    auto *block = static_cast<uint8_t *>(std::malloc(capacity));
    if (!block) {
        deflateEnd(&stream);
        ds_set_error(error, DSCompressError::CompressFailed, "Error compressing data");
        return std::nullopt;
    }

    const uint8_t *in = bytes.data();
    size_t in_left = bytes.size();
    size_t produced = 0;
    bool failed = false;
    for (;;) {
        if (produced >= capacity && !grow(block, capacity)) {
            failed = true;
            break;
        }
        stream.next_in = const_cast<Bytef *>(in);
        stream.avail_in = piece_length(in_left);
        stream.next_out = block + produced;
        stream.avail_out = piece_length(capacity - produced);
        int flush = in_left <= kMaxPiece ? Z_FINISH : Z_NO_FLUSH;
        int status = deflate(&stream, flush);
        in_left -= size_t(stream.next_in - in);
        in = stream.next_in;
        produced = size_t(stream.next_out - block);
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && status != Z_BUF_ERROR) {
            failed = true;
            break;
        }
    }
    if (deflateEnd(&stream) != Z_OK)
        failed = true;
    if (failed) {
        std::free(block);
        syslog(LOG_ERR, "Error compressing data");
        ds_set_error(error, DSCompressError::CompressFailed, "Error compressing data");
        return std::nullopt;
    }
    return finish(block, produced);
}

// ---- Streams expanded side by side

// A stream of at least this many bytes is expanded a piece at a time on the
// thread pool when the empty stored blocks of sync flushes split it into
// pieces that reach back into no earlier piece (as zlibDeflate makes them);
// any other is expanded on one thread.
constexpr size_t kSideBySideBytes = size_t(1) << 16;

// The end of an empty stored block; a piece may start after one (or after a
// chance match, which the expansion rules out).
constexpr uint8_t kFlushEnd[4] = {0, 0, 0xff, 0xff};

// Appends the byte after each marker that begins in [begin, stop) and ends
// inside bytes and before its last byte.
void find_flush_ends(std::span<const uint8_t> bytes, size_t begin, size_t stop, std::vector<size_t> &found)
{
    const size_t limit = std::min(bytes.size(), stop + sizeof kFlushEnd - 1);
    for (size_t at = begin; at < stop;) {
        const void *hit = ::memmem(bytes.data() + at, limit - at, kFlushEnd, sizeof kFlushEnd);
        if (!hit)
            break;
        at = size_t(static_cast<const uint8_t *>(hit) - bytes.data()) + sizeof kFlushEnd;
        if (at < bytes.size())
            found.push_back(at);
    }
}

#if defined(__x86_64__)
// The same 32 places at a time: memmem took 7 ms over 15 MB, this 1 ms.
__attribute__((target("avx2"))) void find_flush_ends_avx2(std::span<const uint8_t> bytes, size_t begin, size_t stop,
                                                           std::vector<size_t> &found)
{
    const uint8_t *d = bytes.data();
    const size_t size = bytes.size();
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi8(-1);
    size_t m = begin;
    // Each step reads the 35 bytes from m.
    for (; m + 32 <= stop && m + 35 <= size; m += 32) {
        const auto *p = reinterpret_cast<const __m256i *>(d + m);
        const __m256i b0 = _mm256_loadu_si256(p), b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + m + 1)),
                      b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + m + 2)),
                      b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + m + 3));
        const __m256i hit = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(b0, zero), _mm256_cmpeq_epi8(b1, zero)),
                                             _mm256_and_si256(_mm256_cmpeq_epi8(b2, ones), _mm256_cmpeq_epi8(b3, ones)));
        for (uint32_t bits = uint32_t(_mm256_movemask_epi8(hit)); bits; bits &= bits - 1) {
            const size_t after = m + size_t(std::countr_zero(bits)) + sizeof kFlushEnd;
            if (after < size)
                found.push_back(after);
        }
    }
    find_flush_ends(bytes, m, std::max(m, stop), found);
}
#endif

} // namespace

std::vector<size_t> ds_deflate_piece_starts(std::span<const uint8_t> bytes)
{
    // A long stream is searched in chunks side by side (a stream of offsets
    // took 8-13 ms on one thread). The marker cannot overlap itself, so the
    // chunks find each marker that begins in them, and in order they are
    // the markers one search from the start finds.
    constexpr size_t kFirst = 2, kChunkBytes = size_t(1) << 20;
    const size_t length = bytes.size() > kFirst ? bytes.size() - kFirst : 0;
    const unsigned chunks = unsigned(std::clamp<size_t>(length / kChunkBytes, 1, 16));
    std::vector<std::vector<size_t>> found(chunks);
    ds_parallel_apply(chunks, [&](size_t c) {
        const size_t begin = kFirst + length * c / chunks, stop = kFirst + length * (c + 1) / chunks;
#if defined(__x86_64__)
        if (ds_has_avx2()) {
            find_flush_ends_avx2(bytes, begin, stop, found[c]);
            return;
        }
#endif
        find_flush_ends(bytes, begin, stop, found[c]);
    });
    std::vector<size_t> starts{kFirst};
    for (const std::vector<size_t> &mine : found)
        starts.insert(starts.end(), mine.begin(), mine.end());
    return starts;
}

namespace {

// A piece's expansion: its first bytes in its slot of the block being
// filled, any more in a block of its own.
struct ExpandedPiece {
    size_t length = 0; // in the slot
    uint8_t *more = nullptr;
    size_t more_length = 0, more_capacity = 0;
    uLong sum = 0;
    size_t end = 0; // of the last piece: where the deflate data ends
    bool ok = false;

    ExpandedPiece() = default;
    ExpandedPiece(const ExpandedPiece &) = delete;
    ExpandedPiece &operator=(const ExpandedPiece &) = delete;
    ~ExpandedPiece() { std::free(more); }
};

// Expands bytes[from, to) as raw deflate data with an empty window into
// `slot` and then piece.more: a piece before the last must end exactly at a
// block boundary on a byte, the last must end the stream. A reference into
// an earlier piece is an error here.
void expand_piece(std::span<const uint8_t> bytes, size_t from, size_t to, bool last, uint8_t *slot,
                  size_t slot_length, ExpandedPiece &piece)
{
    z_stream stream{};
    if (to - from > kMaxPiece || inflateInit2(&stream, -15) != Z_OK)
        return;
    stream.next_in = const_cast<Bytef *>(bytes.data() + from);
    stream.avail_in = uInt(to - from);
    bool in_slot = true;
    int status;
    for (;;) {
        if (in_slot && piece.length == slot_length)
            in_slot = false;
        if (!in_slot && piece.more_length == piece.more_capacity) {
            const size_t bigger = std::max<size_t>(piece.more_capacity * 2, 1 << 16);
            auto *grown = static_cast<uint8_t *>(std::realloc(piece.more, bigger));
            if (!grown) {
                status = Z_MEM_ERROR;
                break;
            }
            piece.more = grown;
            piece.more_capacity = bigger;
        }
        uint8_t *out = in_slot ? slot + piece.length : piece.more + piece.more_length;
        stream.next_out = out;
        stream.avail_out = piece_length(in_slot ? slot_length - piece.length : piece.more_capacity - piece.more_length);
        const uInt room = stream.avail_out;
        status = inflate(&stream, Z_BLOCK);
        (in_slot ? piece.length : piece.more_length) += room - stream.avail_out;
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR))
            break;
        if (stream.avail_in == 0 && stream.avail_out > 0 && !last)
            break;
        if (status == Z_BUF_ERROR && stream.avail_out > 0)
            break; // out of input
    }
    const int state = stream.data_type;
    const size_t held = size_t(state & 63) / 8; // whole bytes taken but not used
    const size_t at = size_t(stream.next_in - bytes.data());
    const uInt unread = stream.avail_in;
    inflateEnd(&stream);
    if (last) {
        if (status != Z_STREAM_END)
            return;
        piece.end = at - held;
    } else if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR) || unread != 0 ||
               (state & (128 | 64 | 63)) != 128) {
        return;
    }
    piece.sum = ds_adler32(ds_adler32(1, slot, piece.length), piece.more, piece.more_length);
    piece.ok = true;
}

// The stream expanded side by side behind `room` bytes (the unpacked mark
// when there are 8), or no value when it does not split into such pieces or
// any piece fails: the caller then expands it on one thread, which gives
// what this gives whenever this gives anything. Each piece expands into a
// slot of a piece's length (as zlibDeflate makes them) in one block, which
// is then the result; pieces of other lengths are gathered into another.
std::optional<DSData> inflate_side_by_side(std::span<const uint8_t> bytes, size_t room)
{
    // Only the header zlib writes for a 32 KiB window, without a dictionary.
    if (bytes.size() < kSideBySideBytes || bytes[0] != 0x78 || (bytes[1] & 0x20) != 0 ||
        ((bytes[0] << 8) | bytes[1]) % 31 != 0)
        return std::nullopt;
    const std::vector<size_t> starts = ds_deflate_piece_starts(bytes);
    if (starts.size() < 2 || starts.size() > bytes.size() / 4096)
        return std::nullopt;
    const size_t n = starts.size();
    const size_t slot = kDeflatePiece;
    std::unique_ptr<uint8_t, decltype(&std::free)> block(static_cast<uint8_t *>(std::malloc(room + n * slot)),
                                                         &std::free);
    if (!block)
        return std::nullopt;
    std::vector<ExpandedPiece> pieces(n);
    std::atomic<bool> failed{false};
    ds_parallel_apply(n, [&](size_t k) {
        if (failed.load(std::memory_order_relaxed))
            return;
        const bool last = k + 1 == n;
        expand_piece(bytes, starts[k], last ? bytes.size() : starts[k + 1], last, block.get() + room + k * slot, slot,
                     pieces[k]);
        if (!pieces[k].ok)
            failed = true;
    });
    if (failed)
        return std::nullopt;
    // The whole buffer's Adler-32 follows the deflate data.
    size_t total = 0;
    bool in_place = true;
    uLong sum = adler32(0, nullptr, 0);
    for (size_t k = 0; k < n; ++k) {
        const size_t length = pieces[k].length + pieces[k].more_length;
        total += length;
        sum = adler32_combine(sum, pieces[k].sum, z_off_t(length));
        if (k + 1 < n && length != slot)
            in_place = false;
    }
    const size_t end = pieces.back().end;
    if (end + 4 > bytes.size() ||
        (uLong(bytes[end]) << 24 | uLong(bytes[end + 1]) << 16 | uLong(bytes[end + 2]) << 8 | bytes[end + 3]) != sum)
        return std::nullopt;
    if (total == 0)
        return DSData();
    uint8_t *whole;
    if (in_place) {
        // Only the last piece may be shorter than its slot, or longer.
        whole = static_cast<uint8_t *>(std::realloc(block.get(), room + total));
        if (!whole)
            return std::nullopt;
        block.release();
        const ExpandedPiece &last = pieces.back();
        if (last.more_length > 0)
            std::memcpy(whole + room + (n - 1) * slot + last.length, last.more, last.more_length);
    } else {
        whole = static_cast<uint8_t *>(std::malloc(room + total));
        if (!whole)
            return std::nullopt;
        std::vector<size_t> at(n);
        for (size_t k = 1; k < n; ++k)
            at[k] = at[k - 1] + pieces[k - 1].length + pieces[k - 1].more_length;
        ds_parallel_apply(n, [&](size_t k) {
            const ExpandedPiece &p = pieces[k];
            std::memcpy(whole + room + at[k], block.get() + room + k * slot, p.length);
            if (p.more_length > 0)
                std::memcpy(whole + room + at[k] + p.length, p.more, p.more_length);
        });
    }
    if (room > 0)
        std::memcpy(whole, kUnpackedMark, room);
    return DSData::adopt(whole, room + total);
}

// The bytes of the one zlib stream at the start of `bytes`, behind `room`
// bytes that the caller fills; an empty buffer when the stream holds none.
std::optional<DSData> inflate_behind(std::span<const uint8_t> bytes, size_t room, DSError *error)
{
    if (std::optional<DSData> side_by_side = inflate_side_by_side(bytes, room))
        return side_by_side;
    size_t capacity = std::max<size_t>(bytes.size() + bytes.size() / 2, 1) + room;
    auto *block = static_cast<uint8_t *>(std::malloc(capacity));
    if (!block) {
        ds_set_error(error, DSCompressError::ExpandFailed, "Error expanding data");
        return std::nullopt;
    }

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        std::free(block);
        ds_set_error(error, DSCompressError::ExpandFailed, "Error expanding data");
        return std::nullopt;
    }

    const uint8_t *in = bytes.data();
    size_t in_left = bytes.size();
    size_t produced = room;
    int status;
    for (;;) {
        if (produced >= capacity && !grow(block, capacity)) {
            status = Z_MEM_ERROR;
            break;
        }
        stream.next_in = const_cast<Bytef *>(in);
        stream.avail_in = piece_length(in_left);
        stream.next_out = block + produced;
        stream.avail_out = piece_length(capacity - produced);
        status = inflate(&stream, Z_SYNC_FLUSH);
        in_left -= size_t(stream.next_in - in);
        in = stream.next_in;
        produced = size_t(stream.next_out - block);
        if (status == Z_OK)
            continue;
        // Out of output room, or more input than one call can take: go on.
        if (status == Z_BUF_ERROR && (produced >= capacity || in_left > 0))
            continue;
        break;
    }
    bool ended = inflateEnd(&stream) == Z_OK;
    if (status != Z_STREAM_END || !ended) {
        std::free(block);
        ds_set_error(error, DSCompressError::NotOneZlibStream, "The data is not a complete zlib stream");
        return std::nullopt;
    }
    if (produced == room) {
        std::free(block);
        return DSData();
    }
    if (room > 0)
        std::memcpy(block, kUnpackedMark, room);
    return finish(block, produced);
}

} // namespace

std::optional<DSData> zlibInflate(std::span<const uint8_t> bytes, DSError *error)
{
    if (bytes.empty())
        return DSData();
    return inflate_behind(bytes, 0, error);
}

std::optional<DSData> zlibInflateUnpacked(std::span<const uint8_t> bytes, DSError *error)
{
    if (bytes.empty())
        return DSData();
    return inflate_behind(bytes, sizeof kUnpackedMark, error);
}

bool zlibInflatePieces(std::span<const uint8_t> bytes, const std::function<bool(std::span<const uint8_t>)> &piece_of)
{
    if (bytes.empty())
        return true;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    // One reused block: the expanded bytes are handed on, never kept.
    constexpr size_t kPiece = 1 << 16;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[kPiece]);
    if (!out) {
        inflateEnd(&stream);
        return false;
    }
    const uint8_t *in = bytes.data();
    size_t in_left = bytes.size();
    int status;
    bool stopped = false;
    for (;;) {
        stream.next_in = const_cast<Bytef *>(in);
        stream.avail_in = piece_length(in_left);
        stream.next_out = out.get();
        stream.avail_out = kPiece;
        status = inflate(&stream, Z_SYNC_FLUSH);
        in_left -= size_t(stream.next_in - in);
        in = stream.next_in;
        const size_t produced = size_t(stream.next_out - out.get());
        if (produced > 0 && (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) &&
            !piece_of(std::span<const uint8_t>(out.get(), produced))) {
            stopped = true;
            break;
        }
        if (status == Z_OK)
            continue;
        if (status == Z_BUF_ERROR && (produced == kPiece || in_left > 0))
            continue;
        break;
    }
    const bool ended = inflateEnd(&stream) == Z_OK;
    return !stopped && status == Z_STREAM_END && ended;
}

uint32_t crc32withInitialCrc32(std::span<const uint8_t> bytes, uint32_t crc)
{
    uLong value = crc;
    const uint8_t *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        uInt n = piece_length(left);
        value = ::crc32(value, p, n);
        p += n;
        left -= n;
    }
    return uint32_t(value);
}

uint32_t crc32(std::span<const uint8_t> bytes)
{
    return crc32withInitialCrc32(bytes, 0);
}

// ---- Expansions kept for later reads

namespace {

struct KeptExpansion {
    std::weak_ptr<const DSData> stream;
    std::shared_ptr<const DSData> bytes; // an unpacked buffer
};
std::mutex g_kept_mutex;
std::unordered_map<const DSData *, KeptExpansion> g_kept; // guarded by g_kept_mutex
uint64_t g_kept_bytes = 0;                                // guarded by g_kept_mutex
std::atomic<int> g_keeping{0};
std::atomic<int64_t> g_keep_budget{0};

void keep_expansion(const std::shared_ptr<const DSData> &stream, std::shared_ptr<const DSData> kept)
{
    std::lock_guard lock(g_kept_mutex);
    KeptExpansion &entry = g_kept[stream.get()];
    if (entry.bytes)
        g_kept_bytes -= entry.bytes->size();
    entry = {stream, std::move(kept)};
    g_kept_bytes += entry.bytes->size();
}

// An expansion being kept: a malloc'd block with room for the unpacked mark
// in front, grown as the bytes come, within the budget.
class KeptBlock {
public:
    explicit KeptBlock(size_t expected) : active_(g_keeping.load() > 0) { active_ = active_ && grow(expected); }
    ~KeptBlock() { drop(); }
    KeptBlock(const KeptBlock &) = delete;
    KeptBlock &operator=(const KeptBlock &) = delete;
    void append(std::span<const uint8_t> bytes)
    {
        if (!active_)
            return;
        if (length_ + bytes.size() > capacity_ &&
            !grow(std::max(length_ + bytes.size(), capacity_ + capacity_ / 2 + 65536))) {
            drop();
            return;
        }
        std::memcpy(block_ + kDSUnpackedMarkLength + length_, bytes.data(), bytes.size());
        length_ += bytes.size();
    }
    void keepFor(const std::shared_ptr<const DSData> &stream)
    {
        if (!active_ || length_ == 0)
            return;
        if (auto *shrunk = static_cast<uint8_t *>(std::realloc(block_, kDSUnpackedMarkLength + length_)))
            block_ = shrunk;
        // The room past the bytes goes back to the budget.
        g_keep_budget += int64_t(capacity_ - length_);
        keep_expansion(stream, std::make_shared<const DSData>(ds_unpacked_buffer_behind_room(block_, length_)));
        block_ = nullptr;
        capacity_ = length_ = 0;
        active_ = false;
    }
    void drop()
    {
        std::free(block_);
        g_keep_budget += int64_t(capacity_);
        block_ = nullptr;
        capacity_ = length_ = 0;
        active_ = false;
    }

private:
    bool grow(size_t capacity)
    {
        const int64_t more = int64_t(capacity - capacity_);
        if (g_keep_budget.fetch_sub(more) < more) {
            g_keep_budget += more;
            return false;
        }
        auto *grown = static_cast<uint8_t *>(std::realloc(block_, kDSUnpackedMarkLength + capacity));
        if (!grown) {
            g_keep_budget += more;
            return false;
        }
        block_ = grown;
        capacity_ = capacity;
        return true;
    }

    bool active_;
    uint8_t *block_ = nullptr;
    size_t capacity_ = 0, length_ = 0;
};

// The streams waiting to be expanded ahead and the threads that expand them.
struct AheadQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<const DSData>> streams;
    std::vector<std::thread> threads;
    bool closing = false;

    void work()
    {
        for (;;) {
            std::shared_ptr<const DSData> stream;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return closing || !streams.empty(); });
                if (streams.empty())
                    return;
                stream = std::move(streams.front());
                streams.pop_front();
            }
            ds_inflate_pieces_keeping(stream, stream->size() * 2 + (size_t(1) << 20),
                                      [](std::span<const uint8_t>) { return true; });
        }
    }
};
AheadQueue g_ahead;
std::mutex g_ahead_wait_mutex;

} // namespace

DSKeptExpansions::DSKeptExpansions(uint64_t budget)
{
    ds_drop_stale_expansions();
    if (g_keeping++ == 0)
        g_keep_budget = int64_t(std::min<uint64_t>(budget, uint64_t(INT64_MAX / 2)));
}

DSKeptExpansions::~DSKeptExpansions()
{
    ds_wait_for_expansions_ahead();
    if (--g_keeping == 0)
        g_keep_budget = 0;
}

bool ds_keeping_expansions()
{
    return g_keeping.load() > 0;
}

bool ds_inflate_pieces_keeping(const std::shared_ptr<const DSData> &stream, size_t expected,
                               const std::function<bool(std::span<const uint8_t>)> &piece)
{
    if (!stream)
        return true;
    // While keeping, a stream of pieces is expanded side by side and kept
    // whole within the budget.
    if (g_keeping.load() > 0) {
        if (std::optional<DSData> block = inflate_side_by_side(stream->span(), kDSUnpackedMarkLength)) {
            const std::span<const uint8_t> bytes = block->size() > kDSUnpackedMarkLength
                                                       ? block->span().subspan(kDSUnpackedMarkLength)
                                                       : std::span<const uint8_t>();
            if (!bytes.empty() && !piece(bytes))
                return false;
            const int64_t size = int64_t(block->size());
            if (bytes.empty() || g_keep_budget.fetch_sub(size) < size) {
                g_keep_budget += bytes.empty() ? 0 : size;
                return true;
            }
            keep_expansion(stream, std::make_shared<const DSData>(std::move(*block)));
            return true;
        }
    }
    KeptBlock kept(expected);
    const bool whole = zlibInflatePieces(stream->span(), [&](std::span<const uint8_t> bytes) {
        if (!piece(bytes))
            return false;
        kept.append(bytes);
        return true;
    });
    if (whole)
        kept.keepFor(stream);
    return whole;
}

void ds_inflate_ahead(std::shared_ptr<const DSData> stream)
{
    if (!stream || stream->empty() || g_keeping.load() == 0)
        return;
    std::lock_guard lock(g_ahead.mutex);
    g_ahead.streams.push_back(std::move(stream));
    if (g_ahead.threads.size() < std::max<size_t>(ds_thread_pool_size(), 1))
        g_ahead.threads.emplace_back([] { g_ahead.work(); });
    g_ahead.changed.notify_one();
}

void ds_wait_for_expansions_ahead()
{
    std::lock_guard waiting(g_ahead_wait_mutex);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(g_ahead.mutex);
        g_ahead.closing = true;
        threads.swap(g_ahead.threads);
    }
    g_ahead.changed.notify_all();
    for (std::thread &t : threads)
        t.join();
    std::lock_guard lock(g_ahead.mutex);
    g_ahead.closing = false;
}

void ds_keep_expansion(const std::shared_ptr<const DSData> &stream, std::shared_ptr<const DSData> unpacked)
{
    if (stream && unpacked && ds_unpacked_bytes(unpacked->span()))
        keep_expansion(stream, std::move(unpacked));
}

std::shared_ptr<const DSData> ds_take_kept_expansion(const std::shared_ptr<const DSData> &stream)
{
    std::lock_guard lock(g_kept_mutex);
    auto it = g_kept.find(stream.get());
    if (it == g_kept.end())
        return nullptr;
    g_kept_bytes -= it->second.bytes->size();
    std::shared_ptr<const DSData> bytes;
    // A block at the address of one gone since is another block.
    if (it->second.stream.lock() == stream)
        bytes = std::move(it->second.bytes);
    g_kept.erase(it);
    return bytes;
}

std::shared_ptr<const DSData> ds_kept_expansion(const std::shared_ptr<const DSData> &stream)
{
    std::lock_guard lock(g_kept_mutex);
    auto it = g_kept.find(stream.get());
    return it != g_kept.end() && it->second.stream.lock() == stream ? it->second.bytes : nullptr;
}

void ds_drop_stale_expansions()
{
    std::lock_guard lock(g_kept_mutex);
    for (auto it = g_kept.begin(); it != g_kept.end();) {
        if (it->second.stream.expired()) {
            g_kept_bytes -= it->second.bytes->size();
            it = g_kept.erase(it);
        } else {
            ++it;
        }
    }
}

uint64_t ds_kept_expansion_bytes()
{
    std::lock_guard lock(g_kept_mutex);
    return g_kept_bytes;
}
