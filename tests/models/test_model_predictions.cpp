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
    const char *file = "model_fits_expected.txt";
};

const PredictionCase kCases[] = {
    {"predict_lm", "y", {"x1", "g"}, true, nullptr, 0},
    {"predict_logit", "yb", {"x1", "x2", "h"}, false, [](DSOutcomeVariable *o) { o->setTreat_as_categories(true); }, 1},
    {"predict_poisson", "ycount", {"x1", "x2", "g"}, false,
     [](DSOutcomeVariable *o) { o->setCardinal_model(DSCardinalPoisson); }, 0},
    {"predict_probit", "yb", {"x1", "x2", "h"}, false,
     [](DSOutcomeVariable *o) {
         o->setTreat_as_categories(true);
         o->setBinary_model(DSBinaryProbit);
     },
     1, "predictions_more_expected.txt"},
    // A new count's interval: the mean's delta-method variance plus the
    // family's own, mu (1 + alpha mu), alpha 1 for the geometric.
    {"predict_nb", "ynb", {"x1", "x2"}, false,
     [](DSOutcomeVariable *o) { o->setCardinal_model(DSCardinalNegativeBinomial); }, 0, "more_fits_expected.txt"},
    {"predict_geometric", "ynb", {"x1", "x2"}, false,
     [](DSOutcomeVariable *o) { o->setCardinal_model(DSCardinalGeometric); }, 0, "more_fits_expected.txt"},
    {"predict_loglinear", "time", {"x1", "x2"}, false,
     [](DSOutcomeVariable *o) { o->setCardinal_model(DSCardinalLogLinear); }, 0, "more_fits_expected.txt"},
    // The binary linear model's range is that of the mean, held within 0 .. 1.
    {"predict_binary_linear", "yb", {"x1", "x2", "h"}, false,
     [](DSOutcomeVariable *o) {
         o->setTreat_as_categories(true);
         o->setBinary_model(DSBinaryLinear);
     },
     1, "more_fits_expected.txt"},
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
        const std::vector<double> want = ref(c.key, c.file);
        EXPECT_NEAR(prediction->predictedValueForFittedValue(x), want[0], 1e-6 * std::fabs(want[0])) << c.key;
        auto range = prediction->predictedRangeForFittedValue(x);
        ASSERT_TRUE(range) << c.key;
        EXPECT_NEAR(range->first, want[1], 1e-6 * std::fabs(want[1]) + 1e-9) << c.key;
        EXPECT_NEAR(range->second, want[2], 1e-6 * std::fabs(want[2])) << c.key;
    }
}

} // namespace

namespace {

TEST(ModelPredictions, SuggestedRangesAreWholeStepsOfMoreThanSevenBins)
{
    // The range of the data widened to whole steps of the first decimal step
    // that gives more than 7 bins (100 opens a bin of its own).
    struct Case {
        std::vector<double> values;
        double low, high;
    };
    const Case cases[] = {{{0, 25, 100}, 0, 110}, {{3.2, 5, 8.7}, 3, 9}};
    for (const Case &c : cases) {
        ModelsWorld world;
        DSDataTable *table = world.table(int64_t(c.values.size()));
        DSNumericDataColumn *x = world.numeric(table, c.values, "x");
        DSRegressionModel *model = world.model(table, world.numeric(table, {1, 2, 4}, "y"), {x});
        DSPrediction *prediction = world.prediction(model, model->outcomeVariableAtIndex(0), 0);
        DSPredictionAssumption *a = prediction->assumptionForVariable(variable_for(model, x));
        ASSERT_NE(a, nullptr);
        double low = -1, high = -1;
        a->suggestMinMax(&low, &high, nullptr, 0);
        EXPECT_DOUBLE_EQ(low, c.low) << c.values[0];
        EXPECT_DOUBLE_EQ(high, c.high) << c.values[0];
    }
}

} // namespace

