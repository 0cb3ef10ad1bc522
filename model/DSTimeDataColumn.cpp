#include "DSTimeDataColumn.h"
#include "DSModelError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DSTable.h"
#include "DSTextColumn.h"
#include "DSTimeZone.h"
#include "ds_column_storage.h"
#include "ds_thread_pool.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectModel.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int64_t records_of(const DSColumn *column)
{
    const DSTable *table = column->table();
    return table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
}

// The date order the table's link read its dates with, none for a table
// without one.
std::optional<std::string> date_order_of_link(const DSManagedObject *link)
{
    if (!link || !link->hasValueForKey("date_format"))
        return std::nullopt;
    return link->stringForKey("date_format");
}

} // namespace

DSTimeDataColumn::DSTimeDataColumn()
{
    temp_time_values.front = kDSUnpackedMarkLength;
    temp_time_intervals.front = kDSUnpackedMarkLength;
}

DSTimeDataColumn::~DSTimeDataColumn()
{
    std::free(temp_nan_mask_);
}

void DSTimeDataColumn::setDefaultValues()
{
    DSTimeColumn::setDefaultValues();
    setValueForKey("time_values", DSValue::data(DSData()));
    setValueForKey("time_intervals", DSValue::data(DSData()));
}

bool DSTimeDataColumn::validateStoredValues(std::string *problem) const
{
    const DSTable *owner = table();
    const int64_t records = owner ? std::max<int64_t>(owner->numberOfRecords(), 0) : -1;
    const uint64_t most = ds_column_buffer_bound(records, sizeof(double));
    const DSStoredBufferFacts values = ds_column_examine(primitiveValueForKey("time_values"), nullptr, most);
    const DSStoredBufferFacts intervals = ds_column_examine(primitiveValueForKey("time_intervals"), nullptr, most);
    if (values.too_long || intervals.too_long)
        *problem = "the times of the column \u201c" + name() + "\u201d hold more than its " +
                   std::to_string(records) + " records";
    else if (values.length % sizeof(double) != 0 || intervals.length % sizeof(double) != 0)
        *problem = "the times of the column \u201c" + name() + "\u201d do not fill whole records";
    else
        return true;
    return false;
}

void DSTimeDataColumn::setup()
{
    const DSValue values = time_values(), intervals = time_intervals();
    decompressed_time_data_ = ds_column_expand(values);
    decompressed_interval_data_ = ds_column_expand(intervals);
    expanded_values_from_ = values.sharedData();
    expanded_intervals_from_ = intervals.sharedData();
    set_up_ = true;
    const int64_t n = int64_t(decompressed_time_data_.size() / sizeof(double));
    // Every value has its interval, even when the stored intervals are
    // short: the missing ones read as 0.
    if (decompressed_interval_data_.size() != size_t(n) * sizeof(double)) {
        void *block = std::calloc(size_t(std::max<int64_t>(n, 1)), sizeof(double));
        if (block) {
            // Intervals that did not expand have no bytes at all to copy.
            if (!decompressed_interval_data_.empty())
                std::memcpy(block, decompressed_interval_data_.data(),
                            std::min(decompressed_interval_data_.size(), size_t(n) * sizeof(double)));
            decompressed_interval_data_ = DSColumnBytes(DSData::adopt(block, size_t(n) * sizeof(double)));
        } else {
            decompressed_interval_data_ = DSColumnBytes();
        }
    }
    std::free(temp_nan_mask_);
    temp_nan_mask_ = nullptr;
    temp_nan_mask_len_ = 0;
    const double *v = reinterpret_cast<const double *>(decompressed_time_data_.data());
    for (int64_t i = 0; i < n; ++i) {
        if (!std::isnan(v[i]))
            continue;
        if (!temp_nan_mask_) {
            temp_nan_mask_len_ = (n + 7) / 8;
            temp_nan_mask_ = static_cast<uint8_t *>(std::calloc(size_t(temp_nan_mask_len_), 1));
            if (!temp_nan_mask_) {
                temp_nan_mask_len_ = 0;
                break;
            }
        }
        ds_mask_set(temp_nan_mask_, i);
    }
    // The calendar fields of the values are made when first asked for.
    temp_gregorian_dates.used = 0;
}

void DSTimeDataColumn::teardown()
{
    decompressed_time_data_ = DSColumnBytes();
    decompressed_interval_data_ = DSColumnBytes();
    expanded_values_from_.reset();
    expanded_intervals_from_.reset();
    set_up_ = false;
    std::free(temp_nan_mask_);
    temp_nan_mask_ = nullptr;
    temp_nan_mask_len_ = 0;
    temp_gregorian_dates.used = 0;
    purgeIndex();
    purgeStats();
}

