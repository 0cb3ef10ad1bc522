// Unique-value indexes, per-record indexes, display orders and counts of
// column values, as plain functions over raw buffers.
//
// Masks are record masks: record i is bit (i & 7) of byte (i >> 3). A null
// row mask keeps every record and a non-null one of length 0 keeps none; a
// null missing mask, or one of length 0, marks nothing missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One count per index entry of a numeric column.
struct ds_num_counts_s {
    double value;
    int64_t count;
    int64_t is_missing; // 1 when every record holding the value is missing
};

// One count per index entry of a text column.
struct ds_txt_counts_s {
    const char *text; // null for the missing entry
    int64_t count;
    int64_t is_missing; // 1 when some counted record with the value is missing
};

// A growable buffer of index entries owned by a column; the functions below
// allocate it with malloc and grow it with realloc.
template <class T>
struct ds_index_buffer {
    T *entries = nullptr;
    int64_t capacity = 0;
    int64_t used = 0;
};

// The distinct values in ascending order with NaN last when some value is
// NaN (or when fewer values than records are stored); never empty: no
// values at all give [NaN]. 0 and -0 are one value. Returns the count, or 0
// when the buffer cannot grow.
int64_t ds_num_build_index(const double *values, int64_t count, int64_t records,
                           ds_index_buffer<double> *index);

// The number of distinct values, NaN counting as one; 1 without values.
int64_t ds_num_unique_count(const double *values, int64_t count, int64_t records);

// Per record, the position of its value in the index (NaN and records past
// `count` get the last position). `out` holds `records` entries.
void ds_num_indexed_values(const double *values, int64_t count, int64_t records,
                           const double *index, int64_t index_count, int32_t *out);

// Display order of index entries: the positions of `ordered` (positions in
// the index, -1 for values absent from it), each once and in that order,
// then every other position ascending. `out` holds `index_count` entries.
void ds_index_display_order(const int64_t *ordered, int64_t ordered_count, int64_t index_count,
                            int32_t *out);

// Position of a value in a numeric index (NaN: the NaN entry), -1 if absent.
int64_t ds_num_index_position(const double *index, int64_t index_count, double value);

// Counts of a numeric column over its per-record index: entry j starts as
// {index[j], 0, 1}; a record not missing clears its entry's flag, and a
// record kept by the row mask adds its weight (1 without weights or beyond
// them).
void ds_num_counts(const int32_t *indexed, int64_t records, const double *index, int64_t index_count,
                   const uint8_t *missing, int64_t missing_len, const uint8_t *row_mask,
                   int64_t row_mask_len, const int32_t *weights, int64_t weights_count,
                   ds_num_counts_s *out);

// The distinct non-empty strings sorted by the collation of the current
// locale, with a null entry last when some record is missing (null or
// empty). Returns the count (0 when the buffer cannot grow).
int64_t ds_txt_build_index(const char *const *strings, int64_t records,
                           ds_index_buffer<const char *> *index);

// ds_txt_build_index and, from the same pass over the records, the
// positions ds_txt_indexed_values gives into `out` (`records` entries), and
// when `counts` is given the number of records at each position (one entry
// per index entry; left empty when the index could not be built).
// Returns the count (0 when an allocation fails; `out` is then unusable).
int64_t ds_txt_build_index_with_values(const char *const *strings, int64_t records,
                                       ds_index_buffer<const char *> *index, int32_t *out,
                                       std::vector<int64_t> *counts = nullptr);

// The same over texts laid back to back: record i's text lies at the
// little-endian 64-bit offset i of `offsets` into `texts`, and is missing
// when that offset is negative or at least text_end, or when i is at least
// offset_count.
int64_t ds_txt_build_index_at_offsets(const char *texts, int64_t text_end, const uint8_t *offsets,
                                      int64_t offset_count, int64_t records, ds_index_buffer<const char *> *index,
                                      int32_t *out, std::vector<int64_t> *counts = nullptr);

// The number of distinct non-empty strings plus one when some is missing;
// stops counting once it exceeds `bound` (a negative bound never stops).
int64_t ds_txt_unique_count(const char *const *strings, int64_t records, int64_t bound);
// The same over texts laid back to back, read as
// ds_txt_build_index_at_offsets reads them.
int64_t ds_txt_unique_count_at_offsets(const char *texts, int64_t text_end, const uint8_t *offsets,
                                       int64_t offset_count, int64_t records, int64_t bound);

// Per record, the position of its string in the index; missing records get
// the last position. Returns false when an allocation fails.
bool ds_txt_indexed_values(const char *const *strings, int64_t records, const char *const *index,
                           int64_t index_count, int32_t *out);

// Position of a string in a text index (null or empty: the null entry), -1
// when absent.
int64_t ds_txt_index_position(const char *const *index, int64_t index_count, const char *text);

// The number of chunks the text counts use: the largest of 16, 8, 4 and 2
// for which records / chunks is at least the index count, else 1.
unsigned ds_txt_counts_chunks(int64_t records, int64_t index_count);

// Counts of a text column: a record marked missing sets its entry's flag; a
// record kept by the row mask adds its weight to its entry's count.
void ds_txt_counts(const int32_t *indexed, int64_t records, const char *const *index,
                   int64_t index_count, const uint8_t *missing, int64_t missing_len,
                   const uint8_t *row_mask, int64_t row_mask_len, const int32_t *weights,
                   int64_t weights_count, ds_txt_counts_s *out);

// The flags of ds_txt_counts alone: out[j].is_missing is set when a record
// marked missing has position j; counts are left as they are.
void ds_txt_missing_flags(const int32_t *indexed, int64_t records, int64_t index_count, const uint8_t *missing,
                          int64_t missing_len, ds_txt_counts_s *out);

// Three-way order of two strings by the collator of the current locale, a
// null pointer after every string; ties of the collator fall back to bytes.
int ds_collate_strings(const char *a, const char *b);

// Whether record i is set in a mask of `len` bytes (false beyond it).
inline bool ds_mask_bit(const uint8_t *mask, int64_t len, int64_t i)
{
    return mask && (i >> 3) < len && (mask[i >> 3] >> (i & 7)) & 1;
}

// Whether a row mask keeps record i: null keeps all, length 0 none.
inline bool ds_row_mask_keeps(const uint8_t *mask, int64_t len, int64_t i)
{
    return !mask || ((i >> 3) < len && (mask[i >> 3] >> (i & 7)) & 1);
}
