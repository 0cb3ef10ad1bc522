#include "DSNumericDataColumn.h"
#include "DSModelError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DSTable.h"
#include "DSTextColumn.h"
#include "ds_column_storage.h"
#include "ds_parallel.h"
#include "ds_parse_number.h"
#include "ds_time_scanners.h"
#include "store/DSManagedObjectModel.h"

namespace {

int64_t records_of(const DSColumn *column)
{
    const DSTable *table = column->table();
    return table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
}

} // namespace

namespace {

const DSKey &values_key()
{
    static const DSKey key("values");
    return key;
}

} // namespace

DSNumericDataColumn::DSNumericDataColumn()
{
    temp_values.front = kDSUnpackedMarkLength;
}

DSNumericDataColumn::~DSNumericDataColumn() = default;

void DSNumericDataColumn::setDefaultValues()
{
    DSNumericColumn::setDefaultValues();
    setValueForKey(values_key(), DSValue::data(DSData()));
}

bool DSNumericDataColumn::validateStoredValues(std::string *problem) const
{
    const DSTable *owner = table();
    const int64_t records = owner ? std::max<int64_t>(owner->numberOfRecords(), 0) : -1;
    const DSStoredBufferFacts facts =
        ds_column_examine(primitiveValueForKey(values_key()), nullptr, ds_column_buffer_bound(records, sizeof(double)));
    if (facts.too_long)
        *problem = "the values of the column \u201c" + name() + "\u201d hold more than its " +
                   std::to_string(records) + " records";
    else if (facts.length % sizeof(double) != 0)
        *problem = "the values of the column \u201c" + name() + "\u201d do not fill whole records";
    else
        return true;
    return false;
}

void DSNumericDataColumn::setup()
{
    const DSValue stored = values();
    if (!expansion_)
        expansion_ = std::make_unique<Expansion>();
    Expansion &kept = *expansion_;
    kept.data = ds_column_expand(stored);
    kept.from = stored.sharedData();
    set_up_ = true;
    std::free(kept.nan_mask);
    kept.nan_mask = nullptr;
    kept.nan_mask_len = 0;
    const int64_t n = int64_t(kept.data.size() / sizeof(double));
    const int64_t records = records_of(this);
    const double *v = reinterpret_cast<const double *>(kept.data.data());
    auto allocate = [&] {
        if (!kept.nan_mask) {
            kept.nan_mask_len = (records + 7) / 8;
            kept.nan_mask = static_cast<uint8_t *>(std::calloc(size_t(kept.nan_mask_len), 1));
            if (!kept.nan_mask) {
                kept.nan_mask_len = 0;
                return false;
            }
        }
        return true;
    };
    auto mark = [&](int64_t i) {
        if (!allocate())
            return false;
        ds_mask_set(kept.nan_mask, i);
        return true;
    };
    const int64_t stored_records = std::max<int64_t>(std::min(n, records), 0);
    // Most columns hold no NaN: look for one in parallel first (on this
    // thread for a short column), then mark them in chunks of whole mask
    // bytes.
    std::atomic<bool> any_nan{false};
    ds_parallel_for(stored_records < (int64_t(1) << 16) ? 1 : 24, uint64_t(stored_records), [&](unsigned, int64_t s, int64_t e) {
        constexpr int64_t block = 4096;
        for (int64_t from = s; from < e && !any_nan.load(std::memory_order_relaxed); from += block) {
            bool found = false;
            for (int64_t i = from; i < std::min(e, from + block); ++i)
                found |= std::isnan(v[i]);
            if (found)
                any_nan.store(true, std::memory_order_relaxed);
        }
    });
    if (any_nan) {
        if (!allocate())
            return;
        ds_parallel_for_aligned(24, uint64_t(stored_records), 64, [&](unsigned, int64_t s, int64_t e) {
            for (int64_t i = s; i < e; ++i)
                if (std::isnan(v[i]))
                    ds_mask_set(kept.nan_mask, i);
        });
    }
    // The records past the stored values, a byte at a time.
    if (n < records && mark(n))
        ds_mask_set_range(kept.nan_mask, n, records);
}

void DSNumericDataColumn::teardown()
{
    expansion_.reset();
    set_up_ = false;
    purgeIndex();
    purgeStats();
}

void DSNumericDataColumn::didTurnIntoFault()
{
    teardown();
    DSNumericColumn::didTurnIntoFault();
}

