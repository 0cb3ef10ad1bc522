#include "ds_main_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct MainQueue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> waiting;
    DSMainQueueHook hook;
    std::thread::id mainThread = std::this_thread::get_id();
};

MainQueue &main_queue()
{
    static MainQueue queue;
    return queue;
}

// Made while the program loads, on its main thread.
[[maybe_unused]] MainQueue &g_loaded = main_queue();

} // namespace

void ds_main_queue_set_hook(DSMainQueueHook hook)
{
    MainQueue &q = main_queue();
    std::deque<std::function<void()>> handOver;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.hook = std::move(hook);
        q.mainThread = std::this_thread::get_id();
        if (q.hook)
            handOver.swap(q.waiting);
    }
    // The hook only posts; calling it outside the lock lets it be called
    // again from the closures it runs later.
    for (auto &closure : handOver)
        q.hook(std::move(closure));
}

void ds_main_queue_async(std::function<void()> closure)
{
    if (!closure)
        return;
    MainQueue &q = main_queue();
    DSMainQueueHook hook;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.hook) {
            q.waiting.push_back(std::move(closure));
            q.posted.notify_all();
            return;
        }
        hook = q.hook;
    }
    hook(std::move(closure));
}

size_t ds_main_queue_drain()
{
    MainQueue &q = main_queue();
    size_t count = 0;
    while (true) {
        std::function<void()> closure;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.waiting.empty())
                return count;
            closure = std::move(q.waiting.front());
            q.waiting.pop_front();
        }
        closure();
        count++;
    }
}

bool ds_main_queue_run_until(const std::function<bool()> &done, double timeoutSeconds)
{
    MainQueue &q = main_queue();
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    while (true) {
        ds_main_queue_drain();
        if (done())
            return true;
        std::unique_lock<std::mutex> lock(q.mutex);
        // Wake now and then: done() may turn true without a post.
        std::chrono::steady_clock::time_point wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        wake = std::min(wake, deadline);
        q.posted.wait_until(lock, wake, [&] { return !q.waiting.empty(); });
        if (q.waiting.empty() && std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return done();
        }
    }
}

bool ds_is_main_thread()
{
    MainQueue &q = main_queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return std::this_thread::get_id() == q.mainThread;
}
