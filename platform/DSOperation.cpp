#include "DSOperation.h"

#include <cstdio>
#include <exception>

#include "DSPlatformError.h"

DSOperation::DSOperation(std::function<void()> block) : block_(std::move(block)) {}

DSOperation::DSOperation(std::function<void(DSOperation &)> block) : cancellableBlock_(std::move(block)) {}

std::shared_ptr<DSOperation> DSOperation::blockOperationWithBlock(std::function<void()> block)
{
    return std::make_shared<DSOperation>(std::move(block));
}

void DSOperation::setCompletionBlock(std::function<void()> block)
{
    if (!block)
        completion_ = nullptr;
    else
        completion_ = [block = std::move(block)](const DSError &) { block(); };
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

bool DSOperation::hasFailed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_.code != 0;
}

DSError DSOperation::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void DSOperation::fail(std::string what)
{
    std::fprintf(stderr, "Korvid: an operation failed: %s\n", what.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.code == 0)
        error_ = ds_make_error(DSPlatformError::OperationFailed, std::move(what));
}

void DSOperation::runCompletion()
{
    if (!completion_)
        return;
    try {
        completion_(error());
    } catch (const std::exception &e) {
        fail(std::string("its completion threw: ") + e.what());
    } catch (...) {
        fail("its completion threw something that is not an exception");
    }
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
        } catch (const std::exception &e) {
            fail(e.what());
        } catch (...) {
            fail("it threw something that is not an exception");
        }
    }
    runCompletion();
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
