// The values the Model view's tables show, read on the data side: the
// results table's predicted chance of each category of a multinomial logit
// comes from that category's coefficient set (reference/more_fits.R).
#include <string>

#include "DSModelTableValues.h"
#include "DSPrediction.h"
#include "fit_cases.h"
#include "models_fixture.h"

namespace {

TEST(ModelTableValues, APredictionOfEachCategoryTakesThatCategorysCoefficients)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["ymulti"], {t["x1"], t["x2"]});
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    outcome->setTreat_as_categories(true);
    outcome->setCategory_model(DSCategoryMultinomialLogit);
    DSPrediction *prediction = t.world.prediction(model, outcome, 0);
    // Before the fit there is nothing to show.
    EXPECT_TRUE(std::isnan(ds_prediction_result(prediction).value));
    run_model(model);
    prediction->assumptionForVariable(variable_for(model, t["x1"]))->setNumeric_value(0.5);
    prediction->assumptionForVariable(variable_for(model, t["x2"]))->setNumeric_value(1);
    const std::vector<double> chance = ::ref("predict_mlogit.chance");
    const std::vector<double> half = ::ref("predict_mlogit.halfwidth");
    ASSERT_EQ(outcome->category_count, int64_t(chance.size()));
    for (int64_t j = 0; j < outcome->category_count; j++) {
        prediction->setOutcome_category(j);
        const DSPredictionResult shown = ds_prediction_result(prediction);
        EXPECT_NEAR(shown.value, chance[size_t(j)], 1e-6 * chance[size_t(j)]) << "category " << j;
        ASSERT_TRUE(shown.range) << "category " << j;
        EXPECT_NEAR((shown.range->second - shown.range->first) / 2, half[size_t(j)], 1e-6 * half[size_t(j)])
            << "category " << j;
    }
    // A category beyond the outcome's has no coefficient set.
    prediction->setOutcome_category(outcome->category_count);
    EXPECT_EQ(ds_prediction_coefficient_set(prediction), -1);
    EXPECT_TRUE(std::isnan(ds_prediction_result(prediction).value));
}

} // namespace
