/*
 * Builds one shared table of birth weight records with three fitted regression models on it, and
 * hands out what the picture programs need from them. The table is put in the document that
 * PicturesWorld owns, and the models are made, configured and fitted in the constructor, so
 * callers get finished models. Callers then pick a model with activate or predict, which change
 * the shared document's active objects, so each call replaces the state left by the last.
 * Reference values are read separately, from a text file, on first use.
 */
#include "model_pictures_fixture.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DSAppDelegate.h"
#include "DSDataTable.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "pictures_fixture.h"
#include "store/DSManagedObjectContext.h"

namespace {

// The index is read before the model is linked to the table, so it is the number of models that
// came earlier. The outcome and explanatory variables are inserted last, the latter in the order
// given.
DSRegressionModel *make_model(DSDataTable *table, const std::string &name, DSColumn *outcome,
                              const std::vector<DSColumn *> &explanatory)
{
    auto *m = table->managedObjectContext()->insertNewObject<DSRegressionModel>("DSRegressionModel");
    m->setName(name);
    m->setIndex(int64_t(table->regression_models().size()));
    m->setObjectForKey("table", table);
    m->insertNewOutcomeVariableWithColumn(outcome);
    for (DSColumn *c : explanatory)
        m->insertNewExplanatoryVariableWithColumn(c);
    return m;
}

// Setting needs_regression first forces a run, because runRegressionIfNeeded goes by need. A
// failed fit throws with the model's name, so a broken model can't reach a picture.
void fit(DSRegressionModel *model)
{
    DSError error;
    model->needs_regression = true;
    if (!model->runRegressionIfNeeded(nullptr, 0, DSAppDelegate::sharedDelegate()->mlkern_context(), &error))
        throw std::runtime_error("fit of " + model->name() + ": " + error.message);
}

} // namespace

MLKContext_s *StubCoefficientOwner::mlkernContext() const { return DSAppDelegate::sharedDelegate()->mlkern_context(); }

// The object is made on the first call and never deleted, so no destructor runs at exit, when the
// application objects it points into may be going away.
BirthwtModels &BirthwtModels::shared()
{
    static BirthwtModels *models = new BirthwtModels;
    return *models;
}

BirthwtModels::BirthwtModels()
{
    PicturesWorld &world = PicturesWorld::shared();
    const CsvTable csv = read_fixture_csv("birthwt.csv");
    table = world.newTable(int64_t(csv.column("low").size()), "birthwt");
    std::map<std::string, DSColumn *> c;
    for (const char *name : {"low", "age", "lwt", "smoke", "ht", "bwt"})
        c[name] = world.numeric(table, csv.numbers(name), name);
    c["race"] = world.text(table, csv.column("race"), "race");
    const std::vector<DSColumn *> x = {c["age"], c["lwt"], c["smoke"], c["ht"], c["race"]};
    linear = make_model(table, "Birth weight", c["bwt"], x);
    logit = make_model(table, "Low birth weight", c["low"], x);
    // Both models of low treat the outcome as categories and then choose the binary model; this
    // has to happen before the fitting loop below.
    logit->sortedOutcomeVariables().front()->setTreat_as_categories(true);
    logit->sortedOutcomeVariables().front()->setBinary_model(DSBinaryLogit);
    lpm = make_model(table, "Linear probability", c["low"], {c["bwt"]});
    lpm->sortedOutcomeVariables().front()->setTreat_as_categories(true);
    lpm->sortedOutcomeVariables().front()->setBinary_model(DSBinaryLinear);
    world.document->processPendingChanges();
    for (DSRegressionModel *m : {linear, logit, lpm})
        fit(m);
}

// The table is made active before its model. The returned outcome is the first in sorted order,
// and each of these models has just one.
DSOutcomeVariable *BirthwtModels::activate(DSRegressionModel *model)
{
    DSStatDocument *document = PicturesWorld::shared().document;
    document->setActive_table(table);
    table->setActive_model(model);
    model->active_outcome = model->sortedOutcomeVariables().front();
    return model->active_outcome;
}

DSExplanatoryVariable *BirthwtModels::variable(DSRegressionModel *model, const std::string &column) const
{
    for (DSExplanatoryVariable *v : model->sortedExplanatoryVariables())
        if (v->name() == column)
            return v;
    throw std::runtime_error("no variable " + column);
}

DSPrediction *BirthwtModels::predict(DSRegressionModel *model, int64_t category, const std::string &column)
{
    DSOutcomeVariable *outcome = activate(model);
    DSPrediction *prediction = model->active_prediction();
    // A prediction is created only if the model has no active one; later calls reuse it and
    // overwrite its values. Model and outcome are set before the missing assumptions are created,
    // since the lines below look up an assumption for each variable.
    if (!prediction) {
        prediction = model->managedObjectContext()->insertNewObject<DSPrediction>("DSPrediction");
        prediction->setModel(model);
        prediction->setOutcome_variable(outcome);
        model->insertPrediction(prediction, 0);
        prediction->createMissingPredictionAssumptions();
        model->setActive_prediction(prediction);
    }
    prediction->setOutcome_category(category);
    // The type goes back to 0 on every call, so a caller that wants another type must set it after
    // predict returns.
    prediction->setPrediction_type(0);
    const std::pair<const char *, double> values[] = {{"age", 23}, {"lwt", 130}, {"smoke", 1}, {"ht", 0}};
    for (const auto &[name, value] : values)
        prediction->assumptionForVariable(variable(model, name))->setNumeric_value(value);
    prediction->assumptionForVariable(variable(model, "race"))->setCategory_value(1);
    prediction->active_explanatory = variable(model, column);
    return prediction;
}

// Each line of the file is a key followed by its numbers: "k 1.5 2" gives k the values 1.5 and 2.
// A key that occurs again adds to its earlier values, and an unknown key throws.
const std::vector<double> &model_reference(const std::string &key)
{
    static const std::map<std::string, std::vector<double>> values = [] {
        std::map<std::string, std::vector<double>> out;
        std::ifstream in(std::string(KORVID_TEST_FIXTURES) + "/pictures/model_reference.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string name, text;
            s >> name;
            while (s >> text) {
                double v = 0;
                std::from_chars(text.data(), text.data() + text.size(), v);
                out[name].push_back(v);
            }
        }
        return out;
    }();
    auto it = values.find(key);
    if (it == values.end())
        throw std::runtime_error("no reference " + key);
    return it->second;
}
