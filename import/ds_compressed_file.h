#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads a file compressed with gzip, bzip2 or xz, or not compressed, as the
// bytes it holds; the kind is told by the file's first bytes. Seeking
// forward reads on; seeking back within the last kHistory bytes read
// rereads them, further back starts the stream again.
class DSCompressedFile {
public:
    enum class Kind { Plain, Gzip, Bzip2, Xz };
    static constexpr size_t kHistory = 1 << 16;

    DSCompressedFile() = default;
    ~DSCompressedFile();
    DSCompressedFile(const DSCompressedFile &) = delete;
    DSCompressedFile &operator=(const DSCompressedFile &) = delete;

    bool open(const std::string &path);
    void close();
    // Bytes read, 0 at the end, -1 on a damaged stream or a read error.
    int64_t read(void *buffer, size_t length);
    // The new position in the uncompressed bytes, or -1.
    int64_t seekTo(int64_t position);
    int64_t position() const { return position_; }
    Kind kind() const { return kind_; }

private:
    bool start();
    void end();
    int64_t decompress(void *buffer, size_t length);
    int64_t decompressStream(void *buffer, size_t length);
    // Bytes from the stream itself, at stream_position_.
    int64_t readStream(void *buffer, size_t length);
    void remember(const unsigned char *bytes, size_t length);

    std::string path_;
    Kind kind_ = Kind::Plain;
    FILE *file_ = nullptr;
    void *gzip_ = nullptr; // gzFile
    void *stream_ = nullptr; // bz_stream or lzma_stream
    std::vector<unsigned char> input_;
    bool input_ended_ = false;
    bool stream_ended_ = false;
    bool stream_failed_ = false;
    int64_t position_ = 0;
    // Where the stream stands, and the last bytes it gave (a ring, valid
    // from history_start_ on).
    int64_t stream_position_ = 0;
    int64_t history_start_ = 0;
    std::vector<unsigned char> history_;
};