int64_t DSNumericDataColumn::getValues(const double **values_out)
{
    // An undo or redo may have put other stored values back.
    if (set_up_ && expansion_->from != values().sharedData())
        teardown();
    if (!set_up_)
        setup();
    const DSColumnBytes &data = expansion_->data;
    if (values_out)
        *values_out = data.empty() ? nullptr : reinterpret_cast<const double *>(data.data());
    return int64_t(data.size() / sizeof(double));
}

int64_t DSNumericDataColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    getValues(static_cast<const double **>(nullptr));
    const Expansion &e = *expansion_;
    if (hasMissingValuesPredicate()) {
        const int64_t length = setupMissingMaskAtOffset(offset, limit);
        uint8_t *bits = missingMaskBytes();
        if (bits && e.nan_mask)
            for (int64_t j = std::max<int64_t>(offset, 0) / 8; j < std::min(length, e.nan_mask_len); ++j)
                bits[j] |= e.nan_mask[j];
        if (mask)
            *mask = bits;
        return length;
    }
    if (mask)
        *mask = e.nan_mask;
    return e.nan_mask ? e.nan_mask_len : 0;
}

// --- Import

bool DSNumericDataColumn::reserveValues(int64_t records)
{
    if (records <= temp_values.capacity && temp_values.entries)
        return true;
    const bool first = !temp_values.entries;
    if (!temp_values.reserve(std::max<int64_t>(records, 1)))
        return false;
    if (first)
        temp_values.used = 0;
    return true;
}

namespace {

// Room for `more` values after `used`, doubling from `first_capacity`
// (16 for values appended a few at a time, so that a column of few values
// stays small; 1 where the caller writes all it has at once).
bool grow_for(ds_cache_buffer<double> &buffer, int64_t more, int64_t first_capacity = 16)
{
    const int64_t needed = (buffer.entries ? buffer.used : 0) + more;
    if (buffer.entries && needed <= buffer.capacity)
        return true;
    const bool first = !buffer.entries;
    int64_t capacity = std::max<int64_t>(first ? first_capacity : buffer.capacity * 2, needed);
    if (!buffer.reserve(capacity))
        return false;
    if (first)
        buffer.used = 0;
    return true;
}

} // namespace

bool DSNumericDataColumn::appendValue(double value)
{
    if (!grow_for(temp_values, 1))
        return false;
    if (!std::isfinite(value))
        value = std::nan("");
    temp_values.entries[temp_values.used++] = value;
    return true;
}

bool DSNumericDataColumn::appendValues(const double *values, int64_t n)
{
    if (n <= 0)
        return true;
    if (!grow_for(temp_values, n))
        return false;
    double *out = temp_values.entries + temp_values.used;
    for (int64_t i = 0; i < n; ++i)
        out[i] = std::isfinite(values[i]) ? values[i] : std::nan("");
    temp_values.used += n;
    return true;
}

double *DSNumericDataColumn::appendValuesInPlace(int64_t n)
{
    if (!grow_for(temp_values, std::max<int64_t>(n, 0), 1))
        return nullptr;
    double *out = temp_values.entries + temp_values.used;
    temp_values.used += std::max<int64_t>(n, 0);
    return out;
}

bool DSNumericDataColumn::appendEmptyValues(int64_t n)
{
    if (n <= 0)
        return true;
    if (!grow_for(temp_values, n))
        return false;
    std::fill_n(temp_values.entries + temp_values.used, n, std::nan(""));
    temp_values.used += n;
    return true;
}

bool DSNumericDataColumn::appendTextValue(const char *text)
{
    if (!text)
        return appendEmptyValue();
    double value;
    if (isDuration()) {
        value = ds_parse_duration(text);
    } else {
        int32_t decimals = 0;
        value = ds_parse_number(text, "$,", &decimals);
        DSManagedObject *formatter = number_formatter();
        if (formatter && !std::isnan(value) && decimals > formatter->int64ForKey("maximum_fractional_digits"))
            formatter->setInt64ForKey("maximum_fractional_digits", decimals);
    }
    return appendValue(value);
}

