// Faults of the fits that are mended here, each on the reference table.
#include "models_fixture.h"

#include "../ds_address_sanitizer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <thread>
#include <map>
#include <sstream>
#include <limits>

#include "DSColumnCategory.h"
#include "ds_allocator.h"
#include "DSModelFamilies.h"
#include "DSNumberFormatter.h"
#include "DSPrediction.h"
#include "DSRegressionDesign.h"
#include "DSRegressionError.h"

namespace {

// Waits for a child to end, polling; one still running at the deadline is
// killed and nothing is returned.
std::optional<int> wait_for_child(pid_t child, std::chrono::seconds limit)
{
    // The steady clock is not moved by changes of the system time, so the limit holds even when
    // the wall clock is set during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 at once while the child still runs; a blocking wait here would never
        // reach the deadline check below.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        // A negative result means there is no status to be had, so the caller gets the same empty
        // answer as for a timeout.
        if (done < 0)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // This second wait blocks on purpose: after SIGKILL the child ends soon, and
            // collecting it keeps it from staying behind as a zombie.
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Finds a column's variable by the identity of the column, not by its name. Variables of another
// type, such as interactions, fail the cast and are passed over. With a column entered twice the
// first in sorted order is returned, and with one the model lacks, null, which the callers here do
// not expect.
DSExplanatoryColumnVariable *variable_for(DSRegressionModel *model, DSColumn *column)
{
    for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
        if (auto *c = dynamic_cast<DSExplanatoryColumnVariable *>(v); c && c->column() == column)
            return c;
    return nullptr;
}

// Builds the record mask that runRegressionIfNeeded takes: one bit a record, the lowest bit of
// each byte first, set where the record is kept. 300 records need (300 + 7) / 8 = 38 bytes, and
// record 10 is bit 2 of byte 1. A NaN reaches keep like any other value, so the predicate decides
// about missing records.
std::vector<uint8_t> mask_where(DSNumericColumn *column, bool (*keep)(double))
{
    const double *values = nullptr;
    const int64_t n = column->getValues(&values);
    std::vector<uint8_t> mask(size_t((n + 7) / 8), 0);
    for (int64_t i = 0; i < n; i++)
        if (keep(values[i]))
            mask[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
    return mask;
}

// Sets a panel column with clustered errors but no fixed effects, then checks three things: that
// the panels are counted, that the errors are the clustered ones, and that grouping the rows
// leaves the results in the table's order.
TEST(ModelFaults, ClusteringWithoutFixedEffectsGroupsTheRowsByPanel)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x2"]});
    model->setRobust_standard_errors(true);
    model->setClustered_standard_errors(true);
    model->setPanel_column(t["panel"]);
    run_model(model);
    EXPECT_FALSE(model->hasFixedEffects());
    EXPECT_EQ(model->temp_panel_count(), 12);
    ASSERT_NE(model->data_buf(), nullptr);
    EXPECT_EQ(model->data_buf()->panel_count, 12);
    // Clustered, not plain robust: the errors of R's panel clusters.
    expect_close(fit_errors(model->outcomeVariableAtIndex(0)), ref("lm.cl"), 1e-6, "clustered");
    // Residuals come back in record order.
    DSRegression *fit = model->outcomeVariableAtIndex(0)->temp_regression();
    const double *y = nullptr;
    dynamic_cast<DSNumericColumn *>(t["y"])->getValues(&y);
    // Residual and prediction of a record add up to its y. Had the values been left in panel
    // order, element 0 could belong to another record and the sum would miss y[0].
    EXPECT_NEAR(fit->residual_values[0] + fit->predicted_values[0], y[0], 1e-9);
}

// Puts one unusual weight among 300 ones and looks at whether the fit runs. Negative, fractional
// and infinite weights must stop it with an error that names the record; NaN and 0 must not.
TEST(ModelFaults, FrequencyWeightsThatCannotCountRecordsAreRefused)
{
    struct Case {
        double weight;
        bool refused;
    };
    const Case cases[] = {{-1, true}, {1.5, true}, {std::numeric_limits<double>::infinity(), true},
                          {std::numeric_limits<double>::quiet_NaN(), false}, {0, false}, {2, false}};
    for (const Case &c : cases) {
        FitsTable t;
        std::vector<double> values(300, 1.0);
        // Index 7 is the eighth record, and messages count from 1, hence the "record 8" looked for
        // below.
        values[7] = c.weight;
        ModelsValuesColumn *weights = t.world.values(t.table, values, "weights");
        t.table->setFrequency_weights_column(weights);
        t.table->setApply_frequency_weights(true);
        DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"]});
        DSError error;
        const bool ok = model->runRegressionIfNeeded(nullptr, 0, models_test_context(), &error);
        EXPECT_EQ(ok, !c.refused) << c.weight;
        if (c.refused) {
            EXPECT_TRUE(ds_error_is(error, DSRegressionError::InvalidWeights)) << error.message;
            EXPECT_NE(error.message.find("record 8"), std::string::npos) << error.message;
            // A refused run must not leave a fit behind that a caller could read as a result.
            EXPECT_EQ(model->outcomeVariableAtIndex(0)->temp_regression(), nullptr);
        } else {
            // A missing or zero weight only leaves the record out.
            const int64_t expected = std::isnan(c.weight) || c.weight == 0 ? 299 : 301;
            // The count is the sum of the weights: 299 ones plus a weight of 2 give 301, while a
            // NaN or zero weight leaves just the 299.
            EXPECT_EQ(model->outcomeVariableAtIndex(0)->temp_regression()->observation_count, expected) << c.weight;
        }
    }
}

// Excluding g must take x1 × g out of the design with it, although the interaction's own inclusion
// is never touched. The test follows this through the regressor count, the fit, the interaction's
// estimates and a prediction's row.
TEST(ModelFaults, AnInteractionIsExcludedWithItsInput)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["g"]});
    DSExplanatoryColumnVariable *g = variable_for(model, t["g"]);
    auto *interaction = model->insertNewInteractionVariableWithInputs(variable_for(model, t["x1"]), g);
    // Position 2 puts the interaction after x1 at 0 and g at 1.
    model->insertExplanatoryVariable(interaction, 2);
    g->setIs_included(false);
    EXPECT_FALSE(interaction->isInDesign());
    const auto included = model->sortedIncludedExplanatoryVariables();
    ASSERT_EQ(included.size(), 1u);
    // The two regressors left are the constant and x1, which is also why two coefficients are
    // expected after the run.
    EXPECT_EQ(model->numberOfIncludedRegressors(), 2);
    run_model(model);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    EXPECT_EQ(fit_coefficients(outcome).size(), 2u);
    // NaN marks an estimate that had no part in the fit; a zero or an old value would look like a
    // real coefficient.
    EXPECT_TRUE(std::isnan(interaction->estimateAtIndex(1)->coefficientForCoefficientSet(0)));
    // A prediction has an assumption for every variable of the design, and
    // its row fits the design.
    auto *prediction = t.world.context.insertNewObject<DSPrediction>("DSPrediction");
    prediction->setOutcome_variable(outcome);
    prediction->setModel(model);
    model->insertPrediction(prediction, 0);
    prediction->createMissingPredictionAssumptions();
    prediction->assumptionForVariable(variable_for(model, t["x1"]))->setNumeric_value(2);
    // The row is the constant's 1 followed by the 2 assumed for x1. An entry for g or the
    // interaction would make it longer than the coefficients it is multiplied with.
    EXPECT_EQ(prediction->rowVector(), (std::vector<double>{1, 2}));
}

