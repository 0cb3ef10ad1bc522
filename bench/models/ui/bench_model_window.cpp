// A logit of yb on x1 .. x10 over 1,000,000 records built in a document
// and run through the Model module's controller, offscreen: the time from
// the request for a new fit (the data matrix unloaded, as a change of the
// variables asks) to the filled coefficient table, best of 3, after a first
// showing of the module. The data are those of bench_model_window.py.
#include <cstdlib>
#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "DSApplicationMenus.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDocumentController.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSNumericDataColumn.h"
#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSTableMenuDelegate.h"
#include "store/DSManagedObjectContext.h"
#include "summary_window_support.h"

namespace {
constexpr int64_t kRecords = 1'000'000;
constexpr int kRegressors = 10;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
    summary_window_ensure_application();
    SummaryWindowWorld world;
    world.app = std::make_unique<DSApplicationMenus>();
    world.app->initializeControllers();
    DSError error;
    DSStatDocument *doc = world.app->documentController()->openUntitledDocumentAndDisplay(true, &error);
    if (!doc) {
        std::fprintf(stderr, "no document: %s\n", error.message.c_str());
        return 1;
    }
    world.document = doc;
    doc->document_window()->resize(1300, 820);
    doc->document_window()->show();
    DSManagedObjectContext *context = doc->managedObjectContext();
    auto *table = context->insertNewObject<DSDataTable>("DSDataTable");
    table->setDefaultValues();
    table->setName("Bench");
    table->setNum_records(kRecords);
    table->setData_root(doc->data_root());
    table->makeDependencies();
    auto column = [&](const std::vector<double> &v, const std::string &name) {
        auto *c = context->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        c->setDefaultValues();
        c->setName(name);
        table->insertNewColumns({c}, int64_t(table->columns().size()));
        if (!(c->appendValues(v.data(), int64_t(v.size())))) std::abort();
        c->save();
        return c;
    };
    std::vector<std::vector<double>> x(kRegressors, std::vector<double>(kRecords));
    std::vector<double> yb(kRecords);
    for (int64_t r = 0; r < kRecords; r++) {
        const double i = double(r + 1);
        double eta = -0.2;
        for (int j = 1; j <= kRegressors; j++) {
            x[size_t(j - 1)][size_t(r)] = std::sin(0.7071 * i * j + j);
            eta += 0.1 * j * (j % 2 ? 1 : -1) * x[size_t(j - 1)][size_t(r)];
        }
        eta += 0.3 * x[0][size_t(r)] * x[1][size_t(r)];
        const double u = std::fmod(i * 0.6180339887498949, 1.0);
        yb[size_t(r)] = u < 1 / (1 + std::exp(-eta)) ? 1.0 : 0.0;
    }
    DSNumericDataColumn *y = column(yb, "yb");
    y->setTreat_as_categories(true);
    std::vector<DSColumn *> xs;
    for (int j = 0; j < kRegressors; j++)
        xs.push_back(column(x[size_t(j)], "x" + std::to_string(j + 1)));
    doc->processPendingChanges();
    doc->activateTable(table);

    // The model as the Summary's Build Model makes it.
    auto *model = context->insertNewObject<DSRegressionModel>("DSRegressionModel");
    model->setDefaultValues();
    model->setIndex(0);
    model->setObjectForKey("table", table);
    model->setName("yb model");
    model->active_outcome = model->insertNewOutcomeVariableWithColumn(y);
    for (DSColumn *c : xs)
        model->insertNewExplanatoryVariableWithColumn(c);
    auto *prediction = context->insertNewObject<DSPrediction>("DSPrediction");
    prediction->setIndex(0);
    prediction->setModel(model);
    prediction->setOutcome_variable(model->active_outcome);
    model->insertPrediction(prediction, 0);
    prediction->createMissingPredictionAssumptions();
    model->setActive_prediction(prediction);
    ds_document_tables::activateModel(doc, model, 0);
    doc->processPendingChanges();

    DSModelModule *module = nullptr;
    int64_t at = -1;
    const QList<DSStatDocumentModule *> modules = doc->loadedModules();
    for (int64_t i = 0; i < modules.size(); ++i)
        if (auto *m = dynamic_cast<DSModelModule *>(modules[i])) {
            module = m;
            at = i;
        }
    if (!module)
        return 1;
    auto filled = [&] {
        DSModelViewController *c = module->model_controller();
        if (!c || !c->explanatory_items || c->explanatory_items->rowCount() != kRegressors + 1)
            return false;
        return c->explanatory_items->index(0, 2).data().toString() != QStringLiteral("-");
    };
    auto start = std::chrono::steady_clock::now();
    doc->showModule(at);
    QApplication::processEvents();
    const double first = seconds_since(start);
    if (!filled()) {
        std::fprintf(stderr, "the table was not filled: %s\n",
                     module->model_controller()->fitErrorMessage(model).toStdString().c_str());
        return 1;
    }
    std::printf("korvid Model module, first showing (kernels compiled): %.3f s\n", first);
    double best = 1e300;
    for (int run = 0; run < 3; run++) {
        start = std::chrono::steady_clock::now();
        doc->activeModelNeedsUnload(nullptr);
        QApplication::processEvents();
        const double t = seconds_since(start);
        if (!filled())
            return 1;
        best = std::min(best, t);
    }
    DSRegression *fit = model->active_outcome->temp_regression();
    std::printf("korvid Model module, request to filled table: %.3f s (best of 3), logLik %.6f\n", best,
                fit ? fit->log_likelihood : NAN);
    std::printf("korvid shown coefficients:");
    DSModelViewController *c = module->model_controller();
    std::printf(" %s", c->explanatory_items->index(kRegressors, 2).data().toString().toStdString().c_str());
    for (int r = 0; r < kRegressors; r++)
        std::printf(" %s", c->explanatory_items->index(r, 2).data().toString().toStdString().c_str());
    std::printf("\n");
    world.close();
    return 0;
}