void DSTimeDataColumn::freeWriteBuffers()
{
    temp_time_values.release();
    temp_time_intervals.release();
}

void DSTimeDataColumn::didTurnIntoFault()
{
    teardown();
    DSTimeColumn::didTurnIntoFault();
}

int64_t DSTimeDataColumn::getTimeValues(const double **values, const double **intervals)
{
    // An undo or redo may have put other stored buffers back.
    if (set_up_ && (expanded_values_from_ != time_values().sharedData() ||
                    expanded_intervals_from_ != time_intervals().sharedData()))
        teardown();
    if (!set_up_)
        setup();
    const int64_t n = int64_t(decompressed_time_data_.size() / sizeof(double));
    if (values)
        *values = n > 0 ? reinterpret_cast<const double *>(decompressed_time_data_.data()) : nullptr;
    if (intervals)
        *intervals = n > 0 && !decompressed_interval_data_.empty()
                         ? reinterpret_cast<const double *>(decompressed_interval_data_.data())
                         : nullptr;
    return n;
}

int64_t DSTimeDataColumn::getGregorianDates(const ds_gregorian_date_s **dates, int64_t offset, int64_t limit)
{
    const double *v = nullptr;
    const int64_t n = getTimeValues(&v, nullptr);
    if (temp_gregorian_dates.used != n)
        setupGregorianDatesForTimeValues(v, n);
    if (offset < 0 || offset >= n || temp_gregorian_dates.used != n) {
        if (dates)
            *dates = nullptr;
        return 0;
    }
    if (dates)
        *dates = temp_gregorian_dates.entries + offset;
    return std::min(limit, n - offset);
}

int64_t DSTimeDataColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    getTimeValues(nullptr, nullptr);
    if (hasMissingValuesPredicate()) {
        const int64_t length = setupMissingMaskAtOffset(offset, limit);
        uint8_t *bits = missingMaskBytes();
        if (bits && temp_nan_mask_)
            for (int64_t j = std::max<int64_t>(offset, 0) / 8; j < std::min(length, temp_nan_mask_len_); ++j)
                bits[j] |= temp_nan_mask_[j];
        if (mask)
            *mask = bits;
        return length;
    }
    if (mask)
        *mask = temp_nan_mask_;
    return temp_nan_mask_ ? temp_nan_mask_len_ : 0;
}

// --- Import

bool DSTimeDataColumn::reserveWriteBuffers(int64_t records)
{
    return temp_time_values.reserve(records) && temp_time_intervals.reserve(records);
}

bool DSTimeDataColumn::reserveValues(int64_t records)
{
    const bool first = !temp_time_values.entries || !temp_time_intervals.entries;
    if (!first && records <= temp_time_values.capacity && records <= temp_time_intervals.capacity)
        return true;
    if (!reserveWriteBuffers(std::max<int64_t>(records, 1)))
        return false;
    if (first) {
        temp_time_values.used = 0;
        temp_time_intervals.used = 0;
    }
    return true;
}

bool DSTimeDataColumn::appendTimeValues(const double *values, const double *intervals, int64_t n)
{
    if (n <= 0)
        return true;
    const bool first = !temp_time_values.entries || !temp_time_intervals.entries;
    const int64_t used = first ? 0 : temp_time_values.used;
    const int64_t needed = used + n;
    if (first || needed > temp_time_values.capacity || needed > temp_time_intervals.capacity) {
        // Grows by doubling (from 16): a column of few values
        // stays small.
        const int64_t capacity =
            std::max<int64_t>(first ? 16 : temp_time_values.capacity * 2, needed);
        if (!reserveValues(capacity))
            return false;
    }
    const bool time_of_day = isTimeOfDay();
    double *v = temp_time_values.entries + used;
    double *d = temp_time_intervals.entries + used;
    for (int64_t i = 0; i < n; ++i) {
        double value = values ? values[i] : kNaN;
        if (time_of_day)
            value -= ds_time_floor_day(nullptr, value);
        v[i] = value;
        d[i] = intervals ? intervals[i] : 0;
    }
    temp_time_values.used = used + n;
    temp_time_intervals.used = temp_time_values.used;
    return true;
}

bool DSTimeDataColumn::appendValuesInPlace(int64_t n, double **values, double **intervals)
{
    const bool first = !temp_time_values.entries || !temp_time_intervals.entries;
    const int64_t used = first ? 0 : temp_time_values.used;
    n = std::max<int64_t>(n, 0);
    if (!reserveValues(used + n))
        return false;
    *values = temp_time_values.entries + used;
    *intervals = temp_time_intervals.entries + used;
    temp_time_values.used = used + n;
    temp_time_intervals.used = used + n;
    return true;
}