namespace {

TEST(ModelPredictions, ANumberForCategoriesTakesItsCategoryOrIsRefused)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["panel"]});
    DSExplanatoryColumnVariable *panel = variable_for(model, t["panel"]);
    panel->setTreat_as_categories(true);
    run_model(model);
    DSPrediction *prediction = t.world.prediction(model, model->outcomeVariableAtIndex(0), 0);
    DSPredictionAssumption *a = prediction->assumptionForVariable(panel);
    ASSERT_NE(a, nullptr);
    prediction->assumptionForVariable(variable_for(model, t["x1"]))->setNumeric_value(0.5);
    DSError error;
    // Panels are numbered 1 to 12: the number 3 is the third category.
    ASSERT_TRUE(a->assumeNumber(3, &error)) << error.message;
    const int64_t position = a->category_value();
    EXPECT_EQ(panel->estimateAtIndex(position, DSExcludeLackOfData)->value, std::optional<std::string>("3"));
    const double by_number = prediction->fittedValueForCoefficientSet(0);
    ASSERT_TRUE(std::isfinite(by_number));
    a->setCategory_value(0);
    a->setCategory_value(position);
    EXPECT_DOUBLE_EQ(prediction->fittedValueForCoefficientSet(0), by_number);
    // No panel 3.5: refused with a message, the assumption unchanged.
    EXPECT_FALSE(a->assumeNumber(3.5, &error));
    EXPECT_NE(error.message.find("\u201cpanel\u201d"), std::string::npos) << error.message;
    EXPECT_EQ(a->category_value(), position);
}

} // namespace

namespace {

// The chance of each category at x1 = 0.5, x2 = 1 and its delta-method
// interval (95%), of an ordered probit and a multinomial logit
// (reference/more_fits.R); and the Cox model's median survival time there.
TEST(ModelPredictions, ChancesOfEveryCategoryMatchR)
{
    struct Case {
        const char *key;
        const char *outcome;
        int64_t category_model;
    };
    const Case cases[] = {{"predict_oprobit", "yord", DSCategoryOrderedProbit},
                          {"predict_mlogit", "ymulti", DSCategoryMultinomialLogit}};
    for (const Case &c : cases) {
        FitsTable t;
        DSRegressionModel *model = t.world.model(t.table, t[c.outcome], {t["x1"], t["x2"]});
        DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
        outcome->setTreat_as_categories(true);
        outcome->setCategory_model(c.category_model);
        run_model(model);
        DSPrediction *prediction = t.world.prediction(model, outcome, 0);
        prediction->assumptionForVariable(variable_for(model, t["x1"]))->setNumeric_value(0.5);
        prediction->assumptionForVariable(variable_for(model, t["x2"]))->setNumeric_value(1);
        const std::vector<double> chance = ::ref(std::string(c.key) + ".chance");
        const std::vector<double> half = ::ref(std::string(c.key) + ".halfwidth");
        ASSERT_EQ(outcome->category_count, int64_t(chance.size())) << c.key;
        for (int64_t j = 0; j < outcome->category_count; j++) {
            const int64_t set = outcome->hasMultipleCoefficientSets() ? outcome->coefficientSetForCategoryIndex(j)
                                                                       : outcome->coefficient_offset;
            const double x = prediction->fittedValueForCoefficientSet(set);
            EXPECT_NEAR(prediction->predictedValueForFittedValue(x, j), chance[size_t(j)], 1e-6 * chance[size_t(j)])
                << c.key << " " << j;
            auto range = prediction->predictedRangeForFittedValue(x, j, 0.95);
            ASSERT_TRUE(range) << c.key << " " << j;
            EXPECT_NEAR((range->second - range->first) / 2, half[size_t(j)], 1e-6 * half[size_t(j)])
                << c.key << " " << j;
        }
    }
    FitsTable t;
    DSRegressionModel *model = make_fit_case(t, *std::find_if(fit_cases().begin(), fit_cases().end(), [](const FitCase &c) {
        return std::string(c.key) == "cox";
    }));
    run_model(model);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    DSPrediction *prediction = t.world.prediction(model, outcome, 0);
    prediction->assumptionForVariable(variable_for(model, t["x1"]))->setNumeric_value(0.5);
    prediction->assumptionForVariable(variable_for(model, t["x2"]))->setNumeric_value(1);
    const double x = prediction->fittedValueForCoefficientSet(outcome->coefficient_offset);
    EXPECT_NEAR(prediction->predictedValueForFittedValue(x), ::ref("predict_cox.median")[0], 1e-9);
}

} // namespace
