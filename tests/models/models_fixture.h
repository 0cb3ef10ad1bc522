#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSNumericDataColumn.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "DSTextDataColumn.h"
#include "mlkern.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

// A computed numeric column over fixed values, infinities kept (a stored
// column keeps only finite numbers).
class ModelsValuesColumn : public DSNumericColumn {
public:
    std::vector<double> values;
    int64_t getValues(const double **out, int64_t offset, int64_t limit) override
    {
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(int64_t(values.size()) - offset, limit));
        *out = values.data() + offset;
        return n;
    }
    using DSNumericColumn::getValues;
};

// The application's entities of tables, columns, derived columns and models.
const DSManagedObjectModel &models_test_model();

// The one libmlkern context of the test program (CPU, double precision).
MLKContext_s *models_test_context();

// "key v1 v2 ..." lines written by the R scripts of reference/.
const std::map<std::string, std::vector<double>> &models_reference(const std::string &file);
// Without a file: model_fits_expected.txt, then more_fits_expected.txt.
std::vector<double> ref(const std::string &key, const std::string &file = "");

// A document context with a root and helpers that make stored columns and models.
struct ModelsWorld {
    DSManagedObjectContext context{&models_test_model()};
    DSDataRoot *root = nullptr;

    explicit ModelsWorld(bool undoable = false);
    DSDataTable *table(int64_t records, const std::string &name = "Table");
    DSNumericDataColumn *numeric(DSDataTable *table, const std::vector<double> &values, const std::string &name);
    DSTextDataColumn *text(DSDataTable *table, const std::vector<std::string> &values, const std::string &name);
    ModelsValuesColumn *values(DSDataTable *table, const std::vector<double> &values, const std::string &name);
    DSRegressionModel *model(DSDataTable *table, DSColumn *outcome, const std::vector<DSColumn *> &explanatory);
    // A prediction of the outcome's category, first of the model's, with an
    // assumption for every included column variable.
    class DSPrediction *prediction(DSRegressionModel *model, DSOutcomeVariable *outcome, int64_t category);
};

// The data of reference/model_fits.R in one table: numeric columns, and
// text columns for g, h and ymulti.
struct FitsTable {
    ModelsWorld world;
    DSDataTable *table = nullptr;
    std::map<std::string, DSColumn *> columns;
    explicit FitsTable(bool undoable = false);
    DSColumn *operator[](const std::string &name) { return columns.at(name); }
};

// The coefficients (or standard errors) of one set of an outcome's last fit
// in design order: the constant when the model has one, then each
// variable's design columns.
std::vector<double> fit_coefficients(DSOutcomeVariable *outcome, int64_t setWithinFit = 0);
std::vector<double> fit_errors(DSOutcomeVariable *outcome, int64_t setWithinFit = 0);

// Runs the model over every record; fails the test on an error.
void run_model(DSRegressionModel *model);

void expect_close(const std::vector<double> &actual, const std::vector<double> &expected, double rel,
                  const std::string &what);
