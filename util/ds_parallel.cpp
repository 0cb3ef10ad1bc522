#include "ds_parallel.h"

#include <algorithm>

// All products are 64-bit: counts of 2^31 records and more must not wrap.

ds_chunk_bounds ds_parallel_for_bounds(unsigned chunks, uint64_t count, unsigned chunk)
{
    if (chunks == 0)
        chunks = 1;
    uint64_t size = (count + chunks - 1) / chunks;
    uint64_t start = uint64_t(chunk) * size;
    uint64_t end = std::min(start + size, count);
    return {int64_t(start), int64_t(end)};
}

ds_chunk_bounds ds_parallel_for_aligned_bounds(unsigned chunks, uint64_t count, uint64_t granule,
                                               unsigned chunk)
{
    if (chunks == 0)
        chunks = 1;
    if (granule == 0)
        granule = 1;
    if (count < granule)
        return chunk == 0 ? ds_chunk_bounds{0, int64_t(count)} : ds_chunk_bounds{0, 0};
    uint64_t size = (count + chunks - 1) / chunks;
    uint64_t s = uint64_t(chunk) * size;
    uint64_t start = s - s % granule;
    uint64_t e = s + size;
    uint64_t end = chunk + 1 < chunks ? e - e % granule : e;
    end = std::min(end, count);
    return {int64_t(start), int64_t(end)};
}
