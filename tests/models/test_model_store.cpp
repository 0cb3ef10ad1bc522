// A model with every kind of variable, a role column and a censoring
// condition: undone, redone, saved and reopened with its document, and
// fitted to the same numbers each time.
#include "models_fixture.h"

#include <filesystem>

#include "DSColumnCondition.h"
#include "DSPrediction.h"
#include "DSUndoManager.h"

namespace {

// The variable whose column has the name, or null when there is none. The cast passes over
// variables of another kind than the column one, and the first match in sorted order wins.
DSExplanatoryColumnVariable *variable_for(DSRegressionModel *model, const std::string &name)
{
    for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
        if (auto *c = dynamic_cast<DSExplanatoryColumnVariable *>(v); c && c->column()->name() == name)
            return c;
    return nullptr;
}

// What a model is: its options, outcomes and variables as text.
std::vector<std::string> describe(DSRegressionModel *m)
{
    // The four switches are run together as digits, so a model with a constant, robust and
    // clustered errors and no fixed effects reads "1110". Two models compare equal only when every
    // line and its order agree.
    std::vector<std::string> out{m->name(), std::to_string(m->include_constant()) + std::to_string(m->robust_standard_errors()) +
                                                std::to_string(m->clustered_standard_errors()) +
                                                std::to_string(m->fixed_effects()),
                                 m->panel_column() ? m->panel_column()->name() : "-"};
    for (DSOutcomeVariable *o : m->sortedOutcomeVariables()) {
        out.push_back("outcome " + o->name() + " " + std::to_string(o->cardinal_model()) + " " +
                      std::to_string(o->binary_model()) + " " + std::to_string(o->treat_as_categories()));
        for (DSColumnCondition *c : o->sortedCensoringConditions())
            out.push_back("censored when " + c->stringValue());
        // The column and its switch are written apart, so a weight column that survives while its
        // switch is lost still shows as a difference.
        out.push_back("weights " + std::string(o->weight_column() ? o->weight_column()->name() : "-") +
                      (o->roleIsApplied(DSRoleWeights) ? " applied" : ""));
    }
    // The index is part of the text, so a variable that comes back at another place is noticed
    // too.
    for (DSExplanatoryVariable *v : m->sortedExplanatoryVariables())
        out.push_back(std::to_string(v->index()) + " " + v->name() + (v->is_included() ? "" : " excluded") +
                      (v->hasCategories() ? " categories" : ""));
    return out;
}

TEST(ModelStore, SavesReopensUndoesAndRedoes)
{
    FitsTable t(true);
    DSUndoManager &undo = *t.world.context.undoManager();
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["g"], t["x2"]});
    auto *interaction = model->insertNewInteractionVariableWithInputs(variable_for(model, "x1"), variable_for(model, "g"));
    // x1, g and x2 hold the indexes 0 to 2, so 3 puts the interaction last.
    model->insertExplanatoryVariable(interaction, 3);
    model->setRobust_standard_errors(true);
    model->setClustered_standard_errors(true);
    model->setPanel_column(t["panel"]);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    outcome->setRoleColumn(DSRoleWeights, t["w"]);
    outcome->setRoleIsApplied(DSRoleWeights, true);
    DSOutcomeVariable *survival = model->insertNewOutcomeVariableWithColumn(t["time"]);
    survival->setCardinal_model(DSCardinalCox);
    survival->setApply_right_censoring(true);
    survival->addCensoringCondition(t["status"], ds_condition_equal, 0.0);
    t.world.context.processPendingChanges();
    // Ending the group here makes the whole build one step: the single undo below must take the
    // model away, while the table stays.
    undo.endEventGroup();

    const std::vector<std::string> built = describe(model);
    run_model(model);
    // Copies, so that the later fits of the same outcome can't change what they are compared with.
    const std::vector<double> fitted = fit_coefficients(outcome), errors = fit_errors(outcome);
    // Seven in all: the constant, x1, two for the categories of g, x2, and two for x1 by g.
    ASSERT_EQ(fitted.size(), 1u + 1 + 2 + 1 + 2);

    undo.undo();
    t.world.context.processPendingChanges();
    EXPECT_TRUE(t.table->regression_models().empty());
    // model and outcome are used again after this, so the redo has to bring back the same objects,
    // not equal ones.
    undo.redo();
    t.world.context.processPendingChanges();
    ASSERT_EQ(t.table->regression_models().size(), 1u);
    EXPECT_EQ(describe(model), built);
    run_model(model);
    // The tolerance is this tight because the same data and options are fitted again, not compared
    // with another program's numbers.
    expect_close(fit_coefficients(outcome), fitted, 1e-12, "after redo");

    std::string pattern = std::filesystem::temp_directory_path().string() + "/korvid-models-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so pattern must be writable and path can
    // only be put together afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string path = pattern + "/Storage-009.sqlite";
    DSError error;
    ASSERT_TRUE(t.world.context.saveToPath(path, &error)) << error.message;

    // A second context over the same object model: what it shows comes from the file, not from the
    // objects still held by the first.
    DSManagedObjectContext reopened(&models_test_model());
    ASSERT_TRUE(reopened.openStore(path, {}, &error)) << error.message;
    DSDataRoot *root = DSDataRoot::fetchDataRootFromContext(&reopened, &error);
    ASSERT_NE(root, nullptr) << error.message;
    DSTable *table = root->sortedTables().at(0);
    ASSERT_EQ(table->regression_models().size(), 1u);
    auto *again = dynamic_cast<DSRegressionModel *>(table->regressionModelAtIndex(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(describe(again), built);
    // A reopened model asks for a fit, so its numbers below come from a new run on the stored
    // columns.
    EXPECT_TRUE(again->needs_regression);
    EXPECT_EQ(again->active_outcome, again->outcomeVariableAtIndex(0));
    run_model(again);
    expect_close(fit_coefficients(again->outcomeVariableAtIndex(0)), fitted, 1e-12, "reopened");
    expect_close(fit_errors(again->outcomeVariableAtIndex(0)), errors, 1e-12, "reopened errors");
    std::filesystem::remove_all(pattern);
}

TEST(ModelStore, DeletingAColumnRemovesItsVariablesAndEmptiesItsRoles)
{
    FitsTable t(true);
    DSUndoManager &undo = *t.world.context.undoManager();
    DSRegressionModel *model = t.world.model(t.table, t["y"], {t["x1"], t["g"]});
    auto *interaction = model->insertNewInteractionVariableWithInputs(variable_for(model, "x1"), variable_for(model, "g"));
    model->insertExplanatoryVariable(interaction, 2);
    DSOutcomeVariable *outcome = model->outcomeVariableAtIndex(0);
    outcome->setRoleColumn(DSRoleWeights, t["w"]);
    t.world.context.processPendingChanges();
    // The build is closed as its own undo step, so the deletion below starts another.
    undo.endEventGroup();

    // The model reaches g in two ways, as a variable of its own and as an input of the
    // interaction, and both must go.
    ASSERT_TRUE(t.world.context.deleteObject(t["g"]));
    t.world.context.processPendingChanges();
    undo.endEventGroup();
    // g and the interaction with it are gone; x1 stays at index 0.
    ASSERT_EQ(model->sortedExplanatoryVariables().size(), 1u);
    EXPECT_EQ(model->explanatoryVariableAtIndex(0)->name(), "x1");
    ASSERT_TRUE(t.world.context.deleteObject(t["w"]));
    t.world.context.processPendingChanges();
    EXPECT_EQ(outcome->weight_column(), nullptr);
    // With g and the weight column both deleted, the model must still fit on what is left, the
    // constant and x1.
    run_model(model);
    EXPECT_EQ(outcome->temp_regression()->error_code, DSFitOK);
}

} // namespace
