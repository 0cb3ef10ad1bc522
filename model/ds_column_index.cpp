#include "ds_column_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ds_parallel.h"

namespace {

constexpr unsigned kChunks = 24;
// Integer columns whose values span fewer slots than this are indexed with
// a table of flags instead of hashing.
constexpr int64_t kDirectSlots = 8192;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
bool reserve(ds_index_buffer<T> *buffer, int64_t needed)
{
    if (buffer->capacity >= needed && buffer->entries)
        return true;
    int64_t capacity = buffer->capacity > 0 ? buffer->capacity : 1024;
    while (capacity < needed)
        capacity *= 2;
    void *grown = std::realloc(buffer->entries, static_cast<size_t>(capacity) * sizeof(T));
    if (!grown)
        return false;
    buffer->entries = static_cast<T *>(grown);
    buffer->capacity = capacity;
    return true;
}

uint64_t bits_of(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double value_of(uint64_t b)
{
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb3f95a6ed3ffULL;
    x ^= x >> 33;
    return x;
}

// An open-addressing set of the bit patterns of non-NaN doubles; a NaN
// pattern marks an empty slot, since NaN never enters the set.
class DoubleSet {
public:
    static constexpr uint64_t kEmpty = ~0ULL;

    explicit DoubleSet(size_t limit) : limit_(limit) { slots_.assign(1024, kEmpty); }

    // False once the set would hold more than its limit.
    bool insert(uint64_t key)
    {
        size_t mask = slots_.size() - 1;
        size_t i = mix(key) & mask;
        while (slots_[i] != kEmpty) {
            if (slots_[i] == key)
                return true;
            i = (i + 1) & mask;
        }
        if (count_ >= limit_)
            return false;
        slots_[i] = key;
        ++count_;
        if (count_ * 4 >= slots_.size() * 3)
            grow();
        return true;
    }

    template <class F>
    void for_each(F &&f) const
    {
        for (uint64_t k : slots_)
            if (k != kEmpty)
                f(k);
    }

    size_t size() const { return count_; }

private:
    void grow()
    {
        std::vector<uint64_t> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, kEmpty);
        const size_t mask = slots_.size() - 1;
        for (uint64_t k : old) {
            if (k == kEmpty)
                continue;
            size_t i = mix(k) & mask;
            while (slots_[i] != kEmpty)
                i = (i + 1) & mask;
            slots_[i] = k;
        }
    }

    std::vector<uint64_t> slots_;
    size_t count_ = 0;
    size_t limit_;
};

// Sorts non-NaN doubles ascending: chunks sorted in parallel, then merged
// in parallel rounds.
void sort_doubles(std::vector<double> &v)
{
    const int64_t n = static_cast<int64_t>(v.size());
    if (n < 65536) {
        std::sort(v.begin(), v.end());
        return;
    }
    const unsigned chunks = 16;
    ds_parallel_for(chunks, static_cast<uint64_t>(n), [&](unsigned, int64_t s, int64_t e) {
        if (s < e)
            std::sort(v.begin() + s, v.begin() + e);
    });
    std::vector<double> scratch(v.size());
    std::vector<double> *src = &v, *dst = &scratch;
    const int64_t size = (n + chunks - 1) / chunks;
    for (int64_t width = size; width < n; width *= 2) {
        const int64_t pairs = (n + 2 * width - 1) / (2 * width);
        ds_parallel_apply(static_cast<size_t>(pairs), [&](size_t p) {
            const int64_t a = static_cast<int64_t>(p) * 2 * width;
            const int64_t m = std::min(a + width, n);
            const int64_t b = std::min(a + 2 * width, n);
            std::merge(src->begin() + a, src->begin() + m, src->begin() + m, src->begin() + b,
                       dst->begin() + a);
        });
        std::swap(src, dst);
    }
    if (src != &v)
        v.swap(scratch);
}

struct ScanResult {
    bool any_value = false;
    bool any_nan = false;
    bool all_integers = true;
    double min = 0, max = 0;
};

ScanResult scan_values(const double *values, int64_t count)
{
    struct Part {
        bool any = false, nan = false, integers = true;
        double min = 0, max = 0;
    } parts[kChunks];
    ds_parallel_for(kChunks, static_cast<uint64_t>(count), [&](unsigned c, int64_t s, int64_t e) {
        Part p;
        for (int64_t i = s; i < e; ++i) {
            const double v = values[i];
            if (std::isnan(v)) {
                p.nan = true;
                continue;
            }
            if (!p.any) {
                p.any = true;
                p.min = p.max = v;
            } else {
                p.min = std::min(p.min, v);
                p.max = std::max(p.max, v);
            }
            if (p.integers && !(v >= -2147483648.0 && v <= 2147483647.0 &&
                                v == static_cast<double>(static_cast<int32_t>(v))))
                p.integers = false;
        }
        parts[c] = p;
    });
    ScanResult r;
    for (const Part &p : parts) {
        r.any_nan |= p.nan;
        if (!p.any)
            continue;
        r.all_integers &= p.integers;
        if (!r.any_value) {
            r.any_value = true;
            r.min = p.min;
            r.max = p.max;
        } else {
            r.min = std::min(r.min, p.min);
            r.max = std::max(r.max, p.max);
        }
    }
    return r;
}

// The distinct non-NaN values of an array in ascending order.
std::vector<double> distinct_values(const double *values, int64_t count, const ScanResult &scan)
{
    std::vector<double> out;
    if (!scan.any_value)
        return out;
    if (scan.all_integers && scan.max - scan.min + 2 <= kDirectSlots) {
        const int64_t base = static_cast<int64_t>(scan.min);
        const int64_t span = static_cast<int64_t>(scan.max) - base + 1;
        std::vector<uint8_t> flags(static_cast<size_t>(kChunks * span), 0);
        ds_parallel_for(kChunks, static_cast<uint64_t>(count), [&](unsigned c, int64_t s, int64_t e) {
            uint8_t *f = flags.data() + c * span;
            for (int64_t i = s; i < e; ++i)
                if (!std::isnan(values[i]))
                    f[static_cast<int64_t>(values[i]) - base] = 1;
        });
        for (int64_t k = 0; k < span; ++k) {
            bool seen = false;
            for (unsigned c = 0; c < kChunks && !seen; ++c)
                seen = flags[c * span + k] != 0;
            if (seen)
                out.push_back(static_cast<double>(base + k));
        }
        return out;
    }
    // Few distinct values: one small set per chunk, merged. Many: sorting
    // is cheaper than a hash table of millions of keys.
    constexpr size_t kChunkLimit = 1 << 16;
    std::vector<std::unique_ptr<DoubleSet>> sets(kChunks);
    bool overflow[kChunks] = {};
    ds_parallel_for(kChunks, static_cast<uint64_t>(count), [&](unsigned c, int64_t s, int64_t e) {
        auto set = std::make_unique<DoubleSet>(kChunkLimit);
        for (int64_t i = s; i < e; ++i) {
            double v = values[i];
            if (std::isnan(v))
                continue;
            if (v == 0)
                v = 0; // -0 and 0 are one value
            if (!set->insert(bits_of(v))) {
                overflow[c] = true;
                break;
            }
        }
        sets[c] = std::move(set);
    });
    if (std::none_of(std::begin(overflow), std::end(overflow), [](bool b) { return b; })) {
        DoubleSet all(std::numeric_limits<size_t>::max());
        for (const auto &set : sets)
            set->for_each([&](uint64_t k) { all.insert(k); });
        out.reserve(all.size());
        all.for_each([&](uint64_t k) { out.push_back(value_of(k)); });
        sort_doubles(out);
        return out;
    }
    sets.clear();
    out.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        if (!std::isnan(values[i]))
            out.push_back(values[i] == 0 ? 0.0 : values[i]);
    sort_doubles(out);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A collator of the current ICU default locale, one per thread, made anew
// when the default locale changes.
icu::Collator *current_collator()
{
    thread_local std::string locale_name;
    thread_local std::unique_ptr<icu::Collator> collator;
    const char *name = icu::Locale::getDefault().getName();
    if (!collator || locale_name != name) {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status))
            collator.reset();
        locale_name = name;
    }
    return collator.get();
}