// Fits a multinomial and a linear outcome in one model, the multinomial first, so that the linear
// one has to read its coefficients from behind several sets instead of from the start.
TEST(ModelFaults, MultinomialOutcomesNumberTheirOwnCoefficientSets)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["ymulti"], {t["x1"], t["x2"]});
    DSOutcomeVariable *linear = model->insertNewOutcomeVariableWithColumn(t["y"]);
    run_model(model);
    DSOutcomeVariable *multi = model->outcomeVariableAtIndex(0);
    EXPECT_EQ(multi->coefficient_offset, 0);
    // Three sets for three categories, so the next outcome starts at 3.
    EXPECT_EQ(linear->coefficient_offset, 3);
    expect_close(fit_coefficients(linear), ref("lm.coef"), 1e-6, "linear after multinomial");
    // The reference holds the coefficients of sets 1 and 2 end to end, so the two are joined in
    // that order before comparing. Set 0 is not compared.
    std::vector<double> coef = fit_coefficients(multi, 1);
    const std::vector<double> c3 = fit_coefficients(multi, 2);
    coef.insert(coef.end(), c3.begin(), c3.end());
    expect_close(coef, ref("mlogit.coef"), 1e-6, "multinomial before linear");
}

// Filters out every record with yord = 2, so the second of four categories is empty but still
// counted. Coefficients, errors, chances and ranges must then match the reference fit, and
// category indices must keep their meaning with the gap among them.
TEST(ModelFaults, OrderedModelWithAnEmptyCategoryKeepsLibraryLayout)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["yord"], {t["x1"], t["x2"]});
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    outcome->setTreat_as_categories(true);
    outcome->setCategory_model(DSCategoryOrderedLogit);
    // The filter works through the mask, not through the column, which is why the outcome still
    // has four categories after the run.
    const std::vector<uint8_t> mask = mask_where(dynamic_cast<DSNumericColumn *>(t["yord"]), [](double v) { return v != 2; });
    DSError error;
    ASSERT_TRUE(model->runRegressionIfNeeded(mask.data(), int64_t(mask.size()), models_test_context(), &error))
        << error.message;
    // A failed cast gives null, so this also proves that setting the category model led to an
    // ordered fit.
    auto *fit = dynamic_cast<DSOrderedChoiceRegression *>(outcome->temp_regression());
    ASSERT_NE(fit, nullptr);
    ASSERT_EQ(fit->error_code, DSFitOK);
    ASSERT_EQ(outcome->category_count, 4);
    expect_close(fit_coefficients(outcome), ref("ologit_gap.coef"), 1e-6, "coefficients");
    expect_close(fit_errors(outcome), ref("ologit_gap.se"), 1e-6, "standard errors");
    // Three coefficients and the cut points of three categories.
    EXPECT_EQ(fit->post_estimator->dim(), 3 + 4);
    auto *prediction = t.world.context.insertNewObject<DSPrediction>("DSPrediction");
    prediction->setOutcome_variable(outcome);
    prediction->setModel(model);
    model->insertPrediction(prediction, 0);
    prediction->createMissingPredictionAssumptions();
    prediction->assumptionForVariable(variable_for(model, t["x1"]))->setNumeric_value(0.5);
    prediction->assumptionForVariable(variable_for(model, t["x2"]))->setNumeric_value(1);
    // The fitted value is worked out once, at x1 = 0.5 and x2 = 1; the chances of the separate
    // categories are then all derived from this one number.
    const double x = prediction->fittedValueForCoefficientSet(0);
    const std::vector<double> chance = ref("ologit_gap.chance"), half = ref("ologit_gap.halfwidth");
    const int64_t categories[] = {0, 2, 3}; // values 1, 3 and 4; value 2 has no records
    for (size_t i = 0; i < 3; i++) {
        EXPECT_NEAR(prediction->predictedValueForFittedValue(x, categories[i]), chance[i], 1e-6) << i;
        auto range = prediction->predictedRangeForFittedValue(x, categories[i], 0.95);
        ASSERT_TRUE(range);
        // The reference stores half the width of the 95% interval, so the full width is compared
        // with twice that value. This checks the width alone, not where the interval lies.
        EXPECT_NEAR(range->second - range->first, 2 * half[i], 1e-5) << i;
    }
    // Index 1 is the category without records: it keeps its place between its neighbours and gets
    // a chance of zero, so asking for it is valid and does not shift the others.
    EXPECT_NEAR(prediction->predictedValueForFittedValue(x, 1), 0.0, 1e-12);
}

