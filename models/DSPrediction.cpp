#include "DSPrediction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionError.h"
#include "DSRegressionModel.h"
#include "DSTimeColumn.h"
#include "ds_column_index.h"
#include "store/DSManagedObjectContext.h"
#include "ds_step.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool applies(const DSPredictionOverride &override, const DSExplanatoryVariable *variable)
{
    return override.variable && override.variable == variable;
}

// Minimum, maximum and mean of a numeric column over the records of mask.
void numeric_stats(DSNumericColumn *column, const uint8_t *mask, int64_t length, double *min, double *max,
                   double *mean)
{
    const double *values = nullptr;
    const int64_t n = column->getValues(&values);
    double lo = INFINITY, hi = -INFINITY, sum = 0;
    int64_t count = 0;
    for (int64_t i = 0; values && i < n; i++) {
        if ((mask && !ds_mask_bit(mask, length, i)) || !std::isfinite(values[i]))
            continue;
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
        sum += values[i];
        count++;
    }
    *min = count ? lo : kNaN;
    *max = count ? hi : kNaN;
    *mean = count ? sum / double(count) : kNaN;
}
} // namespace

// --- Assumptions

DSExplanatoryColumnVariable *DSPredictionAssumption::explanatory_variable() const
{
    return objectForKeyAs<DSExplanatoryColumnVariable>("explanatory_variable");
}

