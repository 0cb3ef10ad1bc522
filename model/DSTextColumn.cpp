#include "DSTextColumn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include <unicode/utf8.h>

#include "DSModelServices.h"
#include "DSTable.h"
#include "DSTextFormatter.h"
#include "ds_bins.h"
#include "ds_hue.h"
#include "ds_missing_values_predicate.h"
#include "ds_parallel.h"
#include "DSNumericColumn.h"

namespace {

constexpr unsigned kChunks = 24;

int64_t records_of(const DSColumn *column)
{
    const DSTable *table = column->table();
    return table ? std::max<int64_t>(table->numberOfRecords(), 0) : 0;
}

void set_bit(uint8_t *mask, int64_t i)
{
    mask[i >> 3] = static_cast<uint8_t>(mask[i >> 3] | (1u << (i & 7)));
}

bool bit(const uint8_t *mask, int64_t i)
{
    return (mask[i >> 3] >> (i & 7)) & 1;
}

bool valid_utf8(const char *s)
{
    const int32_t n = int32_t(std::strlen(s));
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t *>(s), i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

} // namespace

DSTextColumn::~DSTextColumn()
{
    std::free(temp_index.entries);
}

// --- Values

int64_t DSTextColumn::getTextValues(const char *const **values)
{
    return getTextValues(values, 0, records_of(this));
}

int64_t DSTextColumn::getTextValues(const char *const **values, int64_t offset, int64_t limit)
{
    const char *const *all = nullptr;
    const int64_t n = getTextValues(&all);
    if (offset < 0 || offset >= n || !all) {
        if (values)
            *values = nullptr;
        return 0;
    }
    if (values)
        *values = all + offset;
    return std::min(limit, n - offset);
}

std::optional<std::string> DSTextColumn::stringValueAtOffset(int64_t offset, bool label)
{
    const char *const *v = nullptr;
    if (getTextValues(&v, offset, 1) < 1 || !v[0] || !*v[0])
        return std::nullopt;
    if (label && treat_as_categories()) {
        const DSValue labels_value = category_labels();
        const DSValue::Dictionary &labels = labels_value.dictionaryValue();
        auto it = labels.find(v[0]);
        if (it != labels.end() && it->second.kind() == DSValue::Kind::String)
            return it->second.stringValue();
    }
    return std::string(v[0]);
}

// --- Life cycle

void DSTextColumn::setDefaultValues()
{
    static const std::string kCategories = "treat_as_categories";
    DSColumn::setDefaultValues();
    setBoolForKey(kCategories, true);
}

void DSTextColumn::makeDependencies()
{
    DSColumn::makeDependencies();
    for (const char *key : {"pivot_partition", "filter_partition", "covariate_partition"}) {
        if (!entity()->relationshipNamed(key) || objectForKey(key))
            continue;
        DSManagedObject *partition = insertDependentObject("DSTextPartition");
        if (!partition)
            continue;
        if (std::strcmp(key, "pivot_partition") == 0)
            partition->setInt64ForKey("quantile_count", 6);
        partition->setObjectForKey("column", this);
        setObjectForKey(key, partition);
    }
}

void DSTextColumn::awakeFromInsert()
{
    has_index_ = false;
    temp_index.used = 0;
    DSColumn::awakeFromInsert();
}

void DSTextColumn::awakeFromFetch()
{
    has_index_ = false;
    temp_index.used = 0;
    DSColumn::awakeFromFetch();
}

void DSTextColumn::didTurnIntoFault()
{
    temp_pointers.release();
    temp_counts.release();
    purgeIndex();
    caches_.freeAll();
    DSColumn::didTurnIntoFault();
}

void DSTextColumn::purgeIndex()
{
    std::free(temp_index.entries);
    temp_index = {};
    has_index_ = false;
    index_counts_.clear();
    caches_.freeIndexes();
    ds_purge_dependent_indexes(this, caches_);
}

void DSTextColumn::purgeStats()
{
    DSColumn::purgeStats();
    caches_.purgeStats();
}

void DSTextColumn::purgeImages()
{
    DSColumn::purgeImages();
    caches_.purgeImages();
}

// --- Missing records

int64_t DSTextColumn::setupMissingMaskAtOffset(int64_t offset, int64_t limit)
{
    using Op = DSComparisonPredicate::OperatorType;
    const int64_t length = DSColumn::setupMissingMaskAtOffset(offset, limit);
    if (!apply_missing_values_predicate() || missing_values_predicate().kind() != DSValue::Kind::Predicate)
        return length;
    uint8_t *mask = missingMaskBytes();
    const char *const *v = nullptr;
    const int64_t n = getTextValues(&v, offset, limit);
    if (!mask || n <= 0)
        return length;
    const int64_t end = offset + n;
    for (int64_t i = offset; i < end; ++i)
        if (!v[i - offset])
            set_bit(mask, i);
    std::unordered_set<std::string> keys;
    const DSValue labels_value = category_labels();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    for (const DSMissingValueTest &test : ds_missing_value_tests(missing_values_predicate())) {
        const std::string *t = test.right.string();
        if (!t)
            continue;
        const std::string pattern = ds_fold_case(t->c_str());
        if (!test.on_label) {
            if (test.op != Op::EqualTo && test.op != Op::NotEqualTo && test.op != Op::BeginsWith &&
                test.op != Op::EndsWith && test.op != Op::Contains)
                continue;
            ds_parallel_for_aligned(kChunks, uint64_t(end), 512, [&](unsigned, int64_t s, int64_t e) {
                for (int64_t i = std::max(s, offset); i < e; ++i) {
                    if (bit(mask, i))
                        continue;
                    if (ds_text_matches(ds_fold_case(v[i - offset]), pattern, test.op))
                        set_bit(mask, i);
                }
            });
            continue;
        }
        if (test.op != Op::EqualTo && test.op != Op::BeginsWith && test.op != Op::EndsWith && test.op != Op::Contains)
            continue;
        for (const auto &[key, label] : labels)
            if (!key.empty() && label.kind() == DSValue::Kind::String &&
                ds_text_matches(ds_fold_case(label.stringValue().c_str()), pattern, test.op))
                keys.insert(key);
    }
    if (!keys.empty())
        for (int64_t i = offset; i < end; ++i)
            if (!bit(mask, i) && v[i - offset] && keys.count(v[i - offset]))
                set_bit(mask, i);
    return length;
}

int64_t DSTextColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    const int64_t length = setupMissingMaskAtOffset(offset, limit);
    uint8_t *bits = missingMaskBytes();
    const char *const *v = nullptr;
    const int64_t n = getTextValues(&v, offset, limit);
    const int64_t records = records_of(this);
    // Compared before adding, so a limit up to INT64_MAX cannot overflow.
    const int64_t end = limit > records - offset ? records : offset + std::max<int64_t>(limit, 0);
    if (bits && end > offset)
        ds_parallel_for_aligned(kChunks, uint64_t(end), 512, [&](unsigned, int64_t s, int64_t e) {
            for (int64_t i = std::max(s, offset); i < e; ++i)
                if (i - offset >= n || !v[i - offset] || !*v[i - offset])
                    set_bit(bits, i);
        });
    if (mask)
        *mask = bits;
    return length;
}

