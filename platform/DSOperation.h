#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "DSError.h"

// One piece of work for an operation queue. The queue and whoever made the
// operation both hold it, so operations are shared. A cancelled operation
// that has not started is skipped; one that runs sees isCancelled() and is
// expected to stop early. Either way it finishes, its completion block runs
// on the thread that ran (or skipped) it, and waiters are released. Work that
// throws makes the operation failed: its error says what was thrown, it is
// logged, and the completion block can read it.
class DSOperation {
public:
    DSOperation() = default;
    explicit DSOperation(std::function<void()> block);
    // A block that polls its own operation for cancellation.
    explicit DSOperation(std::function<void(DSOperation &)> block);
    virtual ~DSOperation() = default;
    DSOperation(const DSOperation &) = delete;
    DSOperation &operator=(const DSOperation &) = delete;

    static std::shared_ptr<DSOperation> blockOperationWithBlock(std::function<void()> block);

    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    bool isExecuting() const;
    bool isFinished() const;
    // Whether the work threw; set before the completion block runs.
    bool hasFailed() const;
    // What the work threw (OperationFailed); no error when it did not fail.
    DSError error() const;

    // Set before the operation is queued. The second form is told the
    // operation's error (code 0 when the work did not fail).
    void setCompletionBlock(std::function<void()> block);
    void setCompletionBlock(std::function<void(const DSError &)> block) { completion_ = std::move(block); }

    // Blocks until the operation has finished (its completion block has run).
    void waitUntilFinished();

    // Runs the operation on the calling thread; the queue calls it. Returns
    // false when it had already been started.
    bool start();

protected:
    // The work; the base runs the block. What it throws is caught by start()
    // and becomes the operation's error.
    virtual void main();

private:
    void fail(std::string what);
    void runCompletion();

    std::function<void()> block_;
    std::function<void(DSOperation &)> cancellableBlock_;
    std::function<void(const DSError &)> completion_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    enum class State { Ready, Executing, Finished } state_ = State::Ready;
    DSError error_;
};