// Sorts non-null strings by the collator's sort keys (one key per string
// instead of a collation per comparison), ties broken by bytes.
void sort_strings(const char **entries, int64_t count)
{
    icu::Collator *collator = current_collator();
    if (!collator) {
        std::sort(entries, entries + count, [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
        return;
    }
    std::vector<uint8_t> keys;
    std::vector<size_t> offsets(static_cast<size_t>(count) + 1);
    std::vector<uint8_t> key(64);
    for (int64_t i = 0; i < count; ++i) {
        offsets[i] = keys.size();
        const icu::UnicodeString s = icu::UnicodeString::fromUTF8(entries[i]);
        int32_t n = collator->getSortKey(s, key.data(), static_cast<int32_t>(key.size()));
        if (n > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<size_t>(n));
            n = collator->getSortKey(s, key.data(), n);
        }
        keys.insert(keys.end(), key.data(), key.data() + n);
    }
    offsets[count] = keys.size();
    std::vector<int64_t> order(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
        const size_t la = offsets[a + 1] - offsets[a], lb = offsets[b + 1] - offsets[b];
        const int c = std::memcmp(keys.data() + offsets[a], keys.data() + offsets[b], std::min(la, lb));
        if (c != 0)
            return c < 0;
        if (la != lb)
            return la < lb;
        return std::strcmp(entries[a], entries[b]) < 0;
    });
    std::vector<const char *> sorted(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        sorted[i] = entries[order[i]];
    std::copy(sorted.begin(), sorted.end(), entries);
}

bool is_missing_text(const char *s) { return !s || !*s; }

// An open-addressing map from string contents to a number, over strings
// that outlive it (the keys are not copied).
class StringMap {
public:
    explicit StringMap(size_t expected)
    {
        size_t slots = 16;
        while (slots < expected * 2)
            slots *= 2;
        keys_.assign(slots, nullptr);
        lengths_.assign(slots, 0);
        values_.assign(slots, 0);
        hashes_.assign(slots, 0);
    }

    static uint64_t hash(const char *s, size_t n)
    {
        uint64_t h = 1469598103934665603ULL; // FNV-1a
        for (size_t i = 0; i < n; ++i) {
            h ^= static_cast<unsigned char>(s[i]);
            h *= 1099511628211ULL;
        }
        return mix(h);
    }

    // Inserts when absent; answers whether it was inserted.
    bool insert(const char *s, int64_t value)
    {
        bool inserted = false;
        findOrInsert(s, value, &inserted);
        return inserted;
    }

    // The value of a key, inserting it with `value` when absent.
    int64_t findOrInsert(const char *s, int64_t value, bool *inserted = nullptr)
    {
        const size_t n = std::strlen(s);
        const uint64_t h = hash(s, n);
        size_t mask = keys_.size() - 1, i = h & mask;
        while (keys_[i]) {
            if (hashes_[i] == h && lengths_[i] == n && std::memcmp(keys_[i], s, n) == 0) {
                if (inserted)
                    *inserted = false;
                return values_[i];
            }
            i = (i + 1) & mask;
        }
        keys_[i] = s;
        lengths_[i] = n;
        values_[i] = value;
        hashes_[i] = h;
        if (++count_ * 4 >= keys_.size() * 3)
            grow();
        if (inserted)
            *inserted = true;
        return value;
    }

    // The value of a key, -1 when absent; safe from several threads once
    // the map is no longer changed.
    int64_t find(const char *s) const
    {
        const size_t n = std::strlen(s);
        const uint64_t h = hash(s, n);
        size_t mask = keys_.size() - 1, i = h & mask;
        while (keys_[i]) {
            if (hashes_[i] == h && lengths_[i] == n && std::memcmp(keys_[i], s, n) == 0)
                return values_[i];
            i = (i + 1) & mask;
        }
        return -1;
    }

    template <class F>
    void for_each(F &&f) const
    {
        for (size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i])
                f(keys_[i]);
    }

    size_t size() const { return count_; }

private:
    void grow()
    {
        std::vector<const char *> keys(keys_.size() * 2, nullptr);
        std::vector<size_t> lengths(keys.size(), 0);
        std::vector<int64_t> values(keys.size(), 0);
        std::vector<uint64_t> hashes(keys.size(), 0);
        const size_t mask = keys.size() - 1;
        for (size_t j = 0; j < keys_.size(); ++j) {
            if (!keys_[j])
                continue;
            size_t i = hashes_[j] & mask;
            while (keys[i])
                i = (i + 1) & mask;
            keys[i] = keys_[j];
            lengths[i] = lengths_[j];
            values[i] = values_[j];
            hashes[i] = hashes_[j];
        }
        keys_.swap(keys);
        lengths_.swap(lengths);
        values_.swap(values);
        hashes_.swap(hashes);
    }

    std::vector<const char *> keys_;
    std::vector<size_t> lengths_;
    std::vector<int64_t> values_;
    std::vector<uint64_t> hashes_;
    size_t count_ = 0;
};