void DSTimeDataColumn::finishValuesWrittenInPlace(int64_t from, int64_t n)
{
    if (!isTimeOfDay())
        return;
    double *v = temp_time_values.entries + from;
    for (int64_t i = 0; i < n; ++i)
        v[i] -= ds_time_floor_day(nullptr, v[i]);
}

bool DSTimeDataColumn::appendTimeValue(double value, double interval)
{
    return appendTimeValues(&value, &interval, 1);
}

bool DSTimeDataColumn::appendEmptyValues(int64_t n)
{
    return appendTimeValues(nullptr, nullptr, n);
}

bool DSTimeDataColumn::appendDate(std::optional<double> date, const DSTimeZone *timeZone)
{
    if (!date)
        return appendEmptyValue();
    const double offset = timeZone ? double(timeZone->secondsFromGMT(*date)) : 0;
    return appendTimeValue(*date + offset, 1);
}

bool DSTimeDataColumn::appendTextValue(const char *text)
{
    if (!text || !*text)
        return appendEmptyValue();
    double resolution = 0;
    const double value = isTimeOfDay() ? ds_parse_time_of_day(text, &resolution)
                                       : ds_parse_iso_date_time(text, &resolution);
    if (std::isnan(value))
        return appendEmptyValue();
    return appendTimeValue(value, resolution);
}

bool DSTimeDataColumn::appendEmptyValue()
{
    return appendTimeValue(kNaN, 0);
}

bool DSTimeDataColumn::fillWithEmptyValuesUpTo(int64_t count)
{
    return appendEmptyValues(count - (temp_time_values.entries ? temp_time_values.used : 0));
}

bool DSTimeDataColumn::saveToIndex(int64_t sourceIndex, DSManagedObject *tableLink, DSError *error)
{
    if (!ds_finish_imported_column(this, this, sourceIndex, tableLink, error))
        return false;
    const int32_t unit = minimumTimeUnit();
    if (unit >= 0 && unit <= 3) {
        // Values with seconds: the time-of-day format shows them.
        makeDependencies();
        if (DSManagedObject *format = time_of_day_formatter())
            format->setBoolForKey("show_seconds", true);
    }
    return true;
}

bool DSTimeDataColumn::save(DSError *error)
{
    return store(true, error);
}

bool DSTimeDataColumn::saveUnpacked(DSError *error)
{
    return store(false, error);
}

bool DSTimeDataColumn::store(bool pack, DSError *error)
{
    bool ok = true;
    const int64_t used = temp_time_values.used;
    if (used > 0 && temp_time_values.entries && temp_time_intervals.entries) {
        const std::span<const uint8_t> buffers[2] = {
            {reinterpret_cast<const uint8_t *>(temp_time_values.entries), size_t(used) * sizeof(double)},
            {reinterpret_cast<const uint8_t *>(temp_time_intervals.entries), size_t(used) * sizeof(double)},
        };
        if (!pack) {
            setValueForKey("time_values", ds_column_unpacked_value(temp_time_values));
            setValueForKey("time_intervals", ds_column_unpacked_value(temp_time_intervals));
            freeWriteBuffers();
            teardown();
            return true;
        }
        std::optional<DSData> compressed[2];
        DSError errors[2];
        // The two buffers compress at the same time.
        ds_parallel_apply(2, [&](size_t k) { compressed[k] = ds_column_deflate(buffers[k], &errors[k]); });
        if (compressed[0] && compressed[1]) {
            setValueForKey("time_values", DSValue::data(std::move(*compressed[0])));
            setValueForKey("time_intervals", DSValue::data(std::move(*compressed[1])));
        } else {
            // The stored values stay; empty buffers would lose them all.
            ds_set_error(error, DSModelError::CompressFailed, "The values of the column \"" + name() + "\" could not be compressed.");
            ok = false;
        }
    } else {
        setValueForKey("time_values", DSValue::data(DSData()));
        setValueForKey("time_intervals", DSValue::data(DSData()));
    }
    freeWriteBuffers();
    teardown();
    return ok;
}

// --- Edits

