#include "DSRecordIndex.h"

#include "DSColumn.h"
#include "DSNumericColumn.h"
#include "DSTimeColumn.h"
#include "ds_parallel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

DSRecordIndex::~DSRecordIndex()
{
    std::free(sorted_records);
    std::free(record2row);
}

namespace {

// Records a chunk of the rebuild takes at the least, and the most chunks.
constexpr int64_t kRecordsPerChunk = 1 << 16;
constexpr int64_t kMaxChunks = 64;

bool included(const uint8_t *mask, uint64_t mask_len, int64_t j)
{
    if (!mask)
        return true;
    return mask_len != 0 && uint64_t(j >> 3) < mask_len && (mask[j >> 3] & (1u << (j & 7)));
}

double key_of(double v)
{
    return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
}

} // namespace

int64_t DSRecordIndex::rebuild(int64_t n, const uint8_t *mask, uint64_t mask_len, DSColumn *sort_column,
                               bool ascending)
{
    if (n <= 0) {
        rows = 0;
        return 0;
    }
    // A mask shorter than the records keeps none of the records past it.
    const uint64_t bytes = mask ? std::min<uint64_t>(mask_len, uint64_t((n + 7) / 8)) : 0;
    const int64_t covered = mask ? std::min<int64_t>(n, int64_t(bytes) * 8) : n;
    if (!mask && !sort_column) {
        // Every record, in its own order: nothing to store.
        order = Order::Identity;
        descending = !ascending;
        rows = n;
        built = true;
        return n;
    }

    // The kept records of each chunk are counted, then written from the
    // chunk's first row on; chunk bounds are whole mask bytes.
    const unsigned chunks = unsigned(std::clamp<int64_t>(covered / kRecordsPerChunk, 1, kMaxChunks));
    std::vector<int64_t> first_row(size_t(chunks) + 1, 0);
    auto kept_in = [&](int64_t start, int64_t end) {
        if (!mask)
            return end - start;
        int64_t count = 0;
        for (int64_t j = start; j < end;) {
            if ((j & 7) == 0 && j + 64 <= end) {
                uint64_t word;
                std::memcpy(&word, mask + (j >> 3), sizeof word);
                count += std::popcount(word);
                j += 64;
            } else {
                count += included(mask, mask_len, j);
                ++j;
            }
        }
        return count;
    };
    ds_parallel_for_aligned(chunks, uint64_t(covered), 64, [&](unsigned c, int64_t start, int64_t end) {
        first_row[c + 1] = start < end ? kept_in(start, end) : 0;
    });
    for (unsigned c = 0; c < chunks; ++c)
        first_row[c + 1] += first_row[c];
    const int64_t kept = first_row[chunks];
    // Records the mask does not reach are not kept; without a mask every
    // record is.
    const int64_t count = kept;
    if (count <= 0) {
        rows = 0;
        return 0;
    }
    if (sorted_records_len < count) {
        void *grown = std::realloc(sorted_records, size_t(count) * sizeof(ds_sortable_records_s));
        if (!grown)
            return rows = 0;
        sorted_records = static_cast<ds_sortable_records_s *>(grown);
        sorted_records_len = count;
    }

    // The sort keys: a column's values, or the record number.
    const double *values = nullptr;
    const int32_t *indexes = nullptr;
    int64_t values_count = 0;
    if (auto *time = dynamic_cast<DSTimeColumn *>(sort_column)) {
        values_count = time->getTimeValues(&values, nullptr);
    } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(sort_column)) {
        values_count = numeric->getValues(&values);
    } else if (sort_column) {
        int64_t bins = 0;
        values_count = sort_column->getIndexedValues(&indexes, &bins);
        if (!indexes)
            values_count = 0;
    }
    if (sort_column && !values && !indexes)
        values_count = 0;
    // Records the sort column gives no value for sort as missing, so every
    // row still shows a record of its own.
    auto key = [&](int64_t j) {
        if (!sort_column)
            return double(j);
        if (j >= values_count)
            return -std::numeric_limits<double>::infinity();
        return values ? key_of(values[j]) : double(indexes[j]);
    };
    ds_parallel_for_aligned(chunks, uint64_t(covered), 64, [&](unsigned c, int64_t start, int64_t end) {
        int64_t row = first_row[c];
        for (int64_t j = start; j < end; ++j)
            if (included(mask, mask_len, j))
                sorted_records[row++] = {j, key(j)};
    });

    descending = !ascending;
    if (!sort_column) {
        order = Order::Filtered;
    } else {
        order = Order::Sorted;
        if (ascending)
            std::stable_sort(sorted_records, sorted_records + count,
                             [](const ds_sortable_records_s &a, const ds_sortable_records_s &b) {
                                 return a.sort_key < b.sort_key;
                             });
        else
            std::stable_sort(sorted_records, sorted_records + count,
                             [](const ds_sortable_records_s &a, const ds_sortable_records_s &b) {
                                 return a.sort_key > b.sort_key;
                             });
        if (record2row_len != n) {
            void *resized = std::realloc(record2row, size_t(n) * sizeof(uint64_t));
            if (!resized)
                return rows = 0;
            record2row = static_cast<uint64_t *>(resized);
            record2row_len = n;
        }
        std::memset(record2row, 0xff, size_t(n) * sizeof(uint64_t));
        for (int64_t i = 0; i < count; ++i)
            record2row[sorted_records[i].record] = uint64_t(i);
    }
    rows = count;
    built = true;
    return count;
}

int64_t DSRecordIndex::recordForRow(int64_t row) const
{
    if (!built || row < 0 || row >= rows)
        return -1;
    switch (order) {
    case Order::Identity:
        return descending ? rows - 1 - row : row;
    case Order::Filtered:
        return sorted_records[descending ? rows - 1 - row : row].record;
    case Order::Sorted:
        break;
    }
    return sorted_records[row].record;
}

int64_t DSRecordIndex::rowForRecord(int64_t record) const
{
    if (!built || record < 0)
        return -1;
    switch (order) {
    case Order::Identity:
        if (record >= rows)
            return -1;
        return descending ? rows - 1 - record : record;
    case Order::Filtered: {
        const ds_sortable_records_s *first = sorted_records, *end = sorted_records + rows;
        const ds_sortable_records_s *at = std::lower_bound(
            first, end, record, [](const ds_sortable_records_s &a, int64_t r) { return a.record < r; });
        if (at == end || at->record != record)
            return -1;
        const int64_t i = at - sorted_records;
        return descending ? rows - 1 - i : i;
    }
    case Order::Sorted:
        break;
    }
    if (record >= record2row_len)
        return -1;
    const uint64_t row = record2row[record];
    return row == UINT64_MAX ? -1 : int64_t(row);
}
