#pragma once

// The text of a portable file read through its own translation table.
//
// A portable file spells its characters with the bytes its table lists.
// Writers put the bytes of characters outside the portable set (UTF-8
// sequences, as PSPP does) straight into the text, and the library drops
// every byte its table lacks. Each such byte is given the table place of
// an ASCII character the file's text never uses, so the library passes it
// through as that stand-in; ds_portable_restore puts the bytes back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DSPortableStandIns {
    // Table bytes rewritten: (offset in the file, stand-in's new byte).
    std::vector<std::pair<int64_t, char>> patches;
    // The byte each stand-in character stands for; 0 where none.
    unsigned char byte_for[128] = {};
    // The stand-in of the bytes left without one of their own (0: none
    // left over); a value holding it lost characters.
    char lost = 0;
    // When lost is set: from text_start on, the reader turns each byte b
    // into translate[b], every byte left over into the lost one's byte.
    int64_t text_start = -1;
    unsigned char translate[256] = {};
    bool any() const { return !patches.empty(); }
};

// Offsets of the 256 bytes of the table (after 200 bytes of vanity text,
// line ends not counted) in the file's first bytes; empty when it is short.
std::vector<int64_t> ds_portable_table_offsets(const unsigned char *bytes, size_t length);

// The stand-ins for the file at path. patched lists the table offsets
// already rewritten and the bytes written there; those stay as they are.
DSPortableStandIns ds_portable_stand_ins(const std::string &path,
                                         const std::vector<std::pair<int64_t, char>> &patched);

// The text as the file wrote it. Bytes that had no stand-in, and bytes
// that do not form UTF-8, read as U+FFFD, so the loss shows in the value;
// *lost (when given) is set then.
std::string ds_portable_restore(const DSPortableStandIns &stand_ins, const char *text, bool *lost = nullptr);