// Enters x1 twice to make the design singular. The run itself still succeeds, so a caller has to
// look at the fit's error_code and at the variables' collinear sets to learn that there are no
// usable estimates.
TEST(ModelFaults, CollinearRegressorsNameTheirSets)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x1"], t["x2"]});
    DSError error;
    EXPECT_TRUE(model->runRegressionIfNeeded(nullptr, 0, models_test_context(), &error)) << error.message;
    DSRegression *fit = model->outcomeVariableAtIndex(0)->temp_regression();
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->error_code, DSFitCollinear);
    EXPECT_EQ(error.code, 0); // collinearity is reported through the sets, not as an error
    auto variables = model->sortedIncludedExplanatoryVariables();
    // Variables 0 and 1 are the two copies of x1. Both must report the collinearity, as neither
    // copy is more at fault than the other.
    EXPECT_GT(variables[0]->multiCollinearityCountForCoefficientSet(0), 0);
    EXPECT_GT(variables[1]->multiCollinearityCountForCoefficientSet(0), 0);
    // A set number of 0 stands for no set, so an estimate that is part of a collinearity must have
    // another number.
    EXPECT_NE(variables[0]->estimateAtIndex(0)->multiCollinearSetForCoefficientSet(0), 0);
}

// Replaces one value of x1 by infinity and expects the fit that R gives without that record. Were
// the infinity to reach the sums of the fit, it would spoil every coefficient and not just one
// row.
TEST(ModelFaults, AnInfiniteRegressorMakesItsRecordMissing)
{
    FitsTable t;
    const double *x1 = nullptr;
    const int64_t n = dynamic_cast<DSNumericColumn *>(t["x1"])->getValues(&x1);
    // The column hands out a const pointer to its values, so they are copied first and the copy is
    // changed.
    std::vector<double> values(x1, x1 + n);
    values[0] = std::numeric_limits<double>::infinity();
    ModelsValuesColumn *xi = t.world.values(t.table, values, "x1");
    DSRegressionModel *model = t.world.model(t.table, t["y"], {xi, t["x2"]});
    run_model(model);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    // One record of the 300 is left out, the one with the infinite value.
    EXPECT_EQ(outcome->temp_regression()->observation_count, 299);
    expect_close(fit_coefficients(outcome), ref("lm_drop1.coef"), 1e-6, "coefficients");
    expect_close(fit_errors(outcome), ref("lm_drop1.se"), 1e-6, "standard errors");
}

