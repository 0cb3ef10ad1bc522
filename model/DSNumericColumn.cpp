#include "DSNumericColumn.h"

#include "DSNumberFormatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DSTable.h"
#include "ds_bins.h"
#include "ds_hue.h"
#include "ds_missing_values_predicate.h"
#include "ds_parallel.h"
#include "ds_sort.h"
#include "DSPartitionType.h"

namespace {

constexpr unsigned kChunks = 24;
constexpr uint64_t kMaskGranule = 512;
const double kNaN = std::nan("");

int64_t records_of(const DSColumn *column)
{
    const DSTable *table = column->table();
    return table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
}

// Reads a whole text as a double; NaN when it is none.
double parse_key(const std::string &key)
{
    if (key.empty())
        return kNaN;
    double v = kNaN;
    const char *end = key.data() + key.size();
    auto r = std::from_chars(key.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return kNaN;
    return v;
}

void set_bit(uint8_t *mask, int64_t i)
{
    mask[i >> 3] = static_cast<uint8_t>(mask[i >> 3] | (1u << (i & 7)));
}

// Runs body(i) for the records [offset, end) in aligned chunks, so chunks
// never write the same byte of a mask.
template <class Body>
void for_records_aligned(int64_t offset, int64_t end, Body &&body)
{
    if (end <= offset)
        return;
    ds_parallel_for_aligned(kChunks, static_cast<uint64_t>(end), kMaskGranule,
                            [&](unsigned, int64_t s, int64_t e) {
                                for (int64_t i = std::max(s, offset); i < e; ++i)
                                    body(i);
                            });
}

} // namespace

DSNumericColumn::~DSNumericColumn()
{
    std::free(temp_index.entries);
}

std::string DSNumericColumn::labelKey(double value)
{
    if (std::isnan(value))
        return std::string();
    if (value == 0)
        value = 0; // -0 shares the key of 0
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// --- Values

int64_t DSNumericColumn::getValues(const double **values)
{
    return getValues(values, 0, records_of(this));
}

int64_t DSNumericColumn::getValues(const double **values, int64_t offset, int64_t limit)
{
    const double *all = nullptr;
    const int64_t n = getValues(&all);
    if (offset < 0 || offset >= n || !all) {
        if (values)
            *values = nullptr;
        return 0;
    }
    if (values)
        *values = all + offset;
    return std::min(limit, n - offset);
}

double DSNumericColumn::doubleValueAtIndex(int64_t index, double referenceTime)
{
    (void)referenceTime;
    const double *v = nullptr;
    return getValues(&v, index, 1) > 0 ? v[0] : kNaN;
}

std::optional<double> DSNumericColumn::numberValueAtOffset(int64_t offset)
{
    const double *v = nullptr;
    if (getValues(&v, offset, 1) > 0)
        return v[0];
    return std::nullopt;
}

// --- Life cycle

void DSNumericColumn::resetScalars()
{
    if (kept_)
        kept_->extremes = Extremes();
}

const DSNumericColumn::Extremes *DSNumericColumn::keptExtremes() const
{
    return kept_ && !std::isnan(kept_->extremes.min) && !std::isnan(kept_->extremes.max) ? &kept_->extremes
                                                                                         : nullptr;
}

void DSNumericColumn::keepExtremes(const Extremes &extremes)
{
    if (!kept_)
        kept_ = std::make_unique<Kept>();
    kept_->extremes = extremes;
}

const std::vector<double> *DSNumericColumn::keptQuantiles(int64_t n) const
{
    if (!kept_)
        return nullptr;
    auto it = kept_->quantiles.find(n);
    return it == kept_->quantiles.end() ? nullptr : &it->second;
}

void DSNumericColumn::keepQuantiles(int64_t n, std::vector<double> cuts)
{
    if (!kept_)
        kept_ = std::make_unique<Kept>();
    kept_->quantiles[n] = std::move(cuts);
}

void DSNumericColumn::setDefaultValues()
{
    DSColumn::setDefaultValues();
    setBoolForKey(categoriesKey(), false);
}

void DSNumericColumn::makeDependencies()
{
    // Made for every column of a table: the keys are made once.
    static const DSKey kFormatterEntity("DSNumberFormatter"), kPartitionEntity("DSNumericPartition");
    static const DSKey kNumberFormatter("number_formatter"), kQuantiles("quantile_count"), kColumn("column");
    static const DSKey kPartitions[] = {DSKey("pivot_partition"), DSKey("filter_partition"),
                                        DSKey("covariate_partition")};
    DSColumn::makeDependencies();
    if (!objectForKey(kNumberFormatter))
        if (DSManagedObject *formatter = insertDependentObject(kFormatterEntity))
            setObjectForKey(kNumberFormatter, formatter);
    // The partitions belong to the derived-columns layer; a model without
    // them makes none.
    for (const DSKey &key : kPartitions) {
        const DSRelationshipDescription *relationship = entity()->propertyForKey(key).relationship;
        if (!relationship || objectForRelationship(relationship))
            continue;
        DSManagedObject *partition = insertDependentObject(kPartitionEntity);
        if (!partition)
            continue;
        if (&key == &kPartitions[0])
            partition->setInt64ForKey(kQuantiles, 6);
        partition->setObjectForKey(kColumn, this);
        setObjectForKey(key, partition);
    }
}

void DSNumericColumn::awakeFromInsert()
{
    DSColumn::awakeFromInsert();
    temp_index.used = 0;
    temp_values.used = 0;
    resetScalars();
}

void DSNumericColumn::awakeFromFetch()
{
    DSColumn::awakeFromFetch();
    temp_index.used = 0;
    temp_values.used = 0;
    resetScalars();
}

void DSNumericColumn::didTurnIntoFault()
{
    temp_values.release();
    temp_counts.release();
    std::free(temp_index.entries);
    temp_index = {};
    caches_.freeAll();
    if (kept_)
        kept_->quantiles.clear();
    DSColumn::didTurnIntoFault();
}

void DSNumericColumn::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    static const DSKey kNumberFormatter("number_formatter");
    DSColumn::appendManagedObjectDependencies(list);
    appendDependencies(list, objectForKey(kNumberFormatter));
}

// --- Purges

void DSNumericColumn::purgeIndex()
{
    std::free(temp_index.entries);
    temp_index = {};
    if (kept_)
        kept_->quantiles.clear();
    resetScalars();
    caches_.freeIndexes();
    ds_purge_dependent_indexes(this, caches_);
}

void DSNumericColumn::purgeStats()
{
    DSColumn::purgeStats();
    caches_.purgeStats();
    // Cut points are weighted by the table's row multiplier.
    if (kept_)
        kept_->quantiles.clear();
}

void DSNumericColumn::purgeImages()
{
    DSColumn::purgeImages();
    caches_.purgeImages();
}

// --- Missing records

bool DSNumericColumn::hasMissingValuesPredicate() const
{
    return apply_missing_values_predicate() && missing_values_predicate().kind() == DSValue::Kind::Predicate;
}

int64_t DSNumericColumn::setupMissingMaskAtOffset(int64_t offset, int64_t limit)
{
    const int64_t length = DSColumn::setupMissingMaskAtOffset(offset, limit);
    if (hasMissingValuesPredicate()) {
        const double *v = nullptr;
        const int64_t n = getValues(&v, offset, limit);
        applyMissingValuesPredicate(v, offset, n);
    }
    return length;
}

void DSNumericColumn::applyMissingValuesPredicate(const double *values, int64_t offset, int64_t n)
{
    using Op = DSComparisonPredicate::OperatorType;
    uint8_t *mask = missingMaskBytes();
    if (!mask || n <= 0 || !values)
        return;
    const int64_t end = offset + n;
    auto value_at = [&](int64_t i) { return values[i - offset]; };
    std::vector<double> listed;
    const DSValue labels_value = category_labels();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    for (const DSMissingValueTest &test : ds_missing_value_tests(missing_values_predicate())) {
        if (test.on_label) {
            const std::string *t = test.right.string();
            if (!t || (test.op != Op::EqualTo && test.op != Op::BeginsWith && test.op != Op::EndsWith &&
                       test.op != Op::Contains))
                continue;
            const std::string pattern = ds_fold_case(t->c_str());
            for (const auto &[key, label] : labels) {
                const double v = parse_key(key);
                if (std::isnan(v) || label.kind() != DSValue::Kind::String)
                    continue;
                if (ds_text_matches(ds_fold_case(label.stringValue().c_str()), pattern, test.op))
                    listed.push_back(v);
            }
            continue;
        }
        if (test.op == Op::Between) {
            const DSPredicateValue::Array *pair = test.right.array();
            if (!pair || pair->size() != 2)
                continue;
            const double lo = (*pair)[0].doubleValue(), hi = (*pair)[1].doubleValue();
            for_records_aligned(offset, end, [&](int64_t i) {
                const double v = value_at(i);
                if (lo <= v && v <= hi)
                    set_bit(mask, i);
            });
            continue;
        }
        if (!test.right.isNumeric())
            continue;
        const double x = test.right.doubleValue();
        switch (test.op) {
        case Op::EqualTo: listed.push_back(x); break;
        case Op::LessThan:
            for_records_aligned(offset, end, [&](int64_t i) { if (value_at(i) < x) set_bit(mask, i); });
            break;
        case Op::LessThanOrEqualTo:
            for_records_aligned(offset, end, [&](int64_t i) { if (value_at(i) <= x) set_bit(mask, i); });
            break;
        case Op::GreaterThan:
            for_records_aligned(offset, end, [&](int64_t i) { if (value_at(i) > x) set_bit(mask, i); });
            break;
        case Op::GreaterThanOrEqualTo:
            for_records_aligned(offset, end, [&](int64_t i) { if (value_at(i) >= x) set_bit(mask, i); });
            break;
        case Op::NotEqualTo:
            // NaN is not equal to anything, so it is marked too.
            for_records_aligned(offset, end, [&](int64_t i) { if (!(value_at(i) == x)) set_bit(mask, i); });
            break;
        default: break;
        }
    }
    if (listed.empty())
        return;
    if (listed.size() < 4) {
        for_records_aligned(offset, end, [&](int64_t i) {
            const double v = value_at(i);
            for (double x : listed)
                if (v == x) {
                    set_bit(mask, i);
                    break;
                }
        });
        return;
    }
    std::sort(listed.begin(), listed.end());
    for_records_aligned(offset, end, [&](int64_t i) {
        const double v = value_at(i);
        if (std::binary_search(listed.begin(), listed.end(), v))
            set_bit(mask, i);
    });
}

int64_t DSNumericColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t records = records_of(this);
    const double *v = nullptr;
    const int64_t n = getValues(&v, offset, limit);
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    // Compared before adding, so a limit up to INT64_MAX cannot overflow.
    const int64_t end = limit > records - offset ? records : offset + std::max<int64_t>(limit, 0);
    uint8_t *bits = missingMaskBytes();
    if (bits)
        for_records_aligned(offset, end, [&](int64_t i) {
            // Records past the stored values are missing too.
            if (i - offset >= n || std::isnan(v[i - offset]))
                set_bit(bits, i);
        });
    if (mask)
        *mask = bits;
    return length;
}

