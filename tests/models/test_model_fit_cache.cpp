// A model fitted again over a record mask it was fitted on before (an undone
// filter) puts back that fit; a change of settings or of the data fits anew.
// Reference values: reference/fit_cache.R (fit_cache_expected.txt) and
// reference/model_fits.R (logit.*).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DSNumericDataColumn.h"
#include "models_fixture.h"

namespace {

std::vector<double> cache_ref(const std::string &key) { return ref(key, "fit_cache_expected.txt"); }

// Bit r keeps record r where x2 < 1.
std::vector<uint8_t> below_one(DSColumn *x2)
{
    const double *values = nullptr;
    const int64_t n = dynamic_cast<DSNumericColumn *>(x2)->getValues(&values);
    std::vector<uint8_t> mask(size_t((n + 7) / 8), 0);
    for (int64_t r = 0; r < n; r++)
        if (values[r] < 1)
            mask[size_t(r >> 3)] |= uint8_t(1u << (r & 7));
    return mask;
}

struct CachedLogit : ::testing::Test {
    FitsTable t;
    DSRegressionModel *model = nullptr;
    DSOutcomeVariable *outcome = nullptr;
    std::vector<uint8_t> all, filtered;

    void SetUp() override
    {
        model = t.world.model(t.table, t["yb"], {t["x1"], t["x2"], t["h"]});
        outcome = model->outcomeVariableAtIndex(0);
        outcome->setTreat_as_categories(true);
        all.assign(size_t((t.table->numberOfRecords() + 7) / 8), 0xff);
        filtered = below_one(t["x2"]);
    }
    // Marked stale as an undone filter marks it, then fitted over mask.
    DSRegression *fit(const std::vector<uint8_t> &mask)
    {
        model->needs_regression = true;
        DSError error;
        EXPECT_TRUE(model->runRegressionIfNeeded(mask.data(), int64_t(mask.size()), models_test_context(), &error))
            << error.message;
        return outcome->temp_regression();
    }
    void expectFit(const std::string &coef, const std::vector<double> &se, const std::string &what)
    {
        ASSERT_TRUE(outcome->temp_regression()) << what;
        EXPECT_EQ(outcome->temp_regression()->error_code, DSFitOK) << what;
        expect_close(fit_coefficients(outcome), coef.rfind("logit.", 0) == 0 ? ref(coef) : cache_ref(coef), 1e-6,
                     what + " coefficients");
        expect_close(fit_errors(outcome), se, 1e-6, what + " standard errors");
    }
};

TEST_F(CachedLogit, GoingBackToAnEarlierMaskPutsBackItsFit)
{
    DSRegression *whole = fit(all);
    expectFit("logit.coef", ref("logit.se"), "all records");
    DSRegression *part = fit(filtered);
    expectFit("logit_x2_below_1.coef", cache_ref("logit_x2_below_1.se"), "x2 < 1");
    // Back and forth: the fits made before come back, with their numbers.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(fit(all), whole) << round;
        expectFit("logit.coef", ref("logit.se"), "all records again");
        EXPECT_EQ(fit(filtered), part) << round;
        expectFit("logit_x2_below_1.coef", cache_ref("logit_x2_below_1.se"), "x2 < 1 again");
    }
    EXPECT_LE(model->keptFitCount(), DSFitCache::kLimit);
}

TEST_F(CachedLogit, ASettingOrAValueChangedFitsAgain)
{
    fit(all);
    fit(filtered);
    // Robust errors asked for: the fit kept for all records had the others.
    model->setRobust_standard_errors(true);
    fit(all);
    expectFit("logit.coef", ref("logit.hc0"), "robust");
    model->setRobust_standard_errors(false);
    fit(all);
    expectFit("logit.coef", ref("logit.se"), "plain again");
    fit(filtered);

    // A value of x1 edited: the data matrix is made again (as after any
    // edit), and the fit of all records kept from the old values does not
    // come back.
    DSError error;
    ASSERT_TRUE(dynamic_cast<DSNumericDataColumn *>(t["x1"])->replaceNumericValueAtIndex(0, 5, &error))
        << error.message;
    model->needs_panels_rebuilt = true;
    fit(filtered);
    fit(all);
    expectFit("logit_x1_edited.coef", cache_ref("logit_x1_edited.se"), "x1 edited");
}

} // namespace
