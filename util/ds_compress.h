#pragma once

#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "DSData.h"
#include "DSError.h"

// Failures of the zlib helpers.
enum class DSCompressError : int64_t {
    CompressFailed = 1, // zlib refused to compress
    ExpandFailed,       // the stream could not be inflated
    NotOneZlibStream,   // the data is not one whole, sound zlib stream
};

constexpr const char *ds_error_domain(DSCompressError) { return "KorvidCompressErrorDomain"; }

// The compressed-buffer container of stored column values: either zero bytes
// (an empty raw buffer) or exactly one zlib stream (RFC 1950) with nothing
// around it. The raw length is known only after expansion.

// The zlib stream of `bytes` at the default level; an empty buffer for an
// empty input. No value (and *error filled) when compression fails: a failure
// must never be taken for an empty buffer.
std::optional<DSData> zlibDeflate(std::span<const uint8_t> bytes, DSError *error = nullptr);

// zlibDeflate's stream made a piece at a time, so that the pieces of many
// buffers can share one parallel loop: makePiece(k) once for every k below
// pieceCount(), on any threads, then join(). Buffers under 2 MiB are one
// piece. Each piece of 1 MiB reaches back into no other and ends with a
// sync flush, so that zlibInflate expands them side by side. `bytes` must
// outlive it.
class DSDeflatePieces {
public:
    explicit DSDeflatePieces(std::span<const uint8_t> bytes);
    ~DSDeflatePieces();
    DSDeflatePieces(const DSDeflatePieces &) = delete;
    DSDeflatePieces &operator=(const DSDeflatePieces &) = delete;
    size_t pieceCount() const { return pieces_.size(); }
    void makePiece(size_t k);
    // The stream, as zlibDeflate gives it.
    std::optional<DSData> join(DSError *error = nullptr);

private:
    struct Piece {
        struct Free {
            void operator()(uint8_t *p) const { std::free(p); }
        };
        size_t length = 0;                   // bytes in the piece's slot
        std::unique_ptr<uint8_t, Free> more; // what did not fit in the slot (malloc'd)
        size_t more_length = 0, more_capacity = 0;
        unsigned long sum = 0; // Adler-32 of the piece's input
        bool made = false;
        bool settled = false; // guarded by move_mutex_
    };
    void deflatePiece(size_t k);
    // Marks piece k done (made or failed) and moves the pieces that are
    // next in order to the end of those moved before them.
    void settle(size_t k);

    std::span<const uint8_t> bytes_;
    std::vector<Piece> pieces_;
    uint8_t *block_ = nullptr; // the slots, behind room for the header
    size_t slot_ = 0;
    std::mutex move_mutex_;
    std::condition_variable move_done_;
    size_t next_move_ = 0; // pieces looked at by the mover; guarded by move_mutex_
    bool moving_ = false;  // guarded by move_mutex_
    // Only the mover touches these, and the join once no one moves.
    size_t moved_ = 0, moved_end_ = 2; // pieces moved together, and where they end
    bool in_place_ = true;
    std::optional<DSData> whole_;
    DSError whole_error_;
};

// The bytes of the one zlib stream at the start of `bytes` (anything after
// the stream is ignored); an empty buffer for an empty input. No value when
// the input is not one complete zlib stream (corrupt, truncated, gzip or raw
// deflate).
// A stream of such pieces is expanded side by side on the thread pool.
std::optional<DSData> zlibInflate(std::span<const uint8_t> bytes, DSError *error = nullptr);

// Where the pieces of such a stream may start: offset 2 (after the zlib
// header) and the byte after each "00 00 ff ff" that ends before the last
// byte (the end of an empty stored block, or a chance match).
std::vector<size_t> ds_deflate_piece_starts(std::span<const uint8_t> bytes);

// Expands the one zlib stream at the start of `bytes` piece by piece, handing
// each piece of raw bytes to `piece` (in order, none kept), so that a large
// buffer can be looked at without holding it. Nothing for an empty input.
// False when the input is not one complete zlib stream, or when `piece`
// answers false (which stops the expansion).
bool zlibInflatePieces(std::span<const uint8_t> bytes, const std::function<bool(std::span<const uint8_t>)> &piece);