TEST(ModelFaults, AMatrixThatDoesNotFitIsOutOfMemoryNotNoData)
{
    DS_SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
    // In a child whose address space is capped a little above what the
    // masks and vectors of the table need, the data matrix cannot be made.
    fflush(nullptr);
    // The output buffers were flushed just before, since a child inherits unwritten text and could
    // print it a second time. The cap is set in the child alone, so the test process keeps its
    // full address space.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ModelsWorld world;
        // At this size a single column of doubles takes 320 MB, so a few buffers of the table's
        // length are enough to use up the allowance set below.
        const int64_t records = 40'000'000;
        DSDataTable *table = world.table(records);
        // y has no value, x one in every record: no column of the model
        // is without data, so the fit goes on to make its matrix.
        DSNumericDataColumn *y = world.numeric(table, {}, "y");
        ModelsValuesColumn *x = world.values(table, std::vector<double>(size_t(records), 1.0), "x");
        DSRegressionModel *model = world.model(table, y, {x});
        // The context is made before the limit is read and set; what it allocates is then part of
        // the measured size and does not eat into the allowance.
        MLKContext_s *context = models_test_context();
        long pages = 0;
        // The first field of statm is the total virtual size in pages, the same quantity that
        // RLIMIT_AS limits. Resident memory would be far smaller and would give a cap below what
        // is already mapped.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(900) << 20);
        // Soft and hard limit are both lowered, as this process ends after the run and never needs
        // the old limit back.
        rlimit limit{cap, cap};
        setrlimit(RLIMIT_AS, &limit);
        DSError error;
        const bool ok = model->runRegressionIfNeeded(nullptr, 0, context, &error);
        // _exit leaves without running the exit handlers and static destructors inherited from the
        // test process. The result travels in the exit status: 0 needs a failed run, the
        // out-of-memory code and a message without "No data", and anything else gives 1.
        _exit(!ok && ds_error_is(error, DSRegressionError::OutOfMemory) &&
                      error.message.find("No data") == std::string::npos
                  ? 0
                  : 1);
    }
    const std::optional<int> status = wait_for_child(child, std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << "the child did not finish within two minutes";
    // A child ended by a signal has no exit status, so this must hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Lowers the soft limit of the address space to a few megabytes beyond what
// the process holds, for as long as it lives; the old limit comes back after.
class AddressSpaceCap {
public:
    // The spare is in bytes and is added to the address space held at this moment, so whatever
    // should not count against it has to be allocated before the object is made.
    explicit AddressSpaceCap(rlim_t spare)
    {
        getrlimit(RLIMIT_AS, &saved_);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // Starting from the saved limits keeps the hard limit as it was. An unprivileged process
        // can raise its soft limit only up to the hard one, so lowering both would make the
        // destructor's reset fail.
        rlimit limit = saved_;
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + spare;
        setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }
    // A copy would put the old limit back when it is destroyed, while the first object is still
    // meant to hold the cap.
    AddressSpaceCap(const AddressSpaceCap &) = delete;
    AddressSpaceCap &operator=(const AddressSpaceCap &) = delete;

private:
    rlimit saved_{};
};

// Runs the fit with full memory, then caps the address space just for the insertion of the
// residual columns. The failure has to show as an out-of-memory error, an empty result and an
// unchanged number of objects in the context.
TEST(ModelFaults, ResidualColumnsThatCannotBeMadeAreAnErrorAndLeaveNone)
{
    DS_SKIP_UNLESS_ALLOCATIONS_CAN_FAIL();
    // 5,000,000 residuals: 40 MB, more than the allocator keeps in its heap.
    // No fork: a child forked after the device's workers started can wait for
    // them forever. The cap is lifted again before anything is checked.
    const int64_t n = 5'000'000;
    std::vector<double> y(static_cast<size_t>(n)), x(y);
    for (int64_t i = 0; i < n; i++) {
        // x repeats every 11 records and y every 13, so the two are not multiples of each other
        // and the fit has a varying regressor and real residuals.
        x[size_t(i)] = double(i % 11);
        y[size_t(i)] = double((i * 7919) % 13);
    }
    ModelsWorld world;
    DSDataTable *table = world.table(n);
    DSRegressionModel *model = world.model(table, world.numeric(table, y, "y"), {world.numeric(table, x, "x")});
    DSError error;
    ASSERT_TRUE(model->runRegressionIfNeeded(nullptr, 0, models_test_context(), &error)) << error.message;
    // Counted after the fit and before the insertion, so a column that was registered and then
    // given up would show as a difference.
    const size_t before = world.context.registeredObjects().size();
    std::vector<DSColumn *> made;
    {
        // What the allocator keeps from the fit goes back first: the
        // residuals' 40 MB must come from the capped system.
        ds_release_free_memory();
        // 4 << 20 is 4 MiB, a tenth of what the residuals need. The cap ends with the enclosing
        // block, so the checks after it can allocate their messages freely.
        AddressSpaceCap cap(rlim_t(4) << 20);
        made = model->outcomeVariableAtIndex(0)->insertColumnsFromResidualsForMask(nullptr, 0, &error);
    }
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(ds_error_is(error, DSRegressionError::OutOfMemory)) << error.message;
    EXPECT_EQ(world.context.registeredObjects().size(), before);
}

// Maps status codes of the matrix library and of OpenCL to the model's error codes. Several
// statuses share one code, so the message must also carry the description passed in, which tells
// the user what the failure was about.
TEST(ModelFaults, LibraryStatusesBecomeErrorsOfTheirKind)
{
    struct Case {
        int status;
        DSRegressionError code;
    };
    const Case cases[] = {{MLK_STATUS_OUT_OF_MEMORY, DSRegressionError::OutOfMemory},
                          {CL_MEM_OBJECT_ALLOCATION_FAILURE, DSRegressionError::OutOfMemory},
                          {MLK_STATUS_TOO_LARGE, DSRegressionError::OutOfMemory},
                          {MLK_STATUS_MISSING_KERNEL, DSRegressionError::CodeNotLoaded},
                          {MLK_STATUS_NO_PANELS, DSRegressionError::RegressionFailed},
                          {MLK_STATUS_INVERSION_FAILED, DSRegressionError::RegressionFailed}};
    for (const Case &c : cases) {
        DSError error;
        EXPECT_TRUE(ds_regression_error_for_status(c.status, "the data of the model", &error));
        EXPECT_TRUE(ds_error_is(error, c.code)) << c.status << ": " << error.message;
        EXPECT_NE(error.message.find("the data of the model"), std::string::npos) << error.message;
    }
    DSError none;
    // Status 0 is success: the function returns false and leaves the error untouched, so a caller
    // can use its result directly as the test for failure.
    EXPECT_FALSE(ds_regression_error_for_status(0, "anything", &none));
    EXPECT_EQ(none.code, 0);
}

// Deletes first an explanatory variable and then the prediction while the model still points at
// them, and checks that removeFaultedObjects clears these pointers and no others.
TEST(ModelFaults, FaultedObjectsLeaveTheModelAndItsActivePrediction)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x2"]});
    DSExplanatoryColumnVariable *x2 = variable_for(model, t["x2"]);
    DSPrediction *prediction = t.world.prediction(model, model->outcomeVariableAtIndex(0), 0);
    model->setActive_prediction(prediction);
    // The model and its prediction each keep their own pointer to the active variable, so both are
    // set to x2 to see that both are cleared.
    model->active_explanatory = x2;
    prediction->active_explanatory = x2;
    ASSERT_TRUE(t.world.context.deleteObject(x2));
    // The deletion takes effect when the pending changes are processed; the assertion below makes
    // sure that x2 is a fault before the clean-up is tried.
    t.world.context.processPendingChanges();
    ASSERT_TRUE(x2->isFault());
    model->removeFaultedObjects();
    EXPECT_EQ(model->active_explanatory, nullptr);
    // Passed on to the active prediction, which keeps its place.
    EXPECT_EQ(prediction->active_explanatory, nullptr);
    // The prediction itself was not deleted, so clearing its pointer to x2 must not cost it its
    // place as the active one.
    EXPECT_EQ(model->active_prediction(), prediction);
    ASSERT_TRUE(t.world.context.deleteObject(prediction));
    t.world.context.processPendingChanges();
    model->removeFaultedObjects();
    EXPECT_EQ(model->active_prediction(), nullptr);
}

