/*
 * Builds a layout of text fields and reads a data file by it, handing each field to a callback as
 * NUL-ended text with no conversion to numbers. A layout starts in ds_stata_dct_new, grows by
 * ds_stata_dct_append_entry and ends in ds_stata_dct_free. ds_stata_dct_read first runs
 * ds_stata_dct_check, whose limits its arithmetic relies on, then takes one of three paths:
 * delimited lines, fixed-length records without line ends, or lines with fields at set columns.
 * Failures come back as codes, and a failed allocation is caught before it can cross the C
 * interface.
 */
#include "ds_stata_dct.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Closes the file on every return path of the reader; unique_ptr doesn't call it for a null
// pointer, so a failed fopen is fine.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One line without its newline (and a carriage return before it) into
// line; false at the end of the file with nothing read.
bool read_line(std::FILE *file, std::vector<char> &line)
{
    line.clear();
    int c = 0;
    // Tells an empty line (true, line empty) from the end of the file (false). A last line without
    // a newline still counts.
    bool any = false;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    // The file is opened in binary mode, so the CR of a CRLF arrives here; just one is dropped.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

void skip_line(std::FILE *file)
{
    int c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') {
    }
}

} // namespace

extern "C" {

// calloc leaves no entries and a delimiter of 0, which means fields by column. The result is null
// when memory runs out, and is released with ds_stata_dct_free.
ds_stata_dct_s *ds_stata_dct_new(void)
{
    auto *schema = static_cast<ds_stata_dct_s *>(std::calloc(1, sizeof(ds_stata_dct_s)));
    if (schema)
        schema->rows_per_observation = 1;
    return schema;
}

// The entry returned lives in an array that realloc may move, so the pointer holds only until the
// next append. Fill it in before adding another.
ds_stata_dct_entry_s *ds_stata_dct_append_entry(ds_stata_dct_s *schema)
{
    if (!schema || schema->entry_count < 0 || schema->entry_count >= (1 << 20))
        return nullptr;
    void *grown = std::realloc(schema->entries, sizeof(ds_stata_dct_entry_s) * (schema->entry_count + 1));
    // A failed realloc leaves the old array in place, so the schema is still valid and can be
    // freed.
    if (!grown)
        return nullptr;
    schema->entries = static_cast<ds_stata_dct_entry_s *>(grown);
    ds_stata_dct_entry_s *entry = &schema->entries[schema->entry_count++];
    std::memset(entry, 0, sizeof *entry);
    entry->type = DS_DCT_TYPE_DOUBLE;
    entry->decimal_char = '.';
    return entry;
}

// Returns 1 when the whole text fitted and 0 when it was cut. A text of exactly field_size bytes
// is cut, as the NUL needs room.
int ds_stata_dct_copy_text(char *field, int field_size, const char *text, int64_t length)
{
    if (field_size <= 0)
        return 0;
    int64_t n = length;
    const bool whole = n < field_size;
    if (!whole) {
        n = field_size - 1;
        // Never cut a UTF-8 sequence in two.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, text, static_cast<size_t>(n));
    field[n] = 0;
    return whole ? 1 : 0;
}

// Null means the layout can be read; otherwise the result is a constant message the caller must
// not free.
const char *ds_stata_dct_check(const ds_stata_dct_s *schema)
{
    if (!schema || schema->entry_count < 0 || (schema->entry_count > 0 && !schema->entries))
        return "The layout has no variables.";
    if (schema->rows_per_observation < 1 || schema->rows_per_observation > DS_DCT_MAX_ROWS)
        return "The number of lines per observation is out of range.";
    if (schema->cols_per_observation < 0 || schema->cols_per_observation > DS_DCT_MAX_LINE_LENGTH)
        return "The record length is out of range.";
    // Delimited fields are found by their order, so rows, offsets and widths don't matter there.
    if (schema->delimiter != 0)
        return nullptr;
    for (int32_t i = 0; i < schema->entry_count; ++i) {
        const ds_stata_dct_entry_s &e = schema->entries[i];
        if (e.row < 0 || e.row >= schema->rows_per_observation)
            return "A variable lies on a line outside the observation.";
        if (e.offset < 0 || e.width < 0 || e.width > DS_DCT_MAX_WIDTH ||
            static_cast<int64_t>(e.offset) + e.width > DS_DCT_MAX_LINE_LENGTH)
            return "A variable's column or width is out of range.";
    }
    return nullptr;
}

void ds_stata_dct_free(ds_stata_dct_s *schema)
{
    if (!schema)
        return;
    std::free(schema->entries);
    std::free(schema);
}

// Calls back in file order with the observation from 0, the entry's index, the text and its length
// without the NUL. The text sits in a buffer reused for the next field, so the callback must copy
// what it keeps. A nonzero return stops the reading.
int32_t ds_stata_dct_read(const char *path, const ds_stata_dct_s *schema, void *context,
                          ds_stata_dct_value_callback callback)
{
    if (ds_stata_dct_check(schema))
        return DS_DCT_READ_INVALID_SCHEMA;
    File file(std::fopen(path, "rb"));
    if (!file)
        return DS_DCT_READ_OPEN_FAILED;
    const int32_t rows = schema->rows_per_observation;
    const int32_t count = schema->entry_count;

    std::vector<char> line, value;
    std::vector<int64_t> line_length;
    try {
        // Bytes to read for each row of a fixed-length record: cols_per_observation, or more where
        // a field ends beyond it. With 80 columns, a field at offset 78 of width 5 makes its row
        // 83 bytes.
        line_length.assign(static_cast<size_t>(rows), schema->cols_per_observation);
        int64_t widest = 0;
        for (int32_t i = 0; i < count; ++i) {
            const ds_stata_dct_entry_s &e = schema->entries[i];
            if (schema->delimiter == 0) {
                const int64_t end = static_cast<int64_t>(e.offset) + e.width;
                if (end > line_length[e.row])
                    line_length[e.row] = end;
            }
            if (e.width > widest)
                widest = e.width;
        }
        value.reserve(static_cast<size_t>(widest) + 1);
        line.reserve(4096);
    } catch (const std::bad_alloc &) {
        return DS_DCT_READ_NO_MEMORY;
    }

    // first_line counts from 1: a value of 3 skips two lines, and 0 or 1 skips none.
    for (int32_t skip = 1; skip < schema->first_line && !std::feof(file.get()); ++skip)
        skip_line(file.get());

    if (schema->delimiter != 0) {
        // One observation per line, its fields in entry order. A line with
        // fewer fields leaves the rest empty; surplus fields stay in the
        // text of the last one.
        if (count == 0)
            return DS_DCT_READ_OK;
        const char delimiter = schema->delimiter;
        try {
            for (uint32_t observation = 0;; ++observation) {
                if (!read_line(file.get(), line))
                    return DS_DCT_READ_OK;
                size_t at = 0;
                for (int32_t j = 0; j < count; ++j) {
                    size_t end = line.size();
                    // The last field looks for no delimiter and takes the rest of the line:
                    // "a,b,c" read as two fields gives "a" and "b,c". Quotes have no special
                    // meaning.
                    if (j + 1 < count) {
                        const void *hit = at < line.size()
                                              ? std::memchr(line.data() + at, delimiter, line.size() - at)
                                              : nullptr;
                        if (hit)
                            end = static_cast<size_t>(static_cast<const char *>(hit) - line.data());
                    }
                    // After the line's last field, at is one past its end, so it is pulled back to
                    // give an empty text.
                    const size_t from = at < line.size() ? at : line.size();
                    value.assign(line.begin() + static_cast<long>(from), line.begin() + static_cast<long>(end));
                    value.push_back(0);
                    if (callback(observation, static_cast<uint32_t>(j), value.data(), value.size() - 1, context))
                        return DS_DCT_READ_STOPPED;
                    at = end + 1;
                }
            }
        } catch (const std::bad_alloc &) {
            return DS_DCT_READ_NO_MEMORY;
        }
    }

    const bool fixed_records = schema->cols_per_observation > 0;
    try {
        for (uint32_t observation = 0;; ++observation) {
            for (int32_t r = 0; r < rows; ++r) {
                if (fixed_records) {
                    // Records of a fixed length follow each other without
                    // separators.
                    const int64_t length = line_length[r];
                    line.resize(static_cast<size_t>(length));
                    const size_t got = length ? std::fread(line.data(), 1, static_cast<size_t>(length), file.get()) : 0;
                    // No bytes at all is the normal end of the data; a record that begins but
                    // breaks off is reported as short below.
                    if (got == 0 && (length > 0 || std::feof(file.get())))
                        return DS_DCT_READ_OK;
                    if (static_cast<int64_t>(got) < length)
                        return DS_DCT_READ_SHORT_RECORD;
                } else if (!read_line(file.get(), line)) {
                    return DS_DCT_READ_OK;
                }
                // Goes through all entries for each row, so they needn't be sorted by row; within
                // a row the callbacks follow entry order.
                for (int32_t i = 0; i < count; ++i) {
                    const ds_stata_dct_entry_s &e = schema->entries[i];
                    if (e.row != r)
                        continue;
                    // A field past the line's end is empty; the line's own
                    // fields keep their places.
                    const int64_t size = static_cast<int64_t>(line.size());
                    // Both ends are held to the line: on a line of 12 bytes, offset 10 with width
                    // 5 gives the last 2 bytes, and offset 20 gives an empty text.
                    const int64_t from = e.offset < size ? e.offset : size;
                    const int64_t to = static_cast<int64_t>(e.offset) + e.width < size ? e.offset + e.width : size;
                    value.assign(line.begin() + from, line.begin() + to);
                    value.push_back(0);
                    if (callback(observation, static_cast<uint32_t>(i), value.data(), value.size() - 1, context))
                        return DS_DCT_READ_STOPPED;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        return DS_DCT_READ_NO_MEMORY;
    }
}

} // extern "C"