// A buffer of stored values kept unpacked in memory until its document is
// written: the bytes behind an 8-byte mark that no zlib stream begins with
// (a zlib stream's first byte names method 8). The store file holds the zlib
// stream of those bytes instead, so the stored form does not change.
DSData ds_unpacked_buffer(std::span<const uint8_t> bytes);
// The same made from a malloc'd block of `length` bytes, which it takes over
// (moving the bytes within it, without a second block); an empty buffer for
// length 0. Throws std::bad_alloc when the block cannot grow.
DSData ds_unpacked_buffer_adopting(void *block, size_t length);
// The same made from a malloc'd block whose first kDSUnpackedMarkLength
// bytes are left for the mark and whose next `length` bytes are the buffer's
// (no move); an empty buffer for length 0.
constexpr size_t kDSUnpackedMarkLength = 8;
DSData ds_unpacked_buffer_behind_room(void *block, size_t length);
// The bytes such a buffer holds, or none when `block` is not one.
std::optional<std::span<const uint8_t>> ds_unpacked_bytes(std::span<const uint8_t> block);
// The bytes of the one zlib stream at the start of `bytes` as such a buffer,
// expanded into it directly; an empty buffer when the stream holds none. No
// value when the input is not one complete zlib stream.
std::optional<DSData> zlibInflateUnpacked(std::span<const uint8_t> bytes, DSError *error = nullptr);

// CRC-32 as zlib computes it, from 0 or continuing from `crc`.
uint32_t crc32(std::span<const uint8_t> bytes);
uint32_t crc32withInitialCrc32(std::span<const uint8_t> bytes, uint32_t crc);

// ---- Expansions kept for later reads
// While a DSKeptExpansions lives (from any thread), ds_inflate_pieces_keeping
// and ds_inflate_ahead keep the bytes they expand, as an unpacked buffer, up
// to `budget` bytes in all; ds_take_kept_expansion hands them to the first
// reader of that same stream block. Kept bytes outlive the scope until taken
// or until their stream block is gone (ds_drop_stale_expansions). How an
// opened document expands each stored buffer once.
class DSKeptExpansions {
public:
    explicit DSKeptExpansions(uint64_t budget);
    ~DSKeptExpansions();
    DSKeptExpansions(const DSKeptExpansions &) = delete;
    DSKeptExpansions &operator=(const DSKeptExpansions &) = delete;
};
// Whether a DSKeptExpansions lives.
bool ds_keeping_expansions();
// zlibInflatePieces of the stream that, while keeping and within the budget,
// also keeps its whole expansion; `expected` is the block it starts with.
// While keeping, a stream of zlibDeflate's pieces is expanded side by side
// and handed to `piece` whole.
bool ds_inflate_pieces_keeping(const std::shared_ptr<const DSData> &stream, size_t expected,
                               const std::function<bool(std::span<const uint8_t>)> &piece);
// While keeping: expands the stream and keeps the bytes on a thread of its
// own, at most as many at once as the thread pool has threads; nothing
// otherwise. ds_wait_for_expansions_ahead() returns once all have ended.
void ds_inflate_ahead(std::shared_ptr<const DSData> stream);
void ds_wait_for_expansions_ahead();
// Keeps `unpacked` (an unpacked buffer of what the stream expands to) for
// the stream's first reader, within a scope or not: how a save that packs a
// buffer leaves its bytes to the column that had them.
void ds_keep_expansion(const std::shared_ptr<const DSData> &stream, std::shared_ptr<const DSData> unpacked);
// The bytes kept for the stream (an unpacked buffer), taken out, or looked
// at and left; null when none are kept.
std::shared_ptr<const DSData> ds_take_kept_expansion(const std::shared_ptr<const DSData> &stream);
std::shared_ptr<const DSData> ds_kept_expansion(const std::shared_ptr<const DSData> &stream);
// Drops the bytes kept for stream blocks that no longer exist.
void ds_drop_stale_expansions();
// The bytes kept, all together.
uint64_t ds_kept_expansion_bytes();
