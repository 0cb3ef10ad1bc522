#include "DSExplanatoryVariable.h"

#include <cmath>
#include <limits>

#include "DSOutcomeVariable.h"
#include "DSPrediction.h"
#include "DSRegression.h"
#include "DSRegressionModel.h"
#include "probdist.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool excluded(const DSRegressionEstimate &e, int64_t mask)
{
    return ((mask & DSExcludeLackOfData) && e.is_omitted_due_to_lack_of_data) ||
           ((mask & DSExcludeOmittedCategory) && e.is_omitted_category) ||
           ((mask & DSExcludeOmittedInteraction) && e.is_omitted_interaction);
}
} // namespace

void ds_set_double_number(std::vector<double> &array, double value, int64_t index)
{
    if (index < 0)
        return;
    if (int64_t(array.size()) <= index)
        array.resize(size_t(index + 1), kNaN);
    array[size_t(index)] = value;
}

void ds_set_long_number(std::vector<int64_t> &array, int64_t value, int64_t index)
{
    if (index < 0)
        return;
    if (int64_t(array.size()) <= index)
        array.resize(size_t(index + 1), 0);
    array[size_t(index)] = value;
}

DSRegressionModel *DSExplanatoryVariable::model() const { return objectForKeyAs<DSRegressionModel>("model"); }
void DSExplanatoryVariable::setModel(DSRegressionModel *model) { setObjectForKey("model", model); }

void DSExplanatoryVariable::setUpEstimates()
{
    if (!estimates_made_)
        forceSetUpEstimates();
    refreshOmissionFlags();
}

void DSExplanatoryVariable::forceSetUpEstimates()
{
    active_estimate = nullptr;
    estimates_.clear();
    estimates_made_ = true;
}

DSRegressionEstimate *DSExplanatoryVariable::addEstimate()
{
    estimates_.push_back(std::make_unique<DSRegressionEstimate>());
    estimates_.back()->variable = this;
    return estimates_.back().get();
}

int64_t DSExplanatoryVariable::number_of_estimates()
{
    setUpEstimates();
    return int64_t(estimates_.size());
}

DSRegressionEstimate *DSExplanatoryVariable::estimateAtIndex(int64_t index) { return estimateAtIndex(index, 0); }

DSRegressionEstimate *DSExplanatoryVariable::estimateAtIndex(int64_t index, int64_t excluding)
{
    setUpEstimates();
    int64_t position = 0;
    for (auto &e : estimates_) {
        if (excluded(*e, excluding))
            continue;
        if (position++ == index)
            return e.get();
    }
    return nullptr;
}

int64_t DSExplanatoryVariable::numberOfEstimatesExcluding(int64_t excluding)
{
    setUpEstimates();
    int64_t count = 0;
    for (auto &e : estimates_)
        count += excluded(*e, excluding) ? 0 : 1;
    return count;
}

int64_t DSExplanatoryVariable::indexOfEstimate(const DSRegressionEstimate *estimate, int64_t excluding)
{
    setUpEstimates();
    int64_t position = 0;
    for (auto &e : estimates_) {
        if (excluded(*e, excluding))
            continue;
        if (e.get() == estimate)
            return position;
        position++;
    }
    return -1;
}

void DSExplanatoryVariable::setCoefficientIndexes(int64_t first, int64_t count)
{
    for (int64_t i = 0; i < count; i++)
        if (DSRegressionEstimate *e = estimateAtIndex(i, DSExcludeOmittedByDesign))
            e->coefficient_index = first + i;
}

int64_t DSExplanatoryVariable::setTemp_coefficients(const double *values, int64_t count, int64_t set,
                                                     int64_t relativeTo)
{
    for (int64_t i = 0; i < count; i++) {
        DSRegressionEstimate *e = estimateAtIndex(i, DSExcludeOmittedByDesign);
        if (!e)
            break;
        ds_set_double_number(e->coefficients, values[i], set + relativeTo);
        // Without data in every set of the fit.
        if (set == 0 || e->is_omitted_due_to_lack_of_data)
            e->is_omitted_due_to_lack_of_data = std::isnan(values[i]);
    }
    return count;
}

