#include "DSOperationQueue.h"
#include "ds_main_queue.h"
#include "DSPlatformError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A gate operations wait at until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    // False when the gate stayed shut for the whole timeout.
    bool wait(std::chrono::milliseconds timeout = 10s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_for(lock, timeout, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// Counts operations inside their block and keeps the largest count seen.
struct Overlap {
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    void enter()
    {
        int now = ++active;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --active; }
};

} // namespace

TEST(PlatformOperationQueue, SerialQueueRunsOneAtATimeInOrder)
{
    DSOperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Overlap overlap;
    std::mutex mutex;
    std::vector<int> order;
    for (int i = 0; i < 200; i++) {
        queue.addOperationWithBlock([&, i] {
            overlap.enter();
            if (i % 17 == 0)
                std::this_thread::sleep_for(1ms);
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
            }
            overlap.leave();
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(overlap.most.load(), 1);
}

TEST(PlatformOperationQueue, ConcurrentQueueRunsUpToItsLimitAtOnce)
{
    for (int limit : {2, 4}) {
        DSOperationQueue queue;
        queue.setMaxConcurrentOperationCount(limit);
        Overlap overlap;
        Gate gate;
        std::vector<std::shared_ptr<DSOperation>> ops;
        for (int i = 0; i < 3 * limit; i++)
            ops.push_back(queue.addOperationWithBlock([&] {
                overlap.enter();
                gate.wait();
                overlap.leave();
            }));
        // Wait until the queue has filled its threads, then let all go.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (overlap.active.load() < limit && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(overlap.active.load(), limit);
        EXPECT_EQ(queue.operationCount(), size_t(3 * limit));
        gate.open();
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(overlap.most.load(), limit);
        for (const auto &op : ops)
            EXPECT_TRUE(op->isFinished());
    }
}

// An operation that runs until it is cancelled (or ten seconds pass).
static std::shared_ptr<DSOperation> run_until_cancelled(Gate &started, std::atomic<bool> &sawCancel)
{
    return std::make_shared<DSOperation>([&](DSOperation &self) {
        started.open();
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!self.isCancelled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        sawCancel = self.isCancelled();
    });
}

TEST(PlatformOperationQueue, CancelledOperationsSkipOrStopAndStillFinish)
{
    for (bool cancelAll : {false, true}) {
        DSOperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        Gate started;
        std::atomic<bool> sawCancel{false};
        std::atomic<int> completions{0};
        std::atomic<int> ran{0};

        auto first = run_until_cancelled(started, sawCancel);
        first->setCompletionBlock([&] { completions++; });
        ASSERT_TRUE(queue.addOperation(first));
        std::vector<std::shared_ptr<DSOperation>> later;
        for (int i = 0; i < 5; i++) {
            auto op = DSOperation::blockOperationWithBlock([&] { ran++; });
            op->setCompletionBlock([&] { completions++; });
            later.push_back(op);
            ASSERT_TRUE(queue.addOperation(op));
        }
        ASSERT_TRUE(started.wait());
        EXPECT_TRUE(first->isExecuting());
        EXPECT_FALSE(later[0]->isExecuting());
        if (cancelAll) {
            queue.cancelAllOperations();
        } else {
            later[1]->cancel();
            first->cancel();
        }
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(sawCancel.load());
        EXPECT_EQ(ran.load(), cancelAll ? 0 : 4);
        // Skipped or not, every operation finished and completed.
        EXPECT_EQ(completions.load(), 6);
        for (const auto &op : later) {
            EXPECT_TRUE(op->isFinished());
            op->waitUntilFinished();
        }
        EXPECT_TRUE(later[1]->isCancelled());
    }
}

TEST(PlatformOperationQueue, WaitsForOneOperationAndRefusesItTwice)
{
    DSOperationQueue queue;
    std::atomic<bool> done{false};
    auto op = DSOperation::blockOperationWithBlock([&] {
        std::this_thread::sleep_for(20ms);
        done = true;
    });
    std::atomic<bool> completedAfterWork{false};
    op->setCompletionBlock([&] { completedAfterWork = done.load(); });
    ASSERT_TRUE(queue.addOperation(op));
    EXPECT_FALSE(queue.addOperation(op));
    op->waitUntilFinished();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(completedAfterWork.load());
    EXPECT_FALSE(queue.addOperation(op));
    EXPECT_FALSE(queue.addOperation(nullptr));
    // A block that throws does not take the queue's thread with it.
    auto throwing = queue.addOperationWithBlock([] { throw 1; });
    throwing->waitUntilFinished();
    EXPECT_TRUE(throwing->hasFailed());
    auto after = queue.addOperationWithBlock([] {});
    after->waitUntilFinished();
    EXPECT_TRUE(after->isFinished());
    EXPECT_FALSE(after->hasFailed());
    EXPECT_EQ(after->error().code, 0);
}

TEST(PlatformOperationQueue, WhatTheWorkThrowsBecomesTheOperationsError)
{
    DSOperationQueue queue;
    struct Case {
        std::function<void()> work;
        const char *message; // nullptr: the work does not fail
    };
    const Case cases[] = {
        {[] {}, nullptr},
        {[] { throw std::runtime_error("the disk went away"); }, "the disk went away"},
        {[] { throw 42; }, "it threw something that is not an exception"},
    };
    for (const Case &c : cases) {
        auto op = DSOperation::blockOperationWithBlock(c.work);
        std::optional<DSError> told;
        op->setCompletionBlock([&](const DSError &error) { told = error; });
        ASSERT_TRUE(queue.addOperation(op));
        op->waitUntilFinished();
        ASSERT_TRUE(told.has_value()) << "the completion ran";
        EXPECT_EQ(op->hasFailed(), c.message != nullptr);
        if (c.message) {
            EXPECT_TRUE(ds_error_is(told.value(), DSPlatformError::OperationFailed));
            EXPECT_EQ(told->message, c.message);
            EXPECT_EQ(op->error().message, c.message);
        } else {
            EXPECT_EQ(told->code, 0);
        }
    }
    // A completion that throws marks the operation failed too, and still
    // releases its waiters.
    auto op = DSOperation::blockOperationWithBlock([] {});
    op->setCompletionBlock([] { throw std::logic_error("late"); });
    queue.addOperation(op);
    op->waitUntilFinished();
    EXPECT_EQ(op->error().message, "its completion threw: late");
}

TEST(PlatformOperationQueue, DestroyingAQueueWaitsForItsWork)
{
    std::atomic<int> ran{0};
    {
        DSOperationQueue queue;
        queue.setMaxConcurrentOperationCount(2);
        for (int i = 0; i < 20; i++)
            queue.addOperationWithBlock([&] {
                std::this_thread::sleep_for(1ms);
                ran++;
            });
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(PlatformOperationQueue, AQueueMayBeReleasedByItsOwnCompletion)
{
    // An import owns its queue only while its operation runs: the
    // completion lets the queue go, on the queue's own thread.
    auto queue = std::make_unique<DSOperationQueue>();
    DSOperationQueue *raw = queue.get();
    Gate released;
    std::mutex mutex;
    auto op = DSOperation::blockOperationWithBlock([] {});
    op->setCompletionBlock([&] {
        std::lock_guard<std::mutex> lock(mutex);
        queue.reset();
        released.open();
    });
    raw->addOperation(op);
    ASSERT_TRUE(released.wait());
    op->waitUntilFinished();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(queue);
}

TEST(PlatformOperationQueue, MainQueueRunsPostedClosuresInOrderWhenDrained)
{
    ASSERT_TRUE(ds_is_main_thread());
    EXPECT_EQ(ds_main_queue_drain(), 0u);
    std::vector<int> order;
    std::vector<bool> onMain;
    DSOperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    for (int i = 0; i < 10; i++)
        queue.addOperationWithBlock([&, i] {
            EXPECT_FALSE(ds_is_main_thread());
            ds_main_queue_async([&, i] {
                order.push_back(i);
                onMain.push_back(ds_is_main_thread());
                if (i == 9) // posted from a closure: runs in the same drain
                    ds_main_queue_async([&] { order.push_back(10); });
            });
        });
    queue.waitUntilAllOperationsAreFinished();
    // Nothing runs until the main thread drains.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(ds_main_queue_drain(), 11u);
    ASSERT_EQ(order.size(), 11u);
    for (int i = 0; i <= 10; i++)
        EXPECT_EQ(order[size_t(i)], i);
    for (bool b : onMain)
        EXPECT_TRUE(b);

    // Waiting for a completion that arrives later.
    bool finished = false;
    queue.addOperationWithBlock([&] {
        std::this_thread::sleep_for(30ms);
        ds_main_queue_async([&] { finished = true; });
    });
    EXPECT_TRUE(ds_main_queue_run_until([&] { return finished; }, 10.0));
    EXPECT_FALSE(ds_main_queue_run_until([] { return false; }, 0.05));
}

TEST(PlatformOperationQueue, BoundHookReceivesWaitingAndNewClosures)
{
    std::vector<std::function<void()>> posted;
    std::vector<int> order;
    ds_main_queue_async([&] { order.push_back(1); });
    ds_main_queue_async([&] { order.push_back(2); });
    ds_main_queue_set_hook([&](std::function<void()> closure) { posted.push_back(std::move(closure)); });
    EXPECT_EQ(posted.size(), 2u);
    ds_main_queue_async([&] { order.push_back(3); });
    ASSERT_EQ(posted.size(), 3u);
    // With a hook bound the list stays empty; the event loop runs them.
    EXPECT_EQ(ds_main_queue_drain(), 0u);
    for (auto &closure : posted)
        closure();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    ds_main_queue_set_hook(nullptr);
    ds_main_queue_async([&] { order.push_back(4); });
    EXPECT_EQ(ds_main_queue_drain(), 1u);
    EXPECT_EQ(order.back(), 4);
}