// low and bwt of MASS::birthwt (reference/birthwt.R wrote them).
std::vector<std::vector<double>> birthwt()
{
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/birthwt.csv");
    std::string line;
    // The first line holds the column names and is read only to be skipped.
    std::getline(in, line);
    std::vector<std::vector<double>> columns(2);
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        // Each line is cut at its first comma, low before it and bwt after it. std::stod throws on
        // an empty or non-numeric field, so the file must have a number in both places.
        columns[0].push_back(std::stod(line.substr(0, comma)));
        columns[1].push_back(std::stod(line.substr(comma + 1)));
    }
    return columns;
}

// Four designs that have no usable fit, each of which must fail with its own error code and name
// the column to blame. The cases share the data and differ by name: one adds a regressor, one
// swaps the outcome and one narrows the records.
TEST(ModelFaults, FitsThatCannotBeMadeSayWhy)
{
    // R (reference/birthwt.out): glm(low ~ bwt, binomial) warns "fitted
    // probabilities numerically 0 or 1 occurred"; bwt <= 2495 for every
    // low = 1 and >= 2523 for every low = 0.
    const auto bw = birthwt();
    // Guards against a missing or shortened file, which would otherwise change what the cases
    // below are testing.
    ASSERT_EQ(bw[0].size(), 189u);
    struct Case {
        const char *name;
        DSRegressionError code;
        const char *names; // a text the message must hold
    };
    const Case cases[] = {{"separation", DSRegressionError::PerfectSeparation, "\u201cbwt\u201d"},
                          {"all missing", DSRegressionError::NoData, "\u201cempty\u201d"},
                          {"one-valued logit", DSRegressionError::SingleValuedOutcome, "\u201clow\u201d"},
                          {"one-valued count", DSRegressionError::SingleValuedOutcome, "\u201ccount\u201d"}};
    for (const Case &c : cases) {
        ModelsWorld world;
        DSDataTable *table = world.table(int64_t(bw[0].size()));
        DSNumericDataColumn *low = world.numeric(table, bw[0], "low");
        DSNumericDataColumn *bwt = world.numeric(table, bw[1], "bwt");
        // The outcome is low unless the count case replaces it, and bwt is a regressor in every
        // case, the missing and one-valued ones included.
        DSColumn *outcome = low;
        std::vector<DSColumn *> regressors = {bwt};
        const std::string name = c.name;
        if (name == "all missing")
            regressors.push_back(world.numeric(table, std::vector<double>(bw[0].size(), NAN), "empty"));
        if (name == "one-valued count")
            outcome = world.numeric(table, std::vector<double>(bw[0].size(), 2.0), "count");
        // Treating low as categories is what makes it a binary outcome instead of a numeric one
        // for a linear fit.
        low->setTreat_as_categories(true);
        DSRegressionModel *model = world.model(table, outcome, regressors);
        DSOutcomeVariable *o = model->outcomeVariableAtIndex(0);
        if (name == "one-valued count")
            o->setCardinal_model(DSCardinalPoisson);
        // The one-valued logit: a filter keeps the records of low = 1 only.
        std::vector<uint8_t> rows((bw[0].size() + 7) / 8, 0);
        // The mask is passed in every case. It has all 189 bits set except for the one-valued
        // logit, where the bits of low = 0 stay clear and the outcome is left with a single value.
        for (size_t r = 0; r < bw[0].size(); r++)
            if (name != "one-valued logit" || bw[0][r] == 1)
                rows[r >> 3] |= uint8_t(1u << (r & 7));
        DSError error;
        EXPECT_FALSE(model->runRegressionIfNeeded(rows.data(), int64_t(rows.size()), models_test_context(), &error))
            << c.name;
        EXPECT_TRUE(ds_error_is(error, c.code)) << c.name << ": " << error.message;
        // The quotation marks are part of the text looked for, so the message has to quote the
        // column's name and not merely contain the same letters.
        EXPECT_NE(error.message.find(c.names), std::string::npos) << c.name << ": " << error.message;
    }
}