int64_t DSExplanatoryVariable::setTemp_std_errors(const double *values, int64_t count, int64_t set,
                                                   int64_t relativeTo)
{
    for (int64_t i = 0; i < count; i++)
        if (DSRegressionEstimate *e = estimateAtIndex(i, DSExcludeOmittedByDesign))
            ds_set_double_number(e->std_errors, values[i], set + relativeTo);
    return count;
}

int64_t DSExplanatoryVariable::setTemp_multicollinear_sets(const int64_t *values, int64_t count, int64_t set)
{
    int64_t nonzero = 0;
    for (int64_t i = 0; i < count; i++) {
        if (DSRegressionEstimate *e = estimateAtIndex(i, DSExcludeOmittedByDesign))
            ds_set_long_number(e->multicollinear_sets, values[i], set);
        nonzero += values[i] != 0 ? 1 : 0;
    }
    setTemp_multicollinearity_count(nonzero, set);
    return count;
}

void DSExplanatoryVariable::setTemp_multicollinearity_count(int64_t count, int64_t set)
{
    ds_set_long_number(multicollinearity_counts_, count, set);
}

void DSExplanatoryVariable::setTemp_wald_statistic(double statistic, int64_t set)
{
    ds_set_double_number(wald_statistics_, statistic, set);
}

double DSExplanatoryVariable::waldStatisticForCoefficientSet(int64_t set) const
{
    return set < 0 || set >= int64_t(wald_statistics_.size()) ? kNaN : wald_statistics_[size_t(set)];
}

void DSExplanatoryVariable::setTemp_multinomial_wald_statistic(double statistic, int64_t outcomeIndex)
{
    ds_set_double_number(multinomial_wald_statistics_, statistic, outcomeIndex);
}

double DSExplanatoryVariable::multipleWaldStatisticsForOutcomeIndex(int64_t outcomeIndex) const
{
    return outcomeIndex < 0 || outcomeIndex >= int64_t(multinomial_wald_statistics_.size())
               ? kNaN
               : multinomial_wald_statistics_[size_t(outcomeIndex)];
}

void DSExplanatoryVariable::setIndividualWaldStatistics(const double *values, int64_t count, int64_t outcomeIndex)
{
    for (int64_t i = 0; i < count; i++)
        if (DSRegressionEstimate *e = estimateAtIndex(i, DSExcludeOmittedByDesign))
            ds_set_double_number(e->wald_statistics, values[i], outcomeIndex);
}

int64_t DSExplanatoryVariable::multiCollinearityCountForCoefficientSet(int64_t set) const
{
    if (set == -1) {
        int64_t sum = 0;
        for (int64_t c : multicollinearity_counts_)
            sum += c;
        return sum;
    }
    return set < 0 || set >= int64_t(multicollinearity_counts_.size()) ? 0 : multicollinearity_counts_[size_t(set)];
}

void DSExplanatoryVariable::purgeEstimates()
{
    for (auto &e : estimates_) {
        e->coefficients.clear();
        e->std_errors.clear();
        e->wald_statistics.clear();
    }
    wald_statistics_.clear();
    multinomial_wald_statistics_.clear();
}

void DSExplanatoryVariable::purgeDiagnostics()
{
    multicollinearity_counts_.clear();
    temp_number_of_restrictions = 0;
}

DSExplanatoryVariable::FitResults DSExplanatoryVariable::fitResults() const
{
    FitResults results;
    results.estimates.reserve(estimates_.size());
    for (const auto &e : estimates_)
        results.estimates.push_back(
            {e->coefficients, e->std_errors, e->wald_statistics, e->multicollinear_sets, e->is_omitted_due_to_lack_of_data});
    results.wald_statistics = wald_statistics_;
    results.multinomial_wald_statistics = multinomial_wald_statistics_;
    results.multicollinearity_counts = multicollinearity_counts_;
    results.restrictions = temp_number_of_restrictions;
    return results;
}

