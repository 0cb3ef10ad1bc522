#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ds_parallel.h"
#include "ds_thread_pool.h"
#include "ds_uncleared.h"

namespace {

struct Bounds {
    int64_t start, end;
};

std::vector<Bounds> aligned_chunks(unsigned chunks, uint64_t count, uint64_t granule)
{
    std::vector<Bounds> out(chunks, Bounds{-1, -1});
    ds_parallel_for_aligned(chunks, count, granule, [&](unsigned c, int64_t s, int64_t e) {
        out[c] = {s, e};
    });
    return out;
}

} // namespace

TEST(ParallelFor, EqualChunks)
{
    struct Case {
        uint64_t count;
        unsigned chunks;
        unsigned chunk;
        int64_t start, end;
    } cases[] = {
        {0, 24, 0, 0, 0},     {0, 24, 23, 0, 0},     {5, 24, 0, 0, 1},
        {5, 24, 4, 4, 5},     {5, 24, 10, 10, 5},    {100, 24, 0, 0, 5},
        {100, 24, 19, 95, 100}, {100, 24, 20, 100, 100},
        // 2^31 and beyond must not wrap.
        {3ull << 31, 3, 2, int64_t(1) << 32, int64_t(3) << 31},
    };
    for (const Case &c : cases) {
        ds_chunk_bounds b = ds_parallel_for_bounds(c.chunks, c.count, c.chunk);
        EXPECT_EQ(b.start, c.start) << c.count << " chunk " << c.chunk;
        EXPECT_EQ(b.end, c.end) << c.count << " chunk " << c.chunk;
    }
}

TEST(ParallelFor, EveryChunkCalledOnce)
{
    std::vector<std::atomic<int>> calls(24);
    std::vector<std::atomic<int>> items(1000);
    ds_parallel_for(24, 1000, [&](unsigned c, int64_t s, int64_t e) {
        calls[c]++;
        for (int64_t i = s; i < e; ++i)
            items[size_t(i)]++;
    });
    for (auto &n : calls)
        EXPECT_EQ(n.load(), 1);
    for (auto &n : items)
        EXPECT_EQ(n.load(), 1);
}

TEST(ParallelForAligned, ChunkBounds)
{
    // 10,000 records, 24 chunks, granule 512: size 417.
    auto b = aligned_chunks(24, 10000, 512);
    EXPECT_EQ(b[0].start, 0);
    EXPECT_EQ(b[0].end, 0);
    EXPECT_EQ(b[1].start, 0);
    EXPECT_EQ(b[1].end, 512);
    EXPECT_EQ(b[2].start, 512);
    EXPECT_EQ(b[2].end, 1024);
    EXPECT_EQ(b[22].start, 8704);
    EXPECT_EQ(b[22].end, 9216);
    EXPECT_EQ(b[23].start, 9216);
    EXPECT_EQ(b[23].end, 10000);
    int64_t covered = 0;
    for (unsigned c = 0; c < 24; ++c) {
        if (c + 1 < 24) {
            EXPECT_EQ(b[c].end, b[c + 1].start);
        }
        if (b[c].end < 10000) {
            EXPECT_EQ(b[c].end % 512, 0);
        }
        covered += std::max<int64_t>(0, b[c].end - b[c].start);
    }
    EXPECT_EQ(covered, 10000);
}

TEST(ParallelForAligned, SmallRanges)
{
    // Below one granule: one call on the calling thread.
    std::vector<std::thread::id> threads;
    std::vector<Bounds> seen;
    ds_parallel_for_aligned(24, 511, 512, [&](unsigned c, int64_t s, int64_t e) {
        EXPECT_EQ(c, 0u);
        threads.push_back(std::this_thread::get_id());
        seen.push_back({s, e});
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].start, 0);
    EXPECT_EQ(seen[0].end, 511);
    EXPECT_EQ(threads[0], std::this_thread::get_id());

    // Exactly one granule: every chunk but the last is empty.
    auto b = aligned_chunks(24, 512, 512);
    for (unsigned c = 0; c < 23; ++c)
        EXPECT_GE(b[c].start, b[c].end) << c;
    EXPECT_EQ(b[23].start, 0);
    EXPECT_EQ(b[23].end, 512);
}

