// Zip packages that a fuzz target builds itself from its input, so that
// mutations reach the parts inside: a mutated zip file seldom gets past its
// own structure and the CRC-32 every entry is checked against, while parts
// the harness zips always do.
//
// The input of such a target is a list of entries, each "name\ncontents",
// the entries separated by a NUL byte. A separator survives the fuzzer's
// insertions and erasures where a length prefix would not (one byte more in
// an entry would shift every entry after it); XML parts hold no NUL.
// Entries are stored, not deflated: inflating is zlib's, and the targets
// reach it with whole zip files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ds_compress.h"

using FuzzZipEntries = std::vector<std::pair<std::string, std::string>>;

// The entries of an input as above; a piece without a newline is an entry
// of that name with no contents.
inline FuzzZipEntries fuzz_split_entries(const uint8_t *data, size_t size)
{
    FuzzZipEntries entries;
    const char *p = reinterpret_cast<const char *>(data), *end = p + size;
    while (p < end && entries.size() < 0xFFFF) {
        const char *stop = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        if (!stop)
            stop = end;
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
        if (newline)
            entries.emplace_back(std::string(p, newline), std::string(newline + 1, stop));
        else
            entries.emplace_back(std::string(p, stop), std::string());
        p = stop + 1;
    }
    return entries;
}

// A zip file holding the entries, stored, in order.
inline std::vector<uint8_t> fuzz_stored_zip(const FuzzZipEntries &entries)
{
    std::vector<uint8_t> out, directory;
    const auto put = [](std::vector<uint8_t> &v, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            v.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const auto header = [&](std::vector<uint8_t> &v, const std::string &name, const std::string &contents,
                            uint32_t crc) {
        put(v, 20, 2);     // version needed
        put(v, 0, 2);      // flags
        put(v, 0, 2);      // stored
        put(v, 0, 2);      // time
        put(v, 0x21, 2);   // 1 January 1980
        put(v, crc, 4);
        put(v, static_cast<uint32_t>(contents.size()), 4);
        put(v, static_cast<uint32_t>(contents.size()), 4);
        put(v, static_cast<uint32_t>(name.size()), 2);
        put(v, 0, 2);      // extra field
    };
    for (const auto &[name, contents] : entries) {
        const uint32_t crc = crc32(std::span(reinterpret_cast<const uint8_t *>(contents.data()), contents.size()));
        const uint32_t offset = static_cast<uint32_t>(out.size());
        put(out, 0x04034b50, 4);
        header(out, name, contents, crc);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), contents.begin(), contents.end());

        put(directory, 0x02014b50, 4);
        put(directory, 20, 2); // version made by
        header(directory, name, contents, crc);
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, static_cast<uint32_t>(entries.size()), 2);
    put(out, static_cast<uint32_t>(entries.size()), 2);
    put(out, static_cast<uint32_t>(directory.size()), 4);
    put(out, at, 4);
    put(out, 0, 2); // comment
    return out;
}
