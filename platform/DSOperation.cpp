#include "DSOperation.h"

DSOperation::DSOperation(std::function<void()> block) : block_(std::move(block)) {}

DSOperation::DSOperation(std::function<void(DSOperation &)> block) : cancellableBlock_(std::move(block)) {}

std::shared_ptr<DSOperation> DSOperation::blockOperationWithBlock(std::function<void()> block)
{
    return std::make_shared<DSOperation>(std::move(block));
}

bool DSOperation::isExecuting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Executing;
}

bool DSOperation::isFinished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_ == State::Finished;
}

void DSOperation::waitUntilFinished()
{
    std::unique_lock<std::mutex> lock(mutex_);
    finishedCondition_.wait(lock, [this] { return state_ == State::Finished; });
}

void DSOperation::main()
{
    if (cancellableBlock_)
        cancellableBlock_(*this);
    else if (block_)
        block_();
}

bool DSOperation::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Ready)
            return false;
        state_ = State::Executing;
    }
    if (!isCancelled()) {
        try {
            main();
        } catch (...) {
        }
    }
    if (completion_) {
        try {
            completion_();
        } catch (...) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = State::Finished;
        // The block and completion may hold the last references to what they
        // captured; let them go here rather than with the last holder.
        block_ = nullptr;
        cancellableBlock_ = nullptr;
        completion_ = nullptr;
    }
    finishedCondition_.notify_all();
    return true;
}
