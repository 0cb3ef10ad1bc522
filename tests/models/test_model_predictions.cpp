// Predicted values and their ranges through the prediction entities, at
// x1 = 0.5, x2 = 1, g = b or c, h = q, against R's predict (reference/model_fits.R).
#include "DSPrediction.h"
#include "fit_cases.h"
#include "models_fixture.h"

namespace {

struct PredictionCase {
    const char *key;
    const char *outcome;
    std::vector<const char *> explanatory;
    bool interaction; // x1 x g
    void (*setUp)(DSOutcomeVariable *);
    int64_t category; // the outcome category shown
};

const PredictionCase kCases[] = {
    {"predict_lm", "y", {"x1", "g"}, true, nullptr, 0},
    {"predict_logit", "yb", {"x1", "x2", "h"}, false, [](DSOutcomeVariable *o) { o->setTreat_as_categories(true); }, 1},
    {"predict_poisson", "ycount", {"x1", "x2", "g"}, false,
     [](DSOutcomeVariable *o) { o->setCardinal_model(DSCardinalPoisson); }, 0},
};

TEST(ModelPredictions, ValuesAndRangesMatchRsPredict)
{
    for (const PredictionCase &c : kCases) {
        FitsTable t;
        std::vector<DSColumn *> explanatory;
        for (const char *name : c.explanatory)
            explanatory.push_back(t[name]);
        DSRegressionModel *model = t.world.model(t.table, t[c.outcome], explanatory);
        if (c.interaction)
            model->insertExplanatoryVariable(
                model->insertNewInteractionVariableWithInputs(variable_for(model, t["x1"]), variable_for(model, t["g"])), 2);
        DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
        if (c.setUp)
            c.setUp(outcome);
        run_model(model);
        DSPrediction *prediction = t.world.prediction(model, outcome, c.category);
        for (const char *name : c.explanatory) {
            DSPredictionAssumption *a = prediction->assumptionForVariable(variable_for(model, t[name]));
            ASSERT_NE(a, nullptr) << name;
            const std::string n = name;
            if (n == "x1")
                a->setNumeric_value(0.5);
            else if (n == "x2")
                a->setNumeric_value(1);
            else if (n == "g")
                a->setCategory_value(std::string(c.key) == "predict_poisson" ? 2 : 1); // c or b
            else if (n == "h")
                a->setCategory_value(1); // q
        }
        const double x = prediction->fittedValueForCoefficientSet(outcome->coefficient_offset);
        const std::vector<double> want = ref(c.key);
        EXPECT_NEAR(prediction->predictedValueForFittedValue(x), want[0], 1e-6 * std::fabs(want[0])) << c.key;
        auto range = prediction->predictedRangeForFittedValue(x);
        ASSERT_TRUE(range) << c.key;
        EXPECT_NEAR(range->first, want[1], 1e-6 * std::fabs(want[1]) + 1e-9) << c.key;
        EXPECT_NEAR(range->second, want[2], 1e-6 * std::fabs(want[2])) << c.key;
    }
}

} // namespace
