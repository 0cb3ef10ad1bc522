// Reading a zip archive (classic minizip): open, locate an entry by its full
// name, read the located entry whole, close. The sizes an entry's header
// states are not trusted: a read stops at a fixed ceiling and at an
// expansion ratio no real document reaches, and the bytes read must be the
// bytes stated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "DSError.h"

class DSZipArchive {
public:
    enum class Located { Found, NotFound, Failed };

    // No entry is read past this many bytes.
    static constexpr uint64_t kMaximumEntryBytes = uint64_t(1) << 31;
    // Past kRatioFloor bytes, an entry may not expand more than this many
    // times its compressed size.
    static constexpr uint64_t kMaximumRatio = 200;
    static constexpr uint64_t kRatioFloor = uint64_t(16) << 20;

    DSZipArchive() = default;
    ~DSZipArchive() { close(); }
    DSZipArchive(const DSZipArchive &) = delete;
    DSZipArchive &operator=(const DSZipArchive &) = delete;

    [[nodiscard]] bool open(const std::string &path, DSError *error);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    // Makes the entry current when it is found.
    Located locate(const std::string &name, DSError *error);
    // The current entry's uncompressed length as its header states it.
    uint64_t currentLength() const { return length_; }
    // Reads the current entry whole, checking its length and checksum.
    [[nodiscard]] bool readCurrent(std::string &contents, DSError *error);
    // Hands the current entry to the sink piece by piece as it is inflated.
    // A sink that answers false stops the reading, which is then no error
    // (and the checksum of the part not read is not checked).
    [[nodiscard]] bool readCurrent(const std::function<bool(const char *bytes, size_t length)> &sink, DSError *error);
    // Locates and reads in one step; a missing entry is an error with the
    // given message.
    Located read(const std::string &name, std::string &contents, DSError *error);

    // Ceilings, lowered by tests.
    void setLimits(uint64_t maximumBytes, uint64_t maximumRatio, uint64_t ratioFloor)
    {
        maximum_bytes_ = maximumBytes;
        maximum_ratio_ = maximumRatio;
        ratio_floor_ = ratioFloor;
    }

private:
    void *file_ = nullptr;
    std::string name_;
    std::string entry_;
    uint64_t length_ = 0;
    uint64_t compressed_ = 0;
    uint64_t maximum_bytes_ = kMaximumEntryBytes;
    uint64_t maximum_ratio_ = kMaximumRatio;
    uint64_t ratio_floor_ = kRatioFloor;
};
