#include "DSColumnCaches.h"

#include <algorithm>

#include "DSColumn.h"
#include "DSIndexedObjects.h"
#include "DSTable.h"
#include "ck_hash_table.h"

DSColumnCaches::DSColumnCaches()
    : temp_stats_minmax(ds_empty_stats()), temp_stats_moments(ds_empty_stats()),
      temp_stats_quantiles(ds_empty_stats())
{
}

DSColumnCaches::~DSColumnCaches()
{
    freeAll();
}

void DSColumnCaches::purgeStats()
{
    // The view keeps showing the previous picture while a new one is drawn.
    if (temp_image) {
        last_image = std::move(temp_image);
        temp_image.reset();
    }
    temp_summary.reset();
    temp_stats_minmax = ds_empty_stats();
    temp_stats_moments = ds_empty_stats();
    temp_stats_quantiles = ds_empty_stats();
}

void DSColumnCaches::purgeImages()
{
    temp_image.reset();
    last_image.reset();
}

void DSColumnCaches::freeIndexes()
{
    temp_indexed_values.release();
    temp_indexed_values_bins = 0;
    temp_sorted_index.release();
    temp_sorted.release();
    temp_sorted_indexed_values_index.release();
    temp_sorted_indexed_values.release();
    if (_foreign_missing_table) {
        ck_hash_table_destroy(_foreign_missing_table);
        _foreign_missing_table = nullptr;
    }
}

void DSColumnCaches::freeAll()
{
    freeIndexes();
    temp_covariate_indexed_values.release();
    temp_covariate_indexed_values_bins = 0;
    temp_ranks.release();
    temp_ordered2unordered.release();
    temp_summary.reset();
    purgeImages();
    temp_stats_minmax = ds_empty_stats();
    temp_stats_moments = ds_empty_stats();
    temp_stats_quantiles = ds_empty_stats();
}

void ds_purge_dependent_indexes(DSColumn *column, DSLazyColumnCaches &caches)
{
    // A joined column's purge reaches its key columns again; the flag stops
    // the second visit.
    if (caches.purging_index)
        return;
    caches.purging_index = true;
    for (DSManagedObject *input : column->outputs())
        if (auto *owner = input->objectForKeyAs<DSColumn>("owner"))
            owner->purgeIndex();
    for (DSManagedObject *condition : column->local_joins())
        if (auto *owner = condition->objectForKeyAs<DSColumn>("owner"))
            owner->purgeIndex();
    for (DSManagedObject *condition : column->foreign_joins())
        if (auto *owner = condition->objectForKeyAs<DSColumn>("owner"))
            owner->purgeIndex();
    caches.purging_index = false;
}

void ds_recursive_purge(DSColumn *column)
{
    if (!column)
        return;
    column->purgeIndex();
    column->purgeStats();
    // The inputs of derived columns form no cycle, so this ends.
    for (DSManagedObject *input : column->outputs())
        ds_recursive_purge(input->objectForKeyAs<DSColumn>("owner"));
}

void ds_mark_stacked_missing(DSColumn *column, uint8_t *mask, int64_t offset, int64_t limit)
{
    DSTable *table = column->table();
    if (!table || !mask)
        return;
    const int64_t end = std::min(table->numberOfRecords() - offset, limit);
    int64_t first = 0; // the stacked record of the input table's first record
    for (DSManagedObject *input : sortedIndexedObjects(table->inputs())) {
        DSTable *part = input->objectForKeyAs<DSTable>("table");
        const int64_t m = part ? part->numberOfRecords() : 0;
        const int64_t a = std::max<int64_t>(offset - first, 0);
        const int64_t c = std::min(m - a, end - std::max<int64_t>(first - offset, 0));
        if (c > 0) {
            DSColumn *source = column->inputColumnForTable(part);
            const uint8_t *missing = nullptr;
            int64_t length = 0;
            const bool stackable = source && column->canStackColumn(source);
            if (stackable)
                length = source->getMissingMask(&missing, a, c);
            for (int64_t i = 0; i < c; ++i)
                if (!stackable || (missing && length > 0 && ds_mask_bit(missing, length, a + i)))
                    mask[(first + a + i) >> 3] = uint8_t(mask[(first + a + i) >> 3] | (1u << ((first + a + i) & 7)));
        }
        first += m;
    }
}
