#include "DSData.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

DSData::DSData(const void *bytes, size_t length)
{
    if (length == 0)
        return;
    bytes_ = static_cast<uint8_t *>(std::malloc(length));
    if (!bytes_)
        throw std::bad_alloc();
    std::memcpy(bytes_, bytes, length);
    length_ = length;
}

DSData::DSData(const DSData &other) : DSData(other.bytes_, other.length_) {}

DSData::DSData(DSData &&other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), length_(std::exchange(other.length_, 0))
{
}

DSData &DSData::operator=(const DSData &other)
{
    if (this != &other)
        *this = DSData(other);
    return *this;
}

DSData &DSData::operator=(DSData &&other) noexcept
{
    if (this != &other) {
        std::free(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

DSData::~DSData()
{
    std::free(bytes_);
}

DSData DSData::adopt(void *block, size_t length)
{
    DSData data;
    if (length == 0) {
        std::free(block);
        return data;
    }
    data.bytes_ = static_cast<uint8_t *>(block);
    data.length_ = length;
    return data;
}

bool DSData::resize(size_t length)
{
    if (length == length_)
        return true;
    if (length == 0) {
        std::free(bytes_);
        bytes_ = nullptr;
        length_ = 0;
        return true;
    }
    auto *grown = static_cast<uint8_t *>(std::realloc(bytes_, length));
    if (!grown)
        return false;
    bytes_ = grown;
    length_ = length;
    return true;
}

bool DSData::operator==(const DSData &other) const
{
    return length_ == other.length_ && (length_ == 0 || std::memcmp(bytes_, other.bytes_, length_) == 0);
}
