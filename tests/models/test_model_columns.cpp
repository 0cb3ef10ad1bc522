// The columns a model's fits read: an undo that reaches none of them leaves
// the fits as they are.
#include "DSColumnCondition.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSOutcomeVariable.h"
#include "models_fixture.h"

namespace {

// Each case starts from the same model of y on x1 and x2, lets setUp add one more use of a column,
// and compares the names from columnsRead() as a sequence. A wrong order therefore fails as surely
// as a missing or repeated name: an outcome's own role columns follow it and come before x1 and
// x2, while the panel, plotted-against and table weight columns come after them.
TEST(ModelColumns, EveryRoleOfAColumnIsListedOnce)
{
    struct Case {
        const char *what;
        std::function<void(FitsTable &, DSRegressionModel *)> setUp;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"outcome and explanatory columns", [](FitsTable &, DSRegressionModel *) {}, {"y", "x1", "x2"}},
        {"a second outcome",
         [](FitsTable &t, DSRegressionModel *m) { m->insertNewOutcomeVariableWithColumn(t["ycount"]); },
         {"y", "ycount", "x1", "x2"}},
        {"weights and exposure roles",
         [](FitsTable &t, DSRegressionModel *m) {
             m->active_outcome->setRoleColumn(DSRoleWeights, t["w"]);
             m->active_outcome->setRoleColumn(DSRoleExposure, t["xe"]);
         },
         {"y", "w", "xe", "x1", "x2"}},
        {"a censoring condition's column",
         [](FitsTable &t, DSRegressionModel *m) { m->active_outcome->addCensoringCondition(t["status"], ds_condition_equal, 0.0); },
         {"y", "status", "x1", "x2"}},
        {"an interaction's inputs, once",
         [](FitsTable &, DSRegressionModel *m) {
             // The inputs are the variables the model already has for x1 and x2, so the
             // interaction reaches both columns a second time and the expected list stays at three
             // names.
             auto *a = dynamic_cast<DSExplanatoryColumnVariable *>(m->explanatoryVariableAtIndex(0));
             auto *b = dynamic_cast<DSExplanatoryColumnVariable *>(m->explanatoryVariableAtIndex(1));
             m->insertNewInteractionVariableWithInputs(a, b);
         },
         {"y", "x1", "x2"}},
        {"the panel column and the plotted-against column",
         [](FitsTable &t, DSRegressionModel *m) {
             m->setPanel_column(t["panel"]);
             m->setObjectForKey("plot_against_column", t["z"]);
         },
         {"y", "x1", "x2", "panel", "z"}},
        {"the table's frequency weights",
         [](FitsTable &t, DSRegressionModel *) {
             t.table->setFrequency_weights_column(t["w"]);
             t.table->setApply_frequency_weights(true);
         },
         {"y", "x1", "x2", "w"}},
        {"an explanatory column that is also the outcome",
         [](FitsTable &t, DSRegressionModel *m) { m->insertNewExplanatoryVariableWithColumn(t["y"]); },
         {"y", "x1", "x2"}},
    };
    for (const Case &c : cases) {
        // A fresh table for each case keeps the weights, roles and panel set by one setUp out of
        // the next one.
        FitsTable t;
        DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["x2"]});
        c.setUp(t, model);
        std::vector<std::string> names;
        // The names are gathered without sorting or removing repeats, since both belong to what is
        // compared.
        for (DSColumn *column : model->columnsRead())
            names.push_back(column->name());
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

} // namespace
