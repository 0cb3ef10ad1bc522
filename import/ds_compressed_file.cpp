#include "ds_compressed_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

namespace {

constexpr size_t kInputSize = 1 << 16;

} // namespace

DSCompressedFile::~DSCompressedFile() { close(); }

bool DSCompressedFile::open(const std::string &path)
{
    close();
    path_ = path;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char magic[6] = {0};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    static const unsigned char xz[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    if (n >= 3 && std::memcmp(magic, "BZh", 3) == 0)
        kind_ = Kind::Bzip2;
    else if (n == 6 && std::memcmp(magic, xz, 6) == 0)
        kind_ = Kind::Xz;
    else if (n >= 2 && magic[0] == 0x1F && magic[1] == 0x8B)
        kind_ = Kind::Gzip;
    else
        kind_ = Kind::Plain;
    return start();
}

bool DSCompressedFile::start()
{
    end();
    position_ = stream_position_ = history_start_ = 0;
    input_ended_ = stream_ended_ = stream_failed_ = false;
    if (kind_ == Kind::Plain || kind_ == Kind::Gzip) {
        // zlib reads plain files as they are.
        gzip_ = gzopen(path_.c_str(), "rb");
        return gzip_ != nullptr;
    }
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_)
        return false;
    input_.resize(kInputSize);
    if (kind_ == Kind::Bzip2) {
        auto *bz = new bz_stream{};
        if (BZ2_bzDecompressInit(bz, 0, 0) != BZ_OK) {
            delete bz;
            return false;
        }
        stream_ = bz;
    } else {
        auto *xz = new lzma_stream(LZMA_STREAM_INIT);
        if (lzma_stream_decoder(xz, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
            delete xz;
            return false;
        }
        stream_ = xz;
    }
    return true;
}

void DSCompressedFile::end()
{
    if (gzip_)
        gzclose(static_cast<gzFile>(gzip_));
    gzip_ = nullptr;
    if (stream_) {
        if (kind_ == Kind::Bzip2) {
            BZ2_bzDecompressEnd(static_cast<bz_stream *>(stream_));
            delete static_cast<bz_stream *>(stream_);
        } else {
            lzma_end(static_cast<lzma_stream *>(stream_));
            delete static_cast<lzma_stream *>(stream_);
        }
    }
    stream_ = nullptr;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void DSCompressedFile::close() { end(); }

int64_t DSCompressedFile::decompress(void *buffer, size_t length)
{
    if (stream_failed_)
        return -1;
    if (stream_ended_)
        return 0;
    const int64_t got = decompressStream(buffer, length);
    // A damaged stream stays damaged: a decoder asked again after its error
    // would decode the whole block again (about 10 ms for bzip2's) for
    // each of a library's reads.
    if (got < 0)
        stream_failed_ = true;
    return got;
}

int64_t DSCompressedFile::decompressStream(void *buffer, size_t length)
{
    if (kind_ == Kind::Bzip2) {
        auto *bz = static_cast<bz_stream *>(stream_);
        bz->next_out = static_cast<char *>(buffer);
        bz->avail_out = static_cast<unsigned>(length);
        while (bz->avail_out > 0) {
            if (bz->avail_in == 0 && !input_ended_) {
                const size_t got = std::fread(input_.data(), 1, input_.size(), file_);
                if (got == 0) {
                    if (std::ferror(file_))
                        return -1;
                    input_ended_ = true;
                }
                bz->next_in = reinterpret_cast<char *>(input_.data());
                bz->avail_in = static_cast<unsigned>(got);
            }
            const int rc = BZ2_bzDecompress(bz);
            if (rc == BZ_STREAM_END) {
                stream_ended_ = true;
                break;
            }
            if (rc != BZ_OK)
                return -1;
            // The file ended inside the stream.
            if (input_ended_ && bz->avail_in == 0 && bz->avail_out > 0)
                return -1;
        }
        return static_cast<int64_t>(length - bz->avail_out);
    }
    auto *xz = static_cast<lzma_stream *>(stream_);
    xz->next_out = static_cast<uint8_t *>(buffer);
    xz->avail_out = length;
    while (xz->avail_out > 0) {
        if (xz->avail_in == 0 && !input_ended_) {
            const size_t got = std::fread(input_.data(), 1, input_.size(), file_);
            if (got == 0) {
                if (std::ferror(file_))
                    return -1;
                input_ended_ = true;
            }
            xz->next_in = input_.data();
            xz->avail_in = got;
        }
        const lzma_ret rc = lzma_code(xz, input_ended_ ? LZMA_FINISH : LZMA_RUN);
        if (rc == LZMA_STREAM_END) {
            stream_ended_ = true;
            break;
        }
        if (rc != LZMA_OK)
            return -1;
    }
    return static_cast<int64_t>(length - xz->avail_out);
}

void DSCompressedFile::remember(const unsigned char *bytes, size_t length)
{
    if (history_.size() != kHistory)
        history_.assign(kHistory, 0);
    // The bytes sit at stream_position_ .. + length, modulo the ring.
    if (length > kHistory) {
        bytes += length - kHistory;
        stream_position_ += static_cast<int64_t>(length - kHistory);
        length = kHistory;
    }
    size_t at = static_cast<size_t>(stream_position_ % static_cast<int64_t>(kHistory));
    const size_t first = std::min(length, kHistory - at);
    std::memcpy(history_.data() + at, bytes, first);
    std::memcpy(history_.data(), bytes + first, length - first);
    stream_position_ += static_cast<int64_t>(length);
}

int64_t DSCompressedFile::read(void *buffer, size_t length)
{
    auto *out = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    // Bytes read before and sought back to.
    while (done < length && position_ < stream_position_) {
        const size_t at = static_cast<size_t>(position_ % static_cast<int64_t>(kHistory));
        const size_t n = std::min({length - done, static_cast<size_t>(stream_position_ - position_), kHistory - at});
        std::memcpy(out + done, history_.data() + at, n);
        done += n;
        position_ += static_cast<int64_t>(n);
    }
    if (done == length)
        return static_cast<int64_t>(done);
    const int64_t got = readStream(out + done, length - done);
    if (got < 0)
        return -1;
    remember(out + done, static_cast<size_t>(got));
    position_ = stream_position_;
    return static_cast<int64_t>(done) + got;
}

int64_t DSCompressedFile::readStream(void *buffer, size_t length)
{
    int64_t done = 0;
    if (gzip_) {
        while (static_cast<size_t>(done) < length) {
            const unsigned chunk = static_cast<unsigned>(std::min<size_t>(length - static_cast<size_t>(done), INT_MAX));
            const int got = gzread(static_cast<gzFile>(gzip_), static_cast<char *>(buffer) + done, chunk);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += got;
        }
    } else if (stream_) {
        while (static_cast<size_t>(done) < length) {
            const size_t chunk = std::min<size_t>(length - static_cast<size_t>(done), INT_MAX);
            const int64_t got = decompress(static_cast<char *>(buffer) + done, chunk);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += got;
        }
    } else {
        return -1;
    }
    return done;
}

int64_t DSCompressedFile::seekTo(int64_t target)
{
    if (target < 0)
        return -1;
    const int64_t kept = std::max(history_start_, stream_position_ - static_cast<int64_t>(kHistory));
    if (target >= kept && target <= stream_position_) {
        position_ = target;
        return position_;
    }
    if (gzip_) {
        const z_off_t at = gzseek(static_cast<gzFile>(gzip_), static_cast<z_off_t>(target), SEEK_SET);
        if (at < 0)
            return -1;
        position_ = stream_position_ = history_start_ = at;
        return position_;
    }
    if (target < position_ && !start())
        return -1;
    unsigned char scratch[4096];
    while (position_ < target) {
        const int64_t got = read(scratch, static_cast<size_t>(std::min<int64_t>(target - position_, sizeof scratch)));
        if (got <= 0)
            return -1;
    }
    return position_;
}
