// The layout of plain text described by a Stata dictionary or an SPSS or SAS
// command file, fixed-width or delimited, and the reader that walks a file
// by it and hands every field to a callback. Plain C interface.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Storage types, numbered as ReadStat numbers them.
enum {
    DS_DCT_TYPE_STRING = 0,
    DS_DCT_TYPE_INT8 = 1,
    DS_DCT_TYPE_INT16 = 2,
    DS_DCT_TYPE_INT32 = 3,
    DS_DCT_TYPE_FLOAT = 4,
    DS_DCT_TYPE_DOUBLE = 5,
};

// Bounds the reader holds a schema to: a field of more bytes, or a line
// longer than this, is refused rather than read.
#define DS_DCT_MAX_WIDTH (1 << 20)
#define DS_DCT_MAX_LINE_LENGTH (1 << 24)
#define DS_DCT_MAX_ROWS 4096

struct ds_stata_dct_entry_s {
    int32_t row;    // 0-based line of the observation
    int32_t offset; // 0-based byte column (fixed mode)
    int32_t width;  // bytes (fixed mode)
    int32_t type;   // DS_DCT_TYPE_*
    char name[66];
    char label[81];
    char decimal_char; // '.' or ','
    // Digits after the decimal point that a number written without one
    // carries (SPSS "(2)", SAS "8.2"): 12345 with 2 is 123.45.
    int32_t implied_decimals;
};

struct ds_stata_dct_s {
    char name[255]; // the data file a Stata dictionary names; informative
    int32_t rows_per_observation;
    int32_t cols_per_observation; // fixed record length; 0: lines end with newlines
    int32_t first_line;           // 1-based; 0 or 1: the first line
    int32_t entry_count;
    char delimiter; // 0: fixed mode
    struct ds_stata_dct_entry_s *entries;
};

enum {
    DS_DCT_READ_OK = 0,
    DS_DCT_READ_OPEN_FAILED = 1,
    DS_DCT_READ_SHORT_RECORD = 2, // a fixed-length record ends early
    DS_DCT_READ_NO_MEMORY = 3,
    DS_DCT_READ_STOPPED = 4,        // the callback asked to stop
    DS_DCT_READ_INVALID_SCHEMA = 5, // a row, offset or width out of bounds
};

// Called once per field per observation. The value is NUL-terminated,
// belongs to the reader and may be changed in place during the call; length
// excludes the terminator. Nonzero stops the read.
typedef int32_t (*ds_stata_dct_value_callback)(uint32_t observation, uint32_t entry, char *value, uint64_t length,
                                               void *context);

// A new schema: no entries, one line per observation, fixed mode.
struct ds_stata_dct_s *ds_stata_dct_new(void);
// Appends a zero-filled entry with type double and decimal char '.';
// null when memory runs out.
struct ds_stata_dct_entry_s *ds_stata_dct_append_entry(struct ds_stata_dct_s *schema);
// Copies text into a fixed field with its NUL, cut at a UTF-8 character
// boundary when it is too long; answers whether it fitted whole.
int ds_stata_dct_copy_text(char *field, int field_size, const char *text, int64_t length);
// A message for a schema the reader refuses, or null when it is sound.
const char *ds_stata_dct_check(const struct ds_stata_dct_s *schema);

int32_t ds_stata_dct_read(const char *path, const struct ds_stata_dct_s *schema, void *context,
                          ds_stata_dct_value_callback callback);
void ds_stata_dct_free(struct ds_stata_dct_s *schema);

#ifdef __cplusplus
}
#endif
