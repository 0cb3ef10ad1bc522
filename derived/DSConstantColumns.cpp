/*
 * Serves columns whose records all share one stored value by filling a buffer with copies of it on
 * each request. The table supplies only the record count; without a table, or when a buffer cannot
 * grow, the caller gets null and 0. Numbers treat a limit of 0 as an empty range, while texts and
 * times treat it as no limit, which their whole-column forms rely on. The buffers belong to the
 * column and are refilled by the next request.
 */
#include "DSConstantColumns.h"

#include <algorithm>
#include <cstring>

#include "DSArithmeticColumns.h"
#include "DSDateFormatterICU.h"
#include "DSTable.h"

namespace {

int64_t records_of(const DSColumn *column)
{
    const DSTable *t = column->table();
    return t ? t->numberOfRecords() : 0;
}

// The text and time constants' count: all records from offset when the
// limit is 0 or less or reaches past the end.
int64_t remaining_count(int64_t records, int64_t offset, int64_t limit)
{
    if (offset < 0 || offset >= records)
        return 0;
    // Of 10 records from offset 4, a limit of 3 gives 3, while limits of 0 and 20 both give 6.
    return limit > 0 && limit < records - offset ? limit : records - offset;
}

} // namespace

size_t ds_utf8_prefix_length(const std::string &text, size_t max)
{
    if (text.size() <= max)
        return text.size();
    // The text is longer than max here, so text[n] exists. For "aé" (bytes 61 C3 A9) and max 2,
    // text[2] is a continuation byte, so n drops to 1 and only "a" is kept.
    size_t n = max;
    // Back up over continuation bytes (10xxxxxx) to the start of the
    // character that would be cut.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// --- Number

std::string DSNumericConstantColumn::suggestedName() const
{
    return ds_decimal_style_text(value());
}

int64_t DSNumericConstantColumn::getMissingMask(const uint8_t **mask)
{
    if (mask)
        *mask = nullptr;
    return 0;
}

int64_t DSNumericConstantColumn::getValues(const double **values)
{
    return getValues(values, 0, records_of(this));
}

int64_t DSNumericConstantColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const int64_t records = records_of(this);
    const int64_t count = offset < 0 || offset >= records || limit <= 0 ? 0 : std::min(limit, records - offset);
    // The count is tested first, so an empty range never asks the buffer for space.
    if (count == 0 || !temp_values.reserve(count)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    temp_values.used = count;
    std::fill(temp_values.entries, temp_values.entries + count, value());
    if (values)
        *values = temp_values.entries;
    return count;
}

// --- Text

int64_t DSTextConstantColumn::getMissingMask(const uint8_t **mask)
{
    if (mask)
        *mask = nullptr;
    return 0;
}

int64_t DSTextConstantColumn::getTextValues(const char *const **values)
{
    // Offset 0 with limit 0 means every record, so the record count need not be looked up here.
    return getTextValues(values, 0, 0);
}

int64_t DSTextConstantColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    const int64_t count = remaining_count(records_of(this), offset, limit);
    if (count == 0 || !temp_pointers.reserve(count)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    // Cut on a character boundary, never inside a UTF-8 sequence.
    const std::string text = value();
    // One byte is kept back for the terminating zero: an ASCII value of 1024 bytes is cut to 1023.
    const size_t n = ds_utf8_prefix_length(text, size_t(kBufferBytes - 1));
    std::memcpy(buffer_, text.data(), n);
    buffer_[n] = '\0';
    temp_pointers.used = count;
    // Every entry points to the same buffer_, not to a copy of its own. A later call rewrites that
    // buffer, so texts handed out before change with it.
    std::fill(temp_pointers.entries, temp_pointers.entries + count, buffer_);
    if (values)
        *values = temp_pointers.entries;
    return count;
}

// --- Time

std::string DSTimeConstantColumn::suggestedName() const
{
    // The interval selects the formatter, so the name's form follows the span the value stands
    // for. If there is no formatter, the plain number is the name.
    if (DSDateFormatterICU *formatter = formatterForInterval(interval()))
        return formatter->stringFromDate(value());
    return ds_number_text(value());
}

int64_t DSTimeConstantColumn::getMissingMask(const uint8_t **mask)
{
    if (mask)
        *mask = nullptr;
    return 0;
}

int64_t DSTimeConstantColumn::getTimeValues(const double **values, const double **intervals)
{
    return getTimeValues(values, intervals, 0, 0);
}

int64_t DSTimeConstantColumn::getTimeValues(const double **values, const double **intervals, int64_t offset,
                                            int64_t limit)
{
    const int64_t count = remaining_count(records_of(this), offset, limit);
    // Values and intervals are parallel arrays, so both must have room. If either cannot grow,
    // neither is handed out.
    if (count == 0 || !temp_time_values.reserve(count) || !temp_time_intervals.reserve(count)) {
        if (values)
            *values = nullptr;
        if (intervals)
            *intervals = nullptr;
        return 0;
    }
    temp_time_values.used = temp_time_intervals.used = count;
    std::fill(temp_time_values.entries, temp_time_values.entries + count, value());
    std::fill(temp_time_intervals.entries, temp_time_intervals.entries + count, interval());
    if (values)
        *values = temp_time_values.entries;
    if (intervals)
        *intervals = temp_time_intervals.entries;
    return count;
}

int32_t DSTimeConstantColumn::minimumTimeUnit()
{
    return ds_time_unit_for_seconds(interval());
}
