// Every family fitted through the model entities on the table of
// reference/model_fits.R and compared with R's fits to 1e-6.
//
// Conventions (each case below shows one):
// - N is the sum of the frequency weights: a weighted fit equals R's fit of
//   the records repeated;
// - linear robust errors are HC1, logit and probit robust errors HC0;
// - clustered errors sum the scores by panel (the panel column's
//   categories) and scale by N/(N - k) for the linear families only;
// - probit errors come from the observed information;
// - the negative binomial's alpha is 1/theta;
// - the ordered models keep a constant and hold the first cut point at 0;
// - Cox fits use Breslow ties; the baseline is basehaz(centered = FALSE).
#include "fit_cases.h"
#include "models_fixture.h"

#include "DSColumnCategory.h"
#include "DSColumnCondition.h"
#include "DSModelFamilies.h"
#include "DSTimeDataColumn.h"

#include <fstream>
#include <sstream>

namespace {

constexpr double kTol = 1e-6;

class ModelFits : public ::testing::TestWithParam<FitCase> {};

TEST_P(ModelFits, MatchR)
{
    const FitCase &c = GetParam();
    FitsTable t;
    DSRegressionModel *model = make_fit_case(t, c);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    run_model(model);
    ASSERT_NE(outcome->temp_regression(), nullptr);
    ASSERT_EQ(outcome->temp_regression()->error_code, DSFitOK);
    const std::string key = c.key;
    // A multinomial outcome: the sets of the categories after the base, in turn.
    std::vector<double> coef, se;
    const int64_t sets = outcome->hasMultipleCoefficientSets() ? outcome->category_count : 1;
    for (int64_t set = sets > 1 ? 1 : 0; set < sets; set++) {
        const std::vector<double> b = fit_coefficients(outcome, set), s = fit_errors(outcome, set);
        coef.insert(coef.end(), b.begin(), b.end());
        se.insert(se.end(), s.begin(), s.end());
    }
    expect_close(coef, ::ref(*c.coef_key ? c.coef_key : key + ".coef"), kTol, key + " coefficients");
    expect_close(se, ::ref(*c.se_key ? c.se_key : key + ".se"), kTol, key + " standard errors");
}

INSTANTIATE_TEST_SUITE_P(Families, ModelFits, ::testing::ValuesIn(fit_cases()),
                         [](const auto &info) { return std::string(info.param.key); });

} // namespace

