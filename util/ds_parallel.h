#pragma once

#include <cstdint>
#include <type_traits>

#include "ds_thread_pool.h"

// Loops over records split into chunks that run in parallel on the global
// pool; both return when every chunk is done. The body is called as
// body(chunk index, start, end) and covers start <= i < end; a chunk with
// start >= end is empty. Bodies write only their own chunk's slot of a
// per-chunk result or the records of their own range.

struct ds_chunk_bounds {
    int64_t start;
    int64_t end;
};

// Chunk c of ds_parallel_for: equal chunks of ceil(count / chunks) items.
ds_chunk_bounds ds_parallel_for_bounds(unsigned chunks, uint64_t count, unsigned chunk);

// Chunk c of ds_parallel_for_aligned: every boundary but the final count is
// a multiple of granule, so chunks writing bits of a record mask never
// share a byte when granule is a multiple of 8.
ds_chunk_bounds ds_parallel_for_aligned_bounds(unsigned chunks, uint64_t count, uint64_t granule,
                                               unsigned chunk);

template <class Body>
void ds_parallel_for(unsigned chunks, uint64_t count, Body &&body)
{
    if (chunks == 0)
        chunks = 1;
    ds_parallel_apply(chunks, [&](size_t c) {
        ds_chunk_bounds b = ds_parallel_for_bounds(chunks, count, unsigned(c));
        body(unsigned(c), b.start, b.end);
    });
}

template <class Body>
void ds_parallel_for_aligned(unsigned chunks, uint64_t count, uint64_t granule, Body &&body)
{
    if (chunks == 0)
        chunks = 1;
    if (granule == 0)
        granule = 1;
    // A range below one granule is not worth a dispatch.
    if (count < granule) {
        body(0u, int64_t(0), int64_t(count));
        return;
    }
    ds_parallel_apply(chunks, [&](size_t c) {
        ds_chunk_bounds b = ds_parallel_for_aligned_bounds(chunks, count, granule, unsigned(c));
        body(unsigned(c), b.start, b.end);
    });
}
