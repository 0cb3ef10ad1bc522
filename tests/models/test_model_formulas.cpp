// The formula texts of predicted values, family by family. The formatter
// names the numbers it is given, so each text shows which number stands
// where: the linear index {x}, the constant {c0}, the cut points {u0}...,
// and the multinomial sets' indices {d0}....
#include <cmath>
#include <cstring>

#include "DSModelFamilies.h"
#include "DSPrediction.h"
#include "fit_cases.h"
#include "models_fixture.h"

namespace {

struct FormulaCase {
    const char *key; // a fit case, or "mlogit"
    int64_t category;
    bool oddsRatios;
    const char *want; // nullptr: no formula
};

const FormulaCase kFormulaCases[] = {
    {"lm_robust", 0, false, "{c0} + {x-c0}"},
    {"loglinear", 0, false, "exp({c0} + {x-c0})"},
    {"logit", 1, false, "1/(1 + exp({-x}))"},
    {"logit", 0, false, "1/(1 + exp({x}))"},
    {"logit", 1, true, "1/(1 + {e^-x})"},
    {"logit", 0, true, "1/(1 + {e^x})"},
    {"probit", 1, false, "\u03A6({x})"},
    {"probit", 0, false, "\u03A6({-x})"},
    {"poisson", 0, false, "exp({x})"},
    {"poisson", 0, true, nullptr},
    {"nb", 0, false, "exp({x})"},
    {"poisson_fe", 0, false, nullptr},
    {"lm_fe", 0, false, nullptr},
    {"ologit", 0, false, "\u039B({u0} \u2212 {x})"},
    {"ologit", 1, false, "\u039B({u1} \u2212 {x}) \u2212 \u039B({u0} \u2212 {x})"},
    {"ologit", 3, false, "1 \u2212 \u039B({u2} \u2212 {x})"},
    {"oprobit", 2, false, "\u03A6({u2} \u2212 {x}) \u2212 \u03A6({u1} \u2212 {x})"},
    {"mlogit", 2, false, "exp({x}) / (1 + exp({d1}) + exp({x}))"},
    {"mlogit", 2, true, "{e^x} / (1 + {e^d1} + {e^x})"},
    {"cox", 0, false, nullptr},
};

DSRegressionModel *make_case(FitsTable &t, const char *key)
{
    if (!std::strcmp(key, "mlogit"))
        return t.world.model(t.table, t["ymulti"], {t["x1"], t["x2"]});
    if (!std::strcmp(key, "loglinear")) {
        DSRegressionModel *model = t.world.model(t.table, t["time"], {t["x1"], t["x2"]});
        model->outcomeVariableAtIndex(0)->setCardinal_model(DSCardinalLogLinear);
        return model;
    }
    for (const FitCase &c : fit_cases())
        if (!std::strcmp(c.key, key))
            return make_fit_case(t, c);
    return nullptr;
}

TEST(ModelFormulas, EachFamilyWritesItsFormula)
{
    for (const FormulaCase &c : kFormulaCases) {
        const std::string label = std::string(c.key) + " category " + std::to_string(c.category) +
                                  (c.oddsRatios ? " odds ratios" : "");
        FitsTable t;
        DSRegressionModel *model = make_case(t, c.key);
        ASSERT_NE(model, nullptr) << label;
        model->setReport_odds_ratios(c.oddsRatios);
        DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
        run_model(model);
        DSRegression *regression = outcome->temp_regression();
        ASSERT_NE(regression, nullptr) << label;
        ASSERT_EQ(regression->error_code, DSFitOK) << label;
        DSPrediction *prediction = t.world.prediction(model, outcome, c.category);
        for (DSPredictionAssumption *a : prediction->sortedPredictionAssumptions()) {
            a->setNumeric_value(0.5);
            a->setCategory_value(1);
        }

        const int64_t set = outcome->hasMultipleCoefficientSets()
                                ? outcome->coefficientSetForCategoryIndex(c.category)
                                : outcome->coefficient_offset;
        const double x = prediction->fittedValueForCoefficientSet(set);
        const double c0 = regression->constantCoefficientAtIndex(0);
        std::vector<std::pair<double, std::string>> names = {
            {x, "{x}"}, {-x, "{-x}"}, {std::exp(x), "{e^x}"}, {std::exp(-x), "{e^-x}"}, {c0, "{c0}"}, {x - c0, "{x-c0}"}};
        if (auto *ordered = dynamic_cast<DSOrderedChoiceRegression *>(regression))
            for (size_t i = 0; i < ordered->upper_cut_points.size(); i++)
                names.emplace_back(ordered->upper_cut_points[i], "{u" + std::to_string(i) + "}");
        if (outcome->hasMultipleCoefficientSets())
            for (int64_t i = 0; i < outcome->category_count; i++) {
                const double d = prediction->fittedValueForCoefficientSet(outcome->coefficientSetForCategoryIndex(i));
                names.emplace_back(d, "{d" + std::to_string(i) + "}");
                names.emplace_back(std::exp(d), "{e^d" + std::to_string(i) + "}");
            }
        auto formatter = [&names](double v) {
            for (const auto &[value, name] : names)
                if (value == v)
                    return name;
            return "?" + std::to_string(v);
        };

        const std::optional<std::string> text =
            prediction->explanationForPredictedValue(prediction->predictedValueForFittedValue(x), x, formatter);
        if (!c.want)
            EXPECT_FALSE(text) << label << ": " << text.value_or("");
        else
            EXPECT_EQ(text.value_or("(none)"), c.want) << label;
    }
}

} // namespace