// The distinct non-empty strings of the records (in no particular order)
// and whether some record is missing; per-chunk maps are merged, so the
// common case of few distinct texts in many records scales.
void distinct_strings(const char *const *strings, int64_t records, std::vector<const char *> *out,
                      bool *any_missing)
{
    bool missing[kChunks] = {};
    bool all_single[kChunks];
    std::fill(std::begin(all_single), std::end(all_single), true);
    ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned c, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            const char *t = strings[i];
            if (is_missing_text(t))
                missing[c] = true;
            else if (t[1] != '\0')
                all_single[c] = false;
        }
    });
    *any_missing = std::any_of(std::begin(missing), std::end(missing), [](bool b) { return b; });
    if (std::all_of(std::begin(all_single), std::end(all_single), [](bool b) { return b; })) {
        // Every text is one byte: a table of 256 entries, first appearance.
        const char *first[256] = {};
        for (int64_t i = 0; i < records; ++i) {
            const char *t = strings[i];
            if (!is_missing_text(t) && !first[static_cast<unsigned char>(*t)])
                first[static_cast<unsigned char>(*t)] = t;
        }
        for (const char *t : first)
            if (t)
                out->push_back(t);
        return;
    }
    std::vector<std::unique_ptr<StringMap>> maps(kChunks);
    ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned c, int64_t s, int64_t e) {
        auto map = std::make_unique<StringMap>(1024);
        for (int64_t i = s; i < e; ++i)
            if (!is_missing_text(strings[i]))
                map->insert(strings[i], 1);
        maps[c] = std::move(map);
    });
    size_t largest = 0;
    for (const auto &m : maps)
        largest = std::max(largest, m->size());
    StringMap all(largest * 2);
    for (const auto &m : maps)
        m->for_each([&](const char *t) {
            if (all.insert(t, 1))
                out->push_back(t);
        });
}

} // namespace

void ds_txt_missing_flags(const int32_t *indexed, int64_t records, int64_t index_count, const uint8_t *missing,
                          int64_t missing_len, ds_txt_counts_s *out)
{
    if (!missing || records <= 0 || index_count <= 0)
        return;
    const int64_t bytes = std::min(missing_len, (records + 7) / 8);
    std::vector<uint8_t> flags(static_cast<size_t>(index_count), 0);
    ds_parallel_for(kChunks, static_cast<uint64_t>(std::max<int64_t>(bytes, 0)), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t b = s; b < e; ++b) {
            // Most bytes of a missing mask are 0.
            for (unsigned bits = missing[b]; bits; bits &= bits - 1) {
                const int64_t i = b * 8 + std::countr_zero(bits);
                if (i >= records)
                    break;
                const int32_t j = indexed[i];
                if (j < 0 || j >= index_count)
                    continue;
                // Read before writing: a flag set once stays clean in the cache.
                std::atomic_ref<uint8_t> flag(flags[static_cast<size_t>(j)]);
                if (!flag.load(std::memory_order_relaxed))
                    flag.store(1, std::memory_order_relaxed);
            }
        }
    });
    for (int64_t j = 0; j < index_count; ++j)
        if (flags[static_cast<size_t>(j)])
            out[j].is_missing = 1;
}