bool DSTimeDataColumn::fillWriteBuffersFromStored(int64_t records, int64_t extra)
{
    const double *v = nullptr, *d = nullptr;
    const int64_t n = getTimeValues(&v, &d);
    freeWriteBuffers();
    if (!reserveWriteBuffers(records + extra)) {
        freeWriteBuffers();
        return false;
    }
    for (int64_t i = 0; i < records; ++i) {
        temp_time_values.entries[i] = i < n ? v[i] : kNaN;
        temp_time_intervals.entries[i] = i < n && d ? d[i] : 0;
    }
    temp_time_values.used = temp_time_intervals.used = records;
    return true;
}

bool DSTimeDataColumn::dropRows(const std::vector<int64_t> &rows, DSError *error)
{
    const int64_t records = records_of(this);
    const double *v = nullptr, *d = nullptr;
    const int64_t n = getTimeValues(&v, &d);
    std::vector<int64_t> sorted(rows);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    freeWriteBuffers();
    if (!reserveWriteBuffers(records)) {
        freeWriteBuffers();
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    int64_t k = 0;
    size_t next = 0;
    for (int64_t i = 0; i < records; ++i) {
        while (next < sorted.size() && sorted[next] < i)
            ++next;
        if (next < sorted.size() && sorted[next] == i)
            continue;
        temp_time_values.entries[k] = i < n ? v[i] : kNaN;
        temp_time_intervals.entries[k] = i < n && d ? d[i] : 0;
        ++k;
    }
    temp_time_values.used = temp_time_intervals.used = k;
    return save(error);
}

bool DSTimeDataColumn::addRows(int64_t count, DSError *error)
{
    const int64_t records = records_of(this);
    if (!fillWriteBuffersFromStored(records, std::max<int64_t>(count, 0))) {
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    for (int64_t j = 0; j < count; ++j) {
        temp_time_values.entries[temp_time_values.used] = kNaN;
        temp_time_intervals.entries[temp_time_values.used] = 0;
        ++temp_time_values.used;
    }
    temp_time_intervals.used = temp_time_values.used;
    return save(error);
}

bool DSTimeDataColumn::replaceTimeValueAtIndex(int64_t index, double value, double interval, DSError *error)
{
    const int64_t records = records_of(this);
    if (index < 0 || index >= records) {
        ds_set_error(error, DSModelError::NoSuchRecord, "There is no record " + std::to_string(index + 1) + " in the column.");
        return false;
    }
    if (isTimeOfDay())
        value -= ds_time_floor_day(nullptr, value);
    const double *v = nullptr, *d = nullptr;
    const int64_t n = getTimeValues(&v, &d);
    // Intervals the stored buffer does not hold (setup made them 0 in a
    // block of its own) cannot be written where they lie.
    if (index >= n || !decompressed_interval_data_.unpackedBlock())
        return replaceTimeValueByRewriting(index, value, interval, error);
    const bool same_value = (std::isnan(v[index]) && std::isnan(value)) || std::memcmp(&v[index], &value, sizeof value) == 0;
    const bool same_interval = d && std::memcmp(&d[index], &interval, sizeof interval) == 0;
    if (same_value && same_interval)
        return true;
    const double old_interval = d ? d[index] : 0;
    if (!is_edited())
        setIs_edited(true);
    const size_t at = size_t(index) * sizeof(double);
    auto bytes = [](const double &x) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(&x), sizeof x); };
    if (!replaceBytesOfDataKey("time_intervals", at, bytes(interval))) {
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    if (!replaceBytesOfDataKey("time_values", at, bytes(value))) {
        // The record keeps its interval with its value.
        (void)replaceBytesOfDataKey("time_intervals", at, bytes(old_interval));
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    return true;
}

bool DSTimeDataColumn::replaceTimeValueByRewriting(int64_t index, double value, double interval, DSError *error)
{
    if (!fillWriteBuffersFromStored(records_of(this), 0)) {
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    temp_time_values.entries[index] = value;
    temp_time_intervals.entries[index] = interval;
    setIs_edited(true);
    const bool ok = saveUnpacked(error);
    ds_recursive_purge(this);
    return ok;
}

std::shared_ptr<const DSData> DSTimeDataColumn::unpackedDataForKey(const std::string &key) const
{
    // The values read so far are the expansion of this very stream.
    if (set_up_ && key == "time_values" && expanded_values_from_ == primitiveValueForKey(key).sharedData())
        if (std::shared_ptr<const DSData> block = decompressed_time_data_.unpackedBlock())
            return block;
    if (set_up_ && key == "time_intervals" && expanded_intervals_from_ == primitiveValueForKey(key).sharedData())
        if (std::shared_ptr<const DSData> block = decompressed_interval_data_.unpackedBlock())
            return block;
    return DSTimeColumn::unpackedDataForKey(key);
}

void DSTimeDataColumn::willReplaceBytesOfDataKey(const std::string &key)
{
    DSTimeColumn::willReplaceBytesOfDataKey(key);
    // The block is written where it lies only when nothing else holds it.
    if (key == "time_values") {
        decompressed_time_data_ = DSColumnBytes();
        expanded_values_from_.reset();
    } else if (key == "time_intervals") {
        decompressed_interval_data_ = DSColumnBytes();
        expanded_intervals_from_.reset();
    }
}

void DSTimeDataColumn::didReplaceBytesOfDataKey(const std::string &key, size_t offset, size_t length)
{
    DSTimeColumn::didReplaceBytesOfDataKey(key, offset, length);
    if (key != "time_values" && key != "time_intervals")
        return;
    if (set_up_) {
        const DSValue stored = valueForKey(key);
        const bool values = key == "time_values";
        DSColumnBytes expanded = ds_column_expand(stored);
        const size_t other = values ? decompressed_interval_data_.size() : decompressed_time_data_.size();
        if (expanded.size() != other) {
            // Values and intervals no longer pair up: read again on the next look.
            teardown();
        } else if (values) {
            decompressed_time_data_ = std::move(expanded);
            expanded_values_from_ = stored.sharedData();
            refreshRecords(int64_t(offset / sizeof(double)), int64_t((offset + length + sizeof(double) - 1) / sizeof(double)));
        } else {
            decompressed_interval_data_ = std::move(expanded);
            expanded_intervals_from_ = stored.sharedData();
        }
    }
    if (length > 0)
        ds_recursive_purge(this);
}

void DSTimeDataColumn::refreshRecords(int64_t from, int64_t to)
{
    const int64_t n = int64_t(decompressed_time_data_.size() / sizeof(double));
    const double *v = reinterpret_cast<const double *>(decompressed_time_data_.data());
    to = std::min(to, n);
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
        if (std::isnan(v[i])) {
            if (!temp_nan_mask_) {
                temp_nan_mask_len_ = (n + 7) / 8;
                temp_nan_mask_ = static_cast<uint8_t *>(std::calloc(size_t(temp_nan_mask_len_), 1));
                if (!temp_nan_mask_) {
                    // Read again from the start on the next look.
                    temp_nan_mask_len_ = 0;
                    teardown();
                    return;
                }
            }
            ds_mask_set(temp_nan_mask_, i);
        } else if (temp_nan_mask_) {
            temp_nan_mask_[i >> 3] = static_cast<uint8_t>(temp_nan_mask_[i >> 3] & ~(1u << (i & 7)));
        }
    }
    refreshGregorianDatesForTimeValues(v, from, to);
}

bool DSTimeDataColumn::replaceAllValuesWithValuesFromTextColumn(DSColumn *column, const char *dateOrder,
                                                                DSError *error)
{
    auto *text = dynamic_cast<DSTextColumn *>(column);
    if (!dateOrder || !text)
        return false;
    const int64_t records = records_of(this);
    freeWriteBuffers();
    if (!reserveWriteBuffers(std::max<int64_t>(records, 1))) {
        freeWriteBuffers();
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to convert the column \"" + name() + "\".");
        return false;
    }
    for (int64_t i = 0; i < records; ++i) {
        const char *const *strings = nullptr;
        const int64_t got = text->getTextValues(&strings, i, 1);
        const char *s = got > 0 && strings ? strings[0] : nullptr;
        double value = kNaN, resolution = 0;
        if (s && *s) {
            value = ds_parse_date_with_format(s, &resolution, dateOrder);
            if (std::isnan(value))
                resolution = 0;
        }
        temp_time_values.entries[i] = value;
        temp_time_intervals.entries[i] = resolution;
    }
    temp_time_values.used = temp_time_intervals.used = records;
    const bool ok = save(error);
    ds_recursive_purge(this);
    return ok;
}

bool DSTimeDataColumn::replaceAllValuesWithValuesFromColumn(DSColumn *column, DSError *error)
{
    if (!column)
        return false;
    if (column->isKindOfEntity("DSTimeDataColumn")) {
        setValueForKey("time_values", column->valueForKey("time_values"));
        setValueForKey("time_intervals", column->valueForKey("time_intervals"));
    } else if (dynamic_cast<DSTextColumn *>(column)) {
        const std::optional<std::string> order = date_order_of_link(data_link());
        if (!order || !replaceAllValuesWithValuesFromTextColumn(column, order->c_str(), error))
            return false;
    } else {
        return false;
    }
    ds_recursive_purge(this);
    teardown();
    return true;
}