// Gives x2 five missing values, builds an interaction on it and then excludes x2. The interaction
// leaves the design too, so the gaps it could still reach must not cost any record.
TEST(ModelFaults, AnInteractionOutOfTheDesignLeavesNoRecordOut)
{
    FitsTable t;
    const double *x2 = nullptr;
    const int64_t n = dynamic_cast<DSNumericColumn *>(t["x2"])->getValues(&x2);
    std::vector<double> values(x2, x2 + n);
    for (int i = 0; i < 5; i++)
        values[size_t(i)] = NAN;
    DSNumericDataColumn *gappy = t.world.numeric(t.table, values, "x2 with gaps");
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], gappy});
    auto *interaction =
        model->insertNewInteractionVariableWithInputs(variable_for(model, t["x1"]), variable_for(model, gappy));
    model->insertExplanatoryVariable(interaction, 2);
    variable_for(model, gappy)->setIs_included(false);
    // Without this the count below would prove nothing: an interaction still in the design would
    // rightly drop the five records.
    ASSERT_FALSE(interaction->isInDesign());
    run_model(model);
    // y ~ x1 over every record: lm's own fit.
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    // All 300 records must be used. Missing values taken from the excluded interaction would lower
    // the count to 295.
    EXPECT_EQ(outcome->temp_regression()->observation_count, n);
    const std::vector<double> b = fit_coefficients(outcome);
    ASSERT_EQ(b.size(), 2u);
}