int ds_collate_strings(const char *a, const char *b)
{
    if (!a || !b)
        return a ? -1 : (b ? 1 : 0);
    icu::Collator *collator = current_collator();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = collator->compareUTF8(a, b, status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL)
            return r == UCOL_LESS ? -1 : 1;
    }
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int64_t ds_num_build_index(const double *values, int64_t count, int64_t records,
                           ds_index_buffer<double> *index)
{
    if (count < 0 || !values)
        count = 0;
    const ScanResult scan = scan_values(values, count);
    const std::vector<double> distinct = distinct_values(values, count, scan);
    const bool with_nan = scan.any_nan || records > count || distinct.empty();
    const int64_t n = static_cast<int64_t>(distinct.size()) + (with_nan ? 1 : 0);
    if (!reserve(index, n))
        return 0;
    std::copy(distinct.begin(), distinct.end(), index->entries);
    if (with_nan)
        index->entries[n - 1] = kNaN;
    index->used = n;
    return n;
}

int64_t ds_num_unique_count(const double *values, int64_t count, int64_t records)
{
    if (count < 0 || !values)
        count = 0;
    const ScanResult scan = scan_values(values, count);
    const std::vector<double> distinct = distinct_values(values, count, scan);
    const bool with_nan = scan.any_nan || records > count || distinct.empty();
    return static_cast<int64_t>(distinct.size()) + (with_nan ? 1 : 0);
}

int64_t ds_num_index_position(const double *index, int64_t index_count, double value)
{
    if (index_count <= 0)
        return -1;
    const bool has_nan = std::isnan(index[index_count - 1]);
    if (std::isnan(value))
        return has_nan ? index_count - 1 : -1;
    const int64_t numbers = has_nan ? index_count - 1 : index_count;
    const double *at = std::lower_bound(index, index + numbers, value);
    return at < index + numbers && *at == value ? at - index : -1;
}

void ds_num_indexed_values(const double *values, int64_t count, int64_t records,
                           const double *index, int64_t index_count, int32_t *out)
{
    if (records <= 0 || index_count <= 0)
        return;
    const bool has_nan = std::isnan(index[index_count - 1]);
    const int64_t numbers = has_nan ? index_count - 1 : index_count;
    const int32_t last = static_cast<int32_t>(index_count - 1);
    // A large index is cut into buckets of equal value width, so that a
    // record searches only the entries of its value's bucket. Values and
    // entries go through the same monotone formula, so an equal entry is
    // always in the record's bucket.
    std::vector<int32_t> starts;
    double low = 0, scale = 0;
    int64_t buckets = 0;
    if (numbers > 4096) {
        low = index[0];
        const double width = index[numbers - 1] - low;
        buckets = 1;
        while (buckets < numbers / 4 && buckets < (int64_t(1) << 22))
            buckets *= 2;
        scale = std::isfinite(width) && width > 0 ? static_cast<double>(buckets) / width : 0;
        if (scale > 0 && std::isfinite(scale)) {
            starts.assign(static_cast<size_t>(buckets + 1), static_cast<int32_t>(numbers));
            for (int64_t p = numbers - 1; p >= 0; --p) {
                int64_t b = static_cast<int64_t>((index[p] - low) * scale);
                b = std::clamp<int64_t>(b, 0, buckets - 1);
                starts[b] = static_cast<int32_t>(p);
            }
            for (int64_t b = buckets - 1; b >= 0; --b)
                starts[b] = std::min(starts[b], starts[b + 1]);
        }
    }
    ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            if (i >= count || std::isnan(values[i])) {
                out[i] = last;
                continue;
            }
            const double v = values[i];
            const double *first = index, *end = index + numbers;
            if (!starts.empty()) {
                int64_t b = static_cast<int64_t>((v - low) * scale);
                b = std::clamp<int64_t>(b, 0, buckets - 1);
                first = index + starts[b];
                end = index + starts[b + 1];
            }
            const double *at = std::lower_bound(first, end, v);
            out[i] = at < end && *at == v ? static_cast<int32_t>(at - index) : last;
        }
    });
}

void ds_index_display_order(const int64_t *ordered, int64_t ordered_count, int64_t index_count,
                            int32_t *out)
{
    std::vector<uint8_t> used(static_cast<size_t>(std::max<int64_t>(index_count, 0)), 0);
    int64_t n = 0;
    for (int64_t k = 0; k < ordered_count; ++k) {
        const int64_t p = ordered[k];
        if (p < 0 || p >= index_count || used[p])
            continue;
        used[p] = 1;
        out[n++] = static_cast<int32_t>(p);
    }
    for (int64_t p = 0; p < index_count; ++p)
        if (!used[p])
            out[n++] = static_cast<int32_t>(p);
}

namespace {

// Chunk count for per-chunk count arrays: enough chunks to use the cores,
// few enough that the private arrays stay smaller than the records.
unsigned counts_chunks(int64_t records, int64_t bins, const unsigned *choices, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        if (records / choices[k] >= bins)
            return choices[k];
    return 1;
}

} // namespace

