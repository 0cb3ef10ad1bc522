#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "DSError.h"
#include "DSOperationQueue.h"
#include "DSRegressionModel.h"

// Runs the fits of a model on a serial queue of its own, so that a window
// can show their progress and stop them. The libmlkern context is used from
// that queue alone while a run is under way, and whoever starts a run leaves
// the model's document alone until the completion has been called.
class DSRegressionRunner {
public:
    DSRegressionRunner();
    ~DSRegressionRunner();

    // progress(done, total) after each outcome, and completion(ok, error)
    // once, both on the queue's thread. mask: copied; null keeps every record.
    void start(DSRegressionModel *model, const uint8_t *mask, int64_t length, MLKContext_s *context,
               std::function<void(int64_t, int64_t)> progress, std::function<void(bool, const DSError &)> completion);
    // Stops the run, part-way through the fit of an outcome or before the next
    // one; it completes with the Aborted error.
    void abort();
    void waitUntilFinished();
    bool isRunning() const;

private:
    DSOperationQueue queue_;
    std::shared_ptr<DSRegressionProgress> progress_;
};
