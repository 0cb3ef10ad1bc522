#include "DSTextDataColumn.h"
#include "DSModelError.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DSTable.h"
#include "ds_column_storage.h"
#include "ds_parallel.h"
#include "store/DSManagedObjectModel.h"

namespace {

int64_t records_of(const DSColumn *column)
{
    const DSTable *table = column->table();
    return table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
}

int64_t read_offset(const DSColumnBytes &offsets, int64_t i)
{
    int64_t v;
    std::memcpy(&v, offsets.data() + i * 8, 8);
    return v;
}

// Whether an offset names a text that is there and not empty; text_end is
// where the last whole text ends.
bool offset_is_text(int64_t offset, const DSColumnBytes &text, int64_t text_end)
{
    return offset >= 0 && offset < text_end && text.data()[offset] != 0;
}

// The length of the text buffer up to the NUL of its last text: bytes after
// it (a buffer cut short) belong to no text that can be read.
int64_t whole_texts_length(const DSColumnBytes &text)
{
    const void *nul = text.empty() ? nullptr : ::memrchr(text.data(), 0, text.size());
    return nul ? int64_t(static_cast<const uint8_t *>(nul) - text.data()) + 1 : 0;
}

} // namespace

DSTextDataColumn::DSTextDataColumn()
{
    temp_text.front = kDSUnpackedMarkLength;
    temp_offsets.front = kDSUnpackedMarkLength;
}

DSTextDataColumn::~DSTextDataColumn()
{
    std::free(temp_blank_mask_);
}

void DSTextDataColumn::setDefaultValues()
{
    DSTextColumn::setDefaultValues();
    setValueForKey("text_values", DSValue::data(DSData()));
    setValueForKey("text_offsets", DSValue::data(DSData()));
    setTreat_as_categories(false);
}

bool DSTextDataColumn::validateStoredValues(std::string *problem) const
{
    // Every text ends in its NUL, so the buffer does: a text read from any
    // offset inside it ends inside it. An offset past the end reads as
    // missing; one below -1 was never written.
    const DSTable *owner = table();
    const int64_t records = owner ? std::max<int64_t>(owner->numberOfRecords(), 0) : -1;
    const DSStoredBufferFacts text =
        ds_column_examine(primitiveValueForKey("text_values"), nullptr,
                          ds_column_buffer_bound(records, uint64_t(kDSMaxTextValueLength) + 1));
    const DSStoredBufferFacts offsets =
        ds_column_examine(primitiveValueForKey("text_offsets"), [](int64_t offset) { return offset >= -1; },
                          ds_column_buffer_bound(records, 8));
    if (text.too_long || offsets.too_long)
        *problem = "the texts of the column \u201c" + name() + "\u201d hold more than its " +
                   std::to_string(records) + " records can";
    else if (text.length > 0 && text.last != 0)
        *problem = "the texts of the column \u201c" + name() + "\u201d do not end where a text ends";
    else if (offsets.length % 8 != 0 || !offsets.entries_ok)
        *problem = "the text offsets of the column \u201c" + name() + "\u201d are not offsets of records";
    else
        return true;
    return false;
}

void DSTextDataColumn::setup() { setUpColumns({this}); }

void DSTextDataColumn::setUpColumns(const std::vector<DSTextDataColumn *> &columns)
{
    // The stored values are read here; only their expansion runs on the pool.
    std::vector<DSTextDataColumn *> pending;
    std::vector<DSValue> stored;
    for (DSTextDataColumn *c : columns) {
        if (!c || std::find(pending.begin(), pending.end(), c) != pending.end())
            continue;
        const DSValue text = c->text_values(), offsets = c->text_offsets();
        if (c->set_up_ && (c->expanded_text_from_ != text.sharedData() ||
                           c->expanded_offsets_from_ != offsets.sharedData()))
            c->teardown();
        if (c->set_up_)
            continue;
        pending.push_back(c);
        stored.push_back(text);
        stored.push_back(offsets);
    }
    std::vector<DSColumnBytes> expanded(stored.size());
    ds_parallel_apply(stored.size(), [&](size_t k) { expanded[k] = ds_column_expand(stored[k]); });
    for (size_t k = 0; k < pending.size(); ++k)
        pending[k]->finishSetup(stored[2 * k], stored[2 * k + 1], std::move(expanded[2 * k]),
                                std::move(expanded[2 * k + 1]));
}

