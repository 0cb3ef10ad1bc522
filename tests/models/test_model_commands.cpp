// The estimation commands of every model of the fits test, in R, SAS, SPSS
// and Stata, against the texts in commands/. commands/check_commands.R runs
// the R texts in R on the same table and compares their coefficients with
// R's reference fits (its output is commands/check_commands.out), and
// commands/check_commands_pspp.sh runs the SPSS texts that PSPP has the
// procedures for. KORVID_WRITE_COMMANDS=1 rewrites the texts.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fit_cases.h"
#include "models_fixture.h"

namespace {

std::string commands_path(const std::string &key)
{
    return std::string(KORVID_TEST_SOURCE_DIR) + "/commands/" + key + ".txt";
}

// Which of R's coefficients the check compares: all, or those named (fixed
// effects add the panels' dummies).
std::string compared(const FitCase &c)
{
    return std::string(c.key).find("_fe") != std::string::npos ? "x1,x2" : "all";
}

std::string reference_key(const FitCase &c)
{
    const std::string coef = c.coef_key;
    return coef.empty() ? c.key : coef.substr(0, coef.find('.'));
}

std::string errors_key(const FitCase &c) { return *c.se_key ? c.se_key : std::string(c.key) + ".se"; }

class ModelCommands : public ::testing::TestWithParam<FitCase> {};

TEST_P(ModelCommands, AreTheWrittenTexts)
{
    const FitCase &c = GetParam();
    FitsTable t;
    DSRegressionModel *model = make_fit_case(t, c);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    // The categories and base come from the first fit, as in the window.
    run_model(model);
    const std::string text = "# reference " + reference_key(c) + "\n# coefficients " + compared(c) + "\n# errors " +
                             errors_key(c) + "\n## R\n" +
                             model->REstimationCommandForOutcome(outcome) + "## SAS\n" +
                             model->SASEstimationCommandForOutcome(outcome) + "## SPSS\n" +
                             model->SPSSEstimationCommandForOutcome(outcome) + "## Stata\n" +
                             model->StataEstimationCommandForOutcome(outcome);
    if (const char *write = std::getenv("KORVID_WRITE_COMMANDS"); write && *write == '1') {
        std::ofstream(commands_path(c.key)) << text;
        return;
    }
    std::ifstream in(commands_path(c.key));
    ASSERT_TRUE(in) << commands_path(c.key);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
}

INSTANTIATE_TEST_SUITE_P(Families, ModelCommands, ::testing::ValuesIn(fit_cases()),
                         [](const auto &info) { return std::string(info.param.key); });

// The texts of the linear model of y on x and g for a table T, with and
// without a constant, as each language writes them.
TEST(ModelCommandTexts, LinearModelInEveryLanguage)
{
    ModelsWorld world;
    DSDataTable *table = world.table(4, "T");
    DSColumn *y = world.numeric(table, {1, 2, 3, 5}, "y");
    DSColumn *x = world.numeric(table, {0.5, 1, 2, 2.5}, "x");
    DSColumn *g = world.text(table, {"a", "b", "a", "b"}, "g");
    DSRegressionModel *model = world.model(table, y, {x, g});
    DSOutcomeVariable *o = model->outcomeVariableAtIndex(0);
    EXPECT_EQ(model->REstimationCommandForOutcome(o), "fit <- lm(y ~ x + as.factor(g), data = T)\nsummary(fit)\n");
    EXPECT_EQ(model->StataEstimationCommandForOutcome(o), "regress y x i.g\n");
    // proc reg has no class statement: class variables go to proc glm.
    EXPECT_EQ(model->SASEstimationCommandForOutcome(o),
              "proc glm data=T;\n  class g(ref=first);\n  model y = x g / solution;\nrun;\n");
    model->setInclude_constant(false);
    EXPECT_EQ(model->REstimationCommandForOutcome(o), "fit <- lm(y ~ 0 + x + as.factor(g), data = T)\nsummary(fit)\n");
    EXPECT_EQ(model->StataEstimationCommandForOutcome(o), "regress y x i.g, noconstant\n");
}

TEST(ModelCommandTexts, NamesAreQuotedWhereTheLanguageAllows)
{
    ModelsWorld world;
    DSDataTable *table = world.table(3, "My data");
    DSColumn *y = world.numeric(table, {1, 2, 4}, "log y");
    DSColumn *x = world.numeric(table, {1, 3, 2}, "2x");
    DSRegressionModel *model = world.model(table, y, {x});
    DSOutcomeVariable *o = model->outcomeVariableAtIndex(0);
    EXPECT_EQ(model->REstimationCommandForOutcome(o), "fit <- lm(`log y` ~ `2x`, data = `My data`)\nsummary(fit)\n");
    EXPECT_EQ(model->SASEstimationCommandForOutcome(o),
              "proc reg data='My data'n;\n  model 'log y'n = '2x'n;\nrun;\n");
}

TEST(ModelCommands, GeometricStandardErrorsAreThoseOfDispersionOne)
{
    ModelsWorld world;
    DSDataTable *table = world.table(4);
    DSNumericDataColumn *y = world.numeric(table, {0, 1, 3, 2}, "y");
    DSNumericDataColumn *x = world.numeric(table, {1, 2, 3, 4}, "x");
    DSRegressionModel *model = world.model(table, y, {x});
    DSOutcomeVariable *o = model->outcomeVariableAtIndex(0);
    o->setCardinal_model(DSCardinalGeometric);
    EXPECT_EQ(model->REstimationCommandForOutcome(o),
              "fit <- glm(y ~ x, data = Table, family = MASS::negative.binomial(theta = 1))\n"
              "summary(fit, dispersion = 1)\n");
}

} // namespace
