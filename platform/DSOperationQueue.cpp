#include "DSOperationQueue.h"

#include <algorithm>
#include <thread>
#include <vector>

struct DSOperationQueue::State {
    std::mutex mutex;
    std::condition_variable workCondition;  // work arrived, or closing
    std::condition_variable idleCondition;  // an operation finished
    std::deque<std::shared_ptr<DSOperation>> waiting;
    std::vector<std::shared_ptr<DSOperation>> running;
    std::vector<std::thread::id> threadIds;
    int maxConcurrent = DSOperationQueue::kDefaultMaxConcurrentOperationCount;
    size_t threads = 0;
    size_t idleThreads = 0;
    bool closing = false;

    size_t limit() const
    {
        if (maxConcurrent > 0)
            return size_t(maxConcurrent);
        return std::max<size_t>(2, std::thread::hardware_concurrency());
    }

    bool isOwnThread()
    {
        std::thread::id self = std::this_thread::get_id();
        return std::find(threadIds.begin(), threadIds.end(), self) != threadIds.end();
    }
};

namespace {

void worker(std::shared_ptr<DSOperationQueue::State> state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    while (true) {
        // Take the next operation only while below the limit, so that a
        // lowered limit (a serial queue) holds at once.
        if (!state->waiting.empty() && state->running.size() < state->limit()) {
            std::shared_ptr<DSOperation> op = std::move(state->waiting.front());
            state->waiting.pop_front();
            state->running.push_back(op);
            lock.unlock();
            op->start();
            lock.lock();
            state->running.erase(std::find(state->running.begin(), state->running.end(), op));
            state->idleCondition.notify_all();
            // Another thread may have been held back by the limit.
            state->workCondition.notify_one();
            continue;
        }
        if (state->closing && state->waiting.empty())
            break;
        state->idleThreads++;
        state->workCondition.wait(lock);
        state->idleThreads--;
    }
    state->threads--;
    state->threadIds.erase(std::find(state->threadIds.begin(), state->threadIds.end(), std::this_thread::get_id()));
    state->idleCondition.notify_all();
}

} // namespace

DSOperationQueue::DSOperationQueue() : state_(std::make_shared<State>()) {}

DSOperationQueue::~DSOperationQueue()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->closing = true;
    state_->workCondition.notify_all();
    if (state_->isOwnThread())
        return; // the threads keep the state alive and finish the work
    state_->idleCondition.wait(lock, [this] { return state_->threads == 0; });
}

void DSOperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->maxConcurrent = count;
    state_->workCondition.notify_all();
}

int DSOperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->maxConcurrent;
}

bool DSOperationQueue::addOperation(std::shared_ptr<DSOperation> operation)
{
    if (!operation || operation->isExecuting() || operation->isFinished())
        return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto queued = [&](const std::shared_ptr<DSOperation> &op) { return op == operation; };
    if (std::any_of(state_->waiting.begin(), state_->waiting.end(), queued) ||
        std::any_of(state_->running.begin(), state_->running.end(), queued))
        return false;
    state_->waiting.push_back(std::move(operation));
    size_t busy = state_->threads - state_->idleThreads;
    if (state_->idleThreads < state_->waiting.size() && state_->threads < state_->limit() && busy < state_->limit()) {
        state_->threads++;
        std::thread thread(worker, state_);
        state_->threadIds.push_back(thread.get_id());
        thread.detach();
    } else {
        state_->workCondition.notify_one();
    }
    return true;
}

std::shared_ptr<DSOperation> DSOperationQueue::addOperationWithBlock(std::function<void()> block)
{
    std::shared_ptr<DSOperation> op = DSOperation::blockOperationWithBlock(std::move(block));
    addOperation(op);
    return op;
}

void DSOperationQueue::cancelAllOperations()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto &op : state_->waiting)
        op->cancel();
    for (const auto &op : state_->running)
        op->cancel();
}

void DSOperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idleCondition.wait(lock, [this] { return state_->waiting.empty() && state_->running.empty(); });
}

size_t DSOperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->waiting.size() + state_->running.size();
}