// --- Index

int64_t DSNumericColumn::getIndex(const double **index)
{
    if (temp_index.used <= 0) {
        const double *v = nullptr;
        const int64_t n = getValues(&v);
        ds_num_build_index(v, n, records_of(this), &temp_index);
    }
    if (index)
        *index = temp_index.entries;
    return temp_index.used;
}

int64_t DSNumericColumn::getIndexedValues(const int32_t **values, int64_t *bins)
{
    const int64_t records = records_of(this);
    ds_cache_buffer<int32_t> &cache = caches_->temp_indexed_values;
    if (cache.entries && cache.used == records && records > 0) {
        if (values)
            *values = cache.entries;
        if (bins)
            *bins = caches_->temp_indexed_values_bins;
        return cache.used;
    }
    const double *index = nullptr;
    const int64_t index_count = getIndex(&index);
    const double *v = nullptr;
    const int64_t n = getValues(&v);
    if (records == 0 || !cache.reserve(records)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    ds_num_indexed_values(v, n, records, index, index_count, cache.entries);
    cache.used = records;
    caches_->temp_indexed_values_bins = index_count;
    if (values)
        *values = cache.entries;
    if (bins)
        *bins = index_count;
    return records;
}

int64_t DSNumericColumn::getIndexedValueOrder(const int32_t **order)
{
    const double *index = nullptr;
    const int64_t n = getIndex(&index);
    std::vector<int64_t> positions;
    for (const DSValue &v : ordered_values().arrayValue()) {
        double x = kNaN;
        if (v.isNumber())
            x = v.toDouble();
        else if (v.kind() == DSValue::Kind::String)
            x = parse_key(v.stringValue());
        else
            continue;
        positions.push_back(ds_num_index_position(index, n, x));
    }
    ds_cache_buffer<int32_t> &out = caches_->temp_ordered2unordered;
    if (!out.reserve(n)) {
        if (order)
            *order = nullptr;
        return 0;
    }
    ds_index_display_order(positions.data(), int64_t(positions.size()), n, out.entries);
    out.used = n;
    if (order)
        *order = out.entries;
    return n;
}

int64_t DSNumericColumn::numberOfBins()
{
    return getIndex(nullptr);
}

int64_t DSNumericColumn::numberOfUniqueValues()
{
    if (temp_index.used > 0)
        return temp_index.used;
    const double *v = nullptr;
    const int64_t n = getValues(&v);
    return ds_num_unique_count(v, n, records_of(this));
}

std::vector<double> DSNumericColumn::hueIndex()
{
    const double *index = nullptr;
    const int64_t n = getIndex(&index);
    const DSValue labels_value = category_labels();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    std::vector<double> hues(size_t(std::max<int64_t>(n, 0)));
    unsigned char key[11];
    for (int64_t j = 0; j < n; ++j) {
        const double v = index[j];
        if (std::isnan(v)) {
            hues[j] = kNaN;
            continue;
        }
        auto it = labels.find(labelKey(v));
        if (it != labels.end() && it->second.kind() == DSValue::Kind::String) {
            const double stored = DSColumnCategory::tableHueForLabel(this, it->second.stringValue());
            hues[j] = std::isnan(stored) ? ds_hue_for_string(it->second.stringValue().c_str()) : stored;
        } else {
            hues[j] = ds_hue_for_number(key, v);
        }
    }
    return hues;
}

int64_t DSNumericColumn::getCounts(const ds_num_counts_s **counts, const uint8_t *mask, int64_t length)
{
    const int32_t *indexed = nullptr;
    int64_t bins = 0;
    const int64_t records = getIndexedValues(&indexed, &bins);
    const double *index = nullptr;
    const int64_t n = getIndex(&index);
    const uint8_t *missing = nullptr;
    const int64_t missing_len = getMissingMask(&missing);
    const int32_t *weights = nullptr;
    const int64_t weights_count = getFrequencyWeights(&weights);
    if (!temp_counts.reserve(n)) {
        if (counts)
            *counts = nullptr;
        return 0;
    }
    for (int64_t j = 0; j < n; ++j)
        temp_counts.entries[j] = {index[j], 0, 1};
    if (records > 0)
        ds_num_counts(indexed, records, index, n, missing, missing_len, mask, length, weights, weights_count,
                      temp_counts.entries);
    temp_counts.used = n;
    if (counts)
        *counts = temp_counts.entries;
    return n;
}

std::vector<std::shared_ptr<DSNumericColumnCategory>> DSNumericColumn::categoriesForMask(const uint8_t *mask,
                                                                                          int64_t length)
{
    const ds_num_counts_s *counts = nullptr;
    const int64_t n = getCounts(&counts, mask, length);
    const DSValue labels_value = category_labels();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    const DSNumericColumnCategory::NumberFormatter formatter = NSNumberFormatter();
    std::vector<std::shared_ptr<DSNumericColumnCategory>> categories;
    categories.reserve(size_t(std::max<int64_t>(n, 0)));
    for (int64_t j = 0; j < n; ++j) {
        auto category = std::make_shared<DSNumericColumnCategory>(formatter);
        category->count = counts[j].count;
        category->is_missing = counts[j].is_missing > 0;
        category->numberValue = counts[j].value;
        category->index = j;
        category->column = this;
        if (!labels.empty()) {
            auto it = labels.find(labelKey(counts[j].value));
            if (it != labels.end() && it->second.kind() == DSValue::Kind::String)
                category->label = it->second.stringValue();
        }
        categories.push_back(std::move(category));
    }
    return categories;
}

// --- Bins

namespace {

std::vector<DSBinInfo> bin_objects(const std::vector<int64_t> &counts, int64_t binCount, double min, double max,
                                   bool empty, bool with_index)
{
    std::vector<DSBinInfo> bins;
    const double w = (max - min) / static_cast<double>(binCount);
    for (int64_t k = 0; k < binCount; ++k) {
        if (counts[k] == 0 && !empty)
            continue;
        const double lower = min + static_cast<double>(k) * w;
        const double upper = max - static_cast<double>(binCount - 1 - k) * w;
        bins.push_back(DSBinInfo::binInfoWithCount(counts[k], lower, upper, with_index ? k : 0));
    }
    return bins;
}

} // namespace

std::vector<DSBinInfo> DSNumericColumn::binsForMask(const uint8_t *mask, int64_t length, int64_t binCount,
                                                    double resolution, double min, double max, bool empty)
{
    if (std::isnan(min) || std::isnan(max) || binCount <= 0)
        return {};
    const double *v = nullptr;
    const int64_t n = getValues(&v);
    const int32_t *weights = nullptr;
    const int64_t weights_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts(size_t(binCount), 0);
    if (n > 0)
        ds_count_bins(v, weights_count >= n ? weights : nullptr, n, mask, length, counts.data(), min, max,
                      resolution, binCount);
    return bin_objects(counts, binCount, min, max, empty, true);
}

std::vector<std::vector<DSBinInfo>> DSNumericColumn::multipleBinsForMask(const uint8_t *mask, int64_t length,
                                                                         const int32_t *byIndex, int64_t count,
                                                                         int64_t binCount, double resolution,
                                                                         double min, double max, bool empty)
{
    if (binCount <= 0 || count <= 0 || !byIndex)
        return {};
    const double *v = nullptr;
    const int64_t n = getValues(&v);
    const int32_t *weights = nullptr;
    const int64_t weights_count = getFrequencyWeights(&weights);
    std::vector<int64_t> counts(size_t(binCount * count), 0);
    if (n > 0)
        ds_count_bins_by_group(v, weights_count >= n ? weights : nullptr, n, mask, length, counts.data(), min,
                               max, resolution, binCount, byIndex, count);
    std::vector<std::vector<DSBinInfo>> groups;
    for (int64_t g = 0; g < count; ++g) {
        std::vector<int64_t> group(counts.begin() + g * binCount, counts.begin() + (g + 1) * binCount);
        groups.push_back(bin_objects(group, binCount, min, max, empty, false));
    }
    return groups;
}

std::vector<DSBinInfo> DSNumericColumn::binsForDifferencesOverColumn(DSNumericColumn *other, const uint8_t *mask,
                                                                     int64_t length, int64_t binCount,
                                                                     double resolution, double min, double max,
                                                                     bool empty)
{
    if (std::isnan(min) || std::isnan(max) || binCount <= 0 || !other)
        return {};
    const double *a = nullptr;
    const int64_t n = getValues(&a);
    const double *b = nullptr;
    const int64_t m = other->getValues(&b);
    std::vector<int64_t> counts(size_t(binCount), 0);
    if (n > 0 && n == m) {
        const int32_t *weights = nullptr;
        const int64_t weights_count = getFrequencyWeights(&weights);
        ds_count_difference_bins(a, b, weights_count >= n ? weights : nullptr, n, mask, length, min, max,
                                 resolution, counts.data(), binCount);
    }
    return bin_objects(counts, binCount, min, max, empty, true);
}

// --- Sorted values

int64_t DSNumericColumn::getSortedValues(const double **values, const int64_t **index)
{
    ds_cache_buffer<double> &sorted = caches_->temp_sorted;
    ds_cache_buffer<int64_t> &sorted_index = caches_->temp_sorted_index;
    const bool cached = sorted.entries && (!index || sorted_index.entries);
    if (!cached) {
        sorted.release();
        sorted_index.release();
        const double *v = nullptr;
        const int64_t n = getValues(&v);
        const uint8_t *missing = nullptr;
        const int64_t missing_len = getMissingMask(&missing);
        int64_t kept = 0;
        for (int64_t i = 0; i < n; ++i)
            if (!ds_mask_bit(missing, missing_len, i) && !std::isnan(v[i]))
                ++kept;
        if (kept == 0) {
            if (values)
                *values = nullptr;
            if (index)
                *index = nullptr;
            return 0;
        }
        std::vector<int32_t> records;
        if (!sorted.reserve(kept) || (index && !sorted_index.reserve(kept)))
            return 0;
        if (index)
            records.resize(size_t(kept));
        int64_t k = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (ds_mask_bit(missing, missing_len, i) || std::isnan(v[i]))
                continue;
            sorted.entries[k] = v[i];
            if (index)
                records[size_t(k)] = static_cast<int32_t>(i);
            ++k;
        }
        ds_parallel_sort(sorted.entries, index ? records.data() : nullptr, kept);
        sorted.used = kept;
        if (index) {
            for (int64_t j = 0; j < kept; ++j)
                sorted_index.entries[j] = records[size_t(j)];
            sorted_index.used = kept;
        }
    }
    if (values)
        *values = sorted.entries;
    if (index)
        *index = sorted_index.entries;
    return sorted.used;
}