void DSNumericDataColumn::showDecimalsOfAppendedValues(int64_t most)
{
    DSManagedObject *formatter = number_formatter();
    if (!formatter || !temp_values.entries)
        return;
    const int64_t shown = formatter->int64ForKey("maximum_fractional_digits");
    int64_t needed = shown;
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                         1e11, 1e12, 1e13, 1e14, 1e15};
    most = std::min<int64_t>(most, int64_t(std::size(kPowers)) - 1);
    for (int64_t i = 0; i < temp_values.used && needed < most; ++i) {
        const double v = temp_values.entries[i];
        if (!std::isfinite(v) || std::fabs(v) >= 1e15)
            continue;
        // The fewest decimals d at which v is a whole number of 10^-d.
        int64_t d = needed;
        while (d < most && std::nearbyint(v * kPowers[d]) / kPowers[d] != v)
            ++d;
        needed = d;
    }
    if (needed > shown)
        formatter->setInt64ForKey("maximum_fractional_digits", needed);
}

bool DSNumericDataColumn::appendEmptyValue()
{
    return appendValue(std::nan(""));
}

bool DSNumericDataColumn::fillWithEmptyValuesUpTo(int64_t count)
{
    return appendEmptyValues(count - (temp_values.entries ? temp_values.used : 0));
}

bool DSNumericDataColumn::saveToIndex(int64_t sourceIndex, DSManagedObject *tableLink, DSError *error)
{
    if (!treat_as_categories()) {
        // Integers with at most two distinct values (or no values at all)
        // are categories: codes of a yes/no question.
        bool categorical = true;
        double first = std::nan(""), second = std::nan("");
        for (int64_t i = 0; i < temp_values.used && categorical; ++i) {
            const double v = temp_values.entries[i];
            if (std::isnan(v))
                continue;
            if (!(v >= -9.2e18 && v <= 9.2e18) || v != static_cast<double>(static_cast<int64_t>(v))) {
                categorical = false;
            } else if (std::isnan(first) || v == first) {
                first = v;
            } else if (std::isnan(second) || v == second) {
                second = v;
            } else {
                categorical = false;
            }
        }
        if (categorical)
            setTreat_as_categories(true);
    }
    return ds_finish_imported_column(this, this, sourceIndex, tableLink, error);
}

bool DSNumericDataColumn::save(DSError *error)
{
    return store(true, error);
}

bool DSNumericDataColumn::saveUnpacked(DSError *error)
{
    return store(false, error);
}

bool DSNumericDataColumn::store(bool pack, DSError *error)
{
    bool ok = true;
    if (temp_values.used > 0) {
        const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t *>(temp_values.entries),
                                           size_t(temp_values.used) * sizeof(double));
        if (!pack) {
            try {
                setValueForKey(values_key(), ds_column_unpacked_value(temp_values));
            } catch (const std::bad_alloc &) {
                temp_values.release();
                ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to store the column \"" + name() + "\".");
                return false;
            }
            teardown();
            return true;
        }
        std::optional<DSData> compressed = ds_column_deflate(raw, error);
        if (compressed) {
            setValueForKey(values_key(), DSValue::data(std::move(*compressed)));
        } else {
            // The stored values stay; an empty buffer would lose them all.
            ds_set_error(error, DSModelError::CompressFailed, "The values of the column \"" + name() + "\" could not be compressed.");
            ok = false;
        }
    } else {
        setValueForKey(values_key(), DSValue::data(DSData()));
    }
    temp_values.release();
    teardown();
    return ok;
}

// --- Edits

bool DSNumericDataColumn::fillWriteBufferFromStored(int64_t records, int64_t extra)
{
    const double *v = nullptr;
    const int64_t n = getValues(&v);
    temp_values.release();
    if (!temp_values.reserve(records + extra))
        return false;
    for (int64_t i = 0; i < records; ++i)
        temp_values.entries[i] = i < n ? v[i] : std::nan("");
    temp_values.used = records;
    return true;
}

