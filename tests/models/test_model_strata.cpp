// The strata of a stratified proportional-hazards fit as categories of the
// stratification column.
#include <cmath>

#include "DSColumnCategory.h"
#include "DSColumnCondition.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "models_fixture.h"

namespace {

TEST(ModelStrata, StratumCategoriesFollowTheFitAndSkipAbsentCategories)
{
    // 30 records in strata s1, s2, s3; every s2 record lacks x, so the fit
    // has only the strata s1 and s3.
    const int n = 30;
    std::vector<double> time, status, x;
    std::vector<std::string> stratum;
    for (int i = 0; i < n; i++) {
        time.push_back(double((i * 7) % n + 1));
        status.push_back(i % 4 == 3 ? 0 : 1);
        x.push_back(i % 3 == 1 ? std::nan("") : std::sin(double(i)));
        stratum.push_back("s" + std::to_string(i % 3 + 1));
    }
    ModelsWorld world;
    DSDataTable *table = world.table(n, "T");
    auto *t = world.numeric(table, time, "time");
    auto *s = world.numeric(table, status, "status");
    auto *xc = world.numeric(table, x, "x");
    auto *strata = world.text(table, stratum, "stratum");
    DSRegressionModel *model = world.model(table, t, {xc});
    model->setInclude_constant(false);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    outcome->setCardinal_model(DSCardinalCox);
    outcome->setApply_right_censoring(true);
    outcome->addCensoringCondition(s, ds_condition_equal, 0.0);
    outcome->setRoleColumn(DSRoleStrata, strata);

    // Without the switch there are no strata.
    run_model(model);
    EXPECT_FALSE(outcome->stratumCategories());
    EXPECT_FALSE(outcome->temp_stratum_summary());

    outcome->setRoleIsApplied(DSRoleStrata, true);
    outcome->unloadBuffers();
    run_model(model);
    ASSERT_EQ(outcome->temp_regression()->error_code, DSFitOK);
    const auto categories = outcome->stratumCategories();
    ASSERT_TRUE(categories);
    std::vector<std::string> names;
    for (const auto &c : *categories)
        names.push_back(c->stringValue());
    EXPECT_EQ(names, (std::vector<std::string>{"s1", "s3"}));
    ASSERT_TRUE(outcome->temp_stratum_summary());

    outcome->setRoleIsApplied(DSRoleStrata, false);
    EXPECT_FALSE(outcome->stratumCategories());
    EXPECT_FALSE(outcome->temp_stratum_summary());
}

} // namespace