int64_t DSNumericColumn::getSortedDifferences(double **differences, int32_t **weights_out, DSNumericColumn *other,
                                              const uint8_t *mask, int64_t length)
{
    *differences = nullptr;
    if (weights_out)
        *weights_out = nullptr;
    if (!other)
        return 0;
    const double *a = nullptr, *b = nullptr;
    const int64_t n = getValues(&a);
    if (other->getValues(&b) != n || n == 0)
        return 0;
    const int64_t records = std::min(records_of(this), n);
    const uint8_t *ma = nullptr, *mb = nullptr;
    const int64_t la = getMissingMask(&ma);
    const int64_t lb = other->getMissingMask(&mb);
    const int32_t *weights = nullptr;
    const int64_t weights_count = getFrequencyWeights(&weights);
    int64_t kept = 0;
    for (int64_t i = 0; i < records; ++i)
        if (ds_row_mask_keeps(mask, length, i) && !ds_mask_bit(ma, la, i) && !ds_mask_bit(mb, lb, i))
            ++kept;
    if (kept == 0)
        return 0;
    double *d = static_cast<double *>(std::malloc(size_t(kept) * sizeof(double)));
    int32_t *w = static_cast<int32_t *>(std::malloc(size_t(kept) * sizeof(int32_t)));
    if (!d || !w) {
        std::free(d);
        std::free(w);
        return 0;
    }
    int64_t k = 0;
    for (int64_t i = 0; i < records; ++i) {
        if (!ds_row_mask_keeps(mask, length, i) || ds_mask_bit(ma, la, i) || ds_mask_bit(mb, lb, i))
            continue;
        d[k] = a[i] - b[i];
        w[k] = (weights && i < weights_count) ? weights[i] : 1;
        ++k;
    }
    ds_parallel_sort(d, w, kept);
    *differences = d;
    if (weights_out)
        *weights_out = w;
    else
        std::free(w);
    return kept;
}