bool DSNumericDataColumn::replaceNumericValueAtIndex(int64_t index, double value, DSError *error)
{
    const int64_t records = records_of(this);
    if (index < 0 || index >= records) {
        ds_set_error(error, DSModelError::NoSuchRecord, "There is no record " + std::to_string(index + 1) + " in the column.");
        return false;
    }
    const double *v = nullptr;
    const int64_t n = getValues(&v);
    if (index < n) {
        if ((std::isnan(v[index]) && std::isnan(value)) || std::memcmp(&v[index], &value, sizeof value) == 0)
            return true;
        if (!is_edited())
            setIs_edited(true);
        uint8_t bytes[sizeof(double)];
        std::memcpy(bytes, &value, sizeof bytes);
        if (!replaceBytesOfDataKey("values", size_t(index) * sizeof(double), bytes)) {
            ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
            return false;
        }
        return true;
    }
    // A record past the stored values: the buffer grows to the table's records.
    if (std::isnan(value))
        return true;
    if (!fillWriteBufferFromStored(records, 0)) {
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    temp_values.entries[index] = value;
    setIs_edited(true);
    const bool ok = saveUnpacked(error);
    ds_recursive_purge(this);
    return ok;
}

std::shared_ptr<const DSData> DSNumericDataColumn::unpackedDataForKey(const std::string &key) const
{
    // The values read so far are the expansion of this very stream.
    if (key == "values" && set_up_ && expansion_->from == primitiveValueForKey(values_key()).sharedData())
        if (std::shared_ptr<const DSData> block = expansion_->data.unpackedBlock())
            return block;
    return DSNumericColumn::unpackedDataForKey(key);
}

void DSNumericDataColumn::willReplaceBytesOfDataKey(const std::string &key)
{
    DSNumericColumn::willReplaceBytesOfDataKey(key);
    if (key != "values")
        return;
    // The block is written where it lies only when nothing else holds it.
    if (expansion_) {
        expansion_->data = DSColumnBytes();
        expansion_->from.reset();
    }
}

void DSNumericDataColumn::didReplaceBytesOfDataKey(const std::string &key, size_t offset, size_t length)
{
    DSNumericColumn::didReplaceBytesOfDataKey(key, offset, length);
    if (key != "values")
        return;
    if (set_up_) {
        Expansion &e = *expansion_;
        const DSValue stored = values();
        e.data = ds_column_expand(stored);
        e.from = stored.sharedData();
        const int64_t records = records_of(this);
        const double *v = reinterpret_cast<const double *>(e.data.data());
        const int64_t end = std::min<int64_t>(int64_t((offset + length) / sizeof(double)), records);
        for (int64_t i = int64_t(offset / sizeof(double)); i < end; ++i) {
            if (std::isnan(v[i])) {
                if (!e.nan_mask) {
                    e.nan_mask = static_cast<uint8_t *>(std::calloc(size_t((records + 7) / 8), 1));
                    if (!e.nan_mask) {
                        // Read again from the start on the next look.
                        teardown();
                        break;
                    }
                    e.nan_mask_len = (records + 7) / 8;
                }
                ds_mask_set(e.nan_mask, i);
            } else if (e.nan_mask) {
                e.nan_mask[i >> 3] = static_cast<uint8_t>(e.nan_mask[i >> 3] & ~(1u << (i & 7)));
            }
        }
    }
    if (length > 0)
        ds_recursive_purge(this);
}

bool DSNumericDataColumn::dropRows(const std::vector<int64_t> &rows, DSError *error)
{
    const int64_t records = records_of(this);
    const double *v = nullptr;
    const int64_t n = getValues(&v);
    std::vector<int64_t> sorted(rows);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    temp_values.release();
    if (!temp_values.reserve(records)) {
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
        temp_values.entries[k++] = i < n ? v[i] : std::nan("");
    }
    temp_values.used = k;
    return saveUnpacked(error);
}

bool DSNumericDataColumn::addRows(int64_t count, DSError *error)
{
    const int64_t records = records_of(this);
    if (!fillWriteBufferFromStored(records, std::max<int64_t>(count, 0))) {
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    for (int64_t j = 0; j < count; ++j)
        temp_values.entries[temp_values.used++] = std::nan("");
    return saveUnpacked(error);
}

bool DSNumericDataColumn::replaceAllValuesWithValuesFromColumn(DSColumn *column, DSError *error)
{
    if (!column)
        return false;
    bool ok = true;
    if (column->entity()->name() == "DSNumericDataColumn") {
        setValueForKey(values_key(), column->valueForKey("values"));
    } else if (auto *text = dynamic_cast<DSTextColumn *>(column)) {
        temp_values.release();
        const char *const *strings = nullptr;
        const int64_t n = text->getTextValues(&strings);
        for (int64_t i = 0; i < n; ++i) {
            const char *s = strings[i];
            if (!(s && *s ? appendTextValue(s) : appendEmptyValue())) {
                temp_values.release();
                ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to convert the column \"" + name() + "\".");
                return false;
            }
        }
        ok = saveUnpacked(error);
    } else {
        return false;
    }
    teardown();
    ds_recursive_purge(this);
    return ok;
}