// --- Index

int64_t DSTextColumn::getIndex(const char *const **index)
{
    if (has_index_) {
        if (index)
            *index = temp_index.entries;
        return temp_index.used;
    }
    return getUncachedIndex(index);
}

int64_t DSTextColumn::getUncachedIndex(const char *const **index)
{
    // Records past the stored texts count as missing.
    const int64_t records = records_of(this);
    // The per-record positions come from the same pass when there is room
    // for them (getIndexedValues then finds them).
    ds_cache_buffer<int32_t> &cache = caches_->temp_indexed_values;
    index_counts_.clear();
    auto keep_values = [&](int64_t built, int64_t count) {
        if (built > 0) {
            cache.used = count;
            caches_->temp_indexed_values_bins = temp_index.used;
            index_counts_records_ = count;
        } else {
            index_counts_.clear();
        }
    };
    const std::optional<TextOffsets> stored = records > 0 ? textOffsets() : std::nullopt;
    if (stored && cache.reserve(records)) {
        cache.used = 0;
        keep_values(ds_txt_build_index_at_offsets(stored->texts, stored->text_end, stored->offsets, stored->count,
                                                  records, &temp_index, cache.entries, &index_counts_),
                    records);
    } else {
        const char *const *v = nullptr;
        const int64_t n = getTextValues(&v);
        const bool with_values = records > 0 && n >= 0 && n <= records && cache.reserve(records);
        auto build = [&](const char *const *strings, int64_t count) {
            if (!with_values) {
                ds_txt_build_index(strings, count, &temp_index);
                return;
            }
            cache.used = 0;
            keep_values(ds_txt_build_index_with_values(strings, count, &temp_index, cache.entries, &index_counts_),
                        count);
        };
        if (n < records) {
            std::vector<const char *> all(size_t(records), nullptr);
            std::copy(v, v + std::max<int64_t>(n, 0), all.begin());
            build(all.data(), records);
        } else {
            build(v, n);
        }
    }
    if (!textsStayPut()) {
        std::vector<size_t> at(size_t(std::max<int64_t>(temp_index.used, 0)));
        index_copies_.clear();
        for (int64_t j = 0; j < temp_index.used; ++j)
            if (const char *t = temp_index.entries[j]) {
                at[size_t(j)] = index_copies_.size();
                index_copies_.insert(index_copies_.end(), t, t + std::strlen(t) + 1);
            }
        for (int64_t j = 0; j < temp_index.used; ++j)
            if (temp_index.entries[j])
                temp_index.entries[j] = index_copies_.data() + at[size_t(j)];
    }
    has_index_ = true;
    if (index)
        *index = temp_index.entries;
    return temp_index.used;
}

