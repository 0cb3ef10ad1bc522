// Object files of Numbers '13 documents: the chunks of raw Snappy blocks an
// ".iwa" entry is stored as, and the stream of objects they decompress to
// (a varint header length, the object's header, then its payloads, each a
// message of a given type). Every length read from a file is checked against
// the bytes that are there before it is used.
#pragma once

#include <cstdint>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "DSError.h"

// No object file decompresses past this many bytes.
constexpr uint64_t kNumbers13MaximumObjectFileBytes = uint64_t(1) << 30;

// Decodes the chunk framing into out. An input of four bytes or fewer is
// empty; a chunk of a kind other than 0, a block reaching past the end, a
// block Snappy rejects or one that would take the output past maximumBytes
// fails with an error naming the entry.
[[nodiscard]] bool ds_numbers13_decompress(std::string_view stored, std::string &out, const std::string &entry, DSError *error,
                             uint64_t maximumBytes = kNumbers13MaximumObjectFileBytes);

// What a walk over an object stream meets: the start of each object, each of
// its payloads, the end of each object. Answering false stops the walk,
// which is then no failure unless the visitor set one.
class DSNumbers13Visitor {
public:
    virtual ~DSNumbers13Visitor() = default;
    virtual bool beginObject(uint64_t) { return true; }
    // Only payloads of the types wants() takes are handed over; the others
    // are skipped by their length.
    virtual bool wants(uint32_t type) const = 0;
    virtual bool payload(uint64_t object, uint32_t type, std::string_view bytes) = 0;
    virtual bool endObject(uint64_t) { return true; }
};

enum class DSNumbers13Walk { Done, Stopped, Failed };

// Parses a message from exactly these bytes; one that lacks a required
// field fails (quietly: the library's own parse logs such failures).
template <class Message> bool ds_numbers13_parse(Message &message, std::string_view bytes)
{
    return bytes.size() <= static_cast<size_t>(INT32_MAX) &&
           message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())) && message.IsInitialized();
}

// Walks the objects of a decompressed object file in order.
DSNumbers13Walk ds_numbers13_walk(std::string_view stream, DSNumbers13Visitor &visitor, DSError *error);

// Entry names of the object files whose components have the preferred locator
// (compared exactly), from the decompressed package metadata.
[[nodiscard]] bool ds_numbers13_locator_paths(std::string_view metadata, const std::string &preferredLocator,
                                std::vector<std::string> &paths, DSError *error);
