#include "DSRegressionRunner.h"

DSRegressionRunner::DSRegressionRunner() { queue_.setMaxConcurrentOperationCount(1); }

DSRegressionRunner::~DSRegressionRunner()
{
    abort();
    queue_.waitUntilAllOperationsAreFinished();
}

void DSRegressionRunner::start(DSRegressionModel *model, const uint8_t *mask, int64_t length, MLKContext_s *context,
                               std::function<void(int64_t, int64_t)> progress,
                               std::function<void(bool, const DSError &)> completion)
{
    auto state = std::make_shared<DSRegressionProgress>();
    state->report = std::move(progress);
    progress_ = state;
    std::vector<uint8_t> rows = mask ? std::vector<uint8_t>(mask, mask + length) : std::vector<uint8_t>();
    const bool all = mask == nullptr;
    queue_.addOperationWithBlock([model, rows = std::move(rows), all, context, state, completion]() {
        DSError error;
        const bool ok = model->runRegressionIfNeeded(all ? nullptr : rows.data(), int64_t(rows.size()), context,
                                                     &error, state.get());
        if (completion)
            completion(ok, error);
    });
}

void DSRegressionRunner::abort()
{
    if (progress_)
        progress_->abort.store(true);
}

void DSRegressionRunner::waitUntilFinished() { queue_.waitUntilAllOperationsAreFinished(); }

bool DSRegressionRunner::isRunning() const { return queue_.operationCount() > 0; }
