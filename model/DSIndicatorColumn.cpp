#include "DSIndicatorColumn.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "DSTable.h"
#include "ds_column_index.h"
#include "ds_parallel.h"

namespace {

constexpr unsigned kChunks = 24;

int64_t records_of(const DSColumn *column)
{
    const DSTable *table = column->table();
    return table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
}

} // namespace

DSIndicatorColumn::~DSIndicatorColumn() = default;

int64_t DSIndicatorColumn::getBytes(const uint8_t **bytes, const uint8_t **missing)
{
    return getBytes(bytes, missing, 0, records_of(this));
}

int64_t DSIndicatorColumn::getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t offset, int64_t limit)
{
    (void)offset;
    (void)limit;
    return getBytes(bytes, missing);
}

void DSIndicatorColumn::setDefaultValues()
{
    DSColumn::setDefaultValues();
    setTreat_as_categories(true);
    setCategory_labels(DSValue::dictionary({{"0", DSValue::string("FALSE")}, {"1", DSValue::string("TRUE")}}));
}

void DSIndicatorColumn::awakeFromInsert()
{
    temp_index[0] = 0;
    temp_index[1] = 1;
    temp_index[2] = std::nanf("");
    DSColumn::awakeFromInsert();
}

void DSIndicatorColumn::awakeFromFetch()
{
    temp_index[0] = 0;
    temp_index[1] = 1;
    temp_index[2] = std::nanf("");
    DSColumn::awakeFromFetch();
}

void DSIndicatorColumn::didTurnIntoFault()
{
    temp_bytes.release();
    caches_.freeAll();
    DSColumn::didTurnIntoFault();
}

void DSIndicatorColumn::purgeIndex()
{
    caches_.freeIndexes();
    ds_purge_dependent_indexes(this, caches_);
}

void DSIndicatorColumn::purgeStats()
{
    DSColumn::purgeStats();
    caches_.purgeStats();
}

void DSIndicatorColumn::purgeImages()
{
    DSColumn::purgeImages();
    caches_.purgeImages();
}

std::optional<DSExpression> DSIndicatorColumn::defaultValueExpression() const
{
    return DSExpression::expressionForConstantValue(DSPredicateValue(true));
}

int64_t DSIndicatorColumn::getIndex(const float **index)
{
    const uint8_t *bytes = nullptr, *missing = nullptr;
    const int64_t length = getBytes(&bytes, &missing);
    if (index)
        *index = temp_index;
    if (!missing || length == 0)
        return 2;
    const int64_t records = std::min(records_of(this), length * 8);
    // Each chunk reports whether its range holds a missing record.
    uint8_t found[kChunks] = {};
    ds_parallel_for(kChunks, uint64_t(records), [&](unsigned c, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i)
            if (ds_mask_bit(missing, length, i)) {
                found[c] = 1;
                break;
            }
    });
    return std::any_of(std::begin(found), std::end(found), [](uint8_t f) { return f != 0; }) ? 3 : 2;
}

int64_t DSIndicatorColumn::numberOfBins()
{
    return getIndex(nullptr);
}

int64_t DSIndicatorColumn::numberOfUniqueValues()
{
    return getIndex(nullptr);
}

double DSIndicatorColumn::doubleValueAtIndex(int64_t index, double referenceTime)
{
    (void)referenceTime;
    const uint8_t *bytes = nullptr, *missing = nullptr;
    const int64_t length = getBytes(&bytes, &missing);
    if (ds_mask_bit(missing, length, index))
        return std::nan("");
    if (!bytes || length == 0)
        return 0;
    return ds_mask_bit(bytes, length, index) ? 1 : 0;
}

int64_t DSIndicatorColumn::getMissingMask(const uint8_t **mask)
{
    const uint8_t *bytes = nullptr, *missing = nullptr;
    const int64_t length = getBytes(&bytes, &missing);
    if (mask)
        *mask = missing;
    return missing ? length : 0;
}

int64_t DSIndicatorColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const uint8_t *bytes = nullptr, *missing = nullptr;
    const int64_t length = getBytes(&bytes, &missing, offset, limit);
    if (mask)
        *mask = missing;
    return missing ? length : 0;
}

int64_t DSIndicatorColumn::getIndexedValueOrder(const int32_t **order)
{
    if (order)
        *order = order_;
    return getIndex(nullptr);
}

int64_t DSIndicatorColumn::getIndexedValues(const int32_t **values, int64_t *bins)
{
    const int64_t n = getIndex(nullptr);
    const int32_t nan_position = n == 3 ? 2 : -1;
    const uint8_t *bytes = nullptr, *missing = nullptr;
    const int64_t length = getBytes(&bytes, &missing);
    const int64_t records = records_of(this);
    ds_cache_buffer<int32_t> &out = caches_->temp_indexed_values;
    if (records == 0 || !out.reserve(records)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    ds_parallel_for(kChunks, uint64_t(records), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            if (length == 0) {
                out.entries[i] = 0;
            } else if (ds_mask_bit(missing, length, i) && nan_position >= 0) {
                out.entries[i] = nan_position;
            } else {
                out.entries[i] = ds_mask_bit(bytes, length, i) ? 1 : 0;
            }
        }
    });
    out.used = records;
    caches_->temp_indexed_values_bins = n;
    if (values)
        *values = out.entries;
    if (bins)
        *bins = n;
    return records;
}

void DSIndicatorColumn::replaceAllLabelsWithExternalLabels(const DSValue &labels)
{
    setCategory_labels(DSValue());
    const DSValue::Dictionary &d = labels.dictionaryValue();
    // Number keys 0 and 1 arrive as their decimal texts, possibly "0.0".
    auto label_for = [&](double key) -> const DSValue * {
        for (const auto &[k, v] : d) {
            double x = std::nan("");
            const auto r = std::from_chars(k.data(), k.data() + k.size(), x);
            if (!k.empty() && r.ec == std::errc() && r.ptr == k.data() + k.size() && x == key &&
                v.kind() == DSValue::Kind::String)
                return &v;
        }
        return nullptr;
    };
    for (int value = 0; value <= 1; ++value) {
        const std::string key = value == 0 ? "0" : "1";
        const DSValue *label = nullptr;
        auto it = d.find(key);
        if (it != d.end() && it->second.kind() == DSValue::Kind::String)
            label = &it->second;
        else
            label = label_for(value);
        if (label)
            setCategoryLabel(label->stringValue(), key);
    }
}