int64_t DSTextColumn::numberOfUniqueValues()
{
    if (has_index_)
        return temp_index.used;
    const char *const *v = nullptr;
    const int64_t n = getTextValues(&v);
    const int64_t unique = ds_txt_unique_count(v, n, -1);
    const bool missing_beyond = n < records_of(this);
    bool counted_missing = false;
    for (int64_t i = 0; i < n && !counted_missing; ++i)
        counted_missing = !v[i] || !*v[i];
    return unique + (missing_beyond && !counted_missing ? 1 : 0);
}

bool DSTextColumn::numberOfUniqueValuesIsLessThanOrEqualTo(int64_t bound)
{
    if (has_index_)
        return temp_index.used <= bound;
    // Stored texts are counted where they lie, without the text pointers.
    const int64_t records = records_of(this);
    if (const std::optional<TextOffsets> stored = records > 0 ? textOffsets() : std::nullopt)
        return ds_txt_unique_count_at_offsets(stored->texts, stored->text_end, stored->offsets, stored->count,
                                              records, bound) <= bound;
    const char *const *v = nullptr;
    const int64_t n = getTextValues(&v);
    int64_t unique = ds_txt_unique_count(v, n, bound);
    if (unique > bound)
        return false;
    if (n < records_of(this)) {
        bool counted_missing = false;
        for (int64_t i = 0; i < n && !counted_missing; ++i)
            counted_missing = !v[i] || !*v[i];
        if (!counted_missing)
            ++unique;
    }
    return unique <= bound;
}

