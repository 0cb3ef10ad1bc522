#pragma once

#include "DSOperation.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Runs operations on threads of its own, in the order they were added, at
// most maxConcurrentOperationCount at a time (1 makes a serial queue).
// Threads are started as work arrives and kept until the queue goes away.
// Destroying the queue waits for every operation added to finish; when that
// happens on one of its own threads (a completion releasing its queue) it
// does not wait, and the remaining work still runs.
class DSOperationQueue {
public:
    // As many as the machine has cores.
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    DSOperationQueue();
    ~DSOperationQueue();
    DSOperationQueue(const DSOperationQueue &) = delete;
    DSOperationQueue &operator=(const DSOperationQueue &) = delete;

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    // False when the operation was null or already queued or run.
    bool addOperation(std::shared_ptr<DSOperation> operation);
    std::shared_ptr<DSOperation> addOperationWithBlock(std::function<void()> block);

    // Cancels every operation waiting or running; they finish as cancelled
    // operations do.
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    // Operations added and not yet finished.
    size_t operationCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