void DSTextDataColumn::finishSetup(const DSValue &text, const DSValue &offsets, DSColumnBytes expanded_text,
                                   DSColumnBytes expanded_offsets)
{
    decompressed_text_ = std::move(expanded_text);
    text_end_ = whole_texts_length(decompressed_text_);
    decompressed_offsets_ = std::move(expanded_offsets);
    expanded_text_from_ = text.sharedData();
    expanded_offsets_from_ = offsets.sharedData();
    set_up_ = true;
    std::free(temp_blank_mask_);
    temp_blank_mask_ = nullptr;
    temp_blank_mask_len_ = 0;
    blanks_pending_ = true;
}

void DSTextDataColumn::findBlanks(bool trust_index)
{
    if (!blanks_pending_)
        return;
    blanks_pending_ = false;
    const int64_t records = records_of(this);
    const int64_t n = int64_t(decompressed_offsets_.size() / 8);
    // An index over every record without a missing entry: no record is blank.
    if (trust_index && has_index_ && !index_counts_.empty() && index_counts_records_ == records && n >= records &&
        temp_index.used > 0 && temp_index.entries[temp_index.used - 1])
        return;
    auto mark = [&](int64_t i) {
        if (!temp_blank_mask_) {
            temp_blank_mask_len_ = (records + 7) / 8;
            temp_blank_mask_ = static_cast<uint8_t *>(std::calloc(size_t(temp_blank_mask_len_), 1));
            if (!temp_blank_mask_) {
                temp_blank_mask_len_ = 0;
                return false;
            }
        }
        ds_mask_set(temp_blank_mask_, i);
        return true;
    };
    // Most columns have no blank record: look for one in parallel first.
    std::atomic<bool> any_blank{false};
    ds_parallel_for(24, uint64_t(std::max<int64_t>(std::min(n, records), 0)), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e && !any_blank.load(std::memory_order_relaxed); ++i)
            if (!offset_is_text(read_offset(decompressed_offsets_, i), decompressed_text_, text_end_))
                any_blank.store(true, std::memory_order_relaxed);
    });
    for (int64_t i = 0; any_blank && i < std::min(n, records); ++i)
        if (!offset_is_text(read_offset(decompressed_offsets_, i), decompressed_text_, text_end_) && !mark(i))
            return;
    if (n < records && mark(n))
        ds_mask_set_range(temp_blank_mask_, n, records);
}

void DSTextDataColumn::teardown()
{
    decompressed_text_ = DSColumnBytes();
    text_end_ = 0;
    decompressed_offsets_ = DSColumnBytes();
    expanded_text_from_.reset();
    expanded_offsets_from_.reset();
    set_up_ = false;
    std::free(temp_blank_mask_);
    temp_blank_mask_ = nullptr;
    temp_blank_mask_len_ = 0;
    blanks_pending_ = false;
    temp_pointers.release();
    pointers_complete_ = false;
    purgeIndex();
    purgeStats();
}

void DSTextDataColumn::freeWriteBuffers()
{
    temp_text.release();
    temp_offsets.release();
}

void DSTextDataColumn::didTurnIntoFault()
{
    freeWriteBuffers();
    teardown();
    DSTextColumn::didTurnIntoFault();
}

std::optional<DSTextColumn::TextOffsets> DSTextDataColumn::textOffsets()
{
    // An undo or redo may have put other stored buffers back.
    if (set_up_ && (expanded_text_from_ != text_values().sharedData() ||
                    expanded_offsets_from_ != text_offsets().sharedData()))
        teardown();
    if (!set_up_)
        setup();
    return TextOffsets{reinterpret_cast<const char *>(decompressed_text_.data()), text_end_,
                       decompressed_offsets_.data(), int64_t(decompressed_offsets_.size() / 8)};
}