int64_t DSNumericColumn::getSortedValues(double **values_out, int64_t **weights_out, int64_t *totalWeight,
                                         const uint8_t *mask, int64_t length)
{
    *values_out = nullptr;
    if (weights_out)
        *weights_out = nullptr;
    if (totalWeight)
        *totalWeight = 0;
    const int32_t *weights = nullptr;
    const int64_t weights_count = getFrequencyWeights(&weights);
    const bool need_records = mask || weights;
    const double *sorted = nullptr;
    const int64_t *records = nullptr;
    const int64_t n = getSortedValues(&sorted, need_records ? &records : nullptr);
    if (n == 0)
        return 0;
    double *v = static_cast<double *>(std::malloc(size_t(n) * sizeof(double)));
    int64_t *w = static_cast<int64_t *>(std::malloc(size_t(n) * sizeof(int64_t)));
    if (!v || !w) {
        std::free(v);
        std::free(w);
        return 0;
    }
    int64_t k = 0, total = 0;
    for (int64_t j = 0; j < n; ++j) {
        const int64_t record = records ? records[j] : j;
        if (records && !ds_row_mask_keeps(mask, length, record))
            continue;
        const int64_t weight = (weights && record < weights_count) ? weights[record] : 1;
        if (k > 0 && v[k - 1] == sorted[j]) {
            w[k - 1] += weight;
        } else {
            v[k] = sorted[j];
            w[k] = weight;
            ++k;
        }
        total += weight;
    }
    if (k == 0) {
        std::free(v);
        std::free(w);
        return 0;
    }
    *values_out = v;
    if (weights_out)
        *weights_out = w;
    else
        std::free(w);
    if (totalWeight)
        *totalWeight = total;
    return k;
}