void ds_num_counts(const int32_t *indexed, int64_t records, const double *index, int64_t index_count,
                   const uint8_t *missing, int64_t missing_len, const uint8_t *row_mask,
                   int64_t row_mask_len, const int32_t *weights, int64_t weights_count,
                   ds_num_counts_s *out)
{
    if (index_count <= 0)
        return;
    records = std::max<int64_t>(records, 0);
    static const unsigned choices[] = {24, 16, 8, 4, 2};
    const unsigned chunks = counts_chunks(records, index_count, choices, 5);
    const bool mask_all = !row_mask;
    if (chunks < 8) {
        // About as many entries as records: private arrays per chunk would
        // outweigh the records, so the chunks add into one shared array.
        std::vector<int64_t> counts(static_cast<size_t>(index_count), 0);
        std::vector<uint8_t> present(static_cast<size_t>(index_count), 0);
        ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned, int64_t s, int64_t e) {
            for (int64_t i = s; i < e; ++i) {
                const int32_t j = indexed[i];
                if (j < 0 || j >= index_count)
                    continue;
                if (!ds_mask_bit(missing, missing_len, i))
                    std::atomic_ref<uint8_t>(present[j]).store(1, std::memory_order_relaxed);
                if (mask_all || ds_row_mask_keeps(row_mask, row_mask_len, i))
                    std::atomic_ref<int64_t>(counts[j]).fetch_add((weights && i < weights_count) ? weights[i] : 1,
                                                                  std::memory_order_relaxed);
            }
        });
        for (int64_t j = 0; j < index_count; ++j)
            out[j] = {index[j], counts[j], present[j] ? 0 : 1};
        return;
    }
    std::vector<int64_t> counts(static_cast<size_t>(chunks * index_count), 0);
    std::vector<uint8_t> present(static_cast<size_t>(chunks * index_count), 0);
    ds_parallel_for(chunks, static_cast<uint64_t>(records), [&](unsigned c, int64_t s, int64_t e) {
        // The chunk counts into arrays of its own and copies them out at the
        // end: with few entries the chunks' slices of the shared arrays lie
        // on the same cache lines, and adding there makes the cores take
        // turns with each line.
        std::vector<int64_t> cnt(static_cast<size_t>(index_count), 0);
        std::vector<uint8_t> pre(static_cast<size_t>(index_count), 0);
        for (int64_t i = s; i < e; ++i) {
            const int32_t j = indexed[i];
            if (j < 0 || j >= index_count)
                continue;
            if (!ds_mask_bit(missing, missing_len, i))
                pre[j] = 1;
            if (mask_all || ds_row_mask_keeps(row_mask, row_mask_len, i))
                cnt[j] += (weights && i < weights_count) ? weights[i] : 1;
        }
        std::copy(cnt.begin(), cnt.end(), counts.begin() + c * index_count);
        std::copy(pre.begin(), pre.end(), present.begin() + c * index_count);
    });
    for (int64_t j = 0; j < index_count; ++j) {
        int64_t total = 0;
        bool seen = false;
        for (unsigned c = 0; c < chunks; ++c) {
            total += counts[c * index_count + j];
            seen |= present[c * index_count + j] != 0;
        }
        out[j] = {index[j], total, seen ? 0 : 1};
    }
}

int64_t ds_txt_build_index(const char *const *strings, int64_t records,
                           ds_index_buffer<const char *> *index)
{
    std::vector<const char *> distinct;
    bool any_missing = false;
    if (strings && records > 0)
        distinct_strings(strings, records, &distinct, &any_missing);
    sort_strings(distinct.data(), static_cast<int64_t>(distinct.size()));
    const int64_t n = static_cast<int64_t>(distinct.size()) + (any_missing ? 1 : 0);
    if (!reserve(index, std::max<int64_t>(n, 1)))
        return 0;
    std::copy(distinct.begin(), distinct.end(), index->entries);
    if (any_missing)
        index->entries[n - 1] = nullptr;
    index->used = n;
    return n;
}

namespace {

// A text of one to seven bytes read as one word: its bytes, then its NUL
// and zeros, so that two such texts are equal exactly when their words are;
// 0 for a longer or empty one. Eight bytes at t must be readable.
uint64_t short_text_key(const char *t)
{
    if constexpr (std::endian::native != std::endian::little)
        return 0;
    uint64_t w;
    std::memcpy(&w, t, sizeof w);
    // The lowest flagged byte is the first NUL (higher flags may be false).
    const uint64_t nul = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
    if (!nul)
        return 0;
    const int before = std::countr_zero(nul) / 8;
    return before == 0 ? 0 : w & ((uint64_t(1) << (8 * before)) - 1);
}

// An open-addressing map from short_text_key words (never 0) to a number.
class ShortTextMap {
public:
    ShortTextMap() : keys_(1024, 0), values_(1024, 0) {}

    // The value of a key, inserting it with `value` when absent.
    int64_t findOrInsert(uint64_t key, int64_t value)
    {
        size_t mask = keys_.size() - 1, i = mix(key) & mask;
        while (keys_[i]) {
            if (keys_[i] == key)
                return values_[i];
            i = (i + 1) & mask;
        }
        keys_[i] = key;
        values_[i] = value;
        if (++count_ * 4 >= keys_.size() * 3)
            grow();
        return value;
    }

    // The value of a key, -1 when absent; safe from several threads once
    // the map is no longer changed.
    int64_t find(uint64_t key) const
    {
        size_t mask = keys_.size() - 1, i = mix(key) & mask;
        while (keys_[i]) {
            if (keys_[i] == key)
                return values_[i];
            i = (i + 1) & mask;
        }
        return -1;
    }

private:
    void grow()
    {
        std::vector<uint64_t> keys(keys_.size() * 2, 0);
        std::vector<int64_t> values(keys.size(), 0);
        const size_t mask = keys.size() - 1;
        for (size_t j = 0; j < keys_.size(); ++j) {
            if (!keys_[j])
                continue;
            size_t i = mix(keys_[j]) & mask;
            while (keys[i])
                i = (i + 1) & mask;
            keys[i] = keys_[j];
            values[i] = values_[j];
        }
        keys_.swap(keys);
        values_.swap(values);
    }

