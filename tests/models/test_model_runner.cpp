// The fits of a model run on the runner's own queue: progress per outcome,
// results as a direct run gives them, a stop before the next outcome and
// one inside the fit of an outcome.
#include <atomic>
#include <mutex>
#include <vector>

#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionError.h"
#include "DSRegressionRunner.h"
#include "models_fixture.h"

namespace {

TEST(ModelRunner, RunsOnItsQueueWithProgress)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x2"]});
    model->insertNewOutcomeVariableWithColumn(t["ycount"])->setCardinal_model(DSCardinalPoisson);
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> reports;
    bool finished = false, succeeded = false;
    DSRegressionRunner runner;
    runner.start(model, nullptr, 0, models_test_context(),
                 [&](int64_t done, int64_t total) {
                     std::lock_guard<std::mutex> lock(mutex);
                     reports.emplace_back(done, total);
                 },
                 [&](bool ok, const DSError &) {
                     std::lock_guard<std::mutex> lock(mutex);
                     finished = true;
                     succeeded = ok;
                 });
    runner.waitUntilFinished();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {2, 2}}));
    expect_close(fit_coefficients(model->outcomeVariableAtIndex(0)), ref("lm.coef"), 1e-6, "linear on the queue");
}

TEST(ModelRunner, AStopEndsTheRunBeforeTheNextOutcome)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x2"]});
    model->insertNewOutcomeVariableWithColumn(t["ycount"])->setCardinal_model(DSCardinalPoisson);
    DSRegressionRunner runner;
    DSError error;
    bool succeeded = true;
    // Stopped from the first report: the second outcome is not fitted.
    runner.start(model, nullptr, 0, models_test_context(), [&](int64_t, int64_t) { runner.abort(); },
                 [&](bool ok, const DSError &e) {
                     succeeded = ok;
                     error = e;
                 });
    runner.waitUntilFinished();
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(ds_error_is(error, DSRegressionError::Aborted)) << error.message;
    EXPECT_NE(model->outcomeVariableAtIndex(0)->temp_regression(), nullptr);
    EXPECT_EQ(model->outcomeVariableAtIndex(1)->temp_regression(), nullptr);
    // A stopped model stays stale and runs in full the next time.
    EXPECT_TRUE(model->needs_regression);
}

TEST(ModelRunner, AStopReachesTheFitOfTheOutcomeBeingFitted)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["yb"], {t["x1"], t["x2"], t["h"]});
    model->outcomeVariableAtIndex(0)->setTreat_as_categories(true);
    std::atomic<bool> stop{true};
    DSError error;
    {
        // The only outcome is already being fitted: the library itself stops.
        DSRegressionAbortScope scope(&stop);
        EXPECT_FALSE(model->runRegressionIfNeeded(nullptr, 0, models_test_context(), &error));
    }
    EXPECT_TRUE(ds_error_is(error, DSRegressionError::Aborted)) << error.message;
    EXPECT_TRUE(model->needs_regression);
    // Once the flag is down the same model fits in full.
    stop = false;
    DSRegressionRunner runner;
    bool succeeded = false;
    runner.start(model, nullptr, 0, models_test_context(), nullptr,
                 [&](bool ok, const DSError &) { succeeded = ok; });
    runner.waitUntilFinished();
    EXPECT_TRUE(succeeded);
    expect_close(fit_coefficients(model->outcomeVariableAtIndex(0)), ref("logit.coef"), 1e-6, "logit after a stop");
}

} // namespace