TEST(ParallelForAligned, LargeCountsDoNotWrap)
{
    uint64_t count = (uint64_t(1) << 32) + 1000;
    int64_t previous_end = 0;
    for (unsigned c = 0; c < 24; ++c) {
        ds_chunk_bounds b = ds_parallel_for_aligned_bounds(24, count, 512, c);
        EXPECT_EQ(b.start, previous_end) << c;
        EXPECT_GE(b.end, b.start) << c;
        previous_end = b.end;
    }
    EXPECT_EQ(previous_end, int64_t(count));
}

TEST(ParallelApply, ReturnsAfterSlowestChunk)
{
    std::atomic<int> done{0};
    ds_parallel_for(8, 8, [&](unsigned c, int64_t, int64_t) {
        if (c == 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done++;
    });
    EXPECT_EQ(done.load(), 8);
}

TEST(ParallelApply, NestedLoopsComplete)
{
    // Three levels deep and wider than the pool: every worker ends up
    // waiting on inner loops, which the waiting threads must run themselves.
    const unsigned outer = unsigned(ds_thread_pool_size()) * 4;
    std::atomic<int64_t> total{0};
    ds_parallel_for(outer, outer, [&](unsigned, int64_t, int64_t) {
        ds_parallel_for(24, 24, [&](unsigned, int64_t, int64_t) {
            ds_parallel_for(24, 240, [&](unsigned, int64_t s, int64_t e) { total += e - s; });
        });
    });
    EXPECT_EQ(total.load(), int64_t(outer) * 24 * 240);
}

TEST(ParallelApply, LoopsFromThreadsOutsideThePool)
{
    std::atomic<int64_t> total{0};
    std::vector<std::thread> importers;
    for (int t = 0; t < 6; ++t)
        importers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                ds_parallel_for_aligned(24, 10000, 512, [&](unsigned, int64_t s, int64_t e) {
                    total += e - s;
                });
        });
    for (auto &t : importers)
        t.join();
    EXPECT_EQ(total.load(), int64_t(6) * 50 * 10000);
}

TEST(ParallelAssign, EveryEntryTakesTheValueWhateverItHeldBefore)
{
    // Growing, shrinking and refilling a buffer that is not cleared by the
    // vector: sizes on both sides of the parallel threshold.
    ds_uncleared_vector<int64_t> v;
    struct Step {
        size_t count;
        int64_t value;
    };
    const Step steps[] = {{10, 7}, {200000, -1}, {1000003, 42}, {70000, 0}, {1000003, -5}, {0, 3}, {65536, 9}};
    for (const Step &s : steps) {
        ds_parallel_assign<int64_t>(v, s.count, s.value);
        ASSERT_EQ(v.size(), s.count);
        EXPECT_EQ(std::count(v.begin(), v.end(), s.value), int64_t(s.count)) << s.count << " of " << s.value;
    }
}

// Run by the test below in a program of its own, whose affinity it set
// before the program started: the pool has a worker for each processor of
// that affinity.
TEST(ThreadPool, HasAWorkerForEachProcessorItMayRunOn)
{
    const char *wanted = std::getenv("KORVID_TEST_POOL_PROCESSORS");
    if (!wanted)
        GTEST_SKIP() << "run by ThreadPool.FollowsTheAffinityItStartsWith";
    EXPECT_EQ(ds_thread_pool_size(), std::strtoul(wanted, nullptr, 10));
}

TEST(ThreadPool, FollowsTheAffinityItStartsWith)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor";
    // The first two processors the test may use, then this program again,
    // running only the test above.
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sched_setaffinity(0, sizeof two, &two);
        setenv("KORVID_TEST_POOL_PROCESSORS", "2", 1);
        execl("/proc/self/exe", "test_util", "--gtest_filter=ThreadPool.HasAWorkerForEachProcessorItMayRunOn",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