// Changes the base category of g from a to b after a first fit and runs again. The second fit must
// reuse the matrix already uploaded, and its coefficients must be filed under the categories they
// now belong to, not under the positions they had before.
TEST(ModelFaults, ANewBaseCategoryFilesTheCoefficientsUnderTheirCategories)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["g"]});
    run_model(model);
    DSExplanatoryColumnVariable *g = variable_for(model, t["g"]);
    // Taken after the first run, so an equal count later means that the second run uploaded
    // nothing.
    const int64_t uploads = model->design().matrixUploadCount();
    // b becomes the base on the loaded matrix: a and c carry the coefficients.
    g->setOmitted_category(1);
    // The base is changed on the variable directly, so the model is told that its fit is out of
    // date; runRegressionIfNeeded could otherwise keep the old result.
    model->needs_regression = true;
    run_model(model);
    EXPECT_EQ(model->design().matrixUploadCount(), uploads);
    const std::vector<double> want = ref("lm_base_b.coef", "base_category_expected.txt"); // constant, x1, a, c
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    // The tolerance is relative to the wanted value, so large and small coefficients are held to
    // the same number of digits.
    EXPECT_NEAR(outcome->constantCoefficientForCoefficientSet(0), want[0], 1e-6 * std::fabs(want[0]));
    EXPECT_TRUE(g->estimateAtIndex(1)->is_omitted_category);
    // Estimates are indexed by category: 0 is a, 1 the omitted b and 2 is c. The reference lists
    // the constant and x1 first, so a is want[2] and c is want[3].
    EXPECT_NEAR(g->estimateAtIndex(0)->coefficientForCoefficientSet(0), want[2], 1e-6 * std::fabs(want[2]));
    EXPECT_NEAR(g->estimateAtIndex(2)->coefficientForCoefficientSet(0), want[3], 1e-6 * std::fabs(want[3]));
    expect_close(fit_coefficients(outcome), want, 1e-6, "y ~ x1 + g, base b");
}

// Inserts predicted values as new columns for a binary and a numeric outcome and checks the number
// format they are given: a percentage with one decimal for chances, and the outcome's own settings
// for numeric predictions.
TEST(ModelFaults, PredictedColumnsAreShownAsTheirOutcome)
{
    FitsTable t;
    // A binary outcome: one column of chances, the base category's left out, in percent.
    DSRegressionModel *logit = t.world.model(t.table, t["yb"], {t["x1"]});
    DSOutcomeVariable *binary = logit->outcomeVariableAtIndex(0);
    binary->setTreat_as_categories(true);
    run_model(logit);
    const auto chances = binary->insertColumnsFromPredictedValuesForMask(nullptr, 0);
    // Two categories give one column, since the chance of the base category is just what is left
    // to 1.
    ASSERT_EQ(chances.size(), 1u);
    auto *percent = dynamic_cast<DSNumberFormatter *>(dynamic_cast<DSNumericColumn *>(chances[0])->number_formatter());
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->number_style(), 3);
    EXPECT_EQ(percent->maximum_fractional_digits(), 1);
    EXPECT_EQ(percent->minimum_fractional_digits(), 1);
    EXPECT_TRUE(percent->apply_minimum_fractional_digits());
    // A numeric outcome: its own format.
    auto *y = dynamic_cast<DSNumericColumn *>(t["y"]);
    auto *format = dynamic_cast<DSNumberFormatter *>(y->number_formatter());
    ASSERT_NE(format, nullptr);
    // Settings are chosen that can be recognised again, so a new column with an ordinary format
    // would fail the checks at the end.
    format->setMaximum_fractional_digits(4);
    format->setShow_grouping_separator(false);
    DSRegressionModel *linear = t.world.model(t.table, y, {t["x1"]});
    run_model(linear);
    const auto predicted = linear->outcomeVariableAtIndex(0)->insertColumnsFromPredictedValuesForMask(nullptr, 0);
    ASSERT_EQ(predicted.size(), 1u);
    auto *copied = dynamic_cast<DSNumberFormatter *>(dynamic_cast<DSNumericColumn *>(predicted[0])->number_formatter());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->maximum_fractional_digits(), 4);
    EXPECT_FALSE(copied->show_grouping_separator());
}

