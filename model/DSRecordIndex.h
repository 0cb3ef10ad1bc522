#pragma once

#include <cstdint>

class DSColumn;

// One row of the records table: the record it shows and its sort key.
struct ds_sortable_records_s {
    int64_t record;
    double sort_key;
};

// Which record each row of the records table shows, and the row of each
// record. Plain C arrays: one entry per shown row (reused across rebuilds,
// it only grows) and, for a sorted table, one 64-bit entry per record.
// Records in their own order need less: every record shown is a row of its
// own number (no arrays at all), and the rows of a filtered table are in
// record order, so a record's row is found by a binary search.
struct DSRecordIndex {
    ds_sortable_records_s *sorted_records = nullptr;
    int64_t sorted_records_len = 0;
    uint64_t *record2row = nullptr;
    int64_t record2row_len = 0;
    // The rows of the last rebuild.
    int64_t rows = 0;
    bool built = false;
    // How the last rebuild maps rows: every record in record order, or
    // sorted_records in record order, or sorted_records by a sort column
    // with record2row beside it; reversed when descending.
    enum class Order { Identity, Filtered, Sorted };
    Order order = Order::Identity;
    bool descending = false;

    DSRecordIndex() = default;
    DSRecordIndex(const DSRecordIndex &) = delete;
    DSRecordIndex &operator=(const DSRecordIndex &) = delete;
    ~DSRecordIndex();

    // Rebuilds the index over n records, the include mask (null: every
    // record; a length of 0 with a mask: none) and the sort column (null:
    // record order). Answers the row count; with no rows the index keeps its
    // previous contents.
    int64_t rebuild(int64_t n, const uint8_t *mask, uint64_t mask_len, DSColumn *sort_column, bool ascending);
    // The record of a row; -1 without an index or past the last row.
    int64_t recordForRow(int64_t row) const;
    // The row of a record; -1 when filtered out or unknown.
    int64_t rowForRecord(int64_t record) const;
};