namespace {

struct Fitted {
    FitsTable t;
    DSRegressionModel *model = nullptr;
    DSOutcomeVariable *outcome = nullptr;
    Fitted(const char *outcomeName, std::vector<const char *> names,
           void (*setUp)(FitsTable &, DSRegressionModel *, DSOutcomeVariable *) = nullptr)
    {
        std::vector<DSColumn *> explanatory;
        for (const char *name : names)
            explanatory.push_back(t[name]);
        model = t.world.model(t.table, t[outcomeName], explanatory);
        outcome = model->outcomeVariableAtIndex(0);
        if (setUp)
            setUp(t, model, outcome);
        run_model(model);
    }
    DSRegression *fit() const { return outcome->temp_regression(); }
};

TEST(ModelFitResults, LinearSumsOfSquaresAndPredictedValues)
{
    Fitted f("y", {"x1", "g"});
    auto *v = f.model->insertNewInteractionVariableWithInputs(variable_for(f.model, f.t["x1"]),
                                                              variable_for(f.model, f.t["g"]));
    f.model->insertExplanatoryVariable(v, 2);
    run_model(f.model);
    ASSERT_EQ(f.fit()->error_code, DSFitOK);
    EXPECT_NEAR(f.fit()->residual_sum_of_squares, ::ref("lm_inter.rss")[0], 1e-6 * ::ref("lm_inter.rss")[0]);
    EXPECT_NEAR(f.fit()->unadjustedRSquared(), ::ref("lm_inter.r2")[0], 1e-9);
    EXPECT_EQ(f.fit()->observation_count, 300);
    EXPECT_EQ(f.fit()->df, 300 - 6);
    const std::vector<double> fitted = ::ref("lm_inter.fit");
    for (size_t i = 0; i < fitted.size(); i++)
        EXPECT_NEAR(f.fit()->predicted_values[i], fitted[i], 1e-8) << i;
}

TEST(ModelFitResults, FrequencyWeightsCountRecords)
{
    Fitted f("y", {"x1", "g"}, [](FitsTable &t, DSRegressionModel *, DSOutcomeVariable *) {
        t.table->setFrequency_weights_column(t["w"]);
        t.table->setApply_frequency_weights(true);
    });
    EXPECT_EQ(f.fit()->observation_count, int64_t(::ref("lm_fw.n")[0]));
}

TEST(ModelFitResults, NegativeBinomialDispersionIsOneOverTheta)
{
    Fitted f("ynb", {"x1", "x2"}, [](FitsTable &, DSRegressionModel *, DSOutcomeVariable *o) {
        o->setCardinal_model(DSCardinalNegativeBinomial);
    });
    ASSERT_EQ(f.fit()->error_code, DSFitOK);
    EXPECT_NEAR(f.fit()->nuisanceCoefficientAtIndex(0), ::ref("nb.alpha")[0], 1e-6 * ::ref("nb.alpha")[0]);
    EXPECT_NEAR(f.fit()->nuisanceStandardErrorAtIndex(0), ::ref("nb.alpha_se")[0], 1e-6 * ::ref("nb.alpha_se")[0]);
}

TEST(ModelFitResults, OrderedCutPointsLandOnTheCategories)
{
    for (auto [code, key] : {std::pair{DSCategoryOrderedLogit, "ologit.cuts"}, {DSCategoryOrderedProbit, "oprobit.cuts"}}) {
        Fitted f("yord", {"x1", "x2"}, [](FitsTable &, DSRegressionModel *, DSOutcomeVariable *o) {
            o->setTreat_as_categories(true);
        });
        f.outcome->setCategory_model(code);
        run_model(f.model);
        ASSERT_EQ(f.fit()->error_code, DSFitOK);
        ASSERT_EQ(f.outcome->category_count, 4);
        // Category i ends at its upper cut point: the first at 0, the last at infinity.
        EXPECT_EQ(f.outcome->categoryAtIndex(0)->temp_coefficient, 0.0);
        const std::vector<double> cuts = ::ref(key);
        for (int64_t i = 1; i < 3; i++)
            EXPECT_NEAR(f.outcome->categoryAtIndex(i)->temp_coefficient, cuts[size_t(i - 1)], 1e-6) << key << i;
        EXPECT_TRUE(std::isinf(f.outcome->categoryAtIndex(3)->temp_coefficient));
    }
}

TEST(ModelFitResults, MultinomialSetsFollowTheBase)
{
    Fitted f("ymulti", {"x1", "x2"});
    ASSERT_TRUE(f.outcome->treat_as_categories());
    ASSERT_EQ(f.fit()->error_code, DSFitOK);
    ASSERT_EQ(f.outcome->category_count, 3);
    EXPECT_TRUE(f.outcome->hasMultipleCoefficientSets());
    // The base m1 is held at 0; the sets of m2 and m3 follow.
    expect_close(fit_coefficients(f.outcome, 0), {0, 0, 0}, 0, "base set");
    std::vector<double> coef = fit_coefficients(f.outcome, 1), se = fit_errors(f.outcome, 1);
    const std::vector<double> c2 = fit_coefficients(f.outcome, 2), s2 = fit_errors(f.outcome, 2);
    coef.insert(coef.end(), c2.begin(), c2.end());
    se.insert(se.end(), s2.begin(), s2.end());
    expect_close(coef, ::ref("mlogit.coef"), 1e-6, "multinomial coefficients");
    expect_close(se, ::ref("mlogit.se"), 1e-5, "multinomial standard errors");
}

TEST(ModelFitResults, CoxBaselineHazardIsBreslowUncentred)
{
    Fitted f("time", {"x1", "x2"}, [](FitsTable &t, DSRegressionModel *m, DSOutcomeVariable *o) {
        o->setCardinal_model(DSCardinalCox);
        m->setInclude_constant(false);
        o->setApply_right_censoring(true);
        o->addCensoringCondition(t["status"], ds_condition_equal, 0.0);
    });
    auto *cox = dynamic_cast<DSCoxRegression *>(f.fit());
    ASSERT_NE(cox, nullptr);
    ASSERT_EQ(cox->error_code, DSFitOK);
    const double *times = nullptr, *hazards = nullptr;
    const int64_t n = cox->getFailureTimes(&times, 0, 0);
    cox->getHazardFunction(&hazards, 0, 0);
    ASSERT_GE(n, 5);
    const std::vector<double> t = ::ref("cox.times"), h = ::ref("cox.hazard");
    for (size_t i = 0; i < 5; i++) {
        EXPECT_NEAR(times[i], t[i], 1e-9) << i;
        EXPECT_NEAR(hazards[i], h[i], 1e-6 * h[i]) << i;
    }
}

} // namespace