int64_t DSTextDataColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    // An undo or redo may have put other stored buffers back.
    if (set_up_ && (expanded_text_from_ != text_values().sharedData() ||
                    expanded_offsets_from_ != text_offsets().sharedData()))
        teardown();
    if (!set_up_)
        setup();
    const int64_t records = records_of(this);
    if (offset < 0 || offset >= records) {
        if (values)
            *values = nullptr;
        return 0;
    }
    const int64_t count = (limit > 0 && limit < records - offset) ? limit : records - offset;
    if (pointers_complete_ && temp_pointers.used == records) {
        if (values)
            *values = temp_pointers.entries + offset;
        return count;
    }
    pointers_complete_ = false;
    if (!temp_pointers.reserve(count)) {
        if (values)
            *values = nullptr;
        return 0;
    }
    const int64_t n = int64_t(decompressed_offsets_.size() / 8);
    const char *text = reinterpret_cast<const char *>(decompressed_text_.data());
    const int64_t text_len = text_end_;
    ds_parallel_for(24, uint64_t(count), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            const int64_t record = offset + i;
            const int64_t at = record < n ? read_offset(decompressed_offsets_, record) : -1;
            temp_pointers.entries[i] = at >= 0 && at < text_len ? text + at : nullptr;
        }
    });
    temp_pointers.used = count;
    pointers_complete_ = offset == 0 && count == records;
    if (values)
        *values = temp_pointers.entries;
    return count;
}

int64_t DSTextDataColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    getTextValues(nullptr, 0, 1);
    findBlanks(true);
    if (apply_missing_values_predicate() && missing_values_predicate().kind() == DSValue::Kind::Predicate) {
        const int64_t length = setupMissingMaskAtOffset(offset, limit);
        uint8_t *bits = missingMaskBytes();
        if (bits && temp_blank_mask_)
            for (int64_t j = std::max<int64_t>(offset, 0) / 8; j < std::min(length, temp_blank_mask_len_); ++j)
                bits[j] |= temp_blank_mask_[j];
        if (mask)
            *mask = bits;
        return length;
    }
    if (mask)
        *mask = temp_blank_mask_;
    return temp_blank_mask_ ? temp_blank_mask_len_ : 0;
}

int64_t DSTextDataColumn::getCounts(const ds_txt_counts_s **counts, const uint8_t *mask, int64_t length)
{
    const int32_t *weights = nullptr;
    if (mask || getFrequencyWeights(&weights) > 0 || apply_missing_values_predicate())
        return DSTextColumn::getCounts(counts, mask, length);
    const char *const *index = nullptr;
    const int64_t n = getIndex(&index);
    const int32_t *indexed = nullptr;
    int64_t bins = 0;
    const int64_t records = getIndexedValues(&indexed, &bins);
    const uint8_t *missing = nullptr;
    const int64_t missing_length = getMissingMask(&missing);
    KeptCounts &kept = kept_counts_;
    if (kept.valid && kept.index == index && int64_t(kept.counts.size()) == n && kept.indexed == indexed &&
        kept.records == records && kept.missing == missing && kept.missing_length == missing_length) {
        if (counts)
            *counts = kept.counts.data();
        return n;
    }
    kept.valid = false;
    const ds_txt_counts_s *fresh = nullptr;
    const int64_t got = DSTextColumn::getCounts(&fresh, mask, length);
    if (counts)
        *counts = fresh;
    if (got != n || !fresh || n <= 0)
        return got;
    kept.counts.assign(fresh, fresh + n);
    kept.index = index;
    kept.indexed = indexed;
    kept.records = records;
    kept.missing = missing;
    kept.missing_length = missing_length;
    kept.valid = true;
    return got;
}

void DSTextDataColumn::purgeIndex()
{
    kept_counts_.valid = false;
    DSTextColumn::purgeIndex();
}