int64_t DSTextColumn::getIndexedValueOrder(const int32_t **order)
{
    const char *const *index = nullptr;
    const int64_t n = getIndex(&index);
    std::vector<int64_t> positions;
    for (const DSValue &v : ordered_values().arrayValue())
        if (v.kind() == DSValue::Kind::String)
            positions.push_back(ds_txt_index_position(index, n, v.stringValue().c_str()));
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

int64_t DSTextColumn::getIndexedValues(const int32_t **values, int64_t *bins)
{
    ds_cache_buffer<int32_t> &cache = caches_->temp_indexed_values;
    if (cache.entries && cache.used > 0 && cache.used == records_of(this)) {
        if (values)
            *values = cache.entries;
        if (bins)
            *bins = caches_->temp_indexed_values_bins;
        return cache.used;
    }
    return getUncachedIndexedValues(values, bins);
}

int64_t DSTextColumn::getUncachedIndexedValues(const int32_t **values, int64_t *bins)
{
    const char *const *index = nullptr;
    const int64_t index_count = getIndex(&index);
    const char *const *v = nullptr;
    const int64_t n = getTextValues(&v);
    const int64_t records = records_of(this);
    ds_cache_buffer<int32_t> &cache = caches_->temp_indexed_values;
    if (records == 0 || !cache.reserve(records)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    ds_txt_indexed_values(v, std::min(n, records), index, index_count, cache.entries);
    for (int64_t i = std::max<int64_t>(n, 0); i < records; ++i)
        cache.entries[i] = int32_t(index_count - 1);
    cache.used = records;
    caches_->temp_indexed_values_bins = index_count;
    if (values)
        *values = cache.entries;
    if (bins)
        *bins = index_count;
    return records;
}

int64_t DSTextColumn::getCovariateIndexedValues(const int32_t **values, int64_t *bins, const uint8_t *mask,
                                                int64_t length)
{
    const int32_t *own = nullptr;
    int64_t own_bins = 0;
    const int64_t n = getIndexedValues(&own, &own_bins);
    // The covariate partition's cut-offs; a column without one is one group.
    std::vector<double> cutoffs;
    if (const DSManagedObject *partition = covariate_partition())
        cutoffs = DSModelServices::shared().textPartitionCutoffs(partition).value_or(std::vector<double>());
    ds_cache_buffer<int32_t> &out = caches_->temp_covariate_indexed_values;
    if (n <= 0 || !own || !out.reserve(n)) {
        if (values)
            *values = nullptr;
        if (bins)
            *bins = 0;
        return 0;
    }
    ds_assign_int_cutoff_bins(own, out.entries, n, mask, length, cutoffs);
    out.used = n;
    caches_->temp_covariate_indexed_values_bins = int64_t(cutoffs.size()) + 1;
    if (values)
        *values = out.entries;
    if (bins)
        *bins = int64_t(cutoffs.size()) + 1;
    return n;
}

int64_t DSTextColumn::numberOfBins()
{
    return getIndex(nullptr);
}

int64_t DSTextColumn::maximumTextValueLength()
{
    const char *const *index = nullptr;
    const int64_t n = getIndex(&index);
    int64_t longest = 0;
    for (int64_t j = 0; j < n; ++j)
        if (index[j])
            longest = std::max<int64_t>(longest, int64_t(std::strlen(index[j])));
    return longest;
}

std::vector<double> DSTextColumn::hueIndex()
{
    const char *const *index = nullptr;
    const int64_t n = getIndex(&index);
    const DSValue labels_value = category_labels();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    std::vector<double> hues(size_t(std::max<int64_t>(n, 0)));
    for (int64_t j = 0; j < n; ++j) {
        if (!index[j]) {
            hues[j] = std::nan("");
            continue;
        }
        std::string text = index[j];
        auto it = labels.find(text);
        if (it != labels.end() && it->second.kind() == DSValue::Kind::String)
            text = it->second.stringValue();
        const double stored = DSColumnCategory::tableHueForLabel(this, text);
        hues[j] = std::isnan(stored) ? ds_hue_for_string(text.c_str()) : stored;
    }
    return hues;
}

int64_t DSTextColumn::getCounts(const ds_txt_counts_s **counts, const uint8_t *mask, int64_t length)
{
    const char *const *index = nullptr;
    const int64_t n = getIndex(&index);
    if (n <= 0) {
        if (counts)
            *counts = nullptr;
        return 0;
    }
    const int32_t *indexed = nullptr;
    int64_t bins = 0;
    const int64_t records = getIndexedValues(&indexed, &bins);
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
        temp_counts.entries[j] = {index[j], 0, 0};
    if (!mask && !weights && int64_t(index_counts_.size()) == n && index_counts_records_ == records) {
        // Every record counted once: the counts of the index's own pass,
        // and the flags of the records marked missing.
        for (int64_t j = 0; j < n; ++j)
            temp_counts.entries[j].count = index_counts_[size_t(j)];
        ds_txt_missing_flags(indexed, records, n, missing, missing_len, temp_counts.entries);
    } else if (records > 0) {
        ds_txt_counts(indexed, records, index, n, missing, missing_len, mask, length, weights, weights_count,
                      temp_counts.entries);
    }
    temp_counts.used = n;
    if (counts)
        *counts = temp_counts.entries;
    return n;
}

std::vector<std::shared_ptr<DSTextColumnCategory>> DSTextColumn::categoriesForMask(const uint8_t *mask,
                                                                                    int64_t length)
{
    const ds_txt_counts_s *counts = nullptr;
    const int64_t n = getCounts(&counts, mask, length);
    const DSValue labels_value = category_labels();
    const DSValue::Dictionary &labels = labels_value.dictionaryValue();
    std::vector<std::shared_ptr<DSTextColumnCategory>> categories;
    for (int64_t j = 0; j < n; ++j) {
        auto category = std::make_shared<DSTextColumnCategory>();
        category->index = j;
        category->count = counts[j].count;
        category->is_missing = counts[j].is_missing > 0;
        category->column = this;
        if (counts[j].text) {
            if (valid_utf8(counts[j].text))
                category->textValue = counts[j].text;
            else
                std::fprintf(stderr, "Error interpreting string value: %s\n", counts[j].text);
        }
        if (!labels.empty()) {
            auto it = labels.find(category->textValue);
            if (it != labels.end() && it->second.kind() == DSValue::Kind::String)
                category->label = it->second.stringValue();
        }
        categories.push_back(std::move(category));
    }
    return categories;
}

// --- Names and labels

std::optional<DSExpression> DSTextColumn::defaultValueExpression() const
{
    return DSExpression::expressionForConstantValue(DSPredicateValue(std::string()));
}

void DSTextColumn::replaceAllLabelsWithExternalLabels(const DSValue &labels)
{
    // Keys are texts here; the importers give number keys as their decimal
    // text, and the empty text labels the missing values.
    setCategory_labels(DSValue());
    for (const auto &[key, label] : labels.dictionaryValue())
        if (label.kind() == DSValue::Kind::String)
            setCategoryLabel(label.stringValue(), key);
}

std::optional<std::string> DSTextColumn::SASFormatString() const
{
    const DSTextFormatter *formatter = text_formatter();
    return formatter ? formatter->SASFormatString() : std::string("$");
}

void DSTextColumn::setSASFormatString(const std::string &format)
{
    if (DSTextFormatter *formatter = text_formatter())
        formatter->setSASFormatString(format);
}