// --- Names, labels and formats

std::optional<DSExpression> DSNumericColumn::defaultValueExpression() const
{
    return DSExpression::expressionForConstantValue(DSPredicateValue(0.0));
}

std::string DSNumericColumn::groupName() const
{
    if (treat_as_categories())
        return DSColumn::groupName();
    const DSManagedObject *partition = covariate_partition();
    if (!partition)
        return DSColumn::groupName();
    switch (partition->int64ForKey("partition_type", -1)) {
    case ds_partition_quantiles: return "quantile";
    case ds_partition_fixed_width: return "interval";
    case ds_partition_custom_cutoffs: return "group";
    default: return DSColumn::groupName();
    }
}

void DSNumericColumn::replaceAllLabelsWithExternalLabels(const DSValue &labels)
{
    setCategory_labels(DSValue());
    for (const auto &[key, label] : labels.dictionaryValue()) {
        if (label.kind() != DSValue::Kind::String)
            continue;
        // The empty text stands for missing values; any other key must read
        // as a number.
        if (key.empty()) {
            setCategoryLabel(label.stringValue(), std::string());
            continue;
        }
        const double v = parse_key(key);
        if (std::isnan(v))
            continue;
        setCategoryLabel(label.stringValue(), labelKey(v));
    }
}

DSNumericColumnCategory::NumberFormatter DSNumericColumn::NSNumberFormatter() const
{
    const DSManagedObject *formatter = number_formatter();
    if (formatter)
        return [formatter](double v) { return ds_string_from_number_format(formatter, v); };
    return [](double v) { return labelKey(v).empty() ? std::string("nan") : labelKey(v); };
}

