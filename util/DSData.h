#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// An owned block of bytes: the byte buffer that stored column values and
// compressed streams travel in. A block made by an operation (compression,
// expansion) is adopted without a copy. Shared blocks are read only; the
// one holder of a block may write or resize it where it lies.
class DSData {
public:
    DSData() = default;
    DSData(const void *bytes, size_t length);
    explicit DSData(std::span<const uint8_t> bytes) : DSData(bytes.data(), bytes.size()) {}
    DSData(const DSData &other);
    DSData(DSData &&other) noexcept;
    DSData &operator=(const DSData &other);
    DSData &operator=(DSData &&other) noexcept;
    ~DSData();

    // Takes over a block allocated with malloc/realloc.
    static DSData adopt(void *block, size_t length);

    const uint8_t *data() const { return bytes_; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::span<const uint8_t> span() const { return {bytes_, length_}; }
    operator std::span<const uint8_t>() const { return span(); }

    bool operator==(const DSData &other) const;

    // Grows or shrinks the block to `length` bytes, keeping the bytes both
    // lengths hold (realloc: a large block grows in place or is remapped,
    // not copied). False, unchanged, when memory runs out.
    [[nodiscard]] bool resize(size_t length);

private:
    uint8_t *bytes_ = nullptr;
    size_t length_ = 0;
};