// The names come from the regression type itself, so an object without a model or data is enough
// to ask for them.
TEST(ModelFaults, CountModelsSpeakOfIncidenceRateRatios)
{
    DSPoissonRegression poisson;
    EXPECT_EQ(poisson.oddsRatioFigureName(), "incidence rate ratio");
    EXPECT_EQ(poisson.oddsRatioHeaderName(), "IRR");
}

} // namespace

// Compares the separation check with R on five fits. Two must be refused because the regressors
// together split the outcome, and three must be kept although they come close to it, so a check
// that is too strict fails here as well as one that is too lax.
TEST(ModelFaults, SeparationByACombinationIsNoFit)
{
    // reference/separation.out: R's glm on separation.csv (separation.R).
    // y is x1 + x2 > 0.1 though neither column alone separates it: R does not
    // converge and warns "fitted probabilities numerically 0 or 1 occurred",
    // logit and probit. q is separated only by the category g = "c", which R
    // fits (quasi-complete); z and w are ordinary fits (w with one far record
    // whose fitted probability is numerically 1); their logLik are R's.
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/separation.csv");
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::vector<double>> columns;
    const char *names[] = {"y", "x1", "x2", "g", "q", "z", "x3", "w"};
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        // The names stand in the order of the file's columns, as each field is taken by position.
        // The field of g is quoted, so its letter is at index 1, after the quotation mark: "c"
        // becomes 2. The other fields are read as numbers.
        for (const char *name : names) {
            std::getline(fields, field, ',');
            // g's levels "a" to "d" as 0 to 3.
            columns[name].push_back(std::string(name) == "g" ? double(field[1] - 'a') : std::stod(field));
        }
    }
    // A line lost in reading would change the fits, and the tables below are made for exactly 80
    // records.
    ASSERT_EQ(columns["y"].size(), 80u);
    struct Case {
        const char *outcome;
        std::vector<const char *> regressors;
        bool probit;
        double loglik; // R's, or NaN where there is no fit
    };
    const Case cases[] = {{"y", {"x1", "x2"}, false, NAN},
                          {"y", {"x1", "x2"}, true, NAN},
                          {"q", {"x1", "g"}, false, -40.3203485769},
                          {"z", {"x1", "x2"}, false, -47.1713496965},
                          {"w", {"x3"}, false, -45.1320915314}};
    for (const Case &c : cases) {
        const std::string label = std::string(c.outcome) + (c.probit ? " probit" : " logit");
        ModelsWorld world;
        DSDataTable *table = world.table(80);
        DSNumericDataColumn *outcome = world.numeric(table, columns[c.outcome], c.outcome);
        outcome->setTreat_as_categories(true);
        std::vector<DSColumn *> regressors;
        for (const char *name : c.regressors) {
            DSNumericDataColumn *column = world.numeric(table, columns[name], name);
            // g is stored as the numbers 0 to 3 but has to enter as categories; as a plain number
            // it would be one slope and not the design R fitted. The setting is turned off for the
            // other regressors.
            column->setTreat_as_categories(std::string(name) == "g");
            regressors.push_back(column);
        }
        DSRegressionModel *model = world.model(table, outcome, regressors);
        DSOutcomeVariable *o = model->outcomeVariableAtIndex(0);
        if (c.probit)
            o->setBinary_model(DSBinaryProbit);
        DSError error;
        const bool ran = model->runRegressionIfNeeded(nullptr, 0, models_test_context(), &error);
        // NaN in the table of cases means that no fit is expected. It has to be tested with isnan,
        // since NaN compares unequal even to itself.
        if (std::isnan(c.loglik)) {
            EXPECT_FALSE(ran) << label;
            EXPECT_TRUE(ds_error_is(error, DSRegressionError::PerfectSeparation)) << label << ": " << error.message;
            EXPECT_NE(error.message.find("the regressors together predict \u201cy\u201d exactly"), std::string::npos)
                << error.message;
            // Unlike a run refused for its weights, a separated one still leaves its regression
            // object, and the NaN log likelihood keeps it from being taken for a finished fit.
            EXPECT_TRUE(std::isnan(o->temp_regression()->log_likelihood)) << label;
        } else {
            // The run must have succeeded before the log likelihood is read, so a failure ends the
            // test here instead of going on to the next line.
            ASSERT_TRUE(ran) << label << ": " << error.message;
            EXPECT_NEAR(o->temp_regression()->log_likelihood, c.loglik, 1e-6) << label;
        }
    }
}
