#include "DSRecordIndex.h"

#include "DSColumn.h"
#include "DSNumericColumn.h"
#include "DSTimeColumn.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

DSRecordIndex::~DSRecordIndex()
{
    std::free(sorted_records);
    std::free(record2row);
}

namespace {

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
    int64_t count = 0;
    if (mask) {
        const uint64_t bytes = std::min<uint64_t>(mask_len, uint64_t((n + 7) / 8));
        for (uint64_t i = 0; i < bytes; ++i)
            count += std::popcount(unsigned(mask[i]));
        // Bits past the last record are not records.
        if (bytes == uint64_t((n + 7) / 8) && (n & 7)) {
            const unsigned tail = unsigned(mask[bytes - 1]) >> (n & 7);
            count -= std::popcount(tail);
        }
    } else {
        count = n;
    }
    if (n <= 0 || count <= 0) {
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
    std::memset(sorted_records, 0, size_t(count) * sizeof(ds_sortable_records_s));
    if (record2row_len != n) {
        void *resized = std::realloc(record2row, size_t(n) * sizeof(uint64_t));
        if (!resized)
            return rows = 0;
        record2row = static_cast<uint64_t *>(resized);
        record2row_len = n;
    }

    int64_t filled = 0;
    auto append = [&](int64_t j, double key) { sorted_records[filled++] = {j, key}; };
    if (sort_column) {
        int64_t values_count = 0;
        if (auto *time = dynamic_cast<DSTimeColumn *>(sort_column)) {
            const double *values = nullptr;
            values_count = time->getTimeValues(&values, nullptr);
            if (!values)
                values_count = 0;
            for (int64_t j = 0; j < n && j < values_count; ++j)
                if (included(mask, mask_len, j))
                    append(j, key_of(values[j]));
        } else if (auto *numeric = dynamic_cast<DSNumericColumn *>(sort_column)) {
            const double *values = nullptr;
            values_count = numeric->getValues(&values);
            if (!values)
                values_count = 0;
            for (int64_t j = 0; j < n && j < values_count; ++j)
                if (included(mask, mask_len, j))
                    append(j, key_of(values[j]));
        } else {
            const int32_t *indexes = nullptr;
            int64_t bins = 0;
            values_count = sort_column->getIndexedValues(&indexes, &bins);
            if (!indexes)
                values_count = 0;
            for (int64_t j = 0; j < n && j < values_count; ++j)
                if (included(mask, mask_len, j))
                    append(j, double(indexes[j]));
        }
        // Records the sort column gives no value for sort as missing, so
        // every row still shows a record of its own.
        for (int64_t j = std::max<int64_t>(values_count, 0); j < n; ++j)
            if (included(mask, mask_len, j))
                append(j, -std::numeric_limits<double>::infinity());
        if (ascending)
            std::stable_sort(sorted_records, sorted_records + filled,
                             [](const ds_sortable_records_s &a, const ds_sortable_records_s &b) {
                                 return a.sort_key < b.sort_key;
                             });
        else
            std::stable_sort(sorted_records, sorted_records + filled,
                             [](const ds_sortable_records_s &a, const ds_sortable_records_s &b) {
                                 return a.sort_key > b.sort_key;
                             });
    } else {
        for (int64_t j = 0; j < n; ++j)
            if (included(mask, mask_len, j))
                append(j, double(j));
        if (!ascending)
            std::reverse(sorted_records, sorted_records + filled);
    }
    std::memset(record2row, 0xff, size_t(n) * sizeof(uint64_t));
    for (int64_t i = 0; i < filled; ++i)
        record2row[sorted_records[i].record] = uint64_t(i);
    rows = filled;
    built = true;
    return filled;
}

int64_t DSRecordIndex::recordForRow(int64_t row) const
{
    if (!built || row < 0 || row >= rows)
        return -1;
    return sorted_records[row].record;
}

int64_t DSRecordIndex::rowForRecord(int64_t record) const
{
    if (!built || record < 0 || record >= record2row_len)
        return -1;
    const uint64_t row = record2row[record];
    return row == UINT64_MAX ? -1 : int64_t(row);
}
