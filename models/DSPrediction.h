#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DSRegression.h"
#include "DSError.h"
#include "store/DSManagedObject.h"

class DSExplanatoryColumnVariable;
class DSExplanatoryInteractionVariable;
class DSExplanatoryVariable;
class DSOutcomeVariable;
class DSRegressionModel;

// One assumed value of an explanatory column variable.
class DSPredictionAssumption : public DSManagedObject {
public:
    DSExplanatoryColumnVariable *explanatory_variable() const;
    void setExplanatory_variable(DSExplanatoryColumnVariable *variable);
    // In the variable's design units (a time: days or hours past its reference).
    double numeric_value() const { return doubleForKey("numeric_value", std::numeric_limits<double>::quiet_NaN()); }
    void setNumeric_value(double v) { setDoubleForKey("numeric_value", v); }
    // Position of the category among the estimates that have data.
    int64_t category_value() const { return int64ForKey("category_value"); }
    void setCategory_value(int64_t v) { setInt64ForKey("category_value", v); }
    // A number typed for the variable: its value, or, for a variable of
    // categories, the category of that value. False with error filled when
    // no category has it (the assumption is then unchanged).
    [[nodiscard]] bool assumeNumber(double value, DSError *error);

    // Defaults 0 and 1; a numeric column's range under the mask, a time
    // column's in design units.
    void suggestMinMax(double *min, double *max, const uint8_t *mask, int64_t length);
    double suggestMeanForMask(const uint8_t *mask, int64_t length);
};

// An override of one variable's assumption: a category or a value.
struct DSPredictionOverride {
    int64_t category = 0;
    double value = std::numeric_limits<double>::quiet_NaN();
    const DSExplanatoryVariable *variable = nullptr; // none: nothing is overridden
};

// A stored scenario of a model: an outcome, the category and stratum
// predicted, the confidence of the range and one assumption per included
// column variable.
class DSPrediction : public DSManagedObject {
public:
    int64_t index() const { return int64ForKey("index"); }
    void setIndex(int64_t index) { setInt64ForKey("index", index); }
    DSRegressionModel *model() const;
    void setModel(DSRegressionModel *model);
    DSOutcomeVariable *outcome_variable() const;
    void setOutcome_variable(DSOutcomeVariable *outcome);
    int64_t outcome_category() const { return int64ForKey("outcome_category"); }
    void setOutcome_category(int64_t c) { setInt64ForKey("outcome_category", c); }
    int64_t outcome_stratum() const { return int64ForKey("outcome_stratum"); }
    void setOutcome_stratum(int64_t s) { setInt64ForKey("outcome_stratum", s); }
    int64_t prediction_type() const { return int64ForKey("prediction_type"); }
    void setPrediction_type(int64_t t) { setInt64ForKey("prediction_type", t); }
    double confidence_level() const { return doubleForKey("confidence_level", 0.95); }
    void setConfidence_level(double c) { setDoubleForKey("confidence_level", c); }

    DSExplanatoryVariable *active_explanatory = nullptr;

    DSPredictionAssumption *assumptionForVariable(const DSExplanatoryVariable *variable) const;
    DSPredictionAssumption *active_assumption() const { return assumptionForVariable(active_explanatory); }
    std::vector<DSPredictionAssumption *> sortedPredictionAssumptions() const;
    void createMissingPredictionAssumptions();

    // The design row of one coefficient set; empty when the model has no design column.
    std::vector<double> rowVector(const DSPredictionOverride &override = {});
    // set: a model-wide coefficient set number.
    double fittedValueForCoefficientSet(int64_t set, const DSPredictionOverride &override = {});
    double predictedValueForFittedValue(double fitted, int64_t outcomeCategory,
                                        const DSPredictionOverride &override = {});
    double predictedValueForFittedValue(double fitted) { return predictedValueForFittedValue(fitted, outcome_category()); }
    std::optional<std::pair<double, double>> predictedRangeForFittedValue(double fitted, int64_t outcomeCategory,
                                                                          double confidence,
                                                                          const DSPredictionOverride &override = {});
    std::optional<std::pair<double, double>> predictedRangeForFittedValue(double fitted)
    {
        return predictedRangeForFittedValue(fitted, outcome_category(), confidence_level());
    }

    // The formula of a value predicted for the outcome's category; none for a
    // model with fixed effects.
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted, int64_t outcomeCategory,
                                                            const DSNumberText &formatter);
    std::optional<std::string> explanationForPredictedValue(double predicted, double fitted,
                                                            const DSNumberText &formatter)
    {
        return explanationForPredictedValue(predicted, fitted, outcome_category(), formatter);
    }

    void prepareForDeletion() override;
    void removeFaultedObjects() override;
    void appendManagedObjectDependencies(std::vector<DSManagedObject *> &list) override;

private:
    int64_t writeAssumption(DSPredictionAssumption *assumption, const DSExplanatoryColumnVariable *variable,
                            double *row, const DSPredictionOverride &override);
    int64_t writeInteraction(DSExplanatoryInteractionVariable *interaction, double *row,
                             const DSPredictionOverride &override);
    int64_t rowVectorOffset(DSPredictionAssumption *assumption, DSExplanatoryColumnVariable *variable,
                            const DSPredictionOverride &override, int64_t excluding);
    double valueOf(DSPredictionAssumption *assumption, const DSExplanatoryVariable *variable,
                   const DSPredictionOverride &override) const;
    struct DSPredictionQuery query(double fitted, int64_t outcomeCategory, const DSPredictionOverride &override);
};
