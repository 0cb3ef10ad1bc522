// The model session fits a model apart from any window: it is told of the
// fit's progress and end, keeps the message of a failed or stopped fit,
// and leaves a stopped model alone until it is asked to fit it again.
#include <mutex>
#include <vector>

#include "DSModelSession.h"
#include "DSOutcomeVariable.h"
#include "models_fixture.h"

namespace {

TEST(ModelSession, FitsAndTellsOfProgressAndTheEnd)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x2"]});
    model->insertNewOutcomeVariableWithColumn(t["ycount"])->setCardinal_model(DSCardinalPoisson);
    DSModelSession session;
    ASSERT_TRUE(session.shouldFit(model));
    std::mutex mutex;
    std::vector<std::pair<int64_t, int64_t>> reports;
    int finished = 0;
    DSModelSession::Observer observer;
    observer.progress = [&](int64_t done, int64_t total) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.emplace_back(done, total);
    };
    observer.finished = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
    };
    ASSERT_TRUE(session.startFit(model, nullptr, 0, models_test_context(), observer));
    EXPECT_TRUE(session.isFitting());
    // One fit at a time.
    EXPECT_FALSE(session.shouldFit(model));
    EXPECT_TRUE(session.finishFit());
    EXPECT_FALSE(session.isFitting());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(session.fitErrorMessage(model), "");
    EXPECT_FALSE(model->needs_regression);
    expect_close(fit_coefficients(model->outcomeVariableAtIndex(0)), ref("lm.coef"), 1e-6, "linear by the session");
    // Nothing left to fit: the answer is the last fit's.
    EXPECT_FALSE(session.shouldFit(model));
    EXPECT_TRUE(session.runFitIfNeeded(model, nullptr, 0, models_test_context()));
}

TEST(ModelSession, AStoppedFitWaitsForFitAgain)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x2"]});
    model->insertNewOutcomeVariableWithColumn(t["ycount"])->setCardinal_model(DSCardinalPoisson);
    DSModelSession session;
    DSModelSession::Observer observer;
    // Stopped from the first report, on the fit's thread.
    observer.progress = [&](int64_t, int64_t) { session.stopFit(); };
    ASSERT_TRUE(session.startFit(model, nullptr, 0, models_test_context(), observer));
    EXPECT_FALSE(session.finishFit());
    EXPECT_TRUE(session.isStopped(model));
    EXPECT_EQ(session.fitErrorMessage(model), "The fit was stopped. Choose Fit Again to fit the model.");
    EXPECT_TRUE(model->needs_regression);
    // A stale but stopped model is not fitted by the next refresh.
    EXPECT_FALSE(session.shouldFit(model));
    EXPECT_FALSE(session.runFitIfNeeded(model, nullptr, 0, models_test_context()));
    EXPECT_TRUE(model->needs_regression);
    session.fitAgain(model);
    EXPECT_FALSE(session.isStopped(model));
    EXPECT_TRUE(session.runFitIfNeeded(model, nullptr, 0, models_test_context()));
    EXPECT_EQ(session.fitErrorMessage(model), "");
    EXPECT_FALSE(model->needs_regression);
}

TEST(ModelSession, AFailedFitKeepsItsMessageUntilTheNextGoodOne)
{
    FitsTable t;
    DSColumn *empty = t.world.numeric(t.table, std::vector<double>(size_t(t.table->numberOfRecords()), NAN), "empty");
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], empty});
    DSModelSession session;
    EXPECT_FALSE(session.runFitIfNeeded(model, nullptr, 0, models_test_context()));
    EXPECT_NE(session.fitErrorMessage(model).find("\u201cempty\u201d"), std::string::npos)
        << session.fitErrorMessage(model);
    EXPECT_FALSE(session.isStopped(model));
    // Without the empty column the next fit is good and the message goes.
    model->explanatoryVariableAtIndex(1)->setIs_included(false);
    model->needs_regression = true;
    EXPECT_TRUE(session.runFitIfNeeded(model, nullptr, 0, models_test_context()));
    EXPECT_EQ(session.fitErrorMessage(model), "");
}

} // namespace
