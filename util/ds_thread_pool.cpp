#include "ds_thread_pool.h"

#include "ds_allocator.h"

#include <algorithm>
#include <sched.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The processors this process may run on (its affinity, which taskset and
// containers narrow), not all the machine's: with more workers than those,
// a loop of one chunk a worker waits for the chunks that found no processor.
size_t usable_processors()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// One fork-join call. It lives on the stack of the calling thread, which
// does not return before `unfinished` reaches 0; workers touch it only while
// they hold an unfinished iteration.
struct Job {
    void (*fn)(void *, size_t);
    void *context;
    size_t iterations;
    size_t next = 0;            // guarded by the pool's mutex
    size_t unfinished;          // guarded by done_mutex
    std::exception_ptr failure; // the first iteration's exception; guarded by done_mutex
    std::mutex done_mutex;
    std::condition_variable done;
};

class Pool {
public:
    Pool()
    {
        size_t n = usable_processors();
        threads_ = n;
        for (size_t i = 0; i < n; ++i)
            std::thread([this] { work(); }).detach();
    }

    size_t size() const { return threads_; }

    void run(Job &job)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&job);
        }
        if (job.iterations > 2)
            wake_.notify_all();
        else
            wake_.notify_one();

        size_t index;
        while (claim(job, index))
            execute(job, index);

        std::unique_lock lock(job.done_mutex);
        job.done.wait(lock, [&] { return job.unfinished == 0; });
        if (job.failure)
            std::rethrow_exception(job.failure);
    }

private:
    // Takes the next iteration of `job`; drops the job from the queue once
    // its last iteration has been handed out.
    bool claim(Job &job, size_t &index)
    {
        std::lock_guard lock(mutex_);
        if (job.next >= job.iterations)
            return false;
        index = job.next++;
        if (job.next == job.iterations)
            drop(&job);
        return true;
    }

    void drop(Job *job)
    {
        auto it = std::find(queue_.begin(), queue_.end(), job);
        if (it != queue_.end())
            queue_.erase(it);
    }

    // Nothing may unwind past a job that other threads still work on: an
    // iteration's exception waits in the job until every iteration has
    // ended, and then goes on in the caller.
    static void execute(Job &job, size_t index) noexcept
    {
        std::exception_ptr failure;
        try {
            job.fn(job.context, index);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(job.done_mutex);
        if (failure && !job.failure)
            job.failure = std::move(failure);
        if (--job.unfinished == 0)
            job.done.notify_all();
    }

    void work()
    {
        for (;;) {
            Job *job;
            size_t index;
            {
                std::unique_lock lock(mutex_);
                // A worker idle for a while gives back what its allocator
                // keeps free, once, before it sleeps until the next job.
                if (!wake_.wait_for(lock, kIdle, [&] { return !queue_.empty(); })) {
                    lock.unlock();
                    ds_release_free_memory();
                    lock.lock();
                    wake_.wait(lock, [&] { return !queue_.empty(); });
                }
                // The newest job first: it is the innermost of nested loops,
                // whose caller is blocked until it is done.
                job = queue_.back();
                index = job->next++;
                if (job->next == job->iterations)
                    drop(job);
            }
            execute(*job, index);
        }
    }

    static constexpr std::chrono::milliseconds kIdle{250};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job *> queue_;   // jobs with iterations not yet handed out
    size_t threads_ = 0;
};

// Never destroyed: detached workers may still wait on it while the process
// exits.
Pool &pool()
{
    static Pool *p = new Pool;
    return *p;
}

} // namespace

void ds_parallel_apply(size_t iterations, void (*fn)(void *context, size_t index), void *context)
{
    if (iterations == 0)
        return;
    if (iterations == 1) {
        fn(context, 0);
        return;
    }
    Job job;
    job.fn = fn;
    job.context = context;
    job.iterations = iterations;
    job.unfinished = iterations;
    pool().run(job);
}

size_t ds_thread_pool_size()
{
    return pool().size();
}
