// A logit of yb on x1 .. x10 and x1 x x2 over 1,000,000 records: the time
// from the document's table to the estimates (data matrix built and
// uploaded, mask, frequency vector, fit and read-back), best of 3, then the
// first fit of a fresh model (kernel families compiled) for reference.
// The data are those of bench_logit.R and bench_logit.py.
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "DSDataModel.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSNumericDataColumn.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "store/DSManagedObjectContext.h"

namespace {
constexpr int64_t kRecords = 1'000'000;
constexpr int kRegressors = 10;

DSNumericDataColumn *column(DSManagedObjectContext &context, DSDataTable *table, const std::vector<double> &v,
                            const std::string &name)
{
    auto *c = context.insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    c->setDefaultValues();
    c->setName(name);
    table->insertNewColumns({c}, int64_t(table->columns().size()));
    if (!(c->appendValues(v.data(), int64_t(v.size())))) std::abort();
    c->save();
    return c;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
    auto model_description = ds_make_data_model();
    DSManagedObjectContext context(model_description.get());
    context.setUndoManager(nullptr);
    auto *root = context.insertNewObject<DSDataRoot>("DSDataRoot");
    auto *table = context.insertNewObject<DSDataTable>("DSDataTable");
    table->setDefaultValues();
    table->setName("Bench");
    table->setNum_records(kRecords);
    table->setData_root(root);
    table->makeDependencies();

    // x_j = sin(0.7071 i j + j); eta = -0.2 + sum b_j x_j + 0.3 x1 x2; yb = 1 when u < logistic(eta).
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
    DSNumericDataColumn *y = column(context, table, yb, "yb");
    std::vector<DSColumn *> xs;
    for (int j = 0; j < kRegressors; j++)
        xs.push_back(column(context, table, x[size_t(j)], "x" + std::to_string(j + 1)));
    y->setTreat_as_categories(true);

    int status = 0;
    MLKContext_s *mlk = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    if (!mlk) {
        std::fprintf(stderr, "no OpenCL context: %d\n", status);
        return 1;
    }
    auto make_model = [&]() {
        auto *m = context.insertNewObject<DSRegressionModel>("DSRegressionModel");
        m->setObjectForKey("table", table);
        m->insertNewOutcomeVariableWithColumn(y);
        std::vector<DSExplanatoryColumnVariable *> vars;
        for (DSColumn *c : xs)
            vars.push_back(m->insertNewExplanatoryVariableWithColumn(c));
        auto *inter = m->insertNewInteractionVariableWithInputs(vars[0], vars[1]);
        m->insertExplanatoryVariable(inter, kRegressors);
        return m;
    };
    double best = 1e300;
    DSRegressionModel *m = nullptr;
    for (int run = 0; run < 4; run++) {
        m = make_model();
        const auto start = std::chrono::steady_clock::now();
        DSError error;
        if (!m->runRegressionIfNeeded(nullptr, 0, mlk, &error)) {
            std::fprintf(stderr, "fit failed: %s\n", error.message.c_str());
            return 1;
        }
        const double t = seconds_since(start);
        if (run == 0)
            std::printf("korvid logit, first fit (kernels compiled): %.3f s\n", t);
        else
            best = std::min(best, t);
    }
    // The same model again with its matrix loaded: the fit alone, as a new
    // mask or an inclusion switch runs it.
    double refit = 1e300;
    for (int run = 0; run < 3; run++) {
        m->needs_regression = true;
        const auto start = std::chrono::steady_clock::now();
        DSError error;
        if (!m->runRegressionIfNeeded(nullptr, 0, mlk, &error)) {
            std::fprintf(stderr, "fit failed: %s\n", error.message.c_str());
            return 1;
        }
        refit = std::min(refit, seconds_since(start));
    }
    std::printf("korvid logit, re-fit on the loaded matrix: %.3f s (best of 3)\n", refit);
    DSRegression *fit = m->outcomeVariableAtIndex(0)->temp_regression();
    if (!fit || fit->error_code != 0) {
        std::fprintf(stderr, "fit failed with status %lld\n", fit ? (long long)fit->error_code : -1LL);
        return 1;
    }
    std::printf("korvid logit, table to estimates: %.3f s (best of 3), %lld iterations, logLik %.6f\n", best,
                (long long)fit->iteration_count, fit->log_likelihood);
    std::printf("korvid coefficients: %.6f", fit->constantCoefficientAtIndex(0));
    for (DSExplanatoryVariable *v : m->sortedIncludedExplanatoryVariables())
        std::printf(" %.6f", v->estimateAtIndex(0)->coefficientForCoefficientSet(0));
    std::printf("\n");
    mlk_context_free(mlk);
    return 0;
}