bool DSExplanatoryVariable::canRestoreFitResults(const FitResults &results) const
{
    return results.estimates.size() == estimates_.size();
}

void DSExplanatoryVariable::restoreFitResults(const FitResults &results)
{
    for (size_t i = 0; i < estimates_.size() && i < results.estimates.size(); i++) {
        DSRegressionEstimate &e = *estimates_[i];
        const FitResults::Estimate &from = results.estimates[i];
        e.coefficients = from.coefficients;
        e.std_errors = from.std_errors;
        e.wald_statistics = from.wald_statistics;
        e.multicollinear_sets = from.multicollinear_sets;
        e.is_omitted_due_to_lack_of_data = from.lack_of_data;
    }
    wald_statistics_ = results.wald_statistics;
    multinomial_wald_statistics_ = results.multinomial_wald_statistics;
    multicollinearity_counts_ = results.multicollinearity_counts;
    temp_number_of_restrictions = results.restrictions;
}

double DSExplanatoryVariable::tempPValueForCoefficientSet(int64_t set, int64_t distribution, int64_t df)
{
    if (hasCategories()) {
        const double w = waldStatisticForCoefficientSet(set);
        const int64_t r = temp_number_of_restrictions;
        if (std::isnan(w) || r <= 0)
            return kNaN;
        if (distribution & DSDistributionNormal)
            return ds_p_value_chi_square(r, w);
        if (distribution & DSDistributionT)
            return ds_p_value_f(r, df, w / double(r));
        return kNaN;
    }
    DSRegressionEstimate *first = estimateAtIndex(0);
    const double b = is_included() && first ? first->coefficientForCoefficientSet(set) : kNaN;
    const double s = is_included() && first ? first->standardErrorForCoefficientSet(set) : kNaN;
    if (std::isnan(b) || std::isnan(s))
        return kNaN;
    if (distribution & DSDistributionT)
        return ds_p_value_t(df, null_hypothesis(), b / s);
    if (distribution & DSDistributionNormal)
        return ds_p_value_normal(null_hypothesis(), b / s);
    return kNaN;
}

double DSExplanatoryVariable::tempPValueForAllCoefficientSetsForOutcome(DSOutcomeVariable *outcome)
{
    const double w = multipleWaldStatisticsForOutcomeIndex(outcome->index());
    int64_t r = outcome->temp_number_of_restrictions();
    if (hasCategories())
        r *= temp_number_of_restrictions;
    if (std::isnan(w) || r <= 0)
        return kNaN;
    const int64_t distribution = outcome->coefficientDistribution();
    if (distribution & DSDistributionNormal)
        return ds_p_value_chi_square(r, w);
    if (distribution & DSDistributionT) {
        const int64_t df = outcome->temp_regression() ? outcome->temp_regression()->df : 0;
        return ds_p_value_f(r, df, w / double(r));
    }
    return kNaN;
}

void DSExplanatoryVariable::awakeFromInsert()
{
    DSManagedObject::awakeFromInsert();
    results_display_width = 100;
}

void DSExplanatoryVariable::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    results_display_width = 100;
}

void DSExplanatoryVariable::didTurnIntoFault()
{
    DSManagedObject::didTurnIntoFault();
    active_estimate = nullptr;
    estimates_.clear();
    estimates_made_ = false;
    wald_statistics_.clear();
    multinomial_wald_statistics_.clear();
    multicollinearity_counts_.clear();
}

void DSExplanatoryVariable::prepareForDeletion()
{
    DSManagedObject::prepareForDeletion();
    if (DSRegressionModel *m = model()) {
        if (index() >= 0)
            m->removeExplanatoryVariableFromIndex(index());
        if (m->active_explanatory == this)
            m->active_explanatory = nullptr;
        for (DSPrediction *prediction : m->sortedPredictions())
            if (prediction->active_explanatory == this)
                prediction->active_explanatory = nullptr;
    }
}
