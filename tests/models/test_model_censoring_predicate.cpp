// The outcome's censoring conditions edited as a predicate and read back.
#include "DSColumnCondition.h"
#include "DSComparisonPredicate.h"
#include "DSOutcomeVariable.h"
#include "models_fixture.h"

namespace {

struct PredicateCase {
    const char *edited;    // the predicate as the editor hands it over
    size_t conditions;     // conditions made from it
    int64_t type;          // right_censoring_predicate_type afterwards
    const char *readBack;  // the predicate the outcome gives back
};

const PredicateCase kPredicateCases[] = {
    {"\"status\" == 0 AND \"x1\" > 2", 2, 1, "\"status\" == 0 AND \"x1\" > 2"},
    {"\"status\" == 0 OR \"x2\" <= -1", 2, 2, "\"status\" == 0 OR \"x2\" <= -1"},
    // A single comparison is stored as an and of one.
    {"\"status\" != 1", 1, 1, "\"status\" != 1"},
    // A column the table lacks makes no condition; the others stay.
    {"\"nosuch\" == 0 OR \"status\" == 0", 1, 2, "\"status\" == 0"},
};

TEST(ModelCensoringPredicate, EditedPredicateBecomesConditionsAndReadsBack)
{
    for (const PredicateCase &c : kPredicateCases) {
        FitsTable t;
        DSRegressionModel *model = t.world.model(t.table, t["time"], {t["x1"]});
        DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
        // An earlier condition that the edit replaces.
        outcome->addCensoringCondition(t["x2"], ds_condition_equal, 5.0);
        outcome->setRight_censoring_predicate_type(2);

        DSError error;
        DSPredicateRef edited = DSPredicate::predicateWithFormat(c.edited, &error);
        ASSERT_TRUE(edited) << c.edited;
        outcome->setRight_censoring_predicate(edited);

        const std::vector<DSColumnCondition *> conditions = outcome->sortedCensoringConditions();
        EXPECT_EQ(conditions.size(), c.conditions) << c.edited;
        for (size_t i = 0; i < conditions.size(); i++)
            EXPECT_EQ(conditions[i]->index(), int64_t(i)) << c.edited;
        EXPECT_EQ(outcome->right_censoring_predicate_type(), c.type) << c.edited;
        DSPredicateRef back = outcome->right_censoring_predicate();
        ASSERT_TRUE(back) << c.edited;
        EXPECT_EQ(back->predicateFormat(), c.readBack) << c.edited;
    }
}

TEST(ModelCensoringPredicate, AnEditedPredicateCensorsTheFit)
{
    // status == 0 marks the censored records: entered as a predicate it
    // gives R's coxph fit (reference/model_fits.R, the cox case).
    FitsTable t;
    DSRegressionModel *model = t.world.model(t.table, t["time"], {t["x1"], t["x2"]});
    model->setInclude_constant(false);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    outcome->setCardinal_model(DSCardinalCox);
    outcome->setApply_right_censoring(true);
    DSError error;
    outcome->setRight_censoring_predicate(DSPredicate::predicateWithFormat("\"status\" == 0", &error));
    ASSERT_EQ(outcome->sortedCensoringConditions().size(), 1u);
    EXPECT_EQ(outcome->sortedCensoringConditions()[0]->lhs_column(), t["status"]);
    ASSERT_TRUE(outcome->doCensor());
    run_model(model);
    expect_close(fit_coefficients(outcome), ref("cox.coef"), 1e-6, "cox censored by an edited predicate");
}

} // namespace