    std::vector<uint64_t> keys_;
    std::vector<int64_t> values_;
    size_t count_ = 0;
};

// Records read before the pass for the texts they hold: the first ones and
// as many spread over the rest.
constexpr int64_t kSampleRecords = 2048;

// The one pass of ds_txt_build_index_with_values over the records, each
// text found by text_at(i) (null when missing); short_key(i, t) is the
// short_text_key of record i's text t where eight bytes can be read there,
// else 0.
template <class TextAt, class ShortKey>
int64_t build_index_with_values(TextAt text_at, ShortKey short_key, int64_t records,
                                ds_index_buffer<const char *> *index, int32_t *out, std::vector<int64_t> *counts)
{
    // The texts of a sample of the records, sorted, are known before the
    // pass: a record holding one gets its position at once, and the missing
    // ones get the position after them. Where the pass meets no other text,
    // that is the index and every position is written. Otherwise each chunk
    // numbers the other texts as it meets them (after those values); once
    // all texts are merged and sorted, the values are turned into positions.
    // A text read as a word and the same text read by its bytes (near the
    // end of the texts) may take two numbers: both become its one position.
    std::vector<const char *> known;
    {
        StringMap seen(1024);
        auto look = [&](int64_t i) {
            const char *t = text_at(i);
            if (!is_missing_text(t) && seen.insert(t, 1))
                known.push_back(t);
        };
        const int64_t first = std::min(records, kSampleRecords);
        for (int64_t i = 0; i < first; ++i)
            look(i);
        if (records > first)
            for (int64_t j = 0; j < kSampleRecords; ++j)
                look(first + j * (records - first) / kSampleRecords);
        // Texts that hardly repeat: numbering them twice would cost more.
        if (int64_t(known.size()) * 4 > std::min(records, 2 * kSampleRecords))
            known.clear();
    }
    sort_strings(known.data(), static_cast<int64_t>(known.size()));
    const int64_t C = static_cast<int64_t>(known.size());
    StringMap known_texts(known.size());
    ShortTextMap known_words;
    for (int64_t j = 0; j < C; ++j) {
        known_texts.insert(known[size_t(j)], j);
        const size_t length = std::strlen(known[size_t(j)]);
        if (length < 8) {
            char word[16] = {};
            std::memcpy(word, known[size_t(j)], length);
            if (const uint64_t key = short_text_key(word))
                known_words.findOrInsert(key, j);
        }
    }
    struct Chunk {
        std::unique_ptr<StringMap> map;
        std::unique_ptr<ShortTextMap> words;
        std::vector<const char *> texts; // met, not known
        std::vector<int64_t> tally;      // records of each of those
        std::vector<int64_t> known_tally;
        std::vector<int32_t> position;
        int64_t missing = 0;
    };
    std::vector<Chunk> chunks(kChunks);
    ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned c, int64_t s, int64_t e) {
        Chunk &own = chunks[c];
        own.known_tally.assign(size_t(C), 0);
        // The last known word and its position: runs of one text are common.
        uint64_t last_key = 0;
        int64_t last_at = -1;
        for (int64_t i = s; i < e; ++i) {
            const char *t = text_at(i);
            if (is_missing_text(t)) {
                ++own.missing;
                out[i] = static_cast<int32_t>(C);
                continue;
            }
            const uint64_t key = short_key(i, t);
            if (C > 0) {
                int64_t at = last_at;
                if (key == 0 || key != last_key) {
                    at = key ? known_words.find(key) : known_texts.find(t);
                    if (key && at >= 0) {
                        last_key = key;
                        last_at = at;
                    }
                }
                if (at >= 0) {
                    ++own.known_tally[size_t(at)];
                    out[i] = static_cast<int32_t>(at);
                    continue;
                }
            }
            if (!own.map) {
                own.map = std::make_unique<StringMap>(1024);
                own.words = std::make_unique<ShortTextMap>();
            }
            const int64_t next = static_cast<int64_t>(own.texts.size());
            const int64_t id = key ? own.words->findOrInsert(key, next) : own.map->findOrInsert(t, next);
            if (id == next) {
                own.texts.push_back(t);
                own.tally.push_back(0);
            }
            ++own.tally[static_cast<size_t>(id)];
            out[i] = static_cast<int32_t>(C + 1 + id);
        }
        own.map.reset();
        own.words.reset();
    });
    bool any_missing = false, all_known = true;
    size_t largest = 0;
    for (const Chunk &c : chunks) {
        any_missing = any_missing || c.missing > 0;
        all_known = all_known && c.texts.empty();
        largest = std::max(largest, c.texts.size());
    }
    std::vector<const char *> distinct = known;
    if (!all_known) {
        StringMap all(known.size() + largest * 2);
        for (const char *t : known)
            all.insert(t, 1);
        for (const Chunk &c : chunks)
            for (const char *t : c.texts)
                if (all.insert(t, 1))
                    distinct.push_back(t);
        sort_strings(distinct.data(), static_cast<int64_t>(distinct.size()));
    }
    const int64_t n = static_cast<int64_t>(distinct.size()) + (any_missing ? 1 : 0);
    if (!reserve(index, std::max<int64_t>(n, 1)))
        return 0;
    std::copy(distinct.begin(), distinct.end(), index->entries);
    if (any_missing)
        index->entries[n - 1] = nullptr;
    index->used = n;
    const int32_t last = static_cast<int32_t>(n - 1);
    // Where each known text now stands (itself when every text was known).
    std::vector<int32_t> known_position(static_cast<size_t>(C));
    if (all_known) {
        for (int64_t j = 0; j < C; ++j)
            known_position[size_t(j)] = static_cast<int32_t>(j);
    } else {
        StringMap positions(distinct.size());
        for (size_t j = 0; j < distinct.size(); ++j)
            positions.insert(distinct[j], static_cast<int64_t>(j));
        for (int64_t j = 0; j < C; ++j)
            known_position[size_t(j)] = static_cast<int32_t>(positions.find(known[size_t(j)]));
        ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned c, int64_t s, int64_t e) {
            Chunk &own = chunks[c];
            own.position.resize(own.texts.size());
            for (size_t k = 0; k < own.texts.size(); ++k)
                own.position[k] = static_cast<int32_t>(positions.find(own.texts[k]));
            for (int64_t i = s; i < e; ++i) {
                const int64_t v = out[i];
                out[i] = v < C ? known_position[size_t(v)] : v == C ? last : own.position[size_t(v - C - 1)];
            }
        });
    }
    if (counts) {
        counts->assign(static_cast<size_t>(n), 0);
        for (const Chunk &c : chunks) {
            for (int64_t j = 0; j < C; ++j)
                (*counts)[static_cast<size_t>(known_position[size_t(j)])] += c.known_tally[size_t(j)];
            for (size_t k = 0; k < c.texts.size(); ++k)
                (*counts)[static_cast<size_t>(c.position[k])] += c.tally[k];
            if (c.missing > 0)
                (*counts)[static_cast<size_t>(last)] += c.missing;
        }
    }
    return n;
}

} // namespace