void DSTextDataColumn::purgeStats()
{
    kept_counts_.valid = false;
    DSTextColumn::purgeStats();
}

// --- Import

bool DSTextDataColumn::appendTextValue(const char *text)
{
    if (!text)
        return appendEmptyValue();
    return appendTextValue(text, int64_t(std::strlen(text)));
}

namespace {

// Room for `more` entries after `used`, doubling from `first_capacity`
// (16 for entries appended a few at a time, so that a column of few values
// stays small; 1 where the caller writes all it has at once).
template <class T> bool grow_for(ds_cache_buffer<T> &buffer, int64_t more, int64_t first_capacity = 16)
{
    const int64_t needed = (buffer.entries ? buffer.used : 0) + more;
    if (buffer.entries && needed <= buffer.capacity)
        return true;
    const bool first = !buffer.entries;
    const int64_t capacity = std::max<int64_t>(first ? first_capacity : buffer.capacity * 2, needed);
    if (!buffer.reserve(capacity))
        return false;
    if (first)
        buffer.used = 0;
    return true;
}

template <class T> bool reserve_exactly(ds_cache_buffer<T> &buffer, int64_t count)
{
    if (buffer.entries && count <= buffer.capacity)
        return true;
    const bool first = !buffer.entries;
    if (!buffer.reserve(std::max<int64_t>(count, 1)))
        return false;
    if (first)
        buffer.used = 0;
    return true;
}

} // namespace

bool DSTextDataColumn::reserveValues(int64_t records, int64_t textBytes)
{
    return reserve_exactly(temp_offsets, records) && reserve_exactly(temp_text, textBytes);
}

bool DSTextDataColumn::appendTextValue(const char *bytes, int64_t length)
{
    if (!grow_for(temp_offsets, 1))
        return false;
    if (length <= 0 || !bytes) {
        temp_offsets.entries[temp_offsets.used++] = -1;
        return true;
    }
    if (!grow_for(temp_text, length + 1))
        return false;
    std::memcpy(temp_text.entries + temp_text.used, bytes, size_t(length));
    temp_text.entries[temp_text.used + length] = '\0';
    temp_offsets.entries[temp_offsets.used++] = temp_text.used;
    temp_text.used += length + 1;
    return true;
}

bool DSTextDataColumn::appendTextValues(const char *bytes, int64_t byteCount, const int64_t *offsets, int64_t n)
{
    if (n <= 0)
        return true;
    if (!grow_for(temp_offsets, n) || (byteCount > 0 && !grow_for(temp_text, byteCount)))
        return false;
    const int64_t base = temp_text.entries ? temp_text.used : 0;
    if (byteCount > 0) {
        std::memcpy(temp_text.entries + base, bytes, size_t(byteCount));
        temp_text.used = base + byteCount;
    }
    int64_t *out = temp_offsets.entries + temp_offsets.used;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t at = offsets[i];
        out[i] = at >= 0 && at < byteCount && bytes[at] != 0 ? base + at : -1;
    }
    temp_offsets.used += n;
    return true;
}

int64_t *DSTextDataColumn::appendOffsetsInPlace(int64_t n)
{
    n = std::max<int64_t>(n, 0);
    if (!grow_for(temp_offsets, n, 1))
        return nullptr;
    int64_t *out = temp_offsets.entries + temp_offsets.used;
    temp_offsets.used += n;
    return out;
}

char *DSTextDataColumn::appendTextsInPlace(int64_t bytes, int64_t *at)
{
    bytes = std::max<int64_t>(bytes, 0);
    if (!grow_for(temp_text, bytes, 1))
        return nullptr;
    *at = temp_text.used;
    char *out = temp_text.entries + temp_text.used;
    temp_text.used += bytes;
    return out;
}

bool DSTextDataColumn::appendEmptyValues(int64_t n)
{
    if (n <= 0)
        return true;
    if (!grow_for(temp_offsets, n))
        return false;
    std::fill_n(temp_offsets.entries + temp_offsets.used, n, int64_t(-1));
    temp_offsets.used += n;
    return true;
}

