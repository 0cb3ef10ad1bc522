#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

// Fork and join on the one global pool of worker threads: calls
// fn(context, i) for every i in [0, iterations) and returns once all calls
// have returned. The calling thread runs iterations itself while it waits,
// so a call made inside an iteration, or from a thread outside the pool,
// always completes. An iteration that throws does not stop the others: once
// all have ended, the first exception is rethrown to the caller.
void ds_parallel_apply(size_t iterations, void (*fn)(void *context, size_t index), void *context);

template <class Body>
void ds_parallel_apply(size_t iterations, Body &&body)
{
    using B = std::remove_reference_t<Body>;
    ds_parallel_apply(
        iterations,
        [](void *context, size_t index) { (*static_cast<B *>(context))(index); },
        const_cast<void *>(static_cast<const void *>(&body)));
}

// Number of worker threads of the global pool (at least 1): one for each
// processor the process may run on when the pool starts.
size_t ds_thread_pool_size();
