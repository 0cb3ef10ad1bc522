#include "DSModelSession.h"

#include "DSRegressionError.h"
#include "DSRegressionModel.h"
#include "DSRegressionRunner.h"

DSModelSession::DSModelSession() : runner_(std::make_unique<DSRegressionRunner>()) {}

// The runner's destructor stops a fit still under way and waits for it.
DSModelSession::~DSModelSession() = default;

bool DSModelSession::shouldFit(const DSRegressionModel *model) const
{
    return model && model->needs_regression && !fitting_ && !stopped_.count(model);
}

bool DSModelSession::startFit(DSRegressionModel *model, const uint8_t *mask, int64_t length, MLKContext_s *context,
                              Observer observer)
{
    if (!shouldFit(model))
        return false;
    fitting_ = model;
    stop_asked_ = false;
    ok_ = false;
    error_ = DSError();
    // ok_ and error_ are written on the fit's thread before finished() and
    // read on the main thread after finishFit has waited for that thread.
    runner_->start(model, mask, length, context, std::move(observer.progress),
                   [this, finished = std::move(observer.finished)](bool success, const DSError &e) {
                       ok_ = success;
                       error_ = e;
                       if (finished)
                           finished();
                   });
    return true;
}

void DSModelSession::stopFit()
{
    if (!fitting_)
        return;
    stop_asked_ = true;
    runner_->abort();
}

bool DSModelSession::finishFit()
{
    if (!fitting_)
        return false;
    runner_->waitUntilFinished();
    const DSRegressionModel *model = fitting_;
    fitting_ = nullptr;
    if (ok_) {
        fit_errors_.erase(model);
    } else if (stop_asked_ || ds_error_is(error_, DSRegressionError::Aborted)) {
        stopped_.insert(model);
        fit_errors_[model] = "The fit was stopped. Choose Fit Again to fit the model.";
    } else {
        fit_errors_[model] = error_.message.empty() ? "The model could not be fitted." : error_.message;
    }
    return ok_;
}

bool DSModelSession::runFitIfNeeded(DSRegressionModel *model, const uint8_t *mask, int64_t length,
                                    MLKContext_s *context)
{
    if (!startFit(model, mask, length, context, {}))
        return fit_errors_.count(model) == 0;
    return finishFit();
}

std::string DSModelSession::fitErrorMessage(const DSRegressionModel *model) const
{
    auto found = fit_errors_.find(model);
    return found == fit_errors_.end() ? std::string() : found->second;
}

void DSModelSession::fitAgain(const DSRegressionModel *model)
{
    stopped_.erase(model);
    fit_errors_.erase(model);
}

void DSModelSession::clear()
{
    stopFit();
    (void)finishFit();
    fit_errors_.clear();
    stopped_.clear();
}