bool DSTextDataColumn::appendEmptyValue()
{
    return appendTextValue("", 0);
}

bool DSTextDataColumn::fillWithEmptyValuesUpTo(int64_t count)
{
    return appendEmptyValues(count - (temp_offsets.entries ? temp_offsets.used : 0));
}

bool DSTextDataColumn::saveToIndex(int64_t sourceIndex, DSManagedObject *tableLink, DSError *error)
{
    if (!ds_finish_imported_column(this, this, sourceIndex, tableLink, error))
        return false;
    // A column of few distinct texts (missing values counting as one) is
    // analysed as categories.
    if (!treat_as_categories())
        setTreat_as_categories(numberOfUniqueValuesIsLessThanOrEqualTo(150));
    return true;
}

bool DSTextDataColumn::save(DSError *error)
{
    return store(true, error);
}

bool DSTextDataColumn::saveUnpacked(DSError *error)
{
    return store(false, error);
}

bool DSTextDataColumn::store(bool pack, DSError *error)
{
    bool ok = true;
    if (temp_offsets.used > 0) {
        const std::span<const uint8_t> text(reinterpret_cast<const uint8_t *>(temp_text.entries),
                                            size_t(std::max<int64_t>(temp_text.entries ? temp_text.used : 0, 0)));
        const std::span<const uint8_t> offsets(reinterpret_cast<const uint8_t *>(temp_offsets.entries),
                                               size_t(temp_offsets.used) * 8);
        if (!pack) {
            setValueForKey("text_values", ds_column_unpacked_value(temp_text));
            setValueForKey("text_offsets", ds_column_unpacked_value(temp_offsets));
            freeWriteBuffers();
            teardown();
            return true;
        }
        std::optional<DSData> compressed[2];
        DSError errors[2];
        // The two buffers compress at the same time.
        ds_parallel_apply(2, [&](size_t k) {
            compressed[k] = ds_column_deflate(k == 0 ? text : offsets, &errors[k]);
        });
        if (compressed[0] && compressed[1]) {
            setValueForKey("text_values", DSValue::data(std::move(*compressed[0])));
            setValueForKey("text_offsets", DSValue::data(std::move(*compressed[1])));
        } else {
            // The stored texts stay; empty buffers would lose them all.
            ds_set_error(error, DSModelError::CompressFailed, "The texts of the column \"" + name() + "\" could not be compressed.");
            ok = false;
        }
    } else {
        setValueForKey("text_values", DSValue::data(DSData()));
        setValueForKey("text_offsets", DSValue::data(DSData()));
    }
    freeWriteBuffers();
    teardown();
    return ok;
}

// --- Edits

std::vector<int64_t> DSTextDataColumn::storedOffsets(int64_t records)
{
    getTextValues(nullptr, 0, 1);
    const int64_t n = int64_t(decompressed_offsets_.size() / 8);
    std::vector<int64_t> offsets(size_t(records), -1);
    for (int64_t i = 0; i < std::min(n, records); ++i)
        offsets[size_t(i)] = read_offset(decompressed_offsets_, i);
    return offsets;
}

bool DSTextDataColumn::storeOffsets(const std::vector<int64_t> &offsets, DSError *error)
{
    if (offsets.empty()) {
        setValueForKey("text_offsets", DSValue::data(DSData()));
        teardown();
        return true;
    }
    std::optional<DSData> compressed =
        ds_column_deflate({reinterpret_cast<const uint8_t *>(offsets.data()), offsets.size() * 8}, error);
    if (!compressed) {
        ds_set_error(error, DSModelError::CompressFailed, "The texts of the column \"" + name() + "\" could not be compressed.");
        teardown();
        return false;
    }
    setValueForKey("text_offsets", DSValue::data(std::move(*compressed)));
    teardown();
    return true;
}

