// The fits of a document window's models, apart from the window: the
// session starts a model's pending fit on a runner of its own, tells its
// caller how far it has come and when it has ended, and keeps the message
// of a fit that failed or was stopped. A stopped fit waits for fitAgain
// rather than starting again by itself. Used from the main thread; the
// callbacks of a fit come on the fit's own thread.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "DSError.h"

class DSRegressionModel;
class DSRegressionRunner;
struct MLKContext_s;

class DSModelSession {
public:
    // progress(done, total) after each outcome; finished() once, after the
    // fit has written its results. Both on the fit's thread.
    struct Observer {
        std::function<void(int64_t, int64_t)> progress;
        std::function<void()> finished;
    };

    DSModelSession();
    ~DSModelSession();
    DSModelSession(const DSModelSession &) = delete;
    DSModelSession &operator=(const DSModelSession &) = delete;

    // Whether startFit would start a fit of the model now: it needs one, no
    // fit is under way, and it was not stopped.
    [[nodiscard]] bool shouldFit(const DSRegressionModel *model) const;
    // Starts the model's pending fit over the mask (copied; null keeps every
    // record). False, and nothing starts, when shouldFit is false. The
    // caller leaves the model's document alone until it has been told that
    // the fit finished and has called finishFit.
    [[nodiscard]] bool startFit(DSRegressionModel *model, const uint8_t *mask, int64_t length, MLKContext_s *context,
                                Observer observer);
    // Asks the fit under way to stop before the next outcome (or part-way);
    // from any thread while it runs.
    void stopFit();
    // After finished(): waits for the fit's thread to let go and records
    // the outcome. True when the fit succeeded.
    bool finishFit();
    // startFit and finishFit with the calling thread waiting in between.
    bool runFitIfNeeded(DSRegressionModel *model, const uint8_t *mask, int64_t length, MLKContext_s *context);

    bool isFitting() const { return fitting_ != nullptr; }
    // Whether the model's last fit was stopped and waits for fitAgain.
    bool isStopped(const DSRegressionModel *model) const { return stopped_.count(model) != 0; }
    // The message of the model's last failed or stopped fit; empty after a good one.
    std::string fitErrorMessage(const DSRegressionModel *model) const;
    // Forgets the model's failure so that its next refresh fits it again.
    void fitAgain(const DSRegressionModel *model);
    // Forgets every model (the window closes).
    void clear();

private:
    std::unique_ptr<DSRegressionRunner> runner_;
    DSRegressionModel *fitting_ = nullptr;
    std::atomic<bool> stop_asked_{false};
    bool ok_ = false;
    DSError error_;
    std::map<const DSRegressionModel *, std::string> fit_errors_;
    std::set<const DSRegressionModel *> stopped_;
};