int64_t ds_txt_build_index_with_values(const char *const *strings, int64_t records,
                                       ds_index_buffer<const char *> *index, int32_t *out,
                                       std::vector<int64_t> *counts)
{
    if (counts)
        counts->clear();
    if (!strings || records <= 0 || records > std::numeric_limits<int32_t>::max()) {
        const int64_t n = ds_txt_build_index(strings, records, index);
        if (n > 0 && !ds_txt_indexed_values(strings, records, index->entries, n, out))
            return 0;
        if (counts && n > 0) {
            counts->assign(static_cast<size_t>(n), 0);
            for (int64_t i = 0; i < records; ++i)
                if (out[i] >= 0 && out[i] < n)
                    ++(*counts)[static_cast<size_t>(out[i])];
        }
        return n;
    }
    // Pointers tell nothing of what follows a text: every text is read by its bytes.
    return build_index_with_values([strings](int64_t i) { return strings[i]; },
                                   [](int64_t, const char *) { return uint64_t(0); }, records, index, out, counts);
}

int64_t ds_txt_build_index_at_offsets(const char *texts, int64_t text_end, const uint8_t *offsets,
                                      int64_t offset_count, int64_t records, ds_index_buffer<const char *> *index,
                                      int32_t *out, std::vector<int64_t> *counts)
{
    if (counts)
        counts->clear();
    auto text_at = [=](int64_t i) -> const char * {
        if (i >= offset_count)
            return nullptr;
        int64_t at;
        std::memcpy(&at, offsets + i * 8, 8);
        return at >= 0 && at < text_end ? texts + at : nullptr;
    };
    if (records <= 0 || records > std::numeric_limits<int32_t>::max()) {
        std::vector<const char *> strings(static_cast<size_t>(std::max<int64_t>(records, 0)));
        for (int64_t i = 0; i < records; ++i)
            strings[static_cast<size_t>(i)] = text_at(i);
        return ds_txt_build_index_with_values(strings.data(), records, index, out, counts);
    }
    // A word read at a text stays inside the whole texts.
    const char *word_end = text_end >= 8 ? texts + (text_end - 8) : nullptr;
    auto short_key = [word_end](int64_t, const char *t) { return word_end && t <= word_end ? short_text_key(t) : 0; };
    return build_index_with_values(text_at, short_key, records, index, out, counts);
}

namespace {

// Records below which a bounded count runs on one thread.
constexpr int64_t kParallelUniqueRecords = int64_t(1) << 20;

// The bounded count in chunks side by side: each keeps its distinct texts
// until they pass the bound, which then answers for the whole (bound + 1,
// as one pass stops); else the chunks' texts are merged.
template <class TextAt> int64_t unique_count_in_chunks(TextAt text_at, int64_t records, int64_t bound)
{
    std::vector<std::vector<const char *>> found(kChunks);
    bool missing[kChunks] = {};
    std::atomic<bool> over{false};
    ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned c, int64_t s, int64_t e) {
        StringMap seen(1024);
        std::vector<const char *> &mine = found[c];
        for (int64_t i = s; i < e; ++i) {
            const char *t = text_at(i);
            if (is_missing_text(t))
                missing[c] = true;
            else if (seen.insert(t, 1))
                mine.push_back(t);
            if (int64_t(mine.size()) + missing[c] > bound) {
                over.store(true, std::memory_order_relaxed);
                return;
            }
            if ((i & 65535) == 0 && over.load(std::memory_order_relaxed))
                return;
        }
    });
    if (over.load())
        return bound + 1;
    StringMap seen(1024);
    int64_t n = std::any_of(std::begin(missing), std::end(missing), [](bool b) { return b; }) ? 1 : 0;
    for (const std::vector<const char *> &mine : found)
        for (const char *t : mine)
            if (seen.insert(t, 1) && ++n > bound)
                return n;
    return n;
}