bool DSTextDataColumn::replaceTextValueAtIndex(int64_t index, const char *value, DSError *error)
{
    const int64_t records = records_of(this);
    if (index < 0 || index >= records) {
        ds_set_error(error, DSModelError::NoSuchRecord, "There is no record " + std::to_string(index + 1) + " in the column.");
        return false;
    }
    const char *s = value ? value : "";
    const size_t length = std::strlen(s);
    if (int64_t(length) > kDSMaxTextValueLength) {
        ds_set_error(error, DSModelError::TextTooLong, "The text is longer than a value of the column \"" + name() + "\" may be.");
        return false;
    }
    getTextValues(nullptr, 0, 1);
    const int64_t n = int64_t(decompressed_offsets_.size() / 8);
    const int64_t at = index < n ? read_offset(decompressed_offsets_, index) : -1;
    // An empty text stays an empty text (its own NUL), not a missing one.
    if (at >= 0 && at < text_end_ && std::strcmp(reinterpret_cast<const char *>(decompressed_text_.data()) + at, s) == 0)
        return true;
    // Texts no record names any more count against the bound a stored
    // column is checked with when the document is opened.
    const uint64_t bound = ds_column_buffer_bound(records, uint64_t(kDSMaxTextValueLength) + 1);
    if (index >= n || decompressed_text_.size() + length + 1 > bound)
        return replaceTextValueByRewriting(index, s, length, error);
    if (!is_edited())
        setIs_edited(true);
    // The new text goes after the others; the old one stays, unreferenced.
    const int64_t offset = int64_t(decompressed_text_.size());
    if (!appendBytesToDataKey("text_values", {reinterpret_cast<const uint8_t *>(s), length + 1})) {
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    if (!replaceBytesOfDataKey("text_offsets", size_t(index) * 8, {reinterpret_cast<const uint8_t *>(&offset), 8})) {
        // The appended text names no record; the undo cuts it off.
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    return true;
}

bool DSTextDataColumn::replaceTextValueByRewriting(int64_t index, const char *value, size_t length, DSError *error)
{
    const int64_t records = records_of(this);
    const char *const *texts = nullptr;
    const int64_t n = getTextValues(&texts, 0, records);
    freeWriteBuffers();
    auto append = [&](const char *text, size_t size) {
        if (!text || size > 0)
            return appendTextValue(text, int64_t(size));
        // An empty text keeps a NUL of its own.
        if (!grow_for(temp_offsets, 1) || !grow_for(temp_text, 1))
            return false;
        temp_text.entries[temp_text.used] = '\0';
        temp_offsets.entries[temp_offsets.used++] = temp_text.used++;
        return true;
    };
    bool ok = reserveValues(records, 0);
    for (int64_t i = 0; i < records && ok; ++i) {
        const char *text = i == index ? value : i < n && texts ? texts[i] : nullptr;
        ok = append(text, i == index ? length : text ? std::strlen(text) : 0);
    }
    if (!ok) {
        freeWriteBuffers();
        ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column \"" + name() + "\".");
        return false;
    }
    setIs_edited(true);
    const bool stored = saveUnpacked(error);
    ds_recursive_purge(this);
    return stored;
}

std::shared_ptr<const DSData> DSTextDataColumn::unpackedDataForKey(const std::string &key) const
{
    // The texts read so far are the expansion of this very stream.
    if (set_up_ && key == "text_values" && expanded_text_from_ == primitiveValueForKey(key).sharedData())
        if (std::shared_ptr<const DSData> block = decompressed_text_.unpackedBlock())
            return block;
    if (set_up_ && key == "text_offsets" && expanded_offsets_from_ == primitiveValueForKey(key).sharedData())
        if (std::shared_ptr<const DSData> block = decompressed_offsets_.unpackedBlock())
            return block;
    return DSTextColumn::unpackedDataForKey(key);
}

void DSTextDataColumn::willReplaceBytesOfDataKey(const std::string &key)
{
    DSTextColumn::willReplaceBytesOfDataKey(key);
    // The block is written where it lies only when nothing else holds it.
    if (key == "text_values") {
        text_before_edit_ = decompressed_text_.data();
        decompressed_text_ = DSColumnBytes();
        expanded_text_from_.reset();
    } else if (key == "text_offsets") {
        decompressed_offsets_ = DSColumnBytes();
        expanded_offsets_from_.reset();
    }
}

void DSTextDataColumn::didReplaceBytesOfDataKey(const std::string &key, size_t offset, size_t length)
{
    DSTextColumn::didReplaceBytesOfDataKey(key, offset, length);
    if (key != "text_values" && key != "text_offsets")
        return;
    if (set_up_) {
        const DSValue stored = valueForKey(key);
        if (key == "text_values") {
            decompressed_text_ = ds_column_expand(stored);
            expanded_text_from_ = stored.sharedData();
            text_end_ = whole_texts_length(decompressed_text_);
            // Texts that moved with their block leave every pointer behind;
            // a shorter block (an undo) leaves no record pointing past it,
            // since the record's offset was put back first.
            if (decompressed_text_.data() != text_before_edit_)
                pointers_complete_ = false;
        } else {
            decompressed_offsets_ = ds_column_expand(stored);
            expanded_offsets_from_ = stored.sharedData();
            refreshRecords(int64_t(offset / 8), int64_t((offset + length + 7) / 8));
        }
    }
    text_before_edit_ = nullptr;
    if (length > 0)
        ds_recursive_purge(this);
}

void DSTextDataColumn::refreshRecords(int64_t from, int64_t to)
{
    // The index may still be the one of the records before the change.
    findBlanks(false);
    const int64_t records = records_of(this);
    to = std::min({to, records, int64_t(decompressed_offsets_.size() / 8)});
    const char *text = reinterpret_cast<const char *>(decompressed_text_.data());
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
        const int64_t at = read_offset(decompressed_offsets_, i);
        if (pointers_complete_ && i < temp_pointers.used)
            temp_pointers.entries[i] = at >= 0 && at < text_end_ ? text + at : nullptr;
        if (offset_is_text(at, decompressed_text_, text_end_)) {
            if (temp_blank_mask_)
                temp_blank_mask_[i >> 3] = static_cast<uint8_t>(temp_blank_mask_[i >> 3] & ~(1u << (i & 7)));
            continue;
        }
        if (!temp_blank_mask_) {
            temp_blank_mask_len_ = (records + 7) / 8;
            temp_blank_mask_ = static_cast<uint8_t *>(std::calloc(size_t(temp_blank_mask_len_), 1));
            if (!temp_blank_mask_) {
                // Read again from the start on the next look.
                temp_blank_mask_len_ = 0;
                teardown();
                return;
            }
        }
        ds_mask_set(temp_blank_mask_, i);
    }
}

