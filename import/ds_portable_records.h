#pragma once

// The data records of a portable file, read by our own reader once the
// library has read the dictionary: the 80-column lines are joined (a short
// line padded with the file's space, as the library does), the bytes read
// through the file's table, and the records found in one pass and then
// decoded in parallel, a batch at a time. Numbers and texts come out as the
// library's reader gives them, bit for bit.

#include <cstdint>
#include <functional>
#include <vector>

// How the file's bytes read, from the 256 bytes of its table as the
// dictionary's reader saw them (after our patches).
struct DSPortableCharacters {
    // The character each byte stands for, 0 where the table lists none.
    uint16_t code[256] = {};
    // The byte that fills a line shorter than 80 columns.
    unsigned char space = ' ';
    // The one byte that ends a number ('/'), -1 when there are several.
    int slash = -1;
    // A byte's form in a text: its bytes as the C library writes the
    // character in the current locale (a space where it can't), and the
    // room the library asks for before writing it.
    struct Text {
        char bytes[8];
        uint8_t length;
        uint8_t room;
    } text[256] = {};
    // The ASCII character a byte spells in a number, 0 when none.
    char number[256] = {};
};

DSPortableCharacters ds_portable_characters(const unsigned char table[256]);

// A number field as the library's reader computes it: digits before the
// point accumulate in a double, each fraction digit is added divided by
// its power of 30, and the exponent scales the sum with pow(). Not
// correctly rounded, but kept so that every value reads as it did. text
// holds the field's ASCII characters up to and with its '/'; false when
// they are no number.
bool ds_portable_number(const char *text, size_t length, double *value);

// Texts of one text column from one part of a batch: NUL-ended texts back
// to back, one offset a record (-1 for an empty text).
struct DSPortableTexts {
    std::vector<char> bytes;
    std::vector<int64_t> offsets;
};

// Records of one batch, by column: numbers[c] for a number column,
// texts[c] (parts in record order) for a text column.
struct DSPortableBatch {
    int64_t records = 0;
    std::vector<std::vector<double>> numbers;
    std::vector<std::vector<DSPortableTexts>> texts;
};

enum class DSPortableStop {
    End,        // the data's end mark, where a record begins
    Limit,      // row_limit records read
    Refused,    // take() returned false
    CutShort,   // the file ends before the data does
    BadField,   // a field that is no number, a text length out of range, a
                // line too long or a lone CR inside a number
    BadText,    // a line too long or a lone CR inside a text's characters
    ReadFailed, // the file could not be read
};

struct DSPortableResult {
    DSPortableStop stop = DSPortableStop::End;
    int64_t records = 0; // records handed to take()
    // Where a fault was met: the record (from 0) and its column.
    int64_t record = -1;
    int64_t column = -1;
};

struct DSPortableReadOptions {
    int fd = -1;
    // The file offset just after the tag that opens the data, and the
    // columns of its line before it.
    int64_t data_start = 0;
    int column = 0;
    // One entry a variable: true for a text.
    std::vector<bool> is_text;
    // When given, each byte of the file becomes translate[byte] before it
    // is read through the table.
    const unsigned char *translate = nullptr;
    int64_t row_limit = 0; // 0: no limit
    // Takes each batch of records, on a thread of the pool while the next
    // block is read; false stops.
    std::function<bool(const DSPortableBatch &)> take;
    // Hears the share of the file read after each batch, on the calling
    // thread.
    std::function<void(double)> progress;
};

DSPortableResult ds_portable_read_records(const DSPortableCharacters &characters,
                                          const DSPortableReadOptions &options);