bool DSPredictionAssumption::assumeNumber(double value, DSError *error)
{
    DSExplanatoryColumnVariable *v = explanatory_variable();
    if (!v || !v->hasCategories()) {
        setNumeric_value(value);
        return true;
    }
    const std::string name = v->column() ? v->column()->name() : std::string();
    // The category whose value it is, by its position among the estimates with data.
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(v->column())) {
        const double *index = nullptr;
        const int64_t bins = numeric->getIndex(&index);
        for (int64_t b = 0; b < bins && index; b++) {
            if (index[b] != value)
                continue;
            const int64_t count = v->numberOfEstimatesExcluding(DSExcludeLackOfData);
            for (int64_t position = 0; position < count; position++)
                if (DSRegressionEstimate *e = v->estimateAtIndex(position, DSExcludeLackOfData);
                    e && e->index.value_or(-1) == b) {
                    setCategory_value(position);
                    return true;
                }
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    ds_set_error(error, DSRegressionError::NoData,
                 "\u201c" + name + "\u201d is treated as categories, and no category with data has the value " + text +
                     ": choose one of its categories.");
    return false;
}

void DSPredictionAssumption::setExplanatory_variable(DSExplanatoryColumnVariable *variable)
{
    setObjectForKey("explanatory_variable", variable);
}

void DSPredictionAssumption::suggestMinMax(double *min, double *max, const uint8_t *mask, int64_t length)
{
    double lo = 0.0, hi = 1.0;
    DSExplanatoryColumnVariable *v = explanatory_variable();
    DSColumn *column = v ? v->column() : nullptr;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        double mean = 0;
        numeric_stats(numeric, mask, length, &lo, &hi, &mean);
        // Whole steps of the scheme, the first step that gives more than 7 bins.
        ds_choose_bin_step(1, 7, int32_t(numeric->resolutionScheme()), &lo, &hi, nullptr);
    } else if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        const ds_time_stats_s stats = time->calculateStatsForMask(mask, length, 1);
        lo = stats.min_start / v->temp_time_divisor - v->temp_reference_date;
        hi = stats.max_end / v->temp_time_divisor - v->temp_reference_date;
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

double DSPredictionAssumption::suggestMeanForMask(const uint8_t *mask, int64_t length)
{
    DSExplanatoryColumnVariable *v = explanatory_variable();
    DSColumn *column = v ? v->column() : nullptr;
    if (auto *numeric = dynamic_cast<DSNumericColumn *>(column)) {
        double lo, hi, mean;
        numeric_stats(numeric, mask, length, &lo, &hi, &mean);
        return mean;
    }
    if (auto *time = dynamic_cast<DSTimeColumn *>(column)) {
        const ds_time_stats_s stats = time->calculateStatsForMask(mask, length, 1);
        const double a = stats.min_start / v->temp_time_divisor - v->temp_reference_date;
        const double b = stats.max_start / v->temp_time_divisor - v->temp_reference_date;
        return (a + b) / 2;
    }
    return 0;
}

// --- Prediction

DSRegressionModel *DSPrediction::model() const { return objectForKeyAs<DSRegressionModel>("model"); }
void DSPrediction::setModel(DSRegressionModel *model) { setObjectForKey("model", model); }
DSOutcomeVariable *DSPrediction::outcome_variable() const
{
    return objectForKeyAs<DSOutcomeVariable>("outcome_variable");
}
void DSPrediction::setOutcome_variable(DSOutcomeVariable *outcome) { setObjectForKey("outcome_variable", outcome); }

DSPredictionAssumption *DSPrediction::assumptionForVariable(const DSExplanatoryVariable *variable) const
{
    if (!variable)
        return nullptr;
    for (DSManagedObject *o : objectsForKey("prediction_assumptions"))
        if (auto *a = dynamic_cast<DSPredictionAssumption *>(o); a && a->explanatory_variable() == variable)
            return a;
    return nullptr;
}

std::vector<DSPredictionAssumption *> DSPrediction::sortedPredictionAssumptions() const
{
    std::vector<DSPredictionAssumption *> list, orphans;
    for (DSManagedObject *o : objectsForKey("prediction_assumptions"))
        if (auto *a = dynamic_cast<DSPredictionAssumption *>(o))
            (a->explanatory_variable() ? list : orphans).push_back(a);
    std::sort(list.begin(), list.end(), [](auto *a, auto *b) {
        return a->explanatory_variable()->index() < b->explanatory_variable()->index();
    });
    list.insert(list.end(), orphans.begin(), orphans.end());
    return list;
}

void DSPrediction::createMissingPredictionAssumptions()
{
    DSRegressionModel *m = model();
    if (!m)
        return;
    for (DSExplanatoryVariable *v : m->sortedExplanatoryVariables()) {
        auto *column = dynamic_cast<DSExplanatoryColumnVariable *>(v);
        if (!column || !v->is_included() || assumptionForVariable(v))
            continue;
        auto *a = managedObjectContext()->insertNewObject<DSPredictionAssumption>("DSPredictionAssumption");
        a->setObjectForKey("prediction", this);
        a->setExplanatory_variable(column);
    }
}

double DSPrediction::valueOf(DSPredictionAssumption *assumption, const DSExplanatoryVariable *variable,
                             const DSPredictionOverride &override) const
{
    if (applies(override, variable))
        return override.value;
    return assumption ? assumption->numeric_value() : 0.0;
}

int64_t DSPrediction::rowVectorOffset(DSPredictionAssumption *assumption, DSExplanatoryColumnVariable *variable,
                                      const DSPredictionOverride &override, int64_t excluding)
{
    const int64_t k = applies(override, variable) ? override.category
                                                   : (assumption ? assumption->category_value() : 0);
    DSRegressionEstimate *estimate = variable->estimateAtIndex(k, DSExcludeLackOfData);
    return estimate ? variable->indexOfEstimate(estimate, excluding) : -1;
}

int64_t DSPrediction::writeAssumption(DSPredictionAssumption *assumption, const DSExplanatoryColumnVariable *constVariable,
                                      double *row, const DSPredictionOverride &override)
{
    auto *variable = const_cast<DSExplanatoryColumnVariable *>(constVariable);
    if (variable->hasCategories()) {
        const int64_t offset = rowVectorOffset(assumption, variable, override, DSExcludeOmittedByDesign);
        if (offset >= 0)
            row[offset] = 1.0;
        return variable->numberOfEstimatesExcluding(DSExcludeOmittedByDesign);
    }
    const double z = valueOf(assumption, variable, override);
    row[0] = z;
    for (int64_t i = 1; i <= variable->numberOfHigherOrderTerms(); i++)
        row[i] = std::pow(z, double(i + 1));
    return 1 + variable->numberOfHigherOrderTerms();
}

int64_t DSPrediction::writeInteraction(DSExplanatoryInteractionVariable *interaction, double *row,
                                       const DSPredictionOverride &override)
{
    auto inputs = interaction->sortedInputs();
    if (inputs.empty())
        return 0;
    DSExplanatoryColumnVariable *in1 = inputs[0], *in2 = inputs[1];
    DSPredictionAssumption *a1 = assumptionForVariable(in1), *a2 = assumptionForVariable(in2);
    if (in1->hasCategories() && in2->hasCategories()) {
        const int64_t E1 = in1->numberOfEstimatesExcluding(0), E2 = in2->numberOfEstimatesExcluding(0);
        const int64_t o1 = in1->omitted_category(), o2 = in2->omitted_category();
        const int64_t g = rowVectorOffset(a1, in1, override, 0), h = rowVectorOffset(a2, in2, override, 0);
        int64_t count = 0;
        for (int64_t j = 0; j < E1; j++)
            for (int64_t k = 0; k < E2; k++) {
                if ((j == o1 && k == o2) || (j == o1 && in2->is_included()) || (k == o2 && in1->is_included()))
                    continue;
                row[count++] = j == g && k == h ? 1.0 : 0.0;
            }
        return count;
    }
    if (in2->hasCategories()) {
        const double z = valueOf(a1, in1, override);
        const int64_t mask = in1->is_included() ? int64_t(DSExcludeOmittedByDesign) : 0;
        const int64_t offset = rowVectorOffset(a2, in2, override, mask);
        if (offset >= 0)
            row[offset] = z;
        return in2->numberOfEstimatesExcluding(mask);
    }
    row[0] = valueOf(a1, in1, override) * valueOf(a2, in2, override);
    return 1;
}

std::vector<double> DSPrediction::rowVector(const DSPredictionOverride &override)
{
    DSRegressionModel *m = model();
    const int64_t L = m ? m->cachedNumberOfRegressors() : 0;
    if (L < 1)
        return {};
    // Room for a variable that writes past the row (a missing assumption).
    std::vector<double> row(size_t(L) + 64, 0.0);
    int64_t p = 0;
    if (m->hasConstantTerm())
        row[size_t(p++)] = 1.0;
    for (DSExplanatoryVariable *v : m->sortedIncludedExplanatoryVariables()) {
        if (p >= L)
            break;
        if (auto *column = dynamic_cast<DSExplanatoryColumnVariable *>(v))
            p += writeAssumption(assumptionForVariable(column), column, row.data() + p, override);
        else if (auto *interaction = dynamic_cast<DSExplanatoryInteractionVariable *>(v))
            p += writeInteraction(interaction, row.data() + p, override);
    }
    row.resize(size_t(L));
    return row;
}

double DSPrediction::fittedValueForCoefficientSet(int64_t set, const DSPredictionOverride &override)
{
    DSOutcomeVariable *outcome = outcome_variable();
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    if (!regression || !regression->post_estimator)
        return kNaN;
    const std::vector<double> row = rowVector(override);
    const int64_t L = int64_t(row.size());
    const int64_t within = set - outcome->coefficient_offset;
    double fitted = regression->post_estimator->fittedValueForRowVector(row.data(), within * L, L);
    if (model()->hasFixedEffects())
        fitted += regression->constantCoefficientAtIndex(within);
    return fitted;
}

DSPredictionQuery DSPrediction::query(double fitted, int64_t outcomeCategory, const DSPredictionOverride &override)
{
    DSPredictionQuery q;
    q.fitted = fitted;
    q.category = outcomeCategory;
    q.stratum = outcome_stratum();
    DSOutcomeVariable *outcome = outcome_variable();
    if (!outcome)
        return q;
    q.invert = outcome->isBaseCategoryEqualToCategoryIndex(outcomeCategory);
    if (outcome->hasMultipleCoefficientSets() && !outcome->doCause())
        for (int64_t i = 0; i < outcome->category_count; i++)
            q.set_fitted.push_back(fittedValueForCoefficientSet(outcome->coefficientSetForCategoryIndex(i), override));
    return q;
}

double DSPrediction::predictedValueForFittedValue(double fitted, int64_t outcomeCategory,
                                                  const DSPredictionOverride &override)
{
    DSOutcomeVariable *outcome = outcome_variable();
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    if (!regression)
        return kNaN;
    return regression->predictedValue(query(fitted, outcomeCategory, override));
}

std::optional<std::pair<double, double>> DSPrediction::predictedRangeForFittedValue(
    double fitted, int64_t outcomeCategory, double confidence, const DSPredictionOverride &override)
{
    DSOutcomeVariable *outcome = outcome_variable();
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    if (!regression)
        return std::nullopt;
    DSPredictionQuery q = query(fitted, outcomeCategory, override);
    const std::vector<double> row = rowVector(override);
    q.row = row.data();
    q.length = int64_t(row.size());
    q.significance = 1 - confidence;
    return regression->predictedRange(q);
}

std::optional<std::string> DSPrediction::explanationForPredictedValue(double predicted, double fitted,
                                                                      int64_t outcomeCategory,
                                                                      const DSNumberText &formatter)
{
    DSOutcomeVariable *outcome = outcome_variable();
    DSRegression *regression = outcome ? outcome->temp_regression() : nullptr;
    if (!regression || (model() && model()->hasFixedEffects()))
        return std::nullopt;
    return regression->explanationForPredictedValue(predicted, fitted, this, outcomeCategory, formatter);
}

void DSPrediction::prepareForDeletion()
{
    DSManagedObject::prepareForDeletion();
    if (DSRegressionModel *m = model()) {
        m->removePredictionFromIndex(index());
        if (m->active_prediction() == this)
            m->setActive_prediction(nullptr);
    }
}

void DSPrediction::removeFaultedObjects()
{
    if (active_explanatory && active_explanatory->isFault())
        active_explanatory = nullptr;
}

void DSPrediction::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    DSManagedObject::appendManagedObjectDependencies(list);
    for (DSManagedObject *a : objectsForKey("prediction_assumptions").toVector())
        appendDependencies(list, a);
}