bool DSTextDataColumn::dropRows(const std::vector<int64_t> &rows, DSError *error)
{
    const int64_t records = records_of(this);
    const std::vector<int64_t> offsets = storedOffsets(records);
    std::vector<int64_t> sorted(rows);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int64_t> kept;
    kept.reserve(offsets.size());
    size_t next = 0;
    for (int64_t i = 0; i < records; ++i) {
        while (next < sorted.size() && sorted[next] < i)
            ++next;
        if (next < sorted.size() && sorted[next] == i)
            continue;
        kept.push_back(offsets[size_t(i)]);
    }
    return storeOffsets(kept, error);
}

bool DSTextDataColumn::addRows(int64_t count, DSError *error)
{
    std::vector<int64_t> offsets = storedOffsets(records_of(this));
    offsets.insert(offsets.end(), size_t(std::max<int64_t>(count, 0)), -1);
    return storeOffsets(offsets, error);
}

bool DSTextDataColumn::replaceAllValuesWithValuesFromColumn(DSColumn *column)
{
    if (!column || !column->isKindOfEntity("DSTextDataColumn"))
        return false;
    setValueForKey("text_values", column->valueForKey("text_values"));
    setValueForKey("text_offsets", column->valueForKey("text_offsets"));
    ds_recursive_purge(this);
    teardown();
    return true;
}