int64_t DSNumericColumn::resolutionScheme() const
{
    // The scheme follows from the column's number format (durations and byte
    // counts step in their own units).
    const auto *formatter = dynamic_cast<const DSNumberFormatter *>(number_formatter());
    return formatter ? formatter->resolutionScheme() : 0;
}

bool DSNumericColumn::isDuration() const
{
    const DSManagedObject *formatter = number_formatter();
    return formatter && formatter->int64ForKey("number_style") == 500;
}

std::optional<std::string> DSNumericColumn::SPSSFormatString() const
{
    const auto *formatter = dynamic_cast<const DSNumberFormatter *>(number_formatter());
    return formatter ? formatter->SPSSFormatString() : std::nullopt;
}
std::optional<std::string> DSNumericColumn::StataFormatString() const
{
    const auto *formatter = dynamic_cast<const DSNumberFormatter *>(number_formatter());
    return formatter ? formatter->StataFormatString() : std::nullopt;
}
std::optional<std::string> DSNumericColumn::SASFormatString() const
{
    const auto *formatter = dynamic_cast<const DSNumberFormatter *>(number_formatter());
    return formatter ? formatter->SASFormatString() : std::nullopt;
}
std::optional<std::string> DSNumericColumn::ExcelFormatString() const
{
    const auto *formatter = dynamic_cast<const DSNumberFormatter *>(number_formatter());
    return formatter ? formatter->ExcelFormatString() : std::nullopt;
}
void DSNumericColumn::setSPSSFormatString(const std::string &f)
{
    if (auto *formatter = dynamic_cast<DSNumberFormatter *>(number_formatter()))
        formatter->setSPSSFormatString(f);
}
void DSNumericColumn::setStataFormatString(const std::string &f)
{
    if (auto *formatter = dynamic_cast<DSNumberFormatter *>(number_formatter()))
        formatter->setStataFormatString(f);
}
void DSNumericColumn::setSASFormatString(const std::string &f)
{
    if (auto *formatter = dynamic_cast<DSNumberFormatter *>(number_formatter()))
        formatter->setSASFormatString(f);
}
void DSNumericColumn::setExcelFormatString(const std::string &f)
{
    if (auto *formatter = dynamic_cast<DSNumberFormatter *>(number_formatter()))
        formatter->setExcelFormatString(f);
}