namespace {

TEST(ModelFitColumns, ResidualsAndPredictedValuesBecomeColumns)
{
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["g"]});
    auto *v = model->insertNewInteractionVariableWithInputs(variable_for(model, t["x1"]), variable_for(model, t["g"]));
    model->insertExplanatoryVariable(v, 2);
    run_model(model);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    // Records 0 and 1 outside the document's mask are missing in both columns.
    std::vector<uint8_t> rows((300 + 7) / 8, 0xFF);
    rows[0] = 0xFC;
    const auto residuals = outcome->insertColumnsFromResidualsForMask(rows.data(), int64_t(rows.size()));
    const auto predicted = outcome->insertColumnsFromPredictedValuesForMask(rows.data(), int64_t(rows.size()));
    ASSERT_EQ(residuals.size(), 1u);
    ASSERT_EQ(predicted.size(), 1u);
    EXPECT_EQ(residuals[0]->name(), "residual y (linear)");
    EXPECT_EQ(predicted[0]->name(), "predicted y (linear)");
    const double *r = nullptr, *p = nullptr, *y = nullptr;
    dynamic_cast<DSNumericColumn *>(residuals[0])->getValues(&r);
    dynamic_cast<DSNumericColumn *>(predicted[0])->getValues(&p);
    dynamic_cast<DSNumericColumn *>(t["y"])->getValues(&y);
    EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[1]) && std::isnan(p[0]) && std::isnan(p[1]));
    const std::vector<double> fitted = ::ref("lm_inter.fit");
    for (size_t i = 2; i < fitted.size(); i++) {
        EXPECT_NEAR(p[i], fitted[i], 1e-8) << i;
        EXPECT_NEAR(r[i], y[i] - fitted[i], 1e-8) << i;
    }
}

} // namespace

namespace {

// A linear model of a date and of a time of day on t (reference/time_fits.csv
// from more_fits.R): the predicted column is a time column of the outcome's
// kind, each value floored to its day or second, a time of day held within
// the day (the last fitted values pass 24 hours).
TEST(ModelFitColumns, TimeOutcomesPredictTimesOfTheirKind)
{
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/time_fits.csv");
    std::string line;
    std::getline(in, line);
    std::vector<double> t, date, tod;
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::string a, b, c;
        std::getline(row, a, ',');
        std::getline(row, b, ',');
        std::getline(row, c, ',');
        t.push_back(std::stod(a));
        date.push_back(std::stod(b));
        tod.push_back(std::stod(c));
    }
    ASSERT_EQ(t.size(), 40u);
    struct Case {
        bool timeOfDay;
        const std::vector<double> *values;
        const char *key;
        double unit;
    };
    const Case cases[] = {{false, &date, "predict_date.seconds", 86400}, {true, &tod, "predict_tod.seconds", 1}};
    for (const Case &c : cases) {
        ModelsWorld world;
        DSDataTable *table = world.table(int64_t(t.size()));
        DSNumericDataColumn *x = world.numeric(table, t, "t");
        auto *outcome_column = world.context.insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
        outcome_column->setDefaultValues();
        if (c.timeOfDay)
            outcome_column->setRelative_time_unit(1);
        outcome_column->makeDependencies();
        outcome_column->setName("when");
        const std::vector<double> intervals(t.size(), c.unit);
        ASSERT_TRUE(outcome_column->appendTimeValues(c.values->data(), intervals.data(), int64_t(t.size())));
        ASSERT_TRUE(outcome_column->save());
        table->insertNewColumns({outcome_column}, int64_t(table->columns().size()));
        DSRegressionModel *model = world.model(table, outcome_column, {x});
        run_model(model);
        DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
        std::vector<uint8_t> rows((t.size() + 7) / 8, 0xFF);
        rows[0] = 0xFE; // record 0 outside the document's mask
        const auto predicted = outcome->insertColumnsFromPredictedValuesForMask(rows.data(), int64_t(rows.size()));
        ASSERT_EQ(predicted.size(), 1u) << c.key;
        auto *column = dynamic_cast<DSTimeColumn *>(predicted[0]);
        ASSERT_NE(column, nullptr) << c.key;
        EXPECT_EQ(column->isTimeOfDay(), c.timeOfDay) << c.key;
        EXPECT_EQ(column->name(), "predicted when (linear)");
        const double *times = nullptr, *lengths = nullptr;
        ASSERT_EQ(column->getTimeValues(&times, &lengths), int64_t(t.size()));
        EXPECT_TRUE(std::isnan(times[0]));
        EXPECT_EQ(lengths[0], 0.0);
        const std::vector<double> want = ::ref(c.key);
        ASSERT_EQ(want.size(), t.size());
        for (size_t i = 1; i < t.size(); i++) {
            EXPECT_EQ(times[i], want[i]) << c.key << " " << i;
            EXPECT_EQ(lengths[i], c.unit) << c.key << " " << i;
        }
    }
}

} // namespace