template <class TextAt> int64_t unique_count(TextAt text_at, int64_t records, int64_t bound)
{
    if (records <= 0)
        return 0;
    if (bound >= 0 && records >= kParallelUniqueRecords)
        return unique_count_in_chunks(text_at, records, bound);
    StringMap seen(1024);
    int64_t n = 0;
    bool missing = false;
    for (int64_t i = 0; i < records; ++i) {
        const char *t = text_at(i);
        if (is_missing_text(t)) {
            if (!missing) {
                missing = true;
                ++n;
            }
        } else if (seen.insert(t, 1)) {
            ++n;
        }
        if (bound >= 0 && n > bound)
            return n;
    }
    return n;
}

} // namespace

int64_t ds_txt_unique_count(const char *const *strings, int64_t records, int64_t bound)
{
    if (!strings)
        return 0;
    return unique_count([strings](int64_t i) { return strings[i]; }, records, bound);
}

int64_t ds_txt_unique_count_at_offsets(const char *texts, int64_t text_end, const uint8_t *offsets,
                                       int64_t offset_count, int64_t records, int64_t bound)
{
    return unique_count(
        [=](int64_t i) -> const char * {
            if (i >= offset_count)
                return nullptr;
            int64_t at;
            std::memcpy(&at, offsets + i * 8, 8);
            return at >= 0 && at < text_end ? texts + at : nullptr;
        },
        records, bound);
}

int64_t ds_txt_index_position(const char *const *index, int64_t index_count, const char *text)
{
    if (index_count <= 0)
        return -1;
    if (is_missing_text(text))
        return index[index_count - 1] ? -1 : index_count - 1;
    for (int64_t j = 0; j < index_count; ++j)
        if (index[j] && std::strcmp(index[j], text) == 0)
            return j;
    return -1;
}

bool ds_txt_indexed_values(const char *const *strings, int64_t records, const char *const *index,
                           int64_t index_count, int32_t *out)
{
    if (records <= 0 || index_count <= 0)
        return true;
    const int32_t last = static_cast<int32_t>(index_count - 1);
    bool single_bytes = true;
    for (int64_t j = 0; j < index_count; ++j)
        if (index[j] && index[j][0] && index[j][1])
            single_bytes = false;
    if (single_bytes) {
        int32_t by_byte[256];
        std::fill(std::begin(by_byte), std::end(by_byte), last);
        for (int64_t j = 0; j < index_count; ++j)
            if (index[j] && index[j][0])
                by_byte[static_cast<unsigned char>(index[j][0])] = static_cast<int32_t>(j);
        for (int64_t i = 0; i < records; ++i) {
            const char *t = strings[i];
            out[i] = is_missing_text(t) || t[1] ? last : by_byte[static_cast<unsigned char>(*t)];
        }
        return true;
    }
    StringMap positions(static_cast<size_t>(index_count));
    for (int64_t j = 0; j < index_count; ++j)
        if (index[j])
            positions.insert(index[j], j);
    ds_parallel_for(kChunks, static_cast<uint64_t>(records), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t i = s; i < e; ++i) {
            const char *t = strings[i];
            if (is_missing_text(t)) {
                out[i] = last;
                continue;
            }
            const int64_t p = positions.find(t);
            out[i] = p >= 0 ? static_cast<int32_t>(p) : last;
        }
    });
    return true;
}

unsigned ds_txt_counts_chunks(int64_t records, int64_t index_count)
{
    static const unsigned choices[] = {16, 8, 4, 2};
    return counts_chunks(records, index_count, choices, 4);
}

void ds_txt_counts(const int32_t *indexed, int64_t records, const char *const *index,
                   int64_t index_count, const uint8_t *missing, int64_t missing_len,
                   const uint8_t *row_mask, int64_t row_mask_len, const int32_t *weights,
                   int64_t weights_count, ds_txt_counts_s *out)
{
    if (index_count <= 0)
        return;
    const unsigned chunks = ds_txt_counts_chunks(records, index_count);
    std::vector<int64_t> counts(static_cast<size_t>(chunks * index_count), 0);
    std::vector<uint8_t> flags(static_cast<size_t>(chunks * index_count), 0);
    const bool mask_all = !row_mask;
    ds_parallel_for(chunks, static_cast<uint64_t>(std::max<int64_t>(records, 0)),
                    [&](unsigned c, int64_t s, int64_t e) {
                        int64_t *cnt = counts.data() + c * index_count;
                        uint8_t *flg = flags.data() + c * index_count;
                        for (int64_t i = s; i < e; ++i) {
                            const int32_t j = indexed[i];
                            if (j < 0 || j >= index_count)
                                continue;
                            if (ds_mask_bit(missing, missing_len, i))
                                flg[j] = 1;
                            if (mask_all || ds_row_mask_keeps(row_mask, row_mask_len, i))
                                cnt[j] += (weights && i < weights_count) ? weights[i] : 1;
                        }
                    });
    // Pairwise reduction of the chunk arrays, halving the width each round.
    for (unsigned d = chunks; d > 1; d /= 2) {
        const unsigned half = d / 2;
        ds_parallel_apply(half, [&](size_t i) {
            int64_t *a = counts.data() + i * index_count;
            const int64_t *b = counts.data() + (i + half) * index_count;
            uint8_t *fa = flags.data() + i * index_count;
            const uint8_t *fb = flags.data() + (i + half) * index_count;
            for (int64_t j = 0; j < index_count; ++j) {
                a[j] += b[j];
                fa[j] |= fb[j];
            }
        });
    }
    ds_parallel_for(kChunks, static_cast<uint64_t>(index_count), [&](unsigned, int64_t s, int64_t e) {
        for (int64_t j = s; j < e; ++j)
            out[j] = {index[j], counts[j], flags[j] ? 1 : 0};
    });
}
