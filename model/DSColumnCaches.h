// What a column computes from its values and keeps until an input changes:
// statistics, the category summary, thumbnails, per-record category
// indexes, sorted values and ranks. The kinds own one of these each and
// fill it; the purges below empty it.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ds_huge_pages.h"
#include <memory>

#include "ds_column_index.h"

class DSCachedImage;
class DSColumn;
class DSColumnSummary;
struct ck_hash_table_s;

// Summary statistics of a column; count -1 marks a cache not computed.
struct ds_stats_s {
    double min, max, avg, var_biased, var_unbiased, q1, med, q3, mad;
    int64_t count, missing;
};

// Every float 0, count -1, missing 0.
inline ds_stats_s ds_empty_stats()
{
    return ds_stats_s{0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0};
}

// A malloc'ed buffer with its capacity (elements) and used length.
template <class T>
struct ds_cache_buffer {
    T *entries = nullptr;
    int64_t capacity = 0;
    int64_t used = 0;
    // Bytes the block keeps free before entries (set while it is empty): a
    // column's write buffer keeps room for the mark of an unpacked stored
    // block, so that it is stored without moving its bytes.
    size_t front = 0;

    ds_cache_buffer() = default;
    ds_cache_buffer(const ds_cache_buffer &) = delete;
    ds_cache_buffer &operator=(const ds_cache_buffer &) = delete;
    ~ds_cache_buffer() { release(); }

    // The malloc'ed block entries lie in.
    void *block() const { return entries ? reinterpret_cast<char *>(entries) - front : nullptr; }
    // Grows to at least n elements, keeping the contents; false when the
    // allocation fails (the buffer stays as it was).
    bool reserve(int64_t n)
    {
        if (n <= capacity && entries)
            return true;
        const int64_t want = n > 0 ? n : 1;
        void *grown = std::realloc(block(), front + static_cast<size_t>(want) * sizeof(T));
        if (!grown)
            return false;
        ds_advise_huge_pages(grown, front + static_cast<size_t>(want) * sizeof(T));
        entries = reinterpret_cast<T *>(static_cast<char *>(grown) + front);
        capacity = want;
        return true;
    }
    void release()
    {
        std::free(block());
        entries = nullptr;
        capacity = 0;
        used = 0;
    }
    bool empty() const { return !entries; }
};

class DSColumnCaches {
public:
    DSColumnCaches();
    ~DSColumnCaches();
    DSColumnCaches(const DSColumnCaches &) = delete;
    DSColumnCaches &operator=(const DSColumnCaches &) = delete;

    ds_stats_s temp_stats_minmax;
    ds_stats_s temp_stats_moments;
    ds_stats_s temp_stats_quantiles;
    double temp_p_value = std::nan("");
    std::shared_ptr<DSColumnSummary> temp_summary;
    std::shared_ptr<DSCachedImage> temp_image;
    std::shared_ptr<DSCachedImage> last_image;

    // One category index per record, and the number of categories.
    ds_cache_buffer<int32_t> temp_indexed_values;
    int64_t temp_indexed_values_bins = 0;
    ds_cache_buffer<int32_t> temp_covariate_indexed_values;
    int64_t temp_covariate_indexed_values_bins = 0;
    // Sorted values of the non-missing records and their record numbers.
    ds_cache_buffer<double> temp_sorted;
    ds_cache_buffer<int64_t> temp_sorted_index;
    ds_cache_buffer<int32_t> temp_sorted_indexed_values;
    ds_cache_buffer<int64_t> temp_sorted_indexed_values_index;
    ds_cache_buffer<double> temp_ranks;
    ds_cache_buffer<int32_t> temp_ordered2unordered;
    // Foreign join keys of a joined column.
    ck_hash_table_s *_foreign_missing_table = nullptr;

    // Moves the picture to last_image, drops the summary and empties the
    // three statistics records.
    void purgeStats();
    void purgeImages();
    // Frees the per-record indexes and sorted values and the foreign-key
    // table (step 1 of a column's purgeIndex).
    void freeIndexes();
    // Everything, as when the column turns into a fault.
    void freeAll();
};

// A column's caches, made at their first use: a column never summarised
// nor indexed (most of a wide table's) holds one null pointer, and a purge
// of caches never made has nothing to do. Threads that ask at once get the
// same caches.
class DSLazyColumnCaches {
public:
    DSLazyColumnCaches() = default;
    ~DSLazyColumnCaches() { delete made_.load(std::memory_order_relaxed); }
    DSLazyColumnCaches(const DSLazyColumnCaches &) = delete;
    DSLazyColumnCaches &operator=(const DSLazyColumnCaches &) = delete;

    // Makes them when none are made yet (bad_alloc when memory runs out).
    DSColumnCaches &get() const
    {
        DSColumnCaches *caches = made_.load(std::memory_order_acquire);
        if (caches)
            return *caches;
        auto fresh = std::make_unique<DSColumnCaches>();
        if (made_.compare_exchange_strong(caches, fresh.get(), std::memory_order_acq_rel))
            return *fresh.release();
        return *caches;
    }
    DSColumnCaches *operator->() const { return &get(); }

    void purgeStats()
    {
        if (DSColumnCaches *caches = made_.load(std::memory_order_acquire))
            caches->purgeStats();
    }
    void purgeImages()
    {
        if (DSColumnCaches *caches = made_.load(std::memory_order_acquire))
            caches->purgeImages();
    }
    void freeIndexes()
    {
        if (DSColumnCaches *caches = made_.load(std::memory_order_acquire))
            caches->freeIndexes();
    }
    void freeAll()
    {
        if (DSColumnCaches *caches = made_.load(std::memory_order_acquire))
            caches->freeAll();
    }

    // Set while the column's purge reaches the columns made from it.
    bool purging_index = false;

private:
    mutable std::atomic<DSColumnCaches *> made_{nullptr};
};

// The rest of a column's purgeIndex: purges the indexes of the derived
// columns reading this one and of the joined columns keyed on it, once
// even when their purge comes back here.
void ds_purge_dependent_indexes(DSColumn *column, DSLazyColumnCaches &caches);

// purgeIndex and purgeStats of the column, then the same for every column
// computed from it, however deep.
void ds_recursive_purge(DSColumn *column);

// The missing records of a column of a stacked table over [offset, offset
// + limit): for each input table in order, the records its input column
// reports missing, or the whole stretch of a table without an input column
// that can be stacked. The stacked kinds call it on their own mask after
// setupMissingMaskAtOffset.
void ds_mark_stacked_missing(DSColumn *column, uint8_t *mask, int64_t offset, int64_t limit);
