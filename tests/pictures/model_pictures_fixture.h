#pragma once

#include <map>
#include <string>
#include <vector>

#include "DSCoefficientPictureView.h"

class DSDataTable;
class DSExplanatoryVariable;
class DSOutcomeVariable;
class DSRegressionModel;

// MASS::birthwt (tests/fixtures/pictures/birthwt.csv) in a table of the
// shared test document, with three models fitted on every record: the
// linear bwt ~ age + lwt + smoke + ht + race, the logit of low on the same
// variables and the linear probability model low ~ bwt. race is a text
// column, so a categorical variable with base category "1".
struct BirthwtModels {
    static BirthwtModels &shared();
    DSDataTable *table = nullptr;
    DSRegressionModel *linear = nullptr;
    DSRegressionModel *logit = nullptr;
    DSRegressionModel *lpm = nullptr;

    // Makes the table and the model active, with its first outcome active.
    DSOutcomeVariable *activate(DSRegressionModel *model);
    DSExplanatoryVariable *variable(DSRegressionModel *model, const std::string &column) const;
    // The model's active prediction (made once) of the outcome category,
    // activated, with age 23, lwt 130, smoke 1, ht 0 and race 2 assumed and
    // the variable of the column active; values, not ranges.
    class DSPrediction *predict(DSRegressionModel *model, int64_t category, const std::string &column);

private:
    BirthwtModels();
};

// The values of tests/fixtures/pictures/model_reference.txt by key.
const std::vector<double> &model_reference(const std::string &key);

// A Model module stand-in: the selected rows of its explanatory table.
struct StubCoefficientOwner : DSCoefficientPictureViewOwner {
    std::vector<DSExplanatoryItem> items;
    int refreshes = 0;
    std::vector<DSExplanatoryItem> selectedExplanatoryItems() const override { return items; }
    void refreshExplanatoryView(QObject *) override { refreshes++; }
    MLKContext_s *mlkernContext() const override;
};
